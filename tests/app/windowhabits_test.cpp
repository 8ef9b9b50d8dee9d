// The main window's desktop habits: where a saved window goes on the screens, folders and
// files dropped from a file manager, the place and column split kept across runs, a minimum
// size that shows every caption whole in all seven languages, the ticked language, and the
// program installed by the package manager.
#include "app/windowhabits.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <functional>

#include "app/app_fixture.h"
#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "lang/multilingua.h"
#include "ui/settings.h"
#include "ui/setup.h"

namespace vellamor {
namespace {

using testing::MainWindowTest;
using testing::ScopedEnv;

// All cases share three screens in desktop coordinates and a 600x400 minimum: the 1920x1080
// primary at the origin, a 1280x1024 screen to its right starting at x 1920, and one to its left
// starting at x -1280.
TEST(PlaceOnScreensTest, KeepsAWindowOnAScreenAndBringsBackOneThatIsNot) {
  const QRect primary(0, 0, 1920, 1080);
  const QRect right(1920, 0, 1280, 1024);
  const QRect left(-1280, 0, 1280, 1024);
  const QSize minimum(600, 400);
  // Expected rectangles worked on the primary: centring 800x600 gives x (1920-800)/2 = 560 and y
  // (1080-600)/2 = 240; a window from x 1500 to 2300 is pulled back to 1920-800 = 1120; one at x
  // 1800 has 120 pixels on the primary and 680 on the right screen, so it goes to the right
  // screen's left edge at 1920.
  const struct {
    const char* what;
    QRect saved;
    QList<QRect> screens;
    QRect expected;
  } cases[] = {
      {"wholly on the primary screen", {100, 50, 800, 600}, {primary}, {100, 50, 800, 600}},
      {"wholly on the second screen",
       {2000, 100, 800, 600},
       {primary, right},
       {2000, 100, 800, 600}},
      {"on a screen left of the primary",
       {-1200, 10, 700, 500},
       {primary, left},
       {-1200, 10, 700, 500}},
      {"off every screen: centred on the primary",
       {5000, 4000, 800, 600},
       {primary, right},
       {560, 240, 800, 600}},
      {"its screen is gone", {2000, 100, 800, 600}, {primary}, {560, 240, 800, 600}},
      {"over the right edge: moved left", {1500, 100, 800, 600}, {primary}, {1120, 100, 800, 600}},
      {"above the top: moved down", {100, -300, 800, 600}, {primary}, {100, 0, 800, 600}},
      {"across two screens: onto the one it covers most",
       {1800, 100, 800, 600},
       {primary, right},
       {1920, 100, 800, 600}},
      {"larger than the screen: made to fit",
       {-50, -50, 3000, 2000},
       {primary},
       {0, 0, 1920, 1080}},
      {"smaller than the minimum: grown to it",
       {100, 100, 300, 200},
       {primary},
       {100, 100, 600, 400}},
  };
  // The case's description follows a failed check so that the report names the case.
  for (const auto& c : cases)
    EXPECT_EQ(PlaceOnScreens(c.saved, c.screens, minimum), c.expected) << c.what;
  // A minimum larger than the screen wins, with the top-left corner on the screen.
  EXPECT_EQ(PlaceOnScreens({200, 200, 500, 500}, {QRect(0, 0, 800, 600)}, QSize(1000, 700)),
            QRect(0, 0, 1000, 700));
}

// A saved rectangle is four comma-separated integers x,y,width,height, with spaces allowed around
// them; a wrong count, a non-number, a width or height of zero or less, or another separator gives
// no value.
TEST(PlaceOnScreensTest, SavedRectangleText) {
  EXPECT_EQ(RectText(QRect(-20, 30, 800, 600)), "-20,30,800,600");
  EXPECT_EQ(ParseRect("-20,30,800,600"), QRect(-20, 30, 800, 600));
  EXPECT_EQ(ParseRect(" 1, 2 ,3,4"), QRect(1, 2, 3, 4));
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,2,0,4", "1,2,3,-4", "1;2;3;4"})
    EXPECT_FALSE(ParseRect(bad).has_value()) << bad;
}

// Each test gets its windows from MainWindowTest's MakeWindow and Show, and three entries under
// the fixture's temporary folder to drop: two folders, one with a space in its name, and a small
// file.
class WindowHabitsTest : public MainWindowTest {
protected:
  // Drags urls over target and drops them there, as the window system delivers a drag from a
  // file manager (through the window, to the widget under the pointer that takes drops).
  // True when the drop was taken.
  static bool Drop(TForm1& form, QWidget* target, const QMimeData& mime,
                   Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    // Events go to the QWindow rather than to the widget, so that Qt finds the widget under the
    // point and climbs to one that accepts drops, as with a real drag.
    QWindow* window = form.windowHandle();
    // The point is the target's centre in the form's coordinates, which for a top-level window are
    // the QWindow's.
    const QPointF at = target->mapTo(&form, target->rect().center());
    QDragEnterEvent enter(at.toPoint(), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &enter);
    // A refused enter is followed by a leave, ending the drag as the pointer leaving the window
    // would, before false is returned.
    if (!enter.isAccepted()) {
      QDragLeaveEvent leave;
      QGuiApplication::sendEvent(window, &leave);
      return false;
    }
    // Both the proposed and the final action are checked, because the offered actions include a
    // move, and a move asks the file manager to delete the originals.
    EXPECT_NE(enter.dropAction(), Qt::MoveAction) << "a drop must never move the files";
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &drop);
    EXPECT_NE(drop.dropAction(), Qt::MoveAction) << "a drop must never move the files";
    return drop.isAccepted();
  }
  // Offers copy or move but not link by default; one test passes a move alone.
  static bool DropUrls(TForm1& form, QWidget* target, const QList<QUrl>& urls,
                       Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    QMimeData mime;
    mime.setUrls(urls);
    return Drop(form, target, mime, actions);
  }
  // Gives the file: url form that a file manager puts into a drag.
  QUrl Local(const std::string& path) const {
    return QUrl::fromLocalFile(QString::fromStdString(path));
  }

  // What in the window shows a caption cut off: a caption narrower than it needs or reaching
  // out of the window, the certain-file row's parts on top of each other, hidden menus.
  static std::string CutCaptions(TForm1& form) {
    QStringList cut;
    // Only widgets inside the central widget are checked here; the menu bar lies outside it and is
    // measured on its own below.
    QWidget* client = form.centralWidget();
    for (QWidget* w : client->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&form) || w == form.FilterLabel) continue; // the filter is data
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (text.isEmpty()) continue;
      const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
      // A widget counts as cut when it is narrower than its size hint or not wholly inside the
      // central widget; the report gives its object name and caption.
      if (w->width() < w->sizeHint().width() || !client->rect().contains(r))
        cut << w->objectName() + ": " + text;
    }
    const QRect radio = form.CertainFileRadio->geometry();
    const QRect edit = form.CertainFileEd->geometry();
    const QRect button = form.BrowseCertainFileBtn->geometry();
    // The row counts as cut when the radio button's caption would run into the edit, the edit is
    // squeezed below 40 pixels, the edit reaches the browse button, or the button reaches its
    // parent's right edge.
    if (radio.x() + form.CertainFileRadio->sizeHint().width() > edit.x() || edit.width() < 40 ||
        edit.right() >= button.x() ||
        button.right() >= form.BrowseCertainFileBtn->parentWidget()->width())
      cut << "certain-file row";
    if (form.menuBar()->sizeHint().width() > form.menuBar()->width()) cut << "menu bar";
    // An empty string means nothing is cut, and a failed check prints the whole list.
    return cut.join("; ").toStdString();
  }

  // These initialisers run after the fixture's own members exist, so the folders and file are
  // there before each test body.
  std::string folderA = dir_.MakeDir("drop/a folder");
  std::string folderB = dir_.MakeDir("drop/b");
  std::string file = dir_.WriteFile("drop/c.txt", "c");
};

TEST_F(WindowHabitsTest, FoldersAndFilesDroppedFillTheirBoxes) {
  const QString a = QString::fromStdString(folderA);
  const QString b = QString::fromStdString(folderB);
  // The base folder box starts at the program's folder, so a refused drop must leave exactly that,
  // with the second folder and certain-file boxes empty.
  const QString program = ProgramFolder();
  using Target = std::function<QWidget*(TForm1&)>;
  // Each case's target is looked up again in its own fresh window; the base folder box is an
  // editable combo box, so drops go to its line edit.
  const Target folderEd = [](TForm1& f) { return f.FolderEd->lineEdit(); };
  const Target folderLabel = [](TForm1& f) { return f.DirLabel1; };
  const Target folderEd2 = [](TForm1& f) { return f.FolderEd2; };
  const Target certainEd = [](TForm1& f) { return f.CertainFileEd; };
  // One folder fills the box it lands on, and two dropped on the base folder fill both folder
  // boxes; three folders, a file on a folder box, a folder on the file box, a web address or a
  // missing folder change nothing.
  const struct {
    const char* what;
    Target target;
    QList<QUrl> urls;
    bool taken;
    QString folder1, folder2, certain;
  } cases[] = {
      {"a folder on the base folder", folderEd, {Local(folderA)}, true, a, "", ""},
      {"a folder on the base folder's caption", folderLabel, {Local(folderB)}, true, b, "", ""},
      {"two folders fill both folder boxes",
       folderEd,
       {Local(folderA), Local(folderB)},
       true,
       a,
       b,
       ""},
      {"three folders",
       folderEd,
       {Local(folderA), Local(folderB), Local(folderA)},
       false,
       program,
       "",
       ""},
      {"a file on the base folder", folderEd, {Local(file)}, false, program, "", ""},
      {"a folder on the second folder", folderEd2, {Local(folderB)}, true, program, b, ""},
      {"two folders on the second folder",
       folderEd2,
       {Local(folderA), Local(folderB)},
       false,
       program,
       "",
       ""},
      {"a file on the certain file",
       certainEd,
       {Local(file)},
       true,
       program,
       "",
       QString::fromStdString(file)},
      {"a folder on the certain file", certainEd, {Local(folderA)}, false, program, "", ""},
      {"a web address", folderEd, {QUrl("https://example.org/pics/")}, false, program, "", ""},
      {"a folder that is gone", folderEd, {Local(dir_.Path("drop/gone"))}, false, program, "", ""},
  };
  for (const auto& c : cases) {
    // A new window for each case keeps one drop's result out of the next.
    auto form = MakeWindow();
    Show(*form);
    EXPECT_EQ(DropUrls(*form, c.target(*form), c.urls), c.taken) << c.what;
    EXPECT_EQ(form->FolderEd->currentText(), c.folder1) << c.what;
    EXPECT_EQ(form->FolderEd2->text(), c.folder2) << c.what;
    // The second folder and certain-file options are ticked exactly when their boxes were filled,
    // so a drop also turns on the search it fills in.
    EXPECT_EQ(form->FolderTwoCheckBox->isChecked(), !c.folder2.isEmpty()) << c.what;
    EXPECT_EQ(form->CertainFileEd->text(), c.certain) << c.what;
    EXPECT_EQ(form->CertainFileRadio->isChecked(), !c.certain.isEmpty()) << c.what;
  }
}

TEST_F(WindowHabitsTest, DropsThatOnlyOfferAMoveOrCarryTextAreLeftAlone) {
  auto form = MakeWindow();
  Show(*form);
  // A file manager that offers only to move the folder: refused, nothing would stay behind.
  EXPECT_FALSE(DropUrls(*form, form->FolderEd->lineEdit(), {Local(folderA)}, Qt::MoveAction));
  EXPECT_EQ(form->FolderEd->currentText(), ProgramFolder());
  // Plain text dragged from an editor goes into the edit as usual.
  form->FolderEd->setEditText("");
  QMimeData text;
  text.setText("/typed/elsewhere/");
  // Drop's default actions include a copy, so this text drop is not refused for want of one.
  EXPECT_TRUE(Drop(*form, form->FolderEd->lineEdit(), text));
  EXPECT_EQ(form->FolderEd->currentText(), "/typed/elsewhere/");
}

TEST_F(WindowHabitsTest, PlaceSizeAndColumnSplitComeBack) {
  auto form = MakeWindow();
  Show(*form);
  const QRect screen = form->screen()->availableGeometry();
  // Slightly above the minimum, so the restored size can be told apart from the minimum.
  const QSize size = form->minimumSize() + QSize(20, 10);
  ASSERT_TRUE(QRect(screen.topLeft(), size + QSize(40, 30)).intersects(screen));
  // The offset from the screen's corner is 40 by 30 unless less room is spare: with 25 pixels
  // spare across, x is 25, so the rectangle lies on the screen and PlaceOnScreens brings it back
  // unmoved.
  const QRect placed(screen.topLeft() + QPoint(std::min(40, screen.width() - size.width()),
                                               std::min(30, screen.height() - size.height())),
                     size);
  form->setGeometry(placed);
  form->ResultArea->SetInfoBoxWidth(260);
  // Lets the geometry and width changes take effect before the window is destroyed.
  QApplication::processEvents();
  // Destroying the window writes its place and the info box width, which are read back as setting
  // text.
  form.reset();
  EXPECT_EQ(ReadSetting(kWindowRectSetting), RectText(placed));
  EXPECT_EQ(ReadSetting(kInfoBoxWidthSetting), "260");

  form = MakeWindow();
  Show(*form);
  EXPECT_EQ(form->geometry(), placed);
  // The info box width is measured only once the result panel is shown.
  form->ShowResultPanel();
  QApplication::processEvents();
  EXPECT_EQ(form->ResultArea->InfoBox->width(), 260);
}

TEST_F(WindowHabitsTest, AWindowSavedOffEveryScreenComesBackOnTheScreen) {
  auto probe = MakeWindow();
  const QSize minimum = probe->minimumSize();
  probe.reset(); // never shown: leaves no place behind
  EXPECT_EQ(ReadSetting(kWindowRectSetting), "");

  // A minimum-size rectangle far beyond any screen, written where the previous session's place
  // would be.
  WriteSetting(kWindowRectSetting, RectText(QRect(9000, -7000, minimum.width(), minimum.height())));
  auto form = MakeWindow();
  Show(*form);
  const QRect screen = form->screen()->availableGeometry();
  // Either the window lies wholly on the screen, or, when its minimum is larger than the screen,
  // its top-left corner sits at the screen's corner, as PlaceOnScreens does.
  EXPECT_TRUE(screen.contains(form->geometry()) || form->geometry().topLeft() == screen.topLeft())
      << RectText(form->geometry()).toStdString() << " on " << RectText(screen).toStdString();
  EXPECT_GE(form->width(), minimum.width());
}

TEST_F(WindowHabitsTest, NoCaptionIsCutOffAtTheMinimumSizeInAnyLanguage) {
  German();
  auto form = MakeWindow();
  Show(*form);
  // The minimum is taken once, in German, and has to serve every language, so it must cover the
  // widest of them.
  const QSize minimum = form->minimumSize();
  for (const char* code : {"DE", "EN", "HU", "ES", "TR", "NL", "EO"}) {
    form->ApplyLanguage(code);
    // Asking for 1x1 leaves the window at its minimum, and the next check shows that the minimum
    // did not grow with this language.
    form->resize(1, 1); // held at the minimum
    QApplication::processEvents();
    EXPECT_EQ(form->size(), minimum) << code;
    EXPECT_EQ(CutCaptions(*form), "") << code;
    // The longest of the find button's captions fits as well.
    form->ImagesRadio->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(CutCaptions(*form), "") << code << " (images)";
    form->BytesRadio->setChecked(true);
  }
  // The window measured every language and then showed its own again.
  form->ApplyLanguage("DE");
  EXPECT_EQ(form->FindBtn->text(), "nach doppelten Dateien suchen");
  EXPECT_EQ(form->CertainFileRadio->text(), "eine bestimmte Datei suchen");
}

TEST_F(WindowHabitsTest, TheCurrentLanguageIsTicked) {
  German();
  auto form = MakeWindow();
  // Collects the texts of the checked language menu items, so two ticked at once would show as two
  // names.
  auto ticked = [&] {
    QStringList names;
    for (QAction* item : form->Language1->actions())
      if (item->isChecked()) names << item->text();
    return names;
  };
  EXPECT_EQ(ticked(), QStringList{"Deutsch (German)"});
  form->ApplyLanguage("EN");
  EXPECT_EQ(ticked(), QStringList{"English"});
  // Triggers the menu item as a user's choice would, rather than calling ApplyLanguage.
  for (QAction* item : form->Language1->actions())
    if (item->text().startsWith("Magyar")) item->trigger();
  EXPECT_EQ(MLSystem()->CurrentCode, "HU");
  EXPECT_EQ(ticked().size(), 1);
  EXPECT_TRUE(ticked().front().startsWith("Magyar"));
}

TEST_F(WindowHabitsTest, TheProgramInstalledByThePackageManagerOffersNoInstall) {
  EXPECT_TRUE(InstalledByPackage("/usr/bin/vellamor"));
  EXPECT_TRUE(InstalledByPackage("/usr/local/bin/vellamor"));
  // A shared leading "/usr" is not enough; the path must lie in one of those bin folders.
  EXPECT_FALSE(InstalledByPackage("/usr2/bin/vellamor"));
  // The test program itself, built outside those folders, counts as not packaged.
  EXPECT_FALSE(InstalledByPackage(ProgramFile()));

  const std::string home = dir_.MakeDir("home");
  // HOME points at an empty folder, where the packaged window's base folder starts instead of at
  // the program's folder.
  ScopedEnv homeEnv("HOME", home.c_str());
  // Built directly from the packaged program's path rather than through MakeWindow.
  TForm1 packaged("/usr/bin/vellamor");
  EXPECT_FALSE(packaged.InstallTo1->isVisible());
  EXPECT_EQ(packaged.FolderEd->currentText(), QString::fromStdString(home));
  packaged.InstallTo1Click(); // asks nothing (an unexpected dialog fails the test)

  auto built = MakeWindow();
  EXPECT_TRUE(built->InstallTo1->isVisible());
  EXPECT_EQ(built->FolderEd->currentText(), ProgramFolder());
}

} // namespace
} // namespace vellamor
