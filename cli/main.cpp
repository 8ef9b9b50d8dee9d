// vellamor-cli: one search from the command line, run as the main window's find button runs it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/remove.h"
#include "cli/terminal.h"
#include "filter/filter.h"
#include "image/decode.h"
#include "lang/multilingua.h"
#include "lang/startlanguage.h"
#include "lang/texttable.h"
#include "platform/process.h"
#include "search/runcache.h"
#include "util/project.h"
#include "util/runcontrol.h"
#include "util/utf8.h"

namespace vellamor::cli {
namespace {

// Set by Ctrl-C. The search clears the core's cancel flag when it starts, so the flag is set
// again from this one at every pump.
std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
  interrupted.store(true);
  RunControl().cancelRequested.store(true);
}

void InstallInterruptHandler() {
  RunControl(); // made before the handler can touch it
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second Ctrl-C ends the program at once. No SA_RESTART: a question being read ends.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vellamor-cli: %s\nTry 'vellamor-cli --help'.\n", message.c_str());
  return kExitInvalid;
}

// The language text of the program file, in the language asked for or the system's.
bool SetUpLanguage(const std::string& programPath, const std::string& asked) {
  LoadProgramLanguage(programPath);
  tMLSystem* ml = MLSystem();
  if (ml == nullptr) return asked.empty();
  std::string code = StartLanguageCode();
  if (!asked.empty()) {
    code = MLResolveCode(Utf8Upper(asked));
    if (code != ml->DefaultCode && ml->IndexOfLanguage(code) < 0) return false;
  }
  if (code != ml->CurrentCode) MLSwitchLanguage(ml->CurrentCode, code);
  return true;
}

void SetUpFilter(const Options& o) {
  ResetFilter();
  const std::string never = o.neverExts ? *o.neverExts : std::string(kDefaultNeverKey);
  StoreFilterSettings(o.minKB, o.maxKB, o.onlyExts, o.notExts, never);
  Filter().ImagesOnly = o.images;
  if (o.images && o.controls.CompareContents) ForceImageExtensions();
}

bool WriteStdout(const std::string& text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    return false;
  return std::fflush(stdout) == 0;
}

// The search of the command line. False (with the exit status) when no result came of it.
bool Search(Options& options, TerminalFrontEnd& frontEnd, JsonSummary& summary, int& exit) {
  const SearchOutcome outcome = RunSearch(options.controls, frontEnd);
  summary.unreadable = outcome.unreadable;
  if (!outcome.started) {
    if (frontEnd.ErrorShown())
      exit = kExitInvalid;
    else
      exit = interrupted.load() ? kExitCancelled : kExitFailed;
    return false;
  }
  summary.status = outcome.status;
  summary.matched = outcome.count;
  summary.errors = outcome.errors;
  // A search that was cancelled or that the deletion lock closed to removal removes nothing.
  if (outcome.status == PassStatus::Cancelled || outcome.status == PassStatus::Closing)
    exit = kExitCancelled;
  else if (options.remove != RemoveWay::None && outcome.count > 0 && !outcome.deletionAllowed)
    exit = kExitFailed;
  return true;
}

int Run(int argc, char** argv) {
  InstallInterruptHandler();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("vellamor-cli %s\n", kProgramVersion);
    return kExitOk;
  }

  std::string programPath = ProgramPath();
  if (programPath.empty() && argc > 0) programPath = argv[0];
  if (!SetUpLanguage(programPath, options.language))
    return UsageError("unknown language " + options.language);
  StartFileSearch(programPath);
  SetUpFilter(options);
  RunCache().enabled = !options.noCache;
  if (options.cacheLimitMiB > 0) RunCache().limitBytes = options.cacheLimitMiB << 20;
  const bool applying = !options.applyFile.empty();
  if (!applying && options.images && !LoadGdiPlus()) {
    PrintMessage(MLText(FilterText::NoImageDecoders));
    return kExitInvalid;
  }

  const bool terminal = isatty(STDERR_FILENO) == 1;
  TerminalFrontEnd frontEnd(options.yes, terminal, options.remove != RemoveWay::None);
  ProgressLine progress;
  if (terminal) {
    progress.Install();
    frontEnd.SetProgress(&progress);
  }
  // Ctrl-C pressed before the search cleared the cancel flag still cancels it.
  auto pump = RunControl().processMessages;
  RunControl().processMessages = [pump] {
    if (interrupted.load()) SetCancelRequested(true);
    if (pump) pump();
  };

  JsonSummary summary;
  std::vector<int> marks;
  int exit = kExitOk;
  if (applying) {
    if (!LoadResultFile(options.applyFile, marks, summary, error)) return UsageError(error);
    if (options.remove != RemoveWay::None && !RemovalAllowedForResult(options, frontEnd))
      exit = kExitFailed;
  } else if (!Search(options, frontEnd, summary, exit)) {
    progress.Clear();
    if (summary.unreadable > 0) PrintMessage(UnreadablePlacesText(summary.unreadable));
    return exit;
  }
  progress.Clear();
  if (summary.unreadable > 0) PrintMessage(UnreadablePlacesText(summary.unreadable));
  for (const std::string& failure : summary.errors)
    PrintMessage(failure);
  for (const std::string& problem : RunCache().problems)
    std::fprintf(stderr, "vellamor-cli: %s\n", problem.c_str());

  std::vector<ResultRow> rows = ResultRows();
  if (exit == kExitOk && (options.selectAuto || options.remove != RemoveWay::None || applying))
    exit = SelectAndRemove(options, frontEnd, marks, rows);

  std::string text;
  switch (options.format) {
  case Format::Text:
    text = FormatText(rows);
    break;
  case Format::Csv:
    text = FormatCsv(rows);
    break;
  case Format::Json:
    text = FormatJson(rows, summary);
    break;
  }
  bool written = WriteStdout(text);
  // As in the window, only a list with rows is saved; an existing file stays as it is.
  if (!options.xlsFile.empty() && rows.empty()) {
    std::fprintf(stderr, "vellamor-cli: nothing found, %s not written\n", options.xlsFile.c_str());
  } else if (!options.xlsFile.empty() && !WriteXls(options.xlsFile)) {
    PrintMessage("File Error\r" + options.xlsFile);
    written = false;
  }
  if (exit != kExitOk) return exit;
  if (!written) return kExitFailed;
  return summary.errors.empty() ? kExitOk : kExitErrors;
}

} // namespace
} // namespace vellamor::cli

int main(int argc, char** argv) {
  return vellamor::cli::Run(argc, argv);
}
