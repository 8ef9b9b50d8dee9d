// A fresh folder with a home of its own (its trash and holding folder) for tests of the
// deletion run, and result rows made from files on disk as the search records them.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/mounts.h"
#include "platform/trash.h"
#include "search/results.h"
#include "search/selection.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {

// FrontEnd: the window stand-in, a SelectionFrontEnd with SetRowChecked.
template <class FrontEnd> class DeletionFixture : public ::testing::Test {
protected:
  testing::TempDir dir;
  std::string home = dir.MakeDir("home");
  testing::ScopedEnv homeEnv{"HOME", home.c_str()};
  testing::ScopedEnv dataEnv{"XDG_DATA_HOME", (home + ".local/share").c_str()};
  FrontEnd ui;

  void SetUp() override {
    testing::ResetProcessState();
    // The temporary folder may lie on a RAM disk; the recycle bin works on fixed drives only.
    Basics().driveTypeQuery = [](const MountInfo&) { return int{kDriveFixed}; };
  }
  void TearDown() override { testing::ResetProcessState(); }

  // A row as the search leaves it: the record read from the file on disk when it exists, a
  // member of the group whose first row is group, found by its contents.
  TCandidateRec* Row(const std::string& name, int group, bool checked = false) {
    TCandidateRec* r = NewCandidateRec();
    const std::string full = Results().list.Root() + name;
    struct stat st {};
    if (lstat(full.c_str(), &st) == 0) RecordFileState(*r, FileNamePart(full), st);
    r->Group = group;
    r->MatchPercent = 100;
    Results().list.Append(name, r);
    ui.SetRowChecked(Results().list.Count() - 1, checked);
    return r;
  }
  TCandidateRec* Rec(int row) { return Results().list.Record(row); }
};

} // namespace vellamor
