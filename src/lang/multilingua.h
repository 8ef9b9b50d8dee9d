// The multi-language text system: language texts keyed by their German wording, loaded from
// the program's language section or a .lng file, and the translation of texts between languages.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

class tMLSystem;

// One language of the loaded text.
struct tLngInfo {
  std::string Code;        // as found in the text
  std::string BaseCode;    // "EN" for "US", else Code
  std::string NativeName;  // "" for codes outside the built-in table
  std::string EnglishName; // "" for codes outside the built-in table
  tMLSystem* owner = nullptr;
};

// One text in all languages, indexed by language index.
class tMLGroup {
public:
  explicit tMLGroup(tMLSystem* owner) : owner_(owner) {}

  // Skips blank lines, then parses lines up to the next blank line or the end; advances index.
  // True when the group got at least one language text.
  bool ReadFromLines(const std::vector<std::string>& lines, std::size_t& index);
  std::string TextOf(std::string_view code) const;
  std::string TextAt(int languageIndex) const;
  void SetTextAt(int languageIndex, std::string_view text);
  // The text for a language with the fallback chain: the language, its base code, English
  // (when useEnglish), then the default language.
  std::string TranslationAt(int languageIndex, bool useEnglish) const;

  // The forms of the text in one language that the tolerant pass compares, made on first use.
  struct TolerantForms {
    std::string upper;      // upper-cased
    std::string oemView;    // read through code page 850 as Windows-1252
    std::string plain;      // accents removed
    std::string plainUpper; // accents removed, upper-cased
  };
  const TolerantForms& TolerantAt(int languageIndex) const;

private:
  std::vector<std::string> texts_;
  mutable std::vector<std::unique_ptr<TolerantForms>> tolerant_;
  tMLSystem* owner_;
};

// One entry of the language menu: its caption and the language index it stands for.
struct LanguageMenuEntry {
  std::string caption;
  int languageIndex = -1;
};

class tMLSystem {
public:
  explicit tMLSystem(std::string defaultCode = "DE");

  std::string DefaultCode;
  std::string CurrentCode;
  std::vector<std::unique_ptr<tLngInfo>> Languages;
  std::vector<std::unique_ptr<tMLGroup>> Groups;

  int IndexOfLanguage(std::string_view code) const;
  int AddLanguage(std::string_view code);
  std::string LanguageByName(std::string_view caption) const;
  std::string Translate(std::string_view text, std::string_view fromCode,
                        std::string_view toCode) const;
  std::string TranslateHint(std::string_view hint, std::string_view fromCode,
                            std::string_view toCode) const;
  void LoadFromStrings(const std::vector<std::string>& lines);
  // The captions of the language menu, sorted case-insensitively (Code == BaseCode only;
  // the default language only when includeDefault).
  std::vector<LanguageMenuEntry> BuildLanguageMenu(bool includeDefault) const;
  void Clear();
};

// Process-wide state of the language system.
struct MultiLinguaState {
  std::unique_ptr<tMLSystem> system;
  int primaryLanguage = 9; // the system's language, read once (see platform/language.h)
  int subLanguage = 0;
  // Set by the window front end: translates every open window from one code to another.
  std::function<void(const std::string& from, const std::string& to)> translateForms;
};

MultiLinguaState& MultiLingua();
// The process-wide system (nullptr only after MLDestroySystem).
tMLSystem* MLSystem();
// A fresh system with default code "DE", no texts, and the system language read again.
void ResetMultiLingua();
// Removes the system (for tests of the "no system" behaviour).
void MLDestroySystem();

// Splits text into lines (CR LF, LF or CR) and loads it. Text that is not valid UTF-8 is taken
// as Windows-1252.
void MLLoadFromText(std::string_view text);
// Loads a language file; false (and nothing changed) when it is missing or empty.
bool MLLoadFromFile(const std::string& fileName);
// "EN" becomes "US" when the system language is US or Canadian English and "US" is loaded.
std::string MLResolveCode(std::string_view code);
// Switches CurrentCode when a text is loaded and it knows toCode (translating open windows
// through the front end's hook first); false otherwise.
bool MLSwitchLanguage(std::string_view fromCode, std::string_view toCode);

// The text format's helpers, exposed for the text-table and start-up code.
std::vector<std::string> SplitLines(std::string_view text);
// Accents of the Latin-1 letters removed ("é" -> "e", "ß" -> "s").
std::string RemoveAccents(std::string_view text);
// The text as it reads when its code page 850 bytes are shown as Windows-1252.
std::string AnsiToOemView(std::string_view text);

} // namespace vellamor
