/*
 * Loads a table of texts kept in several languages and translates interface strings between them.
 * Text is split into lines, and each run of non-blank lines becomes a tMLGroup. Each `CODE=text`
 * line registers the code with the owning tMLSystem and stores the text at that language's index,
 * so every group's texts share one index space. Translate looks for the group whose from-language
 * wording matches, first exactly, then tolerantly, then by fallback wording, and finally with a
 * kept full stop; it returns the to-language wording with fallbacks applied. One process-wide
 * state holds the system and the system language; the load functions recreate the system when it
 * has been destroyed.
 */
#include "lang/multilingua.h"

#include <algorithm>

#include "platform/language.h"
#include "util/basics.h"
#include "util/qstringlist.h"
#include "util/text.h"
#include "util/utf8.h"

namespace vellamor {

namespace {

// Key text past the fifteenth code point is cut off before parsing, so digits beyond it are never
// checked.
constexpr std::size_t kMaxKeyChars = 15;

// The first n code points of s.
std::string_view FirstChars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  // DecodeUtf8 advances pos past one whole code point, so the cut never splits a UTF-8 sequence; a
  // shorter s is returned whole.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i)
    DecodeUtf8(s, pos);
  return s.substr(0, pos);
}

// Clean-up of a stored text: trailing blanks and colons go, a trailing full stop goes too,
// except that "!." stands for a kept full stop. The trailing characters tested are ASCII, so
// a byte-length test of "longer than one character" gives the same result as a character one.
void CleanStoredText(std::string& text) {
  // The size test keeps a lone ":" or "." as it is. Examples: "Save: " becomes "Save", and
  // "Wait..." loses every dot and becomes "Wait".
  while (text.size() > 1) {
    char last = text.back();
    if (last == ' ' || last == ':') {
      text.pop_back();
      continue;
    }
    if (last != '.') return;
    // "Done!." becomes "Done.", and the return stops any further stripping.
    if (text[text.size() - 2] == '!') {
      text.erase(text.size() - 2, 1);
      return;
    }
    text.pop_back();
  }
}

// Parses the key of a group line into a language code; "" when the line is to be ignored.
std::string CodeOfKey(std::string_view rawKey) {
  // Letters A–Z, optionally followed by a number from 1 to 0x7FFFFFFF; only the letters are kept.
  // "en2" gives "EN"; "EN0", "E", "ENGL" and "E-N" give "".
  std::string key(FirstChars(Utf8Upper(TrimView(rawKey)), kMaxKeyChars));
  std::size_t letters = 0;
  while (letters < key.size() && key[letters] >= 'A' && key[letters] <= 'Z')
    ++letters;
  std::string_view rest = std::string_view(key).substr(letters);
  if (!rest.empty()) {
    long long number = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + (c - '0');
      // Checking after each digit keeps number far from the range of long long.
      if (number > 0x7FFFFFFF) return {};
    }
    if (number < 1) return {};
  }
  if (letters < 2 || letters > 3) return {};
  return key.substr(0, letters);
}

// Names are matched against a language's BaseCode, so US gets the English names.
struct BuiltinName {
  const char* code;
  const char* native;
  const char* english;
};

constexpr BuiltinName kBuiltinNames[] = {
    {"DE", "Deutsch", "German"},      {"EN", "English", "English"}, {"ES", "Español", "Spanish"},
    {"EO", "Esperanto", "Esperanto"}, {"FR", "Français", "French"}, {"HU", "Magyar", "Hungarian"},
    {"NL", "Nederlands", "Dutch"},    {"TR", "Türkçe", "Turkish"},
};

} // namespace

// ---------------------------------------------------------------- tMLGroup

bool tMLGroup::ReadFromLines(const std::vector<std::string>& lines, std::size_t& index) {
  // Blank lines before a group are skipped. The group ends at the next blank line, and index is
  // left on that line or at the end.
  while (index < lines.size() && TrimView(lines[index]).empty())
    ++index;
  bool gotText = false;
  for (; index < lines.size(); ++index) {
    std::string_view line = TrimView(lines[index]);
    if (line.empty()) break;
    auto eq = line.find('=');
    // Lines without "=" or starting with it are skipped, as are keys that CodeOfKey rejects.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string code = CodeOfKey(line.substr(0, eq));
    if (code.empty()) continue;
    std::string text(TrimLeft(line.substr(eq + 1)));
    CleanStoredText(text);
    // The language is registered before the empty-text test, so a code that only ever has empty
    // texts still appears in Languages.
    int language = owner_->AddLanguage(code);
    if (text.empty()) continue;
    SetTextAt(language, text);
    gotText = true;
  }
  // False means the group has no text, and LoadFromStrings discards it.
  return gotText;
}

std::string tMLGroup::TextOf(std::string_view code) const {
  return TextAt(owner_->IndexOfLanguage(code));
}

std::string tMLGroup::TextAt(int languageIndex) const {
  // Out-of-range indexes, including the -1 that IndexOfLanguage returns for an unknown code, give
  // "".
  if (languageIndex < 0 || static_cast<std::size_t>(languageIndex) >= texts_.size()) return {};
  return texts_[static_cast<std::size_t>(languageIndex)];
}

void tMLGroup::SetTextAt(int languageIndex, std::string_view text) {
  if (languageIndex < 0) return;
  auto i = static_cast<std::size_t>(languageIndex);
  if (texts_.size() <= i) texts_.resize(i + 1);
  texts_[i].assign(text);
  // Drops the cached tolerant forms for this language, so TolerantAt rebuilds them from the new
  // text.
  if (i < tolerant_.size()) tolerant_[i].reset();
}

// The forms are built once per language and kept until SetTextAt replaces that text. Translate
// calls this only with an index already checked to be non-negative.
const tMLGroup::TolerantForms& tMLGroup::TolerantAt(int languageIndex) const {
  auto i = static_cast<std::size_t>(languageIndex);
  if (tolerant_.size() <= i) tolerant_.resize(i + 1);
  if (!tolerant_[i]) {
    auto forms = std::make_unique<TolerantForms>();
    std::string text = TextAt(languageIndex);
    forms->upper = Utf8Upper(text);
    forms->oemView = AnsiToOemView(text);
    forms->plain = RemoveAccents(text);
    forms->plainUpper = Utf8Upper(forms->plain);
    tolerant_[i] = std::move(forms);
  }
  return *tolerant_[i];
}

// Fallback order: the language's own text, then its base code (US falls back to EN), then English
// if useEnglish is set, then DefaultCode.
std::string tMLGroup::TranslationAt(int languageIndex, bool useEnglish) const {
  std::string text = TextAt(languageIndex);
  if (!text.empty()) return text;
  if (languageIndex >= 0 && static_cast<std::size_t>(languageIndex) < owner_->Languages.size())
    text = TextOf(owner_->Languages[static_cast<std::size_t>(languageIndex)]->BaseCode);
  if (text.empty() && useEnglish) text = TextOf("EN");
  if (text.empty()) text = TextOf(owner_->DefaultCode);
  return text;
}

// ---------------------------------------------------------------- tMLSystem

tMLSystem::tMLSystem(std::string defaultCode)
    : DefaultCode(std::move(defaultCode)), CurrentCode(DefaultCode) {}

void tMLSystem::Clear() {
  Groups.clear();
  Languages.clear();
}

// Linear, case-sensitive search; codes are stored upper-case by CodeOfKey.
int tMLSystem::IndexOfLanguage(std::string_view code) const {
  for (std::size_t i = 0; i < Languages.size(); ++i)
    if (Languages[i]->Code == code) return static_cast<int>(i);
  return -1;
}

// A code already known returns its existing index. Indexes stay stable because languages are only
// appended, until Clear.
int tMLSystem::AddLanguage(std::string_view code) {
  int index = IndexOfLanguage(code);
  if (index >= 0) return index;
  auto info = std::make_unique<tLngInfo>();
  info->Code.assign(code);
  info->BaseCode = code == "US" ? "EN" : std::string(code);
  info->owner = this;
  for (const auto& name : kBuiltinNames) {
    if (info->BaseCode != name.code) continue;
    info->NativeName = name.native;
    info->EnglishName = name.english;
  }
  Languages.push_back(std::move(info));
  return static_cast<int>(Languages.size()) - 1;
}

// A menu caption such as "Deutsch (German)" is upper-cased and cut at "(", giving "DEUTSCH", which
// is then compared with the upper-cased native names.
std::string tMLSystem::LanguageByName(std::string_view caption) const {
  std::string name = Utf8Upper(TrimView(caption));
  auto paren = name.find('(');
  if (paren != std::string::npos) name.resize(paren);
  name = std::string(TrimView(name));

  int found = -1;
  for (std::size_t i = 0; i < Languages.size(); ++i) {
    const tLngInfo& lang = *Languages[i];
    if (lang.NativeName.empty() || Utf8Upper(lang.NativeName) != name) continue;
    // A second language of the same name (US beside EN) stands for the shared base code.
    if (found >= 0) return lang.BaseCode;
    found = static_cast<int>(i);
  }
  if (found >= 0) return Languages[static_cast<std::size_t>(found)]->Code;
  // Otherwise, the caption's first three code points are tried as a code, so a caption that is
  // itself a known code such as "FR" resolves.
  std::string code(FirstChars(name, 3));
  if (!code.empty() && IndexOfLanguage(code) >= 0) return code;
  return {};
}

std::string tMLSystem::Translate(std::string_view text, std::string_view fromCode,
                                 std::string_view toCode) const {
  if (text.empty()) return {};
  int from = IndexOfLanguage(fromCode);
  int to = IndexOfLanguage(toCode);
  // An unknown from- or to-code returns the text unchanged.
  if (from < 0 || to < 0) return std::string(text);

  std::string rest(text);
  // Only the first "&" is removed, and only when a non-blank character follows it: "&File" becomes
  // "File", but "Save & Exit" keeps its "&". The removed "&" is not put back into the result.
  auto amp = rest.find('&');
  if (amp != std::string::npos && amp + 1 < rest.size() && !IsBlank(rest[amp + 1]))
    rest.erase(amp, 1);
  std::string prefix;
  while (!rest.empty() && rest.front() == ' ') {
    prefix += ' ';
    rest.erase(0, 1);
  }
  std::string suffix;
  // At least one character stays in rest. For "  Open...:", prefix is "  ", rest is "Open" and
  // suffix is "...:".
  while (rest.size() > 1 && (rest.back() == ' ' || rest.back() == '.' || rest.back() == ':')) {
    suffix.insert(suffix.begin(), rest.back());
    rest.pop_back();
  }
  if (TrimView(rest).empty()) return prefix + rest + suffix;

  // A group whose target wording, even after fallbacks, is empty does not end the search; the next
  // group is tried.
  auto result = [&](const tMLGroup& group) { return group.TranslationAt(to, true); };

  // Exact pass: the wording in the from-language, case-sensitive.
  for (const auto& group : Groups) {
    if (group->TextAt(from) != rest) continue;
    std::string translation = result(*group);
    if (!translation.empty()) return prefix + translation + suffix;
  }

  // Tolerant pass: letter case, the OEM code page view, and accents.
  const std::string restUpper = Utf8Upper(rest);
  for (const auto& group : Groups) {
    if (group->TextAt(from).empty()) continue;
    // Upper forms are compared with the upper-cased input, and the OEM view and the accent-free
    // form with the input as written.
    const tMLGroup::TolerantForms& forms = group->TolerantAt(from);
    bool match = forms.upper == restUpper || forms.oemView == rest || forms.plain == rest ||
                 forms.plainUpper == restUpper;
    if (!match) continue;
    std::string translation = result(*group);
    if (!translation.empty()) return prefix + translation + suffix;
  }

  // A window shown in a language that lacks a group's line shows that group's fallback
  // wording (base code, English, German); find the group by that wording too, so switching
  // on from such a language still translates it.
  if (fromCode != DefaultCode) {
    for (const auto& group : Groups) {
      // Only groups without their own from-language text are checked here, against the fallback
      // wording such a window would have shown.
      if (!group->TextAt(from).empty()) continue;
      if (group->TranslationAt(from, true) != rest) continue;
      std::string translation = result(*group);
      if (!translation.empty()) return prefix + translation + suffix;
    }
  }
  // A stored text may keep its full stop (written "!." in the language text); the suffix
  // split above took that stop away, so look for the text with it once more.
  if (!suffix.empty() && suffix.front() == '.') {
    // Example: "Done." splits into rest "Done" and suffix ".". A stored "Done." (written "Done!.")
    // matches, and the stop is dropped from the suffix so it is not doubled.
    std::string withStop = rest + '.';
    for (const auto& group : Groups) {
      if (group->TextAt(from) != withStop) continue;
      std::string translation = result(*group);
      if (!translation.empty()) return prefix + translation + suffix.substr(1);
    }
  }
  return prefix + rest + suffix;
}

std::string tMLSystem::TranslateHint(std::string_view hint, std::string_view fromCode,
                                     std::string_view toCode) const {
  if (hint.empty()) return {};
  // For a hint such as "short|long", only the part before the first bar is translated; the bar and
  // everything after it are appended unchanged.
  auto bar = hint.find('|');
  if (bar == std::string_view::npos) return Translate(hint, fromCode, toCode);
  return Translate(hint.substr(0, bar), fromCode, toCode) + std::string(hint.substr(bar));
}

void tMLSystem::LoadFromStrings(const std::vector<std::string>& lines) {
  // Loading replaces all groups and languages, so language indexes restart from zero.
  Clear();
  std::size_t index = 0;
  while (index < lines.size()) {
    std::size_t before = index;
    auto group = std::make_unique<tMLGroup>(this);
    if (group->ReadFromLines(lines, index)) Groups.push_back(std::move(group));
    // The loop stops if a read consumes no line, so it cannot spin.
    if (index == before) break;
  }
}

std::vector<LanguageMenuEntry> tMLSystem::BuildLanguageMenu(bool includeDefault) const {
  std::vector<LanguageMenuEntry> entries;
  for (std::size_t i = 0; i < Languages.size(); ++i) {
    const tLngInfo& lang = *Languages[i];
    // Only base-code languages are listed, so US, whose base is EN, never gets its own entry.
    if (lang.Code != lang.BaseCode) continue;
    if (!includeDefault && lang.Code == DefaultCode) continue;
    // Captions read like "Deutsch (German)" or plain "English"; a language with no builtin name
    // shows its code.
    std::string caption = lang.NativeName.empty() ? lang.Code : lang.NativeName;
    if (!lang.EnglishName.empty() && lang.EnglishName != caption)
      caption += " (" + lang.EnglishName + ")";
    entries.push_back({caption, static_cast<int>(i)});
  }
  TQStringList order; // its comparison: locale-aware, case-insensitive
  // The sort is stable, so entries with equal captions keep their load order; each entry keeps its
  // index into Languages.
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    return order.Compare(a.caption, b.caption) < 0;
  });
  return entries;
}

// ---------------------------------------------------------------- unit level

MultiLinguaState& MultiLingua() {
  // The function-local static is initialised once, on the first call, with default code "DE" and
  // the system language read at that moment.
  static MultiLinguaState state = [] {
    MultiLinguaState s;
    s.system = std::make_unique<tMLSystem>("DE");
    SystemLanguage lang = ReadSystemLanguage();
    s.primaryLanguage = lang.primary;
    s.subLanguage = lang.sub;
    return s;
  }();
  return state;
}

tMLSystem* MLSystem() {
  return MultiLingua().system.get();
}

void ResetMultiLingua() {
  MultiLinguaState& state = MultiLingua();
  state.system = std::make_unique<tMLSystem>("DE");
  SystemLanguage lang = ReadSystemLanguage();
  state.primaryLanguage = lang.primary;
  state.subLanguage = lang.sub;
  // The translateForms callback is dropped as well, so it must be set again after a reset.
  state.translateForms = nullptr;
}

void MLDestroySystem() {
  // Afterwards MLSwitchLanguage returns false, and the load functions create a new system.
  MultiLingua().system.reset();
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // CR LF, a lone CR and a lone LF each end a line. "a\n\nb" gives "a", "", "b", keeping the
    // blank line that separates groups; no empty line is added after a final break.
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    ++i;
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string RemoveAccents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = DecodeUtf8(text, pos);
    char plain = 0;
    // Latin-1 accented letters, code points 192 to 255, map to a single ASCII letter; for example,
    // é becomes e. Code points outside the listed ranges are copied unchanged.
    if (c >= 192 && c <= 198)
      plain = 'A';
    else if (c == 199)
      plain = 'C';
    else if (c >= 200 && c <= 203)
      plain = 'E';
    else if (c >= 204 && c <= 207)
      plain = 'I';
    else if (c == 209)
      plain = 'N';
    else if (c >= 210 && c <= 214)
      plain = 'O';
    else if (c >= 217 && c <= 220)
      plain = 'U';
    else if (c == 221)
      plain = 'Y';
    else if (c == 223)
      plain = 's';
    else if (c >= 224 && c <= 230)
      plain = 'a';
    else if (c == 231)
      plain = 'c';
    else if (c >= 232 && c <= 235)
      plain = 'e';
    else if (c >= 236 && c <= 239)
      plain = 'i';
    else if (c == 241)
      plain = 'n';
    else if (c >= 242 && c <= 246)
      plain = 'o';
    else if (c >= 249 && c <= 252)
      plain = 'u';
    else if (c == 253 || c == 255)
      plain = 'y';
    if (plain != 0) {
      out += plain;
      continue;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// A text converted to the OEM code page and read back as ANSI: each character becomes its
// code page 850 byte (unmappable ones "?"), and that byte is read as a Windows-1252 character.
// This matches a text that reached the program as OEM bytes taken for ANSI ones.
std::string AnsiToOemView(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = DecodeUtf8(text, pos);
    int oem = CharToCp850(c);
    // Characters with no code page 850 byte become "?", as the conversion described above does.
    if (oem < 0) oem = '?';
    AppendUtf8(out, Cp1252ToChar(static_cast<unsigned char>(oem)));
  }
  return out;
}

void MLLoadFromText(std::string_view text) {
  MultiLinguaState& state = MultiLingua();
  if (!state.system) state.system = std::make_unique<tMLSystem>("DE");
  // A UTF-8 byte order mark is dropped. Text that is not valid UTF-8 is read as Windows-1252 and
  // converted before splitting.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (IsValidUtf8(text)) {
    state.system->LoadFromStrings(SplitLines(text));
    return;
  }
  state.system->LoadFromStrings(SplitLines(Cp1252ToUtf8(text)));
}

bool MLLoadFromFile(const std::string& fileName) {
  MultiLinguaState& state = MultiLingua();
  if (!state.system) state.system = std::make_unique<tMLSystem>("DE");
  std::string bytes = ReadWholeFile(fileName);
  // An empty or unreadable file returns false and leaves any loaded table unchanged.
  if (bytes.empty()) return false;
  MLLoadFromText(bytes);
  return true;
}

std::string MLResolveCode(std::string_view code) {
  const MultiLinguaState& state = MultiLingua();
  // EN becomes US only when the stored system language matches these values and a US language was
  // loaded; otherwise the code passes through unchanged.
  bool usEnglish = state.primaryLanguage == 9 && (state.subLanguage == 1 || state.subLanguage == 4);
  if (code == "EN" && usEnglish && state.system && state.system->IndexOfLanguage("US") >= 0)
    return "US";
  return std::string(code);
}

bool MLSwitchLanguage(std::string_view fromCode, std::string_view toCode) {
  MultiLinguaState& state = MultiLingua();
  tMLSystem* system = state.system.get();
  // Without loaded groups, or with an unknown target code, nothing changes and the result is
  // false.
  if (system == nullptr || system->Groups.empty() || system->IndexOfLanguage(toCode) < 0)
    return false;
  // The callback runs before CurrentCode changes, so during the call CurrentCode still holds the
  // old language.
  if (state.translateForms) state.translateForms(std::string(fromCode), std::string(toCode));
  system->CurrentCode.assign(toCode);
  return true;
}

} // namespace vellamor
