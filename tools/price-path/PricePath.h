#pragma once
// The seeded price path of one symbol, shared by the quote-server simulator (live quotes) and
// the history-server simulator (minute bars), so that history back-filled from one and quotes
// streamed by the other meet without a jump.
//
// The path is a function of GMT time: one price every five seconds (the tick of the slot
// (t - 5 s, t]), made of smooth random moves at scales from a minute to about three days around
// the symbol's usual level (EURUSD near 1.075, USDJPY near 150, gold near 2,000), rounded to the
// symbol's decimals. The minute bar ending at E holds the twelve ticks of (E - 60 s, E]: its
// open is the first, its close the last, so a live quote at any time of that minute lies
// between the bar's low and high. The same seed and symbol give the same path in any process.
#include <QString>
#include <cstdint>
#include <vector>

/// One minute bar of the path (prices rounded to the symbol's decimals).
struct TPathBar {
    double O = 0, H = 0, L = 0, C = 0;
};

class TPricePath {
public:
    TPricePath() = default;
    TPricePath(quint32 seed, const QString& symbol);

    /// The path's name of a symbol: a built-in short name ("EUR", "JPY", "XAU") and its standard
    /// name ("EURUSD", "USDJPY", "XAUUSD") give the same path; other names as they stand, upper case.
    static QString Key(const QString& symbol);
    /// Decimals of the symbol's prices (the built-in symbol's rounding, else 4).
    int Decimals() const { return decimals_; }

    /// The price of the five-second slot holding a GMT time (milliseconds since 1899-12-30).
    double PriceAt(int64_t gmtMs) const;
    /// count minute bars, the first ending at firstEndMs (GMT, a whole minute), one a minute.
    void MinuteBars(int64_t firstEndMs, int count, std::vector<TPathBar>& out) const;
    /// The minute bar ending at endMs.
    TPathBar MinuteBar(int64_t endMs) const;

private:
    double knot(int64_t minute) const;
    double slot(int64_t minuteEnd, int j, double knotBefore, double knotAfter) const;
    quint64 key_ = 0;
    double level_ = 1;
    double scale_ = 1e4;
    int decimals_ = 4;
};
