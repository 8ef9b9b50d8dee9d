// File and drive utilities over POSIX: temporary folder, attributes, whole-file reads,
// directory-entry data, file times and the drive-type query with its process-wide cache.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/mounts.h"

namespace vellamor {

// Windows attribute bit values, kept as the records and the selection rules use them.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

// FILETIME: 100 ns ticks since 1601-01-01 UTC.
using FileTime = std::uint64_t;
// Date-time value: days since 1899-12-30 plus the fraction of the day, in local time.
using DateTime = double;

// The kinds of drive a mount can be, as DriveTypeOfMount answers them; the numbers are fixed,
// since they index BasicsState::driveTypeCache.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

struct FindData {
  std::uint32_t attributes = 0;
  FileTime lastWriteTime = 0;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string name; // the entry's own name, without folder
};

// $TMPDIR, else /tmp/, always ending in "/"; empty when neither is usable.
std::string GetTempFolder();
// 1: not found; 0: no protect bit, or cleared; 2: clearing failed. Clears read-only only, on
// a regular file opened without following a link (fchmod; set-user-ID, set-group-ID and
// sticky bits are dropped, never set).
int ClearProtectAttributes(const std::string& path);
// true when the path is gone afterwards or was never there; false for a folder or a failure.
// A read-only file needs no mode change to be removed on Linux, so none is made.
bool ForceDeleteFile(const std::string& path);
// The whole file, or "" (missing, empty, 4 GiB or larger, unreadable, no memory).
std::string ReadWholeFile(const std::string& path);
// lstat of the path mapped to the Windows attribute bits; false when not found.
bool GetFindData(const std::string& path, FindData& data);
// Size from the directory entry; -1 when not found.
std::int64_t GetFileSize64(const std::string& path);
// FILETIME <-> struct stat times.
FileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
DateTime FileTimeToLocalDateTime(FileTime fileTime);
// The desktop entry of the default application for the file's type; "" when none.
std::string FindAssociatedProgram(const std::string& path);
// Whether the mount that holds path is of the given type; positive answers are cached per
// mount point until ClearDriveTypeCache.
// path must be absolute (anything else answers false).
bool IsDriveOfType(const std::string& path, int type);
void ClearDriveTypeCache();

// Process-wide state of the file utilities.
struct BasicsState {
  // Mount points found to be of each drive type (index = type), positive answers only.
  std::set<std::string> driveTypeCache[7];
  // The drive-type query of a mount (DriveTypeOfMount when unset); tests replace it to see
  // that cached answers stand when a drive changes.
  std::function<int(const MountInfo&)> driveTypeQuery;
};
BasicsState& Basics();
// Empties the cache and restores the system's drive-type query.
void ResetBasics();

} // namespace vellamor
