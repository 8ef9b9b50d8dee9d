/*
 * Runs the modal dialog that edits the filter settings: the builders lay the controls out from the
 * top, the constructor loads the never list once, and Prepare loads the other settings before each
 * showing. Every edit re-enables OkBtn and updates the size labels or the negative-list look. Only
 * OkBtn's StoreSettings writes back, through Filter() and StoreFilterSettings, and then accepts.
 * ShowFilterDialog makes the dialog on first use, keeps it, and runs it itself or hands it to the
 * test hook.
 */
#include "ui/filterform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "filter/filter.h"
#include "image/decode.h"
#include "lang/texttable.h"
#include "ui/formtools.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"
#include "ui/widgets.h"
#include "util/text.h"

namespace vellamor {
namespace {

using FilterFormInstance = TFormInstance<TFilterForm>;

// A set hook answers instead of LoadGdiPlus, so tests need no decoders.
bool DecodersAvailable() {
  if (FilterFormHooks().decodersAvailable) return FilterFormHooks().decodersAvailable();
  return LoadGdiPlus();
}

// Panel colours (light blue for the sizes, light green for the extensions).
const QColor kSizePanelColour(0xE0, 0xE0, 0xF0);
const QColor kExtPanelColour(0xE0, 0xF0, 0xE0);

// Lowers only A–Z and leaves every other character as it is, so the result does not depend on the
// locale. For example, "JPG Jpeg" becomes "jpg jpeg".
QString AsciiLower(const QString& text) {
  QString lower = text;
  for (QChar& c : lower)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  return lower;
}

// Built from the data and size of kImageExtensions, so no terminator is needed.
QString ImageList() {
  return QString::fromLatin1(kImageExtensions.data(),
                             static_cast<qsizetype>(kImageExtensions.size()));
}

// The Base role is the background of an editable text field.
void SetBaseColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, colour);
  w->setPalette(p);
}

// Without auto-fill the panel would not paint the Window colour set here.
TPanel* ColouredPanel(const char* name, const QColor& colour, QWidget* parent) {
  auto* panel = Named(new TPanel(parent), name);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, colour);
  panel->setPalette(p);
  return panel;
}

} // namespace

// Trims first, so " 512 " parses as 512. The range and the fallback rule are left to ReadSizeKB.
std::int32_t ParseSizeKb(const QString& text, std::int32_t fallback) {
  return ReadSizeKB(text.trimmed().toStdString(), fallback);
}

// Divides by 1024 and rounds to one decimal: 50 KiB is 0.049 MB, which is raised to 0.1. 2,097,151
// KiB is 2047.999, which shows as 2048.0. 0 stays 0.0.
QString MbLabelText(std::int32_t kb, bool minimum) {
  double mb = kb / 1024.0;
  if (kb > 0 && mb < 0.1) mb = 0.1;
  return QStringLiteral("( %1 %2 MB )")
      .arg(minimum ? QStringLiteral(">=") : QStringLiteral("<="), QLocale().toString(mb, 'f', 1));
}

TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FilterForm"));
  setWindowTitle(QStringLiteral("Dateien nach Endung filtern"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(CreateTitlePanel());
  column->addWidget(CreateSizePanel());
  column->addWidget(CreateExtPanel());
  column->addLayout(CreateButtonRow());
  ConnectHandlers();
  MLTranslateForm(this);

  // The never list is filled once; an edit that was cancelled stays for the next opening.
  std::string never = TrimText(Filter().NeverKey);
  // Lowers ASCII letters only, as AsciiLower does.
  for (char& c : never)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  NeverEd->setText(Q(never));
  // ConnectHandlers has already run, so the setText above fired OtherEdChange and enabled OkBtn.
  // It must be switched off after it.
  OkBtn->setEnabled(false);
}

// The question the dialog answers, in bold.
QWidget* TFilterForm::CreateTitlePanel() {
  TitlePanel = Named(new TPanel(this), "TitlePanel");
  auto* titleRow = new QHBoxLayout(TitlePanel);
  titleRow->setContentsMargins(4, 4, 4, 4);
  Label1 = Named(
      new QLabel(QStringLiteral("Welche Dateien sollen gesucht und geprüft werden?"), TitlePanel),
      "Label1");
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  titleRow->addWidget(Label1);
  return TitlePanel;
}

// The size range in KiB, each with its value in MB beside it.
TPanel* TFilterForm::CreateSizePanel() {
  SizePanel = ColouredPanel("SizePanel", kSizePanelColour, this);
  auto* sizes = new QGridLayout(SizePanel);
  Label3 = Named(new QLabel(QStringLiteral("Mindest-Dateigröße"), SizePanel), "Label3");
  minKbEd = Named(new QLineEdit(SizePanel), "minKbEd");
  Label8 = Named(new QLabel(QStringLiteral("kb"), SizePanel), "Label8");
  minMbLabel = Named(new QLabel(SizePanel), "minMbLabel");
  Label7 = Named(new QLabel(QStringLiteral("Maximal-Dateigröße"), SizePanel), "Label7");
  maxKbEd = Named(new QLineEdit(SizePanel), "maxKbEd");
  Label9 = Named(new QLabel(QStringLiteral("kb"), SizePanel), "Label9");
  maxMbLabel = Named(new QLabel(SizePanel), "maxMbLabel");
  // The minimum width fits the widest label text, so the grid does not shift as the value changes.
  for (QLabel* data : {minMbLabel, maxMbLabel}) {
    data->setTextFormat(Qt::PlainText);
    data->setProperty(kNoTranslateProperty, true);
    data->setMinimumWidth(
        data->fontMetrics().horizontalAdvance(QStringLiteral("( <= 2,048.0 MB )")));
  }
  for (QLineEdit* edit : {minKbEd, maxKbEd}) {
    edit->setMaxLength(10);
    // Ten digits wide, to match the maximum length of ten characters.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    edit->setAlignment(Qt::AlignRight);
  }
  sizes->addWidget(Label3, 0, 0);
  sizes->addWidget(minKbEd, 0, 1);
  sizes->addWidget(Label8, 0, 2);
  sizes->addWidget(minMbLabel, 0, 3);
  sizes->addWidget(Label7, 1, 0);
  sizes->addWidget(maxKbEd, 1, 1);
  sizes->addWidget(Label9, 1, 2);
  sizes->addWidget(maxMbLabel, 1, 3);
  // The empty stretching column keeps the four used columns packed to the left.
  sizes->setColumnStretch(4, 1);
  return SizePanel;
}

// The extension lists (only these, not these, never these), the images switch and three hints.
TPanel* TFilterForm::CreateExtPanel() {
  ExtPanel = ColouredPanel("ExtPanel", kExtPanelColour, this);
  auto* exts = new QVBoxLayout(ExtPanel);
  Label2 =
      Named(new QLabel(QStringLiteral("Nur Dateien mit folgenden Endungen"), ExtPanel), "Label2");
  PositivEd = Named(new QComboBox(ExtPanel), "PositivEd");
  PositivEd->setEditable(true);
  // Typed text is never added to the ready lists.
  PositivEd->setInsertPolicy(QComboBox::NoInsert);
  // Prepare relies on the order: index 1 is the image list.
  for (const char* list : kReadyExtensionLists)
    PositivEd->addItem(QString::fromLatin1(list));
  ImagesCheck =
      Named(new QCheckBox(QStringLiteral("Bilder vergleichen (Pixel)"), ExtPanel), "ImagesCheck");
  NegLabel =
      Named(new QLabel(QStringLiteral("NICHT mit folgenden Endungen"), ExtPanel), "NegLabel");
  NegativEd = Named(new QLineEdit(ExtPanel), "NegativEd");
  Label10 = Named(new QLabel(QStringLiteral("Außerdem standardmäßig NICHT"), ExtPanel), "Label10");
  NeverEd = Named(new QLineEdit(ExtPanel), "NeverEd");
  Label4 =
      Named(new QLabel(QStringLiteral(
                           "Bitte geben Sie nur die pure Endung ein, d.h. ohne führenden Punkt"),
                       ExtPanel),
            "Label4");
  Label5 =
      Named(new QLabel(
                QStringLiteral("Verwenden Sie keine Platzhalter (Joker-Zeichen) wie z.B. ? oder *"),
                ExtPanel),
            "Label5");
  Label6 =
      Named(new QLabel(QStringLiteral(
                           "Trennen Sie bei Aufzählungen mehrere Endungen nur durch Leerzeichen"),
                       ExtPanel),
            "Label6");
  exts->addWidget(Label2);
  exts->addWidget(PositivEd);
  exts->addWidget(ImagesCheck);
  exts->addSpacing(6);
  exts->addWidget(NegLabel);
  exts->addWidget(NegativEd);
  exts->addSpacing(6);
  exts->addWidget(Label10);
  exts->addWidget(NeverEd);
  exts->addSpacing(6);
  for (QLabel* hint : {Label4, Label5, Label6})
    exts->addWidget(hint);
  return ExtPanel;
}

// OK (the default button) and Cancel at the right.
QHBoxLayout* TFilterForm::CreateButtonRow() {
  auto* buttons = new QHBoxLayout;
  OkBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OkBtn");
  EscBtn = Named(new QPushButton(QStringLiteral("Abbruch"), this), "EscBtn");
  OkBtn->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(OkBtn);
  buttons->addWidget(EscBtn);
  return buttons;
}

void TFilterForm::ConnectHandlers() {
  connect(minKbEd, &QLineEdit::textChanged, this, [this] { minKbEdChange(); });
  // Both size edits share one handler, because ReadSizes parses both again.
  connect(maxKbEd, &QLineEdit::textChanged, this, [this] { minKbEdChange(); });
  // currentTextChanged fires both for typing and for picking a ready list.
  connect(PositivEd, &QComboBox::currentTextChanged, this, [this] { PositivEdChange(); });
  connect(NegativEd, &QLineEdit::textChanged, this, [this] { OtherEdChange(); });
  connect(NeverEd, &QLineEdit::textChanged, this, [this] { OtherEdChange(); });
  // Only the user's click: loading the settings into the box must not touch the list.
  connect(ImagesCheck, &QCheckBox::clicked, this, [this] { ImagesCheckClick(); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(EscBtn, &QPushButton::clicked, this, [this] { EscBtnClick(); });
}

void TFilterForm::Prepare() {
  const FilterState& f = Filter();
  minKb_ = f.MinSizeKB;
  maxKb_ = f.MaxSizeKB;
  // The values that mean "no limit" show as empty. ReadSizes turns empty text back into those same
  // values.
  minKbEd->setText(f.MinSizeKB == 0 ? QString() : QString::number(f.MinSizeKB));
  maxKbEd->setText(f.MaxSizeKB == kNoMaxSizeKB ? QString() : QString::number(f.MaxSizeKB));
  // Overwrites minKb_ and maxKb_ with what the edits now parse to.
  ReadSizes();
  // Clears the selection first, so the edit text does not show as a chosen ready list.
  PositivEd->setCurrentIndex(-1);
  PositivEd->setEditText(Q(f.PositiveExts));
  ShowNegativeListState();
  NegativEd->setText(Q(f.NegativeExts));
  ImagesCheck->setChecked(f.ImagesOnly);
  // Images switched on with no positive list selects the image list, as ApplyImagesSwitch would
  // fill it.
  if (f.ImagesOnly && f.PositiveExts.empty()) PositivEd->setCurrentIndex(1);
  // Last, because every setText and setChecked above may have fired a handler that enabled OkBtn.
  OkBtn->setEnabled(false);
}

// Empty or bad input falls back to 0 for the minimum and kNoMaxSizeKB for the maximum.
void TFilterForm::ReadSizes() {
  minKb_ = ParseSizeKb(minKbEd->text(), 0);
  maxKb_ = ParseSizeKb(maxKbEd->text(), kNoMaxSizeKB);
  minMbLabel->setText(MbLabelText(minKb_, true));
  maxMbLabel->setText(MbLabelText(maxKb_, false));
}

void TFilterForm::ShowNegativeListState() {
  // A list of blanks counts as empty. Only the label is disabled; the edit stays editable and just
  // takes the panel colour as its background.
  const bool positive = !PositivEd->currentText().trimmed().isEmpty();
  NegLabel->setEnabled(!positive);
  SetBaseColour(NegativEd, positive ? kExtPanelColour : QColor(Qt::white));
}

// Switching on fills the list only when it is empty, so the user's own list is kept. Switching off
// clears the list only when it equals the image list, ignoring ASCII case.
void TFilterForm::ApplyImagesSwitch() {
  const QString positive = PositivEd->currentText().trimmed();
  if (ImagesCheck->isChecked()) {
    if (positive.isEmpty()) PositivEd->setEditText(ImageList());
    return;
  }
  if (AsciiLower(positive) == ImageList()) PositivEd->setEditText(QString());
}

// The images switch is dropped, with an error box, when no decoder is available. The sizes stored
// are the parsed members, not the edit texts.
void TFilterForm::StoreSettings() {
  bool images = ImagesCheck->isChecked();
  if (images && !DecodersAvailable()) {
    images = false;
    ErrorDlg(Q(MLText(FilterText::NoImageDecoders)));
  }
  Filter().ImagesOnly = images;
  StoreFilterSettings(minKb_, maxKb_, S(PositivEd->currentText()), S(NegativEd->text()),
                      S(NeverEd->text()));
  accept();
}

void TFilterForm::minKbEdChange() {
  ReadSizes();
  OkBtn->setEnabled(true);
}

void TFilterForm::PositivEdChange() {
  OkBtn->setEnabled(true);
  ShowNegativeListState();
}

void TFilterForm::OtherEdChange() {
  OkBtn->setEnabled(true);
}

void TFilterForm::ImagesCheckClick() {
  OkBtn->setEnabled(true);
  ApplyImagesSwitch();
}

void TFilterForm::EscBtnClick() {
  reject();
}

// A function-local static, made on the first call and shared by every later call.
FilterFormState& FilterFormHooks() {
  static FilterFormState state;
  return state;
}

// The dialog goes first; the hooks are then replaced by empty ones.
void ResetFilterForm() {
  FilterFormInstance::Reset();
  FilterFormHooks() = FilterFormState{};
}

// Make returns the kept dialog when there is one, so Prepare must run at every showing. The hook's
// result is not used.
void ShowFilterDialog() {
  TFilterForm* form = FilterFormInstance::Make(MsgDlg().mainWindow);
  form->Prepare();
  if (FilterFormHooks().exec) {
    FilterFormHooks().exec(form);
    return;
  }
  form->exec();
}

// Reads the kept dialog without making one.
TFilterForm* FilterForm() {
  return FilterFormInstance::Get();
}

} // namespace vellamor
