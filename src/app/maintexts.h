// The main window's messages by number in the current language, as Qt or UTF-8 strings (the
// table itself lives in the search core, shared with the command line).
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "util/qstringlist.h"

namespace vellamor {

// The table (German defaults; created on first use). Entry 0 labels it.
const TQStringList* MainTexts();
// Text number n ("#13#" as a line break); "" for a number without text.
std::string MainText(int n);
// Text number n with every "%1" replaced by arg.
std::string MainTextArg(int n, std::string_view arg);
// The same as Qt strings.
QString MainQText(int n);
QString MainQTextArg(int n, const QString& arg);

} // namespace vellamor
