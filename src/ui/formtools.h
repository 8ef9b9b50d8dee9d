// Helpers the windows share while they are built and kept: a control named as the program looks
// it up, and the one process-wide instance of a dialog or tool window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace vellamor {

// Gives a widget, action or other object its name and hands it back, so a control is made and
// named in one expression:  OkBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OkBtn");
template <typename T> T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// The one instance of a window class for the whole program run: made on first use and kept.
// Qt deletes it with its owner; the instance then reads null and the next use makes a new one.
// Tests call Reset to start from a fresh window.
template <typename TForm> class TFormInstance {
public:
  // The window once made (null before, and after it was deleted).
  static TForm* Get() { return Pointer(); }
  // The window, made now with owner as its parent when there is none yet. The pointer turns
  // null when the window is deleted meanwhile (a modal run may end with its owner).
  static QPointer<TForm> Make(QWidget* owner) {
    QPointer<TForm>& form = Pointer();
    if (!form) form = new TForm(owner);
    return form;
  }
  // Deletes the window; the next use makes it again.
  static void Reset() {
    delete Pointer().data();
    Pointer() = nullptr;
  }

private:
  static QPointer<TForm>& Pointer() {
    static QPointer<TForm> form;
    return form;
  }
};

} // namespace vellamor
