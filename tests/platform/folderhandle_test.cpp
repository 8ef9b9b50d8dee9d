#include "platform/folderhandle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::TempDir;

// The way below a base is taken one folder at a time without following links: a link (or a
// file) anywhere on it is refused, "..", which would climb out, too, and a base that is no
// longer the folder the search walked. The base itself is opened as it is named.
TEST(OpenFolderBelowTest, RefusesEverythingButRealFoldersOnTheWay) {
  TempDir dir;
  dir.MakeDir("base/a/b");
  dir.MakeDir("elsewhere/b");
  dir.WriteFile("base/file", "x");
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), dir.Path("base/link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("base").c_str(), dir.Path("named-by-link").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("base").c_str(), &st), 0);
  const FolderIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)};
  const FolderIdentity other{identity.device, identity.inode + 1};

  const struct {
    std::string base;
    std::string below;
    FolderIdentity identity;
    int error; // 0: opens
  } cases[] = {
      {dir.Path("base/"), "a/b/", identity, 0},
      {dir.Path("base/"), "", identity, 0},
      {dir.Path("named-by-link/"), "a/", identity, 0},
      {dir.Path("base/"), "a/./b/", {}, 0},
      {dir.Path("base/"), "link/b/", identity, ENOTDIR},
      {dir.Path("base/"), "link/", identity, ENOTDIR},
      {dir.Path("base/"), "file/", identity, ENOTDIR},
      {dir.Path("base/"), "a/../link/", identity, EINVAL},
      {dir.Path("base/"), "missing/", identity, ENOENT},
      {dir.Path("base/"), "a/", other, ESTALE},
      {dir.Path("elsewhere/"), "b/", identity, ESTALE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.below);
    errno = 0;
    const FdHandle fd(OpenFolderBelow(c.base, c.below, c.identity));
    if (c.error == 0) {
      ASSERT_TRUE(fd.Valid()) << errno;
      EXPECT_EQ(PathOfFolder(fd.Get()).rfind(dir.Path("base/"), 0), 0u);
      continue;
    }
    EXPECT_FALSE(fd.Valid());
    // A link with O_PATH | O_NOFOLLOW | O_DIRECTORY is refused as not a folder; older kernels
    // say ELOOP.
    if (c.error == ENOTDIR)
      EXPECT_TRUE(errno == ENOTDIR || errno == ELOOP) << errno;
    else
      EXPECT_EQ(errno, c.error);
  }
}

TEST(OpenFolderBelowTest, AHandleStaysItsFolderWhateverIsRenamed) {
  TempDir dir;
  dir.WriteFile("base/a/x", "x");
  const FdHandle fd(OpenFolderBelow(dir.Path("base/"), "a/"));
  ASSERT_TRUE(fd.Valid());
  ASSERT_EQ(rename(dir.Path("base/a").c_str(), dir.Path("base/moved").c_str()), 0);
  dir.MakeDir("base/a");
  EXPECT_EQ(PathOfFolder(fd.Get()), dir.Path("base/moved/"));
  EXPECT_EQ(faccessat(fd.Get(), "x", F_OK, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(rename(dir.Path("base/moved").c_str(), dir.Path("gone").c_str()), 0);
  testing::RemoveTree(dir.Path("gone"));
  EXPECT_EQ(PathOfFolder(fd.Get()), "");
}

} // namespace
} // namespace vellamor
