#pragma once
// The one hook through which the quote road, the net client, the portfolio editor and the main
// timer reach the quote grids. A grid subscribes with itself as owner and a callback; an owner
// that is destroyed drops out by itself, and a grid unsubscribes when it goes. Nothing is called
// while the program is closing.
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

/// The grid operations.
enum TQuoteOp {
    /// Each row: a symbol whose Status is 0 gets its symbol cell repainted; a positive Status is
    /// counted down by one.
    otOnTimer_InvalidateCell = 0,
    /// The first row holding the symbol is repainted (the floating grid also charts its bid).
    otOnDayQuote_InvalidateRow = 1,
    /// The whole grid is repainted.
    otOnNetClient_Repaint = 2,
    /// The first row of the symbol is removed.
    otSymAfterDel_DelSym = 3,
};

/// Which grid a subscriber is.
enum TQuoteGridKind { qgkMain = 0, qgkFloating = 1 };

class TQuoteGrids {
public:
    using TCallback = std::function<void(TQuoteOp op, int symbolID)>;
    /// Subscribes owner's callback (one subscription per owner: a second replaces the first).
    void Subscribe(QObject* owner, TQuoteGridKind kind, TCallback callback);
    void Unsubscribe(QObject* owner);
    /// Applies op to every live subscriber, main grid first. A failing callback is logged with
    /// the operation's name and the next one runs. Safe when a callback subscribes or
    /// unsubscribes.
    void Apply(TQuoteOp op, int symbolID);
    int Count() const;

private:
    struct Entry {
        QPointer<QObject> Owner;
        TQuoteGridKind Kind = qgkMain;
        TCallback Callback;
    };
    QList<Entry> entries_;
};

/// The name of an operation as it appears in log lines ("otOnTimer_InvalidateCell").
const char* QuoteOpName(TQuoteOp op);
/// Applies op to the current context's grids; nothing while the program is closing. Failures
/// log "QuotesOperations: " + message.
void QuotesOperations(TQuoteOp op, int symbolID = 0);
