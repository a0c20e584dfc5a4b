#pragma once
// TSrRTDServer, the "Excel RTD" service: writes one text value per symbol under the current
// user's key "SOFTWARE\Dunmeade\Marrowind\RTD" of the registry, where Excel's real-time-data
// server library reads it: "Symbols" (the maker names joined by ",") at start, and per quote
// the symbol's bid, ask, date, time, day open, high and low separated by single blanks.
// On Linux the registry is the INI file of the registry layer, with the same key layout, and
// the libraries are not registered (there is no regsvr32).
//
// A quote only updates the symbol's value in memory; the values changed since the last write go
// to the registry together, at most every FlushIntervalMs and at the stop, in one write of the
// store (one atomic file write on Linux), so a busy quote stream costs a few writes a second.
#include "model/mn_DateTime.h"
#include "services/sr_Object.h"

#include <QHash>
#include <QTimer>
#include <memory>

class IRegistry;
class TSymbolBasic;

class TSrRTDServer : public TService {
    Q_OBJECT
public:
    TSrRTDServer();
    ~TSrRTDServer() override;

    static QString KeyName() { return QStringLiteral("SOFTWARE\\Dunmeade\\Marrowind\\RTD"); }

    /// The registry (the program's unless a test sets another).
    std::unique_ptr<IRegistry> Reg;
    /// The Windows system folder ("" where there is none: the libraries are not registered).
    QString SystemFolder;
    /// Excel cannot read the values without the registered libraries: said in the window, as
    /// the status text and in the log (Russian; the windows translate it). The values are still
    /// written.
    static QString NotAvailableText() { return QStringLiteral("Сервис Excel RTD на этой системе недоступен"); }
    /// Whether the libraries can be registered here (a Windows system folder exists).
    bool AvailableHere() const { return !SystemFolder.isEmpty(); }
    /// The key is open (from Start to Stop).
    bool KeyOpen = false;

    /// The longest time a quote's value waits in memory before it is written.
    static constexpr int FlushIntervalMs = 250;

    void Start() override;
    void Stop() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;

    /// Writes the values changed since the last write, all in one write of the store. False when
    /// the store refused them (they are tried again at the next write).
    bool Flush();
    /// Symbols whose value waits to be written.
    int PendingCount() const { return int(pending_.size()); }

    /// The "Symbols" text of the current symbol list (symbols without a maker name are left out).
    QString SymbolsText();
    /// What a symbol's value is made of: the quote's bid and ask and the symbol's day values
    /// after the quote was posted.
    struct TValue {
        int Decimals = 0;
        float Bid = 0, Ask = 0, DayO = 0, DayH = 0, DayL = 0;
        TDateTime DayDT = 0;
    };
    static TValue Capture(const TQuote& q, const TSymbolBasic& sym);
    static QString ValueText(const TValue& v);
    /// A symbol's value text for a quote.
    static QString ValueText(const TQuote& q, const TSymbolBasic& sym) { return ValueText(Capture(q, sym)); }

private:
    void registerLibraries();
    void storeFailed(const QString& what);
    bool failReported_ = false;
    /// Latest value of each symbol (by maker name) not written yet.
    QHash<QString, TValue> pending_;
    /// The text last written for each symbol since the start: an unchanged text is not written.
    QHash<QString, QString> written_;
    QTimer flushTimer_;
};

/// The Excel RTD service while it exists.
TSrRTDServer* SrRTDServer();
