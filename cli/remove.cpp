// The removal of vellamor-cli, as the window's selection and delete buttons run it: the
// automatic selection and the user's marks, the guard, the deletion lock, the delete
// confirmation's texts, and the deletion run of the selection core over the result list.
#include "cli/remove.h"

#include "cli/terminal.h"
#include "lang/texttable.h"
#include "search/results.h"
#include "search/searchsession.h"
#include "search/searchtexts.h"
#include "search/selection.h"

namespace vellamor::cli {
namespace {

// The result list's check boxes, and the core's messages on stderr.
class CliSelection final : public SelectionFrontEnd {
public:
  // One check per result-list row, all unchecked at the start.
  explicit CliSelection(int rows) : checks(static_cast<std::size_t>(rows), false) {}

  std::vector<bool> checks;

  // A row outside the list reads as unchecked, and setting it is ignored.
  bool RowChecked(int row) const override {
    return row >= 0 && static_cast<std::size_t>(row) < checks.size() &&
           checks[static_cast<std::size_t>(row)];
  }
  void SetRowChecked(int row, bool checked) override {
    if (row >= 0 && static_cast<std::size_t>(row) < checks.size())
      checks[static_cast<std::size_t>(row)] = checked;
  }
  // '\r' separates the lines, as the message texts of this file do.
  void ShowAllSelectedWarning(int row, const std::string& text) override {
    PrintMessage(text + '\r' + Results().list.Path(row));
  }
  // The command line names the way itself (--remove); the dialog is never asked.
  std::optional<DeletionMode> AskDeleteMode() override { return std::nullopt; }
  void StatusLine(const std::string& line) override { PrintMessage(line); }
  void ReplaceLastStatusLine(const std::string& line) override { PrintMessage(line); }
};

// Anything other than Trash or Delete maps to Hold, None included. It is called only after
// --remove chose a way.
DeletionMode ModeOf(const Options& o) {
  const RemovalWay way = o.remove == RemoveWay::Trash    ? RemovalWay::Trash
                         : o.remove == RemoveWay::Delete ? RemovalWay::Delete
                                                         : RemovalWay::Hold;
  // The links flag goes with the way, so --links applies to every removed file.
  return {way, o.links};
}

// The delete dialog's warning and question, and the caption of its OK button for the way.
std::string ConfirmationText(const Options& o) {
  const AskDeleteText caption = o.remove == RemoveWay::Trash    ? AskDeleteText::RecycleButton
                                : o.remove == RemoveWay::Delete ? AskDeleteText::DeleteButton
                                                                : AskDeleteText::MoveButton;
  // Joins the warning, the own-risk note, the question and the OK caption, with a blank line
  // between the first three.
  return MLText(AskDeleteText::SystemFilesWarning) + "\r\r" + MLText(AskDeleteText::OwnRisk) +
         "\r\r" + MLText(AskDeleteText::RemoveQuestion) + '\r' + MLText(caption);
}

// Failures and any result not listed give "failed". Only Removed depends on dryRun.
const char* ResultWord(RemovalResult result, bool dryRun) {
  switch (result) {
  case RemovalResult::Removed:
    return dryRun ? "would remove" : "removed";
  case RemovalResult::Vanished:
    return "vanished";
  case RemovalResult::Changed:
    return "changed";
  case RemovalResult::FolderReplaced:
    return "folder replaced";
  case RemovalResult::NoKeeper:
    return "no remaining file";
  case RemovalResult::ContentsDiffer:
    return "contents differ";
  default:
    return "failed";
  }
}

} // namespace

bool RemovalAllowedForResult(const Options& o, TerminalFrontEnd& frontEnd) {
  const std::vector<ResultBase>& bases = Results().bases;
  // A missing base gives an empty string, so a result with one base is checked as one folder.
  const std::string base1 = bases.size() > 0 ? bases[0].folder : std::string();
  const std::string base2 = bases.size() > 1 ? bases[1].folder : std::string();
  const std::string warnings = SystemFolderWarnings(base1, base2);
  if (warnings.empty()) return true;
  if (!o.unlock) {
    frontEnd.ShowWarning(warnings + '\r' + MLText(MainText::DeletingDisabled));
    return false;
  }
  // With --unlock the same warnings are shown, but the answer decides; without a terminal and
  // --yes the answer is No.
  return frontEnd.AskYesCancel(warnings + '\r' + MLText(MainText::Continue));
}

int SelectAndRemove(const Options& o, TerminalFrontEnd& frontEnd, const std::vector<int>& marks,
                    std::vector<ResultRow>& rows) {
  const TResultList& list = Results().list;
  CliSelection ui(list.Count());
  // The automatic selection runs first so that the marks read from --apply override it.
  if (o.selectAuto) AutoSelBtnClick(ui);
  for (std::size_t row = 0; row < marks.size() && row < ui.checks.size(); ++row)
    if (marks[row] >= 0) ui.checks[row] = marks[row] == 1;
  for (ResultRow& row : rows)
    row.remove = ui.RowChecked(row.index) ? 1 : 0;
  // Without --remove the marks are set and nothing else runs, which gives --select auto on its own
  // its JSON "remove" flags.
  if (o.remove == RemoveWay::None) return kExitOk;

  // The guard runs before any question, so a group that would lose every file refuses the run even
  // under --yes.
  if (CheckAllSelected(ui)) return kExitFailed;
  bool any = false;
  // Stops at the first checked row with a real file. Checked placeholders alone count as nothing
  // to remove, which returns 0 without asking.
  for (int row = 0; row < list.Count() && !any; ++row) {
    const TCandidateRec* record = list.Record(row);
    any = ui.RowChecked(row) && record != nullptr && record->Placeholder == 0;
  }
  if (!any) return kExitOk;
  // A dry run skips the confirmation because nothing is removed.
  if (!o.dryRun && !frontEnd.AskYesCancel(ConfirmationText(o))) return kExitFailed;

  const DeletionOutcome outcome = RunDeletion(ModeOf(o), ui, o.dryRun);
  for (const auto& [index, result] : outcome.tried) {
    // Matches by list index, since rows may skip list entries that have no record.
    for (ResultRow& row : rows)
      if (row.index == index) row.removal = ResultWord(result, o.dryRun);
    if (o.dryRun && result == RemovalResult::Removed)
      PrintMessage("would remove: " + list.Path(index));
  }
  // Exit status 3 if any tried file failed, else 0; in a dry run, failures count too.
  return outcome.failed > 0 ? kExitErrors : kExitOk;
}

} // namespace vellamor::cli
