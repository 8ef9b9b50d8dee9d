// The window side of the language system: walks a window's widgets and menu actions and
// translates their captions and hints, switches every open window, and fills a language menu.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace vellamor {

// A widget or action with this dynamic property set to true is left as it is (its text is
// data, for example a message or a path).
inline constexpr char kNoTranslateProperty[] = "vellamorNoTranslate";

// Translates a window (its title) or any widget, and everything it holds, from one language
// code to another: menu items (text and status tip), check boxes and radio buttons (text and
// tool tip; widened to their new caption + 22 px, never narrowed), labels, buttons and group
// boxes (text and tool tip). Panels are descended into; separate windows are not. Edit and
// list contents are data and stay. Nothing happens without a loaded text or when the codes
// are equal.
void TranslateComponent(QObject* component, const std::string& fromCode, const std::string& toCode);
// Translates a newly made window from the default language into the current one.
void MLTranslateForm(QWidget* form);
// Translates every top-level window of the application (menus are walked with their owner).
void TranslateAllForms(const std::string& fromCode, const std::string& toCode);
// Lets the language system's MLSwitchLanguage translate the open windows (call once at start).
void InstallFormTranslation();

// Fills menu with one item per language of the loaded text (see tMLSystem::BuildLanguageMenu),
// the current language ticked; an item's data holds its language index; onClick gets the
// clicked item.
void BuildLanguageMenu(QMenu* menu, bool includeDefault,
                       const std::function<void(QAction*)>& onClick);
// Ticks the item of the current language (its base language: English for "US") in a menu
// that BuildLanguageMenu filled.
void TickLanguageMenu(QMenu* menu);
// The language code a language menu caption stands for ("" when none): its accelerator "&"
// is removed, then the language is found by its name.
std::string LanguageCodeOfCaption(const QString& caption);

// Shortcuts between the program's UTF-8 strings and Qt's strings.
inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

} // namespace vellamor
