#include "app/maintexts.h"

#include "search/searchtexts.h"

namespace vellamor {

// One table for the window and the search core: the core's.
const TQStringList* MainTexts() {
  return MainWindowTexts();
}

std::string MainText(int n) {
  return MainWindowText(n);
}

std::string MainTextArg(int n, std::string_view arg) {
  return MainWindowTextArg(n, arg);
}

QString MainQText(int n) {
  return QString::fromStdString(MainText(n));
}

QString MainQTextArg(int n, const QString& arg) {
  return QString::fromStdString(MainTextArg(n, arg.toStdString()));
}

} // namespace vellamor
