// Program start-up of the language system: loading the language text carried by the program
// file (or the .lng file beside it) and choosing the start language from the system's.
#pragma once

#include <string>

namespace vellamor {

// The name of the language section in the program file.
inline constexpr char kLanguageSectionName[] = "Section:Vellamor.lng";

// Loads the language section of the program file (LoadSections) into the language system;
// when it is absent or empty, loads programPath with its extension replaced by ".lng".
// True when a language text was loaded.
bool LoadProgramLanguage(const std::string& programPath);
// The start language for the system's primary language: German 7 "DE", Spanish 10 "ES",
// Hungarian 14 "HU", Dutch 19 "NL", Turkish 31 "TR", else "EN"; passed through MLResolveCode.
std::string StartLanguageCode();

} // namespace vellamor
