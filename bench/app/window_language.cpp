// The main window's costs that the user waits for: making the window (translation walk, folder
// history, layout) and switching its language from the Language menu.
// Runs on Qt's offscreen platform; settings go to a temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "lang/multilingua.h"
#include "ui/settings.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void Prepare(QTemporaryDir& dir) {
  App();
  vellamor::Settings().folder = dir.path();
  vellamor::ResetMultiLingua();
  vellamor::MLLoadFromFile(VELLAMOR_SOURCE_DIR "/lang/Vellamor.lng");
}

void BM_CreateMainWindow(benchmark::State& state) {
  QTemporaryDir dir;
  Prepare(dir);
  qputenv("LC_ALL", "en_GB.UTF-8");
  vellamor::ResetMultiLingua();
  vellamor::MLLoadFromFile(VELLAMOR_SOURCE_DIR "/lang/Vellamor.lng");
  for (auto _ : state) {
    vellamor::TForm1 form(dir.path() + "/vellamor");
    benchmark::DoNotOptimize(form.FindBtn);
  }
}
BENCHMARK(BM_CreateMainWindow)->Unit(benchmark::kMillisecond);

void BM_SwitchLanguage(benchmark::State& state) {
  QTemporaryDir dir;
  Prepare(dir);
  vellamor::TForm1 form(dir.path() + "/vellamor");
  form.show();
  QApplication::processEvents();
  const char* codes[] = {"EN", "HU", "DE", "ES"};
  int i = 0;
  for (auto _ : state) {
    form.ApplyLanguage(codes[i++ % 4]);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SwitchLanguage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
