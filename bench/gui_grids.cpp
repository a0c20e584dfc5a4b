// The grids under a quote stream: 75 symbol rows and a services grid, fed 500 quotes per
// simulated second. Each quote updates its symbol's day values and announces them the way the
// quote road does (DayQuoteChanged), which the quote grid turns into one dataChanged; the
// posting service lights its quote lamp. Every 500 quotes one timer pass runs (the count-down and
// its one coalesced repaint) and the views paint what changed. Reported: time per quote.
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "services/sr_Object.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceGrid.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int Rows = 75;
constexpr int QuotesPerSecond = 500;
constexpr int ServiceCount = 20;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_gui_grids";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the other statics at exit crashes after
    // the figures are printed.
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

class TBenchService : public TService { };

/// A work folder with 75 symbols and 20 services, and the two grids over them.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TAppContext> ctx;
    std::unique_ptr<TQuoteGridModel> model;
    std::vector<TService*> services;

    explicit Fixture()
    {
        app();
        ctx = std::make_unique<TAppContext>(dir.path());
        TSymbolModel& m = ctx->Symbols();
        std::vector<int> ids;
        for (int i = 1; i <= Rows; ++i) {
            TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(i));
            m.SetSymbolName(*s, QStringLiteral("SYM%1").arg(i));
            s->SetRound(4);
            ids.push_back(i);
        }
        model = std::make_unique<TQuoteGridModel>(m);
        model->SetRowIDs(ids);
        QObject::connect(&Services(), &TServiceGlobals::DayQuoteChanged, model.get(), &TQuoteGridModel::DayQuote);
        for (int i = 0; i < ServiceCount; ++i) {
            Services().NewServiceID = i + 2;
            auto* s = new TBenchService();
            Services().Add(s);
            services.push_back(s);
        }
    }
    ~Fixture()
    {
        Services().Clear();
        model.reset();
        ctx.reset();
    }

    /// One quote of symbol n: the day values and their announcement, the source's lamp.
    void Quote(int n)
    {
        TSymbolBasic* s = ctx->Symbols().SymbolByID(n % Rows + 1);
        const float bid = 1.0f + float(n % 97) * 0.0001f;
        s->DayLastBid = s->DayBid;
        s->DayBid = bid;
        s->DayAsk = bid + 0.0002f;
        if (bid > s->DayH)
            s->DayH = bid;
        s->DayDT = 46000.5 + n * 1e-8;
        s->Status = 3;
        Q_EMIT Services().DayQuoteChanged(s->ID);
        services[size_t(n % ServiceCount)]->SetFQuote(true);
    }
};

/// The models alone: what the quote road costs the grids without a screen.
void BM_GridModelsPerQuote(benchmark::State& state)
{
    Fixture f;
    TServicesGridModel services(Services());
    int n = 0;
    for (auto _ : state) {
        f.Quote(n);
        if (++n % QuotesPerSecond == 0) {
            f.model->Refresh();
            services.Refresh();
            for (TService* s : f.services)
                s->SetFQuote(false);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["quotes_per_s_capacity"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GridModelsPerQuote);

/// With both views shown: every quote's dataChanged reaches the quote view, and once per simulated
/// second the views paint the region that changed (the event loop runs the update requests).
void BM_GridViewsPerQuote(benchmark::State& state)
{
    Fixture f;
    TQuoteGridView view(*f.model);
    view.resize(600, 1600);
    view.show();
    TServicesPanel panel(Services());
    panel.resize(800, 500);
    panel.show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        f.Quote(n);
        if (++n % QuotesPerSecond == 0) {
            view.Refresh();
            panel.Refresh();
            for (TService* s : f.services)
                s->SetFQuote(false);
            QApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridViewsPerQuote)->MinTime(2.0);

} // namespace
