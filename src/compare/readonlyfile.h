// A regular file opened read-only for comparison, closed when the handle goes out of scope.
// Opening never follows a final symbolic link and never blocks on a FIFO or device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace vellamor {

class ReadOnlyFile {
public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Opens path for reading. False when it cannot be opened or is not a regular file.
  bool Open(const std::string& path);
  // Opens the entry name of the open folder handle folder the same way (errno set on failure;
  // ELOOP for a link, EINVAL for anything but a regular file).
  bool OpenAt(int folder, const std::string& name);
  // fstat of the open file; false when closed or refused.
  bool Stat(struct stat& st) const;
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // The size when the file was opened.
  std::int64_t Size() const { return size_; }
  // The size now (-1 when it cannot be asked); a file may shrink while it is being compared.
  std::int64_t CurrentSize() const;
  // Reads exactly len bytes at offset; false on a read error or when the file ends before.
  bool ReadAt(void* buffer, std::size_t len, std::int64_t offset) const;
  // The first offset at or after offset that holds data: beyond offset when the file has a hole
  // there (which reads as zeros), offset itself when it cannot be told.
  std::int64_t NextData(std::int64_t offset) const;
  // Tells the kernel the file will be read front to back (more read-ahead).
  void AdviseSequential() const;

private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

} // namespace vellamor
