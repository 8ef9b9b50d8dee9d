// Files reached through folder handles: a folder below a base opened one name at a time without
// following links, and a file saved beside its name so that nothing is written through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellamor {

// An open descriptor, closed when the object goes.
class FdHandle {
public:
  FdHandle() = default;
  explicit FdHandle(int fd) : fd_(fd) {}
  ~FdHandle() { Reset(); }
  FdHandle(FdHandle&& other) noexcept : fd_(other.Release()) {}
  FdHandle& operator=(FdHandle&& other) noexcept;
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

private:
  int fd_ = -1;
};

// A folder's identity: device and inode (0 and 0 when unknown, which any folder matches).
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Opens base as it is named (links on its own path followed, as the walk opens a base folder)
// and, when identity names a folder, checks that base is still that folder (else ESTALE).
// Then every name of below ("a/b/" or "") is opened from there with O_NOFOLLOW | O_DIRECTORY,
// so a link, or anything but a folder, standing on the way is refused (ELOOP or ENOTDIR)
// instead of followed. The handle is an O_PATH descriptor: good as the folder of the *at calls
// and for fstat. -1 with errno set on failure.
int OpenFolderBelow(const std::string& base, std::string_view below,
                    const FolderIdentity& identity = {});
// The folder of an absolute path to an entry, opened as it is named (O_PATH), with the entry's
// name in name; -1 (errno EINVAL) for a path that is not absolute or ends in "/".
int OpenParentFolder(const std::string& path, std::string& name);
// The path of the folder a handle stands for now, ending in "/" (resolved, as the kernel knows
// it); "" when it cannot be told (a removed folder, no /proc).
std::string PathOfFolder(int folderFd);

// Saves data under fileName: written to a new temporary file (O_EXCL) in the name's folder,
// then renamed over the name, so a file standing there is replaced in one step and a symbolic
// link standing there is replaced itself, never written through. The folder is opened once and
// every step is relative to it. In a folder with the sticky bit a name that belongs to another
// user is refused (EPERM), as is a name held by anything but a regular file or a link
// (EISDIR / EEXIST) and a regular file the caller could not write (EACCES). A regular file
// replaced passes on its permission bits, but never set-user-ID, set-group-ID or sticky.
// False with errno set when nothing was replaced (the temporary file is gone again).
bool SaveFileReplacing(const std::string& fileName, const void* data, std::size_t size);

} // namespace vellamor
