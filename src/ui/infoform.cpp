/*
 * Builds and shows the program's Info dialog: the product name, an online help link, a maker link
 * and a scrolling list of credit panels, one per role. The constructor builds the rows from top to
 * bottom, connects the link handlers and runs the translation pass. ShowInfo makes the one dialog
 * on first use and calls Prepare before every modal showing. Prepare rearranges the credit panels
 * for the current language code and fills in the translated texts from the InfoText table. The
 * panels are placed by hand, so an event filter keeps their widths in step with the scroll content
 * and turns wheel turns into scroll bar steps.
 */
#include "ui/infoform.h"
#include "ui/formtools.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "lang/multilingua.h"
#include "lang/texttable.h"
#include "ui/shell.h"
#include "ui/translate.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

using InfoFormInstance = TFormInstance<TInfoForm>;

QLabel* DataLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text, so names are never read as rich-text markup.
  label->setTextFormat(Qt::PlainText);
  // Flagged with kNoTranslateProperty as data rather than program text.
  label->setProperty(kNoTranslateProperty, true);
  return label;
}

} // namespace

const TQStringList* InfoTexts() {
  using enum InfoText;
  // The table is built on the first call and kept as a static for the program run; get() hands out
  // its pointer.
  static const auto table = MakeTextTable({
      {Label, "InfoUnit"},
      {EnglishTranslation, "Englische Übersetzung:"},
      {TranslateInvitation, "Wenn Sie dieses Programm in eine weitere Sprache übersetzen "
                            "möchten, schreiben Sie uns bitte!"},
      {Advertising, "Werbung in eigener Sache"},
      {HungarianTranslation, "Ungarische Übersetzung:"},
      {TurkishTranslation, "Türkische Übersetzung:"},
      {SpanishTranslation, "Spanische Übersetzung:"},
      {DutchTranslation, "Niederländische Übersetzung:"},
      {EsperantoTranslation, "Übersetzung in Esperanto:"},
  });
  return table.get();
}

std::mt19937& InfoRandom() {
  // Seeded once per run from std::random_device, so the credit order varies between runs and
  // between showings.
  static std::mt19937 random{std::random_device{}()};
  return random;
}

TInfoForm::TInfoForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("InfoForm"));
  setWindowTitle(QStringLiteral("Info"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  // Rows are added from top to bottom; the credit list takes stretch 1 and with it all extra
  // height.
  column->addLayout(CreateNameRow());
  column->addLayout(CreateHelpRow());
  column->addLayout(CreateMakerRow());
  column->addWidget(CreateCreditList(), 1);
  LngStaticText = Named(new QLabel(this), "LngStaticText");
  LngStaticText->setWordWrap(true);
  column->addWidget(LngStaticText);
  // ConnectHandlers must run after CreateCreditList, which creates Label19 inside the first credit
  // panel.
  ConnectHandlers();
  resize(460, 520);
  // Translation runs last, once every control exists.
  MLTranslateForm(this);
}

// The product's name in large type, and the maker's picture linking to the home page.
QHBoxLayout* TInfoForm::CreateNameRow() {
  auto* head = new QHBoxLayout;
  // A data label, so the product name is neither translated nor read as markup.
  auto* name = DataLabel(QStringLiteral("Vellamor"), this);
  QFont big = name->font();
  // Twice the default point size.
  big.setPointSizeF(big.pointSizeF() * 2);
  big.setBold(true);
  name->setFont(big);
  MakerImage = Named(new TLinkLabel(QString(), this), "MakerImage");
  // The style's home icon at 32x32 pixels serves as the maker's picture.
  MakerImage->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32));
  head->addWidget(name);
  head->addStretch(1);
  head->addWidget(MakerImage);
  return head;
}

// The address of the online help.
QHBoxLayout* TInfoForm::CreateHelpRow() {
  auto* help = new QHBoxLayout;
  help->setSpacing(8);
  HelpLabel = Named(new QLabel(QStringLiteral("Hilfe zum Programm online:"), this), "HelpLabel");
  // The label shows the help address, and its tooltip holds the same text, which wwwLabelClick
  // turns into the link.
  wwwLabel = Named(new TLinkLabel(QString::fromLatin1(kProjectHelpAddress), this), "wwwLabel");
  wwwLabel->setProperty(kNoTranslateProperty, true);
  wwwLabel->setToolTip(QString::fromLatin1(kProjectHelpAddress));
  help->addWidget(HelpLabel);
  help->addWidget(wwwLabel);
  help->addStretch(1);
  return help;
}

// Who makes the program, with a link to the home page.
QHBoxLayout* TInfoForm::CreateMakerRow() {
  auto* maker = new QHBoxLayout;
  // The text is set by Prepare from the InfoText table, not here.
  MakerStaticText = Named(new QLabel(this), "MakerStaticText");
  MakerLabel = Named(new TLinkLabel(QStringLiteral("Vellamor Homepage"), this), "MakerLabel");
  maker->addWidget(MakerStaticText);
  maker->addWidget(MakerLabel);
  maker->addStretch(1);
  return maker;
}

// The credit panels, one per role, in a scrolling list (arranged anew at every showing).
QScrollArea* TInfoForm::CreateCreditList() {
  ScrollBox = Named(new QScrollArea(this), "ScrollBox");
  // The resizable content follows the viewport width, and with no horizontal scroll bar the panels
  // only ever scroll vertically.
  ScrollBox->setWidgetResizable(true);
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent; setWidget makes the scroll area its owner.
  content_ = Named(new QWidget, "ScrollContent");
  const struct {
    const char* role;
    QLabel** label;
  } roles[] = {{"Programmierung:", nullptr},
               {"Englische Übersetzung:", &ENStaticText},
               {"Ungarische Übersetzung:", &HUStaticText},
               {"Spanische Übersetzung:", &ESStaticText},
               {"Türkische Übersetzung:", &TRStaticText},
               {"Niederländische Übersetzung:", &NLStaticText},
               {"Übersetzung in Esperanto:", &EOStaticText}};
  // Seven roles give panels numbered 1 to 7, at PersPanels indexes 0 to 6; the programming entry
  // keeps no label, so its pointer is null.
  for (int i = 0; i < 7; ++i) {
    QLabel* roleLabel = nullptr;
    PersPanels.push_back(MakePanel(content_, i + 1, QString::fromUtf8(roles[i].role), &roleLabel));
    // The role label of each translation panel is stored, so Prepare can set its translated text.
    if (roles[i].label) *roles[i].label = roleLabel;
  }
  ScrollBox->setWidget(content_);
  // The viewport is watched for wheel events and the content for resizes; both are handled in
  // eventFilter.
  ScrollBox->viewport()->installEventFilter(this);
  content_->installEventFilter(this);
  return ScrollBox;
}

void TInfoForm::ConnectHandlers() {
  connect(wwwLabel, &TLinkLabel::clicked, this, [this] { wwwLabelClick(); });
  connect(MakerLabel, &TLinkLabel::clicked, this, [this] { MakerLabelClick(MakerLabel); });
  connect(MakerImage, &TLinkLabel::clicked, this, [this] { MakerLabelClick(MakerImage); });
  connect(Label19, &TLinkLabel::clicked, this, [this] { HomepageLabelClick(); });
}

// One credit panel: the role, who holds it, and how to reach them. The people are credited by
// role; the links lead to the project's own pages.
TPanel* TInfoForm::MakePanel(QWidget* content, int number, const QString& role,
                             QLabel** roleLabel) {
  auto* panel = new TPanel(content);
  // Panels and their mail links carry their number in their object names, starting from PersPanel1
  // and MailLabel1.
  panel->setObjectName(QStringLiteral("PersPanel%1").arg(number));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* box = new QVBoxLayout(panel);
  auto* roleText = new QLabel(role, panel);
  QFont bold = roleText->font();
  bold.setBold(true);
  roleText->setFont(bold);
  *roleLabel = roleText;
  box->addWidget(roleText);
  // Panel 1 credits the developers; every other panel credits the translators.
  box->addWidget(DataLabel(number == 1 ? QStringLiteral("The Vellamor developers")
                                       : QStringLiteral("The Vellamor translators"),
                           panel));
  auto* mail = new TLinkLabel(QStringLiteral("E-Mail"), panel);
  mail->setObjectName(QStringLiteral("MailLabel%1").arg(number));
  // The tooltip carries the contact page, which MailLabelClick reads as the link target.
  mail->setToolTip(QString::fromLatin1(kProjectContactPage));
  connect(mail, &TLinkLabel::clicked, this, [this, mail] { MailLabelClick(mail); });
  box->addWidget(mail);
  // Only panel 1 gets the project address link, and HomepageLabelClick opens its text.
  if (number == 1) {
    Label19 = Named(new TLinkLabel(QString::fromLatin1(kProjectAddress), panel), "Label19");
    Label19->setProperty(kNoTranslateProperty, true);
    box->addWidget(Label19);
  }
  box->addStretch(1);
  // The first stacking is by number, kCreditPanelPitch apart with an 8-pixel gap;
  // ArrangeCreditPanels replaces this position and width at each showing.
  panel->setGeometry(0, (number - 1) * kCreditPanelPitch, 400, kCreditPanelPitch - 8);
  return panel;
}

int TInfoForm::CreditPanelOf(const std::string& code) {
  // Returns the 1-based number of the language's translation panel: German and English both point
  // at the English panel, and any other code gets 0, meaning no panel.
  if (code == "DE" || code == "EN") return 2;
  if (code == "HU") return 3;
  if (code == "ES") return 4;
  if (code == "TR") return 5;
  if (code == "NL") return 6;
  if (code == "EO") return 7;
  return 0;
}

QList<TPanel*> TInfoForm::ArrangeCreditPanels(const std::string& code) {
  // Each showing starts scrolled to the top.
  ScrollBox->verticalScrollBar()->setValue(0);
  // Panels take the viewport's width, but never less than 200 pixels.
  const int width = std::max(ScrollBox->viewport()->width(), 200);
  // The programming panel always comes first.
  QList<TPanel*> order{PersPanels[0]};
  PersPanels[0]->setGeometry(0, 0, width, kCreditPanelPitch - 8);
  int y = PersPanels[0]->y() + kCreditPanelPitch;
  const int own = CreditPanelOf(code);
  // The current language's panel comes second: with code "HU", own is 3, so PersPanels[2] follows
  // the first panel.
  if (own > 0) order.push_back(PersPanels[own - 1]);
  QList<TPanel*> rest;
  for (int i = 1; i < PersPanels.size(); ++i)
    if (i + 1 != own) rest.push_back(PersPanels[i]);
  // Their order is shuffled afresh each time.
  std::shuffle(rest.begin(), rest.end(), InfoRandom());
  order.append(rest);
  // Each further panel sits one pitch below the previous one; with all 7 panels, y ends at 7 times
  // kCreditPanelPitch.
  for (qsizetype i = 1; i < order.size(); ++i) {
    order[i]->setGeometry(0, y, width, kCreditPanelPitch - 8);
    y += kCreditPanelPitch;
  }
  // The content is made tall enough for every panel, so the scroll area can reach the last one.
  content_->setMinimumHeight(y);
  return order;
}

void TInfoForm::Prepare() {
  const tMLSystem* ml = MLSystem();
  // Without a language system, the arrangement uses "DE".
  ArrangeCreditPanels(ml ? ml->CurrentCode : std::string("DE"));
  // The translated texts are fetched anew at every showing, so they follow a change of language.
  LngStaticText->setText(Q(MLText(InfoText::TranslateInvitation)));
  MakerStaticText->setText(Q(MLText(InfoText::Advertising)));
  ENStaticText->setText(Q(MLText(InfoText::EnglishTranslation)));
  HUStaticText->setText(Q(MLText(InfoText::HungarianTranslation)));
  TRStaticText->setText(Q(MLText(InfoText::TurkishTranslation)));
  ESStaticText->setText(Q(MLText(InfoText::SpanishTranslation)));
  NLStaticText->setText(Q(MLText(InfoText::DutchTranslation)));
  EOStaticText->setText(Q(MLText(InfoText::EsperantoTranslation)));
}

void TInfoForm::wwwLabelClick() {
  OpenUrlFrom(wwwLabel, QUrl(QStringLiteral("https://") + wwwLabel->toolTip()));
}

void TInfoForm::MailLabelClick(TLinkLabel* label) {
  const QString address = label->toolTip();
  // A tooltip with an @ and no slash is taken as a mail address and gets mailto:; anything else is
  // opened as a URL as it stands.
  const QUrl url = address.contains(QLatin1Char('@')) && !address.contains(QLatin1Char('/'))
                       ? QUrl(QStringLiteral("mailto:") + address)
                       : QUrl(address);
  OpenUrlFrom(label, url);
}

void TInfoForm::HomepageLabelClick() {
  // The link is the label's own text.
  OpenUrlFrom(Label19, QUrl(Label19->text()));
}

void TInfoForm::MakerLabelClick(QWidget* control) {
  // The maker label and the maker picture both open the project address, each passing the clicked
  // control to OpenUrlFrom.
  OpenUrlFrom(control, QUrl(QString::fromLatin1(kProjectAddress)));
}

bool TInfoForm::eventFilter(QObject* watched, QEvent* event) {
  // When the content resizes, each panel takes the new width but keeps its height.
  if (watched == content_ && event->type() == QEvent::Resize) {
    for (TPanel* panel : PersPanels)
      panel->resize(content_->width(), panel->height());
    // Returning false lets the content process the resize as usual.
    return false;
  }
  if (watched == ScrollBox->viewport() && event->type() == QEvent::Wheel) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    QScrollBar* bar = ScrollBox->verticalScrollBar();
    // The bar moves by half the wheel delta: one standard notch of 120 scrolls 60 pixels, upward
    // for a positive delta.
    bar->setValue(bar->value() - delta / 2);
    // Returning true stops the scroll area from scrolling the same wheel event its own way as
    // well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TInfoForm* InfoForm() {
  // Null before the first ShowInfo and after the dialog has been deleted.
  return InfoFormInstance::Get();
}

void ShowInfo(QWidget* parent) {
  // Made on first use with parent as owner; later calls reuse the dialog and ignore parent.
  TInfoForm* form = InfoFormInstance::Make(parent);
  // Prepare runs before each modal run, so the credit order and the texts are new at every
  // showing.
  form->Prepare();
  form->exec();
}

} // namespace vellamor
