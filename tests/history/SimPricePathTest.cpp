// The two simulators follow one price path: the history-server simulator's bar of a minute and
// the quote-server simulator's live quotes of that minute agree (the quotes lie within the bar,
// the first and last give its open and close), at realistic levels for each symbol.
#include "HistoryServerSim.h"
#include "QuoteServerSim.h"
#include "qbase/HistoryFixture.h"
#include "services/sr_ServerTime.h"

#include <QSet>

namespace {

struct Pair {
    const char* historyName; ///< the history files' ticker
    const char* liveName; ///< the name the program asks the quote server for
    double low, high; ///< where the level stays
    double step; ///< the price step (the symbol's decimals)
};

const Pair Pairs[] = {
    {"EURUSD", "EUR", 1.04, 1.11, 0.0001},
    {"USDJPY", "JPY", 140, 160, 0.01},
    {"XAUUSD", "XAU", 1900, 2170, 0.1},
    {"GBPJPY", "GBPJPY", 175, 205, 0.01},
};

} // namespace

TEST(SimulatorPricePath, HistoryBarsAndLiveQuotesAgreeMinuteByMinute)
{
    const TFixedServerTime zone(0, 60); // server time one hour ahead of GMT
    THistoryServerSim history(7);
    history.Zone = &zone;
    TQuoteServerSimOptions options;
    options.Seed = 7;
    TQuoteServerSim live(options);
    history.Symbols.clear();
    for (const Pair& p : Pairs)
        history.Symbols << QString::fromLatin1(p.historyName);

    // two hours of a Wednesday, server time
    const std::vector<TSimBar> bars = history.Bars(At(2024, 3, 13, 9), At(2024, 3, 13, 11));
    ASSERT_EQ(bars.size(), 4u * 120);
    std::vector<QSet<float>> closes(std::size(Pairs));
    for (size_t i = 0; i < bars.size(); ++i) {
        const TSimBar& b = bars[i];
        const Pair& p = Pairs[b.Symbol];
        const QString name = QString::fromLatin1(p.liveName);
        const TDateTime gmtEnd = zone.Gmt1ToGmt(b.End);
        // the quotes of every second of the minute (end - 60 s, end]
        for (int s = 1; s <= 60; ++s) {
            const float q = float(live.QuotePrice(name, gmtEnd - (60 - s) / 86400.0));
            ASSERT_GE(q, b.L) << p.historyName << " " << FormatDateTime("hh:nn", b.End).toStdString() << " +" << s;
            ASSERT_LE(q, b.H) << p.historyName << " " << FormatDateTime("hh:nn", b.End).toStdString() << " +" << s;
        }
        EXPECT_EQ(float(live.QuotePrice(name, gmtEnd - 59.0 / 86400)), b.O) << p.historyName;
        EXPECT_EQ(float(live.QuotePrice(name, gmtEnd)), b.C) << p.historyName;
        // realistic levels on the symbol's own price steps
        EXPECT_GE(b.L, p.low) << p.historyName;
        EXPECT_LE(b.H, p.high) << p.historyName;
        const double steps = double(b.C) / p.step;
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << p.historyName << " " << b.C;
        closes[size_t(b.Symbol)].insert(b.C);
        // one minute opens near where the one before closed: no jumps
        if (i > 0 && bars[i - 1].Symbol == b.Symbol)
            EXPECT_LT(std::abs(b.O - bars[i - 1].C), b.C * 0.002f) << p.historyName;
    }
    // the prices move on every symbol's own scale (yen pairs in hundredths, gold in tenths)
    for (size_t s = 0; s < std::size(Pairs); ++s)
        EXPECT_GE(closes[s].size(), 15) << Pairs[s].historyName;
}

TEST(SimulatorPricePath, SameSeedSamePathOtherSeedAnother)
{
    const TPricePath a(3, QStringLiteral("EUR")), b(3, QStringLiteral("eurusd")), c(4, QStringLiteral("EURUSD"));
    const int64_t end = DateTimeToMs(At(2024, 3, 13, 10));
    int differ = 0;
    for (int m = 0; m < 30; ++m) {
        const TPathBar x = a.MinuteBar(end + m * MSecsPerMinute), y = b.MinuteBar(end + m * MSecsPerMinute);
        EXPECT_EQ(x.C, y.C);
        EXPECT_EQ(x.H, y.H);
        differ += x.C != c.MinuteBar(end + m * MSecsPerMinute).C ? 1 : 0;
    }
    EXPECT_GT(differ, 20);
}

TEST(SimulatorPricePath, WeekendBarsOnlyWhenAsked)
{
    THistoryServerSim history(7);
    const TFixedServerTime zone(0, 60);
    history.Zone = &zone;
    history.Symbols = {QStringLiteral("EURUSD")};
    EXPECT_TRUE(history.Bars(At(2024, 3, 16), At(2024, 3, 18)).empty()); // Saturday and Sunday
    history.WeekendBars = true;
    EXPECT_EQ(history.Bars(At(2024, 3, 16), At(2024, 3, 18)).size(), 2u * 1440);
}
