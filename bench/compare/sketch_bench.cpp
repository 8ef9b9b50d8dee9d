// Google Benchmark of content sketching (bytes per second, in memory) for the kinds of contents
// the similar search meets: random bytes, text, runs of zeros, short patterns repeated; and of
// the bound of one pair from two sketches.

#include "compare/contentsketch.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace vellamor;

std::string Contents(int kind, std::size_t n) {
  std::mt19937_64 rng(42);
  std::string out;
  out.reserve(n + 64);
  while (out.size() < n) {
    switch (kind) {
    case 0: { // random
      const std::uint64_t v = rng();
      out.append(reinterpret_cast<const char*>(&v), 8);
      break;
    }
    case 1: { // text
      static const char* const kWords[] = {"the ", "kalomi ", "of ", "nerusa ", "and ", "te "};
      out += kWords[rng() % 6];
      break;
    }
    case 2: // random stretches between runs of zeros
      for (int i = 0; i < 512; ++i)
        out.push_back(static_cast<char>(rng()));
      out.append(1024, '\0');
      break;
    default: { // short patterns repeated
      const std::size_t period = 2 + rng() % 12;
      std::string pattern;
      for (std::size_t i = 0; i < period; ++i)
        pattern.push_back(static_cast<char>(rng()));
      for (int i = 0; i < 2048; ++i)
        out.push_back(pattern[static_cast<std::size_t>(i) % period]);
      for (int i = 0; i < 256; ++i)
        out.push_back(static_cast<char>(rng()));
      break;
    }
    }
  }
  out.resize(n);
  return out;
}

void BM_Sketch(benchmark::State& state) {
  const std::string bytes =
      Contents(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  SketchScratch scratch;
  for (auto _ : state) {
    ContentSketch s =
        SketchOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), scratch);
    benchmark::DoNotOptimize(s.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
// kind (0 random, 1 text, 2 zero runs, 3 patterns) x size
BENCHMARK(BM_Sketch)->ArgsProduct({{0, 1, 2, 3}, {4096, 65536, 1 << 20}});

void BM_Bound(benchmark::State& state) {
  const std::string a = Contents(0, 60000);
  std::string b = a.substr(0, 50000);
  SketchScratch scratch;
  const std::string sa =
      SketchOfBytes(reinterpret_cast<const unsigned char*>(a.data()), a.size(), scratch).bytes;
  const std::string sb =
      SketchOfBytes(reinterpret_cast<const unsigned char*>(b.data()), b.size(), scratch).bytes;
  SketchView va;
  SketchView vb;
  va.Parse(sa);
  vb.Parse(sb);
  for (auto _ : state)
    benchmark::DoNotOptimize(ContentSimilarityBound(vb, va));
}
BENCHMARK(BM_Bound);

} // namespace

BENCHMARK_MAIN();
