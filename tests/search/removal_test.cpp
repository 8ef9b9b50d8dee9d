// The deletion run under hostile folders and changed files: folders swapped for links while it
// runs (in-process and by another user racing it), set-user-ID files of another user, a kept
// file rewritten behind the search's back, and files that differ from the one that stays.
#include "search/removal.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lang/texttable.h"
#include "platform/mounts.h"
#include "platform/trash.h"
#include "search/deletionfixture.h"
#include "search/results.h"
#include "search/selection.h"
#include "support/attacker.h"
#include "support/tempdir.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::EntryExists;
using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;

class Checks : public SelectionFrontEnd {
public:
  std::vector<bool> checks;
  std::vector<std::string> status;
  bool RowChecked(int row) const override {
    return row >= 0 && row < static_cast<int>(checks.size()) && checks[row];
  }
  void SetRowChecked(int row, bool checked) override {
    if (row >= static_cast<int>(checks.size())) checks.resize(row + 1);
    checks[row] = checked;
  }
  void ShowAllSelectedWarning(int, const std::string&) override {}
  std::optional<DeletionMode> AskDeleteMode() override { return std::nullopt; }
  void StatusLine(const std::string& line) override { status.push_back(line); }
  void ReplaceLastStatusLine(const std::string& line) override { status.push_back(line); }
};

void AppendTo(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Everything that lies in the trash and the holding folder of home, by contents.
std::vector<std::string> MovedContents(const std::string& home) {
  std::vector<std::string> found;
  for (const std::string& folder : {home + ".local/share/Trash/files/", home + "vellamored/"}) {
    std::vector<std::string> stack = {folder};
    while (!stack.empty()) {
      const std::string at = stack.back();
      stack.pop_back();
      for (const std::string& name : ListFolder(at)) {
        const std::string path = at + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
          stack.push_back(path + "/");
        else
          found.push_back(S_ISLNK(st.st_mode) ? "link" : ReadFileBytes(path));
      }
    }
  }
  return found;
}

// Puts folder back in place after an attacker that swapped it (for folder + ".real") was
// stopped in the middle of a swap.
void RestoreSwappedFolder(const std::string& folder) {
  if (!EntryExists(folder + ".real")) return;
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      unlink(folder.c_str());
    else
      rename(folder.c_str(), (folder + ".links").c_str());
  }
  rename((folder + ".real").c_str(), folder.c_str());
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class RemovalTest : public DeletionFixture<Checks> {
protected:
  // The base folder of the search, as the search notes it.
  void SearchedBelow(const std::string& base) {
    struct stat st {};
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    Results().bases = {
        {base, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}}};
  }
};

struct Way {
  const char* name;
  DeletionMode mode;
};
constexpr Way kWays[] = {
    {"delete", {RemovalWay::Delete}}, {"trash", {RemovalWay::Trash}}, {"hold", {RemovalWay::Hold}}};

// Every folder above the files is swapped for a link while the run goes on: for a link to a
// folder of the same names, or for a folder of links to other files. Swapped after the first
// file is gone, or while the first file is being compared byte by byte with the file that stays
// (after its checks, before its removal: a path looked up again would now lead to the other
// file). The first file goes from the folder it was found in, through its handle; the others are
// refused. Nothing outside the result is ever touched, whichever way files go.
TEST_F(RemovalTest, FolderSwappedForLinksDuringTheRunIsNeverFollowed) {
  for (const Way& way : kWays) {
    for (const bool linkToFolder : {true, false}) {
      for (const bool duringComparison : {false, true}) {
        SCOPED_TRACE(std::string(way.name) +
                     (linkToFolder ? ", link to a folder" : ", folder of links") +
                     (duringComparison ? ", during the comparison" : ", between files"));
        ResetResults();
        ui = Checks{};
        TempDir base;
        const std::string victims = base.MakeDir("victims");
        constexpr int kFiles = 12;
        // Files this large are compared in more than one read, letting the message queue run.
        const std::size_t size = duringComparison ? 300000 : 100;
        for (int i = 0; i < kFiles; ++i) {
          const std::string n = std::to_string(i);
          base.WriteFile("victims/d" + n + "/f", "victim " + n);
          Row(base.WriteFileOfSize("home/s/d" + n + "/f", size, i), i * 2, true);
          Row(base.WriteFileOfSize("home/keep/f" + n, size, i), i * 2, false);
        }
        SearchedBelow(base.path());
        Results().exactContents = duringComparison;
        ScopedEnv baseHome("HOME", base.Path("home").c_str());
        ScopedEnv baseData("XDG_DATA_HOME", base.Path("home/.local/share").c_str());
        // The run lets the message queue run once as it starts, then after every eighth row and
        // between the reads of a comparison.
        int pumps = 0;
        RunControl().processMessages = [&] {
          if (pumps++ != 1) return;
          for (int i = 0; i < kFiles; ++i) {
            const std::string n = std::to_string(i);
            const std::string folder = base.Path("home/s/d" + n);
            ASSERT_EQ(rename(folder.c_str(), (folder + ".real").c_str()), 0);
            if (linkToFolder) {
              ASSERT_EQ(symlink((victims + "d" + n).c_str(), folder.c_str()), 0);
            } else {
              base.MakeDir("home/s/d" + n);
              ASSERT_EQ(symlink((victims + "d" + n + "/f").c_str(), (folder + "/f").c_str()), 0);
            }
          }
        };
        const DeletionOutcome outcome = RunDeletion(way.mode, ui);
        RunControl().processMessages = nullptr;
        ASSERT_GE(pumps, 2);
        EXPECT_EQ(outcome.removed, 1);
        EXPECT_EQ(outcome.failed, kFiles - 1);
        EXPECT_FALSE(EntryExists(base.Path("home/s/d0.real/f")));
        for (int i = 0; i < kFiles; ++i) {
          const std::string n = std::to_string(i);
          EXPECT_EQ(ReadFileBytes(victims + "d" + n + "/f"), "victim " + n);
          EXPECT_TRUE(EntryExists(base.Path("home/keep/f" + n)));
          if (i > 0) {
            EXPECT_TRUE(EntryExists(base.Path("home/s/d" + n + ".real/f")));
          }
        }
        for (const std::string& moved : MovedContents(base.Path("home/")))
          EXPECT_EQ(moved.size(), size);
        const SelectionText reason =
            linkToFolder ? SelectionText::FolderReplaced : SelectionText::Changed;
        EXPECT_EQ(ui.status.back(), MLTextArg(reason, base.Path("home/s/d11/f")));
      }
    }
  }
}

// Another user races the run: in a folder they may write, they swap the folder of the result
// files for a link to root's files and for a folder of links to them, as fast as they can. The
// result files are theirs, read-only and set-user-ID (a mode change that followed a link would
// hand that mode to root's file). Whatever the timing, root's files keep contents and mode,
// and only result files were removed, trashed or moved.
TEST_F(RemovalTest, AnotherUserRacingTheRunTouchesNothingOutsideTheResult) {
  if (!testing::AttackerPossible()) GTEST_SKIP() << "needs root, setpriv and perl";
  constexpr int kFiles = 200;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    ResetResults();
    ui = Checks{};
    TempDir base;
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    const std::string shared = base.MakeDir("home/shared");
    ASSERT_EQ(chmod(base.Path("home").c_str(), 0755), 0);
    const std::string victims = base.MakeDir("victims");
    ASSERT_EQ(chmod(victims.c_str(), 0755), 0);
    // Every file in a folder of its own, so that each one's way is open to the race.
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = std::to_string(i);
      const std::string victim = base.WriteFile("victims/d" + n + "/f", "root's file " + n);
      ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
      ASSERT_EQ(chmod(base.Path("victims/d" + n).c_str(), 0755), 0);
      const std::string file = base.WriteFile("home/shared/d" + n + "/f", "same " + n);
      ASSERT_EQ(chmod(base.Path("home/shared/d" + n).c_str(), 0755), 0);
      ASSERT_EQ(chown(file.c_str(), testing::kNobody, testing::kNoGroup), 0);
      ASSERT_EQ(chmod(file.c_str(), 06555), 0);
      Row(file, i * 2, true);
      Row(base.WriteFile("home/keep/f" + n, "same " + n), i * 2, false);
    }
    ASSERT_EQ(chown(shared.c_str(), testing::kNobody, testing::kNoGroup), 0);
    if (!testing::NobodyCanWrite(shared)) GTEST_SKIP() << "the temporary folder is out of reach";
    SearchedBelow(base.path());
    ScopedEnv baseHome("HOME", base.Path("home").c_str());
    ScopedEnv baseData("XDG_DATA_HOME", base.Path("home/.local/share").c_str());

    const std::string last = std::to_string(kFiles - 1);
    testing::Attacker attacker;
    // One folder swapped per round, round after round over all of them.
    ASSERT_TRUE(attacker.Start(
        shared,
        "my $i = 0; for my $k (0.." + last + ") { mkdir \"l$k\"; symlink \"" + victims +
            "d$k/f\", \"l$k/f\" }",
        "rename \"d$i\", \"d$i.real\"; symlink \"" + victims +
            "d$i\", \"d$i\"; unlink \"d$i\"; rename \"l$i\", \"d$i\"; rename \"d$i\", "
            "\"l$i\"; rename \"d$i.real\", \"d$i\"; $i = ($i + 1) % " +
            std::to_string(kFiles)));
    const DeletionOutcome outcome = RunDeletion(way.mode, ui);
    const long rounds = attacker.Stop();
    EXPECT_GT(rounds, 0);
    for (int i = 0; i < kFiles; ++i)
      RestoreSwappedFolder(shared + "d" + std::to_string(i));

    EXPECT_EQ(outcome.removed + outcome.failed, kFiles);
    int left = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = std::to_string(i);
      const std::string victim = victims + "d" + n + "/f";
      EXPECT_EQ(ReadFileBytes(victim), "root's file " + n);
      EXPECT_EQ(ModeOf(victim), 0644u) << victim;
      EXPECT_EQ(ReadFileBytes(base.Path("home/keep/f" + n)), "same " + n);
      if (EntryExists(shared + "d" + n + "/f")) ++left;
    }
    EXPECT_EQ(left, outcome.failed);
    for (const std::string& moved : MovedContents(base.Path("home/")))
      EXPECT_EQ(moved.rfind("same ", 0), 0u) << moved;
    RecordProperty(std::string(way.name) + "_removed", outcome.removed);
  }
}

// The file that stays was rewritten in place with the same size and its old modification time
// restored (as cp -p, touch -r or rsync --inplace -t leave it): its change time tells, so the
// checked file, now the only copy of its old contents, stays. A file whose bytes differ from the
// one that stays (a change the times do not show) stays too, after an exact search.
TEST_F(RemovalTest, RewrittenKeeperAndDifferingBytesKeepTheFile) {
  struct Case {
    const char* what;
    bool exactContents;
    bool rewriteKeeper;
    const char* keeperBytes;
    int removed;
    std::optional<SelectionText> reason; // why the file stays
  } cases[] = {
      {"identical", true, false, "same bytes", 1, {}},
      {"keeper rewritten, old mtime", true, true, "same bytes", 0, SelectionText::NoKeeper},
      {"keeper rewritten, not an exact search", false, true, "same bytes", 0,
       SelectionText::NoKeeper},
      {"bytes differ, times do not tell", true, false, "same bytez", 0,
       SelectionText::ContentsDiffer},
      {"bytes differ after a similar search", false, false, "same bytez", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetResults();
    ui = Checks{};
    const std::string keeper = dir.WriteFile("k/keep", c.keeperBytes);
    const std::string file = dir.WriteFile("k/file", "same bytes");
    Row(keeper, 0, false);
    Row(file, 0, true);
    Results().exactContents = c.exactContents;
    if (c.rewriteKeeper) {
      struct stat before {};
      ASSERT_EQ(stat(keeper.c_str(), &before), 0);
      usleep(10000);
      const int fd = open(keeper.c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, "SAME", 4, 0), 4);
      close(fd);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, keeper.c_str(), times, 0), 0);
    }
    const DeletionOutcome outcome = RunDeletion({RemovalWay::Delete}, ui);
    EXPECT_EQ(outcome.removed, c.removed);
    EXPECT_EQ(EntryExists(file), c.removed == 0);
    if (c.reason) {
      EXPECT_EQ(ui.status.back(), MLTextArg(*c.reason, file));
    }
    unlink(file.c_str());
    unlink(keeper.c_str());
  }
}

// A dry run makes every check and says why files would stay, but removes nothing.
TEST_F(RemovalTest, DryRunChecksButRemovesNothing) {
  const std::string keeper = dir.WriteFile("d/keep", "x");
  const std::string file = dir.WriteFile("d/file", "x");
  const std::string changed = dir.WriteFile("d/changed", "x");
  Row(keeper, 0, false);
  Row(file, 0, true);
  Row(changed, 0, true);
  AppendTo(changed, "y");
  const DeletionOutcome outcome = RunDeletion({RemovalWay::Delete}, ui, true);
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_EQ(outcome.failed, 1);
  ASSERT_EQ(outcome.tried.size(), 2u);
  EXPECT_EQ(outcome.tried[0], std::make_pair(1, RemovalResult::Removed));
  EXPECT_EQ(outcome.tried[1], std::make_pair(2, RemovalResult::Changed));
  EXPECT_TRUE(EntryExists(file));
  EXPECT_EQ(Results().list.Record(1)->Handled, 0);
  EXPECT_EQ(ui.status, std::vector<std::string>{MLTextArg(SelectionText::Changed, changed)});
}

} // namespace
} // namespace vellamor
