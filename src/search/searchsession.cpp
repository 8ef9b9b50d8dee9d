#include "search/searchsession.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "compare/contentcompare.h"
#include "filter/filter.h"
#include "image/imagecompare.h"
#include "platform/paths.h"
#include "search/filesearch.h"
#include "search/results.h"
#include "search/runcache.h"
#include "search/searchtexts.h"
#include "util/basics.h"
#include "util/runcontrol.h"
#include "util/text.h"

namespace vellamor {

namespace {

// The folders whose search switches the deletion lock on, and the programs folder.
const char* const kSystemFolders[] = {"/bin/",   "/boot/",  "/dev/",    "/etc/",  "/lib/",
                                      "/lib32/", "/lib64/", "/libx32/", "/proc/", "/run/",
                                      "/sbin/",  "/sys/",   "/usr/",    "/var/"};
constexpr char kProgramsFolder[] = "/opt/";
constexpr char kProgramTitle[] = "Vellamor";

// Characters a typed certain-file name may not hold: the wildcard and redirection characters
// (the path delimiter "/" is allowed here).
constexpr std::string_view kCertainFileBadChars = "*?\"<>|";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parses the whole of digits; false on anything else or overflow.
bool ParseWhole(std::string_view digits, std::int32_t& value) {
  if (digits.empty()) return false;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file a symbolic link at path points to (all links resolved); path itself when it is no
// link or the target cannot be resolved.
std::string LinkTarget(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// A line of the status log (through the passes' report hooks, which the front end sets).
void AddStatusLine(const std::string& line) {
  if (Passes().hooks.appendStatusLine) Passes().hooks.appendStatusLine(line);
}

void SetTitle(const std::string& title) {
  if (Passes().hooks.setTitle) Passes().hooks.setTitle(title);
}

// The priority the calling thread had before SetIdlePriority lowered it.
struct SavedPriority {
  bool saved = false;
  int policy = SCHED_OTHER;
  int nice = 0;
  int ioPriority = 0;
};
thread_local SavedPriority savedPriority;

// ioprio_get/ioprio_set(2) have no C library wrapper; "process" 0 is the calling thread.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;

int GetIoPriority() {
  return static_cast<int>(syscall(SYS_ioprio_get, kIoprioWhoProcess, 0));
}

bool SetIoPriority(int priority) {
  return syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, priority) == 0;
}

// Step 7 of the find button: the folder checks, repeated while folders move. False when the
// search must not start (a message was shown or a question answered other than Yes).
bool CheckFolders(SearchControls& c, SearchFrontEnd& fe, std::string& folder1,
                  std::string& folder2) {
  FileSearchState& fs = FileSearch();
  for (;;) {
    folder1 = ExpandPath(TrimText(c.Folder1));
    folder2 = c.FolderTwo ? ExpandPath(TrimText(c.Folder2)) : std::string();
    if (!folder1.empty() && !IsFolder(folder1)) {
      fe.ShowError(MLTextArg(MainText::FolderMissing, "1\r" + folder1), SearchControl::FolderEd);
      fe.BrowseFolder(1);
      return false;
    }
    if (!folder2.empty() && !IsFolder(folder2)) {
      fe.ShowError(MLTextArg(MainText::FolderMissing, "2\r" + folder2), SearchControl::FolderEd2);
      fe.BrowseFolder(2);
      return false;
    }
    if (folder1.empty() && !folder2.empty()) {
      c.Folder1 = folder2;
      SwitchOffFolderTwo(c);
      fe.ControlsChanged(c);
      ProcessMessages();
      continue;
    }
    if (folder1.empty()) {
      fe.ShowError(MLText(MainText::NoFolderChosen), SearchControl::FolderEd);
      fe.BrowseFolder(1);
      return false;
    }
    folder1 = WithTrailingDelim(folder1);
    folder2 = WithTrailingDelim(folder2);
    fs.BaseFolder1 = PathKey(folder1);
    fs.BaseFolder2 = PathKey(folder2);
    // The same folder twice is searched once.
    if (PathsEqual(fs.BaseFolder1, fs.BaseFolder2)) {
      folder2.clear();
      fs.BaseFolder2.clear();
    }
    c.Folder1 = folder1;
    c.Folder2 = folder2;
    if (folder2.empty() && c.FolderTwo) SwitchOffFolderTwo(c);
    fe.ControlsChanged(c);
    fs.IncludeSubfolders = c.IncludeSubfolders;
    if (!c.IncludeSubfolders || folder2.empty()) return true;

    // One base folder inside the other: the outer one's walk reaches the inner one anyway.
    int inner = 0;
    if (PathHasPrefix(fs.BaseFolder2, fs.BaseFolder1))
      inner = 2;
    else if (PathHasPrefix(fs.BaseFolder1, fs.BaseFolder2))
      inner = 1;
    if (inner == 0) return true;
    if (!fe.AskYesCancel(NestedFolderQuestion(inner, 3 - inner))) return false;
    if (inner == 1) c.Folder1 = c.Folder2;
    SwitchOffFolderTwo(c);
    fe.ControlsChanged(c);
    ProcessMessages();
  }
}

// Step 3 of the find button: the certain file read from its edit; false after an error.
bool ReadCertainFile(SearchControls& c, SearchFrontEnd& fe, std::string& certainFile) {
  certainFile.clear();
  if (c.FolderMode != FolderModeRadio::CertainFile) return true;
  certainFile = TrimText(c.CertainFile);
  if (certainFile.empty()) {
    fe.ShowError(MLText(MainText::NoFileName), SearchControl::CertainFileEd);
    return false;
  }
  // "name.*" with names only: that name with any extension.
  if (certainFile.size() > 2 && certainFile.ends_with(".*") && !c.CompareContents) {
    certainFile.resize(certainFile.size() - 2);
    c.DifferentExts = true;
  }
  // A wildcard or redirection character is refused, unless the text names an existing file:
  // on Linux such characters are legal in names, and a file that has them can still be named.
  const bool existing =
      certainFile.find(kPathDelim) != std::string::npos && IsRegularFile(ExpandPath(certainFile));
  if (!HasNoneOfChars(certainFile, kCertainFileBadChars) && !existing) {
    fe.ShowError(MLText(MainText::BadFileName), SearchControl::CertainFileEd);
    return false;
  }
  if (ExtensionPart(FileNamePart(certainFile)).empty()) c.DifferentExts = true;
  return true;
}

} // namespace

SearchSessionState& SearchSession() {
  static SearchSessionState state = [] {
    SearchSessionState s;
    s.SystemFolders.assign(std::begin(kSystemFolders), std::end(kSystemFolders));
    s.ProgramsDir = kProgramsFolder;
    return s;
  }();
  return state;
}

void ResetSearchSession() {
  SearchSessionState& s = SearchSession();
  s.SeekOptions = TSeekOptionsRec{};
  s.LastSeekOptions = TSeekOptionsRec{};
  s.SystemFolders.assign(std::begin(kSystemFolders), std::end(kSystemFolders));
  s.ProgramsDir = kProgramsFolder;
  s.Busy = false;
}

int ReadPercent(std::string_view text) {
  std::string trimmed = TrimText(text);
  std::string_view digits = trimmed;
  while (!digits.empty() && !IsDigit(digits.back()))
    digits.remove_suffix(1);
  while (!digits.empty() && !IsDigit(digits.front()))
    digits.remove_prefix(1);
  std::int32_t value = -1;
  if (!ParseWhole(digits, value)) value = -1;
  if (value < 0) return 100;
  if (value < 60) return 60;
  if (value > 100) return 100;
  return value;
}

std::int32_t ReadResultLimit(std::string_view text, std::string& shown) {
  std::string digits;
  for (char ch : TrimText(text))
    if (IsDigit(ch)) digits += ch;
  std::int32_t value = 0;
  if (!ParseWhole(digits, value)) value = 0;
  shown = value < 1 ? std::string() : std::to_string(value);
  return value;
}

std::string ExpandPath(std::string_view path) {
  if (path.empty()) return {};
  std::string full;
  if (path == "~" || path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    full = home != nullptr ? home : "";
    full += kPathDelim;
    full.append(path.substr(1));
  } else if (path.front() != kPathDelim) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) full = cwd;
    std::free(cwd);
    full += kPathDelim;
    full.append(path);
  } else {
    full.assign(path);
  }
  // Collapse the parts; a trailing delimiter is kept.
  const bool trailing = full.back() == kPathDelim;
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(kPathDelim);
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += kPathDelim;
    out.append(part);
  }
  if (out.empty() || trailing) out += kPathDelim;
  return out;
}

bool TouchesSystemFolder(std::string_view base) {
  if (base.empty()) return false;
  for (const std::string& folder : SearchSession().SystemFolders)
    if (PathHasPrefix(folder, base) || PathHasPrefix(base, folder)) return true;
  return false;
}

bool TouchesProgramsFolder(std::string_view base) {
  return !base.empty() && PathHasPrefix(SearchSession().ProgramsDir, base);
}

std::string SystemFolderWarnings(std::string_view base1, std::string_view base2) {
  std::string text;
  if (TouchesSystemFolder(base1)) text += MLTextArg(MainText::PathHasSystemFolder, "1") + '\r';
  if (TouchesSystemFolder(base2)) text += MLTextArg(MainText::PathHasSystemFolder, "2") + '\r';
  if (TouchesProgramsFolder(base1)) text += MLTextArg(MainText::PathHasProgramsFolder, "1") + '\r';
  if (TouchesProgramsFolder(base2)) text += MLTextArg(MainText::PathHasProgramsFolder, "2") + '\r';
  return text;
}

std::string NestedFolderQuestion(int inner, int outer) {
  const std::string innerText = std::to_string(inner);
  const std::string outerText = std::to_string(outer);
  return MLTextArg(MainText::FolderInsideFolder, innerText) + " #" + outerText + ".\r" +
         MLTextArg(MainText::AllSubfoldersAnyway, outerText) + '\r' +
         MLText(MainText::ContinueQuestion);
}

std::string UnreadablePlacesText(int count) {
  const FileSearchState& fs = FileSearch();
  std::string text = MLTextArg(MainText::UnreadablePlaces,
                               FormatNumber(count, 0, NumberFormatOf(fs.NumberLocale)));
  if (fs.ErrorLogWritten) {
    text += ' ';
    text += MLTextArg(MainText::ErrorLog, fs.ErrorLogPath);
  }
  return text;
}

void SwitchOffFolderTwo(SearchControls& controls) {
  controls.FolderTwo = false;
  if (!controls.Folder2.empty()) controls.RememberedFolder2 = controls.Folder2;
  controls.Folder2.clear();
  if (controls.FolderMode == FolderModeRadio::DiffBaseFolders)
    controls.FolderMode = FolderModeRadio::DiffSubfolders;
}

bool SetIdlePriority(bool idle) {
  SavedPriority& saved = savedPriority;
  if (idle) {
    if (!saved.saved) {
      saved.policy = sched_getscheduler(0);
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, 0);
      saved.nice = errno == 0 ? nice : 0;
      saved.ioPriority = GetIoPriority();
      saved.saved = saved.policy >= 0 && saved.ioPriority >= 0;
    }
    sched_param param{};
    const bool cpu = sched_setscheduler(0, SCHED_IDLE, &param) == 0;
    const bool io = SetIoPriority(kIoprioClassIdle << kIoprioClassShift);
    return cpu && io;
  }
  if (!saved.saved) return true;
  sched_param param{};
  const int policy = saved.policy == SCHED_IDLE ? SCHED_IDLE : SCHED_OTHER;
  bool cpu = sched_setscheduler(0, policy, &param) == 0;
  if (cpu) setpriority(PRIO_PROCESS, 0, saved.nice);
  // A thread that had no explicit I/O class (0) gets best effort at the level of its nice value.
  const int io = saved.ioPriority != 0
                     ? saved.ioPriority
                     : (kIoprioClassBestEffort << kIoprioClassShift) | ((saved.nice + 20) / 5);
  const bool ioOk = SetIoPriority(io);
  if (cpu && ioOk) saved.saved = false;
  return cpu && ioOk;
}

void CancelSearch() {
  SetIdlePriority(false);
  SetCancelRequested(true);
  ProcessMessages();
}

PassResult RunComparison(bool includeIdentical, SearchFrontEnd& fe) {
  FileSearchState& fs = FileSearch();
  const TSeekOptionsRec& options = SearchSession().SeekOptions;
  fe.ClearResults();
  DiscardFingerprints();
  const int files = fs.CandidateList ? fs.CandidateList->Count() : 0;
  if (files == 0) return {};
  fs.ComparingPrefix = MLText(MainText::Comparing) + ": ";

  const bool exact = options.Percent == 100;
  if (!(exact ? AllocCompareBuffers() : AllocSimilarityBuffers())) {
    fe.ShowMessage(MLText(MainText::OutOfMemory));
    return {};
  }
  const int maximum = files >= 3 ? files - 2 : 1;
  SetProgressMax(maximum);
  SetProgressPosition(0);
  fe.ShowBusyPanel();
  ProcessMessages();

  OpenRunCache();
  const PassResult result = exact ? ExactPass(options) : SimilarPass(options, includeIdentical);
  CloseRunCache();
  // A failure that left files out of the comparison is said, never passed over as complete.
  if (const std::string failure = FingerprintStoreFailure(); !failure.empty()) {
    SearchSession().ComparisonErrors.push_back(failure);
    LogError(failure, ImageCompare().storeFolder);
    AddStatusLine(failure);
  }
  LogUnreadableCandidates();

  FreeCompareBuffers();
  FreeSimilarityBuffers();
  fe.ClearBusyLog();
  SetProgressPosition(Passes().progressMax); // a pass may have added the files it read ahead
  ProcessMessages();
  if (result.status != PassStatus::Closing) {
    const int rows = fe.ShowResults();
    NoteResultOrigin(exact && options.CompareContents, options.CertainFile);
    fe.ShowResultPanel();
    if (rows == 0) {
      AddStatusLine(MLText(MainText::NoDuplicates));
      fe.ShowInfo(MLText(MainText::NoDuplicates));
    }
  }
  SetProgressPosition(0);
  return result;
}

namespace {

// The folder mode the radio buttons choose (the certain file's button compares all pairs).
FolderRelation FolderRelationOf(FolderModeRadio radio) {
  switch (radio) {
  case FolderModeRadio::DiffSubfolders:
    return FolderRelation::DifferentFolders;
  case FolderModeRadio::DiffBaseFolders:
    return FolderRelation::DifferentBaseFolders;
  default:
    return FolderRelation::Any;
  }
}

// The result limit, the certain file and the comparison kinds read from the controls into the
// search options; the controls are handed back showing what was read. False after an error.
bool ReadOptions(SearchControls& c, SearchFrontEnd& fe) {
  TSeekOptionsRec& options = SearchSession().SeekOptions;
  options.MaxFiles = ReadResultLimit(c.MaxFilesText, c.MaxFilesText);

  std::string certainFile;
  const bool certainOk = ReadCertainFile(c, fe, certainFile);
  fe.ControlsChanged(c);
  if (!certainOk) return false;
  // A typed path is looked up and listed as a full path, like the walked files.
  if (certainFile.find(kPathDelim) != std::string::npos) certainFile = ExpandPath(certainFile);
  // A link given as the file stands for the file it points to: that file's contents are read
  // (the comparison opens no link), so it is named by its own path from here on.
  if (c.CompareContents) certainFile = LinkTarget(certainFile);
  options.CertainFile = certainFile;

  options.CompareContents = c.CompareContents;
  options.CompareImages = c.CompareContents && Filter().ImagesOnly;
  const int percent = ReadPercent(c.PercentText);
  c.PercentText = std::to_string(percent) + "%";
  options.Percent = static_cast<std::uint8_t>(c.CompareContents ? percent : 100);
  options.CompareNames = c.CompareNames;
  options.SimilarNames = c.SimilarNames;
  options.DifferentExts = c.DifferentExts;
  fe.ControlsChanged(c);
  return true;
}

// The checks before the walk: something to compare, the certain file, the base folders (into
// folder1 and folder2), the system-folder question (its lines into warnings) and the image
// threshold. False when the search must not start.
bool CheckSearch(SearchControls& c, SearchFrontEnd& fe, std::string& folder1, std::string& folder2,
                 std::string& warnings) {
  TSeekOptionsRec& options = SearchSession().SeekOptions;
  const std::string& certainFile = options.CertainFile;
  if (!options.CompareContents && !options.CompareNames) {
    fe.ShowError(MLText(MainText::ChooseWhatToCompare), SearchControl::None);
    return false;
  }
  if (!certainFile.empty() && options.CompareContents &&
      (certainFile.find(kPathDelim) == std::string::npos || !IsRegularFile(certainFile))) {
    fe.ShowError(MLText(MainText::FileMissing), SearchControl::CertainFileEd);
    return false;
  }
  if (!CheckFolders(c, fe, folder1, folder2)) return false;

  // System and programs folders: the deletion lock's warnings.
  const FileSearchState& fs = FileSearch();
  warnings = SystemFolderWarnings(fs.BaseFolder1, fs.BaseFolder2);
  if (!warnings.empty()) {
    const MainText question = c.DeletionLock ? MainText::SearchWithoutDeleting : MainText::Continue;
    if (!fe.AskYesCancel(warnings + '\r' + MLText(question))) return false;
  }

  options.FolderMode = FolderRelationOf(c.FolderMode);
  if (options.CompareImages && options.Percent > 95) {
    fe.ShowError(MLText(MainText::NoFullPixelComparison), SearchControl::None);
    return false;
  }
  return true;
}

// The walk of the base folders into a fresh candidate list, the certain file put first, the
// list trimmed and its size told in the status log.
void WalkBaseFolders(const SearchControls& c, SearchFrontEnd& fe, const std::string& folder1,
                     const std::string& folder2) {
  FileSearchState& fs = FileSearch();
  const TSeekOptionsRec& options = SearchSession().SeekOptions;
  const std::string& certainFile = options.CertainFile;
  fs.CommonRoot = folder2.empty() && certainFile.empty() ? folder1 : std::string();
  SetCancelRequested(false);
  ResetCandidateList();
  fs.UnreadablePlaces = 0;

  fs.SearchingPrefix = MLText(MainText::ReadingFolder) + " ";
  AddStatusLine(fs.SearchingPrefix + folder1);
  SetTitle(TrimText(fs.SearchingPrefix));
  ProcessMessages();
  if (c.LowPriority) SetIdlePriority(true);

  WalkFolder(folder1);
  if (!folder2.empty()) {
    AddStatusLine(fs.SearchingPrefix + folder2);
    ProcessMessages();
    WalkFolder(folder2);
  }

  // The certain file goes first, found in the list or added.
  TCandidateList& list = *fs.CandidateList;
  if (!certainFile.empty()) {
    const int index = list.IndexOfPath(certainFile);
    if (index >= 0)
      list.Move(index, 0);
    else if (!AddReferenceFile(list, 0, certainFile, options.CompareContents))
      FreeRecords(&list);
  }

  TrimCandidateList();
  const NumberFormat numbers = NumberFormatOf(fs.NumberLocale);
  AddStatusLine(MLTextArg(MainText::ComparingFiles, FormatNumber(list.Count(), 0, numbers)) + " (" +
                FormatSizeKB(TotalCandidateSize() / 1024) + ")");
  fe.ClearBusyLog();
  ProcessMessages();
}

// The comparison of the walked files, unless the search was cancelled or the program is
// closing meanwhile.
PassResult CompareCandidates(const SearchControls& c, SearchFrontEnd& fe) {
  if (ApplicationTerminating() || CancelRequested()) return {0, PassStatus::Cancelled};
  if (SearchSession().SeekOptions.CertainFile.empty()) SortCandidateList();
  return RunComparison(c.IncludeIdentical, fe);
}

// The end of the busy state: the closing status lines, the outcome, and the deletion lock's
// and the two folders' messages.
void FinishSearch(const SearchControls& c, SearchFrontEnd& fe, const PassResult& result,
                  SearchOutcome& outcome) {
  SearchSessionState& session = SearchSession();
  SetIdlePriority(false);
  SetTitle(kProgramTitle);
  if (result.status == PassStatus::Cancelled) AddStatusLine(MLText(MainText::Cancelled));
  outcome.unreadable = FileSearch().UnreadablePlaces;
  if (outcome.unreadable > 0) AddStatusLine(UnreadablePlacesText(outcome.unreadable));
  fe.EndBusy();
  session.Busy = false;

  outcome.status = result.status;
  outcome.count = result.count;
  outcome.errors = session.ComparisonErrors;
  outcome.deletionAllowed = result.count >= 1 && result.status != PassStatus::Closing;
  if (fe.OffersDeletion()) {
    if (outcome.deletionAllowed && !outcome.warnings.empty() && c.DeletionLock) {
      fe.ShowWarning(outcome.warnings + '\r' + MLText(MainText::DeletingDisabled));
      outcome.deletionAllowed = false;
    }
    if (outcome.deletionAllowed && outcome.twoFolders)
      fe.ShowInfo(MLText(MainText::TwoPathsWarning) + '\r' + MLText(MainText::TwoPathsConsequence));
  } else {
    outcome.deletionAllowed = false;
  }
  SetProgressPosition(0);
}

} // namespace

SearchOutcome RunSearch(SearchControls& c, SearchFrontEnd& fe) {
  SearchOutcome outcome;
  SearchSessionState& session = SearchSession();
  if (session.Busy) return outcome; // no second search from inside the first one's pumping
  fe.BeforeSearch();
  if (!ReadOptions(c, fe)) return outcome;
  std::string folder1;
  std::string folder2;
  std::string warnings;
  if (!CheckSearch(c, fe, folder1, folder2, warnings)) return outcome;

  // Busy from here on.
  outcome.started = true;
  outcome.warnings = warnings;
  outcome.twoFolders = !folder2.empty();
  session.Busy = true;
  session.ComparisonErrors.clear();
  fe.BeginBusy();
  session.LastSeekOptions = session.SeekOptions;
  WalkBaseFolders(c, fe, folder1, folder2);
  const PassResult result = CompareCandidates(c, fe);
  FinishSearch(c, fe, result, outcome);
  fe.SearchEnded(outcome);
  return outcome;
}

} // namespace vellamor
