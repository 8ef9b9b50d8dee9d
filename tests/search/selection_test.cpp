/*
 * Exercises the choice of which file in each result group stays and the run that removes the
 * checked rest, driven through a front end that keeps check boxes and records warnings, questions
 * and status lines. SelectionScore rates each path, RankGroup marks every file of a group except
 * the lowest-scoring real one, and AutoSelBtnClick copies those marks into the check boxes.
 * GroupWithoutRemainingFile and CheckAllSelected refuse a group left without a real, unremoved
 * file. DelTwinsBtnClick runs the guard, asks for a mode and hands over to RunDeletion, which
 * deletes, trashes or moves files to a holding folder under home, checking each file against what
 * the search saw first. Rows come from the fixture's Row(path, group head, checked) and are read
 * back with Rec.
 */
#include "search/selection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "lang/texttable.h"
#include "platform/mounts.h"
#include "platform/trash.h"
#include "search/deletionfixture.h"
#include "search/filesearch.h"
#include "search/results.h"
#include "search/searchtexts.h"
#include "support/tempdir.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::EntryExists;
using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;

// The temporary stream creates the file if it is missing and flushes and closes at the end of the
// statement, so the bytes are on disk before the next line runs.
void AppendTo(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// readlink does not add a terminator, so the string is built from the returned length. A path that
// is no link, or that is missing, gives an empty string.
std::string LinkTarget(const std::string& path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// A window stand-in: check boxes and what the run asked and told.
class FakeFrontEnd : public SelectionFrontEnd {
public:
  // Grown by SetRowChecked on demand; RowChecked treats any row beyond it as unchecked.
  std::vector<bool> checks;
  // The answer to the mode question; nullopt acts as a cancelled dialog.
  std::optional<DeletionMode> mode = DeletionMode{RemovalWay::Delete};
  bool visible = true;
  // False acts as a cancelled folder dialog; true replaces the keep folders with keepOnChoose.
  bool chooseResult = true;
  std::vector<std::string> keepOnChoose;
  std::vector<std::pair<int, std::string>> warnings;
  int modeQuestions = 0;
  int unlockWarnings = 0;
  std::vector<int> handled;
  std::vector<std::string> status;

  bool RowChecked(int row) const override {
    return row >= 0 && row < static_cast<int>(checks.size()) && checks[row];
  }
  void SetRowChecked(int row, bool checked) override {
    if (row >= static_cast<int>(checks.size())) checks.resize(row + 1);
    checks[row] = checked;
  }
  void RowHandled(int row) override { handled.push_back(row); }
  bool ResultListVisible() const override { return visible; }
  // KeepFolders is cleared first, so each click sees only the scripted folders.
  bool ChooseDeletionFolders() override {
    if (!chooseResult) return false;
    Selection().KeepFolders.clear();
    for (const auto& f : keepOnChoose)
      AddKeepFolder(f);
    return true;
  }
  void ShowAllSelectedWarning(int row, const std::string& text) override {
    warnings.emplace_back(row, text);
  }
  std::optional<DeletionMode> AskDeleteMode() override {
    ++modeQuestions;
    return mode;
  }
  void ShowUnlockWarning() override { ++unlockWarnings; }
  void StatusLine(const std::string& line) override { status.push_back(line); }
  // With no line yet it simply appends.
  void ReplaceLastStatusLine(const std::string& line) override {
    if (!status.empty()) status.pop_back();
    status.push_back(line);
  }
};

using SelectionTest = DeletionFixture<FakeFrontEnd>;

// Worked from the cases: the base score is the slash count plus one (3 for "/a/x.txt"). A
// one-digit copy number adds its value, so "/a/b/x(2).txt" gives 4 + 2 = 6 and "/a/(7)/x.txt"
// gives 4 + 7 = 11. Backup and temp extensions add 1 in any case. Program extensions, read-only
// and system files score 0, and a hidden file scores as normal.
TEST(SelectionScoreTest, ScoresFollowDepthCopyNumberAndExtension) {
  ResetSelection();
  struct Case {
    const char* path;
    std::uint32_t attributes;
    int score;
  } cases[] = {
      {"/a/x.txt", kAttrArchive, 3},
      {"/a/b/x.txt", kAttrArchive, 4},
      {"/a/b/x(2).txt", kAttrArchive, 6},
      {"/a/(7)/x.txt", kAttrArchive, 11}, // the first "(" of the whole path counts
      {"/a/x(a).txt", kAttrArchive, 3},   // not a digit
      {"/a/x(12).txt", kAttrArchive, 3},  // more than one character
      {"/a/x(", kAttrArchive, 3},
      {"/a/x.~tx", kAttrArchive, 4},
      {"/a/x.bak", kAttrArchive, 4},
      {"/a/x.Tmp", kAttrArchive, 4},
      {"/a/x", kAttrArchive, 3},
      {"/a/x.exe", kAttrArchive, 0},
      {"/a/x.Dll", kAttrArchive, 0},
      {"/a/x.lnk", kAttrArchive, 0},
      {"/a/x.exe2", kAttrArchive, 3},
      {"/a/x.txt", kAttrReadOnly | kAttrArchive, 0},
      {"/a/x.txt", kAttrSystem, 0},
      {"/a/x.txt", 0xFFFFFFFFu, 0},
      {"/a/x.txt", kAttrHidden, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectionScore(c.path, c.attributes), c.score) << c.path << " " << c.attributes;

  // A file directly inside a keep folder scores 0, so it is never marked.
  AddKeepFolder("/keep/");
  EXPECT_EQ(SelectionScore("/keep/x.txt", 0), 0);
  EXPECT_EQ(SelectionScore("/keep/sub/x.txt", 0), 4); // a subfolder needs its own entry
  EXPECT_EQ(SelectionScore("/KEEP/x.txt", 0), 3);     // paths compare exactly
  // Removes the keep folder so that it cannot affect later tests.
  ResetSelection();
}

// Every file is marked except the lowest score, and a tie keeps the first. A file scoring 0 is
// never marked, so the read-only file stays and two program files both stay.
TEST_F(SelectionTest, RankGroupKeepsOneFileOrEveryUnmarkableOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::uint32_t>> rows;
    std::vector<int> selected;
  } cases[] = {
      {"three files", {{"/a/x.txt", 0}, {"/a/b/x.txt", 0}, {"/a/b/x(2).txt", 0}}, {0, 1, 1}},
      {"smallest score is kept, not the first row",
       {{"/a/b/x.txt", 0}, {"/a/x.txt", 0}, {"/a/x(1).txt", 0}},
       {1, 0, 1}},
      {"tie keeps the first", {{"/b/x.txt", 0}, {"/a/x.txt", 0}}, {0, 1}},
      {"read-only file stays, lower scores marked",
       {{"/a/b/c/x.txt", kAttrReadOnly}, {"/a/x.txt", 0}, {"/a/b/x.txt", 0}},
       {0, 1, 1}},
      {"two program files", {{"/a/x.exe", 0}, {"/a/b/x.exe", 0}}, {0, 0}},
  };
  for (const auto& c : cases) {
    ResetResults();
    for (const auto& [path, attributes] : c.rows)
      Row(path, 0)->Attributes = attributes;
    RankGroup(Results().list, 0, Results().list.Count());
    for (int i = 0; i < Results().list.Count(); ++i)
      EXPECT_EQ(Rec(i)->Selected, c.selected[i]) << c.what << " row " << i;
  }
  // SelectionRank keeps each row's score: 3, 4 and 6 for these paths.
  ResetResults();
  Row("/a/x.txt", 0);
  Row("/a/b/x.txt", 0);
  Row("/a/b/x(2).txt", 0);
  RankGroup(Results().list, 0, 3);
  EXPECT_EQ(Rec(0)->SelectionRank, 3);
  EXPECT_EQ(Rec(1)->SelectionRank, 4);
  EXPECT_EQ(Rec(2)->SelectionRank, 6);
}

// A placeholder (a certain file that does not exist) or a removed file scores lowest, but can
// never be the file that stays: keeping it would mark every real file, which the guard then
// refuses.
TEST_F(SelectionTest, AutomaticSelectionNeverKeepsAPlaceholderOrARemovedFile) {
  // Groups start at rows 0, 3 and 6. In group 0 the placeholder is skipped, /a/b/x.txt (4) stays
  // and the deeper file (5) is marked. In group 3 the removed row keeps its check, /a/b/x.txt
  // stays and the deeper one is marked. Group 6 keeps its only real file.
  Row("x.txt", 0)->Placeholder = 1; // bare name: the lowest score of all
  Row("/a/b/x.txt", 0);
  Row("/a/b/c/x.txt", 0);
  Row("/a/x.txt", 3, true)->Handled = 1; // removed by an earlier run, its check stays
  Row("/a/b/x.txt", 3);
  Row("/a/b/c/x.txt", 3);
  Row("/p.txt", 6)->Placeholder = 1; // with a single real file nothing is marked
  Row("/a/b/p.txt", 6);

  ASSERT_TRUE(AutoSelBtnClick(ui));
  EXPECT_EQ(ui.checks, (std::vector<bool>{false, false, true, true, false, true, false, false}));
  // Every group keeps a real file, so the guard finds none and no all-selected warning is raised.
  EXPECT_EQ(GroupWithoutRemainingFile(Results().list, [&](int r) { return ui.RowChecked(r); }), -1);
  EXPECT_FALSE(CheckAllSelected(ui));
}

TEST_F(SelectionTest, AutomaticSelectionRunsOnlyWhenShownAndNotCancelled) {
  Row("/a/x.txt", 0);
  Row("/a/b/x.txt", 0, true);
  Row("/keep/x.txt", 2);
  Row("/a/x.txt", 2);
  Row("/keep/sub/x.txt", 2);

  // With the list hidden or the folder dialog cancelled, the click returns false and leaves the
  // checks as they were.
  ui.checks = {true, false, true, true, true};
  ui.visible = false;
  EXPECT_FALSE(AutoSelBtnClick(ui));
  ui.visible = true;
  ui.chooseResult = false;
  EXPECT_FALSE(AutoSelBtnClick(ui));
  EXPECT_EQ(ui.checks, (std::vector<bool>{true, false, true, true, true}));

  ui.chooseResult = true;
  ui.keepOnChoose = {"/keep/"};
  ASSERT_TRUE(AutoSelBtnClick(ui));
  // A kept folder's file stays, so every other file of its group is marked, even a
  // shallower one; checked rows that are not marked are unchecked.
  EXPECT_EQ(ui.checks, (std::vector<bool>{false, true, false, true, true}));
}

// Groups start at rows 0, 2 and 4. The guard returns the head row of the first group left without
// an unchecked real file, or -1.
TEST_F(SelectionTest, GuardRefusesAGroupWithoutRemainingFile) {
  Row("/a/1", 0);
  Row("/a/2", 0);
  Row("/b/1", 2)->Handled = 1;
  Row("/b/2", 2);
  Row("/c/1", 4)->Placeholder = 1;
  Row("/c/2", 4);
  auto refused = [&](std::vector<bool> checks) {
    ui.checks = std::move(checks);
    return GroupWithoutRemainingFile(Results().list, [&](int r) { return ui.RowChecked(r); });
  };
  EXPECT_EQ(refused({false, true, false, false, false, false}), -1);
  EXPECT_EQ(refused({true, true, false, false, false, false}), 0);
  // The only unchecked row was removed earlier.
  EXPECT_EQ(refused({false, true, false, true, false, false}), 2);
  // The only unchecked row is a placeholder.
  EXPECT_EQ(refused({false, true, false, false, false, true}), 4);
  // Every file checked in the last group.
  EXPECT_EQ(refused({false, true, false, false, true, true}), 4);

  // A fully checked group stops the click before the mode question, with one warning at that
  // group's head row.
  ui.checks = {true, true, false, false, false, false};
  ui.mode = DeletionMode{RemovalWay::Delete};
  DeletionOutcome outcome = DelTwinsBtnClick(ui);
  EXPECT_FALSE(outcome.ran);
  ASSERT_EQ(ui.warnings.size(), 1u);
  EXPECT_EQ(ui.warnings[0].first, 0);
  EXPECT_EQ(ui.warnings[0].second, MLText(MainText::WholeGroupSelected));
  EXPECT_EQ(ui.modeQuestions, 0);
}

// Three 3000-byte copies and two 1-byte files. The checked b, c and ro are removed, freeing 3000 +
// 3000 + 1 = 6001 bytes, shown as 5 KB. The read-only mode on ro does not keep it.
TEST_F(SelectionTest, DeleteRunRemovesCheckedFilesAndReports) {
  std::string a = dir.WriteFile("d/a/x.txt", std::string(3000, 'x'));
  std::string b = dir.WriteFile("d/a/b/x.txt", std::string(3000, 'x'));
  std::string c = dir.WriteFile("d/a/b/x(2).txt", std::string(3000, 'x'));
  std::string ro = dir.WriteFile("d/ro.txt", "y");
  chmod(ro.c_str(), 0444);
  std::string other = dir.WriteFile("d/other.txt", "y");
  Row(a, 0);
  Row(b, 0, true);
  Row(c, 0, true);
  Row(ro, 3, true);
  Row(other, 3);

  DeletionOutcome outcome = DelTwinsBtnClick(ui);
  EXPECT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.removed, 3);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(outcome.freedBytes, 6001);
  EXPECT_TRUE(EntryExists(a));
  EXPECT_FALSE(EntryExists(b));
  EXPECT_FALSE(EntryExists(c));
  EXPECT_FALSE(EntryExists(ro));
  EXPECT_TRUE(EntryExists(other));
  EXPECT_EQ(ui.handled, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Rec(1)->Handled, 1);
  EXPECT_EQ(Rec(0)->Handled, 0);
  EXPECT_EQ(ui.status,
            (std::vector<std::string>{MLTextArg(MainText::FilesDeleted, "3") + " (5 KB)"}));

  // A second run finds nothing left to do; handled rows stay checked and are skipped.
  outcome = DelTwinsBtnClick(ui);
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_EQ(outcome.failed, 0);
}

// A cancelled mode dialog is asked once and removes nothing.
TEST_F(SelectionTest, CancelledDialogRemovesNothing) {
  std::string a = dir.WriteFile("a.txt", "1");
  std::string b = dir.WriteFile("b.txt", "1");
  Row(a, 0);
  Row(b, 0, true);
  ui.mode = std::nullopt;
  EXPECT_FALSE(DelTwinsBtnClick(ui).ran);
  EXPECT_EQ(ui.modeQuestions, 1);
  EXPECT_TRUE(EntryExists(b));
}

// A file that changed since the search is not the file that was compared: it is left alone
// and counted as failed, and the run goes on with the other files.
TEST_F(SelectionTest, FileChangedSinceTheSearchIsNotRemoved) {
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
  } changes[] = {
      {"rewritten longer", [](const std::string& p) { AppendTo(p, "more"); }},
      {"touched",
       [](const std::string& p) {
         // Access time is left as it is; the modification time is set to a fixed past second.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
         utimensat(AT_FDCWD, p.c_str(), times, 0);
       }},
      {"replaced by a copy",
       [](const std::string& p) {
         struct stat st {};
         lstat(p.c_str(), &st);
         // Made before the old one goes, so it cannot reuse its inode number.
         std::string copy = p + ".new";
         AppendTo(copy, "12345");
         // Same content and times as the old file, so only the file's identity differs.
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, copy.c_str(), times, 0);
         rename(copy.c_str(), p.c_str());
       }},
      {"replaced by a link",
       [](const std::string& p) {
         unlink(p.c_str());
         symlink("/etc/hostname", p.c_str());
       }},
  };
  // Each change is applied after Row recorded the file. The changed file is left and counted as
  // failed, the status gives the total, then the failed count, then the reason, and the later file
  // is still removed.
  for (const auto& change : changes) {
    ResetResults();
    ui = FakeFrontEnd{};
    std::string keep = dir.WriteFile("c/keep.txt", "12345");
    std::string changed = dir.WriteFile("c/changed.txt", "12345");
    std::string later = dir.WriteFile("c/later.txt", "12345");
    Row(keep, 0);
    Row(changed, 0, true);
    Row(later, 0, true);
    change.apply(changed);

    DeletionOutcome outcome = RunDeletion({RemovalWay::Delete}, ui);
    EXPECT_EQ(outcome.removed, 1) << change.what;
    EXPECT_EQ(outcome.failed, 1) << change.what;
    EXPECT_TRUE(EntryExists(changed)) << change.what;
    EXPECT_FALSE(EntryExists(later)) << change.what;
    EXPECT_EQ(Rec(1)->Handled, 0) << change.what;
    ASSERT_EQ(ui.status.size(), 3u) << change.what;
    EXPECT_EQ(ui.status[1], MLTextArg(MainText::FilesNotDeleted, "1"));
    EXPECT_EQ(ui.status[2], MLTextArg(SelectionText::Changed, changed)) << change.what;
    // Removed so that the next WriteFile creates a regular file instead of writing through the
    // link left by the last change.
    unlink(changed.c_str());
  }
}

// A file that vanished before the run is not a file removed by it: counted as failed, and the
// status says why. A keeper that vanished leaves the rest of its group, now the only copies.
TEST_F(SelectionTest, VanishedFilesCountAsFailedAndAVanishedKeeperStopsItsGroup) {
  // Groups at 0 and 3. gone and the whole sub folder vanish before the run, and keep2 vanishes
  // too, so only.txt has no keeper. All three checked rows fail and none is marked handled.
  std::string keep1 = dir.WriteFile("v/keep1.txt", "abc");
  std::string gone = dir.WriteFile("v/gone.txt", "abc");
  std::string keep2 = dir.WriteFile("v/keep2.txt", "abcd");
  std::string only = dir.WriteFile("v/only.txt", "abcd");
  std::string goneFolder = dir.WriteFile("v/sub/x.txt", "abc");
  Row(keep1, 0);
  Row(gone, 0, true);
  Row(goneFolder, 0, true);
  Row(keep2, 3);
  Row(only, 3, true);
  unlink(gone.c_str());
  testing::RemoveTree(dir.Path("v/sub"));
  // The file meant to stay vanished after the search: the checked file is now the group's
  // only copy and must stay too.
  unlink(keep2.c_str());

  DeletionOutcome outcome = RunDeletion({RemovalWay::Delete}, ui);
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_EQ(outcome.failed, 3);
  EXPECT_EQ(outcome.freedBytes, 0);
  EXPECT_EQ(Rec(1)->Handled, 0);
  EXPECT_EQ(Rec(4)->Handled, 0);
  EXPECT_TRUE(EntryExists(only));
  EXPECT_EQ(ui.status, (std::vector<std::string>{MLTextArg(MainText::FilesDeleted, "0") + " (1 KB)",
                                                 MLTextArg(MainText::FilesNotDeleted, "3"),
                                                 MLTextArg(SelectionText::Vanished, gone),
                                                 MLTextArg(SelectionText::Vanished, goneFolder),
                                                 MLTextArg(SelectionText::NoKeeper, only)}));
}

TEST_F(SelectionTest, HoldingFolderMoveLeavesShortcutsToTheRemainingFile) {
  // The first row checked, the second unchecked: the shortcut of the first points at the
  // second. Odd names travel unchanged.
  const std::vector<std::string> names = {"plain.txt",     "with space.txt",  "quo'te\".txt",
                                          "new\nline.txt", "bad\xff\xfe.txt", "100%.txt"};
  int row = 0;
  std::vector<std::string> moved, kept;
  for (const auto& name : names) {
    moved.push_back(dir.WriteFile("home/pics/" + name, "data of " + name));
    kept.push_back(dir.WriteFile("home/other/" + name, "data of " + name));
    Row(moved.back(), row, true);
    Row(kept.back(), row);
    row += 2;
  }
  // The second field asks for shortcuts, as the count in outcome.shortcuts shows. Each moved file
  // keeps its path below home inside the holding folder.
  DeletionOutcome outcome = RunDeletion({RemovalWay::Hold, true}, ui);
  EXPECT_EQ(outcome.removed, static_cast<int>(names.size()));
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(outcome.shortcuts, static_cast<int>(names.size()));
  // home ends with a slash, which is cut before ResolvePath and added back, so the comparison uses
  // the resolved form of the folder.
  std::string root = ResolvePath(home.substr(0, home.size() - 1)) + "/";
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(root + "vellamored/pics/" + names[i]), "data of " + names[i]);
    EXPECT_EQ(LinkTarget(moved[i] + ".lnk"), kept[i]) << names[i];
    EXPECT_FALSE(EntryExists(moved[i]));
    EXPECT_TRUE(EntryExists(kept[i]));
  }
}

TEST_F(SelectionTest, HoldingFolderNeverOverwrites) {
  std::string keep = dir.WriteFile("home/k/x.txt", "same");
  std::string file = dir.WriteFile("home/a/x.txt", "same");
  std::string root = ResolvePath(home.substr(0, home.size() - 1)) + "/";
  std::string occupant = dir.WriteFile("home/vellamored/a/x.txt", "earlier");
  Row(keep, 0);
  Row(file, 0, true);
  // The target in the holding folder is already taken, so the move fails and both files keep their
  // contents.
  DeletionOutcome outcome = RunDeletion({RemovalWay::Hold}, ui);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_TRUE(EntryExists(file));
  EXPECT_EQ(ReadFileBytes(root + "vellamored/a/x.txt"), "earlier");
  // A relative path is refused, while a missing file under home counts as done.
  EXPECT_FALSE(MoveToHoldingFolder("relative/x.txt"));
  EXPECT_TRUE(MoveToHoldingFolder(dir.Path("home/never-there.txt")));
}

TEST_F(SelectionTest, ShortcutsOnlyWhereNothingStands) {
  std::string target = dir.WriteFile("s/target.txt", "t");
  std::string taken = dir.WriteFile("s/taken.txt.lnk", "user's own file");
  // Only free.txt gets a link: taken.txt.lnk already exists, and was.LNK already ends in the link
  // extension whatever its case. A missing target yields no link at all.
  EXPECT_EQ(
      CreateLinks(target, {dir.Path("s/taken.txt"), dir.Path("s/was.LNK"), dir.Path("s/free.txt")}),
      1);
  EXPECT_EQ(ReadFileBytes(taken), "user's own file");
  EXPECT_FALSE(EntryExists(dir.Path("s/was.LNK.lnk")));
  EXPECT_EQ(LinkTarget(dir.Path("s/free.txt.lnk")), target);
  EXPECT_EQ(CreateLinks(dir.Path("s/missing.txt"), {dir.Path("s/other.txt")}), 0);
  EXPECT_FALSE(EntryExists(dir.Path("s/other.txt.lnk")));
}

TEST_F(SelectionTest, RecycleRunSendsFilesToTheTrashOnFixedDrivesOnly) {
  std::string keep = dir.WriteFile("home/r/keep.txt", "r");
  std::string file = dir.WriteFile("home/r/file name.txt", "r");
  Row(keep, 0);
  Row(file, 0, true);
  // A removable drive refuses the trash, so the file stays and counts as failed.
  Basics().driveTypeQuery = [](const MountInfo&) { return int{kDriveRemovable}; };
  EXPECT_EQ(RunDeletion({RemovalWay::Trash}, ui).failed, 1);
  EXPECT_TRUE(EntryExists(file));

  Basics().driveTypeQuery = [](const MountInfo&) { return int{kDriveFixed}; };
  EXPECT_EQ(RunDeletion({RemovalWay::Trash}, ui).removed, 1);
  EXPECT_FALSE(EntryExists(file));
  // The trash keeps the file under files/ and an info entry whose path has the space
  // percent-encoded.
  std::string trash = home + ".local/share/Trash/";
  EXPECT_EQ(ReadFileBytes(trash + "files/file name.txt"), "r");
  EXPECT_NE(ReadFileBytes(trash + "info/file name.txt.trashinfo").find("file%20name.txt\n"),
            std::string::npos);
}

TEST(DeletionLockTest, LiftingTheLockWarnsSettingItDoesNot) {
  FakeFrontEnd ui;
  // Setting the lock warns nothing; lifting it warns once.
  Sperre1Click(true, ui);
  EXPECT_EQ(ui.unlockWarnings, 0);
  Sperre1Click(false, ui);
  EXPECT_EQ(ui.unlockWarnings, 1);
}

} // namespace
} // namespace vellamor
