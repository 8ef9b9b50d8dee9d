/*
 * Tests the mount table: FindMountIn parses text in the kernel's mountinfo format and picks the
 * entry for a path, and DriveTypeOfFileSystem and DriveTypeOfMount map file system types to drive
 * kinds. MountOf, IsPseudoFileSystemFolder, ResolvePath and DriveRootOf are checked against the
 * running system. DriveRootOf gives the resolved home folder for files inside HOME, and otherwise
 * the mount point.
 */
#include "platform/mounts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace vellamor {
namespace {

// Each line holds an id, a parent, major:minor, a root and a mount point, then options and
// optional fields up to " - ", then the type and the source. The table covers a varying number of
// optional fields, a "\040" escape for a space in a mount point, two mounts on /data/net of which
// the later one wins, and a line that must be skipped.
constexpr char kMountInfo[] =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 28 8:17 / /data rw,relatime shared:5 master:2 - xfs /dev/sdb1 rw\n"
    "41 28 0:50 / /data/net rw - nfs4 server:/export rw\n"
    "42 28 8:33 / /media/my\\040stick rw - vfat /dev/sdc1 rw\n"
    "43 28 0:60 / /data/net rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "44 28 7:0 / /mnt/cd rw - iso9660 /dev/loop0 ro\n";

// The longest mount point that is a whole-folder prefix wins, so /database/x falls to "/" and not
// to /data.
TEST(Mounts, LongestFolderPrefixWinsAndLaterMountsCoverEarlierOnes) {
  const struct {
    const char* path;
    const char* mountPoint;
    const char* fsType;
  } cases[] = {
      {"/", "/", "ext4"},
      {"/home/user/x", "/", "ext4"},
      {"/data", "/data", "xfs"},
      {"/data/a/b.txt", "/data", "xfs"},
      {"/database/x", "/", "ext4"}, // not below /data
      {"/data/net/file", "/data/net", "tmpfs"},
      {"/media/my stick/photo.jpg", "/media/my stick", "vfat"},
      {"/mnt/cd/track", "/mnt/cd", "iso9660"},
  };
  for (const auto& c : cases) {
    MountInfo m;
    ASSERT_TRUE(FindMountIn(kMountInfo, c.path, m)) << c.path;
    EXPECT_EQ(m.mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(m.fsType, c.fsType) << c.path;
  }
  MountInfo m;
  // Source, major and minor come from the /data line's "8:17" and its source field.
  ASSERT_TRUE(FindMountIn(kMountInfo, "/data/x", m));
  EXPECT_EQ(m.source, "/dev/sdb1");
  EXPECT_EQ(m.major, 8u);
  EXPECT_EQ(m.minor, 17u);
  // Empty or unparsable text finds nothing.
  EXPECT_FALSE(FindMountIn("", "/x", m));
  EXPECT_FALSE(FindMountIn("nonsense\n", "/x", m));
}

TEST(Mounts, FileSystemTypesGiveDriveTypes) {
  const struct {
    const char* fs;
    int type;
  } cases[] = {
      {"ext4", kMountFixed},        {"btrfs", kMountFixed},   {"overlay", kMountFixed},
      {"vfat", kMountFixed},        {"nfs", kMountRemote},    {"cifs", kMountRemote},
      {"fuse.sshfs", kMountRemote}, {"9p", kMountRemote},     {"iso9660", kMountCdRom},
      {"udf", kMountCdRom},         {"tmpfs", kMountRamDisk}, {"ramfs", kMountRamDisk},
      {"proc", kMountUnknown},      {"sysfs", kMountUnknown}, {"", kMountUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveTypeOfFileSystem(c.fs), c.type) << c.fs;
  // Without a block device there is nothing to ask about removability.
  MountInfo m;
  m.fsType = "ext4";
  // The MountInfo is default-built, so ext4 keeps its plain type.
  EXPECT_EQ(DriveTypeOfMount(m), kMountFixed);
}

TEST(Mounts, RealSystem) {
  MountInfo m;
  // Relies on /proc being a proc mount on the test machine; a relative path is refused.
  ASSERT_TRUE(MountOf("/proc/self/status", m));
  EXPECT_EQ(m.mountPoint, "/proc");
  EXPECT_EQ(m.fsType, "proc");
  EXPECT_FALSE(MountOf("relative", m));
  EXPECT_TRUE(IsPseudoFileSystemFolder("/proc"));
  EXPECT_TRUE(IsPseudoFileSystemFolder("/sys"));
  testing::TempDir dir;
  // An ordinary folder is not a pseudo file system folder, and neither is a path that does not
  // exist.
  EXPECT_FALSE(IsPseudoFileSystemFolder(dir.path()));
  EXPECT_FALSE(IsPseudoFileSystemFolder(dir.Path("missing")));
}

// ResolvePath follows links and ".." through the part that exists and appends the missing rest
// unchanged.
TEST(Mounts, ResolvePathFollowsLinksOfTheExistingPart) {
  testing::TempDir dir;
  std::string real = dir.MakeDir("real");
  ASSERT_EQ(symlink(real.c_str(), dir.Path("link").c_str()), 0);
  // The temporary folder may itself lie behind a link. The result has no trailing delimiter, hence
  // base + "/real".
  std::string base = ResolvePath(dir.path());
  EXPECT_EQ(ResolvePath(dir.Path("link")), base + "/real");
  EXPECT_EQ(ResolvePath(dir.Path("link/not/yet")), base + "/real/not/yet");
  EXPECT_EQ(ResolvePath(dir.Path("real/../link/x")), base + "/real/x");
  EXPECT_EQ(ResolvePath("/"), "/");
  // Nothing below "/" exists here, so the path comes back as given.
  EXPECT_EQ(ResolvePath("/no-such-top/x"), "/no-such-top/x");
}

TEST(Mounts, DriveRootIsTheMountPointOrTheHomeFolder) {
  testing::TempDir dir;
  std::string home = dir.MakeDir("home");
  std::string base = ResolvePath(dir.path());
  testing::ScopedEnv env("HOME", home.c_str());
  // Inside HOME the root is the resolved home, with a delimiter.
  EXPECT_EQ(DriveRootOf(home + "pics/x.jpg"), base + "/home/");
  EXPECT_EQ(DriveRootOf(home + "x.jpg"), base + "/home/");
  // Outside the home folder: the mount point that holds the file.
  MountInfo mount;
  ASSERT_TRUE(MountOf(dir.Path("other/x.txt"), mount));
  std::string root = mount.mountPoint == "/" ? "/" : mount.mountPoint + "/";
  EXPECT_EQ(DriveRootOf(dir.Path("other/x.txt")), root);
  EXPECT_EQ(DriveRootOf("/proc/self/status"), "/proc/");
  // The home folder itself is not inside the home folder.
  EXPECT_EQ(DriveRootOf(home), root);
  // A relative path has no drive root.
  EXPECT_EQ(DriveRootOf("relative/x"), "");
}

} // namespace
} // namespace vellamor
