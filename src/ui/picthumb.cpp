/*
 * Implements the preview window: a scroll area whose column holds a vertical layout of tile
 * frames, a timer that decodes one pending tile per tick, and a stretched TImageView that shows a
 * full-size picture to the right of the column. ShowImagePreview is the entry point. It gets the
 * one window from PicThumbInstance, rebuilds the tiles when the group key changes, places and
 * shows the window, adjusts its height and starts the timer. LoaderTimerTimer then fills the tiles
 * in order. A click on a tile leads to ShowBigImage, which maximises the window and fits the
 * picture, and HideBigImage shrinks the window back to the column's width. Several steps run the
 * event loop, so tiles and the window are held through QPointer and freed with deleteLater.
 */
#include "ui/picthumb.h"
#include "ui/formtools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "image/decode.h"
#include "image/imageunit.h"
#include "platform/paths.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"

namespace vellamor {
namespace {

using PicThumbInstance = TFormInstance<TPicThumbForm>;

bool DecodersAvailable() {
  // The test hook, when set, decides alone.
  if (PicThumb().decodersAvailable) return PicThumb().decodersAvailable();
  return LoadGdiPlus();
}

// A copy of the picture as a Qt image (both keep blue, green, red rows packed without padding).
QImage ToQImage(const Bitmap24& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return QImage();
  // The view wraps the bitmap's memory without copying; copy() detaches it, so the result outlives
  // the bitmap, which ShowBigImage frees right after.
  const QImage view(bitmap.Row(0), bitmap.Width(), bitmap.Height(),
                    static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
  return view.copy();
}

// The file's size in bytes; -1 when it cannot be read. The path's bytes are used as they are,
// so names that are not valid UTF-8 work too.
std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  // A missing or unreadable file gives -1; an empty file gives 0, and LoadThumbnail treats both
  // alike.
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

QLabel* DataLabel(QLabel* label) {
  // File names and folders are data: shown literally and never translated.
  label->setTextFormat(Qt::PlainText);
  label->setProperty(kNoTranslateProperty, true);
  return label;
}

// Distances of the tile's labels from the tile's bottom edge (tops 84, 100 and 120 in a tile
// 150 high) and their left edge.
constexpr int kFnLabelFromBottom = kTileHeight - 84;
constexpr int kDirLabelFromBottom = kTileHeight - 100;
constexpr int kSizeLabelFromBottom = kTileHeight - 120;
constexpr int kLabelLeft = 16;

} // namespace

PicThumbState& PicThumb() {
  // Created on the first call and kept for the whole process.
  static PicThumbState state;
  return state;
}

void ResetPicThumb() {
  // The window goes first, then the hooks.
  PicThumbInstance::Reset();
  PicThumb() = PicThumbState{};
}

// --- TImageView -----------------------------------------------------------------------------

TImageView::TImageView(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
}

void TImageView::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TImageView::SetStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void TImageView::paintEvent(QPaintEvent*) {
  // A null picture paints nothing, so an unloaded tile shows only its frame.
  if (picture_.isNull()) return;
  QPainter painter(this);
  // The picture fills the whole widget; its proportions stay right only because FormResize sizes
  // the widget to the fitted picture.
  if (stretch_) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture_);
    return;
  }
  // At natural size, anything beyond the widget is clipped.
  painter.drawImage(QPoint(0, 0), picture_);
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the widget counts, so pressing and then dragging out cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// --- TElidedLabel ---------------------------------------------------------------------------

TElidedLabel::TElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  // A name may hold line breaks or other control characters: they are drawn as marks, so the
  // one line shows the whole name.
  QString line = text();
  for (QChar& c : line)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QChar(0xFFFD);
  // Only the drawing is shortened; text() keeps the whole name.
  const QString shown = fontMetrics().elidedText(line, mode_, area.width());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, static_cast<int>(alignment()), shown);
}

// --- TPicThumbFrame -------------------------------------------------------------------------

TPicThumbFrame::TPicThumbFrame(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PicThumbFrame"));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  setFont(font);
  // 150 high until a picture loads; LoadThumbnail then sets the real height.
  setFixedHeight(kTileHeight);
  setMinimumWidth(kTileWidth);

  FullPanel = new QFrame(this);
  FullPanel->setObjectName(QStringLiteral("FullPanel"));
  FullPanel->setFrameShape(QFrame::StyledPanel);
  Image = new TImageView(FullPanel);
  Image->setObjectName(QStringLiteral("Image"));
  // 200 x 70 (150 - 80) until the picture's own size is known.
  Image->setGeometry(12, 8, kThumbBoxSize, kTileHeight - kTileTextHeight);
  const QString dash = QStringLiteral("-");
  // Middle eliding keeps both ends of a file name, left eliding keeps the deepest folders, and
  // right eliding keeps the start of the size text.
  FnLabel = DataLabel(new TElidedLabel(dash, Qt::ElideMiddle, FullPanel));
  FnLabel->setObjectName(QStringLiteral("FnLabel"));
  QFont bold = font;
  bold.setBold(true);
  FnLabel->setFont(bold);
  DirLabel = DataLabel(new TElidedLabel(dash, Qt::ElideLeft, FullPanel));
  DirLabel->setObjectName(QStringLiteral("DirLabel"));
  SizeLabel = DataLabel(new TElidedLabel(dash, Qt::ElideRight, FullPanel));
  SizeLabel->setObjectName(QStringLiteral("SizeLabel"));
}

void TPicThumbFrame::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FullPanel->setGeometry(rect());
  const int h = height();
  // The labels start 16 pixels from the left and leave 6 pixels on the right; the width never goes
  // below zero.
  const int w = std::max(width() - kLabelLeft - 6, 0);
  const int lineHeight = fontMetrics().height() + 2;
  // The labels are placed from the bottom edge: in a loaded tile 280 high (200 + 80), the name's
  // top is 280 - (150 - 84) = 214, so they stay under the picture as the tile grows.
  FnLabel->setGeometry(kLabelLeft, h - kFnLabelFromBottom, w, lineHeight);
  DirLabel->setGeometry(kLabelLeft, h - kDirLabelFromBottom, w, lineHeight);
  SizeLabel->setGeometry(kLabelLeft, h - kSizeLabelFromBottom, w, lineHeight);
}

// --- TPicThumbForm --------------------------------------------------------------------------

TPicThumbForm::TPicThumbForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PicThumbForm"));
  setWindowTitle(QStringLiteral("Bildvorschau"));
  QFont font(QStringLiteral("Verdana"));
  font.setPixelSize(13);
  setFont(font);
  resize(479, 526);

  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar always takes its space, so the tiles' width does not change when the list
  // outgrows the window.
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox->setWidgetResizable(true);
  ScrollBox->setFrameShape(QFrame::NoFrame);
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("TileColumn"));
  auto* tiles = new QVBoxLayout(column_);
  tiles->setContentsMargins(0, 0, 0, 0);
  tiles->setSpacing(0);
  // The stretch keeps the tiles at the top; AddThumbnail inserts every tile before it.
  tiles->addStretch(1);
  ScrollBox->setWidget(column_);
  // Filtered so the viewport's own wheel scrolling is replaced.
  ScrollBox->viewport()->installEventFilter(this);

  BigImage = new TImageView(this);
  BigImage->setObjectName(QStringLiteral("BigImage"));
  BigImage->SetStretch(true);
  BigImage->hide();
  connect(BigImage, &TImageView::clicked, this, [this] { BigImageClick(); });

  LoaderTimer = new QTimer(this);
  LoaderTimer->setObjectName(QStringLiteral("LoaderTimer"));
  LoaderTimer->setInterval(kLoaderInterval);
  connect(LoaderTimer, &QTimer::timeout, this, [this] { LoaderTimerTimer(); });

  // FormCreate: the window starts as the tile column alone.
  ShownGroup = -1;
  // The window is not shown yet, so this is the 526 set above; ShowImagePreview restores this
  // height when it leaves the one-tile height.
  SavedClientHeight = height();
  ScrollBox->setGeometry(0, 0, kThumbColumnWidth, height());
  resize(kThumbColumnWidth, height());
  MLTranslateForm(this);
}

TPicThumbForm::~TPicThumbForm() {
  ClearThumbnails();
}

void TPicThumbForm::ClearThumbnails() {
  LoaderTimer->stop();
  // Clears the guard, so that the next tick after a new group starts fresh.
  Loading = false;
  // Freed once control is back in the event loop: a tile may be in the middle of its own click
  // (a click opens the full-size view, which lets the queue run, which may bring a new group).
  for (TPicThumbFrame* tile : Tiles) {
    tile->hide();
    tile->deleteLater();
  }
  Tiles.clear();
  NextTop = 0;
}

void TPicThumbForm::SetThumbnails(const std::vector<std::string>& paths) {
  ClearThumbnails();
  for (const std::string& path : paths)
    AddThumbnail(path);
}

void TPicThumbForm::AddThumbnail(const std::string& path) {
  // Each new tile brings the column back to its top.
  ScrollBox->verticalScrollBar()->setValue(0);
  auto* tile = new TPicThumbFrame(column_);
  // Only the path is stored; the timer decodes it later.
  tile->PendingPath = path;
  // The raw pointer is captured; ThumbnailClick checks that the tile is still in Tiles.
  connect(tile->Image, &TImageView::clicked, this, [this, tile] { ThumbnailClick(tile); });
  // Tiles stack from the top in the order they were added; the stretch stays last.
  auto* tiles = static_cast<QVBoxLayout*>(column_->layout());
  // The index equals the count of tiles, which is just before the stretch: with two tiles, the
  // layout is tile, tile, stretch, and the new one goes to index 2.
  tiles->insertWidget(static_cast<int>(Tiles.size()), tile);
  // Adds the 150 of an unloaded tile; it is not updated when the tile grows.
  NextTop += tile->height();
  Tiles.push_back(tile);
}

void TPicThumbForm::LoaderTimerTimer() {
  // A tick that starts while another is still running returns at once.
  if (Loading) return;
  Loading = true;
  // One tile per tick, in the order of the tiles: ten pictures take at least ten ticks of 50 ms.
  auto pending = std::find_if(Tiles.begin(), Tiles.end(),
                              [](const TPicThumbFrame* t) { return !t->PendingPath.empty(); });
  if (pending == Tiles.end()) {
    LoaderTimer->stop();
    Loading = false;
    return;
  }
  QPointer<TPicThumbFrame> tile = *pending;
  // Copied, because the tile may be freed during the load.
  const std::string path = tile->PendingPath;
  LoadThumbnail(tile, path);
  // The tile is done whatever the outcome: a damaged picture is not tried again.
  if (tile) tile->PendingPath.clear();
  Loading = false;
}

bool TPicThumbForm::LoadThumbnail(TPicThumbFrame* tile, const std::string& path) {
  const std::int64_t size = FileSize(path);
  // On failure, the tile keeps its "-" texts and is not tried again.
  if (size <= 0) return false;
  QPointer<TPicThumbFrame> guard = tile;
  // Fitted while it is decoded: a large picture is never held whole.
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The size text uses the out parameters width and height, while the tile's geometry below uses
  // the bitmap's own size.
  Bitmap24Ptr bitmap = LoadImageFitted(path, kThumbBoxSize, kThumbBoxSize, width, height);
  // The tile is checked again after decoding, since decoding is the slow step.
  if (!bitmap || !guard) return false;
  tile->FnLabel->setText(Q(std::string(FileNamePart(path))));
  const QString folder = Q(std::string(FolderPart(path)));
  tile->DirLabel->setText(folder);
  tile->DirLabel->setToolTip(folder);
  tile->SizeLabel->setText(
      QStringLiteral("%1 x %2 pixel, %3 kb").arg(width).arg(height).arg(size / 1024));
  tile->Image->SetPicture(ToQImage(*bitmap));
  tile->Image->setGeometry(12, 8, bitmap->Width(), bitmap->Height());
  // A 200-high thumbnail makes the tile 280 high; resizeEvent then moves the labels down.
  tile->setFixedHeight(bitmap->Height() + kTileTextHeight);
  // Set only on success, so a click on a tile that never loaded passes an empty path and closes
  // the full-size view.
  tile->LoadedPath = path;
  return true;
}

void TPicThumbForm::ThumbnailClick(TPicThumbFrame* tile) {
  // A click may still arrive from a tile that ClearThumbnails has already removed but that has not
  // been deleted yet.
  if (!tile || !Tiles.contains(tile)) return;
  const std::string path = tile->LoadedPath; // the tile may go while the picture loads
  ShowBigImage(path);
}

void TPicThumbForm::ShowBigImage(const std::string& path) {
  if (path.empty()) {
    HideBigImage();
    return;
  }
  BigImage->hide();
  if (!isMaximized()) {
    showMaximized();
    // Lets the maximise take effect before the width is checked; queued events such as new groups
    // can run here.
    QApplication::processEvents();
    // Without a window manager that maximises it, the window takes the screen's work area.
    const QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
    // The window is still only the column's width, so it was not maximised.
    if (width() <= ScrollBox->width() && display) setGeometry(display->availableGeometry());
  }
  const QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Fitted to the screen's full size; without any screen, the picture is loaded whole.
  Bitmap24Ptr bitmap = display ? LoadImageFitted(path, display->size().width(),
                                                 display->size().height(), width, height)
                               : LoadImageAsBitmap(path);
  if (!bitmap) {
    HideBigImage();
    return;
  }
  BigImage->SetPicture(ToQImage(*bitmap));
  // Freed at once, since the QImage holds its own copy.
  bitmap.reset();
  BigImage->show();
  FormResize();
}

void TPicThumbForm::HideBigImage() {
  BigImage->hide();
  // The height of the normal window, not the maximised one, when the restore arrives later.
  int h = height();
  if (isMaximized()) {
    if (normalGeometry().isValid()) h = normalGeometry().height();
    showNormal();
  }
  // Back to the column's width.
  resize(ScrollBox->width(), h);
}

void TPicThumbForm::BigImageClick() {
  HideBigImage();
}

void TPicThumbForm::ScrollThumbnails(int wheelDelta) {
  QScrollBar* bar = ScrollBox->verticalScrollBar();
  // One wheel notch of 120 moves 60 pixels; a positive delta lowers the value, which scrolls up,
  // and the scroll bar clamps at both ends.
  bar->setValue(bar->value() - wheelDelta / 2);
}

void TPicThumbForm::FormResize() {
  if (BigImage->isHidden()) return;
  const QImage& picture = BigImage->Picture();
  const int availableWidth = width() - ScrollBox->width();
  const int availableHeight = height();
  if (picture.isNull() || availableWidth <= 0 || availableHeight <= 0) {
    // With no room, the view is collapsed to nothing at the column's right edge.
    BigImage->setGeometry(ScrollBox->width(), 0, 0, 0);
    return;
  }
  // If, for example, FitRatio gives 0.5 for a 2000 x 1000 picture in a 1000 x 800 room, the result
  // is 1000 x 500 at x = 0 + 244, y = (800 - 500) / 2 = 150.
  const double r = FitRatio(picture.width(), picture.height(), availableWidth, availableHeight);
  const int w = static_cast<int>(std::trunc(picture.width() * r));
  const int h = static_cast<int>(std::trunc(picture.height() * r));
  BigImage->setGeometry((availableWidth - w) / 2 + ScrollBox->width(), (availableHeight - h) / 2, w,
                        h);
  // The picture is drawn unscaled when it fits at its own width.
  BigImage->SetStretch(picture.width() != w);
}

void TPicThumbForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The column keeps its fixed width and the window's full height.
  ScrollBox->setGeometry(0, 0, kThumbColumnWidth, height());
  FormResize();
}

void TPicThumbForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Closing goes through closeEvent, which also closes the full-size view.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPicThumbForm::wheelEvent(QWheelEvent* event) {
  // The wheel anywhere over the window scrolls the tiles.
  ScrollThumbnails(event->angleDelta().y());
  event->accept();
}

void TPicThumbForm::closeEvent(QCloseEvent* event) {
  // The tiles stay, so reopening the same group shows them at once in a column-wide window.
  HideBigImage();
  event->accept();
}

bool TPicThumbForm::eventFilter(QObject* watched, QEvent* event) {
  // The wheel over the tiles scrolls by the window's own step, not the scroll area's.
  if (watched == ScrollBox->viewport() && event->type() == QEvent::Wheel) {
    ScrollThumbnails(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- the preview's entry points -------------------------------------------------------------

bool ShowImagePreview(std::int32_t groupKey, const std::vector<std::string>* paths) {
  if (!DecodersAvailable()) return false;
  // Whether the window existed before this call; only a new window is centred.
  const bool placed = PicThumbInstance::Get() != nullptr;
  // Guarded because processEvents below may free the window.
  const QPointer<TPicThumbForm> form = PicThumbInstance::Make(MsgDlg().mainWindow);
  if (groupKey != form->ShownGroup) {
    form->ShownGroup = groupKey;
    // With null paths, the new key is recorded but the old tiles stay.
    if (paths) form->SetThumbnails(*paths);
  }
  bool result = false;
  if (form->isHidden()) {
    if (!placed) {
      // First shown at the centre of the main window (of the screen without one).
      QRect r = form->frameGeometry();
      if (QWidget* main = MsgDlg().mainWindow) {
        r.moveCenter(main->frameGeometry().center());
      } else if (const QScreen* display = QGuiApplication::primaryScreen()) {
        r.moveCenter(display->availableGeometry().center());
      }
      form->move(r.topLeft());
    }
    form->show();
    QApplication::processEvents();
    // The window was freed while events ran.
    if (!form) return true;
    result = true;
  }
  // Only while the full-size view is closed, which is when the window is as wide as the column.
  if (paths && form->width() == form->ScrollBox->width()) {
    if (paths->size() == 1) {
      // Example: at height 526, one path saves 526 and shrinks the window to 284; a later group of
      // three paths at 284 restores 526. A height of 284 or less does not overwrite the saved one.
      if (form->height() > kOnePictureClientHeight) form->SavedClientHeight = form->height();
      form->resize(form->width(), kOnePictureClientHeight);
    } else if (paths->size() > 1 && form->height() == kOnePictureClientHeight) {
      form->resize(form->width(), form->SavedClientHeight);
    }
  }
  // Started on every call; a tick that finds no pending tile stops it again.
  form->LoaderTimer->start();
  return result;
}

void CloseImagePreview(bool forget) {
  TPicThumbForm* form = PicThumbInstance::Get();
  if (!form) return;
  if (form->isVisible()) form->close();
  // Without forget, the tiles and key stay, so the same group shows again without reloading.
  if (!forget) return;
  form->ClearThumbnails();
  // With the key reset, even the same group is rebuilt next time.
  form->ShownGroup = -1;
}

void ScrollThumbnails(int wheelDelta) {
  if (TPicThumbForm* form = PicThumbInstance::Get()) form->ScrollThumbnails(wheelDelta);
}

bool ImagePreviewContains(const QPoint& globalPos) {
  const TPicThumbForm* form = PicThumbInstance::Get();
  if (!form || !form->isVisible()) return false;
  const QRect r = form->frameGeometry();
  // QRect's right() and bottom() are the last pixels inside the frame, and the comparisons are
  // strict, so the frame's border pixels do not count.
  return globalPos.x() > r.left() && globalPos.x() < r.right() && globalPos.y() > r.top() &&
         globalPos.y() < r.bottom();
}

TPicThumbForm* PicThumbForm() {
  return PicThumbInstance::Get();
}

} // namespace vellamor
