// Mounts of the running system: which mount holds a path, what kind of drive it is, and
// whether a folder belongs to a kernel pseudo file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

struct MountInfo {
  std::string mountPoint; // "/", "/data", ... (no trailing "/" except for the root)
  std::string fsType;     // "ext4", "nfs4", "tmpfs", "fuse.sshfs", ...
  std::string source;     // "/dev/sda1", "server:/export", ...
  unsigned major = 0;     // device numbers of the mounted file system
  unsigned minor = 0;
};

// Drive types in the numbering the drive-type query uses.
inline constexpr int kMountUnknown = 0;
inline constexpr int kMountNoRoot = 1;
inline constexpr int kMountRemovable = 2;
inline constexpr int kMountFixed = 3;
inline constexpr int kMountRemote = 4;
inline constexpr int kMountCdRom = 5;
inline constexpr int kMountRamDisk = 6;

// The mount whose mount point is the longest folder-wise prefix of path, from mountinfo text
// (the last such line wins: a later mount on the same point covers an earlier one).
// path must be absolute and already resolved. False when no line matches.
bool FindMountIn(std::string_view mountinfo, std::string_view path, MountInfo& mount);
// The mount holding path (resolved through realpath of its nearest existing ancestor),
// read from /proc/self/mountinfo. False when path is relative or nothing can be read.
bool MountOf(const std::string& path, MountInfo& mount);
// Drive type by file-system type, a disk whose block device says removable being removable.
int DriveTypeOfMount(const MountInfo& mount);
// The file-system type alone (no device check): fixed, remote, CD-ROM, RAM disk or unknown.
int DriveTypeOfFileSystem(std::string_view fsType);
// True when the folder lies on a kernel pseudo file system (proc, sysfs, cgroup, debugfs, ...).
bool IsPseudoFileSystemFolder(const std::string& path);
// The root of a file's drive, ending in "/": the mount point of the file system that holds it,
// except that a path inside the home folder ($HOME) on the home's own file system has the home
// folder as its root (as the desktop trash does). "" when no mount is found.
std::string DriveRootOf(const std::string& path);
// path with symbolic links and "." / ".." resolved as far as it exists; the rest appended.
std::string ResolvePath(const std::string& path);

// An overlay mount: one view of the files of its layer folders (the upper folder and the lower
// ones), where a file not changed through the view is the very file of a layer.
struct OverlayMount {
  std::string mountPoint; // as mountinfo names it
  std::string root;       // the folder of the overlay the mount shows ("/" mostly)
  unsigned major = 0;     // the mount's device numbers
  unsigned minor = 0;
  std::vector<std::string> layers; // upperdir, then every lowerdir (and data-only) folder
};
// The overlay mounts of mountinfo text: the layer folders from the super options (upperdir=,
// lowerdir= with its ":"-separated folders, lowerdir+=, datadir+=), unescaped.
std::vector<OverlayMount> OverlayMountsIn(std::string_view mountinfo);
// The same for /proc/self/mountinfo (none when it cannot be read).
std::vector<OverlayMount> ReadOverlayMounts();

} // namespace vellamor
