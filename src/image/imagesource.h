// The bytes of an image file for the decoders: held whole in memory, or read from the open file
// piece by piece (large files), so that decoding never needs the whole file in memory. Nothing
// here throws: a failure is answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vellamor {

class ImageSource {
public:
  // Bytes in memory (not copied; they must outlive the source).
  ImageSource(const std::uint8_t* data, std::size_t size);
  // The open file fd (not owned) of size bytes, read with pread.
  ImageSource(int fd, std::uint64_t size);
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  std::uint64_t Size() const { return size_; }
  // All bytes when they are held in memory, else null.
  const std::uint8_t* Memory() const { return data_; }

  // n bytes at offset, valid until the next call of View, Read or Next; null when the data
  // ends before or cannot be read.
  const std::uint8_t* View(std::uint64_t offset, std::size_t n);
  // Copies n bytes at offset to out; false when the data ends before or cannot be read.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t n);

  // Sequential reading from a position of its own (0 at the start).
  std::uint64_t Position() const { return position_; }
  void Seek(std::uint64_t position) { position_ = position; }
  // Up to n bytes from the position into out; answers how many (0 at the end or on an error).
  std::size_t Read(void* out, std::size_t n);
  // The next piece from the position without copying (the rest of the data in memory, up to a
  // buffer's length from a file); false at the end or on an error.
  bool Next(const std::uint8_t*& data, std::size_t& n);

private:
  // The file's bytes [offset, offset + n) in the buffer (read unless they are there already);
  // false when they are not all there.
  bool Fill(std::uint64_t offset, std::size_t n);

  const std::uint8_t* data_ = nullptr;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferOffset_ = 0; // the file bytes the buffer holds
  std::size_t bufferLength_ = 0;
};

} // namespace vellamor
