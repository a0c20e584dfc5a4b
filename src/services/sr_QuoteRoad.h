#pragma once
// The quote road. A source creates a quote (TService::QuoteCreate), fills it and posts it
// (TService::QuotePost): the symbol is resolved through the model's indexes, what cannot be
// placed is dropped, the symbol's day values are updated, and every working subscriber gets
// its own copy, named the way it wants, in its inbox. Each subscriber's queue timer hands its
// inbox to QuoteProcess, oldest first, and frees the quotes. A subscriber that does not handle
// quotes itself relays them to its own subscribers.
#include <QString>

class TQuote;

/// Why QuotePost drops a quote (for counters and tests).
enum class TQuoteDrop { None, Inactive, NoName, BadPrice, Unresolved, Deleted };

/// Relays a quote passes at most; beyond them it is not passed on (relays feeding each other).
constexpr int MaxRelayHops = 8;

/// Upper-cases a symbol name in place, leaving an upper-case name shared.
void UpperSymbolName(QString& name);
/// The bid is finite and above 0, the ask finite and not below 0.
bool QuotePricesValid(const TQuote& quote);
