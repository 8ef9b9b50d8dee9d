// The wait state: switching a window's controls off while the program is busy (remembering
// which ones were on) and back on, and greying out one option area except its own switch.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vellamor {

// The controls one DisableControls step switched off; the caller keeps it for RestoreControls.
using TControlList = QList<QPointer<QWidget>>;

// Disables every enabled control under parent (child windows and menu bars excepted) and
// records it in list (created when absent). Panels are descended into but stay enabled
// themselves, so that the caller can enable single controls inside them again.
void DisableControls(QWidget* parent, std::unique_ptr<TControlList>& list);
// Enables again the controls recorded in list under parent; a control that was disabled
// before DisableControls stays disabled. With freeList the list is released afterwards.
void RestoreControls(QWidget* parent, std::unique_ptr<TControlList>& list, bool freeList);
// Disables every control under parent except `except` and what it holds.
void DisableAllExcept(QWidget* parent, QWidget* except);
// Enables every control under parent except `except` (may be null) and what it holds.
void EnableAllExcept(QWidget* parent, QWidget* except);

// Whether the control itself is switched on (its own state, whatever its parents' state).
inline bool OwnEnabled(const QWidget* w) {
  return !w->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace vellamor
