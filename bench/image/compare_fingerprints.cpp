// Speed of CompareFingerprints on two stored 200 x 150 fingerprints (the size of a 4:3
// photo), strict and lenient, and of the fitting steps on a 12-megapixel picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "image/imagecompare.h"
#include "image/imageunit.h"

namespace {

using namespace vellamor;

std::string Fingerprint(std::uint32_t seed, int noise) {
  Bitmap24 picture(200, 150);
  std::mt19937 random(seed);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) {
      const int base = (x + 2 * y) % 230;
      for (int k = 0; k < 3; ++k) {
        picture.Row(y)[3 * x + k] = static_cast<std::uint8_t>(base + random() % (noise + 1));
      }
    }
  }
  FingerprintHeader header{200, 150, 4000, 3000};
  return MakeFingerprint(header, picture);
}

// Two similar (but not equal) fingerprints in the run's store; ids 1 and 2.
void StorePair() {
  DiscardFingerprints();
  StoreFingerprint(Fingerprint(1, 25));
  StoreFingerprint(Fingerprint(2, 25));
}

void BM_CompareFingerprints(benchmark::State& state) {
  StorePair();
  const bool strict = state.range(0) != 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(CompareFingerprints(1, 2, strict));
  state.SetLabel(strict ? "strict" : "lenient");
  DiscardFingerprints();
}
BENCHMARK(BM_CompareFingerprints)->Arg(1)->Arg(0);

// Identical pictures: the lenient mode makes its second, full pass.
void BM_CompareFingerprintsTwoPasses(benchmark::State& state) {
  DiscardFingerprints();
  StoreFingerprint(Fingerprint(1, 0));
  StoreFingerprint(Fingerprint(1, 0));
  for (auto _ : state)
    benchmark::DoNotOptimize(CompareFingerprints(1, 2, false));
  DiscardFingerprints();
}
BENCHMARK(BM_CompareFingerprintsTwoPasses);

// Many fingerprints in the store: the lookup by id must not grow with the store.
void BM_CompareFingerprintsInLargeStore(benchmark::State& state) {
  DiscardFingerprints();
  const std::string a = Fingerprint(1, 25);
  const std::string b = Fingerprint(2, 25);
  for (int i = 0; i < 5000; ++i)
    StoreFingerprint(i % 2 == 0 ? a : b);
  for (auto _ : state)
    benchmark::DoNotOptimize(CompareFingerprints(4999, 5000, true));
  DiscardFingerprints();
}
BENCHMARK(BM_CompareFingerprintsInLargeStore);

Bitmap24 Photo() {
  Bitmap24 picture(4000, 3000);
  std::mt19937 random(7);
  for (auto& byte : picture.Pixels())
    byte = static_cast<std::uint8_t>(random());
  return picture;
}

void BM_HalveBitmap12MP(benchmark::State& state) {
  const Bitmap24 photo = Photo();
  for (auto _ : state) {
    state.PauseTiming();
    Bitmap24 copy = photo;
    state.ResumeTiming();
    HalveBitmap(copy);
    benchmark::DoNotOptimize(copy.Pixels().data());
  }
}
BENCHMARK(BM_HalveBitmap12MP)->Unit(benchmark::kMillisecond);

void BM_FingerprintOfBitmap12MP(benchmark::State& state) {
  const Bitmap24 photo = Photo();
  for (auto _ : state) {
    state.PauseTiming();
    Bitmap24 copy = photo;
    state.ResumeTiming();
    benchmark::DoNotOptimize(FingerprintOfBitmap(copy));
  }
}
BENCHMARK(BM_FingerprintOfBitmap12MP)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
