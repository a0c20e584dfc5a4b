// Every history import ends by exporting the imported range again while the ASCII export works,
// and by refreshing the database window: the download service's day files (through the links the
// program installs) as well as the database window's imports. A stopped export writes nothing.
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseImportRun.h"
#include "qbase/sr_QBaseLinks.h"
#include "services/sr_HistoryLinks.h"
#include "support/FakeProgress.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Stands in for the database window and only counts full refreshes. The tests ask for at least
// one, so an import may refresh more than once without failing them.
class CountingWindow : public IQBaseWindow {
public:
    void BaseRefresh() override { ++refreshes; }
    void RefreshSymList() override { }
    int refreshes = 0;
};

class ImportReexport : public HistoryFixture {
protected:
    // The history links are installed before the service starts, and the window hook is set last,
    // once the store, the export and its tasks exist.
    ImportReexport()
        : progress(FakeProgressWindows::Install(AppContext()))
    {
        TSymbolBasic* s = AppContext().Symbols().SymbolByID(EUR);
        // The expected rows show prices with four decimals, trailing zeros included, such as
        // 1.1000.
        s->SetRound(4);
        s->DMName = s->UpperName();
        InstallQBaseHistoryLinks();
        hd = startService();
        Services().NewServiceID = 8;
        ex = new TSrQBaseAscii;
        Services().Add(ex);
        // Leaves only the two tasks built below, which differ in nothing but their history type,
        // so each output file comes from one known format.
        ex->HTaskList.clear();
        out = wd.Path() + QStringLiteral("out/");
        for (int type : {0, 1}) {
            auto t = std::make_unique<THTask>();
            t->Enable = true;
            t->HistoryType = type; // MetaStock, TradeStation
            t->Interval = 1;
            t->HistoryLen = 2;
            t->Refresh = 5;
            t->SymbolList = QStringLiteral(",1,");
            t->TextPath = out;
            t->TimeType = 1;
            t->IntervalType = 1;
            t->StartDate = At(2024, 3, 4);
            ex->HTaskList.push_back(std::move(t));
        }
        QBaseHooks().QBaseWindow = &window;
    }
    // The hook holds the address of a member. This body runs before members are destroyed, so the
    // global pointer never outlives the window.
    ~ImportReexport() override { QBaseHooks().QBaseWindow = nullptr; }

    /// A downloaded day (MetaStock lines) handed to the History Database as the download service
    /// hands it; true when the import ran to its end.
    bool importDownloadedDay()
    {
        wd.Write("History/Download/110324.txt",
            "<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
            "EURUSD,1,20240311,100100,1.1000,1.1010,1.0990,1.1005\r\n"
            "EURUSD,1,20240311,100200,1.1005,1.1020,1.1000,1.1015\r\n");
        std::optional<THistoryImportResult> result;
        HistoryLinks().Store->ImportMetaStock(wd.File("History/Download/110324.txt"), true, false,
            [&result](const THistoryImportResult& r) { result = r; });
        // An unset result means the callback has not come yet, which differs from an import that
        // reported it did not run. The wait is tested first, so an empty optional is never
        // dereferenced.
        return waitFor([&] { return result.has_value(); }) && result->Ran;
    }
    QByteArray file(const QString& name) const
    {
        QFile f(out + name);
        // The marker contains none of the expected rows, so an absent file fails the check and
        // shows up in its message, distinct from an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    FakeProgressWindows& progress;
    CountingWindow window;
    TSrQBase* hd = nullptr;
    TSrQBaseAscii* ex = nullptr;
    QString out;
};

TEST_F(ImportReexport, ADownloadedDayIsExportedAgainAtOnceAndTheWindowRefreshed)
{
    ex->Start();
    ASSERT_EQ(ex->Status, 1);
    // Nothing is waited for after this, so the export must already be written when the import
    // reports its result.
    ASSERT_TRUE(importDownloadedDay());
    EXPECT_TRUE(file(QStringLiteral("1-min.txt")).contains("EURUSD,1,20240311,100100,1.1000,1.1010,1.0990,1.1005\r\n"))
        << file(QStringLiteral("1-min.txt")).toStdString();
    EXPECT_TRUE(file(QStringLiteral("1-min.txt")).contains("EURUSD,1,20240311,100200,1.1005,1.1020,1.1000,1.1015\r\n"));
    // The same bar in the other format: the date is month first and the time drops its seconds, so
    // 20240311,100100 becomes 03/11/2024,1001.
    EXPECT_TRUE(file(QStringLiteral("EURUSD-1.txt")).contains("03/11/2024,1001,1.1000,1.1010,1.0990,1.1005\r\n"))
        << file(QStringLiteral("EURUSD-1.txt")).toStdString();
    EXPECT_TRUE(file(QStringLiteral("EURUSD-1.txt")).contains("03/11/2024,1002,1.1005,1.1020,1.1000,1.1015\r\n"));
    EXPECT_GE(window.refreshes, 1);
}

TEST_F(ImportReexport, AStoppedExportIsNotTouchedByAnyImport)
{
    // The fixture adds the export but does not start it.
    ASSERT_EQ(ex->Status, 0);
    // the download service's day file
    ASSERT_TRUE(importDownloadedDay());
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("1-min.txt")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("EURUSD-1.txt")));
    EXPECT_GE(window.refreshes, 1);
    // the database window's import
    auto* run = new TQBaseImportRun(*hd);
    wd.Write("History/Import/e.txt", "<TICKER>\r\nEURUSD,20240311,1003,1.1,1.2,1.0,1.1\r\n");
    // The spy is connected before the import begins, so an early finish signal is still counted.
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    run->Import(TQBaseImportRun::fmtMetaStock, {wd.File("History/Import/e.txt")}, false);
    ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
    ASSERT_EQ(run->Results().size(), 1u);
    // One stored bar shows that the import did its work, so the absent files below are due to the
    // stopped export.
    EXPECT_EQ(run->Results()[0].Bars, 1);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("1-min.txt")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("EURUSD-1.txt")));
    // Stricter than the two checks above: even the output folder must not have been created.
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
