#pragma once
// What the history download service and the History Database need of each other, declared in
// the layer below both so that neither includes the other. The composition root installs the
// History Database's side (qbase/sr_QBaseLinks.h); the download service attaches its side while
// it exists.
#include "model/mn_DateTime.h"

#include <QString>
#include <functional>
#include <memory>

/// The history download service as the History Database sees it.
class IHistoryDownloadSide {
public:
    virtual ~IHistoryDownloadSide() = default;
    virtual bool Working() const = 0;
    virtual int NoDataTime() const = 0;
    virtual void SetFirstQText(TDateTime localNow) = 0;
    virtual TDateTime HistTextDT() const = 0;
    virtual void SetHistTextDT(TDateTime dt) = 0;
    virtual void DownloadTXT() = 0;
    virtual void lgc(const QString& text) = 0;
    virtual void RefreshIntervalPanels() = 0;
    virtual void ShowSettings() = 0;
};

/// The result of importing one daily text file.
struct THistoryImportResult {
    bool Ran = false; ///< the History Database worked and the import ran to its end
    int Bars = 0;
    TDateTime LastBarDT = 0; ///< the last bar stored (0 when none)
    QString Error; ///< why it stopped early (a bad line, a refused store)
};

/// The History Database as the download service sees it.
class IHistoryStore {
public:
    virtual ~IHistoryStore() = default;
    /// Whether the History Database exists and works.
    virtual bool Working() const = 0;
    /// Imports a MetaStock text file (clearing the range its name names when clearData) and saves.
    virtual THistoryImportResult ImportMetaStock(const QString& fileName, bool clearData) = 0;
    /// Updates the store's corrected-block list from a freshly downloaded file's name.
    virtual void CorrectedListUpdate(const QString& fileName) = 0;
};

/// Registered by the composition root.
struct THistoryLinks {
    /// Makes the History Database see side as its history download service until the returned
    /// handle is freed.
    std::function<std::unique_ptr<void, void (*)(void*)>(IHistoryDownloadSide& side)> AttachDownload;
    /// The History Database (lives as long as the links).
    std::shared_ptr<IHistoryStore> Store;
};
/// The process's links (empty until installed).
THistoryLinks& HistoryLinks();
