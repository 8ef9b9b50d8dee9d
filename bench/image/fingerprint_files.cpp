// Fingerprints every file named on the command line, as a comparison run does (decode, fit,
// grey bytes, store), and prints "id<TAB>path" per file. Run by run_fingerprint.sh under
// hyperfine against djpeg decoding the same files.
#include <cstdio>

#include "image/imagecompare.h"

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::int32_t id = vellamor::FingerprintFile(argv[i]);
    if (id <= 0) ++failed;
    std::printf("%d\t%s\n", static_cast<int>(id), argv[i]);
  }
  vellamor::DiscardFingerprints();
  return failed == 0 ? 0 : 1;
}
