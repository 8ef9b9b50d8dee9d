// The program's few per-user settings: string values "Exec", "Ver" and "Dirs" kept with
// QSettings (organisation "Tarquel", application "Vellamor"), and the comma text of "Dirs".
#pragma once

#include <QString>
#include <QStringList>

namespace vellamor {

struct SettingsState {
  // When not empty, the settings live in this folder (Tarquel/Vellamor.conf under it) instead
  // of the user's configuration folder; tests point it at a temporary folder.
  QString folder;
};

SettingsState& Settings();
void ResetSettings();

// Writes value as a string value; failures are silent.
void WriteSetting(const QString& name, const QString& value);
// The string value of name; "" when it is missing or of another type.
QString ReadSetting(const QString& name);

// The items as one comma text: an item holding a blank or a character below it, a comma or a
// double quote is quoted (inner quotes doubled); a single empty item is written as "".
QString CommaText(const QStringList& items);
// The items of a comma text: outside double quotes, commas, blanks and control characters
// separate items.
QStringList ParseCommaText(const QString& text);

} // namespace vellamor
