#include "ui/waitstate.h"

#include <QMenuBar>

#include "ui/widgets.h"

namespace vellamor {
namespace {

// The controls directly under parent, in creation order; separate windows and the menu bar
// (the busy state handles menus on its own) are not controls of the window.
QList<QWidget*> ChildControls(QWidget* parent) {
  QList<QWidget*> out;
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow() || qobject_cast<QMenuBar*>(w)) continue;
    out.push_back(w);
  }
  return out;
}

// Whether walking treats w as a container. The top window's central area counts as one.
bool Container(QWidget* w) {
  return IsPanel(w);
}

void SetAllExcept(QWidget* parent, QWidget* except, bool enable) {
  for (QWidget* w : ChildControls(parent)) {
    if (w == except) continue;
    if (Container(w)) {
      SetAllExcept(w, except, enable);
      continue;
    }
    if (OwnEnabled(w) != enable) w->setEnabled(enable);
  }
}

} // namespace

void DisableControls(QWidget* parent, std::unique_ptr<TControlList>& list) {
  if (!list) list = std::make_unique<TControlList>();
  for (QWidget* w : ChildControls(parent)) {
    if (Container(w)) {
      DisableControls(w, list);
      continue;
    }
    if (!OwnEnabled(w)) continue;
    w->setEnabled(false);
    list->push_back(w);
  }
}

void RestoreControls(QWidget* parent, std::unique_ptr<TControlList>& list, bool freeList) {
  if (list) {
    for (QWidget* w : ChildControls(parent)) {
      if (Container(w)) {
        RestoreControls(w, list, false);
        continue;
      }
      if (list->contains(QPointer<QWidget>(w))) w->setEnabled(true);
    }
  }
  if (freeList) list.reset();
}

void DisableAllExcept(QWidget* parent, QWidget* except) {
  SetAllExcept(parent, except, false);
}

void EnableAllExcept(QWidget* parent, QWidget* except) {
  SetAllExcept(parent, except, true);
}

} // namespace vellamor
