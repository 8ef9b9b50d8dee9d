/*
 * Translates the visible texts of Qt windows through the loaded tMLSystem. TranslateComponent does
 * nothing unless a text with groups is loaded and the two codes differ; it then hands the object
 * to a Translator that walks children recursively. Actions get text and status tip, buttons and
 * labels their text, group boxes their title, and containers are descended into. Edits, combo
 * boxes, spin boxes, item views and scroll areas other than QScrollArea are left alone. The
 * language-menu helpers store each language index in an action's data, which TickLanguageMenu
 * reads back to tick the current base language.
 */
#include "ui/translate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>

#include "lang/multilingua.h"

namespace vellamor {
namespace {

// Holds references to the caller's system and codes, so a Translator lives only for one
// TranslateComponent call.
struct Translator {
  const tMLSystem& ml;
  const std::string& from;
  const std::string& to;

  QString Text(const QString& text) const {
    // Empty texts are returned as they are, without a lookup.
    if (text.isEmpty()) return text;
    return Q(ml.Translate(S(text), from, to));
  }
  QString Hint(const QString& hint) const {
    if (hint.isEmpty()) return hint;
    return Q(ml.TranslateHint(S(hint), from, to));
  }

  static bool Skipped(const QObject* object) {
    return object->property(kNoTranslateProperty).toBool();
  }

  void Action(QAction* action) const {
    // Separators carry no text.
    if (action->isSeparator() || Skipped(action)) return;
    action->setText(Text(action->text()));
    action->setStatusTip(Hint(action->statusTip()));
  }

  // A check box or radio button keeps room for its caption: text width + 22 px, never less.
  static void Widen(QAbstractButton* button) {
    // Example: a caption 80 px wide needs 102 px; a button 120 px wide is left alone, while one 90
    // px wide is resized to 102. The max keeps any larger minimum already set.
    const int need = QFontMetrics(button->font()).horizontalAdvance(button->text()) + 22;
    if (button->width() >= need) return;
    button->setMinimumWidth(std::max(button->minimumWidth(), need));
    button->resize(need, button->height());
  }

  void Widget(QWidget* w) const {
    if (Skipped(w)) return;
    // Tool tips go through the hint lookup, not the caption lookup.
    if (!w->toolTip().isEmpty()) w->setToolTip(Hint(w->toolTip()));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->setText(Text(b->text()));
      if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) Widen(b);
      // Buttons and labels end the walk here; their children are not visited.
      return;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(Text(l->text()));
      return;
    }
    // A group box gets its title translated and then falls through, so its children are walked
    // too.
    if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(Text(g->title()));
    // Controls whose text is data, and whose inner parts are their own business.
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w))
      return;
    // QAbstractScrollArea subclasses such as text editors are skipped, but a QScrollArea is
    // walked, reaching its content through the viewport.
    if (qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QScrollArea*>(w)) return;
    Children(w);
  }

  void Children(QObject* parent) const {
    const QObjectList children = parent->children();
    for (QObject* child : children) {
      if (auto* action = qobject_cast<QAction*>(child)) {
        Action(action);
        continue;
      }
      if (auto* menu = qobject_cast<QMenu*>(child)) {
        // Menus are matched before the window test below because a popup menu is itself a window.
        if (!Skipped(menu)) Children(menu);
        continue;
      }
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || w->isWindow()) continue; // a separate window translates itself
      Widget(w);
    }
  }
};

} // namespace

void TranslateComponent(QObject* component, const std::string& fromCode,
                        const std::string& toCode) {
  const tMLSystem* ml = MLSystem();
  // An empty Groups list is treated as no loaded text.
  if (!component || !ml || ml->Groups.empty() || fromCode == toCode) return;
  const Translator t{*ml, fromCode, toCode};
  auto* w = qobject_cast<QWidget*>(component);
  // A menu passed in directly is walked for its items and gets no window-title translation.
  if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) {
    w->setWindowTitle(t.Text(w->windowTitle()));
    t.Children(w);
    return;
  }
  if (auto* action = qobject_cast<QAction*>(component)) {
    t.Action(action);
    return;
  }
  if (qobject_cast<QMenu*>(component)) {
    t.Children(component);
    return;
  }
  if (w) {
    t.Widget(w);
    return;
  }
  // An object that is not a widget, an action or a menu only has its children walked.
  t.Children(component);
}

void MLTranslateForm(QWidget* form) {
  const tMLSystem* ml = MLSystem();
  if (!ml) return;
  TranslateComponent(form, ml->DefaultCode, ml->CurrentCode);
}

void TranslateAllForms(const std::string& fromCode, const std::string& toCode) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* w : windows) {
    // Menus are walked with the window that owns them.
    if (qobject_cast<QMenu*>(w) || w->windowType() == Qt::ToolTip) continue;
    TranslateComponent(w, fromCode, toCode);
  }
}

void InstallFormTranslation() {
  MultiLingua().translateForms = TranslateAllForms;
}

void BuildLanguageMenu(QMenu* menu, bool includeDefault,
                       const std::function<void(QAction*)>& onClick) {
  menu->clear();
  // The old action group is deleted so that rebuilding the menu does not pile up groups.
  qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
  const tMLSystem* ml = MLSystem();
  if (!ml) return;
  // A QActionGroup is exclusive by default, so checking one item unchecks the others.
  auto* group = new QActionGroup(menu); // one language ticked at a time
  for (const LanguageMenuEntry& entry : ml->BuildLanguageMenu(includeDefault)) {
    QAction* item = menu->addAction(Q(entry.caption));
    item->setData(entry.languageIndex);
    item->setCheckable(true);
    group->addAction(item);
    // The menu is the connection's context, so the connection ends when the menu is destroyed.
    QObject::connect(item, &QAction::triggered, menu, [item, onClick] {
      if (onClick) onClick(item);
    });
  }
  TickLanguageMenu(menu);
}

void TickLanguageMenu(QMenu* menu) {
  const tMLSystem* ml = MLSystem();
  if (!ml || !menu) return;
  const int current = ml->IndexOfLanguage(ml->CurrentCode);
  // When the current code is not a known language, it is compared as it stands.
  const std::string base = current >= 0 ? ml->Languages[current]->BaseCode : ml->CurrentCode;
  for (QAction* item : menu->actions()) {
    bool ok = false;
    const int index = item->data().toInt(&ok);
    // Items whose data is not a valid language index are unticked.
    const bool valid = ok && index >= 0 && index < static_cast<int>(ml->Languages.size());
    item->setChecked(valid && ml->Languages[index]->Code == base);
  }
}

std::string LanguageCodeOfCaption(const QString& caption) {
  const tMLSystem* ml = MLSystem();
  if (!ml) return {};
  QString name = caption;
  const qsizetype amp = name.indexOf(QLatin1Char('&'));
  // Only the first "&" is removed, and only when a visible character follows: "&Deutsch" gives
  // "Deutsch", "A && B" gives "A & B", and a trailing "&" stays.
  if (amp >= 0 && amp + 1 < name.size() && name.at(amp + 1).unicode() > ' ') name.remove(amp, 1);
  return ml->LanguageByName(S(name));
}

} // namespace vellamor
