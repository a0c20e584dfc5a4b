// The Excel RTD publisher: the "Symbols" list and the value texts in the registry layer's
// file, names that cannot be stored, and a store that fails.
#include "FeedsPrint.h"
#include "feeds/sr_RTDServer.h"
#include "model/mn_Symbols.h"
#include "platform/pl_IniRegistry.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

/// A registry whose writes fail.
class TFailingRegistry : public TFakeRegistry {
public:
    int Writes = 0;
    bool WriteValue(TRegRoot, const QString&, const QString&, const TRegValue&) override
    {
        ++Writes;
        return false;
    }
};

class Rtd : public ServiceFixture, public testing::Test {
protected:
    Rtd()
    {
        Model().SetSymbolDeleted(*Symbol(5), true);
        Model().SetSymbolDeleted(*Symbol(4), true);
        rtd = Make<TSrRTDServer>(4);
    }
    ~Rtd() override { Services().Clear(); }
    QString value(const QString& name)
    {
        TIniRegistry reg(TIniRegistry::DefaultFileName());
        TRegValue v;
        if (!reg.ReadValue(TRegRoot::CurrentUser, TSrRTDServer::KeyName(), name, v))
            return QStringLiteral("<missing>");
        return v.text;
    }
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
    TSrRTDServer* rtd = nullptr;
};

TEST_F(Rtd, StartWritesTheSymbolsAndSaysTheLibrariesAreNotRegistered)
{
    rtd->Start();
    EXPECT_EQ(rtd->Status, 1);
    EXPECT_EQ(value(QStringLiteral("Symbols")), QStringLiteral("EURUSD,GBPUSD,USDJPY"));
    EXPECT_TRUE(LogLines(rtd->LogFileName).join('\n').contains(QStringLiteral("regsvr32 is not available")));
    // The file keeps the registry's key layout.
    const QByteArray file = Dir().Read(QStringLiteral("Registry.ini"));
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Dunmeade\\Marrowind\\RTD]")) << file.constData();
}

TEST_F(Rtd, AQuoteWritesItsSymbolsValue)
{
    rtd->Start();
    auto q = quote(1, 1.2345f, 1.2347f);
    rtd->QuoteProcess(q);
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
    EXPECT_EQ(value(QStringLiteral("Symbols")), QStringLiteral("EURUSD,USD,JPY"));
    EXPECT_TRUE(LogLines(rtd->LogFileName).join('\n').contains(QStringLiteral("USD,JPY holds a \",\"")));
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
    }
    EXPECT_EQ(r->Writes, 4);
    const QStringList errors = MainLog.Lines.filter(QStringLiteral("cannot write"));
    EXPECT_EQ(errors.size(), 1);
}

} // namespace
