// The holding folder "vellamored" at the root of a file's drive, and the move of a file into it:
// a rename within one file system that never copies and never overwrites.
#pragma once

#include <string>

namespace vellamor {

// The name of the holding folder at the root of every drive.
inline constexpr const char* kHoldingFolderName = "vellamored";

// Where path goes in the holding folder: the drive root (DriveRootOf) + "vellamored/" + the
// path below that root, the path's folders resolved as the root is. "" when the path is not
// absolute, names a folder ("/" at the end) or has no drive root.
std::string HoldingPathOf(const std::string& path);

// Renames from to to unless something already stands at to (renameat2 with RENAME_NOREPLACE;
// link + unlink where the file system lacks it). Never copies: across file systems it fails
// with errno EXDEV. False with errno set on failure. The At form takes folder descriptors as
// renameat does.
bool RenameNoReplace(const std::string& from, const std::string& to);
bool RenameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);

// Moves path into the holding folder of its drive, making the missing folders: each made folder
// takes the permission bits of the folder it mirrors (0700 where that is gone), so a moved file is
// never more exposed than where it was; a folder on the way that is a symbolic link or belongs
// to another user (not root) is refused, so nobody can steer the file elsewhere. The new path
// goes to target (when given). False (nothing moved) when there is no holding path, a folder
// cannot be made, something already stands at the new path, or the move would cross file
// systems.
bool MoveIntoHoldingFolder(const std::string& path, std::string* target = nullptr);
// The same for the entry name in the open folder handle folder, whose full path (its folders
// resolved) is path: the entry is renamed from that handle, so a folder swapped for a link
// after the handle was opened changes nothing.
bool MoveIntoHoldingFolderAt(int folder, const std::string& name, const std::string& path,
                             std::string* target = nullptr);

} // namespace vellamor
