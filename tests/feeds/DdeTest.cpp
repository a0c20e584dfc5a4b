// The DDE server: its name, the item table in creation order, the value texts after a quote,
// items that cannot be made, and a system without DDE.
#include "FeedsPrint.h"
#include "feeds/sr_DDEServer.h"
#include "model/mn_Symbols.h"
#include "platform/pl_DdeTransport.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>
#include <map>

namespace {

/// A DDE transport that records what the server makes and the texts it sets.
class TRecordingDde : public IDdeTransport {
public:
    QString Server;
    QStringList Topics;
    QStringList Items;
    std::map<QString, QString> Texts; // "TOPIC/ITEM" -> text
    // Holds item names without their topic, so a listed name is refused under whichever topic it
    // is requested.
    QStringList Refuse;
    // Counts the calls, because the map looks the same after a text is set a second time.
    int Sets = 0;
    bool Available(QString&) const override { return true; }
    bool CreateTopic(const QString& serverName, const QString& topic, QString&) override
    {
        Server = serverName;
        Topics << topic;
        return true;
    }
    bool CreateItem(const QString& topic, const QString& item, QString& error) override
    {
        if (Refuse.contains(item)) {
            error = QStringLiteral("refused");
            return false;
        }
        Items << topic + '/' + item;
        return true;
    }
    void SetItemText(const QString& topic, const QString& item, const QString& text) override
    {
        ++Sets;
        Texts[topic + '/' + item] = text;
    }
    // The texts and the call counter are kept; only the topics and items go.
    void Clear() override
    {
        Topics.clear();
        Items.clear();
    }
};

// The folder is cut off first, at either kind of slash, so the dot in /opt/a.b does not count. The
// name then ends at its first dot, which turns mv.new.exe into mv.
TEST(DdeServerName, IsTheFileNameUpToItsFirstDot)
{
    const std::pair<const char*, const char*> rows[]
        = {{"/opt/mw/Marrowind", "Marrowind"}, {"/opt/mw/Marrowind.exe", "Marrowind"},
            {"C:\\Program Files\\MV\\mv.new.exe", "mv"}, {"/opt/a.b/Marrowind.beta.bin", "Marrowind"}};
    for (const auto& [path, name] : rows)
        EXPECT_EQ(TSrDDEServer::ServerName(QLatin1String(path)), QLatin1String(name)) << path;
}

// Builds a server for two live symbols, 1 and 6, on top of the recording transport. The service
// base is listed first, so its model is ready when this constructor runs.
class Dde : public ServiceFixture, public testing::Test {
protected:
    Dde()
    {
        dde = Make<TSrDDEServer>(4);
        auto t = std::make_unique<TRecordingDde>();
        // The server takes ownership in the next step, so the plain pointer is taken before the
        // move. It is valid only until the server's transport is replaced.
        rec = t.get();
        dde->Transport = std::move(t);
        dde->ExePath = QStringLiteral("/opt/mw/Marrowind");
        // Only two symbols keep things short.
        for (int id : {2, 3, 4, 5})
            Model().SetSymbolDeleted(*Symbol(id), true);
        TSymbol* jpy = Model().AddSymbol(std::make_unique<TSymbol>(6));
        Model().SetSymbolName(*jpy, QStringLiteral("USDJPY2"));
        // This link gives the symbol the name under which its items are published; a symbol
        // without one gets no items.
        Model().AddLink(*Dunmeade, *jpy, QStringLiteral("USDJPY2"));
        // The rounding sets the decimals in the texts: 3 gives 151.500 for this symbol, and 5
        // gives 1.23456 for symbol 1.
        jpy->SetRound(3);
        Symbol(1)->SetRound(5);
    }
    // Clears the services while the fixture's base is still whole.
    ~Dde() override { Services().Clear(); }

    std::unique_ptr<TQuote> quote(int id, float bid, float ask)
    {
        auto q = Quote(Symbol(id) ? Symbol(id)->DMName : QString(), bid, EncodeDateTime(2024, 3, 13, 9, 5, 7), 2, id);
        q->Symbol = Model().SymbolByID(id);
        q->Value2 = ask;
        TSymbolBasic* s = q->Symbol;
        s->DayO = bid - 0.001f;
        s->DayH = ask + 0.002f;
        s->DayL = bid - 0.003f;
        // The quote itself carries 09:05:07, but the time item is expected to show 12:05:07, so
        // the date and time texts come from the symbol's day data. The day prices are set on the
        // symbol too: a bid of 1.23456 gives an open of 1.23356.
        s->DayDT = EncodeDateTime(2024, 3, 13, 12, 5, 7);
        return q;
    }
    TSrDDEServer* dde = nullptr;
    TRecordingDde* rec = nullptr;
};

TEST_F(Dde, ItemsAreCreatedTopicByTopicWithAllLast)
{
    dde->Start();
    EXPECT_EQ(dde->Status, 1);
    EXPECT_EQ(rec->Server, QStringLiteral("Marrowind"));
    EXPECT_EQ(rec->Topics, TSrDDEServer::Topics());
    // Eight topics have an item for each of the two symbols, and four topics have an ALL item,
    // which makes 20. Within a topic ALL comes after the symbols, and TALL has nothing else.
    const QStringList expected{"TBID/EURUSD", "TBID/USDJPY2", "TBID/ALL", "TASK/EURUSD", "TASK/USDJPY2", "TASK/ALL",
        "TTIME/EURUSD", "TTIME/USDJPY2", "TDATE/EURUSD", "TDATE/USDJPY2", "TOPEN/EURUSD", "TOPEN/USDJPY2",
        "THIGH/EURUSD", "THIGH/USDJPY2", "TLOW/EURUSD", "TLOW/USDJPY2", "TPRICE/EURUSD", "TPRICE/USDJPY2", "TPRICE/ALL",
        "TALL/ALL"};
    EXPECT_EQ(rec->Items, expected);
    dde->Stop();
    // Stopping empties the server's own table and clears the transport as well.
    EXPECT_TRUE(dde->DIList.empty());
    EXPECT_TRUE(rec->Items.isEmpty());
}

TEST_F(Dde, AQuoteSetsTheSymbolsItemsAndTheAllItems)
{
    dde->Start();
    auto q = quote(1, 1.23456f, 1.23466f);
    dde->QuoteProcess(q);
    EXPECT_EQ(rec->Texts["TBID/EURUSD"], QStringLiteral("1.23456"));
    EXPECT_EQ(rec->Texts["TASK/EURUSD"], QStringLiteral("1.23466"));
    EXPECT_EQ(rec->Texts["TTIME/EURUSD"], QStringLiteral("12:05:07"));
    EXPECT_EQ(rec->Texts["TDATE/EURUSD"], QStringLiteral("13.03.2024"));
    EXPECT_EQ(rec->Texts["TOPEN/EURUSD"], QStringLiteral("1.23356"));
    EXPECT_EQ(rec->Texts["THIGH/EURUSD"], QStringLiteral("1.23666"));
    EXPECT_EQ(rec->Texts["TLOW/EURUSD"], QStringLiteral("1.23156"));
    EXPECT_EQ(rec->Texts["TPRICE/EURUSD"], QStringLiteral("1.23456/1.23466"));
    EXPECT_EQ(rec->Texts["TBID/ALL"], QStringLiteral("EURUSD 1.23456"));
    EXPECT_EQ(rec->Texts["TASK/ALL"], QStringLiteral("EURUSD 1.23466"));
    EXPECT_EQ(rec->Texts["TPRICE/ALL"], QStringLiteral("EURUSD 1.23456/1.23466"));
    EXPECT_EQ(
        rec->Texts["TALL/ALL"], QStringLiteral("EURUSD 1.23456 1.23466 13.03.2024 12:05:07 1.23356 1.23666 1.23156"));
    // Counting the key avoids the index operator, which would insert an empty text.
    EXPECT_EQ(rec->Texts.count("TBID/USDJPY2"), 0u);
    // The ALL items follow the latest quote of any symbol; the other symbol's items stay.
    auto j = quote(6, 151.5f, 151.52f);
    dde->QuoteProcess(j);
    EXPECT_EQ(
        rec->Texts["TALL/ALL"], QStringLiteral("USDJPY2 151.500 151.520 13.03.2024 12:05:07 151.499 151.522 151.497"));
    EXPECT_EQ(rec->Texts["TBID/EURUSD"], QStringLiteral("1.23456"));
    // The same texts again are not sent again.
    const int sets = rec->Sets;
    dde->QuoteProcess(j);
    // The texts are compared before sending, so an unchanged quote causes no call at all, not even
    // for the ALL items.
    EXPECT_EQ(rec->Sets, sets);
}

TEST_F(Dde, RefusedAndNamelessItemsAreSkippedTheRestAreMade)
{
    // Both changes must come before the start, when the items are made. EURUSD then has no name to
    // publish and USDJPY2 is refused, so the ALL items are the only ones left.
    Symbol(1)->DMName.clear();
    rec->Refuse = {QStringLiteral("USDJPY2")};
    dde->Start();
    EXPECT_EQ(rec->Items, (QStringList{"TBID/ALL", "TASK/ALL", "TPRICE/ALL", "TALL/ALL"}));
    const QString log = LogLines(dde->LogFileName).join('\n');
    // The log line joins the topic, the item and the error text returned by the transport.
    EXPECT_TRUE(log.contains(QStringLiteral("TBID USDJPY2: refused")));
    EXPECT_TRUE(log.contains(QStringLiteral("без имени для программ")));
}

TEST_F(Dde, WithoutDdeTheServiceSaysSoAndStops)
{
    // Assigning the new transport destroys the recording one, so rec must not be used in this test
    // from here on.
    dde->Transport = std::make_unique<TNullDdeTransport>();
    dde->Start();
    EXPECT_EQ(dde->Status, 0);
    EXPECT_EQ(dde->FComment, QStringLiteral("Сервис DDE на этой системе недоступен"));
    EXPECT_TRUE(dde->DIList.empty());
}

} // namespace
