// The Excel RTD publisher: the "Symbols" list and the value texts in the registry layer's
// file, names that cannot be stored, and a store that fails.
#include "FeedsPrint.h"
#include "feeds/sr_RTDServer.h"
#include "model/mn_Symbols.h"
#include "platform/pl_IniRegistry.h"
#include "support/ServiceFixture.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

namespace {

/// A registry whose writes fail.
class TFailingRegistry : public TFakeRegistry {
public:
    // Counts the attempts, although none of them stores anything.
    int Writes = 0;
    bool WriteValue(TRegRoot, const QString&, const QString&, const TRegValue&) override
    {
        ++Writes;
        return false;
    }
};

/// The registry file of the work folder, counting the writes that reach it.
class TCountingRegistry : public TIniRegistry {
public:
    // Opens the same default file that `value()` reads, so what is counted here can also be read
    // back there.
    TCountingRegistry()
        : TIniRegistry(TIniRegistry::DefaultFileName())
    {
    }
    int Writes = 0;
    int Values = 0;
    // Counts as one write holding one value, then hands on to the real store, so the file still
    // changes.
    bool WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value) override
    {
        ++Writes;
        ++Values;
        return TIniRegistry::WriteValue(root, key, name, value);
    }
    // Starts as true so that a false seen later can only come from a batch that asked for no wait.
    bool Durable = true;
    // A batch is one write however many values it carries; three symbols flushed together add 1 to
    // `Writes` and 3 to `Values`.
    bool WriteValues(TRegRoot root, const QString& key, const std::vector<std::pair<QString, TRegValue>>& values,
        bool durable) override
    {
        ++Writes;
        Values += int(values.size());
        Durable = durable;
        return TIniRegistry::WriteValues(root, key, values, durable);
    }
};

class Rtd : public ServiceFixture, public testing::Test {
protected:
    Rtd()
    {
        // Symbols 4 and 5 are taken out before any start, which leaves EURUSD, GBPUSD and USDJPY
        // for the "Symbols" list.
        Model().SetSymbolDeleted(*Symbol(5), true);
        Model().SetSymbolDeleted(*Symbol(4), true);
        rtd = Make<TSrRTDServer>(4);
    }
    ~Rtd() override { Services().Clear(); }
    // Reads through a registry object of its own, so the answer is what reached the file and not
    // what the service still holds. The marker text tells a value that is not there from one
    // stored empty.
    QString value(const QString& name)
    {
        TIniRegistry reg(TIniRegistry::DefaultFileName());
        TRegValue v;
        if (!reg.ReadValue(TRegRoot::CurrentUser, TSrRTDServer::KeyName(), name, v))
            return QStringLiteral("<missing>");
        return v.text;
    }
    // Also changes the symbol in the model. The quote's own time is 09:05:07 but `DayDT` is
    // 12:05:07, so the expected texts show which of the two is published.
    std::unique_ptr<TQuote> quote(int id, float bid, float ask)
    {
        auto q = Quote(Symbol(id)->DMName, bid, EncodeDateTime(2024, 3, 13, 9, 5, 7), 2, id);
        q->Symbol = Symbol(id);
        q->Value2 = ask;
        Symbol(id)->DayO = 1.2f;
        Symbol(id)->DayH = 1.25f;
        Symbol(id)->DayL = 1.19f;
        Symbol(id)->DayDT = EncodeDateTime(2024, 3, 13, 12, 5, 7);
        return q;
    }
    // Replaces the service's registry and keeps a plain pointer to it for the counters; the
    // pointer holds only as long as `Reg` is not replaced again.
    TCountingRegistry* countWrites()
    {
        auto reg = std::make_unique<TCountingRegistry>();
        TCountingRegistry* r = reg.get();
        rtd->Reg = std::move(reg);
        return r;
    }
    TSrRTDServer* rtd = nullptr;
};

TEST_F(Rtd, StartWritesTheSymbolsAndSaysTheLibrariesAreNotRegistered)
{
    rtd->Start();
    EXPECT_EQ(rtd->Status, 1);
    EXPECT_EQ(value(QStringLiteral("Symbols")), QStringLiteral("EURUSD,GBPUSD,USDJPY"));
    // Registration that cannot be done is only logged: the status above is still 1.
    EXPECT_TRUE(LogLines(rtd->LogFileName).join('\n').contains(QStringLiteral("regsvr32 недоступна")));
    // The file keeps the registry's key layout.
    const QByteArray file = Dir().Read(QStringLiteral("Registry.ini"));
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Dunmeade\\Marrowind\\RTD]")) << file.constData();
}

TEST_F(Rtd, AQuoteWritesItsSymbolsValue)
{
    rtd->Start();
    auto q = quote(1, 1.2345f, 1.2347f);
    rtd->QuoteProcess(q);
    // The quote only queues the value. The write comes later from the event loop, so the file is
    // read after the queue is empty.
    EXPECT_TRUE(WaitUntil([&] { return rtd->PendingCount() == 0; }));
    // The order is bid, ask, day time, open, high, low, with the four decimals of this symbol even
    // for 1.2.
    EXPECT_EQ(
        value(QStringLiteral("EURUSD")), QStringLiteral("1.2345 1.2347 13.03.2024 12:05:07 1.2000 1.2500 1.1900"));
    EXPECT_EQ(value(QStringLiteral("GBPUSD")), QStringLiteral("<missing>"));
    // After the stop the value stays and no more are written.
    rtd->Stop();
    auto g = quote(2, 1.5f, 1.6f);
    rtd->QuoteProcess(g);
    EXPECT_EQ(value(QStringLiteral("GBPUSD")), QStringLiteral("<missing>"));
    EXPECT_NE(value(QStringLiteral("EURUSD")), QStringLiteral("<missing>"));
}

TEST_F(Rtd, NamelessSymbolsAreSkippedAndCommasAreLogged)
{
    Symbol(2)->DMName.clear();
    Symbol(3)->DMName = QStringLiteral("USD,JPY");
    rtd->Start();
    // Symbol 2 has no name and is left out. The comma inside symbol 3's name is stored as it is,
    // so two symbols read as three names, which is why the log mentions it.
    EXPECT_EQ(value(QStringLiteral("Symbols")), QStringLiteral("EURUSD,USD,JPY"));
    EXPECT_TRUE(LogLines(rtd->LogFileName).join('\n').contains(QStringLiteral("USD,JPY содержит \",\"")));
    auto q = quote(2, 1.5f, 1.6f);
    rtd->QuoteProcess(q);
    // Never the key's default value.
    EXPECT_EQ(value(QString()), QStringLiteral("<missing>"));
}

TEST_F(Rtd, StoreFailuresAreReportedOnce)
{
    auto reg = std::make_unique<TFailingRegistry>();
    TFailingRegistry* r = reg.get();
    rtd->Reg = std::move(reg);
    rtd->Start();
    for (int i = 0; i < 3; ++i) {
        auto q = quote(1, 1.2345f, 1.2347f);
        rtd->QuoteProcess(q);
        // A failed flush reports false, and the value does not count as stored: the same quote in
        // the next round is tried again.
        EXPECT_FALSE(rtd->Flush());
    }
    // One attempt for the "Symbols" list at the start and one for each of the three flushes.
    EXPECT_EQ(r->Writes, 4);
    const QStringList errors = MainLog.Lines.filter(QStringLiteral("cannot write"));
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(Rtd, ManyQuotesBecomeFewWritesOfTheLatestValues)
{
    TCountingRegistry* r = countWrites();
    rtd->Start();
    const int afterStart = r->Writes;
    // A burst of quotes for three symbols between two passes of the event loop.
    for (int i = 0; i < 3000; ++i) {
        // Symbols take turns by `i % 3`. The last quote of symbol 1 is i = 2997, so bid 1.2997 and
        // ask 1.2999; symbol 2 ends at 2998 and symbol 3 at 2999.
        auto q = quote(1 + i % 3, 1.0f + float(i) / 10000.0f, 1.0f + float(i + 2) / 10000.0f);
        rtd->QuoteProcess(q);
    }
    EXPECT_EQ(r->Writes, afterStart) << "a quote writes nothing by itself";
    // Waiting values are kept by symbol, a newer one replacing the older: 3000 quotes leave 3.
    EXPECT_EQ(rtd->PendingCount(), 3);
    ASSERT_TRUE(WaitUntil([&] { return rtd->PendingCount() == 0; }));
    EXPECT_EQ(r->Writes, afterStart + 1) << "the burst is one write";
    EXPECT_EQ(r->Values, afterStart + 3);
    EXPECT_FALSE(r->Durable) << "quote values are renewed by the next write: no wait for the disk";
    // The latest value of each symbol is what Excel reads.
    EXPECT_EQ(
        value(QStringLiteral("EURUSD")), QStringLiteral("1.2997 1.2999 13.03.2024 12:05:07 1.2000 1.2500 1.1900"));
    EXPECT_TRUE(value(QStringLiteral("GBPUSD")).startsWith(QStringLiteral("1.2998 1.3000 ")));
    // USDJPY is written with two decimals, so 1.2999 and 1.3001 both become 1.30.
    EXPECT_TRUE(value(QStringLiteral("USDJPY")).startsWith(QStringLiteral("1.30 1.30 ")));
    // A value that did not change is not written again.
    auto same = quote(1, 1.2997f, 1.2999f);
    // These are the prices already stored for EURUSD, so the text comes out equal and the flush
    // succeeds with nothing to write.
    rtd->QuoteProcess(same);
    EXPECT_TRUE(rtd->Flush());
    EXPECT_EQ(r->Writes, afterStart + 1);
}

TEST_F(Rtd, TheStopWritesWhatWaits)
{
    TCountingRegistry* r = countWrites();
    rtd->Start();
    const int afterStart = r->Writes;
    for (int i = 0; i < 100; ++i) {
        auto q = quote(2, 1.5f + float(i) / 10000.0f, 1.6f);
        rtd->QuoteProcess(q);
    }
    // The stop itself flushes, without waiting for the event loop: the 100 quotes of one symbol
    // become one write with the last bid, 1.5 + 99 / 10000 = 1.5099.
    rtd->Stop();
    EXPECT_EQ(r->Writes, afterStart + 1);
    EXPECT_TRUE(value(QStringLiteral("GBPUSD")).startsWith(QStringLiteral("1.5099 1.6000 ")));
    EXPECT_EQ(rtd->PendingCount(), 0);
    // Nothing is left to be written later.
    WaitUntil([] { return false; }, 2 * TSrRTDServer::FlushIntervalMs);
    // Two flush intervals have passed in the event loop, so a flush still scheduled after the stop
    // would have raised the count.
    EXPECT_EQ(r->Writes, afterStart + 1);
}

} // namespace
