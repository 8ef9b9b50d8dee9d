/*
 * Links start-up to the language system: the program file's language section is tried before a
 * neighbouring .lng file, and the system's primary language picks the first language code.
 */
#include "lang/startlanguage.h"

#include "lang/multilingua.h"
#include "lang/sections.h"
#include "platform/paths.h"

namespace vellamor {

bool LoadProgramLanguage(const std::string& programPath) {
  LoadSections();
  std::string text;
  // An empty section counts as absent, so the .lng file is tried instead.
  if (GetSection(kLanguageSectionName, SectionArea(), text) && !text.empty()) {
    MLLoadFromText(text);
    return true;
  }
  return MLLoadFromFile(ChangeExtension(programPath, ".lng"));
}

std::string StartLanguageCode() {
  const char* code = "EN";
  switch (MultiLingua().primaryLanguage) {
  case 7:
    code = "DE";
    break;
  case 10:
    code = "ES";
    break;
  case 14:
    code = "HU";
    break;
  case 19:
    code = "NL";
    break;
  case 31:
    code = "TR";
    break;
  default:
    break;
  }
  return MLResolveCode(code);
}

} // namespace vellamor
