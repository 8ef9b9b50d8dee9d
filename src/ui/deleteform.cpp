#include "ui/deleteform.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <vector>

#include "lang/texttable.h"
#include "platform/holding.h"
#include "platform/mounts.h"
#include "platform/paths.h"
#include "search/searchtexts.h"
#include "ui/formtools.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"

namespace vellamor {
namespace {

using AskDeleteInstance = TFormInstance<TAskDeleteForm>;

QString Text(AskDeleteText name) {
  return Q(MLText(name));
}

// The move caption's German text; it names the drive as a placeholder.
constexpr char kMoveCaption[] = "Dateien verschieben nach <Laufwerk>/vellamored/";

} // namespace

TAskDeleteForm::TAskDeleteForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AskDeleteForm"));
  setWindowTitle(QStringLiteral("Dateien jetzt löschen?"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->setSizeConstraint(QLayout::SetFixedSize);

  // The warning and the question: text in the dialog's own colour, no frame, no stop for the
  // tab key; it wraps at the dialog's width and the dialog grows with it, so a longer
  // translation is never cut off.
  Memo = Named(new QLabel(this), "Memo");
  Memo->setTextFormat(Qt::PlainText);
  Memo->setWordWrap(true);
  Memo->setFocusPolicy(Qt::NoFocus);
  Memo->setFixedWidth(440);
  Memo->setProperty(kNoTranslateProperty, true); // filled in the current language
  column->addWidget(Memo);

  MoveRadio = Named(new QRadioButton(QString::fromUtf8(kMoveCaption), this), "MoveRadio");
  RecycleRadio = Named(new QRadioButton(QStringLiteral("Dateien in Papierkorb verschieben"), this),
                       "RecycleRadio");
  KillRadio = Named(new QRadioButton(QStringLiteral("Dateien direkt löschen"), this), "KillRadio");
  LnkCheck = Named(
      new QCheckBox(QStringLiteral("Ersetzen durch Verknüpfung zur verbleibenden Datei"), this),
      "LnkCheck");
  MoveRadio->setChecked(true);
  column->addWidget(MoveRadio);
  column->addWidget(RecycleRadio);
  column->addWidget(KillRadio);
  column->addSpacing(6);
  column->addWidget(LnkCheck);
  column->addSpacing(6);

  // Removing files cannot be taken back: Enter and the first focus answer Cancel.
  auto* buttons = new QHBoxLayout;
  OkBtn = Named(new QPushButton(this), "OkBtn");
  EscBtn = Named(new QPushButton(QStringLiteral("Abbruch"), this), "EscBtn");
  OkBtn->setAutoDefault(false);
  EscBtn->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(OkBtn);
  buttons->addWidget(EscBtn);
  column->addLayout(buttons);

  for (QRadioButton* radio : {MoveRadio, RecycleRadio, KillRadio})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) RadioClick();
    });
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(EscBtn, &QPushButton::clicked, this, &QDialog::reject);

  MLTranslateForm(this);
  ShowOkCaption();
}

void TAskDeleteForm::Prepare(const QStringList& holdingFolders) {
  Memo->setText(Text(AskDeleteText::SystemFilesWarning) + QStringLiteral("\n\n") +
                Text(AskDeleteText::OwnRisk) + QStringLiteral("\n\n") +
                Text(AskDeleteText::RemoveQuestion));
  // Filled in the current language at every showing, since it may name real folders.
  MoveRadio->setProperty(kNoTranslateProperty, true);
  MoveRadio->setText(HoldingCaption(Q(MLTranslateDefault(kMoveCaption)), holdingFolders));
  ShowOkCaption();
  EscBtn->setFocus();
}

DeletionMode TAskDeleteForm::Mode() const {
  DeletionMode mode{RemovalWay::Trash, LnkCheck->isChecked()};
  if (MoveRadio->isChecked())
    mode.way = RemovalWay::Hold;
  else if (KillRadio->isChecked())
    mode.way = RemovalWay::Delete;
  return mode;
}

void TAskDeleteForm::ShowOkCaption() {
  AskDeleteText caption = AskDeleteText::DeleteButton;
  if (MoveRadio->isChecked()) caption = AskDeleteText::MoveButton;
  if (RecycleRadio->isChecked()) caption = AskDeleteText::RecycleButton;
  OkBtn->setText(Text(caption));
}

AskDeleteState& AskDeleteHooks() {
  static AskDeleteState state;
  return state;
}

void ResetAskDeleteForm() {
  AskDeleteInstance::Reset();
  AskDeleteHooks() = AskDeleteState{};
}

std::optional<DeletionMode> AskDeleteMode(const QStringList& holdingFolders) {
  const QPointer<TAskDeleteForm> form = AskDeleteInstance::Make(MsgDlg().mainWindow);
  form->Prepare(holdingFolders);
  const int result = AskDeleteHooks().exec ? AskDeleteHooks().exec(form) : form->exec();
  if (!form || result != QDialog::Accepted) return std::nullopt;
  return form->Mode();
}

TAskDeleteForm* AskDeleteForm() {
  return AskDeleteInstance::Get();
}

QStringList HoldingFoldersOf(const std::vector<std::string>& baseFolders) {
  const std::string home = WithTrailingDelim(ResolvePath(QDir::homePath().toStdString()));
  QStringList folders;
  for (const std::string& base : baseFolders) {
    if (base.empty()) continue;
    // The root that the files found in the folder have (for the home folder itself that is
    // the home folder, whose own root lies above it).
    const std::string root = DriveRootOf(WithTrailingDelim(base) + kHoldingFolderName);
    if (root.empty()) continue;
    const QString shown = root == home ? QStringLiteral("~/") : Q(root);
    const QString folder = shown + QString::fromLatin1(kHoldingFolderName) + QLatin1Char('/');
    if (!folders.contains(folder)) folders.push_back(folder);
  }
  return folders;
}

QString HoldingCaption(const QString& caption, const QStringList& folders) {
  const QString tail =
      QLatin1Char('/') + QString::fromLatin1(kHoldingFolderName) + QLatin1Char('/');
  const qsizetype end = caption.indexOf(tail);
  if (folders.isEmpty() || end < 0) return caption;
  const qsizetype start = caption.lastIndexOf(QLatin1Char('<'), end);
  if (start < 0) return caption;
  QString out = caption;
  out.replace(start, end + tail.size() - start, folders.join(QStringLiteral(", ")));
  return out;
}

QString BreakAtMiddleBlank(const QString& text) {
  // Counted in code points, so a letter outside the basic plane is one character.
  std::vector<char32_t> chars;
  for (char32_t c : text.toUcs4())
    chars.push_back(c);
  const std::size_t middle = chars.size() / 2; // 1-based position length div 2
  if (middle == 0) return text;
  for (std::size_t i = middle - 1; i < chars.size(); ++i) {
    if (chars[i] != U' ') continue;
    chars[i] = U'\r';
    return QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
  }
  return text;
}

void ShowUnlockWarning() {
  MessageDlgCentered(BreakAtMiddleBlank(Text(AskDeleteText::SystemFilesWarning)) +
                         QStringLiteral("\r\r") + Text(AskDeleteText::OwnRisk),
                     TMsgDlgType::Warning, QMessageBox::Ok);
}

} // namespace vellamor
