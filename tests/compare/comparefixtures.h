// Byte-string builders for the comparison tests: reproducible random bytes and a few shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellamor::testing {

// n reproducible pseudo-random bytes (splitmix64) for seed; different seeds share no blocks.
inline std::string RandomBytes(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  // Scrambled start, so that the streams of two seeds are not shifts of each other.
  std::uint64_t x = (seed + 1) * 0xD1B54A32D192ED03ULL;
  x ^= x >> 29;
  for (std::size_t i = 0; i < n; i += 8) {
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (std::size_t k = 0; k < 8 && i + k < n; ++k)
      out[i + k] = static_cast<char>(z >> (8 * k));
  }
  return out;
}

} // namespace vellamor::testing
