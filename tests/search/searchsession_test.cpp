// The find button without a window: reading the percentage and the limit, the certain-file and
// folder checks with their questions, the system-folder warnings, the walk and the comparison
// run, driven through a scripted front end.
#include "search/searchsession.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <thread>

#include "filter/filter.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/searchtexts.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::TempDir;

// Records every call; questions are answered from a script (No when it runs dry).
class FakeFrontEnd : public SearchFrontEnd {
public:
  // Every call in arrival order, each prefixed with its kind ("error:", "info:", "warning:",
  // "ask:", "browse:", "busy", "idle"), so a test can check both that a message came and where it
  // stands, such as events[0] being the first error.
  std::vector<std::string> events;
  // Consumed from the front by AskYesCancel. For example, {true, false} answers the first question
  // Yes and the second No.
  std::deque<bool> answers;
  // The text of each question asked, kept apart from events so that tests can count questions
  // without filtering the other calls.
  std::vector<std::string> questions;
  // The control that the last ShowError asked to focus; it stays None until an error arrives.
  SearchControl lastFocus = SearchControl::None;
  // The candidate list as the comparison left it: names in order and each one's group.
  std::vector<std::string> names;
  // Parallel to names: groups[i] is copied from the record's Group field, which Group() below
  // treats as the list index of the group's head.
  std::vector<int> groups;

  void ShowError(const std::string& text, SearchControl focus) override {
    events.push_back("error:" + text);
    lastFocus = focus;
  }
  void ShowInfo(const std::string& text) override { events.push_back("info:" + text); }
  void ShowWarning(const std::string& text) override { events.push_back("warning:" + text); }
  // An unscripted question yields No, so a test that forgets an answer sees the search not started
  // rather than hanging.
  bool AskYesCancel(const std::string& text) override {
    questions.push_back(text);
    events.push_back("ask:" + text);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  // Records which folder edit (1 or 2) the session offered to browse for after a folder error.
  void BrowseFolder(int which) override { events.push_back("browse:" + std::to_string(which)); }
  void BeginBusy() override { events.push_back("busy"); }
  void EndBusy() override { events.push_back("idle"); }
  // Snapshots the candidate list at the moment the session shows results. If the session never
  // calls this, as on cancel, names stays empty, and the cancel tests rely on that. The return
  // value is the count that the session reports as out.count.
  int ShowResults() override {
    names.clear();
    groups.clear();
    for (const auto& e : *FileSearch().CandidateList) {
      names.emplace_back(e.name());
      groups.push_back(e.record->Group);
    }
    return CountGroupedCandidates();
  }
  // Matches a whole event string, prefix included, so "info:" and "warning:" texts never match
  // each other.
  bool Has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  // The names of one group (by its head's index), in list order.
  std::set<std::string> Group(const std::string& head) const {
    std::set<std::string> out;
    const auto it = std::find(names.begin(), names.end(), head);
    if (it == names.end()) return out;
    const int index = static_cast<int>(it - names.begin());
    for (std::size_t i = 0; i < names.size(); ++i)
      if (groups[i] == index) out.insert(names[i]);
    return out;
  }
};

// Each test starts from reset process state, with fixed locales and one worker, and with status
// hooks that record every status line the passes write.
class SearchSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears the shared singletons (file search, passes, session, run control) so that settings
    // made by one test do not leak into the next; TearDown resets them again.
    testing::ResetProcessState();
    // Fixed so that name order and the numbers in status lines do not depend on the machine's
    // locale.
    FileSearch().CollationLocale = "C.UTF-8";
    FileSearch().NumberLocale = "C";
    // A single worker keeps the pass from interleaving work, so candidate order and status lines
    // are the same on every run.
    Passes().workerThreads = 1;
    // Returns the new line's index, which the passes later hand to replaceStatusLine; status.at
    // throws if it is given an index that was never returned.
    Passes().hooks.appendStatusLine = [this](const std::string& line) {
      status.push_back(line);
      return static_cast<int>(status.size()) - 1;
    };
    Passes().hooks.replaceStatusLine = [this](int index, const std::string& line) {
      status.at(static_cast<std::size_t>(index)) = line;
    };
    // The temp folder path ends with a slash, as dir.path() + "missing" below shows, and rewritten
    // controls are compared against this exact form.
    controls.Folder1 = dir.path();
  }
  void TearDown() override { testing::ResetProcessState(); }
  // Reuses the fixture's controls and front end, so after a run a test reads the rewritten edits
  // from controls and the recorded calls from fe.
  SearchOutcome Run() { return RunSearch(controls, fe); }

  TempDir dir;
  SearchControls controls;
  FakeFrontEnd fe;
  std::vector<std::string> status;
};

// The cases show the rules: empty or digitless text gives 100; values above 100 give 100 and
// values below 60 give 60 ("55%" and "0" give 60); characters around a single number are dropped,
// so "~70~" and "-70" both give 70; two numbers ("80 90"), digits split by a letter ("7x5") or an
// overflowing number give 100.
TEST(ReadPercentTest, TypedTexts) {
  const struct {
    const char* text;
    int percent;
  } cases[] = {
      {"", 100},      {"abc%", 100},   {"55%", 60},          {"150", 100}, {"85 %", 85},
      {"80 90", 100}, {"  95%  ", 95}, {"~70~", 70},         {"-70", 70},  {"0", 60},
      {"100%", 100},  {"60", 60},      {"99999999999", 100}, {"7x5", 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadPercent(c.text), c.percent) << '"' << c.text << '"';
}

// Unlike ReadPercent, every non-digit is dropped and the remaining digits are joined, so " 12ab3 "
// gives 123 and "1.000" gives 1000. Zero or an overflowing number gives 0, meaning no limit, and
// the edit text becomes empty.
TEST(ReadResultLimitTest, DigitsOnlyAndNoLimitLeavesTheEditEmpty) {
  const struct {
    const char* text;
    int limit;
    const char* shown;
  } cases[] = {
      {"1.000", 1000, "1000"}, {"1000", 1000, "1000"}, {"0", 0, ""},           {"", 0, ""},
      {" 12ab3 ", 123, "123"}, {"00007", 7, "7"},      {"99999999999", 0, ""}, {"-5", 5, "5"},
  };
  for (const auto& c : cases) {
    // Seeded with a text that no case expects, to prove that ReadResultLimit writes shown in every
    // case, the empty ones included.
    std::string shown = "unchanged";
    EXPECT_EQ(ReadResultLimit(c.text, shown), c.limit) << c.text;
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

TEST(ExpandPathTest, AbsoluteLexicalPaths) {
  // Fixes HOME for this scope so that "~" expands to a known folder.
  testing::ScopedEnv home("HOME", "/home/u");
  // getcwd with a null buffer allocates one, which must be released with free; relative inputs are
  // expected to resolve against this folder.
  char* cwd = getcwd(nullptr, 0);
  const std::string here = cwd;
  std::free(cwd);
  // Doubled slashes and "." collapse, a trailing slash is kept, ".." above the root stays at the
  // root, a lone "~" gains a trailing slash, and "~x" is not a home reference but a relative name.
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"/x//y/./z/", "/x/y/z/"},
      {"/x/y/../z", "/x/z"},
      {"/..", "/"},
      {"/", "/"},
      {"~", "/home/u/"},
      {"~/a", "/home/u/a"},
      {"~x", here + "/~x"},
      {"a/../b/", here + "/b/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandPath(c.in), c.out) << c.in;
}

TEST(SystemFoldersTest, BothDirectionsForSystemOneForPrograms) {
  // Restores the default system and programs folders, which other tests replace inside the test
  // folder.
  ResetSearchSession();
  const struct {
    const char* base;
    bool system;
    bool programs;
  } cases[] = {
      {"/", true, true},           {"/usr/", true, false},     {"/usr/share/x/", true, false},
      {"/usrx/", false, false},    {"/home/u/", false, false}, {"/opt/", false, true},
      {"/opt/app/", false, false}, {"/var/tmp/", true, false}, {"", false, false},
  };
  // The system check holds in both directions: a base inside a system folder ("/usr/share/x/") or
  // one containing it ("/") counts. Matching goes by whole folder names, so "/usrx/" does not. The
  // programs check only flags a base that contains the programs folder, so "/opt/" counts and
  // "/opt/app/" does not. An empty base touches nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(TouchesSystemFolder(c.base), c.system) << c.base;
    EXPECT_EQ(TouchesProgramsFolder(c.base), c.programs) << c.base;
  }
  // The order of the lines: system folder of path 1, of path 2, programs folder of path 1, 2.
  EXPECT_EQ(SystemFolderWarnings("/", "/usr/lib/"),
            "Pfad #1 enthält einen System-Ordner.\rPfad #2 enthält einen System-Ordner.\r"
            "Pfad #1 enthält den Ordner \"Programme\".\r");
  // A base with no system or programs folder, and an empty second path, produce no text at all.
  EXPECT_EQ(SystemFolderWarnings("/home/", ""), "");
}

TEST(NestedFolderQuestionTest, Text) {
  // The first argument is the inner folder's number and the second the outer's.
  EXPECT_EQ(NestedFolderQuestion(2, 1),
            "Ordner #2 ist ein Unterordner des Ordners #1.\rEs werden jedoch sowieso ALLE "
            "Unterordner von Ordner #1 durchsucht.\rMöchten Sie fortsetzen?");
}

// Three files of which two match: one group, so the count is 1, and deletion stays allowed because
// no system folder is involved. The status lines give the folder being read, then "3 Dateien (1
// KB)" for 31 bytes in all. The default controls give a limit of 1000, and the one folder becomes
// CommonRoot, so the names are relative.
TEST_F(SearchSessionTest, FindsDuplicatesAndReportsTheRun) {
  dir.WriteFile("b.txt", "same contents");
  dir.WriteFile("a.txt", "same contents");
  dir.WriteFile("c.txt", "other");
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.status, PassStatus::Completed);
  EXPECT_EQ(out.count, 1);
  EXPECT_TRUE(out.deletionAllowed);
  // Sorted by name before the pass, so a.txt heads the group.
  EXPECT_EQ(fe.Group("a.txt"), (std::set<std::string>{"a.txt", "b.txt"}));
  ASSERT_GE(status.size(), 2u);
  EXPECT_EQ(status[0], "lese Ordner " + dir.path());
  EXPECT_EQ(status[1], "vergleiche 3 Dateien (1 KB)");
  EXPECT_FALSE(fe.Has("info:Keine Duplikate gefunden."));
  EXPECT_EQ(SearchSession().LastSeekOptions.MaxFiles, 1000);
  EXPECT_EQ(FileSearch().CommonRoot, dir.path());
}

// With no match the count is 0 and deletion is not offered. The same text is shown as info and
// left as the last status line.
TEST_F(SearchSessionTest, NothingFoundIsLoggedAndShown) {
  dir.WriteFile("a.txt", "one");
  dir.WriteFile("b.txt", "two");
  const SearchOutcome out = Run();
  EXPECT_EQ(out.count, 0);
  EXPECT_FALSE(out.deletionAllowed);
  EXPECT_TRUE(fe.Has("info:Keine Duplikate gefunden."));
  EXPECT_EQ(status.back(), "Keine Duplikate gefunden.");
}

// A file that cannot be read when the comparison comes to it (here: it vanished after the walk)
// is counted in the last status line and listed in the error log.
TEST_F(SearchSessionTest, UnreadableFilesAreCountedInTheLastStatusLine) {
  // b is deleted at the moment the comparison is announced, after the walk has listed it. a then
  // has no readable partner, which gives a count of 0 and one unreadable file.
  dir.WriteFile("a.txt", "same contents");
  const std::string b = dir.WriteFile("b.txt", "same contents");
  TempDir logs;
  FileSearch().ErrorLogPath = logs.Path("log.txt");
  // The fixture's hook is captured by value so that the wrapper still records every line into
  // status.
  const auto append = Passes().hooks.appendStatusLine;
  Passes().hooks.appendStatusLine = [&, append](const std::string& line) {
    if (line.starts_with("vergleiche ")) unlink(b.c_str());
    return append(line);
  };
  const SearchOutcome out = Run();
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.unreadable, 1);
  EXPECT_EQ(status.back(), "1 Ordner oder Dateien konnten nicht gelesen werden. Fehlerprotokoll: " +
                               logs.Path("log.txt"));
  // The log holds exactly one line per unreadable file, with its full path.
  EXPECT_EQ(testing::ReadFileBytes(logs.Path("log.txt")), "Cannot read file: " + b + "\n");

  // The next search counts afresh; without a written log the line names none.
  FileSearch().ErrorLogWritten = false;
  FileSearch().ErrorLogPath.clear();
  dir.WriteFile("b.txt", "same contents");
  const SearchOutcome again = Run();
  EXPECT_EQ(again.unreadable, 1);
  EXPECT_EQ(status.back(), "1 Ordner oder Dateien konnten nicht gelesen werden.");
}

// Run writes the normalized texts back into the edits: "1.000" becomes "1000", "55 %" is raised
// and shown as "60%", and "sub/../" collapses to the plain folder. The sub folder must exist
// before Run, because the folder check comes first.
TEST_F(SearchSessionTest, ControlsAreRewritten) {
  controls.MaxFilesText = "1.000";
  controls.PercentText = "55 %";
  controls.Folder1 = dir.path() + "sub/../";
  dir.MakeDir("sub");
  ASSERT_TRUE(Run().started);
  EXPECT_EQ(controls.MaxFilesText, "1000");
  EXPECT_EQ(controls.PercentText, "60%");
  EXPECT_EQ(controls.Folder1, dir.path());
  EXPECT_EQ(SearchSession().LastSeekOptions.Percent, 60);

  // Names only: the exact pass runs whatever the percentage edit shows; no limit empties it.
  controls.CompareContents = false;
  controls.CompareNames = true;
  controls.MaxFilesText = "0";
  ASSERT_TRUE(Run().started);
  EXPECT_EQ(SearchSession().LastSeekOptions.Percent, 100);
  EXPECT_EQ(SearchSession().LastSeekOptions.MaxFiles, 0);
  EXPECT_EQ(controls.MaxFilesText, "");
}

// Each case must fail a check before anything is read: the first event is the error, focus goes to
// the named control, folder errors also open the browser for that folder, and there is no busy
// call and no status line.
TEST_F(SearchSessionTest, ChecksStopBeforeTheWalk) {
  const std::string missing = dir.path() + "missing";
  const struct {
    const char* what;
    std::function<void(SearchControls&)> set;
    std::string error;
    SearchControl focus;
    const char* browse;
  } cases[] = {
      {"no certain file", [](SearchControls& c) { c.FolderMode = FolderModeRadio::CertainFile; },
       "Es wurde kein Dateiname eingegeben.", SearchControl::CertainFileEd, nullptr},
      {"bad characters",
       [](SearchControls& c) {
         c.FolderMode = FolderModeRadio::CertainFile;
         c.CertainFile = "a?.txt";
       },
       "Der Dateiname enthält unerlaubte Zeichen.", SearchControl::CertainFileEd, nullptr},
      {"name.* with contents compared",
       [](SearchControls& c) {
         c.FolderMode = FolderModeRadio::CertainFile;
         c.CertainFile = "report.*";
       },
       "Der Dateiname enthält unerlaubte Zeichen.", SearchControl::CertainFileEd, nullptr},
      {"bare certain name with contents",
       [](SearchControls& c) {
         c.FolderMode = FolderModeRadio::CertainFile;
         c.CertainFile = "a.txt";
       },
       "Die eingegebene Datei existiert nicht.", SearchControl::CertainFileEd, nullptr},
      {"missing certain file",
       [missing](SearchControls& c) {
         c.FolderMode = FolderModeRadio::CertainFile;
         c.CertainFile = missing;
       },
       "Die eingegebene Datei existiert nicht.", SearchControl::CertainFileEd, nullptr},
      {"neither kind",
       [](SearchControls& c) {
         c.CompareContents = false;
         c.CompareNames = false;
       },
       "Bitte wählen Sie \"Dateinamen vergleichen\" und/oder \"Inhalte vergleichen\".",
       SearchControl::None, nullptr},
      {"folder 1 missing", [missing](SearchControls& c) { c.Folder1 = missing; },
       "Der Ordner #1\r" + missing + " existiert nicht.", SearchControl::FolderEd, "browse:1"},
      {"folder 2 missing",
       [missing](SearchControls& c) {
         c.FolderTwo = true;
         c.Folder2 = missing;
       },
       "Der Ordner #2\r" + missing + " existiert nicht.", SearchControl::FolderEd2, "browse:2"},
      {"no folder", [](SearchControls& c) { c.Folder1 = "  "; },
       "Bitte wählen Sie einen Ordner aus.", SearchControl::FolderEd, "browse:1"},
      {"images at 96 percent",
       [](SearchControls& c) {
         Filter().ImagesOnly = true;
         c.PercentText = "96";
       },
       "Es gibt leider keinen 100%-Pixelvergleich.\rBitte wähle 95% oder weniger",
       SearchControl::None, nullptr},
  };
  // Everything is rebuilt per case because Run rewrites controls, and the image case changes the
  // shared filter, which ResetFilter undoes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controls = SearchControls{};
    controls.Folder1 = dir.path();
    fe = FakeFrontEnd{};
    ResetFilter();
    status.clear();
    c.set(controls);
    const SearchOutcome out = Run();
    EXPECT_FALSE(out.started);
    ASSERT_FALSE(fe.events.empty());
    EXPECT_EQ(fe.events[0], "error:" + c.error);
    EXPECT_EQ(fe.lastFocus, c.focus);
    if (c.browse != nullptr) {
      EXPECT_TRUE(fe.Has(c.browse));
    }
    EXPECT_FALSE(fe.Has("busy"));
    EXPECT_TRUE(status.empty()); // no folder was read
  }
}

// 95 is the highest accepted percentage for images, and it switches on the image comparison in the
// options sent to the pass.
TEST_F(SearchSessionTest, ImagesAt95AreAccepted) {
  Filter().ImagesOnly = true;
  controls.PercentText = "95";
  EXPECT_TRUE(Run().started);
  EXPECT_TRUE(SearchSession().LastSeekOptions.CompareImages);
}

// Folder2 expands to the same folder as Folder1, so the second folder is dropped without a
// question. The mode then falls back from DiffBaseFolders to DiffSubfolders, and each file is
// listed once with relative names.
TEST_F(SearchSessionTest, SameFolderTwiceIsSearchedOnceWithoutAQuestion) {
  dir.WriteFile("a", "x1");
  dir.WriteFile("b", "x1");
  controls.FolderTwo = true;
  controls.Folder2 = dir.path() + "./";
  controls.FolderMode = FolderModeRadio::DiffBaseFolders;
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_TRUE(fe.questions.empty());
  EXPECT_FALSE(out.twoFolders);
  EXPECT_FALSE(controls.FolderTwo);
  EXPECT_EQ(controls.Folder2, "");
  EXPECT_EQ(controls.FolderMode, FolderModeRadio::DiffSubfolders);
  EXPECT_EQ(FileSearch().BaseFolder2, "");
  EXPECT_EQ(FileSearch().CommonRoot, dir.path()); // one folder: names are relative again
  EXPECT_EQ(fe.names.size(), 2u);                 // each file listed once
}

// The folder-mode radio buttons decide which pairs the pass may match: of four copies, two in
// one folder and one in its subfolder below base folder 1 and one below base folder 2.
TEST_F(SearchSessionTest, FolderModeRadioDecidesWhichCopiesMatch) {
  // Four identical files: one/a and one/b share a folder, one/sub/c is below one, and two/d is
  // below the second base.
  for (const char* name : {"one/a", "one/b", "one/sub/c", "two/d"})
    dir.WriteFile(name, "same contents");
  const struct {
    FolderModeRadio radio;
    int matched;
  } cases[] = {
      {FolderModeRadio::InsideAllFolders, 3}, // [a b c d]
      {FolderModeRadio::DiffSubfolders, 2},   // [a c d]: b shares a's folder
      {FolderModeRadio::DiffBaseFolders, 1},  // [a d]: b and c share a's base folder
  };
  for (const auto& c : cases) {
    // Reassigned on every pass because Run rewrites the controls.
    controls.Folder1 = dir.Path("one");
    controls.FolderTwo = true;
    controls.Folder2 = dir.Path("two");
    controls.FolderMode = c.radio;
    const SearchOutcome out = Run();
    ASSERT_TRUE(out.started);
    EXPECT_EQ(out.count, c.matched) << static_cast<int>(c.radio);
  }
}

// An empty first folder takes the second one's path, and the second folder is switched off.
TEST_F(SearchSessionTest, EmptyFirstFolderTakesTheSecond) {
  dir.WriteFile("a", "x1");
  controls.Folder1 = "";
  controls.FolderTwo = true;
  controls.Folder2 = dir.path();
  ASSERT_TRUE(Run().started);
  EXPECT_EQ(controls.Folder1, dir.path());
  EXPECT_FALSE(controls.FolderTwo);
}

// The question names the inner folder's path number and the outer's, and 3 - innerNumber turns 2
// into 1 and 1 into 2. Yes leaves only the outer folder, which holds both files once, giving one
// group; No reads nothing.
TEST_F(SearchSessionTest, NestedFoldersAskAndYesSearchesTheOuterOnce) {
  dir.WriteFile("outer.txt", "dup");
  dir.WriteFile("in/inner.txt", "dup");
  const std::string inner = dir.path() + "in/";
  const struct {
    bool innerFirst;
    int innerNumber;
  } orders[] = {{false, 2}, {true, 1}};
  for (const auto& order : orders) {
    for (bool yes : {false, true}) {
      SCOPED_TRACE(std::string(order.innerFirst ? "inner first" : "outer first") +
                   (yes ? ", yes" : ", no"));
      controls = SearchControls{};
      controls.Folder1 = order.innerFirst ? inner : dir.path();
      controls.FolderTwo = true;
      controls.Folder2 = order.innerFirst ? dir.path() : inner;
      fe = FakeFrontEnd{};
      // One answer per run, because exactly one question is expected.
      fe.answers = {yes};
      status.clear();
      const SearchOutcome out = Run();
      ASSERT_EQ(fe.questions.size(), 1u);
      EXPECT_EQ(fe.questions[0], NestedFolderQuestion(order.innerNumber, 3 - order.innerNumber));
      EXPECT_EQ(out.started, yes);
      if (!yes) {
        EXPECT_TRUE(status.empty());
        continue;
      }
      EXPECT_EQ(controls.Folder1, dir.path());
      EXPECT_FALSE(controls.FolderTwo);
      EXPECT_FALSE(out.twoFolders);
      EXPECT_EQ(fe.names.size(), 2u);
      EXPECT_EQ(out.count, 1);
    }
  }
}

// Without subfolders the two folders do not overlap, so nothing is asked and both stay. CommonRoot
// is empty, so names are full paths, and in/deeper/c.txt is never read, which leaves a group of
// two.
TEST_F(SearchSessionTest, NestedFoldersWithoutSubfoldersAreNotAskedAbout) {
  dir.WriteFile("a.txt", "dup");
  dir.WriteFile("in/b.txt", "dup");
  dir.WriteFile("in/deeper/c.txt", "dup");
  controls.FolderTwo = true;
  controls.Folder2 = dir.path() + "in";
  controls.IncludeSubfolders = false;
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_TRUE(fe.questions.empty());
  EXPECT_TRUE(out.twoFolders);
  EXPECT_EQ(FileSearch().CommonRoot, "");
  EXPECT_EQ(fe.Group(dir.path() + "a.txt"),
            (std::set<std::string>{dir.path() + "a.txt", dir.path() + "in/b.txt"}));
}

TEST_F(SearchSessionTest, SystemFolderWarningsInOrderAndTheLockDecidesTheQuestion) {
  // Stand-ins for the system folders and the programs folder inside the test folder.
  SearchSession().SystemFolders = {dir.MakeDir("sys")};
  SearchSession().ProgramsDir = dir.MakeDir("prog");
  dir.MakeDir("sys/inner");
  const std::string warnings = "Pfad #1 enthält einen System-Ordner.\r"
                               "Pfad #2 enthält einen System-Ordner.\r"
                               "Pfad #1 enthält den Ordner \"Programme\".\r";
  // Subfolders are off, so the nested-folder question does not come up. The empty answer script
  // says No, so neither run starts, and only the final sentence depends on the lock.
  for (bool lock : {true, false}) {
    SCOPED_TRACE(lock ? "lock on" : "lock off");
    controls = SearchControls{};
    controls.Folder1 = dir.path();
    controls.FolderTwo = true;
    controls.Folder2 = dir.path() + "sys/inner/";
    controls.IncludeSubfolders = false;
    controls.DeletionLock = lock;
    fe = FakeFrontEnd{};
    EXPECT_FALSE(Run().started);
    ASSERT_EQ(fe.questions.size(), 1u);
    EXPECT_EQ(fe.questions[0],
              warnings + "\r" +
                  (lock ? "Die Löschfunktion wird deaktiviert. Trotzdem suchen?" : "Fortsetzen?"));
  }

  // With subfolders included the nested-folder question comes first.
  controls = SearchControls{};
  controls.Folder1 = dir.path();
  controls.FolderTwo = true;
  controls.Folder2 = dir.path() + "sys/inner/";
  fe = FakeFrontEnd{};
  // Yes to the nested question, then No to the warning, so the run still does not start.
  fe.answers = {true, false};
  EXPECT_FALSE(Run().started);
  ASSERT_EQ(fe.questions.size(), 2u);
  EXPECT_EQ(fe.questions[0], NestedFolderQuestion(2, 1));
  // Only the outer folder is left: it holds both stand-ins.
  EXPECT_EQ(fe.questions[1], "Pfad #1 enthält einen System-Ordner.\r"
                             "Pfad #1 enthält den Ordner \"Programme\".\r\r"
                             "Die Löschfunktion wird deaktiviert. Trotzdem suchen?");
}

TEST_F(SearchSessionTest, LockedSearchOfASystemFolderDisablesDeletion) {
  // The test folder itself is a system folder. The scripted Yes lets the search run, but deletion
  // is switched off and the reason is shown as a warning.
  SearchSession().SystemFolders = {dir.path()};
  dir.WriteFile("a", "dup");
  dir.WriteFile("b", "dup");
  fe.answers = {true};
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.count, 1);
  EXPECT_FALSE(out.deletionAllowed);
  EXPECT_TRUE(fe.Has("warning:Pfad #1 enthält einen System-Ordner.\r\r"
                     "Die Löschfunktion wurde deshalb deaktiviert."));
}

// Two separate folders with no system folder keep deletion, and they end with the two-paths info,
// whose two texts are joined by "\r".
TEST_F(SearchSessionTest, TwoFoldersEndWithTheGeneralWarningWhenDeletionIsOffered) {
  dir.WriteFile("x/a", "dup");
  dir.WriteFile("y/b", "dup");
  controls.Folder1 = dir.path() + "x";
  controls.FolderTwo = true;
  controls.Folder2 = dir.path() + "y";
  const SearchOutcome out = Run();
  EXPECT_TRUE(out.twoFolders);
  EXPECT_TRUE(out.deletionAllowed);
  EXPECT_TRUE(fe.Has("info:" + MLText(MainText::TwoPathsWarning) + "\r" +
                     MLText(MainText::TwoPathsConsequence)));
}

// The surrounding spaces are trimmed. The certain file heads the list, and names are full paths.
// The count of 2 is its two copies; the hay pair adds nothing.
TEST_F(SearchSessionTest, CertainFileIsTheOnlyBaseAndComesFirst) {
  const std::string certain = dir.WriteFile("m/certain.dat", "needle");
  dir.WriteFile("a/copy1.dat", "needle");
  dir.WriteFile("z/copy2.dat", "needle");
  dir.WriteFile("b/other1.dat", "hay");
  dir.WriteFile("b/other2.dat", "hay");
  controls.FolderMode = FolderModeRadio::CertainFile;
  controls.CertainFile = "  " + certain + " ";
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_EQ(FileSearch().CommonRoot, "");
  ASSERT_FALSE(fe.names.empty());
  EXPECT_EQ(fe.names[0], certain);
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(fe.Group(certain), (std::set<std::string>{certain, dir.path() + "a/copy1.dat",
                                                      dir.path() + "z/copy2.dat"}));
}

// The certain file lies outside the searched folder but is still put at the head of the list.
TEST_F(SearchSessionTest, CertainFileOutsideTheFoldersIsAdded) {
  TempDir other;
  const std::string certain = other.WriteFile("certain.dat", "needle");
  dir.WriteFile("copy.dat", "needle");
  controls.FolderMode = FolderModeRadio::CertainFile;
  controls.CertainFile = certain;
  const SearchOutcome out = Run();
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(fe.names[0], certain);
}

// A bare name under names-only becomes the head row under that exact name. With "different types"
// off, only names with the same extension join, so report.doc stays out.
TEST_F(SearchSessionTest, BareCertainNameWithNamesOnly) {
  dir.WriteFile("one/report.txt", "1");
  dir.WriteFile("two/report.txt", "22");
  dir.WriteFile("two/report.doc", "333");
  dir.WriteFile("two/other.txt", "4444");
  controls.CompareContents = false;
  controls.CompareNames = true;
  controls.SimilarNames = false;
  controls.FolderMode = FolderModeRadio::CertainFile;
  controls.CertainFile = "report.txt";
  SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_FALSE(controls.DifferentExts);
  ASSERT_FALSE(fe.names.empty());
  EXPECT_EQ(fe.names[0], "report.txt");
  EXPECT_EQ(fe.Group("report.txt"),
            (std::set<std::string>{"report.txt", dir.path() + "one/report.txt",
                                   dir.path() + "two/report.txt"}));

  // "name.*" with names only: any extension, and "different types" gets checked.
  controls.CertainFile = "report.*";
  controls.DifferentExts = false;
  fe = FakeFrontEnd{};
  out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_TRUE(controls.DifferentExts);
  EXPECT_EQ(fe.names[0], "report");
  EXPECT_EQ(out.count, 3);

  // A name without extension also checks "different types".
  controls.CertainFile = "report";
  controls.DifferentExts = false;
  fe = FakeFrontEnd{};
  ASSERT_TRUE(Run().started);
  EXPECT_TRUE(controls.DifferentExts);
}

// The name holds characters the check would refuse in a typed name, but an existing file passes,
// and it finds its one copy.
TEST_F(SearchSessionTest, ExistingCertainFileWithOddCharactersIsAccepted) {
  const std::string certain = dir.WriteFile("what?\"<>|*.dat", "needle");
  dir.WriteFile("copy.dat", "needle");
  controls.FolderMode = FolderModeRadio::CertainFile;
  controls.CertainFile = certain;
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.count, 1);
}

// Three pairs with a limit of 1: the pass stops after the first group, and deletion is still
// offered for what was found.
TEST_F(SearchSessionTest, ResultLimitStopsTheRun) {
  for (int i = 0; i < 3; ++i) {
    dir.WriteFile("p" + std::to_string(i) + "a", "pair " + std::to_string(i));
    dir.WriteFile("p" + std::to_string(i) + "b", "pair " + std::to_string(i));
  }
  controls.MaxFilesText = "1";
  const SearchOutcome out = Run();
  EXPECT_EQ(out.status, PassStatus::LimitReached);
  EXPECT_EQ(out.count, 1);
  EXPECT_TRUE(out.deletionAllowed);
}

TEST_F(SearchSessionTest, CancelDuringTheWalkSkipsTheComparison) {
  dir.WriteFile("a", "dup");
  dir.WriteFile("b", "dup");
  // The walk pumps messages, so the first pump requests cancel. The comparison never runs,
  // ShowResults is never called, and EndBusy still follows.
  RunControl().processMessages = [] { SetCancelRequested(true); };
  const SearchOutcome out = Run();
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.status, PassStatus::Cancelled);
  EXPECT_EQ(out.count, 0);
  EXPECT_FALSE(out.deletionAllowed);
  EXPECT_EQ(status.back(), "Abgebrochen.");
  EXPECT_TRUE(fe.names.empty()); // the result list was never rebuilt
  EXPECT_TRUE(fe.Has("idle"));
}

TEST_F(SearchSessionTest, ClosingDuringTheWalkEndsWithoutResults) {
  dir.WriteFile("a", "dup");
  dir.WriteFile("b", "dup");
  // Reporting that the process is terminating ends the run as cancelled, with no results shown.
  RunControl().terminating = [] { return true; };
  const SearchOutcome out = Run();
  EXPECT_EQ(out.status, PassStatus::Cancelled);
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(fe.names.empty());
}

TEST_F(SearchSessionTest, SecondSearchFromInsideTheFirstIsRefused) {
  dir.WriteFile("a", "dup");
  bool inner = true;
  // While the outer search is busy, a second RunSearch with its own controls and front end must
  // return not started. inner starts true so that its value proves the call happened.
  RunControl().processMessages = [&] {
    if (SearchSession().Busy) {
      SearchControls again;
      again.Folder1 = dir.path();
      FakeFrontEnd other;
      inner = RunSearch(again, other).started;
    }
  };
  ASSERT_TRUE(Run().started);
  EXPECT_FALSE(inner);
}

// Run on a separate thread so that the priority change can be checked as per-thread: the test's
// own thread must still be SCHED_OTHER. If the system refuses the idle class, during stays -1 and
// the test is skipped.
TEST(IdlePriorityTest, LowersAndRestoresTheCallingThread) {
  int during = -1;
  int after = -1;
  std::thread worker([&] {
    if (!SetIdlePriority(true)) return;
    during = sched_getscheduler(0);
    SetIdlePriority(false);
    after = sched_getscheduler(0);
  });
  worker.join();
  if (during == -1) GTEST_SKIP() << "the system refused the idle class";
  EXPECT_EQ(during, SCHED_IDLE);
  EXPECT_EQ(after, SCHED_OTHER);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER); // the test's own thread was never touched
}

} // namespace
} // namespace vellamor
