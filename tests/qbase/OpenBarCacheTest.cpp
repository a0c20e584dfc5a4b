// The open one-minute bars of the History Database: minutes, late quotes, merges, the timer's
// flush, the store's last write, and quotes the cache cannot take.
#include "qbase/sr_OpenBarCache.h"
#include "services/sr_Object.h"
#include "services/sr_QuoteRoad.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

const TDateTime Day13 = EncodeDate(2024, 3, 13);

TDateTime At(int h, int m, int s, int ms = 0)
{
    return Day13 + EncodeTime(h, m, s, ms);
}

} // namespace

namespace {

struct Bars : ServiceFixture {
    Bars()
    {
        Services().BarSink = &sink;
        sink_service = Make<TService>(2);
        cache = std::make_unique<TOpenBarCache>(*sink_service);
    }
    ~Bars() { Services().BarSink = nullptr; }
    void Feed(float bid, TDateTime gmt, int symbolID = 1)
    {
        cache->MakeBar(*ServiceFixture::Quote("", bid, gmt, 9, symbolID));
    }
    const TOpenBar& Bar() { return *cache->Get(1); }
    TRecordingBarSink sink;
    TService* sink_service;
    std::unique_ptr<TOpenBarCache> cache;
};

} // namespace

TEST(OpenBars, MinuteBarsLateQuotesAndMerges)
{
    Bars b;
    b.Feed(1.0f, At(10, 0, 10));
    EXPECT_EQ(DateTimeToMs(b.Bar().EndDT), DateTimeToMs(At(10, 1, 0)));
    b.Feed(1.2f, At(10, 0, 40));
    b.Feed(0.8f, At(10, 0, 20)); // older than the close: High/Low only
    EXPECT_FLOAT_EQ(b.Bar().Close, 1.2f);
    EXPECT_FLOAT_EQ(b.Bar().Low, 0.8f);
    b.Feed(1.1f, At(10, 1, 0)); // exactly on the minute: closes the bar that ends there
    EXPECT_FLOAT_EQ(b.Bar().Close, 1.1f);
    EXPECT_TRUE(b.sink.Bars.empty());

    b.Feed(1.3f, At(10, 1, 0, 1)); // next minute: the bar is written, a new one starts
    ASSERT_EQ(b.sink.Bars.size(), 1u);
    const auto& w = b.sink.Bars[0];
    EXPECT_EQ(w.SymbolID, 1);
    EXPECT_EQ(DateTimeToMs(w.EndServer), DateTimeToMs(At(11, 1, 0))) << "server time, GMT+1";
    EXPECT_FLOAT_EQ(w.Open, 1.0f);
    EXPECT_FLOAT_EQ(w.High, 1.2f);
    EXPECT_FLOAT_EQ(w.Low, 0.8f);
    EXPECT_FLOAT_EQ(w.Close, 1.1f);
    EXPECT_FLOAT_EQ(b.Bar().Open, 1.3f);

    b.Feed(5.0f, At(10, 0, 50)); // a quote of an earlier minute does not restart the bar
    EXPECT_FLOAT_EQ(b.Bar().High, 1.3f);
    EXPECT_EQ(DateTimeToMs(b.Bar().EndDT), DateTimeToMs(At(10, 2, 0)));

    // The quote database's timer writes the bar once its minute has passed.
    EXPECT_EQ(b.cache->FlushOpenBars(At(10, 1, 59)), 0);
    EXPECT_EQ(b.cache->FlushOpenBars(At(10, 2, 0)), 1);
    EXPECT_EQ(b.cache->FlushOpenBars(At(10, 2, 1)), 0) << "written once";
    ASSERT_EQ(b.sink.Bars.size(), 2u);

    // Late quotes of the written minute are merged and the bar is written again.
    b.Feed(1.5f, At(10, 1, 30));
    ASSERT_EQ(b.sink.Bars.size(), 3u);
    EXPECT_FLOAT_EQ(b.sink.Bars[2].High, 1.5f);
    EXPECT_FLOAT_EQ(b.sink.Bars[2].Close, 1.5f);
    b.Feed(1.25f, At(10, 1, 20));
    ASSERT_EQ(b.sink.Bars.size(), 4u);
    EXPECT_FLOAT_EQ(b.sink.Bars[3].Low, 1.25f);
    EXPECT_FLOAT_EQ(b.sink.Bars[3].Close, 1.5f) << "an older late quote does not move the close";
    EXPECT_FLOAT_EQ(b.sink.Bars[3].Open, 1.3f);

    // Without a working store nothing is written; the next minute starts anyway.
    b.sink.Ready = false;
    b.Feed(1.4f, At(10, 2, 30));
    b.Feed(1.6f, At(10, 3, 30));
    EXPECT_EQ(b.sink.Bars.size(), 4u);
    EXPECT_FLOAT_EQ(b.Bar().Open, 1.6f);
}

TEST(OpenBars, StoreWritesTheOpenMinutesOnceAtItsEnd)
{
    Bars b;
    b.Feed(1.0f, At(10, 0, 10), 1);
    b.Feed(2.0f, At(10, 0, 20), 3);
    b.Feed(2.5f, At(10, 1, 20), 3); // writes symbol 3's first minute through the sink
    ASSERT_EQ(b.sink.Bars.size(), 1u);
    b.sink.Ready = false; // the store's own stop writes whatever the readiness
    TRecordingBarSink last;
    EXPECT_EQ(b.cache->WriteUnwritten(last), 2);
    EXPECT_EQ(b.cache->WriteUnwritten(last), 0) << "written once";
    ASSERT_EQ(last.Bars.size(), 2u);
    EXPECT_EQ(last.Bars[0].SymbolID, 1);
    EXPECT_EQ(last.Bars[1].SymbolID, 3);
    EXPECT_FLOAT_EQ(last.Bars[1].Open, 2.5f);
    b.cache->Clear();
    EXPECT_EQ(b.cache->Get(1), nullptr);
}

TEST(OpenBars, QuotesTheCacheCannotTakeAreLoggedOrPassedOver)
{
    Bars b;
    b.Feed(1.0f, At(10, 0, 10), 0);
    b.Feed(std::numeric_limits<float>::quiet_NaN(), At(10, 0, 10), 1);
    b.Feed(1.0f, std::numeric_limits<double>::infinity(), 1);
    EXPECT_EQ(b.cache->Get(0), nullptr);
    EXPECT_EQ(b.cache->Get(1), nullptr);
    EXPECT_EQ(b.cache->Get(-1), nullptr);
    // A symbol ID beyond what an indexed list may hold: one error line, nothing stored.
    b.Feed(1.0f, At(10, 0, 10), TArIndexLimit + 1);
    EXPECT_EQ(b.cache->Get(TArIndexLimit + 1), nullptr);
    const QStringList lines = b.LogLines("Service2.log");
    EXPECT_EQ(lines.filter("MakeBar").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(b.cache->FlushOpenBars(At(11, 0, 0)), 0);
}
