#pragma once
// Services on a temporary work folder: a few symbols with "DUNMEADE" links, fixed time offsets
// (local GMT+3, server GMT+1), and helpers that construct services under a chosen ID.
#include "model/mn_Symbols.h"
#include "services/sr_Object.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <QString>
#include <memory>
#include <vector>

/// A sink that keeps copies of what its queue timer hands it.
class TRecordingService : public TService {
public:
    TRecordingService();
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;
    struct Got {
        QString SymbolName;
        int SymbolID = 0;
        int Service = 0;
        float Bid = 0;
    };
    std::vector<Got> Received;
};

/// A bar sink that records the bars written.
class TRecordingBarSink : public IBarSink {
public:
    struct Bar {
        int SymbolID;
        TDateTime EndServer;
        float Open, High, Low, Close;
    };
    bool Ready = true;
    std::vector<Bar> Bars;
    bool BarSinkReady() const override { return Ready; }
    void PutBar(int symbolID, TDateTime endServer, float open, float high, float low, float close) override
    {
        Bars.push_back({symbolID, endServer, open, high, low, close});
    }
};

class ServiceFixture {
public:
    ServiceFixture();
    ~ServiceFixture();

    TestWorkDir& Dir() { return dir_; }
    TSymbolModel& Model() { return dir_.Context().Symbols(); }
    /// Synonym 1 "DUNMEADE" and 2 "SIGNAL".
    TSynonym* Dunmeade = nullptr;
    TSynonym* Signal = nullptr;
    /// Symbols 1 EURUSD, 2 GBPUSD, 3 USDJPY, 4 AUDUSD, 5 USDCHF (links in "DUNMEADE" by the same
    /// names; "SIGNAL" knows only EURUSD as "EUR/USD").
    TSymbol* Symbol(int id);

    /// Constructs a service of class T under ID id and adds it to ServiceList.
    template <class T> T* Make(int id)
    {
        Services().NewServiceID = id;
        auto* s = new T();
        Services().Add(s);
        return s;
    }
    /// A quote of the given name (or ID), bid and GMT time, from service sourceID.
    static std::unique_ptr<TQuote> Quote(const QString& name, float bid, TDateTime dt, int sourceID, int symbolID = 0);
    /// The lines of Log/<file> of the work folder.
    QStringList LogLines(const QString& file) const;

    /// Main-log lines (errors included) since the fixture began.
    TMemoryLogSink MainLog;
    TFakeSound* Sound = nullptr;

private:
    TestWorkDir dir_;
};
