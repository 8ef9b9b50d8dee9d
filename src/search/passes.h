// The pair passes: compare the files of the candidate list with each other and gather matching
// files into groups (exact contents or names at 100 percent, similar contents or images below).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vellamor {

// The folder mode: which pairs of files may be compared, by the folders they lie in.
enum class FolderRelation : std::uint8_t {
  Any = 0,                  // all files
  DifferentFolders = 1,     // only files of different folders
  DifferentBaseFolders = 2, // only files of different base folders (BaseFolder1 / BaseFolder2)
};

// The options of one search, copied as a whole. Defaults are those of a fresh main window.
struct TSeekOptionsRec {
  bool CompareContents = true; // compare file contents
  bool CompareImages = false;  // contents are compared as images
  std::uint8_t Percent = 100;  // 60..100; 100 runs ExactPass, anything lower SimilarPass
  bool CompareNames = false;   // compare file names
  bool SimilarNames = true;    // similar names are accepted
  bool DifferentExts = false;  // different extensions are accepted
  FolderRelation FolderMode = FolderRelation::Any;
  std::string CertainFile;      // the certain file to look for; "" = none
  std::int32_t MaxFiles = 1000; // stop after this many matched files; below 1 = no limit
};

// How a comparison run ended.
enum class PassStatus : std::uint8_t {
  Completed = 0,    // every pair was looked at
  LimitReached = 1, // the result limit (MaxFiles) stopped it
  Cancelled = 2,    // the user cancelled
  Closing = 3,      // the program is closing
};

// What a pass answers: the matched files (group members, not heads) and how it ended.
struct PassResult {
  int count = 0;
  PassStatus status = PassStatus::Completed;
};

// What the passes report besides StatusHook: the progress indicator, the status log and the
// application title. Each hook does nothing when unset.
struct PassReportHooks {
  std::function<void(int)> setProgressMax;
  std::function<void(int)> setProgressPosition;
  // Appends a line to the status log and answers its index.
  std::function<int(const std::string&)> appendStatusLine;
  // Replaces the status log's line at index.
  std::function<void(int, const std::string&)> replaceStatusLine;
  // The application title ("n%" while comparing).
  std::function<void(const std::string&)> setTitle;
};

// Figures of the last pass, for the tests, benchmarks and the command-line front end.
struct PassCounters {
  std::int64_t identityCompares = 0;    // FilesIdentical calls
  std::int64_t similarityCompares = 0;  // ContentSimilarity calls
  std::int64_t imageCompares = 0;       // CompareFingerprints calls
  std::int64_t nameCompares = 0;        // NamesMatch calls
  std::int64_t headChecksums = 0;       // head checksums computed
  std::int64_t fullHashes = 0;          // whole-file hashes computed
  std::int64_t sketches = 0;            // files read ahead of the similar pass's pair loop
  std::int64_t sketchesMade = 0;        // of those, sketched from their bytes
  std::int64_t decodes = 0;             // pictures decoded for a fingerprint
  std::int64_t cachedSketches = 0;      // sketches taken from the cache across runs
  std::int64_t cachedFingerprints = 0;  // fingerprints taken from it
  std::int64_t cachedHeadChecksums = 0; // head checksums taken from it
  std::int64_t boundSkips = 0;          // pairs whose content bound ruled out the threshold
  std::int64_t imageBoundSkips = 0;     // pairs whose fingerprint bound ruled out the threshold
};

// Process-wide state of the passes.
struct PassesState {
  PassReportHooks hooks;
  int progressMax = 1;
  int progressPosition = 0;
  int lastTitlePercent = -1; // kept across searches
  // Reader threads for head checksums and file hashes; 0 = chosen from the machine, 1 = none.
  int workerThreads = 0;
  PassCounters counters;
};

PassesState& Passes();
// Hooks unset, counters and progress back to the start.
void ResetPasses();

// The progress indicator: the comparison phase sets the maximum before a pass; the passes
// move the position. Both are also handed to the hooks.
void SetProgressMax(int maximum);
void SetProgressPosition(int position);

// The exact pass (Percent 100): equal contents, or equal or similar names.
PassResult ExactPass(const TSeekOptionsRec& options);

// The similar pass (Percent below 100): similar contents byte by byte or as images.
// includeIdentical keeps exact copies of equal size in the result.
PassResult SimilarPass(const TSeekOptionsRec& options, bool includeIdentical);

// Whether two files (full paths) may be compared under folder mode.
bool FolderRelationOk(std::string_view path1, std::string_view path2, FolderRelation mode);

} // namespace vellamor
