// The main window's table of message texts, in the core so that the search session and every
// front end (window and command line) fetch the same texts by number in the current language.
#pragma once

#include <string>
#include <string_view>

#include "util/qstringlist.h"

namespace vellamor {

// The table (German defaults, created on first use). Entry 0 labels it ("MainForm").
const TQStringList* MainWindowTexts();
// Text number n in the current language ("#13#" as a carriage return); "" for a number without
// text.
std::string MainWindowText(int n);
// Text number n with every "%1" replaced by arg.
std::string MainWindowTextArg(int n, std::string_view arg);

// The delete confirmation's table "AskToDelete", shared by the window's dialog and the command
// line: 1 "Ja, Papierkorb", 2 "Ja, Löschen", 3 the warning about system files, 4 "Löschen auf
// eigene Gefahr!", 5 the question, 6 "Ja, Verschieben".
const TQStringList* AskDeleteTexts();

} // namespace vellamor
