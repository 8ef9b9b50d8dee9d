// The about window: the product's name, links to its home page and online help, and a
// scrolling list of credit panels (developers first, then the translators, the current
// language's translators directly after the developers and the others in random order).
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <random>
#include <string>

#include "lang/texttable.h"
#include "util/project.h"
#include "util/qstringlist.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace vellamor {

class TLinkLabel;
class TPanel;

// Distance between the tops of two credit panels.
inline constexpr int kCreditPanelPitch = 148;

class TInfoForm : public QDialog {
  Q_OBJECT

public:
  explicit TInfoForm(QWidget* parent = nullptr);

  // Arranges the credit panels for the current language and fills the texts.
  void Prepare();
  // Puts the panel of language code (if any) under the developers' panel and the others in
  // random order below it; returns the panels from top to bottom.
  QList<TPanel*> ArrangeCreditPanels(const std::string& code);
  // The credit panel of a language: 2 for DE and EN, 3 HU, 4 ES, 5 TR, 6 NL, 7 EO; 0 for none.
  static int CreditPanelOf(const std::string& code);

  TLinkLabel* wwwLabel;      // the online help's address
  QLabel* HelpLabel;         // "help online:"
  TLinkLabel* MakerLabel;    // link to the home page
  TLinkLabel* MakerImage;    // the maker's picture, a link to the home page
  QLabel* LngStaticText;     // the call for more translations
  QLabel* MakerStaticText;   // the line before MakerLabel
  QScrollArea* ScrollBox;    // the credit panels
  QList<TPanel*> PersPanels; // credit panels PersPanel1 .. PersPanel7 (developers first)
  QLabel* ENStaticText;      // role captions of the translators' panels: English,
  QLabel* HUStaticText;      // Hungarian,
  QLabel* ESStaticText;      // Spanish,
  QLabel* TRStaticText;      // Turkish,
  QLabel* NLStaticText;      // Dutch,
  QLabel* EOStaticText;      // Esperanto
  TLinkLabel* Label19;       // the home page's address in the developers' panel

  void wwwLabelClick();
  void MailLabelClick(TLinkLabel* label);
  void HomepageLabelClick();
  void MakerLabelClick(QWidget* control);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Builders of the window from the top, called in this order (it is the tab order).
  QHBoxLayout* CreateNameRow();
  QHBoxLayout* CreateHelpRow();
  QHBoxLayout* CreateMakerRow();
  QScrollArea* CreateCreditList();
  void ConnectHandlers();
  TPanel* MakePanel(QWidget* content, int number, const QString& role, QLabel** roleLabel);
  QWidget* content_ = nullptr;
};

// The about window's texts: the role lines of the credit panels and two notes.
enum class InfoText {
  Label = 0,               // "InfoUnit", never shown
  EnglishTranslation = 1,  // "English translation:"
  TranslateInvitation = 2, // an invitation to translate the program into another language
  Advertising = 4,         // "Advertising on our own behalf", the maker's note
  HungarianTranslation = 5,
  TurkishTranslation = 6,
  SpanishTranslation = 7,
  DutchTranslation = 8,
  EsperantoTranslation = 9,
};
const TQStringList* InfoTexts();
inline const TQStringList* TextTable(InfoText) {
  return InfoTexts();
}
// The random generator of the panel order, seeded once per process.
std::mt19937& InfoRandom();

// Shows the about window modally (made on first use).
void ShowInfo(QWidget* parent);
// The window, once made (null before).
TInfoForm* InfoForm();

} // namespace vellamor
