// The quote server keeps its clients' time, and what the client does with the server's time, day
// values and notices, against the simulator on 127.0.0.1 with manual clocks: over a run of more
// than two minutes no quote is stamped a minute behind the server's clock; day values repaint the
// quote grids through the program's own wiring; every server notice is shown, one after another,
// and logged.
#include "QuoteServerSim.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "netclient/sr_NetClient.h"
#include "netclient/sr_NetClientDM.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int WaitMs = 20000;

bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, WaitMs);
}

/// A subscriber that keeps a copy of every quote it is handed.
class QuoteCopies : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override { quotes.push_back(*PQuote); }
    std::vector<TQuote> quotes;
};

class ServerKeepsTime : public ::testing::Test {
protected:
    TestWorkDir work;
    FakePrompt& prompt = FakePrompt::Install(work.Context());
    std::unique_ptr<TQuoteServerSim> sim;
    /// The server's clock runs this far ahead of the program's GMT clock.
    int64_t serverAheadMs = 7000;

    ServerKeepsTime()
    {
        // Wednesday 9 December 2026, 12:00:20 local = GMT
        work.Clock().SetLocal(EncodeDateTime(2026, 12, 9, 12, 0, 20), 0);
        TMVIniFile symIni(work.File("Marrowind.sym"));
        TMVIniFile mainIni(work.File("Marrowind.ini"));
        work.Context().Symbols().InitSynonym(symIni, mainIni);
        work.Context().Symbols().InitSymbol(symIni);
    }
    ~ServerKeepsTime() override
    {
        Services().Clear();
        sim.reset();
    }

    TDateTime serverNow() { return MsToDateTime(DateTimeToMs(work.Clock().NowUtc()) + serverAheadMs); }

    void startSim(bool shortQuotes = true)
    {
        TQuoteServerSimOptions o;
        o.Rate = 0;
        o.ShortQuotes = shortQuotes;
        o.NowUtc = [this] { return serverNow(); };
        sim = std::make_unique<TQuoteServerSim>(o);
        ASSERT_TRUE(sim->Listen()) << sim->ErrorString().toStdString();
    }

    /// The client's section, pointing at the simulator.
    void writeClientKeys(int id)
    {
        const QString sec = QStringLiteral("Service_%1").arg(id);
        Services().Ini().WriteString(sec, "Host", "127.0.0.1");
        Services().Ini().WriteString(sec, "Port", QString::number(sim->Port()));
    }

    TSrNetClient* makeClient(int id = 1)
    {
        writeClientKeys(id);
        Services().NewServiceID = id;
        auto* c = new TSrNetClient();
        Services().Add(c);
        return c;
    }

    QuoteCopies* subscribe(TService* source)
    {
        Services().NewServiceID = 90;
        auto* c = new QuoteCopies();
        Services().Add(c);
        c->Start();
        source->AddClient(c);
        return c;
    }

    void connect(TSrNetClient* client)
    {
        client->Start();
        ASSERT_TRUE(WaitFor([&] { return sim->StreamingCount() == 1; })) << client->FComment.toStdString();
    }

    static int symbolID(const char* upper)
    {
        for (const auto& s : AppContext().Symbols().SymbolList())
            if (s->UpperName() == QLatin1String(upper))
                return s->ID;
        return 0;
    }

    /// The client's service log (empty when none was written).
    QString serviceLog(const TService& s) const
    {
        QFile f(work.File(QStringLiteral("Log/") + s.LogFileName));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
};

} // namespace

TEST_F(ServerKeepsTime, NoQuoteIsStampedAMinuteBehindTheServerClockOverMoreThanTwoMinutes)
{
    startSim();
    auto* client = makeClient();
    QuoteCopies* copies = subscribe(client);
    connect(client);
    ASSERT_TRUE(WaitFor([&] { return client->ServerDT1 > 0; }));
    const int timesAtLogin = sim->TimesSent();
    EXPECT_EQ(timesAtLogin, 1);

    // 40 batches five seconds apart (200 s of both clocks), the simulator's batches alternating
    // full quotes (message 7) and short quotes (17, which the client stamps from the server time)
    const int64_t startMs = DateTimeToMs(serverNow());
    int shortBatches = 0;
    size_t seen = 0;
    for (int step = 0; step < 40; ++step) {
        work.Clock().Advance(5000);
        const int64_t serverMs = DateTimeToMs(serverNow());
        const int before = sim->TimesSent();
        sim->StreamBatch(3);
        ASSERT_TRUE(WaitFor([&] { return copies->quotes.size() == seen + 3; })) << "batch " << step;
        if (step % 2 == 1)
            ++shortBatches;
        for (; seen < copies->quotes.size(); ++seen) {
            const int64_t lagMs = serverMs - DateTimeToMs(copies->quotes[seen].DT);
            EXPECT_LE(lagMs, MSecsPerMinute)
                << "batch " << step << ": stamped " << FormatDateTime("HH:mm:ss", copies->quotes[seen].DT).toStdString()
                << ", server clock " << FormatDateTime("HH:mm:ss", MsToDateTime(serverMs)).toStdString();
            EXPECT_GE(lagMs, 0) << "batch " << step << ": stamped ahead of the server clock";
        }
        // the server time went out before the batch exactly when the server's minute changed
        const bool newMinute = serverMs / MSecsPerMinute != (serverMs - 5000) / MSecsPerMinute;
        EXPECT_EQ(sim->TimesSent() - before, newMinute ? 1 : 0) << "batch " << step;
    }
    EXPECT_GT(DateTimeToMs(serverNow()) - startMs, 2 * MSecsPerMinute);
    EXPECT_EQ(shortBatches, 20);
    EXPECT_GE(sim->TimesSent() - timesAtLogin, 3);
    // the client took the last one
    EXPECT_EQ(DateTimeToMs(client->ServerDT1) / MSecsPerMinute, DateTimeToMs(serverNow()) / MSecsPerMinute);
}

TEST_F(ServerKeepsTime, DayValuesRepaintTheQuoteGridsThroughTheProgramsWiring)
{
    startSim();
    sim->Options().DayValues = false;
    MakeServiceListCorp();
    RegisterServiceClasses();
    writeClientKeys(1);
    Services().NewServiceID = 1;
    // the preset client as the program's loader makes it
    auto* client = qobject_cast<TSrNetClient*>(Services().Add(CreateService(QStringLiteral("TsrNetClientDM"))));
    ASSERT_NE(client, nullptr);
    connect(client);

    // a quote grid showing EURUSD, subscribed as the main window's grid is
    const int eur = symbolID("EUR");
    ASSERT_GT(eur, 0);
    TQuoteGridModel grid(AppContext().Symbols());
    grid.SetRowIDs({eur});
    AppContext().QuoteGrids().Subscribe(&grid, qgkMain, [&grid](TQuoteOp op, int) {
        if (op == otOnNetClient_Repaint)
            grid.RepaintAll();
    });
    QSignalSpy repaint(&grid, &QAbstractItemModel::dataChanged);

    const TDateTime t = EncodeDateTime(2026, 12, 9, 11, 0, 0);
    sim->SendDayValues({TNetDayValue{uint16_t(eur), t, 1.25f, 1.2502f, 1.2125f, 1.2875f, 1.2011f}});
    ASSERT_TRUE(WaitFor([&] { return repaint.count() > 0; }));
    const QList<QVariant> args = repaint.first();
    EXPECT_EQ(args[0].toModelIndex().row(), 0);
    EXPECT_EQ(args[1].toModelIndex().row(), grid.rowCount() - 1);
    EXPECT_EQ(args[1].toModelIndex().column(), QuoteGridColumnCount - 1);
    EXPECT_EQ(grid.CellText(0, qgcOpen), QStringLiteral("1.2125"));
    EXPECT_EQ(grid.CellText(0, qgcHigh), QStringLiteral("1.2875"));
    EXPECT_EQ(grid.CellText(0, qgcLow), QStringLiteral("1.2011"));
    EXPECT_EQ(client->inQuoteRecive, 0); // no quote brought them
}

TEST_F(ServerKeepsTime, ThreeNoticesInARowAreEachShownAfterTheOneBeforeAndLogged)
{
    startSim();
    auto* client = makeClient();
    connect(client);
    sim->SendText("first");
    sim->SendText("second");
    sim->SendText(""); // an empty text is neither shown nor logged
    sim->SendText("third");
    ASSERT_TRUE(WaitFor([&] { return client->WaitingServerTexts() == 2; }));
    for (const char* text : {"first", "second", "third"}) {
        ASSERT_EQ(prompt.OpenShown(), 1) << text;
        EXPECT_EQ(prompt.Requests.back().Text, QString::fromLatin1(text));
        EXPECT_EQ(prompt.Requests.back().Caption, client->Caption);
        ASSERT_TRUE(prompt.AnswerShown(mrOk));
        // the next one comes after the dialog has closed, never inside its handler
        EXPECT_EQ(prompt.OpenShown(), 0);
        ASSERT_TRUE(WaitFor([&] { return prompt.OpenShown() == 1 || client->WaitingServerTexts() == 0; }));
    }
    EXPECT_EQ(prompt.OpenShown(), 0);
    EXPECT_EQ(prompt.Requests.size(), 3);
    const QString log = serviceLog(*client);
    for (const char* text : {"first", "second", "third"})
        EXPECT_TRUE(log.contains(QStringLiteral("Сообщение сервера: ") + QLatin1String(text))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Сообщение сервера: ")), 3);
}
