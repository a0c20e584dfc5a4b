/*
 * Turns a stream of bid quotes into one bar per symbol and passes finished bars to a sink. MakeBar
 * widens the current bar or, on a newer minute, writes it and starts afresh, while FlushOpenBars
 * writes bars whose minute has ended without waiting for another quote. The Written flag links
 * these paths: it keeps a bar from being flushed twice and tells MakeBar to send a changed bar
 * again. Bars hold GMT times, which are converted only when handed to the sink.
 */
#include "qbase/sr_OpenBarCache.h"

#include "model/mn_Const.h"
#include "services/sr_Object.h"
#include "services/sr_QuoteRoad.h"
#include "services/sr_ServerTime.h"

#include <cmath>

TOpenBarCache::TOpenBarCache(TService& owner)
    : owner_(owner)
{
}

TOpenBarCache::~TOpenBarCache() = default;

const TOpenBar* TOpenBarCache::Get(int symbolID) const
{
    if (symbolID < 0 || size_t(symbolID) >= bars_.size())
        return nullptr;
    return bars_[size_t(symbolID)].get();
}

void TOpenBarCache::Clear()
{
    bars_.clear();
}

// Without a ready sink it returns quietly and leaves Written as it was, so an unwritten bar stays
// due for a later flush.
void TOpenBarCache::writeBar(int symbolID, TOpenBar& bar)
{
    IBarSink* sink = Services().BarSink;
    if (!sink || !sink->BarSinkReady())
        return;
    sink->PutBar(symbolID, Services().Time().GmtToGmt1(bar.EndDT), bar.Open, bar.High, bar.Low, bar.Close);
    bar.Written = true;
}

void TOpenBarCache::MakeBar(const TQuote& RQuote)
{
    try {
        const int id = RQuote.SymbolID;
        if (id <= 0 || !IsValidDateTime(RQuote.DT) || !std::isfinite(RQuote.Value1))
            return;
        const float bid = RQuote.Value1;
        const TDateTime end = RoundUpMinute(RQuote.DT);
        // Replaces the whole bar, so Written and the old prices do not carry over into the new
        // minute.
        auto restart = [&](TOpenBar& bar) {
            bar = TOpenBar();
            bar.Open = bar.High = bar.Low = bar.Close = bid;
            bar.FirstDT = bar.LastDT = RQuote.DT;
            bar.EndDT = end;
        };
        TOpenBar* b = size_t(id) < bars_.size() ? bars_[size_t(id)].get() : nullptr;
        if (!b) {
            if (id > TArIndexLimit)
                TArPutFailed(id, nullptr, QStringLiteral("TAR.PUT: Index=%1 memory limit").arg(id));
            auto fresh = std::make_unique<TOpenBar>();
            restart(*fresh);
            if (size_t(id) >= bars_.size()) {
                const size_t need = size_t(id) + 1;
                // Reserving at least double the capacity spares a reallocation for each new
                // highest ID: at capacity 100, ID 100 needs 101 slots and reserves 200, while ID
                // 500 reserves 501.
                if (need > bars_.capacity())
                    bars_.reserve(std::max(need, bars_.capacity() * 2));
                bars_.resize(need);
            }
            bars_[size_t(id)] = std::move(fresh);
            return;
        }
        // Times are compared as whole milliseconds, so floating-point noise cannot split one
        // minute in two.
        const int64_t barEnd = DateTimeToMs(b->EndDT);
        const int64_t quoteEnd = DateTimeToMs(end);
        if (quoteEnd == barEnd) {
            // Quotes stamped with the same time close the bar in the order they came.
            if (DateTimeToMs(RQuote.DT) >= DateTimeToMs(b->LastDT)) {
                b->Close = bid;
                b->LastDT = RQuote.DT;
            }
            // The range widens even for a quote older than LastDT: after a close of 1.10 at
            // 10:00:40, a late 1.05 from 10:00:20 can lower Low but leaves Close at 1.10.
            if (bid < b->Low)
                b->Low = bid;
            if (bid > b->High)
                b->High = bid;
            // A late quote of a minute already written is merged into the stored bar.
            if (b->Written)
                writeBar(id, *b);
        } else if (quoteEnd > barEnd) {
            // Must come before the restart, which overwrites the finished minute's prices.
            if (!b->Written)
                writeBar(id, *b);
            restart(*b);
        }
        // A quote of a minute before the open bar's does not restart it.
    } catch (const std::exception& e) {
        owner_.Eo(owner_.Caption + QStringLiteral(".QuotePost.MakeBar: ") + whatText(e));
    }
}

int TOpenBarCache::FlushOpenBars(TDateTime nowGmt)
{
    int written = 0;
    const int64_t now = DateTimeToMs(nowGmt);
    for (size_t id = 0; id < bars_.size(); ++id) {
        TOpenBar* b = bars_[id].get();
        if (!b || b->Written || DateTimeToMs(b->EndDT) > now)
            continue;
        // Caught per bar, so one failed write does not keep the remaining symbols from being
        // flushed.
        try {
            writeBar(int(id), *b);
            // writeBar may have returned without writing, so the flag decides what is counted.
            if (b->Written)
                ++written;
        } catch (const std::exception& e) {
            owner_.Eo(owner_.Caption + QStringLiteral(".FlushOpenBars: ") + whatText(e));
        }
    }
    return written;
}

int TOpenBarCache::WriteUnwritten(IBarSink& sink)
{
    int written = 0;
    for (size_t id = 0; id < bars_.size(); ++id) {
        TOpenBar* b = bars_[id].get();
        if (!b || b->Written)
            continue;
        sink.PutBar(int(id), Services().Time().GmtToGmt1(b->EndDT), b->Open, b->High, b->Low, b->Close);
        // Set only after PutBar returns, so a bar whose write throws still counts as unwritten.
        b->Written = true;
        ++written;
    }
    return written;
}
