#include "compare/readonlyfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellamor {

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

bool ReadOnlyFile::Open(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    Close();
    return false;
  }
  return OpenAt(AT_FDCWD, path);
}

bool ReadOnlyFile::OpenAt(int folder, const std::string& name) {
  Close();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore the flag.
  int fd =
      ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::int64_t>(st.st_size);
  return true;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool ReadOnlyFile::Stat(struct stat& st) const {
  return fd_ >= 0 && ::fstat(fd_, &st) == 0;
}

std::int64_t ReadOnlyFile::CurrentSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool ReadOnlyFile::ReadAt(void* buffer, std::size_t len, std::int64_t offset) const {
  if (fd_ < 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (len > 0) {
    ssize_t got = ::pread(fd_, out, len, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false; // an error, or the file ended early
    out += got;
    len -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

std::int64_t ReadOnlyFile::NextData(std::int64_t offset) const {
  if (fd_ < 0) return offset;
  const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return std::max<std::int64_t>(offset, data);
  // No data up to the end: a hole to the size it was opened with, unless it shrank meanwhile
  // (then the reads report the short file).
  if (errno == ENXIO && CurrentSize() >= size_) return std::max(offset, size_);
  return offset;
}

void ReadOnlyFile::AdviseSequential() const {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace vellamor
