#include "util/basics.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

#include "platform/mounts.h"
#include "platform/paths.h"
#include "util/text.h"

extern char** environ;

namespace vellamor {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs argv (looked up in PATH, no shell) with stdout captured; stdin and stderr go to
// /dev/null. Gives up after timeoutMs. Returns false when it cannot run or exits non-zero.
bool RunCapture(const std::vector<std::string>& args, std::string& out, int timeoutMs) {
  out.clear();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{pipeFds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < 65536) out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first line of a command's output, trimmed of blanks and line ends.
std::string FirstLine(const std::string& text) {
  return TrimText(std::string_view(text).substr(0, text.find('\n')));
}

} // namespace

std::string GetTempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0' && IsDirectory(tmpdir)) return WithTrailingDelim(tmpdir);
  if (IsDirectory("/tmp")) return "/tmp/";
  return {};
}

int ClearProtectAttributes(const std::string& path) {
  // The mode is changed through a handle of the entry itself (never a path that a link swapped
  // in could redirect), and never gains or keeps set-user-ID, set-group-ID or sticky bits.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 1;
    return S_ISLNK(st.st_mode) ? 0 : 2; // a link has no protect bit of its own
  }
  struct stat st {};
  int result = 0;
  if (fstat(fd, &st) != 0)
    result = 2;
  else if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 &&
           fchmod(fd, (st.st_mode & 0777) | S_IWUSR) != 0)
    result = 2;
  close(fd);
  return result;
}

bool ForceDeleteFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) return false;
  // Removing a name needs no write permission on the file on Linux, so a read-only file is
  // removed as it is: no mode change that could be turned against another file.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string ReadWholeFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string data;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size >= (std::int64_t{1} << 32)) {
    close(fd);
    return {};
  }
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    close(fd);
    return {};
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // A file that shrank while it was read counts as unreadable.
  if (done != data.size()) return {};
  return data;
}

bool GetFindData(const std::string& path, FindData& data) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  data = FindData{};
  data.name = std::string(FileNamePart(trimmed));
  if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) data.attributes |= kAttrReadOnly;
  if (!data.name.empty() && data.name.front() == '.' && data.name != "." && data.name != "..")
    data.attributes |= kAttrHidden;
  if (S_ISDIR(st.st_mode)) {
    data.attributes |= kAttrDirectory;
    if (IsPseudoFileSystemFolder(path)) data.attributes |= kAttrSystem;
  }
  if (S_ISREG(st.st_mode)) data.attributes |= kAttrArchive;
  data.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.size = static_cast<std::int64_t>(st.st_size);
  data.device = static_cast<std::uint64_t>(st.st_dev);
  data.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::int64_t GetFileSize64(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

FileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t since1601 = seconds + kEpochDelta;
  if (since1601 < 0) return 0;
  return static_cast<FileTime>(since1601) * kTicksPerSecond +
         static_cast<FileTime>(nanoseconds / 100);
}

DateTime FileTimeToLocalDateTime(FileTime fileTime) {
  auto ticks = static_cast<std::int64_t>(fileTime / 10000); // milliseconds since 1601
  std::int64_t unixMs = ticks - kEpochDelta * 1000;
  std::int64_t unixSec = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
  std::int64_t ms = unixMs - unixSec * 1000;
  time_t t = static_cast<time_t>(unixSec);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // Days from the civil date (proleptic Gregorian), relative to 1899-12-30.
  std::int64_t y = local.tm_year + 1900;
  unsigned m = static_cast<unsigned>(local.tm_mon + 1);
  unsigned d = static_cast<unsigned>(local.tm_mday);
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t daysSince1970 = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  double days = static_cast<double>(daysSince1970 + 25569);
  double dayMs = ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
                 static_cast<double>(ms);
  return days + dayMs / 86400000.0;
}

std::string FindAssociatedProgram(const std::string& path) {
  if (path.empty()) return {};
  // A relative name that starts with "-" must not be taken for an option.
  std::string arg = path.front() == '-' ? "./" + path : path;
  std::string out;
  if (!RunCapture({"xdg-mime", "query", "filetype", arg}, out, 5000)) return {};
  std::string mime = FirstLine(out);
  // A MIME type is type/subtype without blanks; anything else is not asked about.
  auto slash = mime.find('/');
  if (mime.empty() || slash == std::string::npos || slash == 0 || slash + 1 == mime.size() ||
      mime.find_first_of(" \t;") != std::string::npos || mime.front() == '-')
    return {};
  if (!RunCapture({"xdg-mime", "query", "default", mime}, out, 5000)) return {};
  return FirstLine(out);
}

bool IsDriveOfType(const std::string& path, int type) {
  if (type < 0 || type > 6) return false;
  if (path.empty() || path.front() != '/') return false;
  MountInfo mount;
  if (!MountOf(path, mount)) return false;
  BasicsState& state = Basics();
  if (state.driveTypeCache[type].count(mount.mountPoint) != 0) return true;
  int actual = state.driveTypeQuery ? state.driveTypeQuery(mount) : DriveTypeOfMount(mount);
  if (actual < 0 || actual > 6) return false;
  state.driveTypeCache[actual].insert(mount.mountPoint);
  return actual == type;
}

void ClearDriveTypeCache() {
  for (auto& set : Basics().driveTypeCache)
    set.clear();
}

BasicsState& Basics() {
  static BasicsState state;
  return state;
}

void ResetBasics() {
  ClearDriveTypeCache();
  Basics().driveTypeQuery = nullptr;
}

} // namespace vellamor
