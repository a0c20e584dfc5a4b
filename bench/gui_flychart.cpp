// The floating window's tick chart. Goals: a refill of 80,000 database points and 200,000 live
// ticks under 10 ms; a paint of a 5-day window at 1600 x 1000 under 16 ms (one frame at 60 Hz);
// ChartValue at 100 quotes a second under 1 % of a core (so under 100 us a quote, with the
// small chart's paint on the window's 200 ms clock; the share is 100 x the time of a quote); a reload of 20 symbols (14
// days of one-minute bars each) under 200 ms. The memory of a line with 14 days of ticks is reported as a counter.
#include "charts/mn_FlyChart.h"
#include "gui/charts/fm_FlyChartView.h"
#include "model/mn_AppContext.h"
#include "model/mn_Clock.h"
#include "model/mn_Symbols.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QApplication& app()
{
    // Never destroyed: a QApplication torn down among the other statics at exit crashes after
    // fonts were used.
    static int argc = 1;
    static char name[] = "bench_gui_flychart";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

const TDateTime Now = EncodeDateTime(2026, 12, 11, 12, 0, 0);

struct Fixture {
    QTemporaryDir dir;
    TManualClock* clock = nullptr;
    std::unique_ptr<TAppContext> ctx;

    Fixture()
    {
        app();
        auto c = std::make_unique<TManualClock>();
        clock = c.get();
        clock->SetLocal(Now);
        ctx = std::make_unique<TAppContext>(dir.path(), std::move(c));
    }
};

/// 80,000 database points (20,000 bars) and 200,000 ticks over the last 5 days, priced as a
/// random walk of one point a step, as quotes move.
void fillLine(TTickLineSeries& line)
{
    const TDateTime from = Now - 5.0;
    uint32_t seed = 12345;
    auto step = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % 3 == 0 ? -1e-4 : (seed >> 16) % 3 == 1 ? 1e-4 : 0.0;
    };
    double price = 1.1;
    for (int i = 0; i < 20000; ++i) {
        const double open = price;
        price += step();
        line.AddDBTick(from + (i + 1) * OneMinute * 0.36, open, std::max(open, price) + 1e-4,
            std::min(open, price) - 1e-4, price, false);
    }
    price = 1.1;
    for (int i = 0; i < 200000; ++i) {
        price += step();
        line.AddRTTick(from + i * 2.16 * OneSecond, price, false);
    }
}

void BM_RefillTicks(benchmark::State& state)
{
    TTickLineSeries line;
    fillLine(line);
    for (auto _ : state) {
        line.RefillTicks();
        benchmark::DoNotOptimize(line.Points().data());
    }
    state.counters["points"] = double(line.Points().size());
}
BENCHMARK(BM_RefillTicks)->Unit(benchmark::kMillisecond);

void BM_PaintFiveDays(benchmark::State& state)
{
    Fixture f;
    TFlyChartModel model(*f.clock);
    TSymbol eur(1);
    eur.SetRound(4);
    fillLine(model.ChartMake(eur));
    model.ChartMake(eur).RefillTicks();
    model.SetDefWin(7200);
    model.ChartShow(&eur);
    TFlyChartView view(model);
    view.SetTitle(QStringLiteral("EURUSD 1.1000 / 1.1002 | 12:00:00"));
    QImage img(1600, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        view.PaintChart(p, img.rect());
    }
}
BENCHMARK(BM_PaintFiveDays)->Unit(benchmark::kMillisecond);

void BM_ChartValueWithPaint(benchmark::State& state)
{
    Fixture f;
    TFlyChartModel model(*f.clock);
    TSymbol eur(1);
    eur.SetRound(4);
    model.SetDefWin(5);
    model.ChartShow(&eur);
    TFlyChartView view(model);
    QImage img(322, 200, QImage::Format_RGB32);
    TDateTime t = Now;
    int i = 0;
    for (auto _ : state) {
        t += 10 * OneSecond / 1000; // 100 quotes a second
        f.clock->SetLocal(t);
        eur.DayDT = t;
        eur.DayBid = float(1.1 + (i++ % 13) * 1e-4);
        model.ChartValue(eur);
        // The window repaints its chart on its 200 ms clock: one paint per 20 quotes.
        if (i % 20 == 0) {
            QPainter p(&img);
            view.PaintChart(p, img.rect());
        }
    }
}
BENCHMARK(BM_ChartValueWithPaint)->Unit(benchmark::kMicrosecond);

void BM_ReloadTwentySymbols(benchmark::State& state)
{
    Fixture f;
    std::vector<std::unique_ptr<TSymbol>> owned;
    std::vector<const TSymbolBasic*> symbols;
    for (int i = 1; i <= 20; ++i) {
        owned.push_back(std::make_unique<TSymbol>(i));
        symbols.push_back(owned.back().get());
    }
    // 14 days of one-minute bars per symbol, as the database hands them over.
    std::vector<TFlyChartModel::TBar> bars;
    const TDateTime end = RoundMinute(true, Now);
    for (int i = 14 * 1440; i >= 1; --i)
        bars.push_back({end - i * OneMinute, 1.1, 1.11, 1.09, 1.105});
    TFlyChartModel::THistorySource source = [&](int, TDateTime, TDateTime, std::vector<TFlyChartModel::TBar>& out) {
        out = bars;
        return true;
    };
    // range(0) 1: a reload (the lines exist, as after a template or a database start);
    // 0: the first load into new lines (fresh memory for every point).
    TFlyChartModel model(*f.clock);
    model.LoadHistory(Now, symbols, source);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            TFlyChartModel fresh(*f.clock);
            fresh.LoadHistory(Now, symbols, source);
            benchmark::DoNotOptimize(fresh.Revision());
        } else {
            model.LoadHistory(Now, symbols, source);
            benchmark::DoNotOptimize(model.Revision());
        }
    }
}
BENCHMARK(BM_ReloadTwentySymbols)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MemoryOfFourteenDaysOfTicks(benchmark::State& state)
{
    // One tick a second for 14 days: what the holders and the drawn line keep.
    for (auto _ : state) {
        TTickLineSeries line;
        const TDateTime from = Now - 14.0;
        for (int i = 0; i < 14 * 86400; ++i)
            line.AddRTTick(from + i * OneSecond, 1.1, true);
        const double bytes = double(line.RTTicks().Points().capacity() + line.Points().capacity()) * sizeof(TTickPoint);
        state.counters["MB"] = bytes / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_MemoryOfFourteenDaysOfTicks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
