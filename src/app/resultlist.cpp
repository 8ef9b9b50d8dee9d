/*
 * Shows the search results as two list views over one TResultModel: FileBox draws a check box, an
 * optional percentage and the name, and InfoBox draws the date and size. TResultArea lays both out
 * in a splitter beside its own vertical scroll bar, gives them one selection model, and keeps them
 * on one top row through SetTopRow, guarded by syncing_ and backed by a timer. The model keeps
 * checked and enabled flags beside the rows that TakeGroupedCandidates takes over. ShowResults
 * copies the last search's options into shown_ and computes the horizontal extent, which the
 * delegates and the preview then read.
 */
#include "app/resultlist.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "image/decode.h"
#include "search/searchsession.h"
#include "ui/picthumb.h"
#include "ui/shell.h"
#include "ui/widgets.h"

namespace vellamor {

namespace {

// Percentage column of a similar search, and where the name starts after it.
constexpr int kPercentColumnWidth = 40;
// The name starts at 52 pixels after the check area, 12 pixels past the 40-pixel percentage
// column.
constexpr int kNameAfterPercent = 50 + 2;
constexpr int kNameOffset = 2;
constexpr int kDateOffset = 6;
// Room after the widest name.
constexpr int kExtentRoom = 20;
// Rows moved per wheel step over the result boxes.
constexpr int kWheelRows = 2;

const QColor kLightBlue(0xC0, 0xE7, 0xEE); // the not-white group background
const QColor kSelectedText(0x00, 0x00, 0xFF);
const QColor kSeparator(0x80, 0x80, 0x80);

QString FromBytes(std::string_view bytes) {
  // The bytes are taken as UTF-8.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FromBytes(const std::string& bytes) {
  return FromBytes(std::string_view(bytes));
}

// A local file for the desktop: the path's bytes as the file system's name.
QUrl LocalUrl(const std::string& path) {
  return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

// Text widths of names for the horizontal extent. Shaping a whole text is slow (half a second
// for 100,000 names), so a plain ASCII name is the sum of its characters' advances, taken once
// per character (kerning mostly narrows a text; the room after the widest name takes up the
// rest). Other names are measured whole.
class NameWidths {
public:
  explicit NameWidths(const QFont& font) : metrics_(font) {
    // The 128 ASCII advances are measured once per NameWidths, that is once for each ShowResults.
    for (int c = 0; c < 128; ++c)
      advance_[c] = metrics_.horizontalAdvance(QChar(c));
  }
  int Width(std::string_view name) const {
    int width = 0;
    for (const char ch : name) {
      const auto byte = static_cast<unsigned char>(ch);
      // The first byte of 128 or more drops the running sum and measures the whole name; an ASCII
      // name such as "a.txt" is the sum of five stored advances.
      if (byte >= 128) return metrics_.horizontalAdvance(FromBytes(name));
      width += advance_[byte];
    }
    return width;
  }

private:
  QFontMetrics metrics_;
  int advance_[128];
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Row texts

QColor RowBackground(std::uint32_t colour) {
  // Only exactly 0xFFFFFF is white; every other value draws light blue.
  return colour == 0xFFFFFF ? QColor(Qt::white) : kLightBlue;
}

QString PercentColumnText(const TCandidateRec& record) {
  // A row whose GroupFirst is set shows ">" in place of a percentage.
  if (record.GroupFirst != 0) return QStringLiteral(">");
  return QString::number(record.MatchPercent) + QLatin1Char('%');
}

QString InfoDateText(const TCandidateRec& record, int dateView) {
  if (dateView == 0) return QString();
  // Date view 0 shows no date; any other date text is cut to 31 characters.
  return FromBytes(ResultDateText(record, dateView)).left(31);
}

QString InfoSizeText(const TCandidateRec& record) {
  return FromBytes(ResultSizeText(record));
}

// ---------------------------------------------------------------------------------------------
// Model

TResultModel::TResultModel(QObject* parent) : QAbstractListModel(parent) {}

TResultModel::~TResultModel() = default;

int TResultModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent index has no children.
  return parent.isValid() ? 0 : Count();
}

QVariant TResultModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // An invalid index gives row -1, which the validity check catches.
  if (!index.isValid() || row >= Count()) return {};
  switch (role) {
  case Qt::DisplayRole:
    return FromBytes(Name(row));
  case Qt::CheckStateRole:
    return Checked(row) ? Qt::Checked : Qt::Unchecked;
  case RecordRole:
    // The record is handed out as a pointer, not as a copy.
    return QVariant::fromValue(static_cast<const void*>(Record(row)));
  default:
    return {};
  }
}

bool TResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check state is editable, and only on enabled rows that have a record; any state other
  // than Qt::Checked unchecks the row.
  if (role != Qt::CheckStateRole || !index.isValid()) return false;
  const int row = index.row();
  if (!RowEnabled(row) || Record(row) == nullptr) return false;
  SetChecked(row, value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every row can be selected (the preview and the commands follow it); only enabled rows
  // can be checked.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (RowEnabled(index.row())) f |= Qt::ItemIsUserCheckable;
  return f;
}

std::string TResultModel::Path(int row) const {
  // A row outside the model gives an empty path.
  if (row < 0 || row >= Count()) return {};
  return Rows().Path(row);
}

bool TResultModel::Checked(int row) const {
  // checked_ and enabled_ hold one byte per row; a row outside them reads as unchecked or
  // disabled.
  return row >= 0 && static_cast<std::size_t>(row) < checked_.size() && checked_[row] != 0;
}

void TResultModel::SetChecked(int row, bool checked) {
  if (row < 0 || static_cast<std::size_t>(row) >= checked_.size()) return;
  // An unchanged state emits no dataChanged.
  if ((checked_[row] != 0) == checked) return;
  checked_[row] = checked ? 1 : 0;
  RowsChanged(row, row);
}

bool TResultModel::RowEnabled(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < enabled_.size() && enabled_[row] != 0;
}

void TResultModel::SetRowEnabled(int row, bool enabled) {
  if (row < 0 || static_cast<std::size_t>(row) >= enabled_.size()) return;
  enabled_[row] = enabled ? 1 : 0;
  RowsChanged(row, row);
}

// Clears the checks from the given row to the end, but handled rows, placeholder rows and disabled
// rows keep theirs. One dataChanged then covers the whole range.
void TResultModel::UncheckFrom(int row) {
  if (row < 0 || row >= Count()) return;
  for (int i = row; i < Count(); ++i) {
    const TCandidateRec* rec = Record(i);
    if (rec == nullptr || rec->Handled != 0 || rec->Placeholder != 0 || !RowEnabled(i)) continue;
    checked_[i] = 0;
  }
  RowsChanged(row, Count() - 1);
}

void TResultModel::RowsChanged(int first, int last) {
  // An empty or out-of-range span emits nothing.
  if (first > last || first < 0 || last >= Count()) return;
  emit dataChanged(index(first), index(last));
}

void TResultModel::Clear() {
  // The reset brackets the exchange of rows and flags, so the views drop every index they held.
  beginResetModel();
  ClearResults();
  checked_.clear();
  enabled_.clear();
  endResetModel();
}

int TResultModel::TakeGroupedCandidates() {
  beginResetModel();
  const int rows = TransferResults();
  // Every row starts unchecked and enabled; placeholder rows are then disabled, so flags() makes
  // them uncheckable.
  checked_.assign(static_cast<std::size_t>(rows), 0);
  enabled_.assign(static_cast<std::size_t>(rows), 1);
  for (int i = 0; i < rows; ++i)
    if (Record(i)->Placeholder != 0) enabled_[i] = 0;
  endResetModel();
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Drawing

TResultDelegate::TResultDelegate(TResultArea* area, Column column, QObject* parent)
    : QStyledItemDelegate(parent), area_(area), column_(column) {}

QSize TResultDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The info column asks for 1 pixel so that it never scrolls sideways; the file column asks for
  // the area's extent, so FileBox's horizontal scroll bar reaches the widest name.
  if (column_ == Column::Info) return {1, kResultRowHeight};
  return {area_->HorizontalExtent(), kResultRowHeight};
}

QRect TResultDelegate::CheckRect(const QRect& rect) {
  const int side = 13;
  // A 13-pixel box, centred vertically in the row and horizontally in the check area, then moved
  // one pixel right.
  return {rect.left() + (kCheckAreaWidth - side) / 2 + 1, rect.top() + (rect.height() - side) / 2,
          side, side};
}

void TResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const int row = index.row();
  if (area_->Model->Record(row) == nullptr) return; // a row without a record draws nothing
  // Saving and restoring keeps the pen and font set here from leaking into the next row's
  // painting.
  painter->save();
  if (column_ == Column::File)
    PaintFile(painter, option, row);
  else
    PaintInfo(painter, option, row);
  painter->restore();
}

void TResultDelegate::PaintRowBase(QPainter* painter, const QStyleOptionViewItem& option, int row,
                                   int lineLeft) const {
  const TResultModel* model = area_->Model;
  const TCandidateRec* rec = model->Record(row);
  const QRect& r = option.rect;
  painter->fillRect(r, RowBackground(rec->Colour));
  // A separator is drawn at the bottom only when the next row starts a group, so lines fall
  // between groups; the last row has no next record and gets none.
  const TCandidateRec* next = model->Record(row + 1);
  if (next != nullptr && next->GroupFirst != 0) {
    painter->setPen(kSeparator);
    painter->drawLine(lineLeft, r.bottom(), r.right(), r.bottom());
  }
  QColor text = option.palette.color(QPalette::Text);
  // Disabled rows take the disabled text colour, and selection overrides both with blue.
  if (!model->RowEnabled(row)) text = option.palette.color(QPalette::Disabled, QPalette::Text);
  if (option.state & QStyle::State_Selected) text = kSelectedText;
  painter->setPen(text);
  painter->setFont(option.font);
}

void TResultDelegate::PaintFile(QPainter* painter, const QStyleOptionViewItem& option,
                                int row) const {
  const TResultModel* model = area_->Model;
  const TCandidateRec* rec = model->Record(row);
  const QRect& full = option.rect;
  PaintRowBase(painter, option, row, full.left());

  QStyleOptionButton box;
  box.rect = CheckRect(full);
  box.state = model->Checked(row) ? QStyle::State_On : QStyle::State_Off;
  // Only enabled rows get State_Enabled, so placeholder boxes are drawn greyed.
  if (model->RowEnabled(row)) box.state |= QStyle::State_Enabled;
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

  // The row proper starts after the check box.
  const QRect r = full.adjusted(kCheckAreaWidth, 1, 0, 0);
  int nameLeft = r.left() + kNameOffset;
  // The percentage column appears only when the shown search ran below 100%, the same test
  // ShowResults uses for the extent.
  if (area_->ShownOptions().Percent < 100) {
    const QRect percent(r.left(), r.top(), kPercentColumnWidth, r.height());
    painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter, PercentColumnText(*rec).left(7));
    nameLeft = r.left() + kNameAfterPercent;
  }
  // The width never goes below 0 when the row is narrower than the name's start.
  const QRect name(nameLeft, r.top(), std::max(0, r.right() - nameLeft + 1), r.height());
  painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    FromBytes(model->Name(row)));
  if (option.state & QStyle::State_HasFocus) {
    // The focus frame spans the row after the check area and is drawn over the row's own
    // background.
    QStyleOptionFocusRect focus;
    focus.rect = r;
    focus.state = option.state;
    focus.backgroundColor = RowBackground(rec->Colour);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

void TResultDelegate::PaintInfo(QPainter* painter, const QStyleOptionViewItem& option,
                                int row) const {
  const TCandidateRec* rec = area_->Model->Record(row);
  const QRect& full = option.rect;
  PaintRowBase(painter, option, row, full.left());
  const QRect r = full.adjusted(0, 1, 0, 0);
  // The date is drawn from the left after kDateOffset, and the size is right-aligned within the
  // same rectangle.
  if (area_->DateView != 0) {
    const QRect date = r.adjusted(kDateOffset, 0, 0, 0);
    painter->drawText(date, Qt::AlignLeft | Qt::AlignVCenter, InfoDateText(*rec, area_->DateView));
  }
  painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, InfoSizeText(*rec));
}

bool TResultDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Only checkable rows of the file column react; returning false lets the view handle the event
  // as usual, so a click beside the box still selects the row.
  if (column_ != Column::File || !(model->flags(index) & Qt::ItemIsUserCheckable)) return false;
  const bool checked = model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
  const Qt::CheckState flipped = checked ? Qt::Unchecked : Qt::Checked;
  switch (event->type()) {
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QRect area(option.rect.left(), option.rect.top(), kCheckAreaWidth, option.rect.height());
    // Only a left click inside the check area toggles the box.
    if (!area.contains(mouse->position().toPoint())) return false;
    // A double click on the box toggles once (its first click did already).
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return model->setData(index, flipped, Qt::CheckStateRole);
  }
  case QEvent::KeyPress: {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Space or Select toggles the current row's box.
    if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
    return model->setData(index, flipped, Qt::CheckStateRole);
  }
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Preview hooks

ResultPreviewHooks& ResultPreview() {
  // A function-local static, created on first use; its hooks stay empty until ResetResultPreview
  // fills them.
  static ResultPreviewHooks hooks = [] {
    ResultPreviewHooks h;
    return h;
  }();
  return hooks;
}

void ResetResultPreview() {
  ResultPreviewHooks& h = ResultPreview();
  // The defaults forward to the image preview functions; callers can replace any member through
  // the reference and call this to get the defaults back.
  h.show = [](int key, const std::vector<std::string>& paths) {
    return ShowImagePreview(key, &paths);
  };
  h.close = [](bool forget) { CloseImagePreview(forget); };
  h.contains = [](const QPoint& globalPos) { return ImagePreviewContains(globalPos); };
  h.scroll = [](int delta) { ScrollThumbnails(delta); };
}

namespace {
// Its constructor runs during static initialisation, and ResultPreview creates the struct on first
// use, so the default hooks exist before any row is selected.
struct PreviewInit {
  PreviewInit() { ResetResultPreview(); }
} previewInit;
} // namespace

// ---------------------------------------------------------------------------------------------
// The result area

namespace {

TResultBox* MakeBox(QWidget* parent, const char* name) {
  auto* box = new TResultBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // Uniform item sizes let the view lay out many rows without asking for each row's size.
  // Scrolling per item makes the vertical bar's value a row number, which TopRow relies on. The
  // boxes' own vertical bars are hidden in favour of the area's single bar.
  box->setUniformItemSizes(true);
  box->setLayoutMode(QListView::SinglePass);
  box->setSelectionMode(QAbstractItemView::SingleSelection);
  box->setEditTriggers(QAbstractItemView::NoEditTriggers);
  box->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  box->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  box->setFrameShape(QFrame::NoFrame);
  return box;
}

} // namespace

TResultBox::TResultBox(QWidget* parent) : QListView(parent) {}

void TResultBox::SetBottomRoom(int pixels) {
  // Negative room is held at 0, and an unchanged value skips the margin update.
  pixels = std::max(0, pixels);
  if (pixels == bottomRoom_) return;
  bottomRoom_ = pixels;
  setViewportMargins(0, 0, 0, pixels);
}

void TResultBox::focusInEvent(QFocusEvent* event) {
  // The item view would make the first row current here.
  if (currentIndex().isValid()) {
    QListView::focusInEvent(event);
    return;
  }
  // With no current row, the scroll area's handler is used and the item view's is skipped, so the
  // input-method attribute and the repaint are done here.
  QAbstractScrollArea::focusInEvent(event);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->update();
}

TResultArea::TResultArea(QWidget* window, TPanel* panel, QMenu* popup, QTimer* syncTimer)
    : QObject(panel), window_(window), popup_(popup) {
  Model = new TResultModel(this);

  // The panel holds a splitter (FileBox inside SelBoxPanelB, then InfoBox) with the shared scroll
  // bar to its right.
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  SelSplitter = new QSplitter(Qt::Horizontal, panel);
  SelSplitter->setObjectName(QStringLiteral("SelSplitter"));
  SelSplitter->setChildrenCollapsible(false);
  SelBoxPanelB = new TPanel(SelSplitter);
  SelBoxPanelB->setObjectName(QStringLiteral("SelBoxPanelB"));
  auto* fill = new QHBoxLayout(SelBoxPanelB);
  fill->setContentsMargins(0, 0, 0, 0);
  FileBox = MakeBox(SelBoxPanelB, "FileBox");
  fill->addWidget(FileBox);
  InfoBox = MakeBox(SelSplitter, "InfoBox");
  InfoBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SelSplitter->addWidget(SelBoxPanelB);
  SelSplitter->addWidget(InfoBox);
  // Only the file side grows with the splitter; InfoBox keeps its width.
  SelSplitter->setStretchFactor(0, 1);
  SelSplitter->setStretchFactor(1, 0);
  ScrollBar = new QScrollBar(Qt::Vertical, panel);
  ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
  // The bar stays hidden until UpdateScrollRange finds rows.
  ScrollBar->setVisible(false);
  row->addWidget(SelSplitter, 1);
  row->addWidget(ScrollBar);

  for (QListView* box : {FileBox, InfoBox}) {
    box->setModel(Model);
    // The viewport filter catches right clicks and FileBox's resizes; the box filter catches key
    // presses and InfoBox's resizes.
    box->viewport()->installEventFilter(this);
    box->installEventFilter(this);
    connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& p) {
      if (popup_ != nullptr) popup_->popup(box->viewport()->mapToGlobal(p));
    });
    connect(box, &QAbstractItemView::clicked, this, [this] { BoxClick(); });
    // Scrolling either box moves both of them and the shared bar.
    connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this, box] { SyncFrom(box); });
  }
  FileBox->setItemDelegate(new TResultDelegate(this, TResultDelegate::Column::File, FileBox));
  InfoBox->setItemDelegate(new TResultDelegate(this, TResultDelegate::Column::Info, InfoBox));
  // One selection for both boxes: a row chosen in one is chosen in the other.
  InfoBox->setSelectionModel(FileBox->selectionModel());
  connect(FileBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now) {
            // A current row moved by keyboard also becomes the selected row, and the preview
            // follows it.
            if (now.isValid())
              FileBox->selectionModel()->select(now, QItemSelectionModel::ClearAndSelect);
            BoxClick();
          });
  connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarScroll(v); });
  SetInfoBoxWidth(kInfoBoxStartWidth);
  if (syncTimer != nullptr) {
    connect(syncTimer, &QTimer::timeout, this, [this] { BoxSyncTimerTimer(); });
    syncTimer->start();
  }
}

int TResultArea::PageRows() const {
  // At least one row, even when the viewport is shorter than a row.
  return std::max(1, FileBox->viewport()->height() / kResultRowHeight);
}

int TResultArea::ItemIndex() const {
  const QModelIndex current = FileBox->currentIndex();
  // -1 when there is no current row.
  return current.isValid() ? current.row() : -1;
}

void TResultArea::SetItemIndex(int row) {
  QItemSelectionModel* selection = FileBox->selectionModel();
  // A row outside the model clears both the selection and the current row.
  if (row < 0 || row >= Model->Count()) {
    selection->clearSelection();
    selection->clearCurrentIndex();
    return;
  }
  selection->setCurrentIndex(Model->index(row), QItemSelectionModel::ClearAndSelect);
}

int TResultArea::TopRow() const {
  return FileBox->verticalScrollBar()->value();
}

int TResultArea::MaxTopRow() const {
  // The lowest maximum wins; the shared bar counts only while it is visible.
  int top =
      std::min(FileBox->verticalScrollBar()->maximum(), InfoBox->verticalScrollBar()->maximum());
  if (ScrollBar->isVisible()) top = std::min(top, ScrollBar->maximum());
  return std::max(0, top);
}

// One top row for both boxes and the scroll bar, bounded by the lowest maximum among them, so
// that a box that could scroll further never runs ahead of the other.
void TResultArea::SetTopRow(int row) {
  // Each setValue emits valueChanged, which comes back through SyncFrom or ScrollBarScroll;
  // syncing_ stops that loop. Asked for row 500 with a lowest maximum of 480, all three move to
  // 480.
  if (syncing_) return;
  syncing_ = true;
  const int top = std::clamp(row, 0, MaxTopRow());
  for (QListView* box : {static_cast<QListView*>(FileBox), static_cast<QListView*>(InfoBox)})
    box->verticalScrollBar()->setValue(top);
  ScrollBar->setValue(top);
  syncing_ = false;
}

void TResultArea::SyncFrom(QListView* box) {
  // Ignores the scroll signals that SetTopRow itself sets off.
  if (syncing_) return;
  SetTopRow(box->verticalScrollBar()->value());
}

void TResultArea::ScrollBarScroll(int position) {
  SetTopRow(position);
}

void TResultArea::BoxSyncTimerTimer() {
  // Catches drift the signals missed: when the tops differ, InfoBox's top wins if it has the
  // focus, FileBox's top otherwise.
  const int fileTop = FileBox->verticalScrollBar()->value();
  const int infoTop = InfoBox->verticalScrollBar()->value();
  if (fileTop == infoTop) return;
  SetTopRow(InfoBox->hasFocus() ? infoTop : fileTop);
}

void TResultArea::UpdateScrollRange() {
  const int rows = Model->Count();
  if (rows == 0) {
    ScrollBar->setVisible(false);
    return;
  }
  // The page is at most one less than the row count. With 1000 rows and a 25-row page the range is
  // 0..975 with a step of 25; with 10 rows the page becomes 9 and the range 0..1.
  const int page = std::min(PageRows(), rows - 1);
  ScrollBar->setPageStep(std::max(page, 1));
  ScrollBar->setSingleStep(1);
  // The position is the top row; the last page is reached when the last row is at the bottom.
  ScrollBar->setRange(0, std::max(0, rows - std::max(page, 1)));
  ScrollBar->setVisible(true);
}

void TResultArea::MatchRowAreas() {
  // A horizontal scroll bar under the names takes room from FileBox's rows; InfoBox leaves the
  // same room empty, so both boxes show the same rows and end on the same last row.
  InfoBox->SetBottomRoom(InfoBox->contentsRect().height() - FileBox->viewport()->height());
}

void TResultArea::SelBoxPanelBResize() {
  // Row areas are matched first, so the range and MaxTopRow see the new maxima; the current top is
  // then held within them.
  MatchRowAreas();
  if (Model->Count() > 0) UpdateScrollRange();
  SetTopRow(TopRow());
  FileBox->viewport()->update();
  InfoBox->viewport()->update();
}

void TResultArea::SetInfoBoxWidth(int width) {
  QList<int> sizes = SelSplitter->sizes();
  // Before the first layout the sizes add up to 0, so the splitter's width is used, or width + 1
  // when that is larger. With 800 and width 200, the file side gets 600; it always keeps at least
  // 1.
  int total = 0;
  for (int s : sizes)
    total += s;
  if (total <= 0) total = std::max(SelSplitter->width(), width + 1);
  SelSplitter->setSizes({std::max(1, total - width), width});
  InfoBox->resize(width, InfoBox->height());
}

void TResultArea::SetDateView(int view) {
  // The view is held within 0..2, the indexes of kInfoBoxWidths.
  DateView = std::clamp(view, 0, 2);
  SetInfoBoxWidth(kInfoBoxWidths[DateView]);
  InfoBox->viewport()->update();
}

void TResultArea::ClearResults() {
  Model->Clear();
  // With the extent at 0, the file column asks for no width until the next ShowResults.
  extent_ = 0;
}

int TResultArea::ShowResults() {
  // The options of the search that produced the rows, not the current controls, decide the
  // percentage column and the preview from here on.
  shown_ = SearchSession().LastSeekOptions;
  const int rows = Model->TakeGroupedCandidates();
  // Only names longer than half the longest one measured so far are measured: a shorter name
  // is rarely wider.
  NameWidths widths(FileBox->font());
  int widest = 0;
  std::size_t widestLength = 0;
  for (int i = 0; i < rows; ++i) {
    const std::string_view name = Model->Name(i);
    // Lengths are compared in bytes: after a 40-byte name, names of 20 bytes or fewer are skipped.
    if (name.size() <= widestLength / 2) continue;
    const int width = widths.Width(name);
    if (width <= widest) continue;
    widest = width;
    widestLength = name.size();
  }
  const int nameLeft = shown_.Percent < 100 ? kNameAfterPercent : kNameOffset;
  // With the percentage column and a widest name of 300 pixels, the extent is kCheckAreaWidth + 52
  // + 300 + 20.
  extent_ = kCheckAreaWidth + nameLeft + widest + kExtentRoom;
  // The layout runs again, so the views read the new size hint.
  FileBox->doItemsLayout();
  InfoBox->doItemsLayout();

  SetTopRow(0);
  UpdateScrollRange();
  // The bar is set to row 0 again once its new range is in place.
  if (rows > 0) ScrollBar->setValue(0);
  // A window too narrow for the widest name is maximised once, right after the search.
  if (rows > 0 && !window_->isMaximized() && !window_->isMinimized() &&
      FileBox->viewport()->width() < extent_)
    window_->showMaximized();
  return rows;
}

void TResultArea::BoxClick() {
  // The shared bar follows the box's top before the preview is refreshed.
  ScrollBar->setValue(TopRow());
  UpdatePreview();
}

void TResultArea::UpdatePreview() {
  if (!PreviewOn) return;
  const int row = ItemIndex();
  const TCandidateRec* rec = Model->Record(row);
  if (rec == nullptr) return;
  const int group = rec->Group;
  // The group's bounds are found by walking up and down while neighbours share the selected row's
  // Group.
  int first = row;
  while (first > 0 && Model->Record(first - 1) != nullptr &&
         Model->Record(first - 1)->Group == group)
    --first;
  int last = row;
  while (Model->Record(last + 1) != nullptr && Model->Record(last + 1)->Group == group)
    ++last;
  const bool identical = shown_.CompareContents && shown_.Percent == 100;
  std::vector<std::string> paths;
  for (int i = first; i <= last; ++i) {
    const TCandidateRec* r = Model->Record(i);
    if (r->Handled != 0 || r->Placeholder != 0) continue;
    const std::string path = Model->Path(i);
    // A row is shown if it has a fingerprint id above 0 or its path is an image; handled and
    // placeholder rows are skipped.
    if (r->FingerprintId <= 0 && !IsImageFile(path)) continue;
    paths.push_back(path);
    if (identical) break; // identical files: one picture says it all
  }
  ResultPreviewHooks& preview = ResultPreview();
  if (paths.empty()) {
    // With nothing to show, the preview is closed with false.
    if (preview.close) preview.close(false);
    return;
  }
  if (preview.show && preview.show(group, paths)) {
    window_->activateWindow(); // the focus, not the stacking: the preview stays in front
  }
}

bool TResultArea::MouseWheel(const QPoint& globalPos, int delta) {
  ResultPreviewHooks& preview = ResultPreview();
  // Over the preview the wheel scrolls its thumbnails. Otherwise it scrolls the boxes only when
  // the panel is visible, the delta is not 0 and the pointer is at or below the panel's top; a
  // positive delta moves up two rows.
  if (preview.contains && preview.contains(globalPos)) {
    if (preview.scroll) preview.scroll(delta);
    return true;
  }
  auto* panel = qobject_cast<QWidget*>(parent());
  if (panel == nullptr || !panel->isVisible() || delta == 0) return false;
  const QPoint local = window_->mapFromGlobal(globalPos);
  if (local.y() < panel->mapTo(window_, QPoint(0, 0)).y()) return false;
  SetTopRow(std::max(0, TopRow() + (delta > 0 ? -kWheelRows : kWheelRows)));
  return true;
}

bool TResultArea::EscapeInBox() {
  QWidget* focus = QApplication::focusWidget();
  // True only while a result box has the focus; the preview is then closed with false and Escape
  // counts as handled.
  if (focus != FileBox && focus != InfoBox) return false;
  ResultPreviewHooks& preview = ResultPreview();
  if (preview.close) preview.close(false);
  return true;
}

bool TResultArea::eventFilter(QObject* watched, QEvent* event) {
  const bool fileView = watched == FileBox->viewport();
  const bool infoView = watched == InfoBox->viewport();
  if (event->type() == QEvent::MouseButtonPress && (fileView || infoView)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton) return false;
    // The row under the mouse becomes the selected one (none outside every row), so that the
    // popup's commands act on it.
    QListView* box = fileView ? FileBox : InfoBox;
    // A right click outside every row gives an invalid index, which clears the selection.
    const QModelIndex at = box->indexAt(mouse->position().toPoint());
    box->setFocus(Qt::MouseFocusReason);
    SetItemIndex(at.isValid() ? at.row() : -1);
    BoxClick();
    return true;
  }
  if (event->type() == QEvent::KeyPress && (watched == FileBox || watched == InfoBox)) {
    // No incremental search: typed letters do not move the selection.
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Space still reaches the check-box toggle, and Control or Alt shortcuts pass through.
    if (!text.isEmpty() && text.at(0).isPrint() && key->key() != Qt::Key_Space &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return true;
  }
  // Either resize re-matches the row areas and the scroll range; returning false lets every event
  // continue.
  if (event->type() == QEvent::Resize && (watched == FileBox->viewport() || watched == InfoBox))
    SelBoxPanelBResize();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Row commands

void TResultArea::OpenSelectedFile() {
  const int row = ItemIndex();
  // Nothing happens without a record for the current row.
  if (Model->Record(row) == nullptr) return;
  OpenUrl(LocalUrl(Model->Path(row))); // a failure (file gone meanwhile) is not reported
}

void TResultArea::ShowSelectedFolder() {
  const int row = ItemIndex();
  if (Model->Record(row) == nullptr) return;
  // The folder part of the row's path is opened as a local folder.
  OpenUrl(LocalUrl(std::string(FolderPart(Model->Path(row)))));
}

void TResultArea::CopySelectedPath() {
  const int row = ItemIndex();
  if (Model->Record(row) == nullptr) return;
  // The path's bytes go to the clipboard as UTF-8 text.
  QApplication::clipboard()->setText(FromBytes(Model->Path(row)));
}

void TResultArea::DelSelFromHere1Click() {
  // Unchecks from the selected row down; with no selection, ItemIndex gives -1 and UncheckFrom
  // returns at once.
  Model->UncheckFrom(ItemIndex());
}

} // namespace vellamor
