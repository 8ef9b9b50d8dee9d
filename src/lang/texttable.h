// Default text tables: each unit that builds messages in code registers its German texts under
// small numbers and fetches them translated into the current language.
#pragma once

#include <concepts>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/qstringlist.h"

namespace vellamor {

// An empty table, sorted by text, ignoring a second entry of a text already present.
std::unique_ptr<TQStringList> NewTextTable();
// The translated text registered under number ("" for an absent table or number);
// "#13#" becomes a carriage return (code 13).
std::string MLText(const TQStringList* table, int number);
// MLText with every "%1" replaced once by arg (the result is not scanned again).
std::string MLTextArg(const TQStringList* table, int number, std::string_view arg);
// text translated from the default language to the current one (unchanged without a system).
std::string MLTranslateDefault(std::string_view text);

// Builds a table from German defaults in number order starting at 0 (entry 0 labels it).
std::unique_ptr<TQStringList> MakeTextTable(std::initializer_list<std::string_view> germanTexts);

// Texts fetched by name: a unit names its table's numbers in an enum class E (each value is the
// text's number), builds the table from {name, German text} pairs and declares
// `const TQStringList* TextTable(E)` next to the enum:
//   enum class FilterText { Label = 0, AllFiles = 1, ... };
//   const TQStringList* FilterTexts();
//   inline const TQStringList* TextTable(FilterText) { return FilterTexts(); }
// Then MLText(FilterText::AllFiles) fetches the text, and a bare number does not compile.
struct NamedText {
  template <typename E>
  requires std::is_enum_v<E> NamedText(E name, std::string_view german)
      : number(static_cast<int>(name)), german(german) {}
  int number;
  std::string_view german;
};
// Builds a table from named texts (numbers without a text are simply left out).
std::unique_ptr<TQStringList> MakeTextTable(std::initializer_list<NamedText> texts);

template <typename E>
concept TextName = std::is_enum_v<E> && requires(E name) {
  { TextTable(name) } -> std::convertible_to<const TQStringList*>;
};

// The text called name in the current language (see MLText above).
template <TextName E> std::string MLText(E name) {
  return MLText(TextTable(name), static_cast<int>(name));
}
// The text called name with every "%1" replaced once by arg.
template <TextName E> std::string MLTextArg(E name, std::string_view arg) {
  return MLTextArg(TextTable(name), static_cast<int>(name), arg);
}

} // namespace vellamor
