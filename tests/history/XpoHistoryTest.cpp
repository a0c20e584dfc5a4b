// GlobalServer's XPO history: the download service is the GlobalServer Portal Client's history
// while it lives. GlobalServer logs on to the data server over 127.0.0.1; the first quote of a
// run asks for the missed XPO history, a quiet minute moves the XPO dates on, and a pause of
// NoDataTime minutes starts a new run.
#include "PortalTestClient.h"
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakeDesktop.h"
#include "support/PortalServerSetup.h"
#include "support/ServiceFixture.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

namespace {

class XpoHistory : public ::testing::Test {
protected:
    ServiceFixture fx;
    TsrPortalServer* server = nullptr;
    TRecordingService* source = nullptr;
    TsrHistoryServer* history = nullptr;
    std::unique_ptr<TPortalTestClient> client;
    int xpoRequests = 0;

    XpoHistory()
    {
        const TPortalServerSetup s = MakePortalServerOnQuotes(fx);
        source = s.source;
        server = s.server;
        server->Start();
        const QString sec = QStringLiteral("Service_3");
        Services().Ini().WriteBool(sec, "HistBID", true);
        Services().Ini().WriteBool(sec, "HistInet", false);
        Services().Ini().WriteDateTime(sec, "HistBidDT", EncodeDateTime(2026, 12, 9, 8, 0, 0));
        history = fx.Make<TsrHistoryServer>(3);
        QObject::connect(history, &TService::LogLine, [this](const QString& l) {
            if (l.contains(QStringLiteral("Portal Client: XPO")))
                ++xpoRequests;
        });
    }
    ~XpoHistory() override
    {
        client.reset();
        Services().Clear();
    }
    void advance(double minutes) { fx.Dir().Clock().SetLocal(fx.Dir().Clock().NowLocal() + minutes / 1440.0, -180); }
    void quote(float bid)
    {
        auto q = ServiceFixture::Quote(QStringLiteral("EURUSD"), bid, 46000.5, 1);
        source->QuotePost(q);
    }
    TsrPortalClient* portalClient()
    {
        for (TService* s : Services().ServiceList)
            if (auto* c = qobject_cast<TsrPortalClient*>(s))
                return c;
        return nullptr;
    }
    bool bidQueued() const
    {
        for (const auto& i : history->List.Items())
            if (i->FileType == 1)
                return true;
        return false;
    }
};

} // namespace

TEST_F(XpoHistory, GlobalServersFirstQuoteAfterAPauseAsksForTheMissedXpoHistory)
{
    ASSERT_EQ(Feeds().XpoHistory, static_cast<IXpoHistory*>(history));
    history->Start();
    ASSERT_EQ(history->Status, 1);
    history->List.Clear();
    history->f = nullptr;
    auto desktop = std::make_unique<TFakeDesktop>();
    desktop->Windows.insert(QStringLiteral("GlobalServer - Desktop Edition by Omega Research"));
    Feeds().SetDesktop(std::move(desktop));
    client = std::make_unique<TPortalTestClient>();
    client->ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
    client->LogOn(QStringLiteral("Omega Server"), 2);
    ASSERT_TRUE(WaitUntil([&] { return client->StatusNumbers.size() == 2; }));
    TsrPortalClient* pc = portalClient();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pc->Status == 1; }));

    // the first quote of the run: FirstQ_XPO is now and the missed bid history is queued
    const TDateTime start = fx.Dir().Clock().NowLocal();
    quote(1.1000f);
    ASSERT_TRUE(WaitUntil([&] { return xpoRequests == 1; }));
    EXPECT_NEAR(history->FirstQ_XPO, start, 1e-9);
    EXPECT_TRUE(bidQueued());

    // the dates move on only once they reach the run's first quote, at most once a minute
    history->SetHistBidDT(start);
    advance(2);
    quote(1.1001f);
    ASSERT_TRUE(WaitUntil([&] { return history->fHistBidDT > start; }));
    EXPECT_NEAR(history->fHistBidDT, fx.Dir().Clock().NowLocal(), 1e-9);

    // a quote within the run asks for nothing more; after a pause of NoDataTime minutes the next
    // two quotes end the run and start a new one with its own XPO request
    advance(1.5);
    quote(1.1002f);
    advance(double(history->NoDataTime()));
    quote(1.1003f);
    quote(1.1004f);
    ASSERT_TRUE(WaitUntil([&] { return xpoRequests == 2; }));

    // a restart of the download service starts a new run for the client as well
    history->Stop();
    history->Start();
    EXPECT_FALSE(pc->flSaveStart);
    quote(1.1005f);
    ASSERT_TRUE(WaitUntil([&] { return xpoRequests == 3; }));
    history->Stop();
}

TEST_F(XpoHistory, TheServiceIsGlobalServersHistoryOnlyWhileItLives)
{
    EXPECT_EQ(Feeds().XpoHistory, static_cast<IXpoHistory*>(history));
    Services().Delete(history);
    history = nullptr;
    EXPECT_EQ(Feeds().XpoHistory, nullptr);
}
