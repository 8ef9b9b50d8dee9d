// The result list: the matched files in groups, drawn straight from their records in two columns
// (check box, percentage and name; date and size) that scroll together under one scroll bar.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/filesearch.h"
#include "search/passes.h"
#include "search/results.h"

class QMenu;
class QScrollBar;
class QSplitter;
class QTimer;
class QWidget;

namespace vellamor {

class TPanel;

// Fixed height of every row, in pixels.
inline constexpr int kResultRowHeight = 20;
// Room at the left of a file row for its check box; the separator line starts there.
inline constexpr int kCheckAreaWidth = 16;
// Width of the info column in the three date views (none, date, date and time).
inline constexpr int kInfoBoxWidths[3] = {100, 190, 240};
inline constexpr int kInfoBoxStartWidth = 194;

// --- What a row shows (open to tests).
// The background of a group colour: white stays white, every other colour is the light blue.
QColor RowBackground(std::uint32_t colour);
// The percentage column of a similar search: ">" on a group's first row, else "n%".
QString PercentColumnText(const TCandidateRec& record);
// The info column's texts: the date ("" for date view 0) and the size.
QString InfoDateText(const TCandidateRec& record, int dateView);
QString InfoSizeText(const TCandidateRec& record);

// The rows of the result list (Results().list: names relative to the list's own root and the
// records it owns) with the check and enabled state of each row. One column; both boxes show
// this model.
class TResultModel : public QAbstractListModel {
  Q_OBJECT
public:
  // Role of the record (a const TCandidateRec*).
  static constexpr int RecordRole = Qt::UserRole + 1;

  explicit TResultModel(QObject* parent = nullptr);
  ~TResultModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int Count() const { return Rows().Count(); }
  std::string_view Name(int row) const { return Rows().Name(row); }
  TCandidateRec* Record(int row) const { return Rows().Record(row); }
  // The list's root + the row's name (the root of the search that made the rows, whatever
  // later searches set); "" outside the list.
  std::string Path(int row) const;
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  // A disabled row draws grey and cannot be checked (placeholders, removed files).
  bool RowEnabled(int row) const;
  void SetRowEnabled(int row, bool enabled);
  // Unchecks every enabled row from row to the end whose file is neither removed nor a
  // placeholder.
  void UncheckFrom(int row);
  // Tells the views that rows first..last need painting again.
  void RowsChanged(int first, int last);

  // Frees the records and empties the list.
  void Clear();
  // Takes the grouped candidates over (TransferResults): every row unchecked, placeholders
  // disabled. One model reset for the whole transfer. Answers the rows.
  int TakeGroupedCandidates();

private:
  static const TResultList& Rows() { return Results().list; }

  std::vector<std::uint8_t> checked_;
  std::vector<std::uint8_t> enabled_;
};

// One box of the result area. It has no vertical scroll bar of its own (the area's shared bar
// stands for both boxes); it can keep room empty below its rows, so that it shows exactly the
// rows of the other box when that one has a horizontal scroll bar; and gaining the focus (by
// Tab, or when a popup closes) chooses no row, so that a row command acts only on a row the
// user picked.
class TResultBox : public QListView {
  Q_OBJECT
public:
  explicit TResultBox(QWidget* parent = nullptr);
  void SetBottomRoom(int pixels);
  int BottomRoom() const { return bottomRoom_; }

protected:
  void focusInEvent(QFocusEvent* event) override;

private:
  int bottomRoom_ = 0;
};

class TResultArea;

// Draws one row of either box from its record.
class TResultDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Column { File, Info };
  TResultDelegate(TResultArea* area, Column column, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where the check box of a row in rect is drawn.
  static QRect CheckRect(const QRect& rect);

private:
  void PaintFile(QPainter* painter, const QStyleOptionViewItem& option, int row) const;
  void PaintInfo(QPainter* painter, const QStyleOptionViewItem& option, int row) const;
  // Background, separator line (from lineLeft) and pen of a row.
  void PaintRowBase(QPainter* painter, const QStyleOptionViewItem& option, int row,
                    int lineLeft) const;

  TResultArea* area_;
  Column column_;
};

// What the result list does with the image preview window; the test suite replaces it.
struct ResultPreviewHooks {
  // Shows the group's pictures (paths: full paths); true when the window was hidden before.
  std::function<bool(int groupKey, const std::vector<std::string>& paths)> show;
  std::function<void(bool forget)> close;
  // Whether the preview window is visible and globalPos lies strictly inside it.
  std::function<bool(const QPoint& globalPos)> contains;
  std::function<void(int delta)> scroll;
};
ResultPreviewHooks& ResultPreview();
// The hooks that drive the real preview window.
void ResetResultPreview();

// The result area: the two boxes, the splitter between them and the shared scroll bar, built
// into the window's result panel, with the commands of the row popup.
class TResultArea : public QObject {
  Q_OBJECT
public:
  // window: the main window (its font measures names; it is maximised once per search when a
  // name does not fit). popup: the row commands' menu. syncTimer: the 200 ms step keeper.
  TResultArea(QWidget* window, TPanel* panel, QMenu* popup, QTimer* syncTimer);

  TResultModel* Model;
  TPanel* SelBoxPanelB;   // holds FileBox, left of the splitter
  TResultBox* FileBox;    // check box, percentage and name of each row
  TResultBox* InfoBox;    // date and size of each row
  QSplitter* SelSplitter; // between FileBox and InfoBox
  QScrollBar* ScrollBar;  // the one vertical bar of both boxes

  // 0 no date, 1 date, 2 date and time.
  int DateView = 1;
  // ImagePreview1: the preview follows the selected row.
  bool PreviewOn = true;
  // The options of the search whose rows are shown (taken when the rows are made, so that a
  // later search that stops before its comparison does not change how they are drawn).
  const TSeekOptionsRec& ShownOptions() const { return shown_; }
  // Width of the file rows (the widest name + room), for the horizontal scroll bar.
  int HorizontalExtent() const { return extent_; }

  void ClearResults();
  // Takes the grouped candidate list over (see TResultModel::TakeGroupedCandidates), measures
  // the names for the horizontal extent and sets the boxes and the scroll bar up; answers the
  // rows.
  int ShowResults();

  // The selected row (FileBox's current row), -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int row);
  // The top row shown; both boxes and the scroll bar always stand on it.
  int TopRow() const;
  void SetTopRow(int row);
  void ScrollBarScroll(int position);
  void BoxSyncTimerTimer();
  void SelBoxPanelBResize();
  void SetDateView(int view);
  void SetInfoBoxWidth(int width);
  // A click in either box (or a selection change by keys): the preview follows.
  void BoxClick();
  void UpdatePreview();
  // The wheel over the window at globalPos; true when the list or the preview took it.
  bool MouseWheel(const QPoint& globalPos, int delta);
  // Esc in a box: the preview closes. True when it was handled.
  bool EscapeInBox();

  // Row commands on the selected row: its file opened with its program, its folder shown in
  // the file manager, its path copied (nothing without a file row).
  void OpenSelectedFile();
  void ShowSelectedFolder();
  void CopySelectedPath();
  // Their event handlers, and unchecking from the selected row on.
  void OpenFile1Click() { OpenSelectedFile(); }
  void ExploreFolder1Click() { ShowSelectedFolder(); }
  void CopyFilename1Click() { CopySelectedPath(); }
  void DelSelFromHere1Click();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SyncFrom(QListView* box);
  void UpdateScrollRange();
  int PageRows() const;
  // The highest top row that every box and the scroll bar can take.
  int MaxTopRow() const;
  // Gives InfoBox the height of FileBox's row area.
  void MatchRowAreas();

  QWidget* window_;
  QMenu* popup_;
  int extent_ = 0;
  TSeekOptionsRec shown_;
  bool syncing_ = false;
};

} // namespace vellamor
