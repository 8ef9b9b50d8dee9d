#include "search/samefile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::TempDir;

TEST(OverlayMountsTest, LayersComeFromTheSuperOptions) {
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      "48 28 0:41 / /tmp/ovl/m rw,relatime - overlay overlay "
      "rw,lowerdir=/tmp/ovl/l1:/tmp/ovl/l2::/tmp/data,upperdir=/tmp/ovl/u,workdir=/tmp/ovl/w\n"
      "49 28 0:42 /sub /mnt/with\\040blank rw - overlay overlay "
      "rw,lowerdir+=/a\\054b,lowerdir+=/c:d,datadir+=/e,upperdir=/x\\040y,workdir=/w\n"
      "50 28 0:43 / /mnt/ro ro - overlay overlay ro,lowerdir=/colon\\:name:/plain\n";
  const std::vector<OverlayMount> mounts = OverlayMountsIn(mountinfo);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].mountPoint, "/tmp/ovl/m");
  EXPECT_EQ(mounts[0].root, "/");
  EXPECT_EQ(mounts[0].minor, 41u);
  EXPECT_EQ(mounts[0].layers,
            (std::vector<std::string>{"/tmp/ovl/u", "/tmp/ovl/l1", "/tmp/ovl/l2", "/tmp/data"}));
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/with blank");
  EXPECT_EQ(mounts[1].root, "/sub");
  EXPECT_EQ(mounts[1].layers, (std::vector<std::string>{"/x y", "/a,b", "/c:d", "/e"}));
  EXPECT_EQ(mounts[2].layers, (std::vector<std::string>{"/colon:name", "/plain"}));
}

// Stand-ins for an overlay: a "mount" folder and a "layer" folder on the temporary folder's
// file system. A file seen in the mount and the file at the same place in a layer are one
// file: only the first of them takes part. Files elsewhere, or at other places, are not.
TEST(MarkOverlayRepeatsTest, AFileAndItsOverlayViewAreOneFile) {
  TempDir dir;
  struct stat st {};
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  OverlayMount overlay;
  overlay.mountPoint = dir.Path("merged");
  overlay.root = "/";
  overlay.major = major(st.st_dev);
  overlay.minor = minor(st.st_dev);
  overlay.layers = {dir.Path("upper"), dir.Path("lower")};

  const std::vector<std::string> names = {
      "lower/a/x",  // 0: seen again as 3
      "merged/b",   // 1: the view of 4
      "lower/y",    // 2: another place
      "merged/a/x", // 3
      "upper/b",    // 4
      "other/a/x",  // 5: not a layer
      "lower/b",    // 6: the view of merged/b too (a lower file under an upper one)
  };
  std::vector<TCandidateRec> records(names.size());
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < names.size(); ++i) {
    dir.WriteFile(names[i], "contents");
    records[i] = TCandidateRec{};
    records[i].Device = static_cast<std::uint64_t>(st.st_dev);
    records[i].Inode = 1000 + i; // distinct, as files on two file systems would have
    stored.push_back(names[i]);
  }
  std::vector<TCandidateList::Entry> entries;
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(
        {stored[i].data(), static_cast<std::uint32_t>(stored[i].size()), &records[i]});

  std::vector<bool> repeat;
  MarkOverlayRepeats(entries.data(), static_cast<int>(entries.size()), dir.path(), {overlay},
                     repeat);
  EXPECT_EQ(repeat, (std::vector<bool>{false, false, false, true, true, false, true}));

  // Without overlays nothing is marked; equal device and inode still joins entries.
  repeat.clear();
  MarkOverlayRepeats(entries.data(), static_cast<int>(entries.size()), dir.path(), {}, repeat);
  EXPECT_TRUE(repeat.empty());
  records[5].Inode = records[2].Inode;
  MarkOverlayRepeats(entries.data(), static_cast<int>(entries.size()), dir.path(), {overlay},
                     repeat);
  EXPECT_EQ(repeat, (std::vector<bool>{false, false, false, true, true, true, true}));
}

} // namespace
} // namespace vellamor
