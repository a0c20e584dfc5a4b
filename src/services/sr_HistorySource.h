#pragma once
// Bars of any interval as the feeds ask for them, without knowing the quote database: the
// History Database service answers through this interface (the program's composition root
// installs the adapter), tests answer with a list of their own.
#include "model/mn_DateTime.h"

#include <functional>
#include <vector>

/// One bar: the end boundary of its interval (server time) and its prices.
struct TSourceBar {
    TDateTime DT = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

class IHistorySource {
public:
    virtual ~IHistorySource() = default;
    /// The History Database service exists and runs.
    virtual bool HistoryWorking() const = 0;
    /// GetHistory of the History Database: bars of Interval (minutes; -1 day, -2 week,
    /// -3 month) of the symbol from DT1 to DT2 (server time). True when bars were found.
    virtual bool GetHistory(
        std::vector<TSourceBar>& bars, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull)
        = 0;
    /// Gives an answer's memory back once its bars are used (bars is left empty, an empty list is
    /// allowed): a source may keep it for the next request.
    virtual void FreeHistory(std::vector<TSourceBar>& bars) { std::vector<TSourceBar>().swap(bars); }
};

/// The history source of the program (nullptr while none is installed).
IHistorySource* HistorySource();
/// Installs the lookup of the program's history source (the composition root does).
void SetHistorySourceLookup(std::function<IHistorySource*()> lookup);
