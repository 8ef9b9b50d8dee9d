// The image preview window: a column of thumbnail tiles for the pictures of one result group,
// filled one picture per timer tick, and a full-size view of a clicked picture beside it.
#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QScrollArea;
class QTimer;

namespace vellamor {

// Width of the tile column; the window is this wide while the full-size view is closed.
inline constexpr int kThumbColumnWidth = 244;
// Box the thumbnails are shrunk into.
inline constexpr int kThumbBoxSize = 200;
// Client height that leaves room for exactly one tile (a 200 high thumbnail + 80).
inline constexpr int kOnePictureClientHeight = 284;
// Milliseconds between two thumbnail loads.
inline constexpr int kLoaderInterval = 50;
// Size of a tile before its picture is loaded; a loaded tile is the thumbnail's height
// plus kTileTextHeight high.
inline constexpr int kTileWidth = 224;
inline constexpr int kTileHeight = 150;
inline constexpr int kTileTextHeight = 80;

struct PicThumbState {
  // When set, replaces the check that the image decoders are usable (tests).
  std::function<bool()> decodersAvailable;
};
PicThumbState& PicThumb();
// Closes and frees the window and clears the hooks (tests).
void ResetPicThumb();

// A picture drawn at its natural size from the top left, or stretched over the whole widget;
// a left click emits clicked.
class TImageView : public QWidget {
  Q_OBJECT
public:
  explicit TImageView(QWidget* parent = nullptr);

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch);

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QImage picture_;
  bool stretch_ = false;
};

// A label that keeps its whole text but draws it shortened with "…" where it does not fit.
class TElidedLabel : public QLabel {
  Q_OBJECT
public:
  TElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Qt::TextElideMode mode_;
};

// One thumbnail tile: the picture and, under it, the file name, the folder and the size text.
// The labels keep their distance to the tile's bottom edge when the tile grows.
class TPicThumbFrame : public QFrame {
  Q_OBJECT
public:
  explicit TPicThumbFrame(QWidget* parent = nullptr);

  QFrame* FullPanel; // the tile's frame
  TImageView* Image;
  QLabel* FnLabel; // the file name
  QLabel* DirLabel;
  QLabel* SizeLabel;
  std::string PendingPath; // the picture still to load; empty once tried
  std::string LoadedPath;  // the picture shown; set only when it loaded

protected:
  void resizeEvent(QResizeEvent* event) override;
};

class TPicThumbForm : public QWidget {
  Q_OBJECT
public:
  explicit TPicThumbForm(QWidget* parent = nullptr);
  ~TPicThumbForm() override;

  QScrollArea* ScrollBox;
  TImageView* BigImage;
  QTimer* LoaderTimer;

  std::int32_t ShownGroup = -1; // key of the group whose tiles are shown; -1 = none
  std::int32_t SavedClientHeight = 0;
  QList<TPicThumbFrame*> Tiles;
  bool Loading = false;
  std::int32_t NextTop = 0;

  // Removes every tile and stops loading.
  void ClearThumbnails();
  // Replaces the tiles by one pending tile per path, in order.
  void SetThumbnails(const std::vector<std::string>& paths);
  void AddThumbnail(const std::string& path);
  // One tick of the loader: loads the first pending tile, or stops the timer when none is left.
  void LoaderTimerTimer();
  // Fills the tile from the picture file; false (tile unchanged) when it cannot be read.
  bool LoadThumbnail(TPicThumbFrame* tile, const std::string& path);
  // A click on a tile's picture opens it in the full-size view.
  void ThumbnailClick(TPicThumbFrame* tile);
  // Opens the picture beside the tiles in the maximised window; an empty path or a picture
  // that cannot be read closes the full-size view instead.
  void ShowBigImage(const std::string& path);
  // Closes the full-size view, leaving the tile column alone.
  void HideBigImage();
  void BigImageClick();
  // Scrolls the tile column up by half the wheel delta (down for a negative delta).
  void ScrollThumbnails(int wheelDelta);
  // Places the full-size picture centred in the room right of the tiles, shrunk to fit.
  void FormResize();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* column_; // the tile column's content inside ScrollBox
};

// Shows the preview window with the pictures of a result group (paths may be null: the tiles
// stay). New tiles are made only when groupKey differs from the group shown; with one path the
// window shrinks to one tile's height, with several it gets back the height it had. True when
// the window was hidden before (the caller then takes the focus back); false without usable
// image decoders, in which case nothing is shown.
bool ShowImagePreview(std::int32_t groupKey, const std::vector<std::string>* paths);
// Hides the window; with forget the tiles are freed and the next group is loaded anew.
void CloseImagePreview(bool forget);
// Scrolls the tile column by a wheel delta (the main window forwards the wheel while the mouse
// is over the preview).
void ScrollThumbnails(int wheelDelta);
// True when the preview window is visible and globalPos lies strictly inside its frame.
bool ImagePreviewContains(const QPoint& globalPos);
// The window once made (null before the first ShowImagePreview).
TPicThumbForm* PicThumbForm();

} // namespace vellamor
