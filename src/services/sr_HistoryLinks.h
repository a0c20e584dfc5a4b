#pragma once
// What the history download service and the History Database need of each other, declared in
// the layer below both so that neither includes the other. The composition root installs the
// History Database's side (qbase/sr_QBaseLinks.h); the download service attaches its side while
// it exists.
#include "model/mn_DateTime.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

/// One part of one trading day on the history server (as TBlockData of the store's records):
/// day since 2001-01-03, kind 1, 2, 4 or 8 (the whole day), and the time it reaches.
struct THistBlock {
    int Day = 0;
    int Kind = 0;
    double DT = 0;
};
using THistBlockList = std::vector<THistBlock>;

/// An HTTP proxy (empty host: none).
struct THistProxy {
    QString Host;
    quint16 Port = 0;
    QString User, Password;
};

/// The history download service as the History Database sees it. The service is registered as
/// AppContext().HistoryDownload while it exists and cleared before it goes.
class IHistoryDownload {
public:
    virtual ~IHistoryDownload() = default;
    /// Whether the service works (Status 1).
    virtual bool Working() const = 0;
    /// Minutes without quotes after which the missed history is asked for again; 0 is off.
    virtual int NoDataTime() const = 0;
    /// Local time of the first quote after a start or a pause (FirstQ_Text).
    virtual void SetFirstQText(TDateTime localNow) = 0;
    /// The time up to which its text history is complete (fHistTextDT), and SetHistTextDT.
    virtual TDateTime HistTextDT() const = 0;
    virtual void SetHistTextDT(TDateTime dt) = 0;
    /// Starts the download of the missed text history.
    virtual void DownloadTXT() = 0;
    /// Its log and status text.
    virtual void lgc(const QString& text) = 0;
    /// Refreshes the interval panels of its window.
    virtual void RefreshIntervalPanels() = 0;
    /// Creates and shows its settings window.
    virtual void ShowSettings() = 0;
    /// Whether an import from the database window clears the range a file's name names first
    /// (its HReplace setting).
    virtual bool ReplaceOnImport() const { return true; }
};

/// The history download service as the control file sees it besides.
class IHistoryDownloadSide : public IHistoryDownload {
public:
    /// Queues the text files of corrected blocks (block-list requests) and starts the download.
    virtual void MakeBlockList(const THistBlockList& blocks) = 0;
    /// Its HTTP proxy when its proxy setting is on.
    virtual THistProxy HttpProxy() const = 0;
    /// The history host set in its settings instead of the maker's hosts (empty: none).
    virtual QString HostOverride() const = 0;
};

/// The history download service as a GlobalServer Portal Client sees it: the missed XPO
/// history after a pause and the dates up to which GlobalServer's history is complete. The
/// service registers itself (THistoryLinks::AttachXpo) while it exists.
class IXpoHistory {
public:
    virtual ~IXpoHistory() = default;
    virtual bool Working() const = 0;
    /// Minutes without quotes after which the missed history is asked for again; 0 is off.
    virtual int NoDataTime() const = 0;
    /// Local time of the first quote of a run (FirstQ_XPO).
    virtual void SetFirstQXPO(TDateTime localNow) = 0;
    virtual TDateTime HistBidDT() const = 0;
    virtual TDateTime HistTradeDT() const = 0;
    virtual void SetHistBidDT(TDateTime dt) = 0;
    virtual void SetHistTradeDT(TDateTime dt) = 0;
    /// Starts the download of the missed XPO history.
    virtual void DownloadXPO() = 0;
    /// Its log and status text.
    virtual void lgc(const QString& text) = 0;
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
    /// The History Database service's caption (its own name); empty when there is none.
    virtual QString Caption() const { return {}; }
    /// Imports a MetaStock text file (clearing the range its name names when clearData) and saves,
    /// in deferred steps of a few milliseconds each, with the plain progress window when progress
    /// is set. done is called once, after the last step (Ran false when the History Database
    /// stopped or went away first).
    virtual void ImportMetaStock(
        const QString& fileName, bool clearData, bool progress, std::function<void(const THistoryImportResult&)> done)
        = 0;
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
    /// The history download service while it exists (set and cleared by it).
    IHistoryDownloadSide* Download = nullptr;
    /// Makes the GlobalServer Portal Clients see xpo as the history download service until the
    /// returned handle is freed (installed by the composition root).
    std::function<std::unique_ptr<void, void (*)(void*)>(IXpoHistory& xpo)> AttachXpo;
    /// The download service has started: the control file makes its corrected-block requests
    /// again (installed by the History Database's side).
    std::function<void()> ControlFileRequestAgain;
    /// The download service has stopped: the control file's check comes back to its first,
    /// 30-second tick (installed by the History Database's side).
    std::function<void()> ControlFileResetTimer;
    /// The download service has started: every Portal Client asks for its missed XPO history again
    /// at its next quote (installed by the composition root).
    std::function<void()> PortalClientsNewRun;
    /// The host names of the preset quote-server client (installed by the composition root).
    std::function<QStringList()> PresetClientHosts;
};
/// The process's links (empty until installed).
THistoryLinks& HistoryLinks();
