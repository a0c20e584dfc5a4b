#pragma once
// The open one-minute bar of a symbol (the History Database builds them: TOpenBarCache in
// qbase/), and the interface through which finished bars reach the quote database.
#include "model/mn_DateTime.h"

/// One symbol's open bar. Times are GMT.
struct TOpenBar {
    /// First bid of the minute.
    float Open = 0;
    float High = 0;
    float Low = 0;
    /// Bid of the latest quote by time.
    float Close = 0;
    /// Time of the bar's first quote.
    TDateTime FirstDT = 0;
    /// Time of the quote taken as close.
    TDateTime LastDT = 0;
    /// End of the bar's minute (the first quote's time rounded up to a whole minute).
    TDateTime EndDT = 0;
    /// The bar has been handed to the store; a late quote of the same minute writes it again.
    bool Written = false;
};

/// The receiver of finished bars (the quote database while its service works).
class IBarSink {
public:
    virtual ~IBarSink() = default;
    /// Whether bars can be written now.
    virtual bool BarSinkReady() const = 0;
    /// Stores (or replaces) the one-minute bar of symbolID that ends at endServer (server time).
    /// Throws on a failed write.
    virtual void PutBar(int symbolID, TDateTime endServer, float open, float high, float low, float close) = 0;
};

/// The end of the minute that holds dt: dt rounded up to a whole minute on whole
/// milliseconds (a time exactly on a minute is its own end).
TDateTime RoundUpMinute(TDateTime dt);
