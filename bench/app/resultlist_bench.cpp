// The result list's costs that the user waits for: a large result appearing after the
// comparison (transfer into rows, model reset, name measuring, view layout and first paint)
// and scrolling through it page by page with both boxes drawn.
// Runs on Qt's offscreen platform; settings go to a temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <string>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "search/filesearch.h"
#include "search/results.h"
#include "search/searchsession.h"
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

// A candidate list as a pass leaves it: rows files in groups of two, names of varied length
// under a few hundred folders.
void FillCandidates(int rows) {
  vellamor::ResetCandidateList();
  vellamor::FileSearch().CommonRoot = "/home/user/pictures/";
  vellamor::TCandidateList& list = *vellamor::FileSearch().CandidateList;
  list.SetCapacity(rows);
  std::string name;
  for (int i = 0; i < rows; ++i) {
    vellamor::TCandidateRec* rec = vellamor::NewCandidateRec();
    rec->Size = 1000 + (i * 7919) % 5000000;
    rec->LastWriteTime = 132000000000000000ULL + static_cast<std::uint64_t>(i) * 10000000ULL;
    rec->Group = i / 2 * 2;
    rec->MatchPercent = static_cast<std::uint8_t>(i % 2 == 0 ? 100 : 80 + i % 20);
    name = "holiday ";
    name += std::to_string(2000 + i % 300);
    name += '/';
    name.append(static_cast<std::size_t>(i % 37), 'x');
    name += "IMG_";
    name += std::to_string(i);
    name += ".jpg";
    list.Add(name, rec);
  }
}

struct Window {
  QTemporaryDir dir;
  std::unique_ptr<vellamor::TForm1> form;
  Window() {
    App();
    vellamor::Settings().folder = dir.path();
    form = std::make_unique<vellamor::TForm1>(dir.path() + "/vellamor");
    form->resize(1000, 800);
    form->show();
    form->ShowResultPanel();
    QApplication::processEvents();
    vellamor::SearchSession().LastSeekOptions.Percent = 80;
  }
};

// From the end of the comparison to the first rows on screen.
void BM_ResultAppears(benchmark::State& state) {
  Window w;
  vellamor::TResultArea* area = w.form->ResultArea;
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    FillCandidates(rows);
    state.ResumeTiming();
    area->ShowResults();
    w.form->ShowResultPanel();
    area->FileBox->viewport()->repaint();
    area->InfoBox->viewport()->repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(area->Model->Count());
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ResultAppears)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 1000 page steps through 100,000 rows, both boxes drawn into a picture at every step.
void BM_ScrollPages(benchmark::State& state) {
  Window w;
  vellamor::TResultArea* area = w.form->ResultArea;
  FillCandidates(100000);
  area->ShowResults();
  QApplication::processEvents();
  QImage file(area->FileBox->viewport()->size(), QImage::Format_RGB32);
  QImage info(area->InfoBox->viewport()->size(), QImage::Format_RGB32);
  const int page = std::max(1, area->ScrollBar->pageStep());
  for (auto _ : state) {
    int top = 0;
    for (int step = 0; step < 1000; ++step) {
      top = (top + page) % (100000 - page);
      area->ScrollBar->setValue(top);
      area->FileBox->viewport()->render(&file);
      area->InfoBox->viewport()->render(&info);
    }
    benchmark::DoNotOptimize(file.constBits());
  }
  state.counters["rows_per_page"] = page;
}
BENCHMARK(BM_ScrollPages)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
