// The command line of vellamor-cli and its help text.
#include <charconv>
#include <cstring>
#include <string_view>

#include "cli/cli.h"
#include "filter/filter.h"

namespace vellamor::cli {

namespace {

bool ParseNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int32_t& out) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// A whole decimal number, a sign allowed, blanks around it ignored.
bool IsWholeNumber(std::string_view text) {
  const std::string trimmed = TrimText(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string HelpText() {
  return R"(Usage: vellamor-cli [options] FOLDER [FOLDER2]

Finds duplicate or similar files in FOLDER (and FOLDER2) as the find button of Vellamor's main
window does, with the window's default settings, and prints the groups found.

Comparison:
  --percent N          threshold 60..100 (default 100 = equal contents; below 100 similar
                       contents); read as the window reads its percentage field
  --images             compare contents as images (default threshold then 80; at most 95)
  --no-contents        do not compare contents
  --names              compare file names
  --exact-names        names must be equal (similar names off)
  --different-types    names may have different extensions
  --exclude-identical  a similar search leaves out identical files
Folders:
  --mode all|folders|bases
                       compare all files, only files in different folders, or only files in
                       different base folders (needs FOLDER2); default: all with one folder,
                       bases with two
  --certain FILE       look only for files that match FILE (a path; with names only also a
                       bare name, "NAME.*" for any extension)
  --no-subfolders      do not search subfolders
Filter:
  --only "EXTS"        only these extensions (blank-separated, e.g. "jpg png")
  --not "EXTS"         leave out these extensions
  --never "EXTS"       never these extensions (default "exe dll com drv vxd 386 ocx sys inf
                       ini lnk"; "" for none)
  --min-kb N, --max-kb N
                       size range in KiB, read as the filter dialog reads it: a number
                       outside 1..2097151 (0 among them) means no limit; a minimum above
                       the maximum admits no file
Result:
  --limit N            stop after N matched files (default 1000; 0 = no limit)
  --format text|csv|json
                       text (default): a line "-" before every group and at the end, one full
                       path per line. csv: a header, then one row per file: group, match,
                       path, size, date. json: {"status", "matched", "groups": [[{"path",
                       "size", "match", "date"}, ...], ...]}
  --xls FILE           also save the result as a spreadsheet file (.xls); when nothing is
                       found no file is written (stderr says so)
Other:
  --lang CODE          language of the messages (DE, EN, HU, ES, TR, NL, EO); default from
                       LC_ALL, LC_MESSAGES or LANG
  --yes                answer the search's questions with Yes (without a terminal and
                       without --yes the answer is No and the search does not start)
  --normal-priority    search at normal priority (default: idle CPU and I/O priority)
  --help, --version

File names are bytes. Text and CSV output carry them unchanged (CSV fields are quoted as in
RFC 4180 when they hold a comma, quote or line break). In JSON a name that is valid UTF-8 is
an ordinary string; a byte that is not part of valid UTF-8 is written as the escape
"\udcXX" (U+DC80 plus the byte, as Python's "surrogateescape" reads it back) and the object
gets "path_hex", the exact bytes in hex. Dates are local time, ISO 8601 with the offset. A
certain file given by name only has size and date null in JSON and empty in CSV.

Progress goes to stderr when it is a terminal. Ctrl-C stops the search; the groups found so
far are printed. Exit status: 0 done (also when the result limit stopped it), 1 a question
answered No or the output could not be written, 2 invalid options or a check refused the
search, 130 cancelled.
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::vector<std::string> folders;
  bool percentGiven = false;
  std::string mode; // "" = not given
  bool certainGiven = false;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // "--name=value" and "--name value".
    std::string value;
    bool hasInlineValue = false;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasInlineValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (hasInlineValue) return true;
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto flag = [&](bool& target, bool set) -> bool {
      if (hasInlineValue) {
        error = "option " + arg + " takes no value";
        return false;
      }
      target = set;
      return true;
    };
    SearchControls& c = o.controls;
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      ok = flag(o.help, true);
    } else if (arg == "--version") {
      ok = flag(o.version, true);
    } else if (arg == "--images") {
      ok = flag(o.images, true);
    } else if (arg == "--no-contents") {
      ok = flag(c.CompareContents, false);
    } else if (arg == "--names") {
      ok = flag(c.CompareNames, true);
    } else if (arg == "--exact-names") {
      ok = flag(c.SimilarNames, false);
    } else if (arg == "--different-types") {
      ok = flag(c.DifferentExts, true);
    } else if (arg == "--no-subfolders") {
      ok = flag(c.IncludeSubfolders, false);
    } else if (arg == "--exclude-identical") {
      ok = flag(c.IncludeIdentical, false);
    } else if (arg == "--yes") {
      ok = flag(o.yes, true);
    } else if (arg == "--normal-priority") {
      ok = flag(c.LowPriority, false);
    } else if (arg == "--percent") {
      ok = takeValue();
      c.PercentText = value;
      percentGiven = true;
    } else if (arg == "--limit") {
      std::int32_t limit = 0;
      ok = takeValue() && ParseNumber(value, 0, INT32_MAX, limit);
      if (!ok && error.empty()) error = "--limit needs a whole number of 0 or more";
      c.MaxFilesText = std::to_string(limit);
    } else if (arg == "--mode") {
      ok = takeValue();
      mode = value;
      if (ok && mode != "all" && mode != "folders" && mode != "bases") {
        error = "--mode is all, folders or bases";
        ok = false;
      }
    } else if (arg == "--certain") {
      ok = takeValue();
      c.CertainFile = value;
      certainGiven = true;
    } else if (arg == "--only") {
      ok = takeValue();
      o.onlyExts = value;
    } else if (arg == "--not") {
      ok = takeValue();
      o.notExts = value;
    } else if (arg == "--never") {
      ok = takeValue();
      o.neverExts = value;
    } else if (arg == "--min-kb" || arg == "--max-kb") {
      // Read as the filter dialog reads its size edits: a number outside 1 .. 2,097,151 (0
      // among them) means no limit.
      ok = takeValue() && IsWholeNumber(value);
      if (!ok && error.empty()) error = arg + " needs a whole number";
      if (arg == "--min-kb")
        o.minKB = ReadSizeKB(value, 0);
      else
        o.maxKB = ReadSizeKB(value, kNoMaxSizeKB);
    } else if (arg == "--format") {
      ok = takeValue();
      if (value == "text")
        o.format = Format::Text;
      else if (value == "csv")
        o.format = Format::Csv;
      else if (value == "json")
        o.format = Format::Json;
      else if (ok) {
        error = "--format is text, csv or json";
        ok = false;
      }
    } else if (arg == "--xls") {
      ok = takeValue();
      o.xlsFile = value;
      if (ok && value.empty()) {
        error = "--xls needs a file name";
        ok = false;
      }
    } else if (arg == "--lang") {
      ok = takeValue();
      o.language = value;
    } else {
      error = "unknown option " + arg;
      ok = false;
    }
    if (!ok) {
      if (error.empty()) error = "bad value for " + arg;
      return false;
    }
  }
  if (o.help || o.version) return true;

  SearchControls& c = o.controls;
  if (folders.size() > 2) {
    error = "at most two folders";
    return false;
  }
  if (!folders.empty()) c.Folder1 = folders[0];
  if (folders.size() == 2) {
    c.FolderTwo = true;
    c.Folder2 = folders[1];
  }
  if (certainGiven) {
    if (!mode.empty() && mode != "all") {
      error = "--certain and --mode exclude each other";
      return false;
    }
    if (c.FolderTwo) {
      error = "--certain searches one folder";
      return false;
    }
    c.FolderMode = FolderModeRadio::CertainFile;
  } else if (mode == "folders") {
    c.FolderMode = FolderModeRadio::DiffSubfolders;
  } else if (mode == "bases" || (mode.empty() && c.FolderTwo)) {
    // Two folders compare only files in different base folders unless asked otherwise, as the
    // main window's mode switches to that when its second folder is ticked.
    if (!c.FolderTwo) {
      error = "--mode bases needs two folders";
      return false;
    }
    c.FolderMode = FolderModeRadio::DiffBaseFolders;
  }
  // Switching the filter to images turns a threshold of 100 into 80, as the window's filter
  // dialog does.
  if (o.images && !percentGiven) c.PercentText = "80%";
  // The command line deletes nothing, so its searches never lock deletion.
  c.DeletionLock = false;
  return true;
}

} // namespace vellamor::cli
