// Byte-for-byte identity of two files over the raw compare buffers: the buffers, the head
// checksum that serves as pre-test, and the whole-file comparison with its short head first.
#include "compare/contentcompare.h"

#include "compare/readonlyfile.h"
#include "util/runcontrol.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellamor {

namespace {

std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool AllocCompareBuffers() {
  auto& st = CompareBuffers();
  st.releaseCompareLater = false;
  if (st.raw1 && st.raw2) return true;
  if (!st.raw1) st.raw1.reset(new (std::nothrow) unsigned char[kRawBufferSize]);
  if (!st.raw2) st.raw2.reset(new (std::nothrow) unsigned char[kRawBufferSize]);
  if (st.raw1 && st.raw2) return true;
  FreeCompareBuffers();
  return false;
}

void FreeCompareBuffers() {
  auto& st = CompareBuffers();
  st.releaseCompareLater = st.runsInProgress > 0;
  if (st.releaseCompareLater) return;
  st.raw1.reset();
  st.raw2.reset();
}
std::int32_t HeadChecksum(const std::string& path) {
  CompareRunScope run(CompareBuffers());
  if (!AllocCompareBuffers()) return -1;
  ReadOnlyFile file;
  if (!file.Open(path)) return -1;
  const auto n = static_cast<std::size_t>(std::min(file.Size(), kHeadBytes));
  unsigned char* buffer = CompareBuffers().raw1.get();
  if (!file.ReadAt(buffer, n, 0)) return -1;
  return HeadChecksumOfBytes(buffer, n);
}

std::int32_t HeadChecksumOfBytes(const unsigned char* data, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 <= n; i += 4)
    sum += LoadLittleEndian32(data + i);
  if (sum == 0 || sum == 0xFFFFFFFFu) return 1;
  return static_cast<std::int32_t>(sum);
}

bool FilesIdentical(const std::string& path1, const std::string& path2) {
  ReadOnlyFile file1;
  ReadOnlyFile file2;
  if (!file1.Open(path1) || !file2.Open(path2)) return false;
  return SameContents(file1, file2, true);
}

bool SameContents(const ReadOnlyFile& file1, const ReadOnlyFile& file2, bool cancellable) {
  CompareRunScope run(CompareBuffers());
  if (!AllocCompareBuffers()) return false;
  const std::int64_t size = file1.Size();
  if (size != file2.Size()) return false;
  file1.AdviseSequential();
  file2.AdviseSequential();
  auto& st = CompareBuffers();
  std::int64_t remaining = size;
  std::int64_t done = 0;
  while (remaining > 0) {
    auto len = std::min<std::int64_t>(remaining, kRawBufferSize);
    if (done > 0) {
      ProcessMessages();
      if (cancellable && CancelRequested()) return false;
    }
    // Where both files have a hole, both read as zeros up to the nearer data: that stretch is
    // equal without reading it (sparse disk images).
    const std::int64_t data = std::min({file1.NextData(done), file2.NextData(done), size});
    if (data > done) {
      remaining -= data - done;
      done = data;
      continue;
    }
    // Most differing pairs of large files differ early: compare a short head first.
    if (done == 0 && size > kShortHeadMinSize && len > kHeadBytes) len = kHeadBytes;
    const auto n = static_cast<std::size_t>(len);
    if (!file1.ReadAt(st.raw1.get(), n, done) || !file2.ReadAt(st.raw2.get(), n, done)) {
      return false;
    }
    done += len;
    if (std::memcmp(st.raw1.get(), st.raw2.get(), n) != 0) return false;
    remaining -= len;
  }
  return true;
}

} // namespace vellamor
