#pragma once
// TsrHistoryServer, the "Dunmeade History Server" service: keeps a queue of wanted history files
// (missed history, interval requests, blocks the server corrected), fetches them one at a time
// from a local cache, a shared history folder or the maker's history web server over HTTP, and
// hands each on: daily text zips are unpacked and imported into the History Database, XPO files
// wait in History/Import/ for GlobalServer.
//
// One thread: the HTTP request is asynchronous (QNetworkAccessManager owned by the service);
// the service timer (1000 ms) starts transfers, watches the 10-minute time-out and follows the
// clock. Every request carries an id; a completion that is not the open request's is ignored.
// Reply bodies are bounded (MaxHistoryReplyBytes); only the expected member of a zip is read.
//
// There is at most one instance: HistoryServer() gives it while it exists.
#include "history/mn_GlobalImport.h"
#include "history/mn_HistoryQueue.h"
#include "history/mn_IntervalLoader.h"
#include "services/sr_HistoryLinks.h"
#include "services/sr_Object.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

class TsrHistoryServer : public TService, public IHistoryDownloadSide, public IXpoHistory {
    Q_OBJECT
public:
    TsrHistoryServer();
    ~TsrHistoryServer() override;

    // ---- Settings ----
    bool HistBid = false, HistTrade = false, HistText = false;
    bool fChangeBidDT = false, fChangeTradeDT = false, fChangeTextDT = false;
    TDateTime fHistBidDT = 0, fHistTradeDT = 0, fHistTextDT = 0;
    TDateTime sHistBidDT = 0, sHistTradeDT = 0, sHistTextDT = 0;
    TDateTime FirstQ_XPO = 0, FirstQ_Text = 0;
    bool HistInet = true;
    bool HistFile = false;
    QString HistPath;
    bool Send2Global = true;
    bool GlobalMini = true;
    bool Proxy = false;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    int NoDataTimeMin = 5;
    int ArhDays = 30;
    bool ShowImportTXT = false;
    bool DelAfterImport = true;
    bool ReImportTXT = true, ReImportXPO = true;
    bool ReLoadTXT = true, ReLoadXPO = false;
    bool HReplace = true;
    /// Overrides the primary history host when set ("HistHost": a name or name:port).
    QString HistHost;

    // ---- State ----
    THistoryQueue List;
    QString WorkFile, WorkFile2;
    bool Downloading = false;
    bool MustDownload = false;
    TDateTime LastDownload = 0;
    TDateTime DDelta = 0;
    QString Host;
    QStringList HostList;
    QString IP1, IP2;
    QString LastBid, LastTrade, LastText;
    TFileGet* f = nullptr;
    TFileGet* o = nullptr;
    bool xpo = false;
    QString wFileName, wUrl, wTarget;
    bool DownloadAs = false;
    bool DownloadLast = false;
    bool LastWorkWeek = true;
    TDateTime CheckArhDT = 0;
    TDateTime DoneDT = 0;
    int LastDayDT = 0;
    bool ZipError = false;
    bool NeedImport = false;
    /// The XPO and text interval panels.
    TIHLData XpoIHLData, TxtIHLData;

    // ---- Service ----
    void Start() override;
    void Stop() override;
    void Timer() override;

    // ---- Requests ----
    void MakeList(int GetType, int fMode, const THistBlockList* fData = nullptr);
    void DownloadXPO() override;
    void DownloadTXT() override;
    void StartDownload();
    void SetHistBidDT(TDateTime Value) override;
    void SetHistTradeDT(TDateTime Value) override;
    void SetHistTextDT(TDateTime Value) override;
    void AfterSleep();
    void HSListClear(int FileType, int ListMode);
    /// Starts a GlobalServer import of the XPO files waiting (the window's import command).
    void cmdImportClick();
    /// The GlobalServer import's step machine.
    TGlobalImport& GlobalImport() { return *global_; }
    void SetChangeBidDT(bool Value);
    void SetChangeTradeDT(bool Value);
    void SetChangeTextDT(bool Value);
    /// Runs an interval panel's action (1 refresh, 2 start, 3 stop).
    void IntervalAction(bool xpo, int action);
    /// The panel of a file type.
    TIHLData& PanelOf(int fileType) { return fileType == 3 ? TxtIHLData : XpoIHLData; }

    // ---- Queue and transfer ----
    bool Next();
    bool LastFile();
    bool LastFile2();
    bool GetFile(TFileGet* fGet);
    void LastLoaded(const QByteArray& body);
    void ChangeHost();
    void StopDownloadAsync();
    /// The connection of a request stands (hostName: the address's host, peer: its IPv4
    /// address, empty when unknown): a host whose name holds "www." (or "www2.") is remembered as
    /// IP1 (IP2) in the settings when its address changed; every address joins HostList.
    void HCliSessionConnected(const QString& hostName, const QString& peer);
    /// Finds the peer address of a host name for HCliSessionConnected (answer: an IPv4 address or
    /// ""); empty: the system's resolver. Tests set a script.
    std::function<void(const QString& host, std::function<void(const QString&)> answer)> ResolveHost;
    /// The open request finished: error 0 or a socket-like code, and the body received.
    void HCliRequestDone(int Error, const QByteArray& body);
    /// The current file is there (in History/Import/). A text file is imported in deferred steps:
    /// Downloading stays set until the import has ended. False when the file is not done.
    bool FileLoaded(bool Cache);
    /// Unpacks a text zip and starts its import; done(ok) follows once the import has ended.
    /// False (done not called) when nothing could be imported.
    bool MetaStock(const QString& FileForImport, bool Cache, std::function<void(bool)> done);
    /// A text file's import is running.
    bool Importing() const { return importing_; }
    void CopyToHFolder(const QString& FileName);
    void CheckArh();

    // ---- IHistoryDownloadSide ----
    bool Working() const override { return Status == 1; }
    int NoDataTime() const override { return NoDataTimeMin; }
    void SetFirstQText(TDateTime localNow) override { FirstQ_Text = localNow; }
    TDateTime HistTextDT() const override { return fHistTextDT; }
    void lgc(const QString& text) override { TService::lgc(text); }
    void RefreshIntervalPanels() override;
    /// Makes the settings window when there is none and shows it in front.
    void ShowSettings() override;
    bool ReplaceOnImport() const override { return HReplace; }
    void MakeBlockList(const THistBlockList& blocks) override;
    THistProxy HttpProxy() const override;
    QString HostOverride() const override { return HistHost.trimmed(); }

    // ---- IXpoHistory (the GlobalServer Portal Clients) ----
    void SetFirstQXPO(TDateTime localNow) override { FirstQ_XPO = localNow; }
    TDateTime HistBidDT() const override { return fHistBidDT; }
    TDateTime HistTradeDT() const override { return fHistTradeDT; }

    /// Whether an item is a text file that waits for the History Database to work.
    bool waitsForDatabase(const TFileGet* item) const;
    /// Whether an item is due: never tried, or more than DDelta since its try.
    bool Due(const TFileGet* item) const;
    /// The address of a server path.
    QString UrlOf(const QString& path) const;
    /// Local and server now.
    static TDateTime NowLocal();
    static TDateTime NowServer();
    static TDateTime LocalToGmt1(TDateTime local);
    static TDateTime Gmt1ToLocal(TDateTime server);
    /// The trading week as the program outside the week check sees it (InWorkWeek: open).
    static bool InWorkWeekNow();
    /// A stored shared history folder as a folder of this system, with a trailing "/": relative
    /// to the work folder; an empty value, or a drive or network path (the Windows default
    /// "c:\HistoryLib\" among them), gives "HistoryLib/" of the work folder.
    static QString ResolveHistPath(const QString& stored);
    /// The shared history folder in use: HistPath (the stored value, as the settings window last
    /// applied it) resolved by ResolveHistPath.
    QString HistFolder() const;
    /// Work-folder paths ("History/Download/" and so on, with a trailing separator).
    static QString HistoryDir(const QString& sub);

    /// Bytes received by the open request (status text and tests).
    qint64 ReceivedBytes() const { return body_.size(); }
    /// Counts of requests sent and of imports run (tests, the window).
    int RequestsSent = 0;
    int FilesImported = 0;

Q_SIGNALS:
    /// The settings window is asked for (ShowSettings): it shows itself in front.
    void SettingsShowRequested();
    /// An edited flag changed (the window colours that kind's check box).
    void ChangedDTFlag(int fileType, bool edited);
    /// A history date was set (the window shows it unless that kind's date is being edited).
    void HistDTChanged(int fileType, TDateTime value);
    /// A text file of the day fileDay (server time) is about to be imported: the floating
    /// chart drops its live ticks when it came from the corrected-block queue (mode 3) and was
    /// not taken from the cache.
    void TicksToClear(TDateTime fileDay, int makeListMode, bool fromCache);
    /// An import stored bars up to lastBar (server time) within the chart's 14 days: the floating
    /// chart reloads its lines.
    void ChartHistoryChanged(TDateTime lastBar);

private:
    void setKindDT(int type, TDateTime value);
    TDateTime kindDT(int type) const;
    TFileGet* live(TFileGet* p) const { return List.Contains(p) ? p : nullptr; }
    void onReadyRead();
    void onFinished(quint64 id);
    void connected(const QString& hostName);
    void abortRequest();
    void logList();
    void textImported(TFileGet* item, bool ok, bool cache);
    void fileDone();

    class TIntervalHost;
    std::unique_ptr<TIntervalHost> intervalHost_;
    std::unique_ptr<TGlobalImport> global_;
    std::unique_ptr<QNetworkAccessManager> http_;
    QPointer<QNetworkReply> reply_;
    quint64 requestId_ = 0;
    QByteArray body_;
    bool oversize_ = false;
    bool importing_ = false;
    quint64 importTicket_ = 0;
    QString address_;
    std::unique_ptr<void, void (*)(void*)> link_{nullptr, [](void*) {}};
    std::unique_ptr<void, void (*)(void*)> xpoLink_{nullptr, [](void*) {}};
};

/// The history download service while it exists; null otherwise.
TsrHistoryServer* HistoryServer();
