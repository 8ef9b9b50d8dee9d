// The command line of vellamor-cli and its help text.
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/cli.h"
#include "filter/filter.h"
#include "util/text.h"

namespace vellamor::cli {

namespace {

// Reads the whole text as one decimal number with std::from_chars and accepts it only if every
// character was used and the value lies in low..high. Blanks, a leading '+', trailing characters
// such as "12x", and numbers too large for 64 bits all answer false, and out is then left as it
// was. The range is checked on the 64-bit value before narrowing, and callers pass bounds that fit
// in 32 bits, so the cast keeps the value.
bool ParseNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int32_t& out) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// The removal options fit together: --links and --dry-run need --remove, --remove needs marks
// (--select auto, or the "remove" marks of --apply), and --apply reads a result instead of
// searching folders.
bool CheckRemovalOptions(const Options& o, std::size_t folders, std::string& error) {
  // Any of trash, delete or hold counts as removing; None means only listing, or only marking with
  // --select.
  const bool removing = o.remove != RemoveWay::None;
  // When --links and --dry-run are both given without --remove, the message names --links only.
  if ((o.links || o.dryRun) && !removing) {
    error = std::string(o.links ? "--links" : "--dry-run") + " needs --remove";
    return false;
  }
  // Without --apply the marks can only come from the automatic selection, so --remove alone is
  // refused. A plain search with no --remove passes here.
  if (o.applyFile.empty()) {
    if (removing && !o.selectAuto) {
      error = "--remove needs --select auto (or --apply with a reviewed result)";
      return false;
    }
    return true;
  }
  // With --apply, --remove without --select auto is allowed because the result's own "remove"
  // marks choose the files. --apply without --remove also passes.
  if (folders > 0) {
    error = "--apply reads its files from the result, not from folders";
    return false;
  }
  return true;
}

// A whole decimal number, a sign allowed, blanks around it ignored.
bool IsWholeNumber(std::string_view text) {
  // Unlike ParseNumber, this trims the text first and sets no range: "  +42 " passes. "+", "-" and
  // "+-5" fail because one sign at most is removed and digits must remain.
  const std::string trimmed = TrimText(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// What the options give besides Options, needed once the whole command line is read.
struct ParseState {
  // Holds a reference, so a ParseState must not outlive the Options it fills. The extra fields are
  // read only after the loop in ParseOptions, to check combinations and apply defaults.
  explicit ParseState(Options& options) : o(options) {}
  Options& o;
  // Set by --percent so that --images does not replace an explicit threshold with its own default.
  bool percentGiven = false;
  // Raw word of the last --mode, validated by StoreMode. ParseOptions compares it as text.
  std::string mode; // "" = not given
  // Set by --certain. It makes ParseOptions refuse any mode other than all and a second folder.
  bool certainGiven = false;
};

// An option without a value: it sets one flag of Options.
struct FlagOption {
  // Matched exactly against the argument, so there are no abbreviations and no bundled short
  // flags.
  std::string_view name;
  // Returns a reference to the member to set, so one table can reach both the flags of Options and
  // those inside its controls.
  bool& (*flag)(Options& o);
  // The value written. It is false for options such as --no-contents or --exact-names that switch
  // off a control. Giving a flag twice just writes the same value again.
  bool value;
};

// Searched in order by ReadOption, and the first entry with an equal name wins. Both --help and -h
// write the same member.
constexpr FlagOption kFlagOptions[] = {
    {"--help", [](Options& o) -> bool& { return o.help; }, true},
    {"-h", [](Options& o) -> bool& { return o.help; }, true},
    {"--version", [](Options& o) -> bool& { return o.version; }, true},
    {"--images", [](Options& o) -> bool& { return o.images; }, true},
    {"--no-contents", [](Options& o) -> bool& { return o.controls.CompareContents; }, false},
    {"--names", [](Options& o) -> bool& { return o.controls.CompareNames; }, true},
    {"--exact-names", [](Options& o) -> bool& { return o.controls.SimilarNames; }, false},
    {"--different-types", [](Options& o) -> bool& { return o.controls.DifferentExts; }, true},
    {"--no-subfolders", [](Options& o) -> bool& { return o.controls.IncludeSubfolders; }, false},
    {"--exclude-identical", [](Options& o) -> bool& { return o.controls.IncludeIdentical; }, false},
    {"--yes", [](Options& o) -> bool& { return o.yes; }, true},
    {"--normal-priority", [](Options& o) -> bool& { return o.controls.LowPriority; }, false},
    {"--no-cache", [](Options& o) -> bool& { return o.noCache; }, true},
    {"--links", [](Options& o) -> bool& { return o.links; }, true},
    {"--dry-run", [](Options& o) -> bool& { return o.dryRun; }, true},
    {"--unlock", [](Options& o) -> bool& { return o.unlock; }, true},
};

// An option with a value: store keeps the value, or answers false with error set when the value
// does not fit (name is the option as given, for the message).
struct ValueOption {
  // The option as the user wrote it, without any "=value" part.
  std::string_view name;
  // Gets the option name so that one function can serve several entries: StoreSizeKB tells
  // --min-kb from --max-kb by it, and StoreFileName puts it in its message.
  bool (*store)(ParseState& p, const std::string& name, const std::string& value,
                std::string& error);
};

// Accepts 1 up to 1 << 24, which is 16,777,216 MiB. Zero is refused, so the cache cannot be set to
// nothing this way; --no-cache does that.
bool StoreCacheLimit(ParseState& p, const std::string&, const std::string& value,
                     std::string& error) {
  std::int32_t mib = 0;
  // ParseNumber takes no blanks or '+', so values such as " 5" are refused here, although the size
  // options accept them.
  if (!ParseNumber(value, 1, 1 << 24, mib)) {
    error = "--cache-limit needs a whole number of MiB from 1";
    return false;
  }
  p.o.cacheLimitMiB = mib;
  return true;
}

// The limit is kept as text because the search controls hold it the way the window's field does.
bool StoreLimit(ParseState& p, const std::string&, const std::string& value, std::string& error) {
  std::int32_t limit = 0;
  if (!ParseNumber(value, 0, INT32_MAX, limit)) {
    error = "--limit needs a whole number of 0 or more";
    return false;
  }
  // Writing back the parsed number, not the raw value, gives the text a standard form: "007" is
  // stored as "7".
  p.o.controls.MaxFilesText = std::to_string(limit);
  return true;
}

bool StoreMode(ParseState& p, const std::string&, const std::string& value, std::string& error) {
  // Stored before it is checked. A bad word stops parsing with an error anyway, and a repeated
  // --mode keeps the last one.
  p.mode = value;
  if (value == "all" || value == "folders" || value == "bases") return true;
  error = "--mode is all, folders or bases";
  return false;
}

// Read as the filter dialog reads its size edits: a number outside 1 .. 2,097,151 (0 among
// them) means no limit.
bool StoreSizeKB(ParseState& p, const std::string& name, const std::string& value,
                 std::string& error) {
  // Only the syntax is checked here, so large or negative numbers pass. ReadSizeKB then decides,
  // with the second argument as the fallback: 0 (no minimum) for --min-kb, kNoMaxSizeKB for
  // --max-kb.
  if (!IsWholeNumber(value)) {
    error = name + " needs a whole number";
    return false;
  }
  // Only --min-kb and --max-kb are registered with this store, so any name other than --min-kb is
  // the maximum.
  if (name == "--min-kb")
    p.o.minKB = ReadSizeKB(value, 0);
  else
    p.o.maxKB = ReadSizeKB(value, kNoMaxSizeKB);
  return true;
}

// A value that is one of a few words, each naming one value of target; false for another word.
template <class T, std::size_t N>
bool StoreChoice(T& target, const std::pair<std::string_view, T> (&words)[N],
                 const std::string& value) {
  // A linear exact comparison against each word, with no change of case: "CSV" is not "csv". On a
  // miss, target is left as it was.
  for (const auto& [word, choice] : words) {
    if (value != word) continue;
    target = choice;
    return true;
  }
  return false;
}

// A repeated --format overwrites the earlier choice, and so does a repeated --remove.
bool StoreFormat(ParseState& p, const std::string&, const std::string& value, std::string& error) {
  static constexpr std::pair<std::string_view, Format> kWords[] = {
      {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}};
  if (StoreChoice(p.o.format, kWords, value)) return true;
  error = "--format is text, csv or json";
  return false;
}

// auto is the only selection word. It only sets selectAuto, and the marking itself happens in
// SelectAndRemove.
bool StoreSelect(ParseState& p, const std::string&, const std::string& value, std::string& error) {
  if (value != "auto") {
    error = "--select takes auto";
    return false;
  }
  p.o.selectAuto = true;
  return true;
}

// Names the way of removal. CheckRemovalOptions later ties it to --select auto or --apply.
bool StoreRemove(ParseState& p, const std::string&, const std::string& value, std::string& error) {
  static constexpr std::pair<std::string_view, RemoveWay> kWords[] = {
      {"trash", RemoveWay::Trash}, {"delete", RemoveWay::Delete}, {"hold", RemoveWay::Hold}};
  if (StoreChoice(p.o.remove, kWords, value)) return true;
  error = "--remove is trash, delete or hold";
  return false;
}

// A file name option (--xls, --apply): the name may not be empty.
bool StoreFileName(std::string& target, const std::string& name, const std::string& value,
                   std::string& error) {
  // The target is written even when the value is empty, but the empty case answers false, so
  // parsing stops before the value is used.
  target = value;
  if (!value.empty()) return true;
  error = name + " needs a file name";
  return false;
}

// The order matters only for lookup speed, since names are distinct. The lambdas capture nothing,
// so they convert to the plain function pointer store.
constexpr ValueOption kValueOptions[] = {
    {"--cache-limit", StoreCacheLimit},
    {"--percent",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       // Kept as given, without any check at this point, including an empty value from
       // "--percent=". percentGiven stops the images default from overwriting it.
       p.o.controls.PercentText = value;
       p.percentGiven = true;
       return true;
     }},
    {"--limit", StoreLimit},
    {"--mode", StoreMode},
    {"--certain",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       // The file or bare name is kept unchecked. certainGiven later chooses
       // FolderModeRadio::CertainFile and checks the mode and folder count.
       p.o.controls.CertainFile = value;
       p.certainGiven = true;
       return true;
     }},
    {"--only",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       // The --only, --not and --never lists are stored as given text. An empty value is accepted,
       // which the help describes for --never as none.
       p.o.onlyExts = value;
       return true;
     }},
    {"--not",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       p.o.notExts = value;
       return true;
     }},
    {"--never",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       p.o.neverExts = value;
       return true;
     }},
    {"--min-kb", StoreSizeKB},
    {"--max-kb", StoreSizeKB},
    {"--format", StoreFormat},
    {"--xls", [](ParseState& p, const std::string& name, const std::string& value,
                 std::string& error) { return StoreFileName(p.o.xlsFile, name, value, error); }},
    {"--lang",
     [](ParseState& p, const std::string&, const std::string& value, std::string&) {
       p.o.language = value;
       return true;
     }},
    {"--select", StoreSelect},
    {"--remove", StoreRemove},
    {"--apply",
     [](ParseState& p, const std::string& name, const std::string& value, std::string& error) {
       return StoreFileName(p.o.applyFile, name, value, error);
     }},
};

// Reads the option at argv[i], "--name=value" or "--name value" (i then moves past the value).
// False with error set when the option is unknown, lacks its value or has one it does not take,
// or its value does not fit.
bool ReadOption(ParseState& p, int argc, char** argv, int& i, std::string& error) {
  // A copy, so the "=value" part can be cut off without touching argv.
  std::string arg = argv[i];
  std::string value;
  bool hasInlineValue = false;
  // Only long options split at '=', and only at the first one, so "--certain=a=b" gives the value
  // "a=b". Short options are not split: "-h=1" is looked up whole and is unknown.
  if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
    value = arg.substr(eq + 1);
    arg.resize(eq);
    hasInlineValue = true;
  }
  // Flags are tried first, and a flag written as "--yes=1" is refused rather than ignored.
  for (const FlagOption& option : kFlagOptions) {
    if (option.name != arg) continue;
    if (hasInlineValue) {
      error = "option " + arg + " takes no value";
      return false;
    }
    option.flag(p.o) = option.value;
    return true;
  }
  // A value option takes its value inline or from the next argument.
  for (const ValueOption& option : kValueOptions) {
    if (option.name != arg) continue;
    if (!hasInlineValue) {
      // The next argument is taken whatever it looks like, so "--only -x" stores "-x" and "--lang
      // --yes" stores "--yes" as the language.
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // Moving i here makes the loop in ParseOptions continue after the value instead of reading
      // it as a folder or an option.
      value = argv[++i];
    }
    if (option.store(p, arg, value, error)) return true;
    // Fallback text in case a store fails without writing error, so the caller always gets a
    // message.
    if (error.empty()) error = "bad value for " + arg;
    return false;
  }
  error = "unknown option " + arg;
  return false;
}
} // namespace

std::string HelpText() {
  return R"(Usage: vellamor-cli [options] FOLDER [FOLDER2]
       vellamor-cli --apply RESULT.json [--select auto] --remove trash|delete|hold [options]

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
                       path, size, date. json: {"status", "matched", "errors", "exact_contents",
                       "bases", "groups": [[{"path", "size", "match", "date", "device",
                       "inode", "mtime_ns", "ctime_ns"}, ...], ...]}; "bases" are the searched
                       folders, each {"folder", "device", "inode"}
  --xls FILE           also save the result as a spreadsheet file (.xls); a link standing at
                       FILE is replaced, never written through; when nothing is found no file
                       is written (stderr says so)
Removal:
  --select auto        mark files as the automatic selection does (one file of every group
                       stays); in JSON every file then carries "remove": true or false
  --remove trash|delete|hold
                       remove the marked files: to the trash, deleted, or moved to the
                       holding folder "vellamored" at the root of their drive
  --links              leave a link NAME.lnk to the file that stays in place of each one
                       removed
  --dry-run            make every check, remove nothing, and print "would remove: PATH"
                       for each file that would go
  --apply RESULT.json  act on a result written by --format json instead of searching; a
                       "remove": true or false per file overrides the automatic selection
                       (without --select only files marked true go)
  --unlock             lift the deletion lock for folders that touch system or programs
                       folders (deleting files that programs need can damage the system)
Other:
  --lang CODE          language of the messages (DE, EN, HU, ES, TR, NL, EO); default from
                       LC_ALL, LC_MESSAGES or LANG
  --yes                answer the search's questions and the delete confirmation with Yes
                       (without a terminal and without --yes the answer is No: the search
                       does not start, nothing is removed)
  --normal-priority    search at normal priority (default: idle CPU and I/O priority)
  --no-cache           neither use nor make the cache of fingerprints, sketches and head
                       checksums (kept in $XDG_CACHE_HOME/vellamor/, default
                       ~/.cache/vellamor/)
  --cache-limit MIB    keep the cache at or below MIB mebibytes (default 1024; at least 1)
  --help, --version

File names are bytes. Text and CSV output carry them unchanged (CSV fields are quoted as in
RFC 4180 when they hold a comma, quote or line break). In JSON a name that is valid UTF-8 is
an ordinary string; a byte that is not part of valid UTF-8 is written as the escape
"\udcXX" (U+DC80 plus the byte, as Python's "surrogateescape" reads it back) and the object
gets "path_hex", the exact bytes in hex. Dates are local time, ISO 8601 with the offset. A
certain file given by name only has size and date null in JSON and empty in CSV.

Before a file is removed it is checked again: it must still be the file the search found (size,
modification and change time, device, inode; after an exact search also the same bytes as the
file that stays in its group), and the file that stays must still be as it was found. Every
file is reached from its base folder without following links. A file that fails a check, or
vanished, is left where it is and counted as not removed; stderr says why, and in JSON its
"removal" says "vanished", "changed", "folder replaced", "no remaining file", "contents
differ" or "failed" ("removed" or "would remove" otherwise). A group is never left without a
file, and a search that touches a system or programs folder removes nothing unless --unlock.

Progress goes to stderr when it is a terminal. Ctrl-C stops the search; the groups found so
far are printed. Exit status: 0 done (also when the result limit stopped it), 1 a question
answered No (the delete confirmation included), the deletion lock or the guard refused, or the
output could not be written, 2 invalid options or a check refused the search, 3 completed with
errors (a comparison that could not be made whole, such as an image search whose fingerprints
could not be stored, or files that could not be removed; stderr and "errors" say what), 130
cancelled.
)";
}

// Reads every argument first and only then checks how the options combine. The order of options on
// the line therefore does not matter, except that later values replace earlier ones.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::vector<std::string> folders;
  ParseState p(o);
  bool optionsEnd = false;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument, a lone "-", anything not starting with '-', and everything after "--" are
    // folders. This lets a folder be named "-x" by writing "-- -x".
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // ReadOption may advance i past a separate value, and the first bad option ends the whole
    // parse.
    if (!ReadOption(p, argc, argv, i, error)) return false;
  }
  // With --help or --version no combination or folder check is made, so "--help --links a b c"
  // still succeeds.
  if (o.help || o.version) return true;
  // Removal combinations are checked before the folder count, so "--apply R.json a b c" reports
  // the --apply message.
  if (!CheckRemovalOptions(o, folders.size(), error)) return false;

  SearchControls& c = o.controls;
  // More than two folders are refused. None at all is allowed here and leaves Folder1 as Options
  // already held it.
  if (folders.size() > 2) {
    error = "at most two folders";
    return false;
  }
  if (!folders.empty()) c.Folder1 = folders[0];
  if (folders.size() == 2) {
    c.FolderTwo = true;
    c.Folder2 = folders[1];
  }
  // --certain wins over the mode switch. Only an absent mode or "all" may go with it.
  if (p.certainGiven) {
    if (!p.mode.empty() && p.mode != "all") {
      error = "--certain and --mode exclude each other";
      return false;
    }
    if (c.FolderTwo) {
      error = "--certain searches one folder";
      return false;
    }
    // CertainFile is set only after both refusals above have been passed.
    c.FolderMode = FolderModeRadio::CertainFile;
  } else if (p.mode == "folders") {
    // "folders" is allowed with one or two folders.
    c.FolderMode = FolderModeRadio::DiffSubfolders;
  } else if (p.mode == "bases" || (p.mode.empty() && c.FolderTwo)) {
    // Two folders compare only files in different base folders unless asked otherwise, as the
    // main window's mode switches to that when its second folder is ticked.
    if (!c.FolderTwo) {
      // Reached only when "bases" was asked for explicitly. With one folder and no mode, the
      // condition above is false.
      error = "--mode bases needs two folders";
      return false;
    }
    // With two folders and no --mode this is the default. "--mode all" with two folders skips
    // every branch and keeps FolderMode as it came in.
    c.FolderMode = FolderModeRadio::DiffBaseFolders;
  }
  // Switching the filter to images turns a threshold of 100 into 80, as the window's filter
  // dialog does.
  if (o.images && !p.percentGiven) c.PercentText = "80%";
  // Only a search whose files may be removed concerns the deletion lock.
  c.DeletionLock = o.remove != RemoveWay::None && !o.unlock;
  // PercentText and DeletionLock have been set just above. A search that only lists or marks files
  // leaves the lock off even without --unlock.
  return true;
}

} // namespace vellamor::cli
