// Loading the language text: parsing the whole lang/Vellamor.lng, the section route of the
// start-up (reading the program file and finding the section), and translating texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "lang/multilingua.h"
#include "lang/sections.h"
#include "lang/startlanguage.h"
#include "util/basics.h"

namespace {

std::string LngPath() {
  return std::string(VELLAMOR_SOURCE_DIR) + "/lang/Vellamor.lng";
}

void BM_ParseLanguageText(benchmark::State& state) {
  const std::string text = vellamor::ReadWholeFile(LngPath());
  if (text.empty()) state.SkipWithError("lang/Vellamor.lng not readable");
  for (auto _ : state) {
    vellamor::MLLoadFromText(text);
    benchmark::DoNotOptimize(vellamor::MLSystem()->Groups.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseLanguageText)->Unit(benchmark::kMicrosecond);

void BM_LoadLanguageFile(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(vellamor::MLLoadFromFile(LngPath()));
}
BENCHMARK(BM_LoadLanguageFile)->Unit(benchmark::kMicrosecond);

// The start-up route: read this program's own file (its image plus, in the shipped programs,
// the appended language section), find the section area and the language section, load it.
void BM_StartUpFromProgramFile(benchmark::State& state) {
  const std::string program = std::string(VELLAMOR_BINARY_DIR) +
                              (state.range(0) == 0 ? "/bin/vellamor-cli" : "/bin/vellamor");
  if (vellamor::ReadWholeFile(program).empty()) state.SkipWithError("program not built");
  for (auto _ : state) {
    vellamor::ResetSections();
    vellamor::Sections().programFile = program;
    benchmark::DoNotOptimize(vellamor::LoadProgramLanguage(program));
  }
  state.counters["image_bytes"] = static_cast<double>(vellamor::Sections().fileImage.size());
}
BENCHMARK(BM_StartUpFromProgramFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reading the program file and finding the language section, without parsing it.
void BM_LoadSectionsAndGetSection(benchmark::State& state) {
  const std::string program = std::string(VELLAMOR_BINARY_DIR) +
                              (state.range(0) == 0 ? "/bin/vellamor-cli" : "/bin/vellamor");
  if (vellamor::ReadWholeFile(program).empty()) state.SkipWithError("program not built");
  std::string data;
  for (auto _ : state) {
    vellamor::ResetSections();
    vellamor::LoadSectionsFrom(program);
    benchmark::DoNotOptimize(
        vellamor::GetSection(vellamor::kLanguageSectionName, vellamor::SectionArea(), data));
  }
  state.counters["section_bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_LoadSectionsAndGetSection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SectionLookup(benchmark::State& state) {
  vellamor::ResetSections();
  vellamor::LoadSectionsFrom(std::string(VELLAMOR_BINARY_DIR) + "/bin/vellamor-cli");
  std::string data;
  for (auto _ : state) {
    vellamor::LoadSectionsFrom(vellamor::Sections().programFile); // already loaded: no work
    benchmark::DoNotOptimize(
        vellamor::GetSection(vellamor::kLanguageSectionName, vellamor::SectionArea(), data));
  }
}
BENCHMARK(BM_SectionLookup)->Unit(benchmark::kMicrosecond);

// Translating a text that is found in the exact pass, and one that runs every pass unfound.
void BM_Translate(benchmark::State& state) {
  vellamor::MLLoadFromFile(LngPath());
  const char* text = state.range(0) == 0 ? "Unterordner einbeziehen" : "kein solcher Text";
  for (auto _ : state)
    benchmark::DoNotOptimize(vellamor::MLSystem()->Translate(text, "DE", "HU"));
}
BENCHMARK(BM_Translate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
