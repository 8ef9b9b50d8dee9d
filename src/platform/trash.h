// Moving a file to the desktop's trash as the freedesktop.org Trash specification lays it out,
// so that the desktop's own trash lists it and can put it back.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vellamor {

// Process-wide state of the trash unit: hooks that tests replace to place a mount's top
// folder inside a temporary folder.
struct TrashState {
  // The top folder of the mount holding path (its mount point when unset).
  std::function<std::string(const std::string& path)> topDirOf;
  // Whether path belongs in the home trash (when unset: it lies on the home trash's file
  // system).
  std::function<bool(const std::string& path)> useHomeTrash;
};
TrashState& Trash();
void ResetTrash();

// The home trash: $XDG_DATA_HOME/Trash/ (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/Trash/; "" without a usable home.
std::string HomeTrashFolder();

// A path as the Path key of a .trashinfo file holds it: every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") and "/" as "%XX".
std::string EncodeTrashPath(std::string_view path);
// The DeletionDate value: local time as YYYY-MM-DDThh:mm:ss.
std::string TrashDeletionDate(std::time_t when);

// Moves the file (or symbolic link) path into the trash: the home trash for a file on its file
// system, else $topdir/.Trash/$uid (when $topdir/.Trash is a real folder with the sticky bit)
// or $topdir/.Trash-$uid (made with mode 0700). The .trashinfo file is written first under a
// name no other entry has, then the file is renamed into files/; a failed rename removes the
// .trashinfo again. Never copies: a trash on another file system is a failure. trashedAs gets
// the new path of the file. False (errno set) when nothing was moved.
bool MoveToTrash(const std::string& path, std::string* trashedAs = nullptr);
// The same for the entry name in the open folder handle folder, whose full path is path (used
// for the trash's record and to choose the trash): the entry is renamed from that handle, so a
// folder swapped for a link after the handle was opened changes nothing.
bool MoveToTrashAt(int folder, const std::string& name, const std::string& path,
                   std::string* trashedAs = nullptr);

} // namespace vellamor
