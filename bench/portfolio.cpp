// The portfolio editor over 5,000 user symbols with a name in 3 synonyms each: opening it (the
// symbols file read into the model and the editor's rows filled), posting one row (one record
// written, the file rewritten), and posting every row in one file write. Baselines side by
// side: reading the file's [Symbol] section alone, and writing 5,000 keys in one batch.
#include "charts/mn_PortfolioModel.h"
#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int UserSymbols = 5000;

// The members depend on their order: ctx and file both take the path of dir, so the folder must
// exist first, and it is removed last, after the context has gone.
struct Fixture {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    QString file = dir.path() + "/Marrowind.sym";

    Fixture()
    {
        // SymbolID is the highest symbol number the loop below uses: with 5,000 symbols the keys
        // run from 101 to 101 + 4999 = 5100, which equals UserSymbols + 100. Change the 101 and
        // the 100 together.
        QByteArray text = "[Main]\r\nSymbolID=" + QByteArray::number(UserSymbols + 100)
            + "\r\nSynonymID=3\r\n[Synonym]\r\n"
              "1=DUNMEADE^^0\r\n2=SIGNAL^^0\r\n3=MT4^^1\r\n[Symbol]\r\n";
        for (int i = 0; i < UserSymbols; ++i) {
            // For i = 0 the record is 101=U0^0^0^1^User symbol U0^4^0^0^0^^1^U0^2^U0 A0-FX^3^u0.m.
            // The tail holds pairs of a synonym number and a name, and the numbers 1 to 3 are the
            // keys of [Synonym] above.
            const QByteArray n = "U" + QByteArray::number(i);
            text += QByteArray::number(101 + i) + "=" + n + "^0^0^1^User symbol " + n + "^4^0^0^0^^1^" + n + "^2^" + n
                + " A0-FX^3^" + n.toLower() + ".m\r\n";
        }
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};

Fixture& fixture()
{
    // Built on the first call and then shared, so the benchmarks that write leave their changes in
    // the file for those that run after them.
    static Fixture f;
    return f;
}
} // namespace

static void BM_PortfolioLoad(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Model, files and editor are made anew in each pass, so that every pass pays for the
        // whole load.
        TSymbolModel model;
        TMVIniFile sym(f.file);
        TMVIniFile main(f.dir.path() + "/Marrowind.ini");
        model.InitSynonym(sym, main);
        model.InitSymbol(sym);
        TPortfolioModel editor(model, sym, false);
        editor.Load();
        editor.SelectSymbol(int(editor.Symbols().size()) - 1);
        benchmark::DoNotOptimize(editor.Synonyms().size());
    }
}
BENCHMARK(BM_PortfolioLoad)->Unit(benchmark::kMillisecond);

static void BM_Baseline_ReadSymbolSection(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        TMVIniFile sym(f.file);
        benchmark::DoNotOptimize(sym.ReadSectionValues("Symbol").size());
    }
}
BENCHMARK(BM_Baseline_ReadSymbolSection)->Unit(benchmark::kMillisecond);

namespace {
struct Editor {
    TSymbolModel model;
    TMVIniFile sym;
    TMVIniFile main;
    // Declared last because its constructor takes model and sym, which must be alive before it and
    // outlive it.
    TPortfolioModel editor;
    explicit Editor(Fixture& f)
        : sym(f.file)
        , main(f.dir.path() + "/Marrowind.ini")
        , editor(model, sym, false)
    {
        model.InitSynonym(sym, main);
        model.InitSymbol(sym);
        editor.Load();
    }
};
} // namespace

static void BM_PortfolioPostOneRow(benchmark::State& state)
{
    Fixture& f = fixture();
    Editor e(f);
    const int row = int(e.editor.Symbols().size()) - 1;
    int n = 0;
    for (auto _ : state) {
        const auto& r = e.editor.Symbols()[size_t(row)];
        // The growing n gives each post a comment text that differs from the one before, while the
        // name goes back unchanged.
        const QString refusal = e.editor.PostSymbol(row, r.Name, QStringLiteral("comment %1").arg(++n), 4);
        benchmark::DoNotOptimize(refusal);
    }
}
BENCHMARK(BM_PortfolioPostOneRow)->Unit(benchmark::kMillisecond);

static void BM_PortfolioSaveAll(benchmark::State& state)
{
    Fixture& f = fixture();
    Editor e(f);
    int n = 0;
    for (auto _ : state) {
        ++n;
        // The batch spans all the rows, so the file is written at Commit, inside the timed loop,
        // and not once per row.
        TIniBatch batch(e.sym);
        for (int row = 0; row < int(e.editor.Symbols().size()); ++row) {
            const auto& r = e.editor.Symbols()[size_t(row)];
            e.editor.PostSymbol(row, r.Name, QStringLiteral("comment %1").arg(n), r.Round);
        }
        batch.Commit();
    }
}
BENCHMARK(BM_PortfolioSaveAll)->Unit(benchmark::kMillisecond);

static void BM_Baseline_WriteKeysInOneBatch(benchmark::State& state)
{
    Fixture& f = fixture();
    TMVIniFile sym(f.file);
    // Read once before the loop: each pass writes these same values plus a 0 or a 1, so the text
    // changes from pass to pass but does not grow during the loop.
    const auto values = sym.ReadSectionValues("Symbol");
    int n = 0;
    for (auto _ : state) {
        ++n;
        TIniBatch batch(sym);
        for (const auto& [key, value] : values)
            sym.WriteString("Symbol", key, value + QString::number(n % 2));
        batch.Commit();
    }
}
BENCHMARK(BM_Baseline_WriteKeysInOneBatch)->Unit(benchmark::kMillisecond);
