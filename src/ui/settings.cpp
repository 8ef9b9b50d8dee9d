/*
 * Stores and reads single string settings with QSettings, and turns string lists into one comma
 * text and back. Each read or write opens a fresh QSettings through Open, so a change to
 * Settings().folder takes effect on the next call. CommaText and ParseCommaText are meant as a
 * pair: items holding blanks, control characters, commas or quotes are quoted, with inner quotes
 * doubled.
 */
#include "ui/settings.h"

#include <QSettings>

#include <memory>

namespace vellamor {
namespace {

std::unique_ptr<QSettings> Open() {
  const QString folder = Settings().folder;
  // An empty folder selects the platform's native per-user store under the organisation and
  // application names; otherwise an INI file under the folder is used.
  if (folder.isEmpty())
    return std::make_unique<QSettings>(QStringLiteral("Tarquel"), QStringLiteral("Vellamor"));
  return std::make_unique<QSettings>(folder + QStringLiteral("/Tarquel/Vellamor.conf"),
                                     QSettings::IniFormat);
}

bool NeedsQuotes(const QString& item) {
  for (QChar c : item)
    if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) return true;
  return false;
}

bool Separator(QChar c) {
  return c.unicode() <= ' ';
}

} // namespace

SettingsState& Settings() {
  static SettingsState state;
  return state;
}

void ResetSettings() {
  Settings() = SettingsState{};
}

void WriteSetting(const QString& name, const QString& value) {
  auto s = Open();
  s->setValue(name, value);
  s->sync();
}

QString ReadSetting(const QString& name) {
  auto s = Open();
  const QVariant v = s->value(name);
  if (v.typeId() != QMetaType::QString) return QString();
  return v.toString();
}

QString CommaText(const QStringList& items) {
  // Without this case a single empty item would give empty text, which parses back to no items at
  // all.
  if (items.size() == 1 && items.front().isEmpty()) return QStringLiteral("\"\"");
  QString out;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) out += QLatin1Char(',');
    const QString& item = items[i];
    if (!NeedsQuotes(item)) {
      out += item;
      continue;
    }
    QString quoted = item;
    // Example: a"b is written as "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    out += QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  return out;
}

QStringList ParseCommaText(const QString& text) {
  QStringList items;
  const qsizetype n = text.size();
  qsizetype p = 0;
  auto skipBlanks = [&] {
    while (p < n && Separator(text[p]))
      ++p;
  };
  skipBlanks();
  while (p < n) {
    QString item;
    if (text[p] == QLatin1Char('"')) {
      ++p;
      while (p < n) {
        if (text[p] == QLatin1Char('"')) {
          // Inside quotes, a doubled quote stands for one quote character and does not close the
          // item.
          if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
            item += QLatin1Char('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        // An unclosed quote takes the rest of the text as the item.
        item += text[p++];
      }
    } else {
      const qsizetype start = p;
      while (p < n && text[p].unicode() > ' ' && text[p] != QLatin1Char(','))
        ++p;
      // A comma right here gives an empty item, so ",a" parses to "" and "a".
      item = text.mid(start, p - start);
    }
    items.push_back(item);
    skipBlanks();
    if (p < n && text[p] == QLatin1Char(',')) {
      // A comma that ends the text still separates: "a," gives "a" and "". Without this push the
      // loop would end and the empty last item would be lost.
      if (p + 1 == n) items.push_back(QString());
      ++p;
      skipBlanks();
    }
  }
  return items;
}

} // namespace vellamor
