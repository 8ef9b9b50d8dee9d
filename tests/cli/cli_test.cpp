// vellamor-cli as a program: exit statuses, the three output formats with names that are hard to
// carry (blanks, quotes, line breaks, bytes that are not UTF-8), questions with and without a
// terminal, Ctrl-C, and files that are one file reached twice never shown as duplicates.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "cli/clirun.h"
#include "support/tempdir.h"

// GCC 12 warns wrongly about "literal" + std::string (its bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace vellamor {
namespace {

using testing::EntryExists;
using ::testing::HasSubstr;
using testing::TempDir;

// --- Readers of the output formats, to check that every name comes back byte for byte.

// The groups of text output: "-" lines separate them; names hold no line break here.
std::vector<std::set<std::string>> TextGroups(const std::string& text) {
  std::vector<std::set<std::string>> groups;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line == "-") {
      groups.emplace_back();
      continue;
    }
    if (!groups.empty()) groups.back().insert(line);
  }
  if (!groups.empty() && groups.back().empty()) groups.pop_back();
  return groups;
}

// RFC 4180 records.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      records.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  if (records.back().empty()) records.pop_back();
  return records;
}

// The value of every "key":"..." string in JSON text, unescaped; "\udcXX" gives the byte XX.
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::string mark = "\"" + key + "\":\"";
  for (std::size_t pos = json.find(mark); pos != std::string::npos; pos = json.find(mark, pos)) {
    pos += mark.size();
    std::string value;
    while (pos < json.size() && json[pos] != '"') {
      if (json[pos] != '\\') {
        value += json[pos++];
        continue;
      }
      const char e = json[pos + 1];
      pos += 2;
      if (e == 'n')
        value += '\n';
      else if (e == 'r')
        value += '\r';
      else if (e == 't')
        value += '\t';
      else if (e != 'u')
        value += e;
      else {
        const unsigned code = std::stoul(json.substr(pos, 4), nullptr, 16);
        pos += 4;
        if (code >= 0xDC80 && code <= 0xDCFF)
          value += static_cast<char>(code - 0xDC00);
        else if (code < 0x80)
          value += static_cast<char>(code);
        else
          ADD_FAILURE() << "unexpected escape " << code;
      }
    }
    values.push_back(value);
  }
  return values;
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// --- Tests

TEST(CliTest, HelpAndVersion) {
  CliRun run = RunCli({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("Usage: vellamor-cli"));
  EXPECT_THAT(run.out, HasSubstr("\\udcXX"));
  run = RunCli({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("vellamor-cli "));
}

TEST(CliTest, RefusedSearchesExitWith2AndTheTranslatedMessage) {
  TempDir dir;
  dir.WriteFile("a", "x");
  const std::string missing = dir.Path("missing");
  const struct {
    std::vector<std::string> args;
    std::string message; // "" for option errors
  } cases[] = {
      {{"--lang", "de", missing}, "Der Ordner #1\n" + missing + " existiert nicht."},
      {{"--lang", "en", missing}, "The folder 1\n" + missing + " does not exist."},
      {{"--lang", "de"}, "Bitte wählen Sie einen Ordner aus."},
      {{"--lang", "de", "--no-contents", dir.path()},
       "Bitte wählen Sie \"Dateinamen vergleichen\" und/oder \"Inhalte vergleichen\"."},
      {{"--lang", "de", "--images", "--percent", "96", dir.path()},
       "Es gibt leider keinen 100%-Pixelvergleich.\nBitte wähle 95% oder weniger"},
      {{"--lang", "de", "--certain", "a?.txt", dir.path()},
       "Der Dateiname enthält unerlaubte Zeichen."},
      {{"--lang", "de", "--certain", dir.Path("none.txt"), dir.path()},
       "Die eingegebene Datei existiert nicht."},
      {{"--bogus", dir.path()}, ""},
      {{"--limit", "x", dir.path()}, ""},
      {{"--format", "xml", dir.path()}, ""},
      {{"--mode", "bases", dir.path()}, ""},
      {{"--lang", "xx", dir.path()}, ""},
      {{dir.path(), dir.path(), dir.path()}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    if (c.message.empty()) {
      EXPECT_THAT(run.err, HasSubstr("vellamor-cli: "));
    } else {
      EXPECT_EQ(run.err, c.message + "\n");
    }
  }
}

// Each option error names the option and what it takes; the first error found is the one shown.
TEST(CliTest, OptionErrorsSayWhatTheOptionTakes) {
  TempDir dir;
  const std::string a = dir.WriteFile("a/x", "x");
  const std::string b = dir.WriteFile("b/x", "x");
  const std::string folderA = dir.Path("a");
  const std::string folderB = dir.Path("b");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus", "--limit", "x", folderA}, "unknown option --bogus"},
      {{"-x", folderA}, "unknown option -x"},
      {{"-h=1", folderA}, "unknown option -h=1"},
      {{"--=x", folderA}, "unknown option --"},
      {{folderA, "--percent"}, "option --percent needs a value"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--cache-limit", "0", folderA}, "--cache-limit needs a whole number of MiB from 1"},
      {{"--cache-limit=16777217", folderA}, "--cache-limit needs a whole number of MiB from 1"},
      {{"--limit", "-1", folderA}, "--limit needs a whole number of 0 or more"},
      {{"--limit", " 5", folderA}, "--limit needs a whole number of 0 or more"},
      {{"--mode", "any", folderA}, "--mode is all, folders or bases"},
      {{"--min-kb=1k", folderA}, "--min-kb needs a whole number"},
      {{"--format", "xml", folderA}, "--format is text, csv or json"},
      {{"--format"}, "option --format needs a value"},
      {{"--xls=", folderA}, "--xls needs a file name"},
      {{"--select", "all", folderA}, "--select takes auto"},
      {{"--remove", "shred", folderA}, "--remove is trash, delete or hold"},
      {{"--apply="}, "--apply needs a file name"},
      {{"--links", folderA}, "--links needs --remove"},
      {{"--dry-run", folderA}, "--dry-run needs --remove"},
      {{"--remove", "trash", folderA},
       "--remove needs --select auto (or --apply with a reviewed result)"},
      {{"--apply", dir.Path("r.json"), "--remove", "trash", folderA},
       "--apply reads its files from the result, not from folders"},
      {{folderA, folderB, folderA}, "at most two folders"},
      {{"--certain", a, "--mode", "folders", folderA}, "--certain and --mode exclude each other"},
      {{"--certain", a, folderA, folderB}, "--certain searches one folder"},
      {{"--mode", "bases", folderA}, "--mode bases needs two folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vellamor-cli: " + c.message + "\nTry 'vellamor-cli --help'.\n");
  }
  // --help wins over options that do not fit together, not over a malformed one.
  EXPECT_EQ(RunCli({"--links", "--help"}).exitCode, 0);
  EXPECT_EQ(RunCli({"--help", "--limit"}).exitCode, 2);
}

class CliTreeTest : public ::testing::Test {
protected:
  // Names that are hard to carry, each with a copy.
  const std::vector<std::string> odd = {"with blank.txt",
                                        "quote\"and,comma.txt",
                                        "line\nbreak.txt",
                                        "carriage\rreturn.txt",
                                        std::string("bad\xff\xfe byte.txt"),
                                        "tab\there.txt",
                                        "ünïcödé.txt"};
  void MakeOddTree() {
    for (std::size_t i = 0; i < odd.size(); ++i) {
      const std::string contents = "contents number " + std::to_string(i);
      dir.WriteFile("a/" + odd[i], contents);
      dir.WriteFile("b/" + odd[i], contents);
    }
    dir.WriteFile("a/single.txt", "no copy");
  }
  // Runs the program on the tree, args before the folder; the run must succeed.
  CliRun RunOnTree(std::vector<std::string> args) const {
    args.push_back(dir.path());
    CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  }
  std::set<std::set<std::string>> ExpectedOddGroups() const {
    std::set<std::set<std::string>> groups;
    for (const std::string& name : odd)
      groups.insert({dir.path() + "a/" + name, dir.path() + "b/" + name});
    return groups;
  }
  TempDir dir;
};

TEST_F(CliTreeTest, TextOutputIsTheClipboardLayout) {
  dir.WriteFile("x/1", "same");
  dir.WriteFile("x/2", "same");
  dir.WriteFile("y/3", "other same");
  dir.WriteFile("y/4", "other same");
  dir.WriteFile("y/5", "other same");
  dir.WriteFile("y/6", "unique");
  const CliRun run = RunCli({dir.path()});
  EXPECT_EQ(run.exitCode, 0);
  const std::string p = dir.path();
  EXPECT_EQ(run.out,
            "-\n" + p + "x/1\n" + p + "x/2\n-\n" + p + "y/3\n" + p + "y/4\n" + p + "y/5\n-\n");
  EXPECT_EQ(run.err, ""); // no terminal: nothing but the result

  // Nothing found: no output at all.
  TempDir empty;
  empty.WriteFile("only", "one");
  const CliRun none = RunCli({empty.path()});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(CliTreeTest, OddNamesSurviveEveryFormat) {
  MakeOddTree();
  const std::set<std::set<std::string>> expected = ExpectedOddGroups();

  // JSON: every path decodes to the file's bytes; path_hex only for names that are not UTF-8.
  CliRun run = RunCli({"--format", "json", dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::StartsWith("{\"status\":\"completed\",\"matched\":7,"));
  const std::vector<std::string> paths = JsonStrings(run.out, "path");
  ASSERT_EQ(paths.size(), 14u);
  std::set<std::set<std::string>> jsonGroups;
  for (std::size_t i = 0; i + 1 < paths.size(); i += 2)
    jsonGroups.insert({paths[i], paths[i + 1]});
  EXPECT_EQ(jsonGroups, expected);
  for (char c : run.out) // the JSON text itself holds no raw control character but line ends
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
  const std::vector<std::string> hex = JsonStrings(run.out, "path_hex");
  ASSERT_EQ(hex.size(), 2u);
  EXPECT_EQ(Unhex(hex[0]), dir.path() + "a/" + odd[4]);
  EXPECT_EQ(Unhex(hex[1]), dir.path() + "b/" + odd[4]);

  // CSV: RFC 4180 records with the bytes unchanged.
  run = RunCli({"--format", "csv", dir.path()});
  ASSERT_EQ(run.exitCode, 0);
  const auto records = CsvRecords(run.out);
  ASSERT_EQ(records.size(), 15u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"group", "match", "path", "size", "date"}));
  std::map<std::string, std::set<std::string>> csvGroups;
  for (std::size_t i = 1; i < records.size(); ++i) {
    ASSERT_EQ(records[i].size(), 5u);
    EXPECT_EQ(records[i][1], "100");
    EXPECT_EQ(records[i][3], std::to_string(17));
    EXPECT_THAT(records[i][4], ::testing::MatchesRegex(
                                   "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}"));
    csvGroups[records[i][0]].insert(records[i][2]);
  }
  std::set<std::set<std::string>> csvSet;
  for (const auto& [group, members] : csvGroups)
    csvSet.insert(members);
  EXPECT_EQ(csvSet, expected);

  // Text: names without a line break appear as lines of their own, byte for byte.
  run = RunCli({dir.path()});
  for (const std::string& name : odd) {
    if (name.find_first_of("\r\n") != std::string::npos) continue;
    EXPECT_THAT(run.out, HasSubstr("\n" + dir.path() + "a/" + name + "\n")) << name;
  }
}

TEST_F(CliTreeTest, LimitAndStatusWords) {
  for (int i = 0; i < 3; ++i) {
    dir.WriteFile("p" + std::to_string(i) + "a", "pair" + std::to_string(i));
    dir.WriteFile("p" + std::to_string(i) + "b", "pair" + std::to_string(i));
  }
  CliRun run = RunCli({"--format", "json", "--limit", "1", dir.path()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, ::testing::StartsWith("{\"status\":\"limit\",\"matched\":1,"));
  EXPECT_EQ(JsonStrings(run.out, "path").size(), 2u); // the base is shown with its match

  run = RunCli({"--format", "json", "--limit", "0", dir.path()});
  EXPECT_THAT(run.out, ::testing::StartsWith("{\"status\":\"completed\",\"matched\":3,"));
}

TEST_F(CliTreeTest, SpreadsheetFileBesideTheOutput) {
  dir.WriteFile("x/head.txt", "same");
  dir.WriteFile("x/member.txt", "same");
  const std::string sheet = dir.Path("out/result.xls");
  dir.MakeDir("out");
  CliRun run = RunCli({"--xls", sheet, dir.Path("x")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TextGroups(run.out).size(), 1u);
  const std::string bytes = ReadAll(sheet);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], '\x09'); // a beginning-of-file record (ids 0x0009 .. 0x0809)
  EXPECT_THAT(bytes, HasSubstr(dir.Path("x/member.txt")));

  // A sheet that cannot be written: the groups are still printed, the status says so.
  run = RunCli({"--xls", dir.Path("missing/result.xls"), dir.Path("x")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(TextGroups(run.out).size(), 1u);
  EXPECT_EQ(run.err, "File Error\n" + dir.Path("missing/result.xls") + "\n");
}

TEST_F(CliTreeTest, NamesAndCertainFileOptions) {
  dir.WriteFile("one/Report.txt", "1");
  dir.WriteFile("two/report.TXT", "22");
  dir.WriteFile("two/report.pdf", "333");
  dir.WriteFile("two/other.txt", "4444");
  const std::string p = dir.path();
  // Names only, equal names: the head shows 100, its matches 1.
  CliRun run = RunCli({"--no-contents", "--names", "--exact-names", "--format", "csv", p});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto records = CsvRecords(run.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1][1], "100");
  EXPECT_EQ(records[2][1], "1");
  // A bare certain name with names only: shown first with no size and date.
  run = RunCli({"--no-contents", "--names", "--exact-names", "--different-types", "--certain",
                "report", "--format", "json", p});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out,
              HasSubstr("{\"path\":\"report\",\"size\":null,\"match\":100,\"date\":null}"));
  EXPECT_EQ(JsonStrings(run.out, "path").size(), 4u);
}

TEST_F(CliTreeTest, TwoFoldersCompareAcrossBaseFoldersUnlessModeAllIsGiven) {
  dir.WriteFile("a/x", "same contents");
  dir.WriteFile("a/y", "same contents");
  dir.WriteFile("b/z", "same contents");
  const std::string a = dir.Path("a"), b = dir.Path("b");
  CliRun run = RunCli({a, b});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TextGroups(run.out), (std::vector<std::set<std::string>>{{a + "/x", b + "/z"}}));
  run = RunCli({"--mode", "all", a, b});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TextGroups(run.out),
            (std::vector<std::set<std::string>>{{a + "/x", a + "/y", b + "/z"}}));
}

// The size options mean what the filter dialog's size edits mean.
TEST_F(CliTreeTest, SizeOptionsAreReadAsTheFilterDialogReadsThem) {
  dir.WriteFileOfSize("small1", 500, 1);
  dir.WriteFileOfSize("small2", 500, 1);
  dir.WriteFileOfSize("large1", 5000, 2);
  dir.WriteFileOfSize("large2", 5000, 2);
  const struct {
    std::vector<std::string> args;
    std::size_t groups;
  } cases[] = {
      {{"--max-kb", "0"}, 2},                    // 0: no limit
      {{"--max-kb", "2097152"}, 2},              // beyond the largest value: no limit
      {{"--max-kb", "1"}, 1},                    // at most 1 KiB (the 5000-byte files are 4)
      {{"--min-kb", "3"}, 1},                    // at least 3 KiB
      {{"--min-kb", "0", "--max-kb", " 4 "}, 2}, // 0 as minimum: none
      {{"--min-kb", "5", "--max-kb", "2"}, 0},   // minimum above maximum: nothing admitted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(TextGroups(RunOnTree(c.args).out).size(), c.groups);
  }
  for (const char* bad : {"abc", "1k", ""}) {
    const CliRun run = RunCli({"--max-kb", bad, dir.path()});
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_THAT(run.err, HasSubstr("--max-kb needs a whole number")) << bad;
  }
}

TEST_F(CliTreeTest, ExtensionOptionsChooseTheFiles) {
  for (const char* ext : {"txt", "dat", "exe"}) {
    dir.WriteFile(std::string("one.") + ext, std::string("contents of ") + ext);
    dir.WriteFile(std::string("two.") + ext, std::string("contents of ") + ext);
  }
  const struct {
    std::vector<std::string> args;
    std::set<std::string> found; // the extensions of the groups
  } cases[] = {
      {{}, {"dat", "txt"}}, // exe is on the default never list
      {{"--only", "txt"}, {"txt"}},
      {{"--only", "txt exe"}, {"txt"}},
      {{"--not", "TXT"}, {"dat"}},
      {{"--never", ""}, {"dat", "exe", "txt"}},
      {{"--never=dat", "--not", "txt"}, {"exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::set<std::string> found;
    for (const auto& group : TextGroups(RunOnTree(c.args).out))
      for (const std::string& path : group)
        found.insert(path.substr(path.rfind('.') + 1));
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(CliTreeTest, EmptyResultWritesNoSpreadsheet) {
  dir.WriteFile("x/one", "one");
  dir.WriteFile("x/two", "two");
  const std::string sheet = dir.Path("result.xls");
  CliRun run = RunCli({"--xls", sheet, dir.Path("x")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vellamor-cli: nothing found, " + sheet + " not written\n");
  EXPECT_FALSE(EntryExists(sheet));
  // A file already there is left as it was.
  dir.WriteFile("result.xls", "older sheet");
  run = RunCli({"--xls", sheet, dir.Path("x")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadAll(sheet), "older sheet");
}

// A certain file given as a link stands for the file it points to.
TEST_F(CliTreeTest, CertainFileGivenAsALinkIsTheFileItPointsTo) {
  const std::string target = dir.WriteFile("elsewhere/photo.jpg", "picture bytes");
  dir.WriteFile("search/copy.jpg", "picture bytes");
  dir.WriteFile("search/other.jpg", "other bytes");
  const std::string link = dir.Path("link.jpg");
  ASSERT_EQ(symlink("elsewhere/photo.jpg", link.c_str()), 0);
  const CliRun run = RunCli({"--certain", link, dir.Path("search")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "-\n" + target + "\n" + dir.Path("search/copy.jpg") + "\n-\n");
}

// Folders that cannot be read are counted on stderr and listed in the error log of the user's
// state folder. (Root reads every folder, so as root the program runs as "nobody".)
TEST_F(CliTreeTest, UnreadableFoldersAreCountedOnStderrAndLogged) {
  dir.WriteFile("tree/closed/a.txt", "same");
  dir.WriteFile("tree/open/b.txt", "same");
  dir.WriteFile("tree/open/c.txt", "same");
  const std::string state = dir.MakeDir("state");
  for (const char* folder : {"", "tree", "tree/open"})
    chmod(dir.Path(folder).c_str(), 0755);
  chmod(state.c_str(), 0777);
  chmod(dir.Path("tree/closed").c_str(), 0);
  RunSpec spec;
  spec.args = {"--lang", "en", dir.Path("tree")};
  spec.beforeExec = [state] {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_CACHE_HOME", state.c_str(), 1);
    return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
  };
  const CliRun run = RunCli(spec);
  chmod(dir.Path("tree/closed").c_str(), 0700);
  if (run.exitCode == kNotPermitted) GTEST_SKIP() << "cannot run as another user here";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TextGroups(run.out), (std::vector<std::set<std::string>>{
                                     {dir.Path("tree/open/b.txt"), dir.Path("tree/open/c.txt")}}));
  const std::string log = state + "vellamor/vellamor-cli ErrorLog.txt";
  EXPECT_EQ(run.err, "1 folders or files could not be read. Error log: " + log + "\n");
  EXPECT_EQ(ReadAll(log), "Cannot read folder: " + dir.Path("tree/closed/") + "\n");
}

// Disk images of 3 GiB (sparse: only a tail holds data) are found like any other pair, also as
// the certain file, and every output carries their whole size.
TEST_F(CliTreeTest, FilesOf2GiBAndMoreAreFoundWithTheirWholeSize) {
  const std::int64_t size = (3LL << 30) + 123;
  for (const char* name : {"a/disk.img", "b/disk.img"}) {
    const std::string path = dir.WriteFile(name, "");
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "tail", 4, size - 4), 4);
    close(fd);
  }
  dir.WriteFile("a/small.txt", "small");
  const std::string sheet = dir.Path("out.xls");
  CliRun run = RunCli({"--format", "csv", "--xls", sheet, dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto records = CsvRecords(run.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1][2], dir.Path("a/disk.img"));
  EXPECT_EQ(records[1][3], std::to_string(size));
  EXPECT_EQ(records[2][3], std::to_string(size));
  // The sheet holds the size as a number cell (id 0x0203, the value as a double).
  const std::string bytes = ReadAll(sheet);
  double value = static_cast<double>(size);
  char cell[8];
  std::memcpy(cell, &value, sizeof cell);
  EXPECT_THAT(bytes, HasSubstr(std::string(cell, sizeof cell)));

  run = RunCli({"--certain", dir.Path("b/disk.img"), "--format", "json", dir.Path("a")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonStrings(run.out, "path"),
            (std::vector<std::string>{dir.Path("b/disk.img"), dir.Path("a/disk.img")}));
  EXPECT_THAT(run.out, HasSubstr("\"size\":" + std::to_string(size) + ","));
}

TEST_F(CliTreeTest, QuestionsWithoutATerminalAreAnsweredNo) {
  dir.WriteFile("outer.txt", "dup");
  dir.WriteFile("in/inner.txt", "dup");
  const std::vector<std::string> args = {"--lang", "en", dir.path(), dir.path() + "in"};
  CliRun run = RunCli(args);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Folder #2 is a subfolder of the folder #1."));

  std::vector<std::string> yes = args;
  yes.insert(yes.begin(), "--yes");
  run = RunCli(yes);
  EXPECT_EQ(run.exitCode, 0);
  // Only the outer folder was searched: each file once.
  EXPECT_EQ(TextGroups(run.out), (std::vector<std::set<std::string>>{
                                     {dir.path() + "in/inner.txt", dir.path() + "outer.txt"}}));
}

// Runs the program on a new pseudo terminal and answers its question.
struct TerminalRun {
  int exitCode = -1;
  std::string screen;
};
TerminalRun RunOnTerminal(std::vector<std::string> args, const std::string& answer) {
  TerminalRun result;
  std::vector<char*> argv = Argv(args);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(kCli.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  bool answered = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    result.screen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && result.screen.find("] ") != std::string::npos) {
      const std::string line = answer + "\n";
      EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      answered = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  result.exitCode = ExitCodeOf(status);
  return result;
}

TEST_F(CliTreeTest, QuestionsOnTheTerminal) {
  dir.WriteFile("outer.txt", "dup");
  dir.WriteFile("in/inner.txt", "dup");
  const std::vector<std::string> args = {"--lang", "de", dir.path(), dir.path() + "in"};
  TerminalRun run = RunOnTerminal(args, "j");
  EXPECT_THAT(run.screen, HasSubstr("Möchten Sie fortsetzen? [Ja/Nein] "));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.screen, HasSubstr(dir.path() + "in/inner.txt"));
  // On a terminal the progress bar goes to stderr and is wiped before the result.
  EXPECT_THAT(run.screen, HasSubstr("[" + std::string(24, '.') + "]   0% "));
  EXPECT_THAT(run.screen, HasSubstr("\r\x1b[K"));
  run = RunOnTerminal(args, "nein");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.screen, ::testing::Not(HasSubstr(dir.path() + "in/inner.txt")));
}

TEST_F(CliTreeTest, CtrlCPrintsTheGroupsFoundSoFarAndExits130) {
  // A slow similar search, after a pair that matches at once: many files of about equal size,
  // each a copy of one text with a byte changed in every twentieth, so that no block of one is
  // found in another although almost all of their bytes agree: every pair is compared.
  dir.WriteFileOfSize("0000a", 30000, 7);
  dir.WriteFileOfSize("0000b", 30000, 7);
  std::mt19937 rng(5);
  std::string text(31000, '\0');
  for (char& c : text)
    c = static_cast<char>(rng());
  for (int i = 0; i < 800; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    std::string bytes = text.substr(0, 30000 + static_cast<std::size_t>(i));
    for (std::size_t at = 0; at + 1500 <= bytes.size(); at += 1500)
      bytes[at + rng() % 1500] ^= 0x55;
    dir.WriteFile(name, bytes);
  }
  RunSpec spec;
  spec.args = {"--percent", "60", "--format", "json", dir.path()};
  spec.interruptAfter = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = RunCli(spec);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.exitCode, 130) << run.err;
  EXPECT_THAT(run.out, ::testing::StartsWith("{\"status\":\"cancelled\","));
  const std::vector<std::string> paths = JsonStrings(run.out, "path");
  EXPECT_THAT(paths, ::testing::IsSupersetOf({dir.path() + "0000a", dir.path() + "0000b"}));
  EXPECT_THAT(run.out, ::testing::EndsWith("]}\n"));
  EXPECT_LT(took, std::chrono::seconds(60));
}

// --- One file reached twice is never its own duplicate.

// Fails when one file (device and inode) is more than one row of the result: within a group it
// would be its own duplicate, and in two groups each group could keep "its" copy while the
// other name of the same file is deleted from the other group, losing the file.
void ExpectEachFileOnce(const std::vector<std::set<std::string>>& groups) {
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  for (const auto& group : groups) {
    for (const std::string& path : group) {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      const auto [it, added] = seen.insert({{st.st_dev, st.st_ino}, path});
      EXPECT_TRUE(added) << path << " is the same file as " << it->second;
    }
  }
}

TEST_F(CliTreeTest, HardLinksAndSymlinksShowEachFileOnce) {
  const std::string original = dir.WriteFile("a/original", "precious contents");
  ASSERT_EQ(link(original.c_str(), dir.Path("a/hardlink").c_str()), 0);
  ASSERT_EQ(symlink(original.c_str(), dir.Path("a/symlink").c_str()), 0);
  dir.WriteFile("a/lonely", "lonely contents");
  ASSERT_EQ(link(dir.Path("a/lonely").c_str(), dir.Path("a/lonely-link").c_str()), 0);
  dir.WriteFile("b/copy", "precious contents");
  // A copy listed before both names of one file: it matches each of them.
  dir.WriteFile("0/copy", "other contents");
  const std::string other = dir.WriteFile("c/other", "other contents");
  ASSERT_EQ(link(other.c_str(), dir.Path("c/other-link").c_str()), 0);
  const CliRun run = RunCli({"--limit", "0", dir.path()});
  ASSERT_EQ(run.exitCode, 0);
  const auto groups = TextGroups(run.out);
  ExpectEachFileOnce(groups);
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("symlink")));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("lonely")));
  // The real copies are still found.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups[0].count(dir.Path("0/copy")));
  EXPECT_TRUE(groups[1].count(dir.Path("b/copy")));
}

TEST_F(CliTreeTest, OverlappingBaseFoldersShowEachFileOnce) {
  dir.WriteFile("real/x", "same contents");
  dir.WriteFile("real/y", "same contents");
  dir.WriteFile("real/z", "alone");
  // The second base folder reaches the first one's files under other names.
  ASSERT_EQ(symlink(dir.Path("real").c_str(), dir.Path("alias").c_str()), 0);
  for (const std::string mode : {"all", "bases"}) {
    SCOPED_TRACE(mode);
    const CliRun run =
        RunCli({"--yes", "--mode", mode, "--limit", "0", dir.Path("real"), dir.Path("alias")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectEachFileOnce(TextGroups(run.out));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("/z\n")));
  }
}

TEST_F(CliTreeTest, BindMountedFolderShowsEachFileOnce) {
  dir.WriteFile("real/x", "same contents");
  dir.WriteFile("real/y", "same contents");
  dir.WriteFile("real/z", "alone");
  dir.MakeDir("mounted");
  const std::string real = dir.Path("real");
  const std::string mounted = dir.Path("mounted");
  RunSpec spec;
  spec.args = {"--limit", "0", real, mounted};
  // A private mount namespace for the program alone: as root, or as the root of a new user
  // namespace where the system allows that.
  spec.beforeExec = [real, mounted] {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount(real.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  const CliRun run = RunCli(spec);
  if (run.exitCode == kNotPermitted) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Seen from outside the namespace, mounted/ is empty: map its names back to real/.
  std::vector<std::set<std::string>> groups = TextGroups(run.out);
  for (auto& group : groups) {
    std::set<std::string> mapped;
    std::set<std::string> distinct;
    for (const std::string& path : group) {
      std::string name = path.substr(path.rfind('/') + 1);
      EXPECT_TRUE(distinct.insert(name).second) << name << " is in its group twice";
      mapped.insert(real + "/" + name);
    }
    group = mapped;
  }
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("/z\n")));
  ExpectEachFileOnce(groups);
}

} // namespace
} // namespace vellamor
