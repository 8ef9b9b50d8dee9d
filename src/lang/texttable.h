// Default text tables: each unit that builds messages in code registers its German texts under
// small numbers and fetches them translated into the current language.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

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

// Builds a unit's table once from its German defaults, in number order starting at 0
// (entry 0 is the table's label). Typical use inside a unit:
//   const TQStringList* Texts() {
//     static auto table = MakeTextTable({"FileSearchUnit", "%1 gleiche Namen gefunden", ...});
//     return table.get();
//   }
std::unique_ptr<TQStringList> MakeTextTable(std::initializer_list<std::string_view> germanTexts);

} // namespace vellamor
