// Removal of result files through folder handles: each file's folder is reached from its base
// without following links, the file and its group's remaining file are checked again against
// what the search recorded (and compared byte by byte after an exact search), and only then is
// the file deleted, sent to the trash or moved to the holding folder relative to that handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/readonlyfile.h"
#include "platform/folderhandle.h"
#include "search/results.h"

namespace vellamor {

// The three ways of the delete dialog.
enum class RemovalWay { Trash, Delete, Hold };

// The delete dialog's answer: the way to remove the checked files, and whether a shortcut to
// the group's remaining file takes the place of each removed one.
struct DeletionMode {
  RemovalWay way = RemovalWay::Hold;
  bool withShortcuts = false;
  bool operator==(const DeletionMode&) const = default;
};

// What became of one file. Everything but Removed leaves the file where it is.
enum class RemovalResult {
  Removed,
  Vanished,       // gone before it could be removed (or its folder is)
  Changed,        // not the file the search found: other size, times, device or inode, a link
  FolderReplaced, // a folder on the way is a link or not the folder the search walked
  NoKeeper,       // the group keeps no file that is still as the search found it
  ContentsDiffer, // not byte for byte the group's remaining file
  Failed,         // the way itself failed (see Error)
};

// Whether the file facts of st are those the search recorded: a regular file of the same size,
// last-write time (to the nanosecond), change time, device and inode.
bool SameFileState(const struct stat& st, const TCandidateRec& record);

// One removal run: folder handles opened on the way are kept for the run (a handle stays the
// folder it was opened as, whatever is renamed meanwhile).
class RemovalRun {
public:
  // bases: the folders the paths lie below (a path below none is reached from its own folder,
  // as named).
  // With dryRun every check is made but nothing is removed (Remove answers Removed for a file
  // that would go).
  RemovalRun(RemovalWay way, std::vector<ResultBase> bases, bool dryRun = false);
  ~RemovalRun();
  RemovalRun(const RemovalRun&) = delete;
  RemovalRun& operator=(const RemovalRun&) = delete;

  // The group's remaining file for the checks of the following removals: true when it stands as
  // recorded. With openContents its contents are held open for the byte comparison.
  bool SetKeeper(const std::string& path, const TCandidateRec& record, bool openContents);
  void ClearKeeper();
  bool HasKeeper() const { return keeper_ != nullptr; }
  const std::string& KeeperPath() const;

  // Checks path against record and the keeper, compares it byte by byte with the keeper when
  // compareBytes, then removes it the run's way.
  RemovalResult Remove(const std::string& path, const TCandidateRec& record, bool compareBytes);
  // Leaves a symbolic link path + ".lnk" to the keeper, in the folder reached as for a removal;
  // not for a name ending in ".lnk" or where something already stands. True when made.
  bool LeaveLink(const std::string& path);
  // errno of the last failed step.
  int Error() const { return error_; }

private:
  struct Folder {
    FdHandle fd;
  };
  struct Keeper;

  // The handle of the folder of path (ending in "/"), opened from its base; nullptr with
  // error_ set.
  Folder* FolderOf(const std::string& folder);
  bool KeeperUnchanged();
  RemovalResult Apply(const Folder& folder, const std::string& name);
  RemovalResult Fail(RemovalResult result, int error);

  RemovalWay way_;
  std::vector<ResultBase> bases_;
  bool dryRun_;
  std::unordered_map<std::string, Folder> folders_;
  std::unique_ptr<Keeper> keeper_;
  int error_ = 0;
};

} // namespace vellamor
