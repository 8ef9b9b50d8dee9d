// What the user waits for before the folder list dialog of the automatic selection appears:
// the folders of a large result collected once each and ordered, the list filled, laid out and
// its first page painted; and the subfolder button unticking a folder's subtree in that list.
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <string>
#include <vector>

#include "ui/folderlistform.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// files paths, two per folder, the folders nested three deep under a few tops, with names in
// mixed case so that the case-insensitive order has work to do.
std::vector<std::string> ResultPaths(int files) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    const int folder = i / 2;
    std::string path = "/home/user/";
    path += (folder % 3 == 0) ? "Pictures/" : "pictures/";
    path += "Year " + std::to_string(2000 + folder % 25) + "/";
    path += "event-" + std::to_string(folder) + "/";
    path += "IMG_" + std::to_string(i) + ".jpg";
    paths.push_back(std::move(path));
  }
  return paths;
}

void BM_FolderListAppears(benchmark::State& state) {
  App();
  const std::vector<std::string> paths = ResultPaths(static_cast<int>(state.range(0)));
  vellamor::TFoldersForm form;
  form.resize(560, 460);
  QImage page(560, 460, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    form.Prepare(vellamor::DeletionFolderList(paths));
    form.Box->doItemsLayout();
    QPainter painter(&page);
    form.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(form.BoxItems->Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["folders"] = form.BoxItems->Count();
}
BENCHMARK(BM_FolderListAppears)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SubfolderButton(benchmark::State& state) {
  App();
  const std::vector<std::string> paths = ResultPaths(static_cast<int>(state.range(0)));
  const std::vector<std::string> folders = vellamor::DeletionFolderList(paths);
  vellamor::TFoldersForm form;
  for (auto _ : state) {
    state.PauseTiming();
    form.Prepare(folders);
    state.ResumeTiming();
    // Unticking the top folder and pressing the button unticks a third of the list.
    form.BoxItems->UncheckWithPrefix("/home/user/Pictures/");
    benchmark::DoNotOptimize(form.BoxItems->Checked(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folders.size()));
}
BENCHMARK(BM_SubfolderButton)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
