// The deletion run over checked files, each in a group with one file that stays: 10,000 small
// files in each way, and the byte re-check of an exact search's groups against the same run
// without it (small files, and fewer large ones).
//   bench_removal_bench [--benchmark_...]
// The files are made afresh for every iteration in $TMPDIR/vellamor-bench-removal, outside the
// timing; they are still in the page cache when the run reads them. The source also builds
// against the code before the removal went through folder handles, for a before/after ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "search/results.h"
#include "search/selection.h"
#include "util/basics.h"
#include "util/runcontrol.h"

#if __has_include("search/removal.h")
#define VELLAMOR_REMOVAL_THROUGH_HANDLES 1
#endif

namespace {

using namespace vellamor;

std::string Root() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (root.back() != '/') root += '/';
  return root + "vellamor-bench-removal/";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  close(fd);
}

class Checks : public SelectionFrontEnd {
public:
  std::vector<bool> checks;
  bool RowChecked(int row) const override { return checks[static_cast<std::size_t>(row)]; }
  void SetRowChecked(int row, bool checked) override {
    checks[static_cast<std::size_t>(row)] = checked;
  }
  void ShowAllSelectedWarning(int, const std::string&) override {}
  std::optional<DeletionMode> AskDeleteMode() override { return std::nullopt; }
  void StatusLine(const std::string&) override {}
  void ReplaceLastStatusLine(const std::string&) override {}
};

void AddRow(const std::string& path, int group, Checks& ui, bool checked) {
  TCandidateRec* r = NewCandidateRec();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) std::abort();
#ifdef VELLAMOR_REMOVAL_THROUGH_HANDLES
  RecordFileState(*r, path.substr(path.rfind('/') + 1), st);
#else
  FindData data;
  GetFindData(path, data);
  r->Size = static_cast<std::int32_t>(data.size);
  r->Attributes = data.attributes;
  r->LastWriteTime = data.lastWriteTime;
  r->Device = data.device;
  r->Inode = data.inode;
#endif
  r->Group = group;
  r->MatchPercent = 100;
  Results().list.Append(path, r);
  ui.checks.push_back(checked);
}

// files groups of two in folders of 100 files: dNNN/fNNNNNNNN checked, keep/kNNNNNNNN staying,
// both of size bytes, below the home folder (whose holding folder and trash they go to).
void MakeResult(int files, std::size_t size, bool exact, Checks& ui) {
  std::filesystem::remove_all(Root());
  const std::string root = Root() + "home/t/";
  std::filesystem::create_directories(root + "keep");
  std::string bytes(size, '\0');
  ResetResults();
  ui.checks.clear();
  char name[64];
  for (int i = 0; i < files; ++i) {
    if (i % 100 == 0) {
      std::snprintf(name, sizeof name, "d%03d", i / 100);
      std::filesystem::create_directories(root + name);
    }
    std::snprintf(name, sizeof name, "%08d", i);
    bytes.replace(0, 8, name);
    const std::string file =
        root + "d" + std::string(name).substr(3, 3) + "/f" + name; // dNNN = i / 100
    WriteFile(file, bytes);
    WriteFile(root + "keep/k" + name, bytes);
    AddRow(file, i * 2, ui, true);
    AddRow(root + "keep/k" + name, i * 2, ui, false);
  }
#ifdef VELLAMOR_REMOVAL_THROUGH_HANDLES
  struct stat st {};
  stat(root.c_str(), &st);
  Results().bases = {
      {root, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}}};
  Results().exactContents = exact;
#else
  (void)exact;
#endif
}

// Arguments: way (1 trash, 2 delete, 4 hold), files, size in bytes, exact search (0 / 1).
void BM_Removal(benchmark::State& state) {
  const DeletionMode mode{state.range(0) == 1   ? RemovalWay::Trash
                          : state.range(0) == 2 ? RemovalWay::Delete
                                                : RemovalWay::Hold};
  const int files = static_cast<int>(state.range(1));
  const auto size = static_cast<std::size_t>(state.range(2));
  const bool exact = state.range(3) != 0;
  const std::string home = Root() + "home/";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + ".local/share").c_str(), 1);
  // The trash is used on fixed drives only; the temporary folder may be a RAM disk.
  Basics().driveTypeQuery = [](const MountInfo&) { return int{kDriveFixed}; };
  Checks ui;
  int removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeResult(files, size, exact, ui);
    state.ResumeTiming();
    removed = RunDeletion(mode, ui).removed;
  }
  if (removed != files) state.SkipWithError("not every file was removed");
  state.counters["files"] = files;
  state.counters["per_file_us"] = benchmark::Counter(
      static_cast<double>(files) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  ResetResults();
  std::filesystem::remove_all(Root());
}

BENCHMARK(BM_Removal)
    ->ArgNames({"way", "files", "bytes", "exact"})
    ->Args({2, 10000, 4096, 0})
    ->Args({2, 10000, 4096, 1})
    ->Args({4, 10000, 4096, 0})
    ->Args({1, 10000, 4096, 0})
    ->Args({2, 200, 4 << 20, 0})
    ->Args({2, 200, 4 << 20, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
