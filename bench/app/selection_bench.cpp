// The automatic selection in the window over a large result: the folder list (answered at
// once), the ranking of every group and the check boxes set, with the list repainted once.
// Runs on Qt's offscreen platform; settings go to a temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "search/filesearch.h"
#include "search/results.h"
#include "search/selection.h"
#include "ui/folderlistform.h"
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

// rows files in groups of four under a few hundred folders, some with a copy number.
void FillCandidates(int rows) {
  vellamor::ResetCandidateList();
  vellamor::FileSearch().CommonRoot = "/home/user/pictures/";
  vellamor::TCandidateList& list = *vellamor::FileSearch().CandidateList;
  list.SetCapacity(rows);
  for (int i = 0; i < rows; ++i) {
    vellamor::TCandidateRec* rec = vellamor::NewCandidateRec();
    rec->Size = 1000 + i;
    rec->Group = i / 4 * 4;
    rec->MatchPercent = 100;
    std::string name = "holiday " + std::to_string(2000 + i % 300) + "/";
    if (i % 4 == 3) name += "copies/";
    name += "IMG_" + std::to_string(i / 4);
    if (i % 4 == 2) name += "(1)";
    name += ".jpg";
    list.Add(name, rec);
  }
}

void BM_AutomaticSelection(benchmark::State& state) {
  App();
  QTemporaryDir dir;
  vellamor::Settings().folder = dir.path();
  auto form = std::make_unique<vellamor::TForm1>(dir.path() + "/vellamor");
  form->resize(1000, 800);
  form->show();
  const int rows = static_cast<int>(state.range(0));
  FillCandidates(rows);
  form->ResultArea->ShowResults();
  form->ShowResultPanel();
  QApplication::processEvents();
  vellamor::FoldersFormHooks().exec = [](vellamor::TFoldersForm* f) {
    f->accept();
    return f->result();
  };
  for (auto _ : state) {
    state.PauseTiming();
    form->ResultArea->Model->UncheckFrom(0); // every run starts from an unchecked list
    QApplication::processEvents();
    state.ResumeTiming();
    const bool ran = form->AutoSelBtnClick();
    form->ResultArea->FileBox->viewport()->repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(ran);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  vellamor::ResetFoldersForm();
  form.reset();
  vellamor::ResetResults();
}
BENCHMARK(BM_AutomaticSelection)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
