// Named data sections appended behind the program file's image: the reader that finds the
// section area in the program's own file and hands out a section's bytes by name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellamor {

enum class SectionsLoad { NotTried, TriedWithoutResult, Loaded };

// Process-wide state of the section reader.
struct SectionsState {
  SectionsLoad load = SectionsLoad::NotTried;
  std::string fileImage;   // the whole program file
  std::string sectionArea; // from the beginning mark's key to the end of the file, or ""
  std::string programFile = "/proc/self/exe"; // what LoadSections reads; tests point it elsewhere
};

SectionsState& Sections();
// Back to "not tried", empty image and area, program file /proc/self/exe.
void ResetSections();

// The header key of a section: 0xF8 + name + 0xF8 cut to 255 bytes, the inner bytes XOR 0x55,
// then the first and last byte decreased by one (0xF7, name XOR 0x55, 0xF7 for short names).
std::string SectionKey(std::string_view name);
// 1-based position of the key of name in bytes (0 when absent); keyLength gets the key length.
std::size_t FindSectionKey(std::string_view name, std::string_view bytes, std::size_t& keyLength);
// Reads the program file once (again after a failed read) and finds the section area.
void LoadSections();
// LoadSections on the given file (sets SectionsState::programFile).
void LoadSectionsFrom(const std::string& path);
// The data of the first section of that name in area; false (data empty) when the sections
// are not loaded, the key is absent or fewer than 4 bytes follow it.
bool GetSection(std::string_view name, std::string_view area, std::string& data);
// The section area found by LoadSections.
const std::string& SectionArea();

} // namespace vellamor
