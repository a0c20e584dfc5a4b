#pragma once
// A History Database service on a temporary work folder: a manual clock (local time = GMT),
// server time one hour ahead, a few symbols, a store opened without the worker-thread check,
// and a scripted history download service.
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"
#include "support/TestWait.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

/// The history download service as a script: records what it was asked.
class TFakeHistoryDownload : public IHistoryDownload {
public:
    bool Working() const override { return working; }
    int NoDataTime() const override { return noDataTime; }
    void SetFirstQText(TDateTime t) override { firstQ.push_back(t); }
    TDateTime HistTextDT() const override { return histTextDT; }
    void SetHistTextDT(TDateTime t) override { histTextDT = t; }
    void DownloadTXT() override { ++downloads; }
    void lgc(const QString& text) override { lines << text; }
    void RefreshIntervalPanels() override { ++refreshes; }
    void ShowSettings() override { ++shown; }

    bool working = true;
    int noDataTime = 5;
    TDateTime histTextDT = 0;
    std::vector<TDateTime> firstQ;
    int downloads = 0;
    int refreshes = 0;
    int shown = 0;
    QStringList lines;
};

inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

class HistoryFixture : public testing::Test {
protected:
    /// Symbol IDs of the fixture.
    static constexpr int EUR = 1;
    static constexpr int GBP = 2;
    static constexpr int ServiceID = 7;

    HistoryFixture()
    {
        wd.Clock().SetLocal(At(2024, 3, 13, 10, 0), 0);
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        addSymbol(EUR, "EURUSD");
        addSymbol(GBP, "GBPUSD");
    }
    ~HistoryFixture() override { Services().Clear(); }

    void addSymbol(int id, const char* name)
    {
        TSymbolModel& m = AppContext().Symbols();
        m.SetSymbolName(*m.AddSymbol(std::make_unique<TSymbol>(id)), QString::fromLatin1(name));
    }

    /// A new service (owned by the framework) whose check answers at once with checkCode
    /// (0: no check, missing files are made).
    TSrQBase* makeService(int checkCode = 0, int id = ServiceID)
    {
        Services().NewServiceID = id;
        auto* s = new TSrQBase;
        Services().Add(s);
        s->SetStartCheck([checkCode](const QString&, std::function<void(int)> done) { done(checkCode); });
        return s;
    }
    TSrQBase* startService()
    {
        TSrQBase* s = makeService();
        s->Start();
        EXPECT_EQ(s->Status, 1);
        return s;
    }

    /// Feeds one quote (GMT time) to the service as its queue timer would.
    static void quote(TSrQBase& s, int symbolID, TDateTime gmt, float bid)
    {
        auto q = std::make_unique<TQuote>();
        q->SymbolID = symbolID;
        q->Symbol = AppContext().Symbols().SymbolByID(symbolID);
        q->SymbolName = q->Symbol ? q->Symbol->Name() : QString();
        q->DT = gmt;
        q->Value1 = bid;
        q->Value2 = bid + 0.0002f;
        s.QuoteProcess(q);
    }
    /// Sets the clock (local = GMT) and runs one timer pass.
    void timerAt(TSrQBase& s, TDateTime gmt)
    {
        wd.Clock().SetLocal(gmt, 0);
        s.Timer();
    }

    /// The stored one-minute bar ending at serverEnd, or {-1...} when its day is missing.
    static RdbBar storedMinute(TSrQBase& s, int symbolID, TDateTime serverEnd)
    {
        int day = 0, slot = 0;
        QBaseMinuteSlot(serverEnd, day, slot);
        PldDay p = nullptr;
        if (!s.QBase() || !s.QBase()->FindDay(symbolID, double(day), false, p, true, true) || !p->Data)
            return RdbBar{-1, -1, -1, -1};
        return p->Data->m1[slot];
    }

    /// Runs the event loop until done() holds (tests only; bounded).
    static bool waitFor(const std::function<bool()>& done, int ms = TestWaitMs) { return WaitUntil(done, ms); }

    TestWorkDir wd;
};
