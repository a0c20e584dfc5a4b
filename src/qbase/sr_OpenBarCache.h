#pragma once
// The open one-minute bar of each symbol, built from the quotes the History Database service
// receives, and handed to the bar sink (Services().BarSink) once its minute is over: when the
// next minute's first quote arrives (MakeBar) or when the service timer finds the minute passed
// (FlushOpenBars). A late quote of a minute already written merges into the bar and writes it
// again.
//
// The cache owns its bars; they live until Clear or the cache's end. Errors are logged through
// the owning service (its error log and service log) and never leave MakeBar or FlushOpenBars.
#include "model/mn_DateTime.h"
#include "services/sr_OpenBar.h"

#include <memory>
#include <vector>

class TService;
class TQuote;

class TOpenBarCache {
public:
    /// owner: the service whose log tells of errors; it outlives the cache.
    explicit TOpenBarCache(TService& owner);
    ~TOpenBarCache();
    TOpenBarCache(const TOpenBarCache&) = delete;
    TOpenBarCache& operator=(const TOpenBarCache&) = delete;

    /// Feeds one quote: opens, extends or closes the bar of its symbol. Quotes without a symbol
    /// ID, with an invalid time or a bid that is not finite are passed over; a quote of a minute
    /// before the open bar's leaves it alone.
    void MakeBar(const TQuote& RQuote);
    /// Writes every open bar whose minute ended at or before nowGmt and that is not written yet.
    /// Returns the number written.
    int FlushOpenBars(TDateTime nowGmt);
    /// Hands every bar not written yet to sink (whatever its readiness) and marks it written:
    /// the store's last chance before it closes. Returns the number handed over.
    int WriteUnwritten(IBarSink& sink);
    /// The open bar of a symbol, nullptr when it has none.
    const TOpenBar* Get(int symbolID) const;
    /// Frees every bar.
    void Clear();

private:
    void writeBar(int symbolID, TOpenBar& bar);
    TService& owner_;
    /// Indexed by symbol ID (TArIndexLimit at most); empty slots for symbols without a bar.
    std::vector<std::unique_ptr<TOpenBar>> bars_;
};
