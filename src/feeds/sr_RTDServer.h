#pragma once
// TSrRTDServer, the "Excel RTD" service: writes one text value per symbol under the current
// user's key "SOFTWARE\Dunmeade\Marrowind\RTD" of the registry, where Excel's real-time-data
// server library reads it: "Symbols" (the maker names joined by ",") at start, and per quote
// the symbol's bid, ask, date, time, day open, high and low separated by single blanks.
// On Linux the registry is the INI file of the registry layer, with the same key layout, and
// the libraries are not registered (there is no regsvr32).
#include "services/sr_Object.h"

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
    /// The key is open (from Start to Stop).
    bool KeyOpen = false;

    void Start() override;
    void Stop() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;

    /// The "Symbols" text of the current symbol list (symbols without a maker name are left out).
    QString SymbolsText();
    /// A symbol's value text for a quote.
    static QString ValueText(const TQuote& q, const TSymbolBasic& sym);

private:
    void registerLibraries();
    void storeFailed(const QString& what);
    bool failReported_ = false;
};

/// The Excel RTD service while it exists.
TSrRTDServer* SrRTDServer();
