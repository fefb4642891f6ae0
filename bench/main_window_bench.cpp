// The results table's refill over 300,000 models on the offscreen platform: from the search delay firing to
// the refilled table painted, against the bare search of the same rows and against the refill alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTableView>
#include <map>
#include <memory>

#include "bench/database_bench_catalogue.h"
#include "context/app_context.h"
#include "programmer/scripted_backend.h"
#include "ui/controls/color_edit.h"
#include "ui/main_window.h"
#include "ui/main_window_dialogs.h"
#include "ui/results_table_model.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_fonts.h"
#include "ui/window_timers.h"

namespace quorvel {
namespace {

// Timers that fire only when the benchmark says so.
class ManualTimers : public WindowTimers {
  public:
    void setHandler(int id, Handler handler) override { handlers_[id] = std::move(handler); }
    void start(int, std::chrono::milliseconds, bool) override {}
    void stop(int) override {}
    bool active(int) const override { return false; }
    void wait(std::chrono::milliseconds) override {}
    void fire(int id) { handlers_.at(id)(); }

  private:
    std::map<int, Handler> handlers_;
};

class NoDialogs : public MainWindowDialogs {
  public:
    bool runConfiguration(QWidget*) override { return false; }
    void runUpdate(QWidget*) override {}
    void runAbout(QWidget*) override {}
    void showNextMessage(QWidget*) override {}
};

// Counts the paints of the table's viewport, to show that every measured refill was painted.
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    std::int64_t paints = 0;
};

// The main window over the benchmark catalogue, choosing the model of device key 1.
struct Bench {
    Bench() : app(AppEnvironment{}, std::make_unique<ScriptedBackend>()) {
        ExchangeBuffer scratch;
        if (app.database.load(bench::benchDatabasePath(), scratch) != kSuccess)
            std::abort();
        app.database.setIgnoreCharacters(app.settings.ignoreSet);
        MainWindowServices services;
        services.timers = &timers;
        window = std::make_unique<MainWindow>(app, skin, dialogs, services);
        window->show();
        window->steps().enterStep(1);
        table = window->findChild<QTableView*>("resultsTable");
        model = window->findChild<ColorEdit*>("modelField");
        table->viewport()->installEventFilter(&counter);
        QCoreApplication::processEvents();
    }

    // What the event loop does after a handler: the layout the reset asked for and the paint of the
    // viewport's new rows.
    void paint() { QCoreApplication::processEvents(); }

    AppContext app;
    Skin skin;
    ManualTimers timers;
    NoDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    QTableView* table = nullptr;
    ColorEdit* model = nullptr;
    PaintCounter counter;
};

Bench& bench() {
    static Bench* b = new Bench;
    return *b;
}

// Argument: MaxResult; the second, whether the model text filters (a text that walks every model).
void setUp(Bench& b, const benchmark::State& state) {
    b.app.settings.maxResult = static_cast<std::int32_t>(state.range(0));
    b.model->setText(state.range(1) ? "A-12" : "");
    QCoreApplication::processEvents();
    b.counter.paints = 0;
}

void reportPaints(Bench& b, benchmark::State& state) {
    state.counters["paintsPerRefill"] =
        static_cast<double>(b.counter.paints) / static_cast<double>(state.iterations());
}

void BM_SearchDelayToPaintedTable(benchmark::State& state) {
    Bench& b = bench();
    setUp(b, state);
    for (auto _ : state) {
        b.timers.fire(main_window::kSearchDelayTimerId);
        b.paint();
    }
    state.counters["rows"] = b.window->results().rowCount();
    reportPaints(b, state);
}

void BM_BareSearch(benchmark::State& state) {
    Bench& b = bench();
    setUp(b, state);
    const std::u16string text = state.range(1) ? u"A-12" : u"";
    for (auto _ : state)
        benchmark::DoNotOptimize(b.app.database.search(0, u"", text, b.app.settings.maxResult));
}

// The table's own share: the rows of one search put into the model and the viewport painted.
void BM_TableRefill(benchmark::State& state) {
    Bench& b = bench();
    setUp(b, state);
    const std::u16string text = state.range(1) ? u"A-12" : u"";
    const std::vector<SearchRow> rows = b.app.database.search(0, u"", text, b.app.settings.maxResult);
    for (auto _ : state) {
        b.window->results().setRows(rows);
        b.paint();
    }
    reportPaints(b, state);
}

void cases(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1000, 0})->Args({9999, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SearchDelayToPaintedTable)->Apply(cases);
BENCHMARK(BM_BareSearch)->Apply(cases);
BENCHMARK(BM_TableRefill)->Apply(cases);

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quorvel::installSkinFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
