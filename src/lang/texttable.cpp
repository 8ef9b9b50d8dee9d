/*
 * Builds sorted tables that map German default texts to numbers and returns them translated into
 * the current language. MLText finds the entry by number, translates it and expands "#13#".
 * MLTextArg then substitutes its argument.
 */
#include "lang/texttable.h"

#include "lang/multilingua.h"

namespace vellamor {

std::unique_ptr<TQStringList> NewTextTable() {
  auto table = std::make_unique<TQStringList>();
  // Case-sensitive, so two texts that differ only in letter case both keep their numbers;
  // only an exactly repeated text is ignored.
  table->SetCaseSensitive(true);
  table->SetSorted(true);
  table->SetDuplicates(TQStringList::Duplicates::Ignore);
  return table;
}

std::unique_ptr<TQStringList> MakeTextTable(std::initializer_list<std::string_view> germanTexts) {
  auto table = NewTextTable();
  // Numbers follow list order. A repeated text is ignored but still uses up a number, so that
  // number fetches "".
  TQStringList::Object number = 0;
  for (std::string_view text : germanTexts)
    table->AddObject(text, number++);
  return table;
}

std::unique_ptr<TQStringList> MakeTextTable(std::initializer_list<NamedText> texts) {
  auto table = NewTextTable();
  for (const NamedText& text : texts)
    table->AddObject(text.german, text.number);
  return table;
}

std::string MLTranslateDefault(std::string_view text) {
  const tMLSystem* system = MLSystem();
  // Without a system the German text comes back unchanged.
  if (system == nullptr) return std::string(text);
  return system->Translate(text, system->DefaultCode, system->CurrentCode);
}

std::string MLText(const TQStringList* table, int number) {
  if (table == nullptr) return {};
  // The table is sorted by text, so the number is found by a linear scan; the first entry with
  // that number wins.
  for (int i = 0; i < table->Count(); ++i) {
    if (table->ObjectAt(i) != number) continue;
    std::string text = MLTranslateDefault(table->String(i));
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
      // The marker is expanded after translation, so translated texts may carry it too; "A#13#B"
      // becomes "A\rB".
      if (text.compare(pos, 4, "#13#") == 0) {
        out += '\r';
        pos += 4;
        continue;
      }
      out += text[pos++];
    }
    return out;
  }
  return {};
}

std::string MLTextArg(const TQStringList* table, int number, std::string_view arg) {
  std::string text = MLText(table, number);
  std::string out;
  out.reserve(text.size() + arg.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Only the fetched text is scanned: "%1 von %1" with arg "3" gives "3 von 3".
    if (text.compare(pos, 2, "%1") == 0) {
      out += arg;
      pos += 2;
      continue;
    }
    out += text[pos++];
  }
  return out;
}

} // namespace vellamor
