// The delete confirmation: asks how the selected files are removed (moved to the holding
// folder, sent to the trash or deleted) and whether links to the remaining file replace them;
// also the warning shown when the deletion lock is lifted.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search/removal.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vellamor {

class TQStringList;

class TAskDeleteForm : public QDialog {
  Q_OBJECT

public:
  explicit TAskDeleteForm(QWidget* parent = nullptr);

  // Fills Memo, names the holding folders in MoveRadio's caption (the drive placeholder stays
  // when none is given), sets OkBtn's caption and gives EscBtn the focus (run before every
  // showing).
  void Prepare(const QStringList& holdingFolders = {});
  // The way and the shortcut choice the controls stand for.
  DeletionMode Mode() const;

  QLabel* Memo;               // the warning and the question
  QRadioButton* MoveRadio;    // move to the holding folder
  QRadioButton* RecycleRadio; // send to the trash
  QRadioButton* KillRadio;    // delete directly
  QCheckBox* LnkCheck;        // leave a link to the remaining file
  QPushButton* OkBtn;         // caption names the chosen way
  QPushButton* EscBtn;        // the default: removing files cannot be taken back

  // OkBtn's caption names the chosen way of removing.
  void ShowOkCaption();
  void RadioClick() { ShowOkCaption(); }
};

struct AskDeleteState {
  // When set, replaces the modal run of the dialog: gets the prepared dialog, acts on it and
  // returns the dialog's result (tests).
  std::function<int(TAskDeleteForm* form)> exec;
};
AskDeleteState& AskDeleteHooks();
// Frees the dialog (forgetting the last choice) and clears the hooks (tests).
void ResetAskDeleteForm();

// Asks how to remove the selected files; nothing when the dialog was not confirmed. The dialog is
// kept, so it opens with the choice made last time. holdingFolders (see HoldingFoldersOf) name
// where moved files go.
std::optional<DeletionMode> AskDeleteMode(const QStringList& holdingFolders = {});
// The dialog once made (null before).
TAskDeleteForm* AskDeleteForm();

// The holding folders that files below the given base folders move to, each once, as the
// caption shows them: the drive root + "vellamored/", "~/vellamored/" for the home folder.
QStringList HoldingFoldersOf(const std::vector<std::string>& baseFolders);
// The move caption with its "<drive>/vellamored/" part (in any language) replaced by the
// folders, joined by ", "; unchanged without folders or without that part.
QString HoldingCaption(const QString& caption, const QStringList& folders);

// text with its first blank at or after the middle character (position length div 2,
// counting code points from 1) turned into a line break (CR); unchanged without such a blank.
QString BreakAtMiddleBlank(const QString& text);
// The warning for lifting the deletion lock: text 3 broken onto two lines, an empty line and
// text 4, in a warning box with an OK button.
void ShowUnlockWarning();

} // namespace vellamor
