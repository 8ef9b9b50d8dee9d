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

inline constexpr char kVersion[] = "0.1.0";

// Exit statuses.
inline constexpr int kExitOk = 0;          // completed, or stopped by the result limit
inline constexpr int kExitFailed = 1;      // a question answered No, or the output failed
inline constexpr int kExitInvalid = 2;     // bad options, or a check of the search refused them
inline constexpr int kExitCancelled = 130; // Ctrl-C

enum class Format { Text, Csv, Json };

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
  std::string language; // "" = the system's
  bool yes = false;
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
};

// The rows of the result list (filled by the search) with their group numbers.
std::vector<ResultRow> ResultRows();

// The writers of the three formats. Each returns the whole output.
std::string FormatText(const std::vector<ResultRow>& rows);
std::string FormatCsv(const std::vector<ResultRow>& rows);
std::string FormatJson(const std::vector<ResultRow>& rows, std::uint8_t status, int matched);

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
