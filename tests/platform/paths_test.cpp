/*
 * Tests path splitting helpers and exact, case-sensitive path comparison.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace vellamor {
namespace {

// The extension is taken from the last dot of the name only, so "b.d" in a folder does not count.
// A name that starts with a dot is all extension, and a bare name has an empty folder.
TEST(Paths, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt", "/a/b/", ".txt"},
      {"/a/b.d/c", "c", "/a/b.d/", ""},
      {"/a/.hidden", ".hidden", "/a/", ".hidden"},
      {"bare.tar.gz", "bare.tar.gz", "", ".gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtensionPart(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeExtension("/opt/v/vellamor", ".lng"), "/opt/v/vellamor.lng");
  // Only the name's extension is replaced; a name without one gets the extension appended.
  EXPECT_EQ(ChangeExtension("/opt/v.d/vellamor.exe", ".lng"), "/opt/v.d/vellamor.lng");
}

// Comparison is byte for byte, so a case difference makes paths unequal; an empty path gets no
// delimiter.
TEST(Paths, ComparedExactly) {
  EXPECT_TRUE(PathHasPrefix("/home/u/Pics/", "/home/u/"));
  EXPECT_FALSE(PathHasPrefix("/home/u/Pics/", "/home/U/"));
  EXPECT_FALSE(PathsEqual("/a/B", "/a/b"));
  EXPECT_EQ(WithTrailingDelim("/a"), "/a/");
  EXPECT_EQ(WithTrailingDelim("/a/"), "/a/");
  EXPECT_EQ(WithTrailingDelim(""), "");
}

} // namespace
} // namespace vellamor
