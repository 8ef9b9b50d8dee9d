/*
 * Exercises the folder walk and the candidate list it fills. WalkFolder appends each regular file
 * it keeps to FileSearch().CandidateList, named relative to CommonRoot when one is set. The tests
 * check which files are kept (size and extension filters, no empty files, links, FIFOs, sockets,
 * pseudo file systems or overlong paths) and what each TCandidateRec holds. They also check how
 * unreadable places are counted and logged, and how cancel, program end and the status hook end
 * the walk. Further tests cover reference entries, list edits and freeing, locale collation for
 * Sort and SortNames, size texts, start-up log handling and the numbered text table.
 */
#include "search/filesearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "filter/filter.h"
#include "lang/texttable.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::TempDir;

class SearchTest : public ::testing::Test {
protected:
  // Shared state is reset before each test, so settings left by an earlier test cannot leak in. A
  // fixed collation locale keeps the expected orders independent of the machine's locale, and
  // CommonRoot set to the temporary folder makes the listed names relative.
  void SetUp() override {
    testing::ResetProcessState();
    FileSearch().CollationLocale = "C.UTF-8";
    FileSearch().CommonRoot = dir.path();
  }
  void TearDown() override { testing::ResetProcessState(); }

  // The names the walk of base lists, in list order.
  std::vector<std::string> Walk(const std::string& base) {
    // WalkFolder appends to the list, so without this reset, names from an earlier walk would
    // carry over.
    ResetCandidateList();
    WalkFolder(base);
    return Names();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : *FileSearch().CandidateList)
      names.emplace_back(e.name());
    return names;
  }
  static const TCandidateRec* RecordOf(const std::string& name) {
    const TCandidateList& list = *FileSearch().CandidateList;
    // IndexOfPath gives -1 for an absent name, and Record(-1) returns nullptr, so an unlisted name
    // reads as nullptr here.
    return list.Record(list.IndexOfPath(name));
  }
  // A file of size bytes with no data written (sparse).
  void SparseFile(const std::string& relative, off_t size) {
    int fd = open(dir.Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size without writing any data, so the multi-gigabyte files below take
    // almost no disk space.
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  // The names of folder in the order the file system lists them, "." and ".." left out.
  static std::vector<std::string> ReaddirOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    // The walk lists a folder's files in this readdir order, so the expected lists are built from
    // it rather than written by hand.
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }

  TempDir dir;
};

TEST_F(SearchTest, EmptyFilesAreNeverListedAndLargeOnesKeepTheirWholeSize) {
  dir.WriteFile("empty.txt", "");
  dir.WriteFile("one.txt", "x");
  SparseFile("max.bin", 2147483647);       // 2 GiB - 1
  SparseFile("two-gib.bin", 2147483648);   // 2 GiB: negative as a 32-bit size
  SparseFile("wraps.bin", 4294967296 + 5); // 4 GiB + 5: low 32 bits look small
  SparseFile("image.bin", 12LL << 30);     // 12 GiB, a disk image
  // The listing order is not what is checked here, so the names are sorted before they are
  // compared.
  std::vector<std::string> names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"image.bin", "max.bin", "one.txt", "two-gib.bin",
                                             "wraps.bin"}));
  EXPECT_EQ(RecordOf("one.txt")->Size, 1);
  EXPECT_EQ(RecordOf("max.bin")->Size, 2147483647);
  EXPECT_EQ(RecordOf("two-gib.bin")->Size, 2147483648);
  EXPECT_EQ(RecordOf("wraps.bin")->Size, 4294967296 + 5);
  EXPECT_EQ(RecordOf("image.bin")->Size, 12LL << 30);
  // The total is summed in 64 bits. The empty file adds nothing because it is never listed.
  EXPECT_EQ(TotalCandidateSize(), 1 + 2147483647LL + 2147483648 + 4294967296 + 5 + (12LL << 30));
}

TEST_F(SearchTest, SizeFilterSeesWholeKiBTruncated) {
  dir.WriteFile("one.txt", "x");
  dir.WriteFileOfSize("k1023.txt", 1023);
  dir.WriteFileOfSize("k1024.txt", 1024);
  dir.WriteFileOfSize("k2047.txt", 2047);
  dir.WriteFileOfSize("k2048.txt", 2048);
  // A minimum and maximum of 0 KiB keep only files below 1024 bytes, because 1023 / 1024 truncates
  // to 0.
  StoreFilterSettings(0, 0, "", "", "");
  std::vector<std::string> names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"k1023.txt", "one.txt"}));
  // A range of 1 to 1 KiB keeps 1024 through 2047 bytes. 2048 / 1024 gives 2, which falls just
  // outside.
  StoreFilterSettings(1, 1, "", "", "");
  names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"k1024.txt", "k2047.txt"}));
}

TEST_F(SearchTest, ExtensionFilterAppliesToWalkedNames) {
  dir.WriteFile("a.JPG", "1");
  dir.WriteFile("b.gif", "1");
  dir.WriteFile("c.jpeg", "1");
  dir.WriteFile("setup.exe", "1");
  dir.WriteFile("noext", "1");
  // With the settings the reset leaves, setup.exe is already left out while the other four files
  // are listed.
  std::vector<std::string> names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "b.gif", "c.jpeg", "noext"}));
  // Extensions match without regard to case, so a.JPG passes "jpg". c.jpeg does not match "jpg",
  // and noext has no extension to match.
  StoreFilterSettings(0, kNoMaxSizeKB, "jpg gif", "", std::string(kDefaultNeverKey));
  names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "b.gif"}));
}

TEST_F(SearchTest, RecordsCarryAttributesTimeAndIdentity) {
  std::string hidden = dir.WriteFile(".hidden", "abc");
  std::string locked = dir.WriteFile("locked.txt", "abc");
  chmod(locked.c_str(), 0444);
  dir.WriteFile(".config/inner.txt", "abc"); // a hidden folder is walked
  ASSERT_EQ(link(locked.c_str(), dir.Path("hardlink.txt").c_str()), 0);
  // 2020-01-01 00:00:00.5 UTC
  struct timespec times[2] = {{1577836800, 500000000}, {1577836800, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, hidden.c_str(), times, 0), 0);

  Walk(dir.path());
  ASSERT_NE(RecordOf(".config/inner.txt"), nullptr);
  const TCandidateRec* h = RecordOf(".hidden");
  ASSERT_NE(h, nullptr);
  // A leading dot in the name gives the hidden attribute. Both files checked here also carry the
  // archive attribute.
  EXPECT_EQ(h->Attributes, kAttrHidden | kAttrArchive);
  // The seconds are shifted by 11644473600 and scaled by 10000000 ticks per second, so the half
  // second adds 5000000 ticks.
  EXPECT_EQ(h->LastWriteTime, (1577836800ULL + 11644473600ULL) * 10000000ULL + 5000000ULL);
  // A new record starts with no group (-1), no placeholder and no checksum.
  EXPECT_EQ(h->Group, -1);
  EXPECT_EQ(h->Placeholder, 0);
  EXPECT_EQ(h->Checksum, 0);
  const TCandidateRec* l = RecordOf("locked.txt");
  const TCandidateRec* hl = RecordOf("hardlink.txt");
  ASSERT_NE(l, nullptr);
  ASSERT_NE(hl, nullptr);
  // Mode 0444, with no write bit, is reported as read-only.
  EXPECT_EQ(l->Attributes, kAttrReadOnly | kAttrArchive);
  struct stat st;
  ASSERT_EQ(stat(locked.c_str(), &st), 0);
  EXPECT_EQ(l->Inode, st.st_ino);
  EXPECT_EQ(l->Device, st.st_dev);
  EXPECT_EQ(hl->Inode, l->Inode); // the same file under two names
  EXPECT_NE(h->Inode, l->Inode);
}

TEST_F(SearchTest, LinksAndSpecialFilesAreNeitherFollowedNorOpened) {
  dir.WriteFile("real/file.txt", "data");
  // These are a link to a file, a link to a folder, a link from real/ back to the root (which
  // would loop if followed) and a dangling link.
  ASSERT_EQ(symlink(dir.Path("real/file.txt").c_str(), dir.Path("file-link.txt").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("real").c_str(), dir.Path("folder-link").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.Path("real/loop").c_str()), 0);
  ASSERT_EQ(symlink("dangling-target", dir.Path("dangling").c_str()), 0);
  // A FIFO would block a reader forever; a socket cannot be read at all.
  ASSERT_EQ(mkfifo(dir.Path("pipe.txt").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = dir.Path("sock.txt");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // Only the real file is listed. The FIFO and the socket are skipped despite their .txt names,
  // and the socket stays bound while the walk runs.
  EXPECT_EQ(Walk(dir.path()), (std::vector<std::string>{"real/file.txt"}));
  close(sock);

  std::vector<std::string> subfolders;
  ListSubfolders(dir.path(), subfolders);
  // ListSubfolders keeps only real folders, so folder-link is left out.
  EXPECT_EQ(subfolders, (std::vector<std::string>{"real"}));
}

TEST_F(SearchTest, FilesInListingOrderThenSubfoldersDepthFirstIgnoringCase) {
  for (const char* f : {"zeta.txt", "Alpha.txt", "mid.txt", "beta.txt"})
    dir.WriteFile(f, "1");
  dir.WriteFile("b/x.txt", "1");
  dir.WriteFile("A/deep/y.txt", "1");
  dir.WriteFile("A/w.txt", "1");
  dir.WriteFile("a2/v.txt", "1");
  dir.WriteFile("C/u.txt", "1");

  // Top-level files keep the file system's listing order and are not sorted.
  std::vector<std::string> expected;
  for (const std::string& n : ReaddirOrder(dir.path()))
    if (n.ends_with(".txt")) expected.push_back(n);
  // Subfolders come after the files, sorted without regard to case (A, a2, b, C). Each is walked
  // depth first, so A/deep/y.txt comes right after A's own file.
  for (const char* f : {"A/w.txt", "A/deep/y.txt", "a2/v.txt", "b/x.txt", "C/u.txt"})
    expected.push_back(f);
  EXPECT_EQ(Walk(dir.path()), expected);

  FileSearch().IncludeSubfolders = false;
  std::vector<std::string> top = Walk(dir.path());
  // Without subfolders, only the four top-level files remain, in the same order.
  EXPECT_EQ(top, std::vector<std::string>(expected.begin(), expected.begin() + 4));
}

TEST_F(SearchTest, FolderMountedBelowItselfIsWalkedOnce) {
  dir.WriteFile("a.txt", "1");
  dir.WriteFile("sub/b.txt", "1");
  std::string target = dir.MakeDir("sub/loop");
  if (mount(dir.path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts need privileges";
  struct Unmount {
    std::string path;
    // The detach runs at scope end even when an expectation fails, so the temporary folder is not
    // left mounted.
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{target};
  // sub/loop shows the root folder again. Walking it a second time would list a.txt again under
  // sub/loop/ and descend without end.
  std::vector<std::string> names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
}

TEST_F(SearchTest, NamesAreRelativeToCommonRootOrFullPaths) {
  TempDir second;
  dir.WriteFile("sub/a.txt", "1");
  second.WriteFile("b.txt", "1");
  EXPECT_EQ(Walk(dir.path()), (std::vector<std::string>{"sub/a.txt"}));

  // Two base folders (or a certain file): no common root, full paths.
  FileSearch().CommonRoot.clear();
  ResetCandidateList();
  WalkFolder(dir.path());
  WalkFolder(second.path());
  // With no common root, each name is a full path, and the two walks append their files in call
  // order.
  EXPECT_EQ(Names(), (std::vector<std::string>{dir.Path("sub/a.txt"), second.Path("b.txt")}));

  // A base folder without its trailing "/" is walked all the same.
  std::string bare = dir.path().substr(0, dir.path().size() - 1);
  EXPECT_EQ(Walk(bare), (std::vector<std::string>{dir.Path("sub/a.txt")}));
}

TEST_F(SearchTest, NamesThatAreNotUtf8AreListedAndUsable) {
  // The name holds bytes that are not valid UTF-8, a line break and both quote marks, and all of
  // them must come back unchanged.
  std::string odd = "caf\xE9 \xFF\n'\".txt";
  dir.WriteFile(odd, "abc");
  dir.WriteFile("sub\x80/x.txt", "abc");
  std::vector<std::string> names = Walk(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{odd, "sub\x80/x.txt"}));
  struct stat st;
  // CommonRoot plus the listed name reaches the file, so the name is kept as raw bytes.
  EXPECT_EQ(stat((FileSearch().CommonRoot + odd).c_str(), &st), 0);
  EXPECT_EQ(RecordOf(odd)->Size, 3);
}

// A folder that cannot be listed, and one that can be listed but not entered (its files cannot
// be looked at), are skipped, counted and written to the error log.
TEST_F(SearchTest, UnreadablePlacesAreSkippedCountedAndLogged) {
  dir.WriteFile("closed/a.txt", "1");
  dir.WriteFile("listonly/b.txt", "1");
  dir.WriteFile("listonly/c.txt", "1");
  dir.WriteFile("open/d.txt", "1");
  TempDir logs;
  const std::string log = logs.WriteFile("log.txt", "");
  FileSearch().ErrorLogPath = log;
  // closed cannot be listed at all. listonly, with no execute bit, can be listed, but its files
  // cannot be looked at.
  chmod(dir.Path("closed").c_str(), 0);
  chmod(dir.Path("listonly").c_str(), 0444);
  // Root reads every folder, so as root the walk runs under the "nobody" user.
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    // The user nobody must be able to enter the root and open/, and to write the log.
    for (const std::string& folder : {dir.path(), dir.Path("open"), logs.path()})
      chmod(folder.c_str(), 0755);
    chmod(log.c_str(), 0666);
    ASSERT_EQ(seteuid(65534), 0);
    // If a parent of the temporary folder bars other users, the walk cannot run as nobody, so the
    // test returns to root and skips.
    if (access(dir.Path("open/").c_str(), R_OK | X_OK) != 0) {
      ASSERT_EQ(seteuid(0), 0);
      GTEST_SKIP() << "the temporary folder is closed to other users";
    }
  }
  std::vector<std::string> names = Walk(dir.path());
  if (asRoot) {
    // Root is restored right after the walk, so no later assertion can leave the process running
    // as nobody.
    ASSERT_EQ(seteuid(0), 0);
  }
  // The permissions are restored so the temporary folders can be removed afterwards.
  chmod(dir.Path("closed").c_str(), 0700);
  chmod(dir.Path("listonly").c_str(), 0700);
  EXPECT_EQ(names, (std::vector<std::string>{"open/d.txt"}));
  // Three places are counted: the closed folder, plus each of listonly's two files.
  EXPECT_EQ(FileSearch().UnreadablePlaces, 3);
  EXPECT_TRUE(FileSearch().ErrorLogWritten);
  // The two files of listonly/ in the order the folder lists them.
  std::string expected = "Cannot read folder: " + dir.Path("closed/") + "\n";
  for (const std::string& name : ReaddirOrder(dir.Path("listonly")))
    expected += "Cannot read file: " + dir.Path("listonly/") + name + "\n";
  EXPECT_EQ(testing::ReadFileBytes(log), expected);
}

TEST_F(SearchTest, ErrorLogLinesAndPlace) {
  // A name with a line break stays one line; the log's folder is made when missing.
  FileSearch().ErrorLogPath = dir.Path("new/folder/log.txt");
  // The line break and carriage return are written as backslash escapes, so the entry stays on one
  // line. The missing folders new/folder are created.
  LogError("Cannot read file", "/x/two\nlines\r.txt");
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("new/folder/log.txt")),
            "Cannot read file: /x/two\\nlines\\r.txt\n");
  // A link in place of the log is not written through.
  const std::string victim = dir.WriteFile("victim.txt", "keep");
  ASSERT_EQ(symlink(victim.c_str(), dir.Path("link.txt").c_str()), 0);
  FileSearch().ErrorLogPath = dir.Path("link.txt");
  // The flag is cleared so its staying false shows that this write did not happen.
  FileSearch().ErrorLogWritten = false;
  LogError("Cannot read file", "/y");
  EXPECT_FALSE(FileSearch().ErrorLogWritten);
  EXPECT_EQ(testing::ReadFileBytes(victim), "keep");
  // Both calls count as unreadable places, including the one whose log line could not be written.
  EXPECT_EQ(FileSearch().UnreadablePlaces, 2);

  testing::ScopedEnv state("XDG_STATE_HOME", "/s/state");
  // An absolute XDG_STATE_HOME puts the log at that folder, then vellamor/, then the program name
  // followed by " ErrorLog.txt".
  EXPECT_EQ(ErrorLogLocation("/usr/bin/vellamor"), "/s/state/vellamor/vellamor ErrorLog.txt");
  testing::ScopedEnv relative("XDG_STATE_HOME", "state");
  testing::ScopedEnv home("HOME", "/home/u");
  // A relative XDG_STATE_HOME is ignored, and the log falls back to HOME/.local/state/vellamor/.
  EXPECT_EQ(ErrorLogLocation("/usr/bin/vellamor-cli"),
            "/home/u/.local/state/vellamor/vellamor-cli ErrorLog.txt");
  testing::ScopedEnv noHome("HOME", nullptr);
  // With neither variable usable, the log sits beside the program.
  EXPECT_EQ(ErrorLogLocation("/opt/v/vellamor"), "/opt/v/vellamor ErrorLog.txt");
}

TEST_F(SearchTest, MissingBaseFolderYieldsNothing) {
  EXPECT_TRUE(Walk(dir.Path("missing/")).empty());
}

TEST_F(SearchTest, PseudoFileSystemsAreNeverEntered) {
  struct stat st;
  if (stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc";
  std::vector<std::string> rootFolders;
  ListSubfolders("/", rootFolders);
  // The /proc entry is left out of the listing of /.
  EXPECT_EQ(std::count(rootFolders.begin(), rootFolders.end(), "proc"), 0);
  struct statfs fs;
  // sys is only checked when it really is sysfs on this machine.
  if (statfs("/sys", &fs) == 0 && fs.f_type == SYSFS_MAGIC) {
    EXPECT_EQ(std::count(rootFolders.begin(), rootFolders.end(), "sys"), 0);
  }
  // An ordinary folder such as tmp is still listed, so the listing is not simply empty.
  EXPECT_GT(std::count(rootFolders.begin(), rootFolders.end(), "tmp"), 0);

  // Named as a base folder, a pseudo file system gives no entries either.
  FileSearch().CommonRoot.clear();
  // Given a pseudo file system as the base folder, the walk lists nothing.
  EXPECT_TRUE(Walk("/proc/self/").empty());
  TCandidateList list;
  CollectFolderFiles("/sys/kernel/", list);
  EXPECT_EQ(list.Count(), 0);
}

// Path-length rules: a folder path (with its "/") of more than kMaxFolderPath bytes is not
// walked; folder + name of kMaxFilePath bytes or more is not listed.
class LongPathTest : public SearchTest {
protected:
  // Makes nested folders below base until the folder path is exactly length bytes (with its
  // trailing "/"); returns it. Works below the kernel's path limit through folder handles.
  static std::string FolderOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    while (path.size() < length) {
      // room is the space left for the next name. A 200-byte name at room 201 would leave room 0,
      // an empty last name, so 150 bytes are used instead and 50 remain. For example, if the base
      // leaves room 4000, names of 200 bytes follow until room reaches 200, and that final
      // 200-byte name fills it exactly.
      std::size_t room = length - path.size() - 1; // bytes for the next name
      std::size_t part = room <= 200 ? room : (room - 200 < 2 ? 150 : 200);
      std::string name(part, 'd');
      EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = child;
      path += name + "/";
    }
    close(fd);
    return path;
  }
  static void FileIn(const std::string& folder, const std::string& name) {
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    close(dfd);
  }
  // Removes what lies below the path limit, which path-based removal cannot reach.
  static void RemoveBelow(int parent, const char* name) {
    // O_NOFOLLOW keeps the removal from entering a link's target. Anything that does not open as a
    // folder is unlinked as a file.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
      unlinkat(parent, name, 0);
      return;
    }
    DIR* d = fdopendir(fd);
    // The names are collected before recursing, so the folder is not changed while it is being
    // read.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    for (const std::string& n : names)
      RemoveBelow(dirfd(d), n.c_str());
    closedir(d);
    unlinkat(parent, name, AT_REMOVEDIR);
  }
  void TearDown() override {
    // Everything below dir is removed by handle before the base TearDown runs.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : ReaddirOrder(dir.path()))
      RemoveBelow(fd, name.c_str());
    close(fd);
    SearchTest::TearDown();
  }
};

TEST_F(LongPathTest, FolderAndFileLimitsAtTheirEdges) {
  std::string base = dir.path();
  std::string atLimit = FolderOfLength(base, kMaxFolderPath); // 4092 bytes: walked
  ASSERT_EQ(atLimit.size(), 4092u);
  FileIn(atLimit, "abc");  // 4095 bytes: listed
  FileIn(atLimit, "abcd"); // 4096 bytes: too long
  // One byte more, in a second branch: a folder of 4093 bytes is not walked.
  dir.MakeDir("x");
  std::string tooLong = FolderOfLength(dir.Path("x/"), kMaxFolderPath + 1);
  ASSERT_EQ(tooLong.size(), 4093u);
  FileIn(tooLong, "f");

  std::vector<std::string> names = Walk(base);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(FileSearch().CommonRoot + names[0], atLimit + "abc");
  // Two errors are logged: one for the 4096-byte file name and one for the 4093-byte folder.
  EXPECT_EQ(FileSearch().LoggedErrors, 2);

  FileSearch().LoggedErrors = 0;
  TCandidateList list;
  // Called directly, the overlong folder yields nothing and logs the folder-path message.
  CollectFolderFiles(tooLong, list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(FileSearch().LastLoggedError, "Path name too long: " + tooLong);
  // The same list now gains abc, while abcd is logged as too long.
  CollectFolderFiles(atLimit, list);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(FileSearch().LastLoggedError, "File name too long: " + atLimit + "abcd");
  FreeRecords(&list);
}

TEST_F(SearchTest, CancelFromTheStatusHookStopsBeforeTheNextFolder) {
  for (const char* f : {"a/1.txt", "b/2.txt", "c/3.txt", "d/4.txt"})
    dir.WriteFile(f, "1");
  std::vector<std::string> lines;
  FileSearch().SearchingPrefix = "searching ";
  FileSearch().StatusHook = [&](const std::string& line) {
    lines.push_back(line);
    // Cancel is set while b/ is announced and takes effect before b is read. So only a's file is
    // listed, and no lines appear for c/ or d/.
    if (line.ends_with("/b/")) SetCancelRequested(true);
  };
  EXPECT_EQ(Walk(dir.path()), (std::vector<std::string>{"a/1.txt"}));
  // The base folder is announced first, then each subfolder as it is entered.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"searching " + dir.path(), "searching " + dir.Path("a/"),
                                      "searching " + dir.Path("b/")}));
}

TEST_F(SearchTest, CancelInsideALargeFolderStopsWithin256Entries) {
  for (int i = 0; i < 1000; ++i)
    dir.WriteFile("big/" + std::to_string(i) + ".txt", "1");
  dir.WriteFile("later/x.txt", "1");
  int pumps = 0;
  std::size_t countAtCancel = 0;
  RunControl().processMessages = [&] {
    ++pumps;
    // Pumps: base folder, "big" folder, then the first paced one inside "big".
    if (pumps == 3) {
      countAtCancel = static_cast<std::size_t>(FileSearch().CandidateList->Count());
      SetCancelRequested(true);
    }
  };
  std::vector<std::string> names = Walk(dir.path());
  // No pump follows the cancel.
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(names.size(), countAtCancel);
  // The list stops growing once cancel is seen. Its final size equals the count at the third pump,
  // lies between 250 and 256, and includes nothing from later/.
  EXPECT_LE(names.size(), 256u);
  EXPECT_GE(names.size(), 250u);
  for (const std::string& n : names)
    EXPECT_TRUE(n.starts_with("big/")) << n;
}

TEST_F(SearchTest, ProgramEndStopsTheWalkLikeCancel) {
  dir.WriteFile("a/1.txt", "1");
  dir.WriteFile("top.txt", "1");
  // With the program ending, nothing is listed, not even the top-level file.
  RunControl().terminating = [] { return true; };
  EXPECT_TRUE(Walk(dir.path()).empty());
}

TEST_F(SearchTest, ReferenceFileEntries) {
  std::string existing = dir.WriteFile("ref.jpg", "12345");
  dir.MakeDir("folder");
  struct Case {
    std::string path;
    bool mustExist;
    bool result;
    bool placeholder;
  };
  // Fields: the path given, whether the file must exist, the expected result, and whether the
  // entry becomes a placeholder.
  const Case cases[] = {
      {"ref.jpg", true, true, true}, // a bare name never looks at the disk
      {"ref.jpg", false, true, true},
      {dir.Path("missing.jpg"), false, true, true},
      {dir.Path("missing.jpg"), true, false, false},
      {dir.Path("folder"), true, false, false}, // a folder is no file
      {existing, true, true, false},
      {existing, false, true, false},
  };
  for (const Case& c : cases) {
    TCandidateList list;
    list.Add("other", nullptr);
    // The reference entry is inserted at index 0, ahead of "other". A false result leaves the list
    // unchanged.
    EXPECT_EQ(AddReferenceFile(list, 0, c.path, c.mustExist), c.result) << c.path;
    if (!c.result) {
      EXPECT_EQ(list.Count(), 1);
      continue;
    }
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Name(0), c.path);
    const TCandidateRec* rec = list.Record(0);
    EXPECT_EQ(rec->Placeholder, c.placeholder ? 1 : 0) << c.path;
    EXPECT_EQ(rec->Group, -1);
    // A placeholder has size 0 and write time 0. A real file carries its 5 bytes and a nonzero
    // time.
    EXPECT_EQ(rec->Size, c.placeholder ? 0 : 5);
    EXPECT_EQ(rec->LastWriteTime == 0u, c.placeholder);
    // TakeRecord detaches the record from the list so it is disposed of exactly once.
    DisposeCandidateRec(list.TakeRecord(0));
  }
}

TEST_F(SearchTest, LargeReferenceFileKeepsItsWholeSize) {
  SparseFile("huge.bin", (3LL << 30) + 7);
  TCandidateList list;
  ASSERT_TRUE(AddReferenceFile(list, 0, dir.Path("huge.bin"), true));
  EXPECT_EQ(list.Record(0)->Placeholder, 0);
  // 3 GiB + 7 does not fit in 32 bits, so this checks that the whole 64-bit size is kept.
  EXPECT_EQ(list.Record(0)->Size, (3LL << 30) + 7);
  FreeRecords(&list);
}

TEST_F(SearchTest, TotalsAndFreeingWorkOnEitherKindOfList) {
  // Before any list exists, both totals are 0.
  EXPECT_EQ(TotalCandidateSize(), 0); // no list yet
  EXPECT_EQ(CountGroupedCandidates(), 0);
  dir.WriteFileOfSize("a.bin", 3000);
  dir.WriteFileOfSize("b.bin", 2000);
  Walk(dir.path());
  // An entry without a record is skipped by the totals, so 3000 + 2000 gives 5000.
  FileSearch().CandidateList->Add("no record", nullptr);
  EXPECT_EQ(TotalCandidateSize(), 5000);
  // Whichever file was listed second becomes grouped, so exactly one grouped entry is counted.
  FileSearch().CandidateList->Record(1)->Group = 0;
  EXPECT_EQ(CountGroupedCandidates(), 1);

  // The list is empty by the time the message queue runs, so nothing draws a freed record.
  int countWhenPumped = -1;
  // The pump runs during FreeRecords and sees a count of 0, which shows the entries were removed
  // before the queue could run.
  RunControl().processMessages = [&] { countWhenPumped = FileSearch().CandidateList->Count(); };
  FreeRecords(FileSearch().CandidateList.get());
  EXPECT_EQ(countWhenPumped, 0);

  TQStringList rows;
  // One entry holds a real record and the other a null object. FreeRecords handles both and leaves
  // the list empty.
  rows.AddObject("x", reinterpret_cast<TQStringList::Object>(NewCandidateRec()));
  rows.AddObject("y", 0);
  FreeRecords(&rows);
  EXPECT_EQ(rows.Count(), 0);
  // A null list pointer is accepted and does nothing.
  FreeRecords(static_cast<TQStringList*>(nullptr));
}

TEST_F(SearchTest, ListEditsKeepOrderAndIgnoreBadIndexes) {
  TCandidateList list;
  for (const char* n : {"a", "b", "c", "d"})
    list.Add(n, nullptr);
  // Moving index 2 to 0 turns a b c d into c a b d. Moving index 1 to 3 then takes out a, giving c
  // b d, and puts it at the end, giving c b d a.
  list.Move(2, 0);
  list.Move(1, 3);
  std::vector<std::string> names;
  for (const auto& e : list)
    names.emplace_back(e.name());
  EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "d", "a"}));
  // Out-of-range indexes are refused: Insert returns false, while Delete and Move leave the list
  // unchanged.
  EXPECT_FALSE(list.Insert(9, "x", nullptr));
  list.Delete(-1);
  list.Move(0, 7);
  EXPECT_EQ(list.Count(), 4);
  // Out-of-range reads give an empty name and a null record.
  EXPECT_EQ(list.Name(4), "");
  EXPECT_EQ(list.Record(-1), nullptr);
  EXPECT_EQ(list.IndexOfPath("d"), 2);
  EXPECT_EQ(list.IndexOfPath("D"), -1); // paths compare exactly
}

TEST_F(SearchTest, ResetCandidateListReservesAndTrimFits) {
  ResetCandidateList();
  // ResetCandidateList reserves at least kCandidateListCapacity entries, and TrimCandidateList
  // shrinks the capacity to the one entry held.
  EXPECT_GE(FileSearch().CandidateList->Capacity(), kCandidateListCapacity);
  FileSearch().CandidateList->Add("x", NewCandidateRec());
  TrimCandidateList();
  EXPECT_EQ(FileSearch().CandidateList->Capacity(), 1);
}

// --- Name order ---

std::vector<std::string> SortedByList(const std::vector<std::string>& names) {
  // Sorts through TCandidateList::Sort, so its order can be compared with SortNames.
  TCandidateList list;
  for (const std::string& n : names)
    list.Add(n, nullptr);
  list.Sort();
  std::vector<std::string> out;
  for (const auto& e : list)
    out.emplace_back(e.name());
  return out;
}

TEST_F(SearchTest, SortIgnoresCaseAndBreaksTiesByBytes) {
  std::vector<std::string> names = {"b.txt", "B.txt", "a/z.txt", "A.txt", "a.txt",
                                    "_x",    "10",    "9",       "ab"};
  // Case is folded first, so A.txt and a.txt sit together, with the tie going to the uppercase
  // byte. a/z.txt precedes ab because '/' is below 'b'. Digits and underscore come before letters.
  std::vector<std::string> expected = {"10",      "9",  "_x",    "A.txt", "a.txt",
                                       "a/z.txt", "ab", "B.txt", "b.txt"};
  EXPECT_EQ(SortedByList(names), expected);
  SortNames(names);
  EXPECT_EQ(names, expected);
}

TEST_F(SearchTest, SortPlacesUmlautsByLocale) {
  std::vector<std::string> names = {"Zebra", "Äpfel", "Apfel", "Birne", "ärger"};
  FileSearch().CollationLocale = "C.UTF-8"; // code points: Ä after Z
  EXPECT_EQ(SortedByList(names),
            (std::vector<std::string>{"Apfel", "Birne", "Zebra", "Äpfel", "ärger"}));
  // The locale is probed first, and the test skips if it is not installed.
  locale_t german = newlocale(LC_COLLATE_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (german == static_cast<locale_t>(0)) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  freelocale(german);
  FileSearch().CollationLocale = "de_DE.UTF-8"; // Ä next to A
  EXPECT_EQ(SortedByList(names),
            (std::vector<std::string>{"Apfel", "Äpfel", "ärger", "Birne", "Zebra"}));
}

// Punctuation, blanks and accents weigh as the locale's collation says (as sort orders them in
// that locale); only letter case is left to the bytes.
TEST_F(SearchTest, SortFollowsTheLocalesCollation) {
  locale_t english = newlocale(LC_COLLATE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
  if (english == static_cast<locale_t>(0)) GTEST_SKIP() << "en_US.UTF-8 not installed";
  freelocale(english);
  FileSearch().CollationLocale = "en_US.UTF-8";
  const std::vector<std::string> names = {"a'd.txt", "aa.txt", "ab.txt", "a-c.txt", "A.txt",
                                          "a.txt",   "ä.txt",  "Ab.txt", "a b.txt"};
  // In this locale the blank, hyphen, apostrophe and dot count for little at first, so a b.txt
  // sorts among the ab names and A.txt after a'd.txt.
  const std::vector<std::string> expected = {"aa.txt",  "a b.txt", "Ab.txt", "ab.txt", "a-c.txt",
                                             "a'd.txt", "A.txt",   "a.txt",  "ä.txt"};
  EXPECT_EQ(SortedByList(names), expected);
  std::vector<std::string> subfolders = names;
  SortNames(subfolders);
  EXPECT_EQ(subfolders, expected);
  EXPECT_LT(CollateNames("aa.txt", "a'd.txt"), 0);
  // Case alone separates these two, and the byte order puts A first.
  EXPECT_GT(CollateNames("a.txt", "A.txt"), 0);
  // In the C locale the folded bytes decide.
  FileSearch().CollationLocale = "C";
  // In C the folded bytes decide: blank, apostrophe, hyphen and dot precede letters, and ä, a
  // multi-byte letter, comes last.
  EXPECT_EQ(SortedByList(names),
            (std::vector<std::string>{"a b.txt", "a'd.txt", "a-c.txt", "A.txt", "a.txt", "aa.txt",
                                      "Ab.txt", "ab.txt", "ä.txt"}));
}

TEST_F(SearchTest, ListSortAgreesWithPairwiseOrderOnRandomNames) {
  // Shared prefixes, multi-byte letters, invalid bytes and case pairs, as real trees have.
  const std::vector<std::string> pieces = {"a",    "A", "b",    "dir/", "Dir/", "ä", "Ä",
                                           "é",    "z", "\xFF", "\xC3", "1",    "_", " ",
                                           ".jpg", "ß", "Я",    "я",    "€"};
  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"}) {
    FileSearch().CollationLocale = locale;
    // A fixed seed gives each locale the same 3000 names.
    std::mt19937 rng(7);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
      // Every third name gets a long shared prefix, so comparisons often reach deep into both
      // names.
      std::string s = i % 3 == 0 ? "common/prefix/" : "";
      int parts = static_cast<int>(rng() % 6);
      for (int k = 0; k < parts; ++k)
        s += pieces[rng() % pieces.size()];
      names.push_back(s);
    }
    std::vector<std::string> expected = names;
    // A stable sort with the pairwise CollateNames is the reference, and the list's own sort must
    // match it exactly.
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return CollateNames(a, b) < 0; });
    EXPECT_EQ(SortedByList(names), expected) << locale;
    // The order is total: only equal names compare equal.
    for (std::size_t i = 1; i < expected.size(); ++i)
      ASSERT_EQ(CollateNames(expected[i - 1], expected[i]) == 0, expected[i - 1] == expected[i]);
  }
}

TEST_F(SearchTest, LongSortLetsTheQueueRunAndStopsOnCancel) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i)
    names.push_back("folder/" + std::to_string((i * 7919LL) % 100000));
  int pumps = 0;
  RunControl().processMessages = [&] { ++pumps; };
  std::vector<std::string> sorted = SortedByList(names);
  // A sort of this length pumps the message queue at least once.
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return CollateNames(a, b) < 0; }));

  // Cancelled at the first pump: every entry is still there, once.
  RunControl().processMessages = [] { SetCancelRequested(true); };
  // A sort cancelled at its first pump is left unsorted, but it must still hold the same names,
  // none lost or doubled.
  std::vector<std::string> partly = SortedByList(names);
  EXPECT_FALSE(std::is_sorted(partly.begin(), partly.end(),
                              [](const auto& a, const auto& b) { return CollateNames(a, b) < 0; }));
  std::sort(partly.begin(), partly.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(partly, names);
}

// --- Size texts ---

TEST(FormatSizeKBTest, UnitsAndSeparatorsPerLocale) {
  struct Case {
    std::int64_t kb;
    const char* english;
    const char* german;
  };
  // Values of 1 KB or less, negatives included, show as 1 KB. 1024 KB switches to MB with one
  // decimal. 1048575 KB is 1023.999 MB, which rounds up to 1024.0, and GB starts at 1048576 KB.
  const Case cases[] = {
      {-5, "1 KB", "1 KB"},
      {0, "1 KB", "1 KB"},
      {1, "1 KB", "1 KB"},
      {1023, "1,023 KB", "1.023 KB"},
      {1024, "1.0 MB", "1,0 MB"},
      {1536, "1.5 MB", "1,5 MB"},
      {1048575, "1,024.0 MB", "1.024,0 MB"}, // just below 1024 MB, rounded up
      {1048576, "1.0 GB", "1,0 GB"},
      {5LL * 1024 * 1024 * 1024, "5,120.0 GB", "5.120,0 GB"},
  };
  NumberFormat english = NumberFormatOf("en_US.UTF-8");
  NumberFormat german = NumberFormatOf("de_DE.UTF-8");
  // A locale that is missing would give other separators, so the test skips.
  if (english.thousandsSep != "," || german.thousandsSep != ".")
    GTEST_SKIP() << "en_US.UTF-8 or de_DE.UTF-8 not installed";
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSizeKB(c.kb, english), c.english) << c.kb;
    EXPECT_EQ(FormatSizeKB(c.kb, german), c.german) << c.kb;
  }
  // The C locale and an unknown locale both give no thousands separator.
  EXPECT_EQ(FormatSizeKB(1023, NumberFormatOf("C")), "1023 KB");
  EXPECT_EQ(FormatSizeKB(1023, NumberFormatOf("no_SUCH.locale")), "1023 KB");
}

TEST(FormatSizeKBTest, FollowsTheChosenOrUserLocale) {
  // After the reset, NumberLocale is empty, so NumberFormatOf("") takes the user's locale from
  // LC_ALL.
  ResetFileSearch();
  testing::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  if (NumberFormatOf("").thousandsSep != ".") GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(FormatSizeKB(2048), "2,0 MB");
  // A chosen NumberLocale overrides the user's locale.
  FileSearch().NumberLocale = "en_US.UTF-8";
  EXPECT_EQ(FormatSizeKB(2048), "2.0 MB");
  ResetFileSearch();
}

// --- Start-up and texts ---

TEST_F(SearchTest, StartDeletesTheOldErrorLog) {
  // Only the program's own extension is dropped: a dot in a folder name or a leading dot stays.
  EXPECT_EQ(ErrorLogPathOf("/opt/v/Vellamor.exe"), "/opt/v/Vellamor ErrorLog.txt");
  EXPECT_EQ(ErrorLogPathOf("/opt/v.d/vellamor"), "/opt/v.d/vellamor ErrorLog.txt");
  EXPECT_EQ(ErrorLogPathOf("/opt/v/.vellamor"), "/opt/v/.vellamor ErrorLog.txt");

  testing::ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
  std::string log = dir.WriteFile("vellamor/vellamor ErrorLog.txt", "old");
  FileSearch().ErrorLogWritten = true;
  // Start-up locates the log under XDG_STATE_HOME, deletes the old log, clears the written flag
  // and leaves an empty candidate list.
  StartFileSearch("/usr/bin/vellamor");
  EXPECT_EQ(FileSearch().ErrorLogPath, log);
  EXPECT_FALSE(FileSearch().ErrorLogWritten);
  EXPECT_NE(access(log.c_str(), F_OK), 0);
  ASSERT_NE(FileSearch().CandidateList, nullptr);
  EXPECT_EQ(FileSearch().CandidateList->Count(), 0);

  // A folder of that name is left alone.
  dir.MakeDir("vellamor/other ErrorLog.txt");
  // A folder at the log's place is not removed.
  StartFileSearch("/usr/bin/other");
  EXPECT_EQ(access(dir.Path("vellamor/other ErrorLog.txt").c_str(), F_OK), 0);
}

TEST(FileSearchTextsTest, NumberedGermanDefaults) {
  const TQStringList* t = FileSearchTexts();
  EXPECT_EQ(MLText(t, 0), "FileSearchUnit");
  // MLTextArg puts its argument into the numbered text.
  EXPECT_EQ(MLTextArg(t, 1, "3"), "3 gleiche Namen gefunden");
  EXPECT_EQ(MLTextArg(t, 2, "3"), "3 ähnliche Namen gefunden");
  EXPECT_EQ(MLTextArg(t, 17, "4"), "4 Duplikate gefunden");
  EXPECT_EQ(MLTextArg(t, 30, "5"), "5 ähnliche Dateien gefunden");
  EXPECT_EQ(MLText(t, 31), "Übereinstimmung");
  // An index with no text gives an empty string.
  EXPECT_EQ(MLText(t, 3), "");
}

} // namespace
} // namespace vellamor
