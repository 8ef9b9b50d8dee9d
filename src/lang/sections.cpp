/*
 * Finds named data sections in the program's own file image and hands out their bytes.
 * LoadSectionsFrom reads the file into the shared SectionsState and keeps everything from the
 * beginning mark's key onward as the section area. GetSection then looks up a name's key in an
 * area and reads the 4-byte length that follows it. GetSection returns nothing until a load has
 * succeeded, so LoadSections or LoadSectionsFrom must run first.
 */
#include "lang/sections.h"

#include <cstdint>

#include "util/basics.h"

namespace vellamor {

namespace {

// Read through a volatile so that the compiler cannot fold a key built from a literal name
// into a constant: the beginning mark's key must never occur inside the program's image.
volatile unsigned char scrambleMask = 0x55;

constexpr char kBeginningMark[] = "Section:BeginningMark";

} // namespace

SectionsState& Sections() {
  static SectionsState state;
  return state;
}

void ResetSections() {
  Sections() = SectionsState{};
}

std::string SectionKey(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 2);
  key += '\xF8';
  key.append(name);
  key += '\xF8';
  // A name over 253 bytes loses its closing 0xF8, so the last kept byte is a name byte that is
  // XORed and then decreased.
  if (key.size() > 255) key.resize(255);
  const unsigned char mask = scrambleMask;
  // An empty name gives only the two 0xF8 bytes and no inner bytes to XOR. Example: name "A"
  // (0x41) gives F8 41 F8, then F8 14 F8, and finally F7 14 F7.
  if (key.size() >= 3) {
    for (std::size_t i = 1; i + 1 < key.size(); ++i)
      key[i] = static_cast<char>(static_cast<unsigned char>(key[i]) ^ mask);
  }
  key.front() = static_cast<char>(static_cast<unsigned char>(key.front()) - 1);
  key.back() = static_cast<char>(static_cast<unsigned char>(key.back()) - 1);
  return key;
}

std::size_t FindSectionKey(std::string_view name, std::string_view bytes, std::size_t& keyLength) {
  std::string key = SectionKey(name);
  keyLength = key.size();
  auto pos = bytes.find(key);
  // The result is 1-based so that 0 can mean absent; a key at offset 0 yields 1.
  return pos == std::string_view::npos ? 0 : pos + 1;
}

void LoadSections() {
  LoadSectionsFrom(Sections().programFile);
}

void LoadSectionsFrom(const std::string& path) {
  SectionsState& state = Sections();
  state.programFile = path;
  // Once loaded, later calls only record the path. A failed or empty read leaves
  // TriedWithoutResult, so the next call reads again.
  if (state.load == SectionsLoad::Loaded) return;
  state.load = SectionsLoad::TriedWithoutResult;
  state.fileImage = ReadWholeFile(path);
  if (state.fileImage.empty()) return;
  state.load = SectionsLoad::Loaded;
  state.sectionArea.clear();
  std::size_t keyLength = 0;
  std::size_t pos = FindSectionKey(kBeginningMark, state.fileImage, keyLength);
  // pos - 1 turns the position back to 0-based, so the area starts at the mark's key. Without the
  // mark the state is still Loaded, but the area stays empty.
  if (pos != 0) state.sectionArea = state.fileImage.substr(pos - 1);
}

bool GetSection(std::string_view name, std::string_view area, std::string& data) {
  data.clear();
  if (Sections().load != SectionsLoad::Loaded) return false;
  std::size_t keyLength = 0;
  std::size_t pos = FindSectionKey(name, area, keyLength);
  if (pos == 0) return false;
  std::string_view after = area.substr(pos - 1 + keyLength);
  if (after.size() < 4) return false;
  std::uint32_t raw = 0;
  // The length is little-endian; bytes 10 00 00 00 give 16.
  for (int i = 3; i >= 0; --i)
    raw = (raw << 8) | static_cast<unsigned char>(after[static_cast<std::size_t>(i)]);
  // A raw value with the high bit set becomes negative here.
  auto length = static_cast<std::int32_t>(raw);
  // A negative length gives no data; a length beyond the end gives what is there.
  std::size_t available = after.size() - 4;
  std::size_t take = length <= 0 ? 0 : static_cast<std::size_t>(length);
  if (take > available) take = available;
  data.assign(after.substr(4, take));
  return true;
}

const std::string& SectionArea() {
  return Sections().sectionArea;
}

} // namespace vellamor
