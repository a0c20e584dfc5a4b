/*
 * Builds the services' test world on a temporary work folder: the constructor puts a fake sound,
 * an in-memory log and fixed server time in place before it fills the symbol model. Tests then
 * make services, feed them with Quote, and read results from TRecordingService or the log lines.
 */
#include "support/ServiceFixture.h"

#include "services/sr_ServerTime.h"

TRecordingService::TRecordingService()
{
    NeedData = 1;
}

// Copies the fields it needs and leaves PQuote with the caller.
void TRecordingService::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    Received.push_back({PQuote->SymbolName, PQuote->SymbolID, PQuote->Service, PQuote->Value1});
}

ServiceFixture::ServiceFixture()
{
    auto sound = std::make_unique<TFakeSound>();
    // Taken before the move, after which the context owns the sound.
    Sound = sound.get();
    dir_.Context().SetSound(std::move(sound));
    dir_.Context().MainLogSink = &MainLog;
    Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
    TSymbolModel& m = Model();
    Dunmeade = m.AddSynonym(std::make_unique<TSynonym>(1, QStringLiteral("DUNMEADE"), 0));
    Signal = m.AddSynonym(std::make_unique<TSynonym>(2, QStringLiteral("SIGNAL"), 0));
    const char* names[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF"};
    for (int i = 0; i < 5; ++i) {
        TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(i + 1));
        m.SetSymbolName(*s, QLatin1String(names[i]));
        s->SetRound(i == 2 ? 2 : 4);
        m.AddLink(*Dunmeade, *s, QLatin1String(names[i]));
    }
    m.AddLink(*Signal, *Symbol(1), QStringLiteral("EUR/USD"));
}

ServiceFixture::~ServiceFixture()
{
    // The services go while the context in dir_ still exists; members are destroyed only after
    // this body.
    Services().Clear();
    dir_.Context().MainLogSink = nullptr;
}

TSymbol* ServiceFixture::Symbol(int id)
{
    return static_cast<TSymbol*>(dir_.Context().Symbols().SymbolIndex().Get(id));
}

std::unique_ptr<TQuote> ServiceFixture::Quote(const QString& name, float bid, TDateTime dt, int sourceID, int symbolID)
{
    auto q = std::make_unique<TQuote>();
    q->SymbolName = name;
    q->SymbolID = symbolID;
    q->Value1 = bid;
    q->Value2 = bid + 0.0002f;
    q->DT = dt;
    q->Service = sourceID;
    return q;
}

// A missing log file gives an empty list, because Read then returns no bytes.
QStringList ServiceFixture::LogLines(const QString& file) const
{
    return QString::fromUtf8(dir_.Read(QStringLiteral("Log/") + file))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
