// Google Benchmark of the comparison unit: identity and block similarity on files in the page
// cache, and the name distance and name match on typical names.
//
// The fixture files go to $TMPDIR (else /tmp) and are removed at the end. Sizes in MiB can be
// set with VELLAMOR_BENCH_IDENTICAL_MIB (default 256) and VELLAMOR_BENCH_SIMILAR_MIB (100).
// Whole-command ratios against cmp are taken with hyperfine by bench/compare/run-hyperfine.sh.

#include "compare/contentcompare.h"
#include "compare/namecompare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vellamor;

std::size_t EnvMib(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoul(v, nullptr, 10) : fallback;
}

// Fills bytes with a repeatable stream derived from seed, eight bytes per step. The last step
// copies only the bytes that are left, so sizes that are not a multiple of 8 still fill exactly.
// Each fixture uses its own seed, so the random parts of base.bin, the prefix of shifted.bin and
// each filler share no content.
void FillRandom(std::vector<unsigned char>& bytes, std::uint64_t seed) {
  std::uint64_t state = seed * 0xD1B54A32D192ED03ULL;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::memcpy(bytes.data() + i, &z, std::min<std::size_t>(8, bytes.size() - i));
  }
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Any open failure or short write aborts the process, so no benchmark ever runs on a partial
  // fixture.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The fixture files, made once per process.
struct Fixtures {
  // Ends in a slash, so file names are appended directly.
  std::string dir;
  std::string identicalA, identicalB, base, shifted, nearlyZero, zeros;
  // Kept for SetBytesProcessed, so throughput follows the sizes chosen through the environment.
  std::size_t identicalBytes = 0, similarBytes = 0;

  Fixtures() {
    const char* t = std::getenv("TMPDIR");
    std::string pattern =
        std::string(t != nullptr && *t != '\0' ? t : "/tmp") + "/vellamor-bench-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed. Each process gets a fresh folder.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern + "/";

    // Shifting by 20 turns MiB into bytes: the default 256 gives 268,435,456 bytes. a.bin and
    // b.bin are written from the same vector, so they are byte for byte equal.
    std::vector<unsigned char> bytes(EnvMib("VELLAMOR_BENCH_IDENTICAL_MIB", 256) << 20);
    identicalBytes = bytes.size();
    FillRandom(bytes, 1);
    identicalA = dir + "a.bin";
    identicalB = dir + "b.bin";
    WriteAll(identicalA, bytes);
    WriteAll(identicalB, bytes);

    // base.bin and shifted.bin: 80 % of base.bin's blocks stand in shifted.bin, 4,099 bytes on.
    std::vector<unsigned char> small(EnvMib("VELLAMOR_BENCH_SIMILAR_MIB", 100) << 20);
    similarBytes = small.size();
    FillRandom(small, 2);
    const auto size = static_cast<std::int64_t>(small.size());
    // The file is split into count blocks of d bytes, with the last block taking the remainder.
    // For example, 104,857,600 bytes in 100 blocks gives d = 1,048,576.
    const std::int64_t count = std::max(size / kBlockSpan + 1, kMinBlockCount);
    const std::int64_t d = size / count;
    // The 4,099 random bytes of the prefix push every copied block that far from its place in
    // base.bin.
    std::vector<unsigned char> large(4099);
    FillRandom(large, 3);
    std::vector<unsigned char> filler;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t len = i + 1 == count ? size - d * i : d;
      const auto* from = small.data() + d * i;
      // Blocks 4, 9, 14 and so on are replaced by fresh bytes seeded by their index, so four
      // blocks in five stay shared.
      if (i % 5 == 4) {
        filler.resize(static_cast<std::size_t>(len));
        FillRandom(filler, 100 + static_cast<std::uint64_t>(i));
        from = filler.data();
      }
      large.insert(large.end(), from, from + len);
    }
    // Cutting to the size of base.bin drops the last 4,099 bytes, so both files end up the same
    // size.
    large.resize(small.size());
    base = dir + "base.bin";
    shifted = dir + "shifted.bin";
    WriteAll(base, small);
    WriteAll(shifted, large);

    // Repetitive contents: blocks of zeros that each end in a marker byte, searched in a file of
    // zeros of the same size as base.bin (every sampled position hits the zero-run keys).
    std::vector<unsigned char> marked(small.size() / 10, 0);
    const auto markedSize = static_cast<std::int64_t>(marked.size());
    const std::int64_t markedCount = std::max(markedSize / kBlockSpan + 1, kMinBlockCount);
    const std::int64_t markedLen = markedSize / markedCount;
    // Puts a 1 at the last byte of each block of markedLen bytes. std::min keeps the final index
    // inside the vector.
    for (std::int64_t i = 1; i <= markedCount; ++i) {
      marked[static_cast<std::size_t>(std::min(i * markedLen, markedSize) - 1)] = 1;
    }
    nearlyZero = dir + "nearly-zero.bin";
    zeros = dir + "zeros.bin";
    WriteAll(nearlyZero, marked);
    WriteAll(zeros, std::vector<unsigned char>(small.size(), 0));
  }
  // Fixtures is a function static, so this runs at process exit. It removes each file first, so
  // that rmdir gets an empty folder.
  ~Fixtures() {
    for (const auto* p : {&identicalA, &identicalB, &base, &shifted, &nearlyZero, &zeros}) {
      std::remove(p->c_str());
    }
    rmdir(dir.c_str());
  }
};

// The files are written on the first call only, so only the benchmarks that actually run pay for
// writing them.
Fixtures& Files() {
  static Fixtures fixtures;
  return fixtures;
}

void BM_FilesIdentical(benchmark::State& state) {
  const auto& f = Files();
  // Called before the loop, so the cost of allocating the buffers stays out of the timed runs.
  AllocCompareBuffers();
  for (auto _ : state) {
    // A false result marks the run as failed instead of reporting a time for a wrong answer.
    if (!FilesIdentical(f.identicalA, f.identicalB)) state.SkipWithError("not identical");
  }
  // Both files are read, so each iteration counts twice the file size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * f.identicalBytes));
}
// UseRealTime reports wall-clock time, which includes the time spent waiting on file reads that
// CPU time leaves out.
BENCHMARK(BM_FilesIdentical)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentSimilarity(benchmark::State& state) {
  const auto& f = Files();
  AllocSimilarityBuffers();
  int percent = 0;
  for (auto _ : state) {
    std::uint8_t which = 0;
    // shifted.bin comes first: with equal sizes, the first file is searched for the blocks of the
    // second. The last percentage is kept as a counter so that a wrong result shows up next to the
    // time.
    percent = ContentSimilarity(f.shifted, f.base, which);
    benchmark::DoNotOptimize(percent);
  }
  state.counters["percent"] = percent;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * f.similarBytes));
}
BENCHMARK(BM_ContentSimilarity)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentSimilarityZeroRun(benchmark::State& state) {
  const auto& f = Files();
  AllocSimilarityBuffers();
  int percent = 0;
  for (auto _ : state) {
    std::uint8_t which = 0;
    // The file of zeros is searched for the marked blocks. Counted bytes are the full size plus
    // the tenth-sized file.
    percent = ContentSimilarity(f.zeros, f.nearlyZero, which);
    benchmark::DoNotOptimize(percent);
  }
  state.counters["percent"] = percent;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.similarBytes + f.similarBytes / 10));
}
BENCHMARK(BM_ContentSimilarityZeroRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadChecksum(benchmark::State& state) {
  const auto& f = Files();
  for (auto _ : state)
    benchmark::DoNotOptimize(HeadChecksum(f.base));
}
BENCHMARK(BM_HeadChecksum);

void BM_NameDistancePercent(benchmark::State& state) {
  // The two names differ in one digit and a trailing copy suffix.
  const std::string a = "IMG_20240612_183455_holiday_beach";
  const std::string b = "IMG_20240612_183456_holiday_beach (2)";
  for (auto _ : state)
    benchmark::DoNotOptimize(NameDistancePercent(a, b));
}
BENCHMARK(BM_NameDistancePercent);

void BM_NamesMatchSimilar(benchmark::State& state) {
  // Differs from b in case, a leading "Kopie von ", a copy number and the extension spelling.
  const std::string a = "/home/user/Bilder/Kopie von Äpfel im Herbst (2).JPG";
  const std::string b = "/home/user/Bilder/äpfel im herbst.jpeg";
  for (auto _ : state)
    benchmark::DoNotOptimize(NamesMatch(a, b, true, false));
}
BENCHMARK(BM_NamesMatchSimilar);

void BM_NamesMatchExact(benchmark::State& state) {
  const std::string a = "/home/user/Bilder/Äpfel im Herbst.JPG";
  const std::string b = "/home/user/Bilder/äpfel im herbst.jpg";
  for (auto _ : state)
    benchmark::DoNotOptimize(NamesMatch(a, b, false, false));
}
BENCHMARK(BM_NamesMatchExact);

} // namespace

BENCHMARK_MAIN();
