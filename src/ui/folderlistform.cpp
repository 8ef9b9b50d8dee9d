/*
 * Offers the folders that hold the result list's files as a ticked list, and turns the folders the
 * user unticks into the folders whose files are kept. DeletionFolderList reduces the file paths to
 * distinct folders in case-insensitive order. ChooseDeletionFolders hands that list to the one
 * TFoldersForm through Prepare, runs the dialog modally or through the test hook, and reads the
 * ticks back from TFolderListModel. The model keeps each folder's bytes, its display text and its
 * tick side by side, indexed by row. Changes of selection or ticks, and model resets, all feed
 * UpdateSubfoldersBtn, which keeps the subfolder button in step with the selected row.
 */
#include "ui/folderlistform.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "platform/paths.h"
#include "ui/formtools.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

using FoldersFormInstance = TFormInstance<TFoldersForm>;

// A folder as the list shows it: invalid UTF-8 becomes replacement characters and control
// characters their visible marks (U+2400 ...), so that every folder takes one line.
QString ShownFolder(const std::string& folder) {
  // QString::fromUtf8 turns malformed UTF-8 into replacement characters, so any byte string yields
  // displayable text.
  QString text = QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
  for (QChar& c : text) {
    // C0 controls map onto the Control Pictures block by offset: a tab (0x09) becomes U+2409 and a
    // newline (0x0A) becomes U+240A.
    if (c.unicode() < 0x20) c = QChar(static_cast<char16_t>(0x2400 + c.unicode()));
    // DEL lies outside that run of codes, so it gets its own mark.
    if (c.unicode() == 0x7F) c = QChar(static_cast<char16_t>(0x2421));
  }
  return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFolderListModel

void TFolderListModel::SetFolders(std::vector<std::string> folders) {
  // The reset brackets the swap of all three vectors, so attached views drop their old rows and
  // never read folders_, shown_ and checked_ while their sizes differ.
  beginResetModel();
  folders_ = std::move(folders);
  shown_.clear();
  shown_.reserve(folders_.size());
  // The display text is computed once here, so data() only has to index shown_, even for long
  // lists.
  for (const std::string& folder : folders_)
    shown_.push_back(ShownFolder(folder));
  // Every folder starts ticked, and checked_ is always as long as folders_.
  checked_.assign(folders_.size(), 1);
  endResetModel();
}

void TFolderListModel::SetChecked(int row, bool checked) {
  // Out-of-range rows and unchanged ticks return early, so dataChanged fires only for a real
  // change.
  if (row < 0 || row >= Count() || Checked(row) == checked) return;
  checked_[static_cast<std::size_t>(row)] = checked ? 1 : 0;
  const QModelIndex i = index(row);
  emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TFolderListModel::UncheckWithPrefix(const std::string& prefix) {
  int first = -1;
  int last = -1;
  for (int row = 0; row < Count(); ++row) {
    // Rows that are already unticked are skipped, so they neither change nor widen the range that
    // is reported.
    if (!Checked(row) || !PathHasPrefix(Folder(row), prefix)) continue;
    checked_[static_cast<std::size_t>(row)] = 0;
    if (first < 0) first = row;
    last = row;
  }
  // One signal covers the first to the last changed row, including any unchanged rows between
  // them: unticking rows 2 and 5 reports rows 2 to 5.
  if (first >= 0) emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
}

int TFolderListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so only the invisible root has rows.
  return parent.isValid() ? 0 : Count();
}

QVariant TFolderListModel::data(const QModelIndex& index, int role) const {
  // Invalid or out-of-range indexes answer an empty QVariant, as do all roles other than the text
  // and the tick.
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole) return shown_[static_cast<std::size_t>(index.row())];
  if (role == Qt::CheckStateRole) return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TFolderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the tick can be written; the text is never edited.
  if (!index.isValid() || role != Qt::CheckStateRole) return false;
  // Any state other than Qt::Checked, partially checked included, unticks the row.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  // RowToggled is emitted even when SetChecked found nothing to change, so the clicked row is
  // still selected.
  emit RowToggled(index.row());
  return true;
}

Qt::ItemFlags TFolderListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // There is no ItemIsEditable flag, so rows can be ticked and selected but their text cannot be
  // edited.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
         Qt::ItemNeverHasChildren;
}

// ---------------------------------------------------------------------------------------------
// TFoldersForm

TFoldersForm::TFoldersForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FoldersForm"));
  setWindowTitle(QStringLiteral("Löschbare Ordner wählen"));
  setModal(true);
  setSizeGripEnabled(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The builders run from top to bottom, which is also the tab order; the folder box gets stretch
  // 1, so it alone takes any extra height.
  column->addWidget(CreateTopPanel());
  column->addWidget(CreateFolderBox(), 1);
  column->addWidget(CreateSubfolderPanel());
  column->addWidget(CreateOkPanel());
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  column->addWidget(StatusBar1);
  // ConnectHandlers uses Box, BoxItems and both buttons, so it can only run after every builder
  // has finished.
  ConnectHandlers();
  // Translation runs once every control exists and has its name.
  MLTranslateForm(this);
  resize(560, 460);
}

// What the dialog is for (nothing is deleted here) and what to tick.
TPanel* TFoldersForm::CreateTopPanel() {
  TopPanel = Named(new TPanel(this), "TopPanel");
  auto* lines = new QVBoxLayout(TopPanel);
  lines->setContentsMargins(8, 6, 8, 6);
  Label4 = Named(new QLabel(QStringLiteral("Dieses Fenster dient nur für eine Vorauswahl. Es "
                                           "wird hier noch nichts gelöscht !!!"),
                            TopPanel),
                 "Label4");
  QFont bold = Label4->font();
  bold.setBold(true);
  Label4->setFont(bold);
  Label1 = Named(new QLabel(QStringLiteral("Folgende Ordner enthalten doppelte Dateien"), TopPanel),
                 "Label1");
  Label2 = Named(new QLabel(QStringLiteral("Markieren Sie die Ordner, in denen Dateien zur "
                                           "Löschung vorausgewählt werden sollen"),
                            TopPanel),
                 "Label2");
  Label3 = Named(new QLabel(QStringLiteral("Bei Ordnern mit wichtigen Originalen sollten Sie "
                                           "hingegen die Auswahl entfernen"),
                            TopPanel),
                 "Label3");
  for (QLabel* line : {Label4, Label1, Label2, Label3})
    lines->addWidget(line);
  return TopPanel;
}

// The folders with their ticks (a list model: thousands of folders cost nothing to show).
QListView* TFoldersForm::CreateFolderBox() {
  Box = Named(new QListView(this), "Box");
  BoxItems = new TFolderListModel(this);
  // The model is parented to the form, so it lives and dies with the dialog.
  Box->setModel(BoxItems);
  Box->setSelectionMode(QAbstractItemView::SingleSelection);
  Box->setUniformItemSizes(true); // long lists lay out without measuring every row
  Box->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return Box;
}

// The button that unticks the selected folder's subfolders too.
TPanel* TFoldersForm::CreateSubfolderPanel() {
  Panel3 = Named(new TPanel(this), "Panel3");
  auto* subRow = new QHBoxLayout(Panel3);
  subRow->setContentsMargins(8, 4, 8, 4);
  SubfoldersBtn =
      Named(new QPushButton(
                QStringLiteral("auch in dessen Unterordnern soll nichts gelöscht werden"), Panel3),
            "SubfoldersBtn");
  // With auto-default off, this button does not take over Enter when it has focus; Enter stays
  // with OkBtn.
  SubfoldersBtn->setAutoDefault(false);
  subRow->addWidget(SubfoldersBtn);
  subRow->addStretch(1);
  return Panel3;
}

// The OK button stays centred however the dialog is resized.
TPanel* TFoldersForm::CreateOkPanel() {
  OkPanel = Named(new TPanel(this), "OkPanel");
  auto* okRow = new QHBoxLayout(OkPanel);
  okRow->setContentsMargins(8, 6, 8, 6);
  OkBtn = Named(new QPushButton(QStringLiteral("Ok, weiter zur Einzelauswahl"), OkPanel), "OkBtn");
  // As the default button, OkBtn answers Enter anywhere in the dialog.
  OkBtn->setDefault(true);
  okRow->addStretch(1);
  okRow->addWidget(OkBtn);
  okRow->addStretch(1);
  return OkPanel;
}

void TFoldersForm::ConnectHandlers() {
  // Changes of the current index, the selection and the ticks, plus model resets, all route to
  // BoxClick, so the subfolder button follows every way the selected row or its tick can change.
  connect(Box->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { BoxClick(); });
  connect(Box->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { BoxClick(); });
  connect(BoxItems, &QAbstractItemModel::dataChanged, this, [this] { BoxClick(); });
  // A click on a tick box leaves the view's selection alone; the item clicked becomes the
  // selected one, so that the subfolder button acts on it.
  connect(BoxItems, &TFolderListModel::RowToggled, this, [this](int row) { SelectRow(row); });
  connect(BoxItems, &QAbstractItemModel::modelReset, this, [this] { BoxClick(); });
  connect(SubfoldersBtn, &QPushButton::clicked, this, [this] { SubfoldersBtnClick(); });
  // OK only accepts the dialog; ChooseDeletionFolders reads the ticks after exec returns.
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TFoldersForm::Prepare(std::vector<std::string> folders) {
  // The model reset leaves the view with no selection.
  BoxItems->SetFolders(std::move(folders));
  // With nothing selected, the button starts disabled, which is what UpdateSubfoldersBtn would
  // decide.
  SubfoldersBtn->setEnabled(false);
  Box->setFocus();
}

int TFoldersForm::SelectedRow() const {
  const QModelIndex current = Box->currentIndex();
  // A current index alone is not enough: the view can keep a current row that is no longer
  // selected, and that counts as no selection.
  if (!current.isValid() || !Box->selectionModel()->isSelected(current)) return -1;
  return current.row();
}

void TFoldersForm::SelectRow(int row) {
  Box->setCurrentIndex(BoxItems->index(row));
}

void TFoldersForm::UpdateSubfoldersBtn() {
  const int row = SelectedRow();
  // The button is enabled only for a selected, unticked row; while the selected folder is still
  // ticked, nothing is offered.
  SubfoldersBtn->setEnabled(row >= 0 && !BoxItems->Checked(row));
}

void TFoldersForm::UncheckSubfolders() {
  // Selecting "/a/b/" unticks "/a/b/" and "/a/b/c/" but not "/a/bc/", because the prefix carries
  // the trailing slash.
  const int row = SelectedRow();
  if (row < 0) return;
  // Folder texts end in "/", so the prefix covers the folder itself and exactly its subfolders.
  BoxItems->UncheckWithPrefix(BoxItems->Folder(row));
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> DeletionFolderList(const std::vector<std::string>& filePaths) {
  // Folders are deduplicated by PathKey, not by their bytes, so two spellings that share a key
  // yield one entry, the one met first.
  std::unordered_set<std::string> seen;
  seen.reserve(filePaths.size());
  std::vector<std::string> folders;
  for (const std::string& path : filePaths) {
    const std::string_view folder = FolderPart(path);
    // A path without a folder part adds nothing.
    if (folder.empty()) continue;
    std::string key = PathKey(folder);
    if (!seen.insert(key).second) continue;
    folders.emplace_back(folder);
  }
  // Each folder is case-folded once; the sort then compares the folded texts plainly.
  std::vector<QString> folded;
  folded.reserve(folders.size());
  for (const std::string& folder : folders)
    folded.push_back(
        QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())).toCaseFolded());
  // Sorting an array of indexes keeps folders and folded aligned; the strings are moved into place
  // once, afterwards.
  std::vector<std::size_t> order(folders.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = QString::compare(folded[a], folded[b], Qt::CaseSensitive);
    if (c != 0) return c < 0;
    // Ties on the folded text fall back to byte order, so the result is deterministic: with "b/",
    // "A/" and "a/" present, the order is "A/", "a/", "b/".
    return folders[a] < folders[b];
  });
  std::vector<std::string> sorted;
  sorted.reserve(folders.size());
  for (std::size_t i : order)
    sorted.push_back(std::move(folders[i]));
  return sorted;
}

FoldersFormState& FoldersFormHooks() {
  // Shared for the whole run; tests set exec, and ResetFoldersForm clears it.
  static FoldersFormState state;
  return state;
}

void ResetFoldersForm() {
  // The dialog is deleted before the hooks are cleared, and the next call makes a fresh one.
  FoldersFormInstance::Reset();
  FoldersFormHooks() = FoldersFormState{};
}

bool ChooseDeletionFolders(const std::vector<std::string>& filePaths,
                           std::vector<std::string>& keepFolders) {
  // The one dialog, made on first use with the main window as owner; the QPointer lets the code
  // notice if the dialog is deleted during the modal run.
  const QPointer<TFoldersForm> form = FoldersFormInstance::Make(MsgDlg().mainWindow);
  form->Prepare(DeletionFolderList(filePaths));
  // With zero or one folder there is nothing to choose: the dialog is skipped and every row stays
  // ticked, so keepFolders ends up empty.
  if (form->BoxItems->Count() > 1) {
    // When a test hook is set, it stands in for the modal run and decides the result.
    const int result = FoldersFormHooks().exec ? FoldersFormHooks().exec(form) : form->exec();
    if (!form) return false; // the dialog went away with its owner
    if (result != QDialog::Accepted) {
      // Cancelling empties the list, so the kept dialog holds no stale folders, and keepFolders is
      // left untouched.
      form->BoxItems->Clear();
      return false;
    }
  }
  // keepFolders is cleared only once the answer is known to be true.
  keepFolders.clear();
  const TFolderListModel& items = *form->BoxItems;
  for (int row = 0; row < items.Count(); ++row)
    if (!items.Checked(row)) keepFolders.push_back(PathKey(items.Folder(row)));
  // The list is emptied again, so the dialog holds no folders between runs.
  form->BoxItems->Clear();
  return true;
}

TFoldersForm* FoldersForm() {
  // Null until ChooseDeletionFolders has made the dialog, and null again after it has been
  // deleted.
  return FoldersFormInstance::Get();
}

} // namespace vellamor
