// vellamor-cli: one search from the command line, as the main window's find button runs it with
// the window's defaults, printing the groups as text, CSV or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "search/filesearch.h"
#include "search/searchsession.h"

namespace vellamor::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;          // completed, or stopped by the result limit
inline constexpr int kExitFailed = 1;      // a question answered No, or the output failed
inline constexpr int kExitInvalid = 2;     // bad options, or a check of the search refused them
inline constexpr int kExitErrors = 3;      // completed with errors (see SearchOutcome::errors,
                                           // files that could not be removed)
inline constexpr int kExitCancelled = 130; // Ctrl-C

enum class Format { Text, Csv, Json };

// The removal of --remove: none, or the deletion mode of the delete dialog.
enum class RemoveWay { None, Trash, Delete, Hold };

// The command line: the option controls of the main window plus the output choices.
struct Options {
  SearchControls controls;
  bool images = false;
  std::string onlyExts;
  std::string notExts;
  std::optional<std::string> neverExts;
  std::int32_t minKB = 0;
  std::int32_t maxKB = kNoMaxSizeKB; // no upper limit
  Format format = Format::Text;
  std::string xlsFile;
  std::string language;    // "" = the system's
  bool selectAuto = false; // --select auto
  RemoveWay remove = RemoveWay::None;
  bool links = false;    // --links
  bool dryRun = false;   // --dry-run
  bool unlock = false;   // --unlock: the deletion lock lifted
  std::string applyFile; // --apply RESULT.json
  bool yes = false;
  bool noCache = false;            // --no-cache
  std::int64_t cacheLimitMiB = -1; // --cache-limit; -1 = the default
  bool help = false;
  bool version = false;
};

// Parses argv; false with a message in error for bad options.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The --help text.
std::string HelpText();

// One row of the result list: a file and its record (owned by the result list).
struct ResultRow {
  std::string path;
  const TCandidateRec* record = nullptr;
  int group = 0; // 1-based group number
  int index = 0; // the row of the result list
  // The selection's mark (-1 none made, 0 stays, 1 to be removed) and what the removal run
  // made of a marked file ("" when it did not run on it).
  int remove = -1;
  std::string removal;
};

// The rows of the result list (filled by the search) with their group numbers.
std::vector<ResultRow> ResultRows();

// What JSON output carries besides the rows.
struct JsonSummary {
  PassStatus status = PassStatus::Completed;
  int matched = 0;
  std::vector<std::string> errors;
  int unreadable = 0; // folders and files the search could not read (stderr only)
};

// The writers of the three formats. Each returns the whole output.
std::string FormatText(const std::vector<ResultRow>& rows);
std::string FormatCsv(const std::vector<ResultRow>& rows);
// JSON: status, matched, errors, whether the groups hold identical files, the base folders
// the files are reached from (Results()), and the groups; each file with path, size, match,
// date, device, inode, mtime_ns and ctime_ns (and "remove" / "removal" when set).
// The bases are {"folder", "device", "inode"} ("folder_hex" as "path_hex").
std::string FormatJson(const std::vector<ResultRow>& rows, const JsonSummary& summary);

// Reads a result written by --format json into the result list (Results(): rows, bases,
// whether the groups hold identical files); marks gets each row's "remove" (-1 when the file
// has none) and summary its status and matched count. False with a message in error.
bool LoadResultFile(const std::string& fileName, std::vector<int>& marks, JsonSummary& summary,
                    std::string& error);

// Saves the result list as a spreadsheet file (.xls); false when it cannot be written.
bool WriteXls(const std::string& fileName);

// Pieces of the writers, open to tests.
// A CSV field: quoted when it holds a comma, quote, CR or LF (quotes doubled); bytes unchanged.
std::string CsvField(const std::string& text);
// A JSON string with its quotes: valid UTF-8 as it is (controls, quote and backslash escaped),
// every byte that is not part of valid UTF-8 as "\udcXX" (U+DC80 + byte).
std::string JsonString(const std::string& bytes);
// Lower-case hex of the bytes.
std::string HexBytes(const std::string& bytes);
// The last write time in local time, "YYYY-MM-DDTHH:MM:SS+hh:mm".
std::string IsoDate(std::uint64_t fileTime);

} // namespace vellamor::cli
