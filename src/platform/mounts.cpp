/*
 * Reads /proc/self/mountinfo and answers mount questions from it. Fields splits each line at
 * blanks, ParseLine decodes it, and Unescape undoes the kernel's octal escapes. FindMountIn picks
 * the longest folder-wise mount-point prefix of a path, and OverlayMountsIn gathers overlay layer
 * folders from the super options. ResolvePath puts a path into the resolved form that mountinfo
 * uses, and MountOf and DriveRootOf combine it with the lookup. Drive types come from the
 * file-system name and, for fixed disks, the sysfs removable flag; pseudo file systems are
 * recognised by their statfs magic.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellamor {

namespace {

// /proc files report size 0, so they are read until end of file.
std::string ReadProcFile(const char* path) {
  std::string out;
  // An open failure yields an empty string, which callers treat as nothing read.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; any other error ends the read with what was
    // gathered so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits, the first at most 3 so the value fits a
    // byte, is decoded, so "\040" becomes a blank; any other backslash is copied as is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Splits at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    // Runs of blanks produce no empty fields, so field positions count only non-empty words.
    if (end > pos) fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return fields;
}

bool IsFolderPrefix(std::string_view mountPoint, std::string_view path) {
  // The root mount covers every absolute path.
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(mountPoint)) return false;
  // The boundary check keeps "/data" from matching "/database".
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool ParseLine(std::string_view line, MountInfo& mount) {
  auto fields = Fields(line);
  // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
  if (fields.size() < 7) return false;
  std::size_t dash = 6;
  // The number of optional fields before "-" varies, so the separator is searched for from field 6
  // onward.
  while (dash < fields.size() && fields[dash] != "-")
    ++dash;
  // No "-", or a "-" with nothing after it, leaves no file-system type, so the line is rejected.
  if (dash + 1 >= fields.size()) return false;
  mount.mountPoint = Unescape(fields[4]);
  mount.fsType = Unescape(fields[dash + 1]);
  // source stays empty when the line ends right after the type.
  mount.source = dash + 2 < fields.size() ? Unescape(fields[dash + 2]) : std::string();
  mount.major = 0;
  mount.minor = 0;
  std::string dev(fields[2]);
  auto colon = dev.find(':');
  // Without a colon the device numbers stay 0, which DriveTypeOfMount takes as no device to check.
  if (colon != std::string::npos) {
    mount.major = static_cast<unsigned>(std::strtoul(dev.c_str(), nullptr, 10));
    mount.minor = static_cast<unsigned>(std::strtoul(dev.c_str() + colon + 1, nullptr, 10));
  }
  return true;
}

// The folders of a lowerdir value as mountinfo shows it: separated by ":", where "\\:" is a
// colon of a name and an empty part (the "::" before data-only layers) is skipped. Each part is
// unescaped after the split, so an escaped colon never splits.
void SplitLayerList(std::string_view value, std::vector<std::string>& layers) {
  std::string part;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // i runs one past the end so that the last part is flushed like any other.
    if (i == value.size() || value[i] == ':') {
      if (!part.empty()) layers.push_back(Unescape(part));
      part.clear();
      continue;
    }
    // The backslash of "\:" is dropped and the colon is kept inside the part: "/x\:y:/z" gives
    // "/x:y" and "/z".
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ':') ++i;
    part += value[i];
  }
}

bool ReadSysFlag(const std::string& path) {
  std::string text = ReadProcFile(path.c_str());
  // A missing or empty file reads as not set.
  return !text.empty() && text[0] == '1';
}

} // namespace

bool FindMountIn(std::string_view mountinfo, std::string_view path, MountInfo& mount) {
  bool found = false;
  std::size_t bestLength = 0;
  std::size_t pos = 0;
  while (pos < mountinfo.size()) {
    auto end = mountinfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountinfo.size();
    std::string_view line = mountinfo.substr(pos, end - pos);
    pos = end + 1;
    MountInfo candidate;
    if (!ParseLine(line, candidate)) continue;
    if (!IsFolderPrefix(candidate.mountPoint, path)) continue;
    // Only strictly shorter mount points are skipped, so an equal-length later line replaces the
    // earlier pick.
    if (found && candidate.mountPoint.size() < bestLength) continue;
    bestLength = candidate.mountPoint.size();
    mount = std::move(candidate);
    found = true;
  }
  return found;
}

std::vector<OverlayMount> OverlayMountsIn(std::string_view mountinfo) {
  std::vector<OverlayMount> mounts;
  std::size_t pos = 0;
  while (pos < mountinfo.size()) {
    auto end = mountinfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(pos, end - pos);
    pos = end + 1;
    MountInfo info;
    // ParseLine has already found a "-" followed by a type, so the same search below finds it
    // again.
    if (!ParseLine(line, info) || info.fsType != "overlay") continue;
    const auto fields = Fields(line);
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
      ++dash;
    OverlayMount mount;
    mount.mountPoint = info.mountPoint;
    // Field 3 is the folder of the file system that the mount shows.
    mount.root = Unescape(fields[3]);
    mount.major = info.major;
    mount.minor = info.minor;
    // Super options: commas inside a value are escaped, so a plain split finds the options.
    const std::string_view options = dash + 3 < fields.size() ? fields[dash + 3] : "";
    std::string upper;
    std::vector<std::string> lower;
    std::size_t at = 0;
    // "<=" lets the text after the last comma, or an empty string, be handled once; at then passes
    // the end and the loop stops.
    while (at <= options.size()) {
      std::size_t comma = options.find(',', at);
      if (comma == std::string_view::npos) comma = options.size();
      const std::string_view option = options.substr(at, comma - at);
      at = comma + 1;
      const std::size_t eq = option.find('=');
      // Flag options without "=", such as "rw", name no folder and are skipped.
      if (eq == std::string_view::npos) continue;
      const std::string_view key = option.substr(0, eq);
      const std::string_view value = option.substr(eq + 1);
      if (key == "upperdir")
        upper = Unescape(value);
      else if (key == "lowerdir")
        SplitLayerList(value, lower);
      else if (key == "lowerdir+" || key == "datadir+")
        lower.push_back(Unescape(value));
    }
    // The upper folder, when present, comes first, then the lower folders in the order the options
    // list them.
    if (!upper.empty()) mount.layers.push_back(upper);
    mount.layers.insert(mount.layers.end(), lower.begin(), lower.end());
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<OverlayMount> ReadOverlayMounts() {
  const std::string text = ReadProcFile("/proc/self/mountinfo");
  return OverlayMountsIn(text);
}

// Walks up until realpath succeeds on an ancestor, collecting the missing names in tail, then
// joins the two. For "/home/u/new/f" where only "/home/u" exists, the result is
// realpath("/home/u") + "/new/f". If nothing resolves, path comes back unchanged.
std::string ResolvePath(const std::string& path) {
  std::string head = path;
  std::string tail;
  while (!head.empty()) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved) != nullptr) {
      std::string out(resolved);
      if (tail.empty()) return out;
      if (out.back() != '/') out += '/';
      return out + tail;
    }
    auto slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    std::string name = head.substr(slash + 1);
    // Empty names from doubled or trailing slashes are left out of the tail.
    if (!name.empty()) {
      if (!tail.empty()) name += '/';
      tail.insert(0, name);
    }
    // Keep the root itself when the last delimiter is the leading one.
    head.resize(slash == 0 ? 1 : slash);
    // Stops once "/" itself has failed to resolve; a relative path without a slash stops at the
    // break above.
    if (slash == 0 && name.empty()) break;
  }
  return path;
}

bool MountOf(const std::string& path, MountInfo& mount) {
  // Relative paths have no mount, since mountinfo lists only absolute mount points.
  if (path.empty() || path.front() != '/') return false;
  std::string text = ReadProcFile("/proc/self/mountinfo");
  if (text.empty()) return false;
  return FindMountIn(text, ResolvePath(path), mount);
}

std::string DriveRootOf(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  // The entry itself is not resolved (a link is moved as a link), only its folder.
  std::string trimmed = path;
  // Trailing slashes are trimmed so the last component is the entry name; "/" stays "/".
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  // For "/a/b" slash is 2, "/a" is resolved and "b" appended; for "/b" the folder is "/"; for "/"
  // nothing is appended.
  std::string folder = ResolvePath(trimmed.substr(0, slash == 0 ? 1 : slash));
  std::string resolved = folder;
  if (trimmed.size() > 1) {
    if (resolved.back() != '/') resolved += '/';
    resolved.append(trimmed, slash + 1, std::string::npos);
  }

  std::string text = ReadProcFile("/proc/self/mountinfo");
  MountInfo mount;
  if (text.empty() || !FindMountIn(text, resolved, mount)) return {};
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    std::string homeDir = ResolvePath(home);
    // The home folder counts only when the path lies strictly below it and both sit on the same
    // mount, so a separately mounted folder under home keeps its own mount point. Example:
    // HOME=/home/u on the "/" mount and path "/home/u/doc" gives "/home/u/".
    bool below = homeDir != "/" && resolved.size() > homeDir.size() &&
                 resolved.compare(0, homeDir.size(), homeDir) == 0 &&
                 resolved[homeDir.size()] == '/';
    MountInfo homeMount;
    if (below && FindMountIn(text, homeDir, homeMount) && homeMount.mountPoint == mount.mountPoint)
      return homeDir + "/";
  }
  std::string root = mount.mountPoint;
  // Every mount point except "/" lacks a trailing slash, so one is added.
  if (root.back() != '/') root += '/';
  return root;
}

int DriveTypeOfFileSystem(std::string_view fs) {
  static constexpr std::array kFixed = {"ext2",     "ext3",    "ext4",    "xfs",      "btrfs",
                                        "f2fs",     "vfat",    "msdos",   "exfat",    "ntfs",
                                        "ntfs3",    "zfs",     "overlay", "jfs",      "reiserfs",
                                        "hfs",      "hfsplus", "nilfs2",  "bcachefs", "fuseblk",
                                        "squashfs", "erofs",   "minix",   "ufs",      "udev"};
  static constexpr std::array kRemote = {
      "nfs",        "nfs4",           "cifs",        "smb3",      "smbfs",      "9p",
      "afs",        "ceph",           "coda",        "ncpfs",     "lustre",     "davfs",
      "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2"};
  for (const char* t : kFixed)
    if (fs == t) return kMountFixed;
  for (const char* t : kRemote)
    if (fs == t) return kMountRemote;
  if (fs == "iso9660" || fs == "udf") return kMountCdRom;
  if (fs == "tmpfs" || fs == "ramfs") return kMountRamDisk;
  return kMountUnknown;
}

int DriveTypeOfMount(const MountInfo& mount) {
  int type = DriveTypeOfFileSystem(mount.fsType);
  // Only fixed types with known device numbers are checked further; every other type keeps the
  // type its name gives.
  if (type != kMountFixed || mount.major == 0) return type;
  // /sys/dev/block/M:m is the partition or the whole disk; the flag lives on the disk.
  std::string dev =
      "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
  // A "partition" file marks a partition entry, and "/.." then climbs to its disk.
  if (access((dev + "/partition").c_str(), F_OK) == 0) dev += "/..";
  return ReadSysFlag(dev + "/removable") ? kMountRemovable : kMountFixed;
}

bool IsPseudoFileSystemFolder(const std::string& path) {
  struct statfs fs {};
  // A folder that statfs cannot examine is not counted as pseudo.
  if (statfs(path.c_str(), &fs) != 0) return false;
  static constexpr std::array<unsigned long, 20> kPseudo = {
      0x9fa0,     // proc
      0x62656572, // sysfs
      0x27e0eb,   // cgroup
      0x63677270, // cgroup2
      0x64626720, // debugfs
      0x74726163, // tracefs
      0x73636673, // securityfs
      0x1cd1,     // devpts
      0x6165676C, // pstore
      0xcafe4a11, // bpf
      0x62656570, // configfs
      0x65735543, // fusectl
      0x19800202, // mqueue
      0x42494e4d, // binfmt_misc
      0xde5e81e4, // efivarfs
      0xf97cff8c, // selinuxfs
      0x6e736673, // nsfs
      0x958458f6, // hugetlbfs
      0x50495045, // pipefs
      0x534f434b, // sockfs
  };
  // Keeping only the low 32 bits lets an f_type that was widened with its sign still match the
  // table.
  auto magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long m : kPseudo)
    if (magic == m) return true;
  return false;
}

} // namespace vellamor
