// Command-line driver of the content comparison for whole-command timing with hyperfine, and
// the maker of its fixture files.
//
//   bench_filecompare_tool identical A B      exit 0 when identical, 1 otherwise (like cmp -s)
//   bench_filecompare_tool similar A B        prints the similarity percentage
//   bench_filecompare_tool make-identical DIR MIB
//   bench_filecompare_tool make-similar DIR MIB
//
// make-similar writes DIR/base.bin (MIB MiB of random bytes) and DIR/shifted.bin of the same
// size: a 4,099-byte prefix, then the blocks of base.bin in order, every fifth one replaced by
// other random bytes, cut to the size of base.bin. So 80 % of base.bin's blocks are shared at
// offsets shifted by an odd amount. With equal sizes the first argument is searched for the
// blocks of the second: `similar DIR/shifted.bin DIR/base.bin` gives 79.

#include "compare/contentcompare.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vellamor::kBlockSpan;
using vellamor::kMinBlockCount;

std::uint64_t NextRandom(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void FillRandom(std::vector<unsigned char>& bytes, std::uint64_t seed) {
  std::uint64_t state = seed * 0xD1B54A32D192ED03ULL;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t v = NextRandom(state);
    std::memcpy(bytes.data() + i, &v, std::min<std::size_t>(8, bytes.size() - i));
  }
}

bool WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int MakeIdentical(const std::string& dir, std::size_t mib) {
  std::vector<unsigned char> bytes(mib << 20);
  FillRandom(bytes, 1);
  return WriteAll(dir + "/a.bin", bytes) && WriteAll(dir + "/b.bin", bytes) ? 0 : 2;
}

int MakeSimilar(const std::string& dir, std::size_t mib) {
  std::vector<unsigned char> small(mib << 20);
  FillRandom(small, 2);
  const auto size = static_cast<std::int64_t>(small.size());
  const std::int64_t count = std::max(size / kBlockSpan + 1, kMinBlockCount);
  const std::int64_t d = size / count;
  std::vector<unsigned char> large(4099);
  FillRandom(large, 3);
  std::vector<unsigned char> filler;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t len = i + 1 == count ? size - d * i : d;
    const auto* from = small.data() + d * i;
    if (i % 5 == 4) {
      filler.resize(static_cast<std::size_t>(len));
      FillRandom(filler, 100 + static_cast<std::uint64_t>(i));
      from = filler.data();
    }
    large.insert(large.end(), from, from + len);
  }
  large.resize(small.size());
  return WriteAll(dir + "/base.bin", small) && WriteAll(dir + "/shifted.bin", large) ? 0 : 2;
}

int Usage() {
  std::fprintf(stderr, "usage: bench_filecompare_tool identical|similar A B\n"
                       "       bench_filecompare_tool make-identical|make-similar DIR MIB\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string mode = argv[1];
  if (mode == "identical") {
    const bool same = vellamor::FilesIdentical(argv[2], argv[3]);
    return same ? 0 : 1;
  }
  if (mode == "similar") {
    std::uint8_t which = 0;
    const int percent = vellamor::ContentSimilarity(argv[2], argv[3], which);
    std::printf("%d\n", percent);
    return percent < 0 ? 1 : 0;
  }
  const auto mib = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
  if (mode == "make-identical") return MakeIdentical(argv[2], mib);
  if (mode == "make-similar") return MakeSimilar(argv[2], mib);
  return Usage();
}
