// The result list: the matched files in groups, drawn straight from their records in two columns
// (check box, percentage and name; date and size) that scroll together under one scroll bar.
#pragma once

#include <QAbstractListModel>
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

class QListView;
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
// The group colours, one per group in turn (0x00BBGGRR); neighbours alternate white / not white.
inline constexpr std::uint32_t kGroupColours[6] = {0xFFFFFF, 0xD0FFD0, 0xFFFFFF,
                                                   0xD0D0FF, 0xFFFFFF, 0xE0E0E0};
// Width of the info column in the three date views (none, date, date and time).
inline constexpr int kInfoBoxWidths[3] = {100, 190, 240};
inline constexpr int kInfoBoxStartWidth = 194;

// --- What a row shows (open to tests).
// The background of a group colour: white stays white, every other colour is the light blue.
QColor RowBackground(std::uint32_t colour);
// The percentage column of a similar search: ">" on a group's first row, else "n%".
QString PercentColumnText(const TCandidateRec& record);
// " 1,234 KB ": kilobytes rounded half up, at least 1, with the separators of format.
QString SizeText(std::int64_t size, const NumberFormat& format);
// The date column: "yyyy-mm-dd" (view 1) or "yyyy-mm-dd  hh:nn" (view 2) of the last write in
// local time; virtualWord for a placeholder; "" for view 0.
QString DateText(const TCandidateRec& record, int dateView, const QString& virtualWord);

// The rows: names relative to the list's own root and the records, which the list owns, with
// the check and enabled state of each row. One column; both boxes show this model.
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

  int Count() const { return rows_.Count(); }
  std::string_view Name(int row) const { return rows_.Name(row); }
  const TCandidateRec* Record(int row) const { return rows_.Record(row); }
  TCandidateRec* MutableRecord(int row) const { return rows_.Record(row); }
  // The root the names are relative to ("" = full paths): the one of the search that made the
  // rows, whatever later searches set.
  const std::string& Root() const { return root_; }
  // root + the row's name; "" outside the list.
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
  // Takes the grouped entries of candidates over, group by group (the head, then its members in
  // candidate order), colouring the groups in turn and setting each record's Group to its
  // head's row. measure gives a name's width; it runs only for names longer than half the
  // longest measured so far. Answers the widest width. The records left in candidates are
  // freed and candidates emptied. One model reset for the whole transfer.
  int TakeGroupedCandidates(TCandidateList& candidates, const std::string& root,
                            const std::function<int(std::string_view)>& measure);

private:
  TCandidateList rows_;
  std::vector<std::uint8_t> checked_;
  std::vector<std::uint8_t> enabled_;
  std::string root_;
};

class TResultList;

// Draws one row of either box from its record.
class TResultDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Column { File, Info };
  TResultDelegate(TResultList* list, Column column, QObject* parent = nullptr);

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

  TResultList* list_;
  Column column_;
};

// What the result list does with the image preview window; the test suite replaces it.
struct ResultPreviewHooks {
  // Shows the group's pictures (paths: full paths); true when the window was hidden before.
  std::function<bool(int groupKey, const QStringList& paths)> show;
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
class TResultList : public QObject {
  Q_OBJECT
public:
  // window: the main window (its font measures names; it is maximised once per search when a
  // name does not fit). popup: the row commands' menu. syncTimer: the 200 ms step keeper.
  TResultList(QWidget* window, TPanel* panel, QMenu* popup, QTimer* syncTimer);

  TResultModel* Model;
  TPanel* SelBoxPanelB;
  QListView* FileBox;
  QListView* InfoBox;
  QSplitter* SelSplitter;
  QScrollBar* ScrollBar;

  // 0 no date, 1 date, 2 date and time.
  int DateView = 1;
  // The placeholder's date text in the current language.
  QString VirtualWord = QStringLiteral("virtuell");
  // ImagePreview1: the preview follows the selected row.
  bool PreviewOn = true;
  // The options of the search whose rows are shown (taken when the rows are made, so that a
  // later search that stops before its comparison does not change how they are drawn).
  const TSeekOptionsRec& ShownOptions() const { return shown_; }
  // Width of the file rows (the widest name + room), for the horizontal scroll bar.
  int HorizontalExtent() const { return extent_; }
  const NumberFormat& Numbers() const { return numbers_; }

  void ClearResults();
  // Takes the grouped candidate list over (see TResultModel::TakeGroupedCandidates) and sets
  // the boxes and the scroll bar up; answers the rows.
  int ShowResults();

  // The selected row (FileBox's current row), -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int row);
  // The top row of FileBox; both boxes and the scroll bar follow.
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

  // Row commands.
  void OpenFile1Click();
  void ExploreFolder1Click();
  void CopyFilename1Click();
  void DelSelFromHere1Click();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SyncFrom(QListView* box);
  void UpdateScrollRange();
  int PageRows() const;

  QWidget* window_;
  QMenu* popup_;
  int extent_ = 0;
  TSeekOptionsRec shown_;
  bool syncing_ = false;
  NumberFormat numbers_;
};

} // namespace vellamor
