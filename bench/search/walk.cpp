// The folder walk against `find -type f -printf '%s %T@\n'` (see walk.sh), and the name sort.
//   bench_walk make DIR [folders] [files-per-folder]  makes the tree (default 2,000 x 100)
//   bench_walk walk DIR                               one search's collection: walk, trim, sort
//   bench_walk memory DIR                             the same, reporting heap bytes per file
//   bench_walk pace DIR                               longest stretch without a cancel check
//   bench_walk [--benchmark_...]                      Google Benchmark of the sort and a walk
//                                                     (of a 20,000-file tree made once in
//                                                     $TMPDIR/vellamor-bench-walk-small)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "search/filesearch.h"
#include "util/runcontrol.h"

namespace {

using namespace vellamor;

// Names as cameras, phones and downloads make them: mixed case, blanks, digits, a few accents.
std::string FileName(std::mt19937& rng, int i) {
  static const char* const kStems[] = {"IMG_",    "DSC",  "Scan ",      "photo-",
                                       "Urlaub ", "doc_", "Übersicht ", "track "};
  static const char* const kExts[] = {".jpg", ".JPG", ".png", ".pdf", ".mp3", ".txt", ".docx"};
  char number[16];
  std::snprintf(number, sizeof number, "%05d", i * 7 + static_cast<int>(rng() % 7));
  return std::string(kStems[rng() % 8]) + number + kExts[rng() % 7];
}

int MakeTree(const std::string& root, int folders, int filesPerFolder) {
  std::mt19937 rng(2026);
  mkdir(root.c_str(), 0755);
  const int top = folders >= 100 ? folders / 100 : 1;
  const int perTop = folders / top;
  for (int t = 0; t < top; ++t) {
    char topName[32];
    std::snprintf(topName, sizeof topName, "Set %02d/", t);
    std::string topPath = root + "/" + topName;
    mkdir(topPath.c_str(), 0755);
    for (int f = 0; f < perTop; ++f) {
      char sub[32];
      std::snprintf(sub, sizeof sub, "album_%03d/", f);
      std::string folder = topPath + sub;
      mkdir(folder.c_str(), 0755);
      int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (dfd < 0) return 1;
      for (int i = 0; i < filesPerFolder; ++i) {
        std::string name = FileName(rng, i);
        int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        // Sizes from 1 byte to a few MiB, without writing data (sparse).
        off_t size = 1 + static_cast<off_t>(rng() % (1u << (10 + rng() % 12)));
        if (ftruncate(fd, size) != 0) std::perror("ftruncate");
        close(fd);
      }
      close(dfd);
    }
  }
  return 0;
}

// One search's collection, as the search driver runs it with one base folder.
int Collect(const std::string& root) {
  FileSearch().CommonRoot = WithTrailingDelim(root);
  FileSearch().IncludeSubfolders = true;
  ResetCandidateList();
  WalkFolder(root);
  TrimCandidateList();
  SortCandidateList();
  return FileSearch().CandidateList->Count();
}

int Memory(const std::string& root) {
  // Heap in use before and after, less the bytes of the names themselves.
  ResetCandidateList();
  FileSearch().CandidateList.reset();
  auto inUse = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // small blocks and mapped large ones
  };
  std::size_t before = inUse();
  int count = Collect(root);
  std::size_t after = inUse();
  std::size_t names = 0;
  for (const auto& e : *FileSearch().CandidateList)
    names += e.length;
  double perFile = count > 0 ? static_cast<double>(after - before - names) / count : 0;
  std::printf("files %d, heap %zu bytes, names %zu bytes, %.1f bytes per file beyond its name\n",
              count, after - before, names, perFile);
  return 0;
}

// The walk lets the message queue run (and notices cancel) at every folder and every 256
// entries; this reports the longest time between two such points over a whole walk.
int Pace(const std::string& root) {
  // Wall time includes the time other processes hold the processor; the thread's own time
  // shows what the walk itself spends between two points.
  using Clock = std::chrono::steady_clock;
  auto cpuNow = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  Clock::time_point last = Clock::now();
  double lastCpu = cpuNow();
  Clock::duration longest{};
  double longestCpu = 0;
  long points = 0;
  auto point = [&] {
    Clock::time_point now = Clock::now();
    double cpu = cpuNow();
    longest = std::max(longest, now - last);
    longestCpu = std::max(longestCpu, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
    ++points;
  };
  RunControl().processMessages = point;
  ResetCandidateList();
  FileSearch().CommonRoot = WithTrailingDelim(root);
  WalkFolder(root);
  point();
  std::printf("%d files, %ld cancel points, longest stretch %.3f ms wall, %.3f ms own time\n",
              FileSearch().CandidateList->Count(), points - 1,
              std::chrono::duration<double, std::milli>(longest).count(), longestCpu);
  return 0;
}

void BM_SortCandidates(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) {
    char folder[48];
    std::snprintf(folder, sizeof folder, "Set %02d/album_%03d/", i / 10000, (i / 100) % 100);
    names.push_back(folder + FileName(rng, i % 100));
  }
  std::shuffle(names.begin(), names.end(), rng);
  for (auto _ : state) {
    state.PauseTiming();
    TCandidateList list;
    for (const std::string& n : names)
      list.Add(n, nullptr);
    state.ResumeTiming();
    list.Sort();
    benchmark::DoNotOptimize(list.Name(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortCandidates)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_WalkTree(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  std::string root =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vellamor-bench-walk-small";
  struct stat st;
  if (stat(root.c_str(), &st) != 0) MakeTree(root, 200, 100);
  for (auto _ : state)
    benchmark::DoNotOptimize(Collect(root));
  state.SetItemsProcessed(state.iterations() * 20000);
  FreeRecords(FileSearch().CandidateList.get());
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
    int folders = argc >= 4 ? std::atoi(argv[3]) : 2000;
    int files = argc >= 5 ? std::atoi(argv[4]) : 100;
    return MakeTree(argv[2], folders, files);
  }
  if (argc >= 3 && std::strcmp(argv[1], "walk") == 0) {
    int count = Collect(argv[2]);
    std::printf("%d\n", count);
    std::fflush(stdout);
    // The measured work ends here; releasing the list belongs to the next search.
    _exit(count > 0 ? 0 : 1);
  }
  if (argc >= 3 && std::strcmp(argv[1], "memory") == 0) return Memory(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "pace") == 0) return Pace(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
