// The pair passes on generated candidate lists, time against the number of files N, with
// Google Benchmark's complexity fit: the full pairwise loop would grow as N^2.
//   bench_passes_bench [--benchmark_...]
// The content benchmarks read real files from a tree made once in
// $TMPDIR/vellamor-bench-passes (100,000 small files, about 700 MB); the name benchmarks use
// names only. Counters: files compared byte by byte (identity), block similarities (similarity),
// head checksums and whole-file hashes read, name comparisons, and pairs = the pairs the full
// loop would have tried at least once (N(N-1)/2, N the files in the list).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare/filecompare.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "util/runcontrol.h"

namespace {

using namespace vellamor;

constexpr int kTreeFiles = 100000;

std::string TreeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (root.back() != '/') root += '/';
  return root + "vellamor-bench-passes/";
}

std::string TreePath(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "d%03d/f%06d.dat", i / 500, i);
  return TreeRoot() + name;
}

// File i of the tree. Per ten files: seven of sizes shared by many files with other contents
// (500 .. 8,499 bytes), and a family of three: two copies and one file of the same size whose
// contents differ at the end; every fourth family is larger than the head checksum's 30 KB.
std::string TreeBytes(int i) {
  const int family = i / 10;
  const int slot = i % 10;
  std::size_t size = 0;
  std::uint64_t seed = 0;
  bool changedTail = false;
  if (slot < 7) {
    size = 500 + static_cast<std::size_t>(i) * 37 % 8000;
    seed = static_cast<std::uint64_t>(i) * 2 + 1;
  } else {
    size = (family % 4 == 0 ? 31000 : 2000) + static_cast<std::size_t>(family);
    seed = static_cast<std::uint64_t>(family) * 2 + 2;
    changedTail = slot == 9;
  }
  std::string bytes(size, '\0');
  std::mt19937_64 rng(seed);
  for (std::size_t k = 0; k < size; k += 8) {
    const std::uint64_t v = rng();
    for (std::size_t b = 0; b < 8 && k + b < size; ++b)
      bytes[k + b] = static_cast<char>(v >> (8 * b));
  }
  if (changedTail) bytes.back() ^= 1;
  return bytes;
}

bool EnsureTree() {
  const std::string done = TreeRoot() + "complete";
  if (::access(done.c_str(), F_OK) == 0) return true;
  ::mkdir(TreeRoot().c_str(), 0755);
  for (int i = 0; i < kTreeFiles; ++i) {
    const std::string path = TreePath(i);
    if (i % 500 == 0) ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    const std::string bytes = TreeBytes(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    ::close(fd);
  }
  const int fd = ::open(done.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) ::close(fd);
  return true;
}

// A candidate list of the first n files of the tree (or of its families' files only), named
// relative to the tree, sorted by name.
void ListTree(int n, bool familiesOnly = false) {
  ResetFileSearch();
  FileSearch().CommonRoot = TreeRoot();
  ResetCandidateList();
  auto& list = *FileSearch().CandidateList;
  for (int i = 0; i < n; ++i) {
    if (familiesOnly && i % 10 < 7) continue;
    const std::string path = TreePath(i);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    TCandidateRec* r = NewCandidateRec();
    r->Group = -1;
    r->Size = static_cast<std::int64_t>(st.st_size);
    r->Device = st.st_dev;
    r->Inode = st.st_ino;
    list.Add(std::string_view(path).substr(TreeRoot().size()), r);
  }
  SortCandidateList();
}

// Names as folders of photos, music, documents and downloads hold them: numbered camera
// names that repeat from card to card, tracks, and documents with copy marks and edits.
std::string GeneratedName(std::mt19937& rng, int i) {
  static const char* const kWords[] = {"Report",  "Urlaub", "Invoice", "Budget", "Holiday",
                                       "Meeting", "Notes",  "Summary", "Draft",  "Letter"};
  char text[128];
  switch (rng() % 5) {
  case 0:
    std::snprintf(text, sizeof text, "IMG_%04u.JPG", static_cast<unsigned>(rng() % 9000));
    break;
  case 1:
    std::snprintf(text, sizeof text, "%02u - %s %s.mp3", static_cast<unsigned>(rng() % 20 + 1),
                  kWords[rng() % 10], kWords[rng() % 10]);
    break;
  case 2:
    std::snprintf(text, sizeof text, "%s%s %s %u.docx", rng() % 8 == 0 ? "Copy of " : "",
                  kWords[rng() % 10], kWords[rng() % 10], static_cast<unsigned>(rng() % 400));
    break;
  case 3:
    std::snprintf(text, sizeof text, "download (%u).pdf", static_cast<unsigned>(rng() % 3 + 1));
    break;
  default:
    std::snprintf(text, sizeof text, "file_%06d_%s.txt", i, kWords[rng() % 10]);
    break;
  }
  return text;
}

void ListNames(int n) {
  ResetFileSearch();
  FileSearch().CommonRoot = "/names/";
  ResetCandidateList();
  std::mt19937 rng(42);
  auto& list = *FileSearch().CandidateList;
  for (int i = 0; i < n; ++i) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "f%04d/", i / 300);
    TCandidateRec* r = NewCandidateRec();
    r->Group = -1;
    r->Size = 1;
    list.Add(std::string(folder) + GeneratedName(rng, i), r);
  }
  SortCandidateList();
}

void ResetRecords() {
  for (const auto& e : *FileSearch().CandidateList) {
    e.record->Group = -1;
    e.record->MatchPercent = 0;
    e.record->Checksum = 0;
  }
}

void Report(benchmark::State& state, int found) {
  const auto& c = Passes().counters;
  const double n = static_cast<double>(FileSearch().CandidateList->Count());
  state.counters["found"] = found;
  state.counters["identity"] = static_cast<double>(c.identityCompares);
  state.counters["similarity"] = static_cast<double>(c.similarityCompares);
  state.counters["heads"] = static_cast<double>(c.headChecksums);
  state.counters["hashes"] = static_cast<double>(c.fullHashes);
  state.counters["names"] = static_cast<double>(c.nameCompares);
  state.counters["pairs"] = n * (n - 1) / 2;
  state.SetComplexityN(FileSearch().CandidateList->Count());
}

void BM_ExactContents(benchmark::State& state) {
  if (!EnsureTree()) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  ListTree(static_cast<int>(state.range(0)));
  AllocCompareBuffers();
  TSeekOptionsRec options;
  options.MaxFiles = 0;
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetRecords();
    state.ResumeTiming();
    found = ExactPass(options).count;
  }
  FreeCompareBuffers();
  Report(state, found);
}
BENCHMARK(BM_ExactContents)
    ->RangeMultiplier(4)
    ->Range(kTreeFiles / 16, kTreeFiles)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Names only: equal names, then similar names with any extension.
void NamesPass(benchmark::State& state, bool similar) {
  ListNames(static_cast<int>(state.range(0)));
  TSeekOptionsRec options;
  options.CompareContents = false;
  options.CompareNames = true;
  options.SimilarNames = similar;
  options.DifferentExts = similar;
  options.MaxFiles = 0;
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetRecords();
    state.ResumeTiming();
    found = ExactPass(options).count;
  }
  Report(state, found);
}
void BM_SameNames(benchmark::State& state) {
  NamesPass(state, false);
}
void BM_SimilarNames(benchmark::State& state) {
  NamesPass(state, true);
}
BENCHMARK(BM_SameNames)
    ->RangeMultiplier(4)
    ->Range(kTreeFiles / 16, kTreeFiles)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_SimilarNames)
    ->RangeMultiplier(4)
    ->Range(kTreeFiles / 16, kTreeFiles)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Similar contents at 99 percent over the families' files of the first N files of the tree.
// Their sizes lie in a fixed range, so the pairs within the size ratio, which every pass must
// compare, still grow as N^2; the counters show how few of all pairs are tried.
void BM_SimilarContents(benchmark::State& state) {
  if (!EnsureTree()) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  ListTree(static_cast<int>(state.range(0)), true);
  AllocCompareBuffers();
  AllocSimilarityBuffers();
  TSeekOptionsRec options;
  options.Percent = 99;
  options.MaxFiles = 0;
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetRecords();
    state.ResumeTiming();
    found = SimilarPass(options, true).count;
  }
  FreeCompareBuffers();
  FreeSimilarityBuffers();
  Report(state, found);
}
BENCHMARK(BM_SimilarContents)
    ->RangeMultiplier(4)
    ->Range(kTreeFiles / 64, kTreeFiles / 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
