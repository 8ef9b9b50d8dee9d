/*
 * Tests the holding folder: HoldingPathOf maps an absolute file path to a mirror under
 * "vellamored" at the root of the file's drive, MoveIntoHoldingFolder moves a file there and
 * creates the mirrored folders, and RenameNoReplace renames without replacing or copying. The
 * fixture gives each test a fresh temporary home through HOME. It keeps that home resolved through
 * links as root, and expected paths are built from root. Failing calls are judged by the errno
 * they leave, so tests clear errno first.
 */
#include "platform/holding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/mounts.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::EntryExists;
using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;

// Permission bits of the entry itself, since lstat does not follow a link; 0 when it cannot be
// examined. The 07777 mask drops the type bits so the result compares directly with modes such as
// 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class HoldingTest : public ::testing::Test {
protected:
  TempDir dir;
  // Members initialize in declaration order, so the folder exists before HOME is pointed at it;
  // the returned path ends in a delimiter, as home + "real" relies on.
  std::string home = dir.MakeDir("home");
  ScopedEnv homeEnv{"HOME", home.c_str()};
  // The home as DriveRootOf gives it (the temporary folder may lie behind a link).
  std::string root = ResolvePath(home.substr(0, home.size() - 1)) + "/";
};

TEST_F(HoldingTest, HoldingPathLiesAtTheRootOfTheFilesDrive) {
  dir.MakeDir("home/real");
  // A link inside the home to a real folder, to show that folders on the way are resolved.
  ASSERT_EQ(symlink((home + "real").c_str(), (home + "link").c_str()), 0);
  MountInfo mount;
  ASSERT_TRUE(MountOf(dir.path(), mount));
  // DriveRootOf's form of a mount root: "/" stays as it is, and any other mount point gets one
  // delimiter, so "/" never becomes "//".
  std::string mountRoot = mount.mountPoint == "/" ? "/" : mount.mountPoint + "/";
  // The resolved path of a file outside the home; what follows the mount root is mirrored, e.g.
  // mount "/tmp/" and "/tmp/q/out/x.txt" give "/tmp/vellamored/q/out/x.txt".
  std::string outside = ResolvePath(dir.path().substr(0, dir.path().size() - 1)) + "/out/x.txt";

  struct Case {
    std::string path, expected;
  } cases[] = {
      {home + "pics/x.jpg", root + "vellamored/pics/x.jpg"},
      {home + "x.txt", root + "vellamored/x.txt"},
      {home + "a b/c\nd/\xff.txt", root + "vellamored/a b/c\nd/\xff.txt"},
      // The folders are resolved as the root is; the file itself is not (a link moves as one).
      {home + "link/x.txt", root + "vellamored/real/x.txt"},
      {dir.path() + "out/x.txt", mountRoot + "vellamored/" + outside.substr(mountRoot.size())},
      {"relative/x.txt", ""},
      {"", ""},
      {home + "folder/", ""},
  };
  // A relative path, an empty path and a folder path (ending in a delimiter) all yield "".
  for (const auto& c : cases)
    EXPECT_EQ(HoldingPathOf(c.path), c.expected) << c.path;
}

TEST_F(HoldingTest, MoveMakesFoldersLikeTheOnesItMirrors) {
  std::string file = dir.WriteFile("home/open/private/x.txt", "x");
  // The modes are set after WriteFile made the folders, so the holding folders have to copy them
  // from their sources.
  chmod((home + "open").c_str(), 0755);
  chmod((home + "open/private").c_str(), 0700);
  std::string target;
  ASSERT_TRUE(MoveIntoHoldingFolder(file, &target));
  EXPECT_EQ(target, root + "vellamored/open/private/x.txt");
  EXPECT_EQ(ReadFileBytes(target), "x");
  EXPECT_FALSE(EntryExists(file));
  // umask can only be read by setting it, so it is set to 0 and put straight back.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(root + "vellamored/open"), 0755 & ~mask);
  // The private folder is expected at exactly 0700, with no umask term.
  EXPECT_EQ(ModeOf(root + "vellamored/open/private"), 0700u);
}

TEST_F(HoldingTest, MoveNeverOverwritesAndNeverFollowsALinkOnTheWay) {
  std::string file = dir.WriteFile("home/a/x.txt", "new");
  // The occupant sits exactly where file would be mirrored, so the move must fail with EEXIST and
  // leave both contents alone.
  std::string occupant = dir.WriteFile("home/vellamored/a/x.txt", "old");
  errno = 0;
  EXPECT_FALSE(MoveIntoHoldingFolder(file));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFileBytes(file), "new");
  EXPECT_EQ(ReadFileBytes(occupant), "old");

  // A holding folder that is a link would steer the file somewhere else.
  TempDir other;
  std::string second = dir.WriteFile("home2/b/y.txt", "y");
  std::string home2 = dir.Path("home2/");
  // HOME now points at a second home whose "vellamored" is a link to another temporary folder.
  ScopedEnv home2Env("HOME", home2.c_str());
  ASSERT_EQ(symlink(other.path().c_str(), (home2 + "vellamored").c_str()), 0);
  EXPECT_FALSE(MoveIntoHoldingFolder(second));
  EXPECT_EQ(ReadFileBytes(second), "y");
  // Nothing may be created through the link.
  EXPECT_FALSE(EntryExists(other.Path("b")));
}

TEST_F(HoldingTest, MoveRefusesAFolderOfAnotherUser) {
  // Only root can hand a folder to another owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  std::string file = dir.WriteFile("home/a/x.txt", "x");
  std::string planted = dir.MakeDir("home/vellamored");
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  // A holding folder owned by someone else is refused, and the file stays.
  EXPECT_FALSE(MoveIntoHoldingFolder(file));
  EXPECT_TRUE(EntryExists(file));
}

TEST(RenameNoReplaceTest, NeverReplacesAndNeverCopies) {
  TempDir dir;
  std::string a = dir.WriteFile("a", "a");
  std::string b = dir.WriteFile("b", "b");
  errno = 0;
  // An existing target gives false with EEXIST, and both files keep their bytes.
  EXPECT_FALSE(RenameNoReplace(a, b));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFileBytes(a), "a");
  EXPECT_EQ(ReadFileBytes(b), "b");
  EXPECT_TRUE(RenameNoReplace(a, dir.Path("c")));
  EXPECT_EQ(ReadFileBytes(dir.Path("c")), "a");

  struct stat shm {
  }, tmp{};
  // The cross-device case needs /dev/shm on a device other than the temporary folder's, compared
  // by st_dev.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // The process id keeps concurrent test runs apart.
  std::string across = "/dev/shm/vellamor-holding-" + std::to_string(getpid());
  errno = 0;
  // Across file systems the rename fails with EXDEV, and no copy appears at the target.
  EXPECT_FALSE(RenameNoReplace(b, across));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_FALSE(EntryExists(across));
  EXPECT_EQ(ReadFileBytes(b), "b");
}

} // namespace
} // namespace vellamor
