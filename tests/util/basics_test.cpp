/*
 * Tests POSIX file helpers that give Windows-style results: the temp folder from TMPDIR,
 * whole-file reads, FindData attributes mapped from mode and name, 100-nanosecond file times since
 * 1601 and day-number dates, clearing read-only bits, forced deletion, a drive-type check with a
 * per-mount cache, and the program associated with a file via xdg-mime. TempDir gives scratch
 * files and ScopedEnv sets an environment variable for a scope and restores it after.
 * DriveTypeTest resets the module state around each test so the query hook and cache do not carry
 * over.
 */
#include "util/basics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Root ignores folder permissions, so the locked-folder case of ForceDeleteFile only holds for
// other users.
bool IsRoot() {
  return geteuid() == 0;
}

// Records a test failure naming the path when the lookup fails, then returns the attributes field
// either way.
std::uint32_t AttrsOf(const std::string& path) {
  FindData data;
  EXPECT_TRUE(GetFindData(path, data)) << path;
  return data.attributes;
}

TEST(Basics, TempFolderFromTmpdirElseTmp) {
  TempDir dir;
  // TempDir's path ends in "/", so noSlash checks that GetTempFolder adds it back.
  std::string noSlash = dir.path().substr(0, dir.path().size() - 1);
  {
    ScopedEnv env("TMPDIR", noSlash.c_str());
    EXPECT_EQ(GetTempFolder(), dir.path());
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(GetTempFolder(), "/tmp/");
  }
  {
    // A TMPDIR naming a folder that does not exist falls back to "/tmp/" like an unset one.
    ScopedEnv env("TMPDIR", dir.Path("missing").c_str());
    EXPECT_EQ(GetTempFolder(), "/tmp/");
  }
}

TEST(Basics, ReadWholeFile) {
  TempDir dir;
  // Six bytes with a NUL, 0xFF and CR LF check that binary contents come back unchanged.
  const std::string bytes("a\0b\xFF\r\n", 6);
  EXPECT_EQ(ReadWholeFile(dir.WriteFile("data", bytes)), bytes);
  EXPECT_EQ(ReadWholeFile(dir.WriteFile("empty", "")), "");
  EXPECT_EQ(ReadWholeFile(dir.Path("missing")), "");
  // A directory reads as empty, the same as a missing file.
  EXPECT_EQ(ReadWholeFile(dir.path()), "");
  // An uneven size just over 3 MiB checks that no trailing bytes are lost.
  std::string big = dir.WriteFileOfSize("big", 3 * 1024 * 1024 + 17, 3);
  EXPECT_EQ(ReadWholeFile(big).size(), 3u * 1024 * 1024 + 17);
  // A FIFO is never read (it would block).
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("fifo")), "");
}

TEST(Basics, FindDataAttributes) {
  TempDir dir;
  std::string plain = dir.WriteFile("plain.txt", "12345");
  std::string hidden = dir.WriteFile(".hidden", "");
  std::string readOnly = dir.WriteFile("ro", "x");
  chmod(readOnly.c_str(), 0444);
  std::string folder = dir.MakeDir("sub");
  std::string hiddenFolder = dir.MakeDir(".cache");
  ASSERT_EQ(symlink(plain.c_str(), dir.Path("link").c_str()), 0);

  // Regular files carry archive, a leading dot adds hidden and mode 0444 adds read-only; folders
  // get directory without archive.
  EXPECT_EQ(AttrsOf(plain), kAttrArchive);
  EXPECT_EQ(AttrsOf(hidden), kAttrArchive | kAttrHidden);
  EXPECT_EQ(AttrsOf(readOnly), kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(AttrsOf(folder), kAttrDirectory);
  EXPECT_EQ(AttrsOf(hiddenFolder), kAttrDirectory | kAttrHidden);
  EXPECT_EQ(AttrsOf(dir.Path("link")), 0u); // the link itself, not its target
  // Only the system and directory bits of /proc are checked.
  EXPECT_EQ(AttrsOf("/proc") & (kAttrSystem | kAttrDirectory), kAttrSystem | kAttrDirectory);

  FindData data;
  ASSERT_TRUE(GetFindData(plain, data));
  EXPECT_EQ(data.name, "plain.txt");
  EXPECT_EQ(data.size, 5);
  ASSERT_TRUE(GetFindData(folder, data));
  EXPECT_EQ(data.name, "sub");
  EXPECT_FALSE(GetFindData(dir.Path("missing"), data));
  EXPECT_FALSE(GetFindData("", data));

  EXPECT_EQ(GetFileSize64(plain), 5);
  EXPECT_EQ(GetFileSize64(dir.Path("missing")), -1);
}

TEST(Basics, FileTimes) {
  TempDir dir;
  std::string file = dir.WriteFile("t", "x");
  // 2020-01-02 03:04:05.678901234 UTC
  timespec times[2] = {{1577934245, 678901234}, {1577934245, 678901234}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  FindData data;
  ASSERT_TRUE(GetFindData(file, data));
  // Unix seconds plus 11644473600 (1601 to 1970) times 10^7 ticks per second, plus 678901234 ns /
  // 100 = 6789012 ticks; the last 34 ns are dropped.
  EXPECT_EQ(data.lastWriteTime, (1577934245ULL + 11644473600ULL) * 10000000ULL + 6789012ULL);
  EXPECT_EQ(FileTimeFromUnix(-11644473600LL - 5, 0), 0u); // before 1601: clamped

  // UTC0 makes local time equal UTC; tzset applies the new TZ.
  ScopedEnv tz("TZ", "UTC0");
  tzset();
  // 1970-01-01 is day 25569; 2020-01-02 03:04:05.678 is 43832 + its fraction of the day.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(FileTimeFromUnix(0, 0)), 25569.0);
  // 03:04:05.678 is 11045.678 seconds, taken as a fraction of an 86400-second day.
  double expected = 43832.0 + (3 * 3600 + 4 * 60 + 5.678) / 86400.0;
  EXPECT_NEAR(FileTimeToLocalDateTime(data.lastWriteTime), expected, 1e-9);
  // 1899-12-30 itself is day 0.
  FileTime zeroDay = FileTimeFromUnix(-25569LL * 86400, 0);
  EXPECT_NEAR(FileTimeToLocalDateTime(zeroDay), 0.0, 1e-9);
  {
    // "XST-2" is two hours east of UTC, so the epoch shows as 02:00, 2/24 of a day later.
    ScopedEnv east("TZ", "XST-2");
    tzset();
    EXPECT_NEAR(FileTimeToLocalDateTime(FileTimeFromUnix(0, 0)), 25569.0 + 2.0 / 24, 1e-9);
  }
  // Reapplies TZ, which the inner scope has restored to UTC0.
  tzset();
}

TEST(Basics, ClearProtectAttributes) {
  TempDir dir;
  // Results: 1 for a missing path, 0 on success, 2 when the mode cannot be changed.
  EXPECT_EQ(ClearProtectAttributes(dir.Path("missing")), 1);
  std::string writable = dir.WriteFile("w", "x");
  EXPECT_EQ(ClearProtectAttributes(writable), 0);
  // A hidden, read-only file stays hidden and loses only its read-only bit.
  std::string file = dir.WriteFile(".secret", "x");
  chmod(file.c_str(), 0444);
  EXPECT_EQ(ClearProtectAttributes(file), 0);
  EXPECT_EQ(AttrsOf(file), kAttrArchive | kAttrHidden);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 0444 becomes 0644: only the owner write bit is added.
  EXPECT_EQ(st.st_mode & 07777, 0644u); // other permissions kept
  // Never a set-user-ID or set-group-ID bit on a file made writable, and a link is not followed:
  // the file it points to keeps its mode.
  std::string setuid = dir.WriteFile("setuid", "x");
  chmod(setuid.c_str(), 06555);
  EXPECT_EQ(ClearProtectAttributes(setuid), 0);
  ASSERT_EQ(stat(setuid.c_str(), &st), 0);
  // 06555 becomes 0755: both ID bits go and owner write is added.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  std::string target = dir.WriteFile("target", "x");
  chmod(target.c_str(), 0444);
  ASSERT_EQ(symlink(target.c_str(), dir.Path("link").c_str()), 0);
  EXPECT_EQ(ClearProtectAttributes(dir.Path("link")), 0);
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // A file whose mode cannot be changed: a failure, reported as 2.
  if (access("/proc/1/status", F_OK) == 0) {
    EXPECT_EQ(ClearProtectAttributes("/proc/1/status"), 2);
  }
}

TEST(Basics, ForceDeleteFile) {
  TempDir dir;
  // A missing path counts as deleted, even below a missing folder.
  EXPECT_TRUE(ForceDeleteFile(dir.Path("missing")));
  EXPECT_TRUE(ForceDeleteFile(dir.Path("missing/below")));
  std::string folder = dir.MakeDir("folder");
  // Folders are refused, both as returned by MakeDir and as the plain Path form.
  EXPECT_FALSE(ForceDeleteFile(folder));
  EXPECT_FALSE(ForceDeleteFile(dir.Path("folder")));
  std::string readOnly = dir.WriteFile("ro", "x");
  chmod(readOnly.c_str(), 0444);
  EXPECT_TRUE(ForceDeleteFile(readOnly));
  EXPECT_EQ(access(readOnly.c_str(), F_OK), -1);
  // A symbolic link goes, its target stays.
  std::string target = dir.WriteFile("target", "x");
  ASSERT_EQ(symlink(target.c_str(), dir.Path("link").c_str()), 0);
  EXPECT_TRUE(ForceDeleteFile(dir.Path("link")));
  EXPECT_EQ(access(target.c_str(), F_OK), 0);
  if (!IsRoot()) {
    std::string locked = dir.WriteFile("locked/f", "x");
    // A folder without write permission blocks removing its entries, so the delete fails.
    chmod(dir.Path("locked").c_str(), 0500);
    EXPECT_FALSE(ForceDeleteFile(locked));
  }
}

class DriveTypeTest : public ::testing::Test {
protected:
  void SetUp() override { ResetBasics(); }
  void TearDown() override { ResetBasics(); }
};

TEST_F(DriveTypeTest, PositiveAnswersAreCachedPerMountUntilCleared) {
  TempDir dir;
  int asked = 0;
  int answer = kDriveFixed;
  // The hook replaces the real mount query and counts how often it is asked.
  Basics().driveTypeQuery = [&](const MountInfo&) {
    ++asked;
    return answer;
  };
  EXPECT_TRUE(IsDriveOfType(dir.path(), kDriveFixed));
  // A path that does not exist yet resolves to the same mount and is answered from the cache.
  EXPECT_TRUE(IsDriveOfType(dir.Path("not/yet/there"), kDriveFixed));
  EXPECT_EQ(asked, 1);
  // The drive changes: the cached answer stands until the cache is emptied.
  answer = kDriveRemovable;
  EXPECT_TRUE(IsDriveOfType(dir.path(), kDriveFixed));
  EXPECT_EQ(asked, 1);
  // Only positive answers are cached, so a check for another type asks again.
  EXPECT_TRUE(IsDriveOfType(dir.path(), kDriveRemovable)); // not cached for this type: asked
  EXPECT_EQ(asked, 2);
  ClearDriveTypeCache();
  EXPECT_FALSE(IsDriveOfType(dir.path(), kDriveFixed));
  EXPECT_EQ(asked, 3);
}

TEST_F(DriveTypeTest, PathsThatNameNoDrive) {
  int asked = 0;
  Basics().driveTypeQuery = [&](const MountInfo&) {
    ++asked;
    return kDriveFixed;
  };
  // Empty, relative, drive-letter and UNC paths name no mount, and 7 and -1 are out of range; none
  // reach the hook.
  for (const char* path : {"", "relative/path", "C:", "\\\\server\\share"})
    EXPECT_FALSE(IsDriveOfType(path, kDriveFixed)) << path;
  EXPECT_FALSE(IsDriveOfType("/", 7));
  EXPECT_FALSE(IsDriveOfType("/", -1));
  EXPECT_EQ(asked, 0);
}

TEST_F(DriveTypeTest, RealMountsAnswerByFileSystem) {
  // Without a hook the answer comes from the file-system type: /proc counts as unknown, tmpfs as a
  // RAM disk.
  EXPECT_TRUE(IsDriveOfType("/proc/self", kDriveUnknown));
  MountInfo shm;
  if (MountOf("/dev/shm", shm) && shm.fsType == "tmpfs") {
    EXPECT_TRUE(IsDriveOfType("/dev/shm/x", kDriveRamDisk));
  }
}

// A stand-in xdg-mime that records its arguments shows that names reach it unchanged.
TEST(Basics, FindAssociatedProgramRunsXdgMimeWithoutAShell) {
  TempDir dir;
  std::string log = dir.Path("args.log");
  // The script appends each argument NUL-terminated to the log; for "query filetype" it prints a
  // MIME type, exits 1 for names with "nomime" and prints junk for "garbage"; any other call
  // prints a desktop name and a second line.
  std::string script = "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                       log +
                       "'; done\n"
                       "if [ \"$2\" = filetype ]; then\n"
                       "  case \"$3\" in *nomime*) exit 1;; *garbage*) echo 'not a type';;\n"
                       "  *) echo 'image/png';; esac\n"
                       "else echo 'org.example.Viewer.desktop'; echo 'second line'; fi\n";
  std::string tool = dir.WriteFile("bin/xdg-mime", script);
  chmod(tool.c_str(), 0755);
  // PATH holds only the script's folder, so no other xdg-mime is found.
  ScopedEnv path("PATH", dir.Path("bin").c_str());

  // Quotes, a newline, command substitution and a semicolon in the name would create "pwned" if a
  // shell parsed it.
  std::string odd = dir.WriteFile("it's \"odd\"\n$(touch pwned);.png", "x");
  // Only the first output line is returned.
  EXPECT_EQ(FindAssociatedProgram(odd), "org.example.Viewer.desktop");
  std::string args = ReadWholeFile(log);
  // Two calls: the name arrives as one argument, and the first call's MIME type is passed to the
  // second; 15 and 24 are the byte counts including the NULs.
  std::string expected = std::string("query\0filetype\0", 15) + odd + '\0' +
                         std::string("query\0default\0image/png\0", 24);
  EXPECT_EQ(args, expected);
  EXPECT_EQ(access(dir.Path("pwned").c_str(), F_OK), -1);

  EXPECT_EQ(FindAssociatedProgram(dir.WriteFile("nomime", "")), "");
  // A failing exit and output that is not a MIME type both give an empty result.
  EXPECT_EQ(FindAssociatedProgram(dir.WriteFile("garbage", "")), "");
  EXPECT_EQ(FindAssociatedProgram(""), "");
  {
    ScopedEnv none("PATH", dir.Path("nothing-here").c_str());
    EXPECT_EQ(FindAssociatedProgram(odd), "");
  }
}

} // namespace
} // namespace vellamor
