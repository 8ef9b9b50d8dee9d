// The three output formats of vellamor-cli. File names are bytes: text and CSV carry them as
// they are; JSON escapes the bytes that are not valid UTF-8 (see JsonString).
#include <ctime>

#include "cli/cli.h"
#include "search/export.h"
#include "search/results.h"
#include "util/utf8.h"

namespace vellamor::cli {

namespace {

// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;
// FILETIME counts ticks of 100 ns, ten million per second.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// Both Cancelled and Closing fall through to "cancelled", as would any value not listed.
const char* StatusWord(PassStatus status) {
  switch (status) {
  case PassStatus::Completed:
    return "completed";
  case PassStatus::LimitReached:
    return "limit";
  case PassStatus::Cancelled:
  case PassStatus::Closing:
    break;
  }
  return "cancelled";
}

// A row without a record, or one flagged as placeholder, has no size or date. CSV leaves those
// fields empty and JSON writes null.
bool IsPlaceholder(const ResultRow& row) {
  return row.record == nullptr || row.record->Placeholder != 0;
}

} // namespace

// Numbers groups from 1 in list order. A record with GroupFirst set starts a new group, and the
// first record always starts group 1 even without the flag. Rows without a record are skipped, but
// each kept row stores its list index i, so index always names the list row and not the position
// in rows.
std::vector<ResultRow> ResultRows() {
  std::vector<ResultRow> rows;
  const TResultList& list = Results().list;
  rows.reserve(static_cast<std::size_t>(list.Count()));
  int group = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TCandidateRec* record = list.Record(i);
    if (record == nullptr) continue;
    if (record->GroupFirst != 0 || group == 0) ++group;
    // remove -1 means no mark yet and removal is empty. SelectAndRemove fills both in later.
    rows.push_back({list.Path(i), record, group, i, -1, {}});
  }
  return rows;
}

bool WriteXls(const std::string& fileName) {
  return WriteResultSheet(fileName);
}

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles each quote inside: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string JsonString(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = DecodeUtf8(bytes, pos);
    // DecodeUtf8 hands back a byte outside valid UTF-8 as U+DC80 + byte; valid UTF-8 never
    // holds a surrogate, so the escape below cannot be mistaken for a real character.
    const bool raw = pos == start + 1 && c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
    if (raw) {
      const unsigned byte = static_cast<unsigned char>(bytes[start]);
      out += "\\udc";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      continue;
    }
    // Quote and backslash get a backslash, and LF, CR and TAB get their short escapes.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      // Valid characters, multi-byte ones included, are copied as their original bytes, not
      // re-encoded.
      out.append(bytes, start, pos - start);
    }
  }
  out += '"';
  return out;
}

std::string HexBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const unsigned byte = static_cast<unsigned char>(ch);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::string IsoDate(std::uint64_t fileTime) {
  // Whole seconds only, so the fraction of a second is dropped, and both terms are divided
  // separately before subtracting.
  const std::time_t seconds = static_cast<std::time_t>(fileTime / kTicksPerSecond) -
                              static_cast<std::time_t>(kUnixEpochTicks / kTicksPerSecond);
  std::tm local{};
  // If the time cannot be converted or formatted, the date is an empty string rather than an
  // error.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return {};
  // "+0100" becomes "+01:00".
  std::string out = text;
  if (out.size() < 5) return out;
  // The last two characters are the offset's minutes: "+0100" becomes "+01:00".
  const std::string minutes = out.substr(out.size() - 2);
  out.resize(out.size() - 2);
  out += ':';
  out += minutes;
  return out;
}

// Writes "-" each time the group number changes and once more at the end. An empty list gives an
// empty string, with no dash at all.
std::string FormatText(const std::vector<ResultRow>& rows) {
  std::string out;
  int group = 0;
  for (const ResultRow& row : rows) {
    if (row.group != group) {
      group = row.group;
      out += "-\n";
    }
    out += row.path;
    out += '\n';
  }
  if (!out.empty()) out += "-\n";
  return out;
}

std::string FormatCsv(const std::vector<ResultRow>& rows) {
  // Rows end in CRLF, as RFC 4180 uses.
  std::string out = "group,match,path,size,date\r\n";
  for (const ResultRow& row : rows) {
    out += std::to_string(row.group);
    out += ',';
    // A row without a record writes 0 as its match.
    out += std::to_string(row.record != nullptr ? row.record->MatchPercent : 0);
    out += ',';
    out += CsvField(row.path);
    out += ',';
    if (!IsPlaceholder(row)) {
      out += std::to_string(row.record->Size);
      out += ',';
      out += IsoDate(row.record->LastWriteTime);
    } else {
      // A placeholder still writes two commas' worth of fields, so every row has five columns.
      out += ',';
    }
    out += "\r\n";
  }
  return out;
}

std::string FormatJson(const std::vector<ResultRow>& rows, const JsonSummary& summary) {
  std::string out = "{\"status\":\"";
  out += StatusWord(summary.status);
  out += "\",\"matched\":";
  out += std::to_string(summary.matched);
  out += ",\"errors\":[";
  for (std::size_t i = 0; i < summary.errors.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(summary.errors[i]);
  }
  out += "],\"exact_contents\":";
  out += Results().exactContents ? "true" : "false";
  out += ",\"bases\":[";
  bool firstBase = true;
  for (const ResultBase& base : Results().bases) {
    if (!firstBase) out += ',';
    firstBase = false;
    out += "{\"folder\":";
    out += JsonString(base.folder);
    if (!IsValidUtf8(base.folder)) out += ",\"folder_hex\":\"" + HexBytes(base.folder) + '"';
    out += ",\"device\":" + std::to_string(base.identity.device);
    out += ",\"inode\":" + std::to_string(base.identity.inode) + '}';
  }
  out += "],\"groups\":[";
  int group = 0;
  bool firstInGroup = true;
  for (const ResultRow& row : rows) {
    if (row.group != group) {
      // The first group opens with a bare bracket and each later one closes the one before. group
      // starts at 0, which is never a real group number.
      out += group == 0 ? "\n[" : "],\n[";
      group = row.group;
      firstInGroup = true;
    }
    if (!firstInGroup) out += ',';
    firstInGroup = false;
    out += "{\"path\":";
    out += JsonString(row.path);
    if (!IsValidUtf8(row.path)) {
      out += ",\"path_hex\":\"";
      out += HexBytes(row.path);
      out += '"';
    }
    if (IsPlaceholder(row)) {
      out += ",\"size\":null,\"match\":";
      out += std::to_string(row.record != nullptr ? row.record->MatchPercent : 0);
      out += ",\"date\":null";
    } else {
      const TCandidateRec& r = *row.record;
      out += ",\"size\":";
      out += std::to_string(r.Size);
      out += ",\"match\":";
      out += std::to_string(r.MatchPercent);
      out += ",\"date\":\"";
      out += IsoDate(r.LastWriteTime);
      out += "\",\"device\":" + std::to_string(r.Device);
      out += ",\"inode\":" + std::to_string(r.Inode);
      // The ticks since the Unix epoch times 100 give nanoseconds, and LastWriteNs is added to
      // them. One tick past the epoch with LastWriteNs 0 gives 100.
      const std::int64_t mtime = (static_cast<std::int64_t>(r.LastWriteTime) -
                                  static_cast<std::int64_t>(kUnixEpochTicks)) *
                                     100 +
                                 r.LastWriteNs;
      out += ",\"mtime_ns\":" + std::to_string(mtime);
      // ChangeTime is written as stored, with no conversion.
      out += ",\"ctime_ns\":" + std::to_string(r.ChangeTime);
    }
    // A row that was never marked (remove -1) gets no "remove" key at all.
    if (row.remove >= 0) out += row.remove != 0 ? ",\"remove\":true" : ",\"remove\":false";
    if (!row.removal.empty()) out += ",\"removal\":" + JsonString(row.removal);
    out += '}';
  }
  // Closes the last group only if one was opened, so an empty result gives "groups":[].
  if (group != 0) out += "]\n";
  out += "]}\n";
  return out;
}

} // namespace vellamor::cli
