// Translating windows: which texts of a window are translated, which stay, and the language menu.
#include "ui/translate.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "ui/qt_fixture.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// Each blank-line-separated group holds one "CODE=text" line per language; not every group covers
// every language, e.g. the "Lösche" group has no Turkish line and "Hinweis" has only German and
// English.
constexpr char kFixtureText[] = "DE=Datei\nEN=File\nTR=Dosya\n\n"
                                "DE=Lösche\nEN=Deleting\nHU=Törlés\n\n"
                                "DE=Unterordner\nEN=Include all the subfolders below\n"
                                "HU=Almappák\n\n"
                                "DE=Hinweis\nEN=Hint\n\n"
                                "DE=Ansicht\nEN=View\n";

// Builds one window that holds each kind of text the translation must change or keep: title, panel
// label and check boxes, an edit, a flagged label, a button tooltip, menu bar items, a popup menu
// and a separate dialog. Every widget is parented to window_, so the raw pointers are owned and
// freed by it.
class TranslateTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    // Loads the language texts that TranslateComponent, MLSwitchLanguage and BuildLanguageMenu
    // look up.
    MLLoadFromText(kFixtureText);
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle("Datei");
    auto* central = new QWidget(window_.get());
    window_->setCentralWidget(central);
    panel_ = new TPanel(central);
    label_ = new QLabel("Datei:", panel_);
    narrow_ = new QCheckBox("Unterordner", panel_);
    // At 10 pixels narrow_ is too small for any caption, while wide_ at 900 is wider than the
    // English one, so only narrow_ should grow.
    narrow_->setGeometry(0, 0, 10, 20);
    wide_ = new QCheckBox("Unterordner", panel_);
    wide_->setGeometry(0, 30, 900, 20);
    edit_ = new QLineEdit("/R&D/Datei", central);
    data_ = new QLabel("Datei", central);
    data_->setProperty(kNoTranslateProperty, true);
    button_ = new QPushButton("Lösche ...", central);
    // Expected "Hint|/R&D/": only the part before "|" is translated, the rest is kept as is.
    button_->setToolTip("Hinweis|/R&D/");
    menu_ = window_->menuBar()->addMenu("Datei");
    // The expected "Deleting ..." shows the "&" dropped and the " ..." ending kept around the
    // translated word.
    item_ = menu_->addAction("&Lösche ...");
    item_->setStatusTip("Hinweis");
    sub_ = menu_->addMenu("Ansicht");
    popup_ = new QMenu(window_.get());
    popupItem_ = popup_->addAction("Datei");
    dialog_ = new QDialog(window_.get());
    dialogLabel_ = new QLabel("Datei", dialog_);
  }

  std::unique_ptr<QMainWindow> window_;
  TPanel* panel_;
  QLabel* label_;
  QCheckBox* narrow_;
  QCheckBox* wide_;
  QLineEdit* edit_;
  QLabel* data_;
  QPushButton* button_;
  QMenu* menu_;
  QAction* item_;
  QMenu* sub_;
  QMenu* popup_;
  QAction* popupItem_;
  QDialog* dialog_;
  QLabel* dialogLabel_;
};

TEST_F(TranslateTest, CaptionsMenusAndHintsAreTranslatedDataStays) {
  // Everything reachable from the window whose text matches a German entry becomes English,
  // including the trailing colon case "Datei:" to "File:".
  TranslateComponent(window_.get(), "DE", "EN");
  EXPECT_EQ(window_->windowTitle(), "File");
  EXPECT_EQ(label_->text(), "File:");
  EXPECT_EQ(narrow_->text(), "Include all the subfolders below");
  EXPECT_EQ(button_->text(), "Deleting ...");
  EXPECT_EQ(button_->toolTip(), "Hint|/R&D/");
  EXPECT_EQ(menu_->title(), "File");
  EXPECT_EQ(item_->text(), "Deleting ...");
  EXPECT_EQ(item_->statusTip(), "Hint");
  EXPECT_EQ(sub_->title(), "View");
  // popup_ is parented to the window but never added to the menu bar, and is still translated.
  EXPECT_EQ(popupItem_->text(), "File");
  // Data: an edit's contents and a flagged label keep their "&" and their words.
  EXPECT_EQ(edit_->text(), "/R&D/Datei");
  EXPECT_EQ(data_->text(), "Datei");
  // A separate window translates itself.
  EXPECT_EQ(dialogLabel_->text(), "Datei");
}

TEST_F(TranslateTest, CheckBoxesGrowToTheirCaptionButNeverShrink) {
  TranslateComponent(window_.get(), "DE", "EN");
  // The required width is the caption's advance in the box's own font plus 22 pixels; narrow_
  // grows from 10 to exactly that and its minimum width is raised too.
  const int need =
      QFontMetrics(narrow_->font()).horizontalAdvance("Include all the subfolders below") + 22;
  EXPECT_EQ(narrow_->width(), need);
  EXPECT_GE(narrow_->minimumWidth(), need);
  EXPECT_EQ(wide_->width(), 900);

  // "Almappák" needs less room than the English caption, so the width stays at need.
  TranslateComponent(window_.get(), "EN", "HU"); // a shorter caption
  EXPECT_EQ(narrow_->text(), "Almappák");
  EXPECT_EQ(narrow_->width(), need);
}

TEST_F(TranslateTest, EqualCodesOrNoTextChangeNothing) {
  TranslateComponent(window_.get(), "DE", "DE");
  EXPECT_EQ(label_->text(), "Datei:");
  // With no texts loaded nothing matches, so even the "&" of the menu item survives.
  ResetMultiLingua(); // no text loaded
  TranslateComponent(window_.get(), "DE", "EN");
  EXPECT_EQ(label_->text(), "Datei:");
  EXPECT_EQ(item_->text(), "&Lösche ...");
}

TEST_F(TranslateTest, SwitchingTranslatesEveryOpenWindowFromTheShownLanguage) {
  // After this, MLSwitchLanguage translates every open window from the named shown language, and
  // CurrentCode follows the target.
  InstallFormTranslation();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  EXPECT_EQ(MLSystem()->CurrentCode, "EN");
  EXPECT_EQ(label_->text(), "File:");
  EXPECT_EQ(dialogLabel_->text(), "File");
  EXPECT_EQ(popupItem_->text(), "File");
  ASSERT_TRUE(MLSwitchLanguage("EN", "TR"));
  EXPECT_EQ(label_->text(), "Dosya:");
  EXPECT_EQ(item_->text(), "Deleting ..."); // no Turkish line: the English one
  ASSERT_TRUE(MLSwitchLanguage("TR", "DE"));
  EXPECT_EQ(label_->text(), "Datei:");
  EXPECT_EQ(edit_->text(), "/R&D/Datei");
}

TEST_F(TranslateTest, LanguageMenuListsNamesAndGivesCodes) {
  QMenu menu;
  QAction* clicked = nullptr;
  // The callback receives the triggered action.
  BuildLanguageMenu(&menu, true, [&](QAction* a) { clicked = a; });
  QStringList captions;
  for (QAction* a : menu.actions())
    captions << a->text();
  EXPECT_EQ(captions,
            (QStringList{"Deutsch (German)", "English", "Magyar (Hungarian)", "Türkçe (Turkish)"}));
  menu.actions().at(2)->trigger();
  ASSERT_EQ(clicked, menu.actions().at(2));
  EXPECT_EQ(LanguageCodeOfCaption(clicked->text()), "HU");
  EXPECT_EQ(LanguageCodeOfCaption("&Magyar (Hungarian)"), "HU");
  EXPECT_EQ(LanguageCodeOfCaption("Klingon"), "");

  // A second build on the same menu gives three actions, not seven, so earlier entries are
  // replaced rather than added to.
  BuildLanguageMenu(&menu, false, nullptr);
  EXPECT_EQ(menu.actions().size(), 3); // without German

  ResetMultiLingua();
  BuildLanguageMenu(&menu, true, nullptr);
  EXPECT_TRUE(menu.actions().isEmpty());
}

} // namespace
} // namespace vellamor
