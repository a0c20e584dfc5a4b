#pragma once
// The quote road. A source creates a quote (TService::QuoteCreate), fills it and posts it
// (TService::QuotePost): the symbol is resolved through the model's indexes, what cannot be
// placed is dropped, the symbol's day values are updated, and every working subscriber gets
// its own copy, named the way it wants, in its inbox. Each subscriber's queue timer hands its
// inbox to QuoteProcess, oldest first, and frees the quotes. A subscriber that does not handle
// quotes itself relays them to its own subscribers.
#include <QHash>
#include <QString>
#include <cstdint>

class TQuote;

/// Why QuotePost drops a quote (for counters and tests).
enum class TQuoteDrop { None, Inactive, NoName, BadPrice, Unresolved, Deleted };

/// Relays a quote passes at most; beyond them it is not passed on (relays feeding each other).
constexpr int MaxRelayHops = 8;

/// Upper-cases a symbol name in place, leaving an upper-case name shared.
void UpperSymbolName(QString& name);
/// The highest price a stored bar may hold: the database check takes a bar above it for damage.
constexpr float QuoteMaxPrice = 1e20f;
/// The bid is finite, above 0 and at most QuoteMaxPrice; the ask finite, not below 0 and at most
/// QuoteMaxPrice.
bool QuotePricesValid(const TQuote& quote);

/// Keeps the lines about refused quotes to one per symbol per minute, however many a source
/// sends: the quotes not told are counted and named in the symbol's next line. Holds at most
/// MaxKeys symbols; past that, symbols not yet seen share one line a minute.
class TQuoteLogLimit {
public:
    static constexpr int64_t PeriodMs = 60000;
    static constexpr int MaxKeys = 512;
    /// Whether a line about key may be written at nowMs (a monotonic time); when it may,
    /// untold is set to the number of quotes of key refused without a line since the last one.
    bool Allow(const QString& key, int64_t nowMs, int& untold);

private:
    struct Entry {
        int64_t lastMs = 0;
        int untold = 0;
    };
    QHash<QString, Entry> entries_;
};
