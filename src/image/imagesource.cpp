/*
 * Implements ImageSource over one of two backings: borrowed memory, or a file descriptor read with
 * pread into a single reusable buffer. View and ReadAt give random access through Fill, which
 * reads again only when the range asked for is not already buffered. Read and Next walk forward
 * from position_. All of them share that buffer, so a pointer from View or Next is lost at the
 * next call that refills it.
 */
#include "image/imagesource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vellamor {

namespace {

// A file is read in pieces of this size.
constexpr std::size_t kPiece = 64 * 1024;

} // namespace

ImageSource::ImageSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  // Null data counts as empty, so no offset is ever added to a null pointer.
  if (data_ == nullptr) size_ = 0;
}

ImageSource::ImageSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

bool ImageSource::Fill(std::uint64_t offset, std::size_t n) {
  // Written as n > size_ - offset so that offset + n cannot overflow: size 100, offset 90, n 20
  // gives 20 > 10 and fails.
  if (offset > size_ || n > size_ - offset) return false;
  if (offset >= bufferOffset_ && offset + n <= bufferOffset_ + bufferLength_) return true;
  // At least a piece, so that small views one after another are served from the buffer.
  n = std::max<std::size_t>(
      n, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - offset)));
  // Cleared first so that a failed resize or read leaves no partly filled range claimed as
  // buffered.
  bufferLength_ = 0;
  try {
    buffer_.resize(n);
  } catch (const std::bad_alloc&) {
    return false; // the decoders call this from C libraries: nothing may be thrown through them
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got =
        ::pread(fd_, buffer_.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false; // a read error, or the file shrank
    done += static_cast<std::size_t>(got);
  }
  bufferOffset_ = offset;
  bufferLength_ = n;
  return true;
}

const std::uint8_t* ImageSource::View(std::uint64_t offset, std::size_t n) {
  if (offset > size_ || n > size_ - offset) return nullptr;
  if (data_ != nullptr) return data_ + offset;
  if (!Fill(offset, n)) return nullptr;
  return buffer_.data() + (offset - bufferOffset_);
}

bool ImageSource::ReadAt(std::uint64_t offset, void* out, std::size_t n) {
  const std::uint8_t* bytes = View(offset, n);
  if (bytes == nullptr) return false;
  if (n > 0) std::memcpy(out, bytes, n);
  return true;
}

std::size_t ImageSource::Read(void* out, std::size_t n) {
  std::size_t done = 0;
  auto* to = static_cast<std::uint8_t*>(out);
  while (done < n) {
    const std::uint8_t* piece = nullptr;
    std::size_t length = 0;
    const std::uint64_t start = position_;
    if (!Next(piece, length)) break;
    const std::size_t take = std::min(length, n - done);
    std::memcpy(to + done, piece, take);
    done += take;
    // Next moved position_ past its whole piece; resetting it to start + take leaves the unused
    // rest of the piece for the next call, e.g. a 64 KiB piece with 100 bytes wanted moves the
    // position only 100 bytes.
    position_ = start + take;
  }
  return done;
}

bool ImageSource::Next(const std::uint8_t*& data, std::size_t& n) {
  if (position_ >= size_) return false;
  const auto rest = size_ - position_;
  if (data_ != nullptr) {
    data = data_ + position_;
    n = static_cast<std::size_t>(rest);
  } else if (position_ >= bufferOffset_ && position_ < bufferOffset_ + bufferLength_) {
    // The rest of the piece read last.
    data = buffer_.data() + (position_ - bufferOffset_);
    n = static_cast<std::size_t>(bufferOffset_ + bufferLength_ - position_);
  } else {
    if (!Fill(position_, static_cast<std::size_t>(std::min<std::uint64_t>(rest, kPiece))))
      return false;
    data = buffer_.data() + (position_ - bufferOffset_);
    n = static_cast<std::size_t>(bufferOffset_ + bufferLength_ - position_);
  }
  position_ += n;
  return true;
}

} // namespace vellamor
