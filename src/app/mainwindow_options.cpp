// The option controls of the main window: percentage, result limit, what is compared, the
// folder modes with the second folder and the certain file, the browse buttons and the filter.
#include "app/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "filter/filter.h"
#include "lang/texttable.h"
#include "platform/process.h"
#include "search/runcache.h"
#include "search/searchsession.h"
#include "search/searchtexts.h"
#include "ui/filterform.h"
#include "ui/folderbrowse.h"
#include "ui/msgdlg.h"
#include "ui/settings.h"
#include "ui/translate.h"
#include "ui/waitstate.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// Splits a 0xRRGGBB value into its three bytes; 0x707070, for example, gives 112 for red, green
// and blue.
QColor Colour(unsigned rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Gives a control a colour for its switched-on look only: switched off (as during a search) it
// keeps the platform's disabled colours and looks like every other control that is off.
void SetOnColour(QWidget* control, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = control->palette();
  p.setColor(QPalette::Active, role, colour);
  p.setColor(QPalette::Inactive, role, colour);
  control->setPalette(p);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Option controls

int TForm1::ReadPercent() const {
  // Qualified with the namespace so that it calls the free parser of the edit's text, not this
  // member again.
  return vellamor::ReadPercent(S(PercentEd->text()));
}

// A percent of 0 means the edit is read here; callers that already read it pass it in. Later
// checks override earlier ones: 100 gives the duplicate caption, the images radio overrides that,
// and comparing names without contents overrides both. Names only with neither similar names nor
// different extensions gives FindSameNames.
void TForm1::UpdateFindCaption(int percent) {
  if (percent == 0) percent = ReadPercent();
  MainText caption = percent == 100 ? MainText::FindDuplicateFiles : MainText::FindSimilarFiles;
  if (ImagesRadio->isChecked()) caption = MainText::FindSimilarImages;
  if (CompareNamesCheck->isChecked() && !CompareContentsCheck->isChecked())
    caption = SimilarNamesCheck->isChecked() || DifferentExtsCheck->isChecked()
                  ? MainText::FindSimilarNames
                  : MainText::FindSameNames;
  FindBtn->setText(Q(MLText(caption)));
}

void TForm1::UpdatePercentControls() {
  const int percent = ReadPercent();
  incl100Check->setVisible(percent != 100);
  UpdateFindCaption(percent);
  // The red channel grows with the distance from 100 and stops at 240: 100% is black, 95% gives
  // 60, and 80% or less gives 240.
  SetOnColour(PercentEd, QPalette::Text, QColor(12 * std::min(100 - percent, 20), 0, 0));
}

void TForm1::StepPercent(bool up) {
  // The value is rounded down to a multiple of 5 before the step, then held within 60..100: 83 up
  // gives 85, 62 down gives 55 and then 60.
  int percent = ReadPercent() / 5 * 5;
  percent += up ? 5 : -5;
  percent = std::clamp(percent, 60, 100);
  PercentEd->setText(QString::number(percent) + QLatin1Char('%'));
}

void TForm1::Percent100Click() {
  PercentEd->setText(QStringLiteral("100%"));
}

void TForm1::Percent80Click() {
  PercentEd->setText(QStringLiteral("80%"));
}

void TForm1::ShowLimitValidity() {
  bool ok = false;
  // Empty or non-numeric text fails to parse, so it counts as invalid just like 0 or a negative
  // number.
  const int limit = maxFilesEd->text().trimmed().toInt(&ok);
  const bool valid = ok && limit >= 1;
  // A valid limit gets the application's default base colour back; an invalid one greys the edit
  // and both labels.
  SetOnColour(maxFilesEd, QPalette::Base,
              valid ? QApplication::palette(maxFilesEd).color(QPalette::Base) : Colour(0xF0F0F0));
  for (QLabel* label : {MaxDubLabel1, MaxDubLabel2})
    SetOnColour(label, QPalette::WindowText, valid ? QColor(Qt::black) : Colour(0x707070));
}

void TForm1::RemoveResultLimit() {
  // An empty edit is what ShowLimitValidity treats as having no valid limit.
  maxFilesEd->clear();
  FindBtn->setFocus();
}

void TForm1::ApplyContentOptions() {
  // The caption and the filter's images flag are updated before the early return, so they follow
  // the controls even while content comparison is off.
  UpdateFindCaption();
  Filter().ImagesOnly = ImagesRadio->isChecked();
  if (!CompareContentsCheck->isChecked()) {
    // Everything in ConfigPanel2 except the contents check goes off, so that check stays usable to
    // switch the panel on again.
    DisableAllExcept(ConfigPanel2, CompareContentsCheck);
    return;
  }
  EnableAllExcept(ConfigPanel2, nullptr);
  // The extension list is changed first, so the label set afterwards describes the changed filter.
  if (Filter().ImagesOnly)
    ForceImageExtensions();
  else
    DropImageExtensions();
  FilterLabel->setText(Q(FilterDescription()));
}

void TForm1::ApplyNameOptions() {
  // The same pattern as ConfigPanel2: switched off, only the names check itself stays enabled.
  if (CompareNamesCheck->isChecked())
    EnableAllExcept(ConfigPanel3, nullptr);
  else
    DisableAllExcept(ConfigPanel3, CompareNamesCheck);
  UpdateFindCaption();
}

void TForm1::SimilarNamesCheckClick() {
  UpdateFindCaption();
}

void TForm1::DifferentExtsCheckClick() {
  UpdateFindCaption();
}

// An edit of a switched-on option is white; switched off it takes its panel's colour.
void TForm1::SetEditColour(QLineEdit* edit, bool white) {
  SetOnColour(edit, QPalette::Base,
              white ? QColor(Qt::white) : edit->parentWidget()->palette().color(QPalette::Window));
}

void TForm1::FolderTwoCheckBoxClick() {
  SwitchSecondFolder(FolderTwoCheckBox->isChecked());
}

// Switching on restores the remembered folder only into an empty edit. Switching off keeps a typed
// folder in RememberedFolder2 for next time, clears the edit and, if the base-folders mode was the
// chosen one, moves the choice to DiffSubfoldersRadio.
void TForm1::SwitchSecondFolder(bool on) {
  if (on) {
    SetEditColour(FolderEd2, true);
    if (FolderEd2->text().isEmpty()) FolderEd2->setText(RememberedFolder2);
    DiffBaseFoldersRadio->setEnabled(true);
    DiffBaseFoldersRadio->setChecked(true);
    FolderEd2->setFocus();
    return;
  }
  if (!FolderEd2->text().isEmpty()) RememberedFolder2 = FolderEd2->text();
  FolderEd2->clear();
  SetEditColour(FolderEd2, false);
  // The check state is read before the radio is disabled, and only a checked radio hands its
  // choice on.
  const bool wasChecked = DiffBaseFoldersRadio->isChecked();
  DiffBaseFoldersRadio->setEnabled(false);
  if (wasChecked) DiffSubfoldersRadio->setChecked(true);
}

void TForm1::ApplyFolderMode() {
  // The certain-file mode unchecks the second folder and follows the same remember-and-restore
  // rule for CertainFileEd as the second folder edit does.
  if (CertainFileRadio->isChecked()) {
    FolderTwoCheckBox->setChecked(false);
    SetEditColour(CertainFileEd, true);
    if (CertainFileEd->text().isEmpty()) CertainFileEd->setText(RememberedCertainFile);
    CertainFileEd->setFocus();
    return;
  }
  if (!CertainFileEd->text().isEmpty()) RememberedCertainFile = CertainFileEd->text();
  CertainFileEd->clear();
  SetEditColour(CertainFileEd, false);
}

void TForm1::BrowseBaseFolder() {
  const QString folder =
      BrowseForFolder(this, Q(MLText(MainText::ChooseFolder)), FolderEd->currentText().trimmed());
  // An empty result leaves the edit as it was.
  if (!folder.isEmpty()) FolderEd->setEditText(folder);
}

void TForm1::BrowseSecondFolder() {
  // Browsing starts from the edit, or from the remembered folder when the edit is empty; choosing
  // a folder also checks FolderTwoCheckBox.
  const QString start = FolderEd2->text().isEmpty() ? RememberedFolder2 : FolderEd2->text();
  const QString folder =
      BrowseForFolder(this, Q(MLText(MainText::ChooseSecondFolder)), start.trimmed());
  if (folder.isEmpty()) return;
  FolderEd2->setText(folder);
  FolderTwoCheckBox->setChecked(true);
}

void TForm1::BrowseCertainFile() {
  const QString start =
      CertainFileEd->text().isEmpty() ? RememberedCertainFile : CertainFileEd->text();
  const QString file =
      BrowseForFile(this, BrowseCertainFileBtn->text(), start, CertainFileOpenDialog.filter);
  if (file.isEmpty()) return;
  // The radio is checked first and the chosen file is written into the edit after it.
  CertainFileRadio->setChecked(true);
  CertainFileEd->setText(file);
}

void TForm1::EditFilter() {
  ShowFilterDialog();
  FilterLabel->setText(Q(FilterDescription()));
  // The radios follow the filter chosen in the dialog; an images-only filter at 100% is moved to
  // 80%.
  if (Filter().ImagesOnly) {
    if (ReadPercent() == 100) PercentEd->setText(QStringLiteral("80%"));
    ImagesRadio->setChecked(true);
  } else {
    BytesRadio->setChecked(true);
  }
  UpdateFindCaption();
}

void TForm1::minPrior1Click() {
  // The priority is lowered only while a search runs; the search reads the item at its start.
  if (SearchSession().Busy) SetIdlePriority(minPrior1->isChecked());
}

void TForm1::UseCache1Click() {
  RunCache().enabled = UseCache1->isChecked();
}

void TForm1::ClearCache1Click() {
  std::string problem;
  if (ClearRunCache(problem)) return;
  // The reason from ClearRunCache follows the translated message after a carriage return.
  ErrorDlg(Q(MLTranslateDefault("Der Cache konnte nicht geleert werden.")) + QStringLiteral("\r") +
           Q(problem));
}

void TForm1::LoadCacheSettings() {
  // Any stored value other than "0" switches the cache on.
  UseCache1->setChecked(ReadSetting(QString::fromLatin1(kUseCacheSetting)) != QLatin1String("0"));
  RunCache().enabled = UseCache1->isChecked();
  bool ok = false;
  const qlonglong mib = ReadSetting(QString::fromLatin1(kCacheLimitSetting)).toLongLong(&ok);
  // The limit is read in MiB and taken only within 1..2^24, then shifted by 20 into bytes: 512
  // becomes 536870912. Any other value leaves limitBytes as it was.
  if (ok && mib >= 1 && mib <= (qlonglong{1} << 24)) RunCache().limitBytes = mib << 20;
}

void TForm1::SaveCacheSettings() {
  // Written once the user has switched the cache off; the size limit is only read (it is edited
  // in the settings file).
  const QString name = QString::fromLatin1(kUseCacheSetting);
  const bool on = UseCache1->isChecked();
  // Once a value is stored, switching the cache on again writes "1" over the earlier "0".
  if (on && ReadSetting(name).isEmpty()) return;
  WriteSetting(name, on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace vellamor
