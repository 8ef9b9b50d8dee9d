/*
 * Tests moving files to a freedesktop trash: percent-encoded paths and deletion dates in
 * .trashinfo files, the choice of home trash from XDG_DATA_HOME and HOME, name clashes, long
 * names, failures, top-folder trashes on other mounts and interplay with trash-cli. The fixture
 * sets a fresh HOME and XDG_DATA_HOME and calls ResetTrash before and after each test, so hooks a
 * test puts into Trash() (topDirOf, useHomeTrash) do not reach the next one.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mounts.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::EntryExists;
using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;

// A missing folder gives an empty list, which is what the checks for "no info file left" rely on.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Each "%" followed by two hex digits becomes that byte, e.g. "%20" becomes a space; other
// characters are copied.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The Path value of a .trashinfo text, decoded; "" when the text is not a trash info.
std::string InfoPath(const std::string& info) {
  std::smatch m;
  // Static, so it is compiled once. Path may hold only unreserved characters, "/" and "%", so a
  // raw space or byte in the stored text fails the match. The date must have the form
  // YYYY-MM-DDThh:mm:ss, and each line ends in "\n".
  static const std::regex shape(
      "\\[Trash Info\\]\nPath=([A-Za-z0-9%/._~-]+)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
      "\\d\\d:\\d\\d\n");
  if (!std::regex_match(info, m, shape)) return {};
  return PercentDecode(m[1]);
}

std::string Resolved(const std::string& folder) {
  // Drops the trailing delimiter, resolves the folder and adds the delimiter back, e.g. "/tmp/x/"
  // becomes the resolved "/tmp/x" plus "/".
  return ResolvePath(folder.substr(0, folder.size() - 1)) + "/";
}

class TrashTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string home = dir.MakeDir("home");
  ScopedEnv homeEnv{"HOME", home.c_str()};
  // XDG_DATA_HOME points at the default place under home, so trash below matches the home trash.
  ScopedEnv dataEnv{"XDG_DATA_HOME", (home + ".local/share").c_str()};
  std::string trash = home + ".local/share/Trash/";

  void SetUp() override { ResetTrash(); }
  void TearDown() override { ResetTrash(); }
};

// Letters, digits, "-_.~" and "/" stay as they are; every other byte becomes "%" and two uppercase
// hex digits, and decoding gives the path back.
TEST(TrashTextTest, PathEncodingAndDeletionDate) {
  struct Case {
    std::string path, encoded;
  } cases[] = {
      {"/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"},
      {"/a b/100%/x", "/a%20b/100%25/x"},
      {"/q'\"\n\t", "/q%27%22%0A%09"},
      {"/\xc3\xa4/\xff\xfe", "/%C3%A4/%FF%FE"},
      {"/#?&=+;:@", "/%23%3F%26%3D%2B%3B%3A%40"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeTrashPath(c.path), c.encoded);
    EXPECT_EQ(PercentDecode(c.encoded), c.path);
  }
  {
    // With TZ set to UTC and tzset called, local time equals UTC, e.g. 1700000000 seconds gives
    // 2023-11-14T22:13:20.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(TrashDeletionDate(0), "1970-01-01T00:00:00");
    EXPECT_EQ(TrashDeletionDate(1700000000), "2023-11-14T22:13:20");
  }
  // tzset runs again after TZ is restored, so later tests see the real zone.
  tzset();
}

// An absolute XDG_DATA_HOME gets "Trash/" appended, and a relative one is ignored. Without it HOME
// + ".local/share/Trash/" is used, and without HOME the result is "".
TEST(TrashFolderTest, HomeTrashFollowsXdgDataHome) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/share");
    EXPECT_EQ(HomeTrashFolder(), "/data/share/Trash/");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/share"); // not absolute: ignored
    EXPECT_EQ(HomeTrashFolder(), "/home/u/.local/share/Trash/");
  }
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(HomeTrashFolder(), "/home/u/.local/share/Trash/");
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(HomeTrashFolder(), "");
}

TEST_F(TrashTest, OddNamesGoToTheHomeTrashWithTheirOriginalPath) {
  const std::vector<std::string> names = {"plain.txt", "with space.txt",  "quo'te\".txt",
                                          "new\nline", "bad\xff\xfe.txt", "100%.txt",
                                          "%41 not A"};
  // Each name keeps its raw bytes in files/, while its info decodes to the original path. "%41 not
  // A" shows that "%" itself is encoded and never read back as "A".
  for (const auto& name : names) {
    std::string file = dir.WriteFile("home/docs/" + name, "content " + name);
    std::string trashedAs;
    ASSERT_TRUE(MoveToTrash(file, &trashedAs)) << name;
    EXPECT_EQ(trashedAs, trash + "files/" + name);
    EXPECT_FALSE(EntryExists(file));
    EXPECT_EQ(ReadFileBytes(trash + "files/" + name), "content " + name);
    EXPECT_EQ(InfoPath(ReadFileBytes(trash + "info/" + name + ".trashinfo")), file) << name;
  }
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  // The trash folder is created private.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, NamesAlreadyTakenGetTheNextFreeName) {
  std::string first = dir.WriteFile("home/a/x.txt", "1");
  std::string second = dir.WriteFile("home/b/x.txt", "2");
  ASSERT_TRUE(MoveToTrash(first));
  std::string trashedAs;
  ASSERT_TRUE(MoveToTrash(second, &trashedAs));
  // The second x.txt finds its name taken and gets ".2" appended.
  EXPECT_EQ(trashedAs, trash + "files/x.txt.2");
  EXPECT_EQ(InfoPath(ReadFileBytes(trash + "info/x.txt.trashinfo")), first);
  EXPECT_EQ(InfoPath(ReadFileBytes(trash + "info/x.txt.2.trashinfo")), second);

  // A file in files/ without its info file still holds its name; the info file written for
  // that name is removed again when the rename is refused.
  std::string stale = dir.WriteFile("home/.local/share/Trash/files/y.txt", "stale");
  std::string third = dir.WriteFile("home/c/y.txt", "3");
  // A stale y.txt in files/ with no info file pushes the new file on to y.txt.2.
  ASSERT_TRUE(MoveToTrash(third, &trashedAs));
  EXPECT_EQ(trashedAs, trash + "files/y.txt.2");
  EXPECT_EQ(ReadFileBytes(stale), "stale");
  EXPECT_FALSE(EntryExists(trash + "info/y.txt.trashinfo"));
  EXPECT_EQ(InfoPath(ReadFileBytes(trash + "info/y.txt.2.trashinfo")), third);
}

TEST_F(TrashTest, LongNameIsCutForTheTrashButKeptInTheInfo) {
  std::string name;
  // Each pass adds the two bytes of one letter, so the name is 250 bytes long.
  for (int i = 0; i < 125; ++i)
    name += "\xc3\xa4"; // 250 bytes of two-byte letters
  std::string file = dir.WriteFile("home/" + name, "long");
  std::string trashedAs;
  ASSERT_TRUE(MoveToTrash(file, &trashedAs));
  // The stored name is the part after the last "/".
  std::string stored = trashedAs.substr(trashedAs.rfind('/') + 1);
  EXPECT_LT(stored.size(), name.size());
  // An even length means the cut fell between letters.
  EXPECT_EQ(stored.size() % 2, 0u); // never cut inside a letter
  EXPECT_EQ(InfoPath(ReadFileBytes(trash + "info/" + stored + ".trashinfo")), file);
}

TEST_F(TrashTest, FailuresLeaveNoInfoBehind) {
  errno = 0;
  // A missing file and a relative path both fail before any info file is written.
  EXPECT_FALSE(MoveToTrash(dir.Path("home/missing.txt")));
  EXPECT_FALSE(MoveToTrash("relative.txt"));
  EXPECT_TRUE(Entries(trash + "info").empty());

  struct stat shm {
  }, tmp{};
  // The cross-device case needs /dev/shm on a device other than the temporary folder's.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  std::string across = "/dev/shm/vellamor-trash-" + std::to_string(getpid());
  std::ofstream(across) << "x";
  // Forcing the home trash for a file on another file system makes the rename fail with EXDEV. The
  // file must stay, and the info file written for it must be removed.
  Trash().useHomeTrash = [](const std::string&) { return true; };
  errno = 0;
  EXPECT_FALSE(MoveToTrash(across));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_TRUE(EntryExists(across));
  EXPECT_TRUE(Entries(trash + "info").empty());
  // The file lies outside dir, so it is removed by hand.
  unlink(across.c_str());
}

// Files on another file system than the home trash go to a trash at the top of their mount;
// the top is a temporary folder here.
TEST_F(TrashTest, TopFolderTrashIsChosenAndCheckedAsTheSpecificationSays) {
  const std::string uid = std::to_string(getuid());
  struct Case {
    const char* what;
    void (*prepare)(const std::string& top);
    // used is the trash folder below top that the case expects.
    std::string used;
  } cases[] = {
      {"no shared trash", [](const std::string&) {}, ".Trash-" + uid},
      {"shared trash with sticky bit",
       [](const std::string& top) {
         mkdir((top + ".Trash").c_str(), 0777);
         chmod((top + ".Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {"shared trash without sticky bit",
       [](const std::string& top) {
         mkdir((top + ".Trash").c_str(), 0777);
         chmod((top + ".Trash").c_str(), 0777);
       },
       ".Trash-" + uid},
      {"shared trash is a link",
       [](const std::string& top) {
         mkdir((top + "elsewhere").c_str(), 0777);
         chmod((top + "elsewhere").c_str(), 01777);
         // A .Trash that is a link must not be used, even though it points at a sticky folder.
         symlink((top + "elsewhere").c_str(), (top + ".Trash").c_str());
       },
       ".Trash-" + uid},
  };
  for (const auto& c : cases) {
    TempDir mount;
    std::string top = Resolved(mount.path());
    c.prepare(top);
    // topDirOf makes the temporary folder act as the mount top, and useHomeTrash false sends files
    // to a top-folder trash; TearDown resets both.
    Trash().topDirOf = [top](const std::string&) { return top; };
    Trash().useHomeTrash = [](const std::string&) { return false; };
    std::string file = mount.WriteFile("a b/x%.txt", "x");
    std::string trashedAs;
    ASSERT_TRUE(MoveToTrash(file, &trashedAs)) << c.what;
    std::string folder = top + c.used + "/";
    EXPECT_EQ(trashedAs, folder + "files/x%.txt") << c.what;
    // A top-folder trash holds the path relative to the top.
    EXPECT_EQ(InfoPath(ReadFileBytes(folder + "info/x%.txt.trashinfo")), "a b/x%.txt") << c.what;
    struct stat st {};
    // lstat, so the trash folder must be a real folder and not a link.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    // Nothing may be created through the link.
    EXPECT_FALSE(EntryExists(top + "elsewhere/" + uid)) << c.what;
  }
}

// Runs the command through popen and returns all of its output, or "" when popen fails.
std::string RunShell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The desktop's tools see what was trashed: trash-cli lists the original path and puts the
// file back.
TEST_F(TrashTest, TrashCliListsAndRestoresTrashedFiles) {
  // command -v prints the path of each tool it finds, so finding "trash-restore" in the output
  // means it is installed.
  if (RunShell("command -v trash-list && command -v trash-restore").find("trash-restore") ==
      std::string::npos)
    GTEST_SKIP() << "trash-cli is not installed";
  const std::vector<std::string> names = {"plain.txt", "100% sure.txt", "\xc3\xa4 q'uote.txt"};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One folder per file, so that each restore (which offers the files trashed from its
    // working folder) has exactly one choice.
    files.push_back(dir.WriteFile("home/f" + std::to_string(i) + "/" + names[i], names[i]));
    ASSERT_TRUE(MoveToTrash(files.back()));
  }
  std::string listed = RunShell("trash-list 2>/dev/null");
  for (const auto& file : files)
    EXPECT_NE(listed.find(" " + file + "\n"), std::string::npos) << file << " in\n" << listed;

  for (std::size_t i = 0; i < files.size(); ++i) {
    // echo 0 picks the first and only entry that trash-restore offers in that folder.
    RunShell("cd '" + home + "f" + std::to_string(i) +
             "' && echo 0 | trash-restore >/dev/null 2>&1");
    EXPECT_EQ(ReadFileBytes(files[i]), names[i]);
    // A restored file leaves no info file behind.
    EXPECT_FALSE(EntryExists(trash + "info/" + names[i] + ".trashinfo"));
  }
}

} // namespace
} // namespace vellamor
