/*
 * Generates quotes for five pairs on each timer pass while the service is working and sends them
 * down the quote road with QuotePost. The walk values live in the shared service globals, so they
 * outlast a stop and start of the service. The tables here and PairNames are read with the same
 * index, so their order must match.
 */
#include "services/sr_RND.h"

#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"

#include <QRandomGenerator>
#include <cmath>

const char* const TSrRND::PairNames[5] = {"GBPUSD", "EURUSD", "AUDUSD", "USDCHF", "USDJPY"};

namespace {
const char* const baseNames[5] = {"GBP", "EUR", "AUD", "CHF", "JPY"};
const float bidOffsets[5] = {0.0f, 0.02f, 0.02f, 0.05f, 0.05f};
} // namespace

TSrRND::TSrRND()
{
    qServer = true;
    Default(QStringLiteral("DUNMEADE"), QStringLiteral("RND"));
    svFloat(&TimerTick, QStringLiteral("TimerTick"), 1);
}

int TSrRND::TimerIntervalMs(float timerTick)
{
    if (!std::isfinite(timerTick) || timerTick <= 0)
        return 1000;
    // 0.5 gives 500 ms, and 0.001 gives 1 ms, which is raised to 10. Limiting the value as a
    // double keeps the conversion to int in range.
    const double ms = std::round(double(timerTick) * 1000.0);
    if (ms < 10)
        return 10;
    if (ms > double(MSecsPerDay))
        return int(MSecsPerDay);
    return int(ms);
}

void TSrRND::Start()
{
    TService::Start();
    SetTimerInterval(TimerIntervalMs(TimerTick));
    gTimer.start();
}

void TSrRND::ApplyTimerTick()
{
    SetTimerInterval(TimerIntervalMs(TimerTick));
}

void TSrRND::Timer()
{
    gTimer.stop();
    try {
        if (Status == 1) {
            float* walk = Services().RndWalk;
            // Posting runs other code that may stop the service, so Status is checked before each
            // pair.
            for (int i = 0; i < 5 && Status == 1; ++i) {
                float& w = walk[i];
                // 0 marks a walk without a start value. It starts from the symbol's day bid if
                // there is one, else from 100 for the last pair and 1 for the others.
                if (w == 0) {
                    TSymbolBasic* s = nullptr;
                    if (FindSymbol(nullptr, s, QLatin1String(baseNames[i])) && s)
                        w = s->DayBid;
                    if (w == 0 || !std::isfinite(w))
                        w = i == 4 ? 100.0f : 1.0f;
                }
                std::unique_ptr<TQuote> q;
                QuoteCreate(q);
                q->SymbolName = QLatin1String(PairNames[i]);
                const int r = int(QRandomGenerator::global()->bounded(11));
                // r - 5 runs from -5 to 5, so a step is at most 0.0005, or 0.005 for the last
                // pair.
                w += float(r - 5) / (i == 4 ? 1000.0f : 10000.0f);
                q->Value1 = w - bidOffsets[i];
                q->Value2 = q->Value1 + 0.0005f;
                q->SetStream(StreamName);
                QuotePost(q);
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".gTimer: ") + QString::fromUtf8(e.what()));
    }
    // The base pass runs even after a failure above.
    TService::Timer();
}
