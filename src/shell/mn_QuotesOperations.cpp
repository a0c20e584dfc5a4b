/*
 * Carries one grid operation from its callers to the subscribed grids. QuotesOperations checks the
 * context and the closing flag, then Apply walks the entries that Subscribe keeps sorted by kind.
 * Exceptions stop at two levels: around each callback in Apply, so one failing grid does not
 * silence the next, and around the whole call in QuotesOperations, so the caller never sees a
 * std::exception.
 */
#include "shell/mn_QuotesOperations.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"

#include <algorithm>
#include <exception>

TQuoteGrids& TAppContext::QuoteGrids() const
{
    if (!quoteGrids_)
        quoteGrids_ = std::make_unique<TQuoteGrids>();
    return *quoteGrids_;
}

void TQuoteGrids::Subscribe(QObject* owner, TQuoteGridKind kind, TCallback callback)
{
    // Refused before Unsubscribe runs, so a bad call leaves the owner's present subscription in
    // place.
    if (!owner || !callback)
        return;
    Unsubscribe(owner);
    Entry e;
    e.Owner = owner;
    e.Kind = kind;
    e.Callback = std::move(callback);
    // The main grid runs before the floating one.
    auto at = std::find_if(entries_.begin(), entries_.end(), [kind](const Entry& x) { return x.Kind > kind; });
    // Equal kinds keep their order of subscription: with kinds 0, 1 in the list, a new 0 goes in
    // at index 1.
    entries_.insert(at, std::move(e));
}

void TQuoteGrids::Unsubscribe(QObject* owner)
{
    // Entries of destroyed owners are swept out on the way.
    entries_.removeIf([owner](const Entry& e) { return e.Owner.isNull() || e.Owner == owner; });
}

int TQuoteGrids::Count() const
{
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.Owner.isNull(); }));
}

void TQuoteGrids::Apply(TQuoteOp op, int symbolID)
{
    // A copy: a callback may subscribe or unsubscribe grids.
    const QList<Entry> snapshot = entries_;
    // A grid subscribed during this pass is not in the snapshot and gets its first call with the
    // next operation.
    for (const Entry& e : snapshot) {
        if (e.Owner.isNull())
            continue;
        // Still subscribed? (an earlier callback may have removed it)
        const bool live
            = std::any_of(entries_.begin(), entries_.end(), [&e](const Entry& x) { return x.Owner == e.Owner; });
        if (!live)
            continue;
        try {
            e.Callback(op, symbolID);
        } catch (const std::exception& ex) {
            LogError(QString::fromLatin1(QuoteOpName(op)) + QStringLiteral(": ") + QString::fromUtf8(ex.what()));
        }
    }
    entries_.removeIf([](const Entry& e) { return e.Owner.isNull(); });
}

const char* QuoteOpName(TQuoteOp op)
{
    switch (op) {
    case otOnTimer_InvalidateCell:
        return "otOnTimer_InvalidateCell";
    case otOnDayQuote_InvalidateRow:
        return "otOnDayQuote_InvalidateRow";
    case otOnNetClient_Repaint:
        return "otOnNetClient_Repaint";
    case otSymAfterDel_DelSym:
        return "otSymAfterDel_DelSym";
    }
    return "QuotesOperations";
}

void QuotesOperations(TQuoteOp op, int symbolID)
{
    try {
        if (!HasAppContext() || AppContext().AppClosing)
            return;
        AppContext().QuoteGrids().Apply(op, symbolID);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QuotesOperations: ") + QString::fromUtf8(e.what()));
    }
}
