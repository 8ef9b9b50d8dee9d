// vellamor-cli removing files: the automatic selection and the three ways, the confirmation
// without a terminal, the dry run, a reviewed result applied with its checks, the guard and the
// deletion lock; and, run as root, a link planted at the sheet's name, an overlay mount, and an
// image search whose fingerprint store cannot be written.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/clirun.h"
#include "support/attacker.h"
#include "support/bmpwriter.h"
#include "support/tempdir.h"
#include "util/basics.h"

// GCC 12 warns wrongly about "literal" + std::string (its bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace vellamor {
namespace {

using testing::EntryExists;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFileBytes;
using testing::TempDir;

// The JSON object of the file whose "path" is path (plain ASCII here), up to its end.
std::string FileObject(const std::string& json, const std::string& path) {
  const std::size_t at = json.find("{\"path\":\"" + path + "\"");
  if (at == std::string::npos) return {};
  return json.substr(at, json.find('}', at) - at + 1);
}

// json with the "remove" mark of the file at path set to remove (added when it has none).
std::string WithMark(std::string json, const std::string& path, bool remove) {
  const std::size_t at = json.find("{\"path\":\"" + path + "\"");
  if (at == std::string::npos) return json;
  const std::size_t end = json.find('}', at);
  const std::size_t mark = json.find(",\"remove\":", at);
  if (mark != std::string::npos && mark < end) {
    const std::size_t valueEnd = json.find_first_of(",}", mark + 10);
    json.erase(mark, valueEnd - mark);
  }
  json.insert(json.find('}', at), remove ? ",\"remove\":true" : ",\"remove\":false");
  return json;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

class CliRemoveTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string home = dir.MakeDir("home");

  // The program with the temporary home (its trash and holding folder), English messages.
  CliRun Run(std::vector<std::string> args, std::function<bool()> before = {}) {
    RunSpec spec;
    spec.args = {"--lang", "en"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    const std::string h = home;
    spec.beforeExec = [h, before] {
      setenv("HOME", h.c_str(), 1);
      setenv("XDG_DATA_HOME", (h + ".local/share").c_str(), 1);
      return !before || before();
    };
    return RunCli(spec);
  }
  // Two groups: a/x with its copy a/b/x, a/y with its copies a/b/y and a/b/c/y. The automatic
  // selection keeps the shallowest of each.
  void MakeTree() {
    dir.WriteFile("home/t/a/x", "contents of x");
    dir.WriteFile("home/t/a/b/x", "contents of x");
    dir.WriteFile("home/t/a/y", "contents of y, longer");
    dir.WriteFile("home/t/a/b/y", "contents of y, longer");
    dir.WriteFile("home/t/a/b/c/y", "contents of y, longer");
  }
  std::string T(const std::string& relative) const { return home + "t/" + relative; }
  std::string SaveResult(const std::string& json) const {
    return dir.WriteFile("result.json", json);
  }
};

TEST_F(CliRemoveTest, AutomaticSelectionRemovesInEachWay) {
  const bool fixed = IsDriveOfType(dir.path(), kDriveFixed);
  for (const std::string way : {"delete", "trash", "hold"}) {
    SCOPED_TRACE(way);
    if (way == "trash" && !fixed) continue; // the trash is used on fixed drives only
    MakeTree();
    std::vector<std::string> args = {"--select", "auto", "--remove", way, "--yes",
                                     "--format", "json", "--limit",  "0", T("")};
    if (way == "hold") args.insert(args.begin(), "--links");
    const CliRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("3 files deleted"));
    for (const std::string kept : {"a/x", "a/y"}) {
      EXPECT_TRUE(EntryExists(T(kept))) << kept;
      EXPECT_THAT(FileObject(run.out, T(kept)), HasSubstr("\"remove\":false"));
      EXPECT_THAT(FileObject(run.out, T(kept)), Not(HasSubstr("\"removal\"")));
    }
    for (const std::string gone : {"a/b/x", "a/b/y", "a/b/c/y"}) {
      EXPECT_FALSE(EntryExists(T(gone))) << gone;
      EXPECT_THAT(FileObject(run.out, T(gone)),
                  HasSubstr("\"remove\":true,\"removal\":\"removed\""));
    }
    if (way == "hold") {
      EXPECT_EQ(ReadFileBytes(home + "vellamored/t/a/b/c/y"), "contents of y, longer");
      EXPECT_TRUE(EntryExists(T("a/b/c/y.lnk")));
    }
    if (way == "trash") {
      EXPECT_EQ(ReadFileBytes(home + ".local/share/Trash/files/x"), "contents of x");
    }
    testing::RemoveTree(T(""));
    testing::RemoveTree(home + "vellamored");
  }
}

// Without a terminal to ask on, the delete confirmation is answered No unless --yes is given;
// a dry run asks nothing, makes every check and says what would go.
TEST_F(CliRemoveTest, NothingGoesUnconfirmedAndADryRunOnlySaysWhatWouldGo) {
  MakeTree();
  CliRun run = Run({"--select", "auto", "--remove", "delete", "--limit", "0", T("")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Do you want to delete the selected files now?"));
  EXPECT_THAT(run.err, HasSubstr("Deletion at your own risk!"));
  EXPECT_THAT(run.err, HasSubstr("taken as No (--yes answers Yes)"));
  for (const std::string file : {"a/x", "a/b/x", "a/y", "a/b/y", "a/b/c/y"})
    EXPECT_TRUE(EntryExists(T(file))) << file;

  run = Run({"--select", "auto", "--remove", "delete", "--dry-run", "--format", "json", "--limit",
             "0", T("")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("would remove: " + T("a/b/c/y")));
  EXPECT_THAT(run.err, Not(HasSubstr("would remove: " + T("a/x"))));
  EXPECT_THAT(FileObject(run.out, T("a/b/x")), HasSubstr("\"removal\":\"would remove\""));
  for (const std::string file : {"a/x", "a/b/x", "a/y", "a/b/y", "a/b/c/y"})
    EXPECT_TRUE(EntryExists(T(file))) << file;
}

// A result written as JSON, reviewed and applied later: the user's marks decide, every file is
// checked again against what the search recorded, and names of any bytes find their file.
TEST_F(CliRemoveTest, ApplyActsOnTheReviewedMarksAndChecksEveryFileAgain) {
  MakeTree();
  dir.WriteFile("home/t/odd/new\nline \xff.txt", "odd contents");
  dir.WriteFile("home/t/odd/copy.txt", "odd contents");
  dir.WriteFile("home/t/z/1", "contents of z");
  dir.WriteFile("home/t/z/2", "contents of z");
  dir.WriteFile("home/t/z/3", "contents of z");
  const CliRun search = Run({"--select", "auto", "--format", "json", "--limit", "0", T("")});
  ASSERT_EQ(search.exitCode, 0) << search.err;
  EXPECT_THAT(search.out, HasSubstr("\"exact_contents\":true"));
  EXPECT_THAT(search.out, HasSubstr("\"mtime_ns\":"));
  EXPECT_THAT(search.out, HasSubstr("\"ctime_ns\":"));

  // Reviewed: in x's group the deeper copy stays and the shallow one goes. The odd name is
  // marked by the automatic selection (its copy sorts first).
  std::string json = WithMark(search.out, T("a/x"), true);
  json = WithMark(json, T("a/b/x"), false);
  ASSERT_THAT(json, HasSubstr("\"path_hex\""));
  // Then the files change behind the result's back: the kept y rewritten with its old time, one
  // of z's marked copies gone.
  struct stat before {};
  ASSERT_EQ(stat(T("a/y").c_str(), &before), 0);
  dir.WriteFile("home/t/a/y", "CONTENTS of y, longer");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, T("a/y").c_str(), times, 0), 0);
  const bool zMarked = FileObject(json, T("z/2")).find("\"remove\":true") != std::string::npos;
  ASSERT_TRUE(zMarked);
  ASSERT_EQ(unlink(T("z/2").c_str()), 0);
  const std::string file = SaveResult(json);

  const CliRun run = Run({"--apply", file, "--remove", "delete", "--yes", "--format", "json"});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_FALSE(EntryExists(T("a/x")));
  EXPECT_TRUE(EntryExists(T("a/b/x")));
  EXPECT_FALSE(EntryExists(T("odd/new\nline \xff.txt")));
  EXPECT_TRUE(EntryExists(T("odd/copy.txt")));
  EXPECT_TRUE(EntryExists(T("a/b/y")));
  EXPECT_TRUE(EntryExists(T("a/b/c/y")));
  EXPECT_FALSE(EntryExists(T("z/3")));
  EXPECT_THAT(FileObject(run.out, T("a/b/y")), HasSubstr("\"removal\":\"no remaining file\""));
  EXPECT_THAT(FileObject(run.out, T("z/2")), HasSubstr("\"removal\":\"vanished\""));
  EXPECT_THAT(run.err, HasSubstr("Not removed, the group's remaining file is missing or changed: " +
                                 T("a/b/y")));
  EXPECT_THAT(run.err, HasSubstr("Not removed, vanished since the search: " + T("z/2")));
}

// The guard refuses a reviewed result that would leave a group without a file; the deletion
// lock refuses a result whose folders touch a system folder, unless it is lifted.
TEST_F(CliRemoveTest, ApplyKeepsTheGuardAndTheDeletionLock) {
  MakeTree();
  const CliRun search = Run({"--select", "auto", "--format", "json", "--limit", "0", T("")});
  ASSERT_EQ(search.exitCode, 0) << search.err;

  std::string all = WithMark(search.out, T("a/x"), true);
  CliRun run = Run({"--apply", SaveResult(all), "--select", "auto", "--remove", "delete", "--yes"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("All files from the block"));
  EXPECT_TRUE(EntryExists(T("a/b/x")));
  EXPECT_TRUE(EntryExists(T("a/x")));

  const std::string locked = Replace(search.out, "\"folder\":\"" + T(""), "\"folder\":\"/usr/");
  run = Run({"--apply", SaveResult(locked), "--select", "auto", "--remove", "delete", "--yes"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Path #1 contains a system folder"));
  EXPECT_TRUE(EntryExists(T("a/b/x")));
  run = Run({"--apply", SaveResult(locked), "--select", "auto", "--remove", "delete", "--yes",
             "--unlock"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(EntryExists(T("a/b/x")));
  EXPECT_TRUE(EntryExists(T("a/x")));
}

TEST_F(CliRemoveTest, RemovalOptionErrorsExitWith2) {
  MakeTree();
  const std::string broken = dir.WriteFile("broken.json", "{\"groups\":[[{\"path\":\"/x\"}]");
  // One file under two names: removing one could take the file that stays.
  const std::string twice = dir.WriteFile(
      "twice.json", "{\"groups\":[[{\"path\":\"/a\",\"size\":1,\"device\":5,\"inode\":7},"
                    "{\"path\":\"/b\",\"size\":1,\"device\":5,\"inode\":7,\"remove\":true}]]}");
  const std::vector<std::vector<std::string>> cases = {
      {"--links", "--select", "auto", T("")},
      {"--dry-run", T("")},
      {"--remove", "delete", T("")},
      {"--remove", "shred", "--select", "auto", T("")},
      {"--select", "manual", T("")},
      {"--apply", dir.Path("result.json"), "--remove", "delete", T("")},
      {"--apply", dir.Path("missing.json"), "--remove", "delete"},
      {"--apply", broken, "--remove", "delete"},
      {"--apply", twice, "--remove", "delete", "--yes"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
  }
}

// A link another user planted at the sheet's name in a shared folder (sticky bit) is theirs:
// the save is refused and the file the link points to stays as it was.
TEST_F(CliRemoveTest, SheetNameTakenByAnotherUsersLinkIsRefused) {
  if (!testing::AttackerPossible()) GTEST_SKIP() << "needs root, setpriv and perl";
  MakeTree();
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir.MakeDir("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  if (!testing::NobodyCanWrite(shared)) GTEST_SKIP() << "the temporary folder is out of reach";
  const std::string victim = dir.WriteFile("victim", "root's file");
  ASSERT_EQ(testing::RunAsNobody({"ln", "-s", victim, shared + "result.xls"}), 0);
  const CliRun run = Run({"--xls", shared + "result.xls", T("")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("File Error"));
  EXPECT_EQ(ReadFileBytes(victim), "root's file");
  struct stat st {};
  ASSERT_EQ(lstat((shared + "result.xls").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Run({"--xls", shared + "mine.xls", T("")}).exitCode, 0);
}

// Mounts in a mount namespace of the program's own (as root, or as the root of a new user
// namespace where the system allows that).
bool PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A file seen through an overlay mount and in the folder beneath it is one file: never its own
// duplicate. Files that are copies of each other still are.
TEST_F(CliRemoveTest, AFileAndItsOverlayViewAreNeverDuplicates) {
  dir.WriteFile("o/lower/x", "same contents");
  dir.WriteFile("o/lower/y", "same contents");
  dir.WriteFile("o/lower/alone", "only one");
  dir.WriteFile("o/upper/z", "changed in the overlay");
  dir.MakeDir("o/work");
  dir.MakeDir("o/merged");
  const std::string o = dir.Path("o/");
  const CliRun run =
      Run({"--limit", "0", "--mode", "all", "--no-subfolders", o + "lower", o + "merged"}, [o] {
        const std::string options =
            "lowerdir=" + o + "lower,upperdir=" + o + "upper,workdir=" + o + "work";
        return PrivateMounts() &&
               mount("overlay", (o + "merged").c_str(), "overlay", 0, options.c_str()) == 0;
      });
  if (run.exitCode == kNotPermitted) GTEST_SKIP() << "no overlay mount here";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One group: x and y, each once, whichever way they were reached.
  std::vector<std::string> lines;
  std::set<std::string> names;
  for (std::size_t pos = 0; pos < run.out.size();) {
    const std::size_t end = run.out.find('\n', pos);
    const std::string line = run.out.substr(pos, end - pos);
    pos = end + 1;
    if (line == "-") continue;
    lines.push_back(line);
    names.insert(line.substr(line.rfind('/') + 1));
  }
  EXPECT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(names, (std::set<std::string>{"x", "y"})) << run.out;
}

// A 8 x 8 picture as a 24-bit BMP file, its colour set by seed; the image size and resolution
// fields are left 0.
std::string SmallBmp(int seed) {
  testing::BmpSpec spec = testing::Bmp24Spec(8, 8, [seed](int x, int y) {
    return testing::Bgr{static_cast<std::uint8_t>((y * 8 + x) * 4),
                        static_cast<std::uint8_t>(seed * 30), 200};
  });
  spec.storeImageSize = false;
  spec.pixelsPerMetre = 0;
  return testing::BuildBmp(spec);
}

// The fingerprints of an image search cannot be stored: a read-only or a full temporary folder.
// The search says so and ends "completed with errors", never as a complete result.
TEST_F(CliRemoveTest, ImageSearchWithoutAWritableTempFolderCompletesWithErrors) {
  for (int i = 0; i < 4; ++i)
    dir.WriteFile("pics/p" + std::to_string(i) + ".bmp", SmallBmp(i / 2));
  const std::string temp = dir.MakeDir("temp");
  struct Case {
    const char* what;
    const char* reason;
    bool readOnly;
  } cases[] = {{"read-only", "temporary folder not writable", true},
               {"full", "temporary folder full", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool readOnly = c.readOnly;
    const CliRun run = Run({"--images", "--format", "json", dir.Path("pics")}, [temp, readOnly] {
      if (!PrivateMounts()) return false;
      if (mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
      if (readOnly) {
        if (mount(nullptr, temp.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
          return false;
      } else {
        // Filled up to the last block.
        const int fd = open((temp + "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && write(fd, "f", 1) > 0) {
        }
        if (fd >= 0) close(fd);
      }
      setenv("TMPDIR", temp.c_str(), 1);
      return true;
    });
    if (run.exitCode == kNotPermitted) GTEST_SKIP() << "no private tmpfs mount here";
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The image comparison is incomplete"));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_THAT(run.out, HasSubstr("\"errors\":[\"The image comparison is incomplete"));
  }
}

} // namespace
} // namespace vellamor
