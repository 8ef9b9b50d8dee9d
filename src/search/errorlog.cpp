// The error log of a program run: where it goes, and the places a search could not read or
// had to skip, counted and appended to it one line each.
#include "search/filesearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vellamor {

std::string ErrorLogPathOf(std::string_view programPath) {
  std::string_view name = FileNamePart(programPath);
  std::size_t dot = name.rfind('.');
  std::size_t keep = programPath.size();
  if (dot != std::string_view::npos && dot > 0) keep = programPath.size() - name.size() + dot;
  return std::string(programPath.substr(0, keep)) + " ErrorLog.txt";
}

std::string ErrorLogLocation(std::string_view programPath) {
  const std::string name(FileNamePart(ErrorLogPathOf(programPath)));
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == kPathDelim)
    return WithTrailingDelim(state) + "vellamor/" + name;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == kPathDelim)
    return WithTrailingDelim(home) + ".local/state/vellamor/" + name;
  return ErrorLogPathOf(programPath);
}

namespace {

// Makes the folders of path that are missing (mode 0700: the log is the user's own).
void MakeFolders(std::string_view folder) {
  std::string part;
  for (std::size_t at = folder.find(kPathDelim, 1); at != std::string_view::npos;
       at = folder.find(kPathDelim, at + 1)) {
    part.assign(folder.substr(0, at));
    mkdir(part.c_str(), 0700);
  }
}

// Appends one line to the error log; false when it cannot be written. The log's own name is
// never followed as a link.
bool AppendToErrorLog(const std::string& logPath, const std::string& line) {
  if (logPath.empty()) return false;
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = open(logPath.c_str(), flags, 0600);
  if (fd < 0 && errno == ENOENT) {
    MakeFolders(FolderPart(logPath));
    fd = open(logPath.c_str(), flags, 0600);
  }
  if (fd < 0) return false;
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

} // namespace

void LogError(std::string_view message, std::string_view path) {
  ++FileSearch().UnreadablePlaces;
  LogNote(message, path);
}

void LogNote(std::string_view message, std::string_view path) {
  FileSearchState& s = FileSearch();
  ++s.LoggedErrors;
  s.LastLoggedError = std::string(message) + ": " + std::string(path);
  // One line per place: a line break inside a name is written as "\n" (and CR as "\r").
  std::string line;
  line.reserve(s.LastLoggedError.size() + 1);
  for (char c : s.LastLoggedError) {
    if (c == '\n' || c == '\r') {
      line += '\\';
      line += c == '\n' ? 'n' : 'r';
      continue;
    }
    line += c;
  }
  line += '\n';
  if (AppendToErrorLog(s.ErrorLogPath, line)) s.ErrorLogWritten = true;
}

int LogUnreadableCandidates() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  int count = 0;
  for (int i = 0; i < list->Count(); ++i) {
    const TCandidateRec* r = list->Record(i);
    if (r == nullptr || r->Checksum != -1) continue;
    LogError("Cannot read file", CandidatePath(i));
    ++count;
  }
  return count;
}

} // namespace vellamor
