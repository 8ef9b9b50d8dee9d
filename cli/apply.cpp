// Reading a result that --format json wrote back into the result list, for --apply: every file
// with the facts the search recorded (so the removal checks it against them), the base folders
// its files are reached from, and the marks the user may have edited.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/jsonread.h"
#include "platform/paths.h"
#include "search/results.h"
#include "search/samefile.h"

namespace vellamor::cli {
namespace {

// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

bool ReadFileText(const std::string& fileName, std::string& text, std::string& error) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = fileName + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = fileName + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

PassStatus StatusOf(const JsonValue* word) {
  if (word == nullptr || word->type != JsonValue::Type::String) return PassStatus::Completed;
  if (word->text == "limit") return PassStatus::LimitReached;
  if (word->text == "cancelled") return PassStatus::Cancelled;
  return PassStatus::Completed;
}

// The path of a file ("path") or a base ("folder"): the exact bytes of its "_hex" member when
// present, else the string.
bool PathOf(const JsonValue& item, std::string& path, const std::string& key = "path") {
  if (const JsonValue* hex = item.Find(key + "_hex"); hex != nullptr) {
    if (hex->type != JsonValue::Type::String || hex->text.size() % 2 != 0) return false;
    path.clear();
    for (std::size_t i = 0; i < hex->text.size(); i += 2) {
      const std::string digits = hex->text.substr(i, 2);
      char* end = nullptr;
      const long byte = std::strtol(digits.c_str(), &end, 16);
      if (end != digits.c_str() + 2) return false;
      path += static_cast<char>(byte);
    }
    return true;
  }
  const JsonValue* text = item.Find(key);
  if (text == nullptr || text->type != JsonValue::Type::String) return false;
  path = text->text;
  return true;
}

std::uint64_t Unsigned(const JsonValue& item, const char* key) {
  std::uint64_t value = 0;
  if (const JsonValue* v = item.Find(key); v != nullptr) v->AsUint64(value);
  return value;
}

std::int64_t Signed(const JsonValue& item, const char* key) {
  std::int64_t value = 0;
  if (const JsonValue* v = item.Find(key); v != nullptr) v->AsInt64(value);
  return value;
}

// The record of one file as the search left it. A file without the facts of the search (no
// device, inode or times) can never be checked, so the removal leaves it and its group alone.
TCandidateRec* RecordOf(const JsonValue& item, const std::string& path) {
  TCandidateRec* r = NewCandidateRec();
  const JsonValue* size = item.Find("size");
  std::int64_t match = 0;
  if (const JsonValue* m = item.Find("match"); m != nullptr && m->AsInt64(match))
    r->MatchPercent = static_cast<std::uint8_t>(match < 0 ? 0 : match > 100 ? 100 : match);
  if (size == nullptr || size->IsNull()) {
    r->Placeholder = 1;
    return r;
  }
  std::int64_t bytes = 0;
  size->AsInt64(bytes);
  r->Size = static_cast<std::int32_t>(bytes);
  r->Device = Unsigned(item, "device");
  r->Inode = Unsigned(item, "inode");
  r->ChangeTime = Signed(item, "ctime_ns");
  const std::int64_t mtime = Signed(item, "mtime_ns");
  const std::int64_t ticks = mtime >= 0 ? mtime / 100 : -((-mtime + 99) / 100);
  r->LastWriteTime = static_cast<FileTime>(ticks + kUnixEpochTicks);
  r->LastWriteNs = static_cast<std::uint8_t>(mtime - ticks * 100);
  // The attributes the automatic selection reads: read-only as the file stands now (a changed
  // mode also changes the change time, so such a file is left anyway), hidden by its name.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) r->Attributes |= kAttrReadOnly;
  const std::string_view name = FileNamePart(path);
  if (!name.empty() && name.front() == '.') r->Attributes |= kAttrHidden;
  r->Attributes |= kAttrArchive;
  return r;
}

bool LoadGroups(const JsonValue& groups, std::vector<int>& marks, std::string& error) {
  TResultList& list = Results().list;
  for (const JsonValue& group : groups.items) {
    if (group.type != JsonValue::Type::Array || group.items.empty()) {
      error = "a group is not a list of files";
      return false;
    }
    const int head = list.Count();
    for (const JsonValue& item : group.items) {
      std::string path;
      if (item.type != JsonValue::Type::Object || !PathOf(item, path) || path.empty() ||
          path.front() != kPathDelim) {
        error = "a file without an absolute path";
        return false;
      }
      TCandidateRec* r = RecordOf(item, path);
      r->Group = head;
      r->GroupFirst = list.Count() == head ? 1 : 0;
      list.Append(path, r);
      const JsonValue* remove = item.Find("remove");
      marks.push_back(remove == nullptr || remove->type != JsonValue::Type::Bool ? -1
                      : remove->boolean                                          ? 1
                                                                                 : 0);
    }
  }
  return true;
}

// The first path the result names twice as one file (equal device and inode, or a file and its
// overlay view); "" when none. A search never lists a file twice, but a result edited by hand
// might: removing one of the names could then take the file that stays.
std::string FileNamedTwice() {
  const TResultList& list = Results().list;
  std::vector<TCandidateList::Entry> entries;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (int row = 0; row < list.Count(); ++row) {
    TCandidateRec* r = list.Record(row);
    const std::string& name = list.Name(row);
    entries.push_back({name.data(), static_cast<std::uint32_t>(name.size()), r});
    if (r->Placeholder == 0 && (r->Device != 0 || r->Inode != 0) &&
        !seen.insert({r->Device, r->Inode}).second)
      return list.Path(row);
  }
  std::vector<bool> repeat;
  MarkOverlayRepeats(entries.data(), static_cast<int>(entries.size()), list.Root(), repeat);
  for (std::size_t row = 0; row < repeat.size(); ++row)
    if (repeat[row]) return list.Path(static_cast<int>(row));
  return {};
}

} // namespace

bool LoadResultFile(const std::string& fileName, std::vector<int>& marks, JsonSummary& summary,
                    std::string& error) {
  std::string text;
  if (!ReadFileText(fileName, text, error)) return false;
  JsonValue doc;
  if (!ParseJson(text, doc, error)) {
    error = fileName + ": " + error;
    return false;
  }
  const JsonValue* groups = doc.Find("groups");
  if (groups == nullptr || groups->type != JsonValue::Type::Array) {
    error = fileName + ": no \"groups\" list";
    return false;
  }
  ResetResults();
  marks.clear();
  summary.status = StatusOf(doc.Find("status"));
  std::int64_t matched = 0;
  if (const JsonValue* m = doc.Find("matched"); m != nullptr && m->AsInt64(matched))
    summary.matched = static_cast<int>(matched);
  if (const JsonValue* exact = doc.Find("exact_contents");
      exact != nullptr && exact->type == JsonValue::Type::Bool)
    Results().exactContents = exact->boolean;
  if (const JsonValue* bases = doc.Find("bases");
      bases != nullptr && bases->type == JsonValue::Type::Array) {
    for (const JsonValue& base : bases->items) {
      std::string folder;
      if (base.type != JsonValue::Type::Object || !PathOf(base, folder, "folder") ||
          folder.empty() || folder.front() != kPathDelim)
        continue;
      Results().bases.push_back(
          {WithTrailingDelim(folder), {Unsigned(base, "device"), Unsigned(base, "inode")}});
    }
  }
  if (!LoadGroups(*groups, marks, error)) {
    error = fileName + ": " + error;
    ResetResults();
    return false;
  }
  if (const std::string twice = FileNamedTwice(); !twice.empty()) {
    error = fileName + ": names one file twice: " + twice;
    ResetResults();
    return false;
  }
  return true;
}

} // namespace vellamor::cli
