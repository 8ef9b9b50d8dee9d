// The result list in the window: what a row draws (percentage column, group colours,
// separators, selected and disabled rows), check boxes, the two boxes and the scroll bar kept
// in step, the row commands, the date views and the image preview following the selection.
#include "app/resultlist.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QImage>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <set>

#include "app/app_fixture.h"
#include "app/mainwindow.h"
#include "search/filesearch.h"
#include "search/results.h"
#include "search/searchsession.h"
#include "ui/shell.h"
#include "ui/widgets.h"
#include "util/basics.h"

namespace vellamor {
namespace {

struct Entry {
  std::string name;
  int group; // candidate index of the head, -1 for none
  int percent = 100;
  std::int32_t size = 2048;
  bool placeholder = false;
  std::int32_t fingerprint = 0;
};

class ResultListTest : public testing::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    FileSearch().NumberLocale = "C";
    ResultPreview() = ResultPreviewHooks{};
    form = MakeWindow();
    Show(*form);
    area = form->ResultArea;
  }
  void TearDown() override {
    form.reset();
    MainWindowTest::TearDown();
  }

  // A grouped candidate list as a pass leaves it, then the transfer as after a search with the
  // given percentage.
  int ShowRows(const std::vector<Entry>& entries, int percent = 100, bool contents = true) {
    ResetCandidateList();
    FileSearch().CommonRoot = "/base/";
    TCandidateList& list = *FileSearch().CandidateList;
    for (const Entry& e : entries) {
      TCandidateRec* rec = NewCandidateRec();
      rec->Group = e.group;
      rec->MatchPercent = static_cast<std::uint8_t>(e.percent);
      rec->Size = e.placeholder ? 0 : e.size;
      rec->Placeholder = e.placeholder ? 1 : 0;
      rec->FingerprintId = e.fingerprint;
      rec->LastWriteTime = FileTimeFromUnix(1589704200, 0);
      list.Add(e.name, rec);
    }
    SearchSession().LastSeekOptions.Percent = static_cast<std::uint8_t>(percent);
    SearchSession().LastSeekOptions.CompareContents = contents;
    const int rows = area->ShowResults();
    form->ShowResultPanel();
    QApplication::processEvents();
    return rows;
  }

  // One row of a box drawn into a picture 400 x 20.
  QImage Paint(QListView* box, int row, bool selected = false) {
    QImage image(400, kResultRowHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(box);
    option.rect = image.rect();
    option.widget = box;
    option.state = QStyle::State_Enabled;
    if (selected) option.state |= QStyle::State_Selected;
    box->itemDelegate()->paint(&painter, option, area->Model->index(row));
    return image;
  }
  // The first column from x on whose pixels differ from the row's background (rows 1..17:
  // the separator line stays out), -1 when none.
  static int FirstInk(const QImage& image, int fromX, int toX) {
    const QRgb background = image.pixel(image.width() - 1, 2);
    for (int x = fromX; x < toX; ++x)
      for (int y = 1; y < kResultRowHeight - 2; ++y)
        if (image.pixel(x, y) != background) return x;
    return -1;
  }
  void Click(QListView* box, int row, Qt::MouseButton button, int x = 40) {
    const QPoint at = row >= 0 ? box->visualRect(area->Model->index(row)).topLeft() + QPoint(x, 5)
                               : QPoint(x, box->viewport()->height() - 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, box->viewport()->mapToGlobal(at), button,
                      button, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, box->viewport()->mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &release);
  }
  void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(target, &press);
  }

  std::unique_ptr<TForm1> form;
  TResultArea* area = nullptr;
};

std::string Numbered(std::string_view head, int n, std::string_view tail) {
  std::string out(head);
  out.append(std::to_string(n));
  out.append(tail);
  return out;
}

// Two groups of three (head, 85 %, 70 %), one placeholder.
std::vector<Entry> TwoGroups() {
  return {{"a/one.txt", 0}, {"b/one.txt", 0, 85}, {"c/one.txt", 0, 70},          {"lone.txt", -1},
          {"two.txt", 4},   {"x/two.txt", 4, 90}, {"virtual.txt", 4, 1, 0, true}};
}

TEST_F(ResultListTest, TransferKeepsGroupsTogetherAndFreesTheRest) {
  ASSERT_EQ(ShowRows(TwoGroups(), 80), 6);
  const TResultModel& m = *area->Model;
  const char* names[] = {"a/one.txt", "b/one.txt", "c/one.txt",
                         "two.txt",   "x/two.txt", "virtual.txt"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.Name(i), names[i]);
    EXPECT_EQ(m.Record(i)->Group, i < 3 ? 0 : 3);
    EXPECT_EQ(m.Record(i)->GroupFirst, i == 0 || i == 3 ? 1 : 0);
    EXPECT_FALSE(m.Checked(i));
  }
  EXPECT_EQ(FileSearch().CandidateList->Count(), 0);
  EXPECT_EQ(m.Path(1), "/base/b/one.txt");
  // A placeholder cannot be checked; other rows can.
  EXPECT_FALSE(m.RowEnabled(5));
  EXPECT_FALSE(m.flags(m.index(5)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(m.flags(m.index(4)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(area->ScrollBar->isVisible());
  EXPECT_EQ(area->ScrollBar->value(), 0);
}

TEST_F(ResultListTest, RowTexts) {
  ShowRows(TwoGroups(), 80);
  const TResultModel& m = *area->Model;
  EXPECT_EQ(PercentColumnText(*m.Record(0)), ">");
  EXPECT_EQ(PercentColumnText(*m.Record(1)), "85%");
  EXPECT_EQ(InfoDateText(*m.Record(5), 1), "virtuell");
  EXPECT_EQ(InfoSizeText(*m.Record(5)), "- ");
  EXPECT_EQ(InfoDateText(*m.Record(0), 0), "");
  const QDateTime local = QDateTime::fromSecsSinceEpoch(1589704200);
  EXPECT_EQ(InfoDateText(*m.Record(0), 1), local.toString("yyyy-MM-dd"));
  EXPECT_EQ(InfoDateText(*m.Record(0), 2), local.toString("yyyy-MM-dd  hh:mm"));
  const struct {
    std::int32_t size;
    const char* text;
  } sizes[] = {{1, " 1 KB "}, {1535, " 1 KB "}, {1536, " 2 KB "}, {2048, " 2 KB "}};
  for (const auto& c : sizes) {
    TCandidateRec rec{};
    rec.Size = c.size;
    EXPECT_EQ(InfoSizeText(rec), c.text) << c.size;
  }
}

TEST_F(ResultListTest, PercentageColumnOnlyAfterASimilarSearch) {
  // Exact search: the name starts right after the check box.
  ShowRows({{"same.txt", 0}, {"copy/same.txt", 0}});
  const int exactName = FirstInk(Paint(area->FileBox, 0), kCheckAreaWidth, 400);
  EXPECT_GE(exactName, kCheckAreaWidth);
  EXPECT_LT(exactName, kCheckAreaWidth + 10);

  // Similar search: the head shows only a narrow ">" at the right of the 40 px column, a
  // member its percentage there, and both names start 52 px into the row.
  ShowRows({{"same.txt", 0}, {"copy/same.txt", 0, 85}}, 80);
  const QImage head = Paint(area->FileBox, 0);
  const QImage member = Paint(area->FileBox, 1);
  const int headInk = FirstInk(head, kCheckAreaWidth, 400);
  EXPECT_GE(headInk, kCheckAreaWidth + 28);
  EXPECT_LT(headInk, kCheckAreaWidth + 40);
  const int memberInk = FirstInk(member, kCheckAreaWidth, 400);
  EXPECT_LT(memberInk, kCheckAreaWidth + 28);
  EXPECT_GE(FirstInk(head, kCheckAreaWidth + 40, 400), kCheckAreaWidth + 52);
  EXPECT_EQ(FirstInk(head, kCheckAreaWidth + 40, kCheckAreaWidth + 52), -1);
}

TEST_F(ResultListTest, GroupColoursCycleAndSeparatorsEndGroups) {
  std::vector<Entry> entries;
  for (int g = 0; g < 8; ++g) {
    entries.push_back({Numbered("g", g, "a"), 2 * g});
    entries.push_back({Numbered("g", g, "b"), 2 * g});
  }
  ASSERT_EQ(ShowRows(entries), 16);
  const QColor lightBlue = RowBackground(0xD0FFD0);
  EXPECT_NE(lightBlue, QColor(Qt::white));
  for (int g = 0; g < 8; ++g) {
    SCOPED_TRACE(g);
    const std::uint32_t colour = area->Model->Record(2 * g)->Colour;
    EXPECT_EQ(colour, kGroupColours[g % 6]);
    EXPECT_EQ(area->Model->Record(2 * g + 1)->Colour, colour);
    // White and not white take turns, also where the cycle wraps.
    const bool white = colour == 0xFFFFFF;
    EXPECT_EQ(white, g % 2 == 0);
    for (QListView* box : {area->FileBox, area->InfoBox}) {
      const QImage first = Paint(box, 2 * g);
      const QImage last = Paint(box, 2 * g + 1);
      EXPECT_EQ(QColor(first.pixel(399, 2)), white ? QColor(Qt::white) : lightBlue);
      // The line under a group's last row, none inside the group or after the last group.
      const QRgb background = first.pixel(399, 2);
      EXPECT_EQ(first.pixel(200, kResultRowHeight - 1), background);
      EXPECT_EQ(last.pixel(200, kResultRowHeight - 1) != background, g < 7);
    }
  }
}

TEST_F(ResultListTest, SelectedRowIsBlueAndDisabledRowGrey) {
  ShowRows(TwoGroups(), 80);
  auto inkColours = [](const QImage& image, int fromX) {
    std::set<QRgb> out;
    const QRgb background = image.pixel(image.width() - 1, 2);
    for (int x = fromX; x < image.width(); ++x)
      for (int y = 1; y < kResultRowHeight - 2; ++y)
        if (image.pixel(x, y) != background) out.insert(image.pixel(x, y));
    return out;
  };
  auto bluest = [](const std::set<QRgb>& colours) {
    int best = -1000;
    for (QRgb c : colours)
      best = std::max(best, qBlue(c) - std::max(qRed(c), qGreen(c)));
    return best;
  };
  const int x = kCheckAreaWidth + 52;
  EXPECT_GT(bluest(inkColours(Paint(area->FileBox, 1, true), x)), 200);
  EXPECT_GT(bluest(inkColours(Paint(area->InfoBox, 1, true), 0)), 200);
  EXPECT_LT(bluest(inkColours(Paint(area->FileBox, 1), x)), 60);
  // The placeholder's name is drawn lighter than an enabled row's.
  auto darkest = [](const std::set<QRgb>& colours) {
    int best = 1000;
    for (QRgb c : colours)
      best = std::min(best, qGray(c));
    return best;
  };
  EXPECT_GT(darkest(inkColours(Paint(area->FileBox, 5), x)),
            darkest(inkColours(Paint(area->FileBox, 4), x)) + 40);
}

TEST_F(ResultListTest, CheckBoxesToggleOnEnabledRowsOnly) {
  ShowRows(TwoGroups(), 80);
  TResultModel& m = *area->Model;
  Click(area->FileBox, 1, Qt::LeftButton, 8);
  EXPECT_TRUE(m.Checked(1));
  Click(area->FileBox, 1, Qt::LeftButton, 100); // on the name: selects, does not toggle
  EXPECT_TRUE(m.Checked(1));
  Click(area->FileBox, 5, Qt::LeftButton, 8);
  EXPECT_FALSE(m.Checked(5));
  EXPECT_FALSE(m.setData(m.index(5), Qt::Checked, Qt::CheckStateRole));
  area->SetItemIndex(2);
  Key(area->FileBox, Qt::Key_Space);
  EXPECT_TRUE(m.Checked(2));
  // A removed file's row is disabled and stays as it is.
  m.SetRowEnabled(2, false);
  Key(area->FileBox, Qt::Key_Space);
  EXPECT_TRUE(m.Checked(2));
}

TEST_F(ResultListTest, BoxesAndScrollBarStayInStep) {
  std::vector<Entry> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back({Numbered("f", 1000 + i, ""), i / 2 * 2});
  ShowRows(entries);
  QListView* file = area->FileBox;
  QListView* info = area->InfoBox;
  file->setFocus();
  area->SetItemIndex(0);
  for (int i = 0; i < 3; ++i)
    Key(file, Qt::Key_PageDown);
  EXPECT_GT(area->TopRow(), 0);
  EXPECT_EQ(info->verticalScrollBar()->value(), area->TopRow());
  EXPECT_EQ(area->ScrollBar->value(), area->TopRow());
  EXPECT_EQ(info->currentIndex().row(), file->currentIndex().row());

  info->setFocus();
  Key(info, Qt::Key_End);
  EXPECT_EQ(file->currentIndex().row(), 199);
  EXPECT_EQ(file->verticalScrollBar()->value(), info->verticalScrollBar()->value());

  area->ScrollBar->setValue(50);
  EXPECT_EQ(file->verticalScrollBar()->value(), 50);
  EXPECT_EQ(info->verticalScrollBar()->value(), 50);

  // The wheel over the list moves two rows per notch.
  const QPoint at = file->viewport()->rect().center();
  QWheelEvent down(at, file->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(file->viewport(), &down);
  EXPECT_EQ(area->TopRow(), 52);
  EXPECT_EQ(info->verticalScrollBar()->value(), 52);
  EXPECT_EQ(area->ScrollBar->value(), 52);
}

// Both columns must show the same rows at every moment, also when long names give the name
// column a horizontal scroll bar and so a lower viewport. The step keeper (200 ms) is stopped:
// nothing may wait for it.
TEST_F(ResultListTest, ColumnsShowTheSameRowsAfterEveryScroll) {
  QListView* file = area->FileBox;
  QListView* info = area->InfoBox;
  auto expectSameRows = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const int top = file->verticalScrollBar()->value();
    EXPECT_EQ(info->verticalScrollBar()->value(), top);
    EXPECT_EQ(area->ScrollBar->value(), top);
    EXPECT_EQ(info->indexAt(QPoint(2, 2)).row(), file->indexAt(QPoint(2, 2)).row());
    // The selected row stands at the same height in both columns.
    const QModelIndex current = file->currentIndex();
    if (current.isValid()) {
      EXPECT_EQ(info->visualRect(current).top(), file->visualRect(current).top());
    }
  };
  auto wheel = [&](int notches) {
    const QPoint at = file->viewport()->rect().center();
    for (int i = 0; i < std::abs(notches); ++i) {
      QWheelEvent event(at, file->viewport()->mapToGlobal(at), QPoint(),
                        QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(file->viewport(), &event);
    }
  };
  for (const int nameLength : {8, 400}) {
    SCOPED_TRACE(nameLength);
    form->showNormal();
    form->resize(782, 700);
    QApplication::processEvents();
    std::vector<Entry> entries;
    for (int i = 0; i < 23; ++i)
      entries.push_back({Numbered(std::string(nameLength, 'n'), 100 + i, ".txt"), i / 2 * 2});
    ShowRows(entries);
    form->BoxSyncTimer->stop();
    QApplication::processEvents();
    if (nameLength > 8) {
      ASSERT_TRUE(file->horizontalScrollBar()->isVisible());
    }
    const int rows = area->Model->Count();
    ASSERT_GT(rows, file->viewport()->height() / kResultRowHeight) << "the list must scroll";

    wheel(6);
    expectSameRows("six wheel notches down");
    wheel(-1);
    expectSameRows("one notch up");
    file->setFocus();
    area->SetItemIndex(0);
    for (QListView* box : {file, info}) {
      box->setFocus();
      for (const int key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown,
                            Qt::Key_PageDown, Qt::Key_Down, Qt::Key_End, Qt::Key_Up}) {
        Key(box, key);
        expectSameRows(box->objectName().toStdString() + " key " + std::to_string(key));
      }
    }
    EXPECT_EQ(file->currentIndex().row(), rows - 2);
    for (const auto action :
         {QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderPageStepAdd,
          QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderSingleStepSub,
          QAbstractSlider::SliderToMaximum}) {
      area->ScrollBar->triggerAction(action);
      expectSameRows("scroll bar action " + std::to_string(action));
    }
    // The window grows and shrinks while the list stands at its end.
    for (const int height : {900, 560, 700}) {
      form->resize(form->width(), height);
      QApplication::processEvents();
      expectSameRows("window height " + std::to_string(height));
    }
    // The guard's scroll: the last group's first row chosen and brought to the top.
    area->SetItemIndex(rows - 1);
    area->SetTopRow(rows - 1);
    expectSameRows("guard scroll to the last row");
    const QRect last = file->visualRect(file->currentIndex());
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), file->viewport()->rect().bottom());
  }
}

TEST_F(ResultListTest, RightClickChoosesTheRowForTheCommands) {
  ShowRows(TwoGroups(), 80);
  std::vector<QUrl> opened;
  Shell().open = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  QApplication::clipboard()->setText("before");

  // Empty space below the rows: no row, and the commands do nothing.
  area->SetItemIndex(1);
  Click(area->InfoBox, -1, Qt::RightButton);
  EXPECT_EQ(area->ItemIndex(), -1);
  form->CopyFilename1->trigger();
  form->OpenFile1->trigger();
  form->ExploreFolder1->trigger();
  form->DelSelFromHere1->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  EXPECT_TRUE(opened.empty());

  Click(area->InfoBox, 2, Qt::RightButton);
  EXPECT_EQ(area->ItemIndex(), 2);
  EXPECT_EQ(area->FileBox->currentIndex().row(), 2);
  form->CopyFilename1->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "/base/c/one.txt");
  form->OpenFile1->trigger();
  form->ExploreFolder1->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile("/base/c/one.txt"));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile("/base/c/"));
}

// A right click below the last row opens the popup with no row chosen; picking a command in
// the popup (which closes it and gives the focus back to the box), or tabbing into the list,
// must not choose a row behind the user's back.
TEST_F(ResultListTest, CommandsFromThePopupOnEmptySpaceActOnNoRow) {
  ShowRows(TwoGroups(), 80);
  std::vector<QUrl> opened;
  Shell().open = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  TResultModel& m = *area->Model;
  QMenu* popup = form->ResultPopup;
  for (QListView* box :
       {static_cast<QListView*>(area->FileBox), static_cast<QListView*>(area->InfoBox)}) {
    for (QAction* command :
         {form->CopyFilename1, form->OpenFile1, form->ExploreFolder1, form->DelSelFromHere1}) {
      SCOPED_TRACE(box->objectName().toStdString() + " " + command->objectName().toStdString());
      for (int i = 0; i < m.Count(); ++i)
        m.SetChecked(i, m.RowEnabled(i));
      QApplication::clipboard()->setText("before");
      area->SetItemIndex(2);
      box->setFocus();
      QApplication::processEvents();
      Click(box, -1, Qt::RightButton);
      const QPoint at(40, box->viewport()->height() - 3);
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
      QApplication::sendEvent(box->viewport(), &menu);
      ASSERT_TRUE(popup->isVisible());
      // As on a desktop, the popup does not take the activation from the window (the offscreen
      // platform gives it to every window shown).
      QApplication::processEvents();
      QApplication::setActiveWindow(form.get());
      ASSERT_TRUE(popup->isVisible());
      EXPECT_EQ(area->ItemIndex(), -1);
      const QPoint item = popup->actionGeometry(command).center();
      QMouseEvent press(QEvent::MouseButtonPress, item, popup->mapToGlobal(item), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(popup, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, item, popup->mapToGlobal(item),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(popup, &release);
      QApplication::processEvents();
      EXPECT_FALSE(popup->isVisible());
      EXPECT_TRUE(box->hasFocus());
      EXPECT_EQ(area->ItemIndex(), -1);
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
      EXPECT_TRUE(opened.empty());
      for (int i = 0; i < m.Count(); ++i)
        EXPECT_EQ(m.Checked(i), m.RowEnabled(i)) << i;
    }
  }
  // Tabbing into a list without a chosen row chooses none either.
  area->SetItemIndex(-1);
  form->FindBtn->setFocus();
  QApplication::processEvents();
  area->FileBox->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(area->FileBox->hasFocus());
  EXPECT_EQ(area->ItemIndex(), -1);
  // A key that moves in the list does choose a row.
  Key(area->FileBox, Qt::Key_Down);
  EXPECT_EQ(area->ItemIndex(), 0);
}

TEST_F(ResultListTest, RemoveSelectionsFromHereSparesEarlierAndDisabledRows) {
  ShowRows(TwoGroups(), 80);
  TResultModel& m = *area->Model;
  for (int i = 0; i < 5; ++i)
    m.SetChecked(i, true);
  m.SetRowEnabled(4, false); // a removed file keeps its mark
  m.Record(4)->Handled = 1;
  area->SetItemIndex(2);
  form->DelSelFromHere1->trigger();
  EXPECT_TRUE(m.Checked(0));
  EXPECT_TRUE(m.Checked(1));
  EXPECT_FALSE(m.Checked(2));
  EXPECT_FALSE(m.Checked(3));
  EXPECT_TRUE(m.Checked(4));
}

TEST_F(ResultListTest, DateViewsSetTheInfoColumnWidth) {
  ShowRows(TwoGroups(), 80);
  const struct {
    QAction* TForm1::*item;
    int view;
    int width;
  } cases[] = {{&TForm1::ohneDateidatum1, 0, 100},
               {&TForm1::DateidatummitUhrzeitanzeigen1, 2, 240},
               {&TForm1::Dateidatumanzeigen1, 1, 190}};
  for (const auto& c : cases) {
    (form.get()->*c.item)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(area->DateView, c.view);
    EXPECT_EQ(area->InfoBox->width(), c.width);
    // The scroll bar stays at the far right.
    EXPECT_EQ(area->ScrollBar->geometry().right(), form->SelBoxPanelA->contentsRect().right());
  }
}

TEST_F(ResultListTest, PreviewShowsTheGroupsPictures) {
  std::vector<std::pair<int, std::vector<std::string>>> shown;
  std::vector<bool> closed;
  ResultPreview().show = [&](int key, const std::vector<std::string>& paths) {
    shown.emplace_back(key, paths);
    return false;
  };
  ResultPreview().close = [&](bool forget) { closed.push_back(forget); };
  const std::vector<Entry> entries = {
      {"p/a.jpg", 0},
      {"p/b.png", 0, 90},
      {"p/notes.txt", 0, 80},
      {"p/shot", 0, 85, 9, false, 7}, // no image extension, but it has a fingerprint
      {"p/c.gif", 0, 88},
      {"v.jpg", 0, 1, 0, true},
      {"d/x.txt", 6},
      {"d/y.txt", 6}};
  ShowRows(entries, 80);
  area->Model->Record(4)->Handled = 1;
  area->SetItemIndex(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 0);
  EXPECT_EQ(shown[0].second,
            (std::vector<std::string>{"/base/p/a.jpg", "/base/p/b.png", "/base/p/shot"}));
  // A group without pictures closes the preview, keeping its pictures.
  area->SetItemIndex(7);
  EXPECT_EQ(closed, std::vector<bool>{false});

  // Identical contents: one picture says it all.
  shown.clear();
  ShowRows(entries, 100);
  area->SetItemIndex(2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second, std::vector<std::string>{"/base/p/a.jpg"});

  // Switched off: closed and forgotten, and no longer shown.
  shown.clear();
  closed.clear();
  form->ImagePreview1->trigger();
  EXPECT_EQ(closed, std::vector<bool>{true});
  area->SetItemIndex(0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(ResultListTest, EscapeAndWheelReachThePreview) {
  ShowRows(TwoGroups(), 80);
  std::vector<bool> closed;
  std::vector<int> scrolled;
  bool overPreview = false;
  ResultPreview().close = [&](bool forget) { closed.push_back(forget); };
  ResultPreview().contains = [&](const QPoint&) { return overPreview; };
  ResultPreview().scroll = [&](int delta) { scrolled.push_back(delta); };
  QListView* file = area->FileBox;
  file->setFocus();
  area->SetItemIndex(0);
  QApplication::processEvents();
  ASSERT_TRUE(file->hasFocus());
  closed.clear(); // the group has no pictures: choosing its row closed the preview already
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(file, &esc);
  EXPECT_EQ(closed, std::vector<bool>{false}); // closed, its pictures kept

  // The wheel over the preview scrolls its thumbnails, not the list.
  overPreview = true;
  const QPoint at = file->viewport()->rect().center();
  QWheelEvent wheel(at, file->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(file->viewport(), &wheel);
  EXPECT_EQ(scrolled, std::vector<int>{240});
  EXPECT_EQ(area->TopRow(), 0);
}

TEST_F(ResultListTest, ANarrowWindowIsMaximisedOncePerSearch) {
  form->resize(500, 700);
  QApplication::processEvents();
  ShowRows({{Numbered(std::string(200, 'n'), 1, ".txt"), 0}, {"short.txt", 0}});
  EXPECT_TRUE(form->isMaximized());
  EXPECT_GT(area->HorizontalExtent(), area->FileBox->viewport()->width() / 2);
  form->showNormal();
  form->resize(500, 700);
  QApplication::processEvents();
  ShowRows({{"a.txt", 0}, {"b.txt", 0}});
  EXPECT_FALSE(form->isMaximized()); // names that fit leave the window as it is
}

} // namespace
} // namespace vellamor
