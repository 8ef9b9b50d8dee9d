// The image preview window: tiles load one per timer tick, the same group key keeps them, the
// one-picture height and its undo, Esc and closing keep or forget the tiles, damaged pictures
// leave an empty tile, the wheel step, and the full-size view beside the tile column.
#include "ui/picthumb.h"

#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

class PicThumbTest : public testing::QtTest {
protected:
  // A picture with a colour gradient, saved in the format the name's extension gives.
  std::string Picture(const std::string& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }

  // Runs the loader until no tile is pending (at most `ticks` ticks).
  static void LoadAll(TPicThumbForm* form, int ticks = 20) {
    for (int i = 0; i < ticks && form->LoaderTimer->isActive(); ++i)
      form->LoaderTimerTimer();
  }
};

TEST_F(PicThumbTest, SameKeyKeepsTheTilesNewKeyReplacesThem) {
  const std::vector<std::string> first = {Picture("a.png", 30, 20), Picture("b.png", 30, 20)};
  const std::vector<std::string> second = {Picture("c.png", 30, 20)};
  EXPECT_TRUE(ShowImagePreview(7, &first)); // it was hidden
  TPicThumbForm* form = PicThumbForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->LoaderTimer->isActive());
  const QList<TPicThumbFrame*> tiles = form->Tiles;
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_EQ(tiles[0]->PendingPath, first[0]);
  EXPECT_EQ(tiles[1]->PendingPath, first[1]);

  EXPECT_FALSE(ShowImagePreview(7, &second)); // visible already
  EXPECT_EQ(form->Tiles, tiles);
  EXPECT_FALSE(ShowImagePreview(7, nullptr));
  EXPECT_EQ(form->Tiles, tiles);

  // A new key without a list only takes the key; with a list the tiles are new.
  EXPECT_FALSE(ShowImagePreview(8, nullptr));
  EXPECT_EQ(form->ShownGroup, 8);
  EXPECT_EQ(form->Tiles, tiles);
  EXPECT_FALSE(ShowImagePreview(9, &second));
  ASSERT_EQ(form->Tiles.size(), 1);
  EXPECT_EQ(form->Tiles[0]->PendingPath, second[0]);
  EXPECT_EQ(PicThumbForm(), form); // one window for the whole run
}

TEST_F(PicThumbTest, OneTilePerTickThenTheTimerStops) {
  const std::vector<std::string> paths = {Picture("a.png", 30, 20), Picture("b.bmp", 40, 10),
                                          Picture("c.jpg", 300, 200)};
  ShowImagePreview(1, &paths);
  TPicThumbForm* form = PicThumbForm();
  for (int tick = 0; tick < 3; ++tick) {
    form->LoaderTimerTimer();
    for (int i = 0; i < 3; ++i) {
      const bool done = i <= tick;
      EXPECT_EQ(form->Tiles[i]->PendingPath.empty(), done) << tick << " " << i;
      EXPECT_EQ(form->Tiles[i]->LoadedPath, done ? paths[i] : "") << tick << " " << i;
    }
    EXPECT_TRUE(form->LoaderTimer->isActive());
  }
  form->LoaderTimerTimer(); // nothing left
  EXPECT_FALSE(form->LoaderTimer->isActive());

  // A tick while a load is under way does nothing.
  ShowImagePreview(2, &paths);
  form->Loading = true;
  form->LoaderTimerTimer();
  EXPECT_EQ(form->Tiles[0]->PendingPath, paths[0]);
  form->Loading = false;
  form->LoaderTimerTimer();
  EXPECT_TRUE(form->Tiles[0]->PendingPath.empty());
}

TEST_F(PicThumbTest, TileShowsNameFolderSizeAndThumbnail) {
  // 3000 x 2000 pixels in a file of exactly 1500 KiB (the bytes after the picture's end mark
  // are not read).
  std::string big = Picture("big.png", 3000, 2000);
  {
    std::ofstream out(big, std::ios::binary | std::ios::app);
    const auto size = static_cast<std::size_t>(out.tellp());
    ASSERT_LT(size, 1500u * 1024);
    out << std::string(1500 * 1024 - size, '\0');
  }
  const std::vector<std::string> paths = {big, Picture("small.bmp", 20, 10)};
  ShowImagePreview(1, &paths);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  const TPicThumbFrame* tile = form->Tiles[0];
  EXPECT_EQ(tile->FnLabel->text(), "big.png");
  EXPECT_EQ(tile->DirLabel->text(), QString::fromStdString(dir_.path()));
  EXPECT_EQ(tile->DirLabel->toolTip(), QString::fromStdString(dir_.path()));
  EXPECT_EQ(tile->SizeLabel->text(), "3000 x 2000 pixel, 1500 kb");
  EXPECT_EQ(tile->Image->Picture().size(), QSize(200, 133));
  EXPECT_EQ(tile->Image->size(), QSize(200, 133));
  EXPECT_EQ(tile->height(), 213);
  // The labels keep their distance to the bottom edge when the tile grows.
  EXPECT_EQ(tile->FnLabel->y(), 213 - 66);
  EXPECT_EQ(tile->SizeLabel->y(), 213 - 30);

  const TPicThumbFrame* small = form->Tiles[1];
  EXPECT_EQ(small->SizeLabel->text(), "20 x 10 pixel, 0 kb");
  EXPECT_EQ(small->Image->Picture().size(), QSize(20, 10));
  EXPECT_EQ(small->height(), 90);
  // The thumbnail keeps the picture's colours (blue, green, red rows turned into a Qt image).
  const QRgb corner = small->Image->Picture().pixel(19, 9);
  EXPECT_EQ(qRed(corner), 19 * 255 / 20);
  EXPECT_EQ(qGreen(corner), 9 * 255 / 10);
  EXPECT_EQ(qBlue(corner), 128);
}

TEST_F(PicThumbTest, UnreadablePicturesLeaveAnEmptyTile) {
  const std::string good = Picture("good.png", 30, 20);
  const std::vector<std::string> paths = {
      dir_.WriteFile("damaged.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 26)),
      dir_.WriteFile("empty.png", ""),
      dir_.Path("vanished.png"),
      dir_.MakeDir("folder.png"),
      good,
  };
  // A picture cut off in the middle of its data.
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> all = [&] {
    std::vector<std::string> v = paths;
    v.insert(v.begin(), dir_.WriteFile("cut.png", bytes.substr(0, bytes.size() / 2)));
    return v;
  }();
  ShowImagePreview(1, &all);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  ASSERT_EQ(form->Tiles.size(), all.size());
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const TPicThumbFrame* tile = form->Tiles[static_cast<int>(i)];
    EXPECT_TRUE(tile->PendingPath.empty()) << all[i];
    EXPECT_TRUE(tile->LoadedPath.empty()) << all[i];
    EXPECT_EQ(tile->FnLabel->text(), "-") << all[i];
    EXPECT_EQ(tile->SizeLabel->text(), "-") << all[i];
    EXPECT_TRUE(tile->Image->Picture().isNull()) << all[i];
    EXPECT_EQ(tile->height(), kTileHeight) << all[i];
  }
  EXPECT_EQ(form->Tiles.back()->LoadedPath, good);
  EXPECT_FALSE(form->LoaderTimer->isActive());

  // A click on an empty tile leaves the full-size view.
  form->ThumbnailClick(form->Tiles.back());
  EXPECT_FALSE(form->BigImage->isHidden());
  form->ThumbnailClick(form->Tiles[0]);
  EXPECT_TRUE(form->BigImage->isHidden());
  EXPECT_EQ(form->width(), kThumbColumnWidth);
}

TEST_F(PicThumbTest, NameThatIsNotUtf8StillLoads) {
  const std::string saved = Picture("odd.png", 30, 20);
  const std::string odd = dir_.Path("odd \xFF\"name\n.png");
  ASSERT_EQ(::rename(saved.c_str(), odd.c_str()), 0);
  const std::vector<std::string> paths = {odd};
  ShowImagePreview(1, &paths);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  EXPECT_EQ(form->Tiles[0]->LoadedPath, odd);
  EXPECT_EQ(form->Tiles[0]->FnLabel->text(), QString::fromUtf8("odd \uFFFD\"name\n.png"));
  EXPECT_EQ(form->Tiles[0]->Image->Picture().size(), QSize(30, 20));
}

TEST_F(PicThumbTest, OnePictureHeightAndItsUndo) {
  const std::vector<std::string> one = {Picture("a.png", 30, 20)};
  const std::vector<std::string> three = {one[0], Picture("b.png", 30, 20),
                                          Picture("c.png", 30, 20)};
  ShowImagePreview(1, &three);
  TPicThumbForm* form = PicThumbForm();
  const int normal = form->height();
  ASSERT_GT(normal, kOnePictureClientHeight);
  EXPECT_EQ(form->width(), kThumbColumnWidth);

  ShowImagePreview(2, &one);
  EXPECT_EQ(form->height(), kOnePictureClientHeight);
  EXPECT_EQ(form->SavedClientHeight, normal);
  ShowImagePreview(3, &three);
  EXPECT_EQ(form->height(), normal);

  // The earlier height comes back only while the window is still exactly one tile high.
  ShowImagePreview(4, &one);
  form->resize(form->width(), 300);
  ShowImagePreview(5, &three);
  EXPECT_EQ(form->height(), 300);

  // A window lower than one tile grows to one tile; the height saved last is kept.
  form->resize(form->width(), 200);
  ShowImagePreview(6, &one);
  EXPECT_EQ(form->height(), kOnePictureClientHeight);
  EXPECT_EQ(form->SavedClientHeight, normal);

  // Without a list nothing changes.
  ShowImagePreview(7, nullptr);
  EXPECT_EQ(form->height(), kOnePictureClientHeight);
}

TEST_F(PicThumbTest, NoHeightRuleWhileTheFullSizeViewIsOpen) {
  const std::vector<std::string> one = {Picture("a.png", 30, 20)};
  const std::vector<std::string> three = {one[0], Picture("b.png", 30, 20),
                                          Picture("c.png", 30, 20)};
  ShowImagePreview(1, &three);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  form->ThumbnailClick(form->Tiles[0]);
  ASSERT_FALSE(form->BigImage->isHidden());
  ASSERT_GT(form->width(), kThumbColumnWidth);
  const QSize open = form->size();
  ShowImagePreview(2, &one);
  EXPECT_EQ(form->size(), open);
}

TEST_F(PicThumbTest, EscapeClosesAndReopeningKeepsTheLoadedTiles) {
  const std::vector<std::string> paths = {Picture("a.png", 30, 20), Picture("b.png", 30, 20)};
  ShowImagePreview(4, &paths);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  const QList<TPicThumbFrame*> tiles = form->Tiles;

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->ScrollBox->viewport(), &esc); // the window sees it first
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->ShownGroup, 4);

  EXPECT_TRUE(ShowImagePreview(4, &paths));
  EXPECT_EQ(form->Tiles, tiles);
  EXPECT_EQ(form->Tiles[1]->LoadedPath, paths[1]);
  EXPECT_TRUE(form->Tiles[1]->PendingPath.empty()); // nothing to load again
  form->LoaderTimerTimer();
  EXPECT_FALSE(form->LoaderTimer->isActive());
}

TEST_F(PicThumbTest, CloseKeepsOrForgetsTheTiles) {
  const std::vector<std::string> paths = {Picture("a.png", 30, 20)};
  CloseImagePreview(true); // no window yet: nothing happens
  EXPECT_EQ(PicThumbForm(), nullptr);

  ShowImagePreview(3, &paths);
  TPicThumbForm* form = PicThumbForm();
  CloseImagePreview(false);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->Tiles.size(), 1);
  EXPECT_EQ(form->ShownGroup, 3);

  ShowImagePreview(3, &paths);
  CloseImagePreview(true);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->Tiles.isEmpty());
  EXPECT_EQ(form->ShownGroup, -1);
  EXPECT_FALSE(form->LoaderTimer->isActive());
  // The same key now loads anew.
  ShowImagePreview(3, &paths);
  EXPECT_EQ(form->Tiles.size(), 1);
}

TEST_F(PicThumbTest, NothingAppearsWithoutDecoders) {
  PicThumb().decodersAvailable = [] { return false; };
  const std::vector<std::string> paths = {Picture("a.png", 30, 20)};
  EXPECT_FALSE(ShowImagePreview(1, &paths));
  EXPECT_EQ(PicThumbForm(), nullptr);
  EXPECT_FALSE(ImagePreviewContains(QPoint(10, 10)));
  ScrollThumbnails(120); // no window: nothing to do
}

TEST_F(PicThumbTest, WheelScrollsByHalfItsDelta) {
  std::vector<std::string> paths;
  for (char c = 'a'; c < 'a' + 12; ++c)
    paths.push_back(Picture(std::string(1, c) + ".png", 30, 20));
  ShowImagePreview(1, &paths);
  TPicThumbForm* form = PicThumbForm();
  QApplication::processEvents();
  QScrollBar* bar = form->ScrollBox->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 500);
  bar->setValue(300);
  struct Case {
    int delta;
    int value;
  } cases[] = {{120, 240}, {-121, 300}, {-1, 300}, {3, 299}, {-240, 419}};
  for (const Case& c : cases) {
    ScrollThumbnails(c.delta);
    EXPECT_EQ(bar->value(), c.value) << c.delta;
  }
  // The wheel over the tiles takes the same step.
  QWheelEvent wheel(QPointF(10, 10), form->ScrollBox->viewport()->mapToGlobal(QPointF(10, 10)),
                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(form->ScrollBox->viewport(), &wheel);
  EXPECT_EQ(bar->value(), 359);

  const QRect frame = form->frameGeometry();
  EXPECT_TRUE(ImagePreviewContains(frame.center()));
  EXPECT_FALSE(ImagePreviewContains(frame.topLeft()));
  EXPECT_FALSE(ImagePreviewContains(frame.bottomRight() + QPoint(1, 1)));
}

TEST_F(PicThumbTest, FullSizeViewCentresSmallPicturesAndShrinksLargeOnes) {
  const std::vector<std::string> paths = {Picture("small.png", 40, 30),
                                          Picture("wide.png", 3000, 500)};
  ShowImagePreview(1, &paths);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);

  form->ThumbnailClick(form->Tiles[0]);
  ASSERT_FALSE(form->BigImage->isHidden());
  EXPECT_TRUE(form->isMaximized());
  const int roomWidth = form->width() - kThumbColumnWidth;
  EXPECT_EQ(form->BigImage->size(), QSize(40, 30));
  EXPECT_EQ(form->BigImage->x(), (roomWidth - 40) / 2 + kThumbColumnWidth);
  EXPECT_EQ(form->BigImage->y(), (form->height() - 30) / 2);
  EXPECT_FALSE(form->BigImage->Stretch());

  form->ThumbnailClick(form->Tiles[1]);
  const QRect r = form->BigImage->geometry();
  EXPECT_LE(r.width(), roomWidth);
  EXPECT_GE(r.left(), kThumbColumnWidth);
  EXPECT_EQ(r.left() - kThumbColumnWidth, (roomWidth - r.width()) / 2);
  EXPECT_TRUE(form->BigImage->Stretch());

  // A click on the picture goes back to the tile column alone.
  emit form->BigImage->clicked();
  EXPECT_TRUE(form->BigImage->isHidden());
  EXPECT_FALSE(form->isMaximized());
  EXPECT_EQ(form->width(), kThumbColumnWidth);

  // A picture that vanished meanwhile: the full-size view stays closed.
  form->ThumbnailClick(form->Tiles[0]);
  ASSERT_EQ(::remove(paths[0].c_str()), 0);
  form->ThumbnailClick(form->Tiles[0]);
  EXPECT_TRUE(form->BigImage->isHidden());
  EXPECT_EQ(form->width(), kThumbColumnWidth);
}

TEST_F(PicThumbTest, NewGroupWhileTheFullSizePictureOpens) {
  const std::vector<std::string> first = {Picture("a.png", 40, 30)};
  const std::vector<std::string> second = {Picture("b.png", 30, 20), Picture("c.png", 30, 20)};
  ShowImagePreview(1, &first);
  TPicThumbForm* form = PicThumbForm();
  LoadAll(form);
  QPointer<TPicThumbFrame> clicked = form->Tiles[0];
  // Opening the full-size view lets the queue run; a click on another result group arrives.
  QTimer::singleShot(0, [&] { ShowImagePreview(2, &second); });
  emit clicked->Image->clicked();
  EXPECT_EQ(form->ShownGroup, 2);
  ASSERT_EQ(form->Tiles.size(), 2);
  EXPECT_FALSE(form->BigImage->isHidden());
  EXPECT_EQ(form->BigImage->Picture().size(), QSize(40, 30));
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(clicked.isNull()); // the old tile is freed once the click is over
}

TEST_F(PicThumbTest, CaptionInEnglish) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  const std::vector<std::string> paths = {Picture("a.png", 30, 20)};
  ShowImagePreview(1, &paths);
  EXPECT_EQ(PicThumbForm()->windowTitle(), "Image Preview");
  LoadAll(PicThumbForm());
  EXPECT_EQ(PicThumbForm()->Tiles[0]->SizeLabel->text(), "30 x 20 pixel, 0 kb");
}

} // namespace
} // namespace vellamor
