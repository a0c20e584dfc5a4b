// Rules of the TradeStation service beyond its requests and answers: a new service is given no
// naming scheme, and a failure inside a callback reaches the service's error log by name.
#include "feeds/TsTestSupport.h"

#include <gtest/gtest.h>

using TsServiceRules = TsFixture;

TEST_F(TsServiceRules, ANewServiceTakesNoNamingScheme)
{
    // The maker's scheme exists and is what most other services start with.
    bool dunmeade = false;
    for (const auto& syn : Dir().Context().Symbols().SynonymList())
        dunmeade = dunmeade || syn->UpperName() == QStringLiteral("DUNMEADE");
    ASSERT_TRUE(dunmeade);
    TsrTS* ts = makeTs();
    EXPECT_EQ(ts->SynonymID, 0);
    EXPECT_EQ(ts->NeedSyn, nullptr);
    EXPECT_TRUE(Services().Ini().ReadBool(ts->Sini, QStringLiteral("ServiceCreate"), false));
    EXPECT_EQ(Services().Ini().ReadInteger(ts->Sini, QStringLiteral("SynonymID"), 0), 0);
}

TEST_F(TsServiceRules, AFailureInsideACallbackIsLoggedWithItsNameAndFreesTheTimers)
{
    TsrTS* ts = makeTs();
    ts->Start();
    ASSERT_EQ(ts->Status, 1);
    struct Case {
        int Option;
        const char* Name;
    };
    const Case cases[]
        = {{23, "R_REALTIME"}, {19, "R_HISTORY"}, {32, "S_SNAPSHOT"}, {33, "S_SYMBOLLIST"}, {20, "S_REALTIME"}};
    const QByteArray req = HistoryRequestBytes({2, 1, 45364.0, 45365.0});
    // The clock the callbacks stamp their calls with fails.
    const auto clock = ts->Requests.Now;
    ts->Requests.Now = []() -> int64_t { throw std::runtime_error("clock unreadable"); };
    for (const Case& c : cases)
        Fire(c.Option, 7, "EURUSD", c.Option == 19 ? req.constData() : nullptr);
    ts->Requests.Now = clock;
    EXPECT_FALSE(ts->Requests.InCallback()) << "the timers are not kept waiting";
    passes(ts);
    const QString log = LogLines(ts->LogFileName).join('\n');
    for (const Case& c : cases)
        EXPECT_TRUE(
            log.contains(ts->Caption + QLatin1Char('.') + QLatin1String(c.Name) + QStringLiteral(": clock unreadable")))
            << c.Name << "\n"
            << log.toStdString();
}
