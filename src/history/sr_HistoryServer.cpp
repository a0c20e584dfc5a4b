/*
 * Fetches quote history files from a web server, one at a time, and hands them on: text zips are
 * unpacked and imported into the history database, XPO files are left for the GlobalServer import.
 * MakeList fills a queue from missed days, an interval panel or given blocks, and the timer keeps
 * calling StartDownload, which picks an item through Next and passes it to GetFile. The reply runs
 * through onFinished, HCliRequestDone and FileLoaded; a finished item is marked Loaded and leaves
 * the queue at a later Next. Downloading keeps a second transfer from starting, while requestId_
 * and importTicket_ make callbacks of dropped work harmless.
 */
#include "history/sr_HistoryServer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_ShownText.h"
#include "model/mn_Time.h"
#include "model/ws_WorkWeek.h"
#include "platform/pl_DesktopAutomation.h"
#include "services/sr_FeedHooks.h"
#include "services/sr_NetHooks.h"
#include "services/sr_ServerTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// A QPointer becomes null by itself when the object is destroyed, so HistoryServer() gives null
// rather than a dangling pointer before construction and after destruction.
QPointer<TsrHistoryServer> g_instance;

// TDateTime counts in days, so a second is 1/86400 and ten minutes are 10/1440. Every pause and
// time limit below is compared in this unit.
const TDateTime OneSecondDT = 1.0 / 86400.0;
const TDateTime TenMinutes = 10.0 / 1440.0;

QString fmt(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), dt);
}

QString baseName(const QString& path)
{
    // Item names use backslashes ("today\last.txt") and local paths use slashes, so both are
    // brought to one form first. Without any separator lastIndexOf gives -1, and mid(0) returns
    // the whole name.
    QString n = path;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
}

/// Transfer failures as the socket-like codes the log and the error handler use.
int socketCode(QNetworkReply::NetworkError e)
{
    // HCliRequestDone treats 0 as "there is a body to check" and any other value as a failed
    // transfer, which goes to ServiceSocketError. The mapping therefore decides which of two retry
    // paths an item takes, not just what the log says.
    switch (e) {
    case QNetworkReply::NoError:
        return 0;
    case QNetworkReply::ConnectionRefusedError:
        return 10061;
    case QNetworkReply::RemoteHostClosedError:
        return 10053;
    case QNetworkReply::HostNotFoundError:
        return 11001;
    case QNetworkReply::TimeoutError:
        return 10060;
    case QNetworkReply::OperationCanceledError:
        return 10004;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return 10050;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return 10065;
    default:
        break;
    }
    // HTTP statuses (a 404 page, a 500 page) are answers, not transfer failures: their body
    // goes to the content check.
    if (int(e) >= 201)
        return 0;
    // Codes below 201 that are not named above, such as a failed SSL handshake or an unknown
    // network error, end here and share one value.
    return 10057;
}

} // namespace

// Gives IntervalHistoryLoader a narrow view of the service. Being a nested class it may call
// private members, and it holds a plain reference, so it must not outlive the service that owns it
// through intervalHost_. The store is looked up afresh on each call and held in a local
// shared_ptr, so it cannot disappear between the null test and the use.
class TsrHistoryServer::TIntervalHost : public IIntervalHost {
public:
    explicit TIntervalHost(TsrHistoryServer& s)
        : s_(s)
    {
    }
    bool HistoryServiceWorking() const override { return s_.Status == 1; }
    QString HistoryServiceCaption() const override { return s_.Caption; }
    bool DatabaseWorking() const override
    {
        const auto store = HistoryLinks().Store;
        return store && store->Working();
    }
    QString DatabaseCaption() const override
    {
        const auto store = HistoryLinks().Store;
        return store ? store->Caption() : QString();
    }
    // Mode 1 is the interval mode: MakeList then takes its dates from the panel belonging to this
    // file type, so the panel's DT1 and DT2 must be set before the call. ClearInterval removes
    // only items of the same mode and leaves missed days and corrected blocks queued.
    void MakeIntervalList(int fileType) override { s_.MakeList(fileType, 1); }
    void ClearInterval(int fileType) override { s_.HSListClear(fileType, 1); }
    void WriteDate(const QString& key, TDateTime value) override { s_.Ini().WriteDateTime(s_.Sini, key, value); }
    void Log(const QString& line) override { s_.TService::lg(line); }

private:
    TsrHistoryServer& s_;
};

TsrHistoryServer* HistoryServer()
{
    return g_instance.data();
}

// An exception in here is logged and the object lives on, with whatever comes after the throwing
// line left unset. Start and IntervalAction test global_ and intervalHost_ before using them.
TsrHistoryServer::TsrHistoryServer()
{
    g_instance = this;
    OnlyOne = true;
    MustData = false;
    NeedData = 0;
    qServer = false;
    nServer = false;
    try {
        Default(QStringLiteral("DUNMEADE"), QStringLiteral("DUNMEADE"));
        svBool(&HistBid, QStringLiteral("HistBID"), false);
        svBool(&HistTrade, QStringLiteral("HistTrade"), false);
        svBool(&HistText, QStringLiteral("HistText"), false);
        svBool(&HistInet, QStringLiteral("HistInet"), true);
        svBool(&HistFile, QStringLiteral("HistFile"), false);
        svBool(&Send2Global, QStringLiteral("Send2Global"), true);
        svBool(&GlobalMini, QStringLiteral("GlobalMini"), true);
        svBool(&Proxy, QStringLiteral("Proxy"), false);
        svStr(&ProxyHost, QStringLiteral("ProxyHost"), QString());
        svStr(&ProxyPort, QStringLiteral("ProxyPort"), QString());
        svStr(&ProxyUser, QStringLiteral("ProxyUser"), QString());
        svStr(&ProxyPass, QStringLiteral("ProxyPass"), QString());
        svInt(&NoDataTimeMin, QStringLiteral("NoDataTime"), 5);
        svInt(&ArhDays, QStringLiteral("ArhDays"), 30);
        svBool(&ReLoadTXT, QStringLiteral("ReloadTXT"), true);
        svBool(&ReLoadXPO, QStringLiteral("ReloadXPO"), false);
        svBool(&HReplace, QStringLiteral("HReplace"), true);
        svStr(&HistHost, QStringLiteral("HistHost"), QString());
        // the import options of the window's "Параметры загрузки данных" groups
        svBool(&ShowImportTXT, QStringLiteral("ShowImportTxt"), false);
        svBool(&DelAfterImport, QStringLiteral("DelAfterImport"), true);
        svBool(&ReImportTXT, QStringLiteral("ReImportTXT"), true);
        svBool(&ReImportXPO, QStringLiteral("ReImportXPO"), true);
        TIniFile& ini = Ini();
        // Runs once per settings file: the option is switched off both in memory and in the file,
        // then the marker is written. Later starts see the marker and leave the user's own choice
        // alone.
        if (!ini.ReadBool(Sini, QStringLiteral("ReLoadXPOCleared"), false)) {
            ReLoadXPO = false;
            ini.WriteBool(Sini, QStringLiteral("ReloadXPO"), false);
            ini.WriteBool(Sini, QStringLiteral("ReLoadXPOCleared"), true);
        }
        // Automatic download overrides the two stored options, so this has to come after they are
        // bound above. GetFile and MetaStock test the same configuration flag again, which makes
        // it count when it is switched on after construction too.
        if (AppContext().Config().ConfAutoDownloadData) {
            ReLoadTXT = true;
            HReplace = true;
        }
        // Zero or a negative number of days becomes 1. CheckArh applies the same lower limit
        // again, because the bound value can change while the program runs.
        if (ArhDays <= 0)
            ArhDays = 1;
        // The shared history folder: the stored value is bound (the window shows and writes it);
        // every use takes it resolved (HistFolder).
        svStr(&HistPath, QStringLiteral("HistPath"), QStringLiteral("c:\\HistoryLib\\"));
        HostList << HistoryHost1() << HistoryHost2();
        Host = HistHost.trimmed().isEmpty() ? HistoryHost1() : HistHost.trimmed();
        static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        IP1 = ini.ReadString(Sini, QStringLiteral("IP1"), QString());
        IP2 = ini.ReadString(Sini, QStringLiteral("IP2"), QString());
        // A saved address joins the known hosts only if it has the dotted form of four groups of
        // one to three digits. Anything else, including a missing value, is emptied, so
        // HCliSessionConnected will store the next address it learns for that slot.
        for (QString* ip : {&IP1, &IP2}) {
            if (ipv4.match(*ip).hasMatch())
                HostList << *ip;
            else
                ip->clear();
        }
        // With no saved date the history counts as complete up to the start of today. Loading goes
        // through the setters, so even these first values are clamped, written back to the
        // settings and signalled.
        const TDateTime today = DateOf(NowLocal());
        SetHistBidDT(ini.ReadDateTime(Sini, QStringLiteral("HistBidDT"), today));
        SetHistTradeDT(ini.ReadDateTime(Sini, QStringLiteral("HistTradeDT"), today));
        SetHistTextDT(ini.ReadDateTime(Sini, QStringLiteral("HistTextDT"), today));
        intervalHost_ = std::make_unique<TIntervalHost>(*this);
        // The GlobalServerLink entries are looked up inside the lambdas, at call time, so they may
        // be filled in after this constructor has run; an empty entry gives false, an empty string
        // or no action. HistoryDir is different: it is passed once, as a value.
        TGlobalImport::THost gh;
        gh.lgd = [this](const QString& t) { lgd(t); };
        gh.lgc = [this](const QString& t) { TService::lgc(t); };
        gh.SetTimerInterval = [this](int ms) { SetTimerInterval(ms); };
        gh.Now = [] { return NowLocal(); };
        gh.HistoryDir = HistoryDir(QString());
        gh.GlobalMini = [this] { return GlobalMini; };
        gh.GlobalStart = [] { return GlobalServerLink().GlobalStart && GlobalServerLink().GlobalStart(); };
        gh.GlobalServerExe
            = [] { return GlobalServerLink().GlobalServerExe ? GlobalServerLink().GlobalServerExe() : QString(); };
        gh.StartedByImport = [] {
            if (GlobalServerLink().StartedByImport)
                GlobalServerLink().StartedByImport();
        };
        gh.SetImportFolder = [](const QString& folder) {
            if (GlobalServerLink().SetImportFolder)
                GlobalServerLink().SetImportFolder(folder);
        };
        global_ = std::make_unique<TGlobalImport>(std::move(gh), DesktopAutomation());
        // Both interval panels start with yesterday at both ends unless the settings hold a range.
        const TDateTime yesterday = DateOf(NowLocal()) - 1;
        IntervalInitIHLData(XpoIHLData, true, ini.ReadDateTime(Sini, QStringLiteral("XpoIntervalDT1"), yesterday),
            ini.ReadDateTime(Sini, QStringLiteral("XpoIntervalDT2"), yesterday));
        IntervalInitIHLData(TxtIHLData, false, ini.ReadDateTime(Sini, QStringLiteral("TxtIntervalDT1"), yesterday),
            ini.ReadDateTime(Sini, QStringLiteral("TxtIntervalDT2"), yesterday));
        http_ = std::make_unique<QNetworkAccessManager>();
        // The links receive a reference to this object, so they are attached after the dates, the
        // panels and the network manager exist. The destructor releases them first, in keeping
        // with that order.
        if (HistoryLinks().AttachDownload)
            link_ = HistoryLinks().AttachDownload(*this);
        if (HistoryLinks().AttachXpo)
            xpoLink_ = HistoryLinks().AttachXpo(*this);
        HistoryLinks().Download = this;
    } catch (const std::exception& e) {
        Error("Create", e);
    }
}

TsrHistoryServer::~TsrHistoryServer()
{
    link_.reset();
    xpoLink_.reset();
    // Another instance may have registered itself since, so the shared pointer is cleared only if
    // it still points here. The same test guards g_instance below.
    if (HistoryLinks().Download == this)
        HistoryLinks().Download = nullptr;
    abortRequest();
    // Clearing the list destroys the queued items, so f and o must not keep their old values. The
    // request is aborted before this, while its owner is still whole.
    List.Clear();
    f = o = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

// ---- Time ----

TDateTime TsrHistoryServer::NowLocal()
{
    return AppContext().Clock().NowLocal();
}
TDateTime TsrHistoryServer::NowServer()
{
    return Services().Time().GmtToGmt1(AppContext().Clock().NowUtc());
}
TDateTime TsrHistoryServer::LocalToGmt1(TDateTime local)
{
    // The kind dates (fHistBidDT and its siblings) are kept in local time, while list requests and
    // the Dt of queued items are in server time. These two functions are the crossing points, and
    // both go through GMT. Comparing the two sorts of time without converting shifts the requested
    // range by the zone difference.
    return Services().Time().GmtToGmt1(Services().Time().LocalToGmt(local));
}
TDateTime TsrHistoryServer::Gmt1ToLocal(TDateTime server)
{
    return Services().Time().GmtToLocal(Services().Time().Gmt1ToGmt(server));
}
bool TsrHistoryServer::InWorkWeekNow()
{
    // The week as every part of the program sees it outside the week check: open (only the
    // check itself and the actions it runs see the computed value). So "last.txt" is fetched at
    // weekends too, a start at a weekend asks for both kinds with its usual lines, and the pause
    // between tries follows the server's hour alone.
    return AppContext().Time().InWorkWeek;
}

QString TsrHistoryServer::ResolveHistPath(const QString& stored)
{
    // The Windows default ("c:\HistoryLib\") and any drive or network path name no folder
    // here: like an empty value they give the work folder's "HistoryLib/". A folder of this
    // system that does not exist yet is kept: CopyToHFolder makes it.
    const QString def = QDir(AppContext().WorkDir).filePath(QStringLiteral("HistoryLib/"));
    const QString trimmed = stored.trimmed();
    const QString local = trimmed.isEmpty() ? QString() : LocalPath(trimmed, AppContext().WorkDir);
    return local.isEmpty() ? def : IncludeTrailingBackSlashCheck(local);
}

QString TsrHistoryServer::HistFolder() const
{
    return ResolveHistPath(HistPath);
}

QString TsrHistoryServer::HistoryDir(const QString& sub)
{
    // Callers pass sub with its trailing slash and append file names directly: "Import/" plus a
    // name gives a full path. An empty sub gives the History folder itself.
    return QDir(AppContext().WorkDir).filePath(QStringLiteral("History/") + sub);
}

bool TsrHistoryServer::waitsForDatabase(const TFileGet* item) const
{
    // Only text blocks are imported into the database, so XPO files go on while it is stopped. An
    // item flagged Last does not wait either, since its first request only brings the name of the
    // newest block. A store that is not attached counts as stopped, and a null item waits for
    // nothing.
    if (!item || item->FileType != hftText || item->Last)
        return false;
    const std::shared_ptr<IHistoryStore> store = HistoryLinks().Store;
    return !store || !store->Working();
}

bool TsrHistoryServer::Due(const TFileGet* item) const
{
    // TryDT 0 means "ask at once". Otherwise more than DDelta must have passed, and a TryDT in the
    // future lengthens the wait: now plus five minutes with a DDelta of 30 seconds makes the item
    // due after about five and a half minutes. Null is not due.
    return item && (item->TryDT == 0 || NowLocal() - item->TryDT > DDelta);
}

QString TsrHistoryServer::UrlOf(const QString& path) const
{
    return QStringLiteral("http://") + Host + QStringLiteral("/free_forex_quotes/") + path;
}

// ---- History dates ----

TDateTime TsrHistoryServer::kindDT(int type) const
{
    // Any type other than bid and trade reads the text date, whereas setKindDT below ignores
    // unknown types.
    return type == hftBid ? fHistBidDT : type == hftTrade ? fHistTradeDT : fHistTextDT;
}

void TsrHistoryServer::setKindDT(int type, TDateTime value)
{
    if (type == hftBid)
        SetHistBidDT(value);
    else if (type == hftTrade)
        SetHistTradeDT(value);
    else if (type == hftText)
        SetHistTextDT(value);
}

namespace {
// Limits a history date to the range from a fixed first server day to the present. An invalid
// value becomes the lower limit, so the longest possible history is requested rather than none.
TDateTime clampHistDT(TDateTime v)
{
    const TDateTime lo = TsrHistoryServer::Gmt1ToLocal(36894);
    const TDateTime hi = TsrHistoryServer::NowLocal();
    if (!IsValidDateTime(v))
        return lo;
    // std::clamp is undefined when the upper limit is below the lower one, which a clock set far
    // back would cause. The max keeps the limits in order, and the result is then the lower limit.
    return std::clamp(v, lo, std::max(lo, hi));
}
} // namespace

// The setters for the three kinds do the same: clamp, store, write to the settings, then signal.
// The signal comes last and carries the clamped value, and it is sent even when the date has not
// changed.
void TsrHistoryServer::SetHistBidDT(TDateTime Value)
{
    fHistBidDT = clampHistDT(Value);
    Ini().WriteDateTime(Sini, QStringLiteral("HistBidDT"), fHistBidDT);
    Q_EMIT HistDTChanged(hftBid, fHistBidDT);
}

void TsrHistoryServer::SetHistTradeDT(TDateTime Value)
{
    fHistTradeDT = clampHistDT(Value);
    Ini().WriteDateTime(Sini, QStringLiteral("HistTradeDT"), fHistTradeDT);
    Q_EMIT HistDTChanged(hftTrade, fHistTradeDT);
}

void TsrHistoryServer::SetHistTextDT(TDateTime Value)
{
    // The log shows the value as it was passed in, before clamping, so it can differ from what is
    // stored and signalled.
    lgd(QStringLiteral("HistTextDT: ") + fmt(Value));
    fHistTextDT = clampHistDT(Value);
    Ini().WriteDateTime(Sini, QStringLiteral("HistTextDT"), fHistTextDT);
    Q_EMIT HistDTChanged(hftText, fHistTextDT);
}

// ---- Start, stop, timer ----

void TsrHistoryServer::Start()
{
    try {
        // Taking today's server day as already handled keeps the first timer pass from running the
        // new-day reload. DoneDT 0 lets that pass act without the half-second pause that follows a
        // finished request.
        LastDayDT = int(DayNumber(NowServer()));
        DoneDT = 0;
        MustDownload = false;
        LastWorkWeek = true;
        DDelta = 30 * OneSecondDT;
        // Without the network client the service is not started at all: the return comes before
        // TService::Start, and only the comment tells the user why.
        if (!Services().srNetClientDM) {
            SetComment(QStringLiteral("Необходим сервис Dunmeade Internet Server"));
            return;
        }
        TService::Start();
        for (const QString& sub :
            {QString(), QStringLiteral("Download/"), QStringLiteral("Import/"), QStringLiteral("Import/Tmp/")})
            QDir().mkpath(HistoryDir(sub));
        // Stop can leave corrected blocks in the queue, so it may not be empty here. With both
        // pointers null, Next begins again at the first entry.
        f = o = nullptr;
        if (global_)
            global_->Reset();
        // Zero switches off the ten-minute time limit in Timer until a request really goes out.
        LastDownload = 0;
        // the quote-server client's hosts join the known hosts
        if (HistoryLinks().PresetClientHosts)
            for (const QString& h : HistoryLinks().PresetClientHosts()) {
                const QString t = h.trimmed();
                if (!t.isEmpty() && !HostList.contains(t))
                    HostList << t;
            }
        if (flRestart)
            ChangeHost();
        CheckArh();
        SetTimerInterval(1000);
        gTimer.start();
        // the trading-week flag as of now, not as of the main timer's last pass
        WorkWeekCheck();
        // Next compares the kind dates with these moments and keeps a finished "last" item in the
        // queue while its history has not yet reached the time of the start. They are set before
        // the first DownloadXPO, which already leads into Next.
        FirstQ_XPO = FirstQ_Text = NowLocal();
        if (InWorkWeekNow()) {
            lgc(QStringLiteral("Загрузка пропущенной %1 истории после запуска сервиса").arg(QStringLiteral("XPO")));
            DownloadXPO();
            lgc(QStringLiteral("Загрузка пропущенной %1 истории после запуска сервиса").arg(QStringLiteral("TXT")));
        } else {
            lgc(QStringLiteral("Загрузка пропущенной истории после запуска сервиса, нерабочее время"));
            DownloadXPO();
        }
        DownloadTXT();
        // each Portal Client asks again for its missed XPO history at its next quote
        if (HistoryLinks().PortalClientsNewRun)
            HistoryLinks().PortalClientsNewRun();
        RefreshIntervalPanels();
        // the control file's corrected blocks are requested again
        if (HistoryLinks().ControlFileRequestAgain)
            HistoryLinks().ControlFileRequestAgain();
    } catch (const std::exception& e) {
        Error("Start", e);
    }
}

void TsrHistoryServer::Stop()
{
    try {
        TService::Stop();
        // The transfer and the import callback are cut off before the items are removed, so no
        // late answer can work on an item that is gone.
        StopDownloadAsync();
        IntervalAction(true, 3);
        IntervalAction(false, 3);
        // corrected blocks not yet fetched wait for the next start; everything else goes
        for (int i = List.Count() - 1; i >= 0; --i) {
            // Walking backwards keeps the indexes still to be visited valid while items are
            // removed. A kept block gets TryDT 0 and so is due at once after the next start, but
            // its TryCount stays.
            TFileGet* it = List.At(i);
            if (it->MakeListMode == 3 && !it->Loaded && !it->Last) {
                it->TryDT = 0;
                continue;
            }
            List.Remove(it);
        }
        f = o = nullptr;
        // the control file's next check comes at its first, short tick
        if (HistoryLinks().ControlFileResetTimer)
            HistoryLinks().ControlFileResetTimer();
    } catch (const std::exception& e) {
        Error("Stop", e);
    }
}

void TsrHistoryServer::Timer()
{
    gTimer.stop();
    try {
        const TDateTime now = NowLocal();
        if (now - CheckArhDT > 1.0 / 24)
            CheckArh();
        const TDateTime server = NowServer();
        const int D = int(DayNumber(server));
        const int L = LastDayDT;
        // The day changes at 00:06 server time, not at midnight. With LastDayDT 100, day 101 at
        // 00:05 is still an ordinary pass and at 00:07 it is a new day. A jump to day 103, or back
        // to day 99, counts at once at any hour.
        const bool pastSix = MsOfDay(server) > 6 * MSecsPerMinute;
        const bool newDay = Status == 1 && ((D - L != 0 && D - L != 1) || (D - L == 1 && pastSix));
        if (newDay) {
            lgc(QStringLiteral("Перезагрузка истории за весь предыдущий день"));
            LastDayDT = D;
            const bool on[4] = {false, HistBid, HistTrade, HistText};
            for (int type = 1; type <= 3; ++type) {
                if (!on[type])
                    continue;
                // A date that already reaches into the new day is set back to the start of the
                // previous one, so that day is requested again as a whole: day D 00:03 becomes day
                // D-1 00:00. An older date stays, because a request from there begins before the
                // new day anyway.
                if (LocalToGmt1(kindDT(type)) >= TDateTime(D))
                    setKindDT(type, Gmt1ToLocal(TDateTime(D - 1)));
                MakeList(type, 0);
            }
            StartDownload();
        } else {
            // AfterSleep returns to these copies, so changes made to the dates after the last
            // ordinary pass are dropped there. The new-day branch does not refresh them.
            sHistBidDT = fHistBidDT;
            sHistTradeDT = fHistTradeDT;
            sHistTextDT = fHistTextDT;
            // A finished request is followed by at least half a second of quiet before the next
            // one is started from here.
            if (now - DoneDT > 0.5 * OneSecondDT) {
                if (MustDownload) {
                    // the fetch belongs to the "last.txt" item just re-pointed, never to another
                    // item that became current meanwhile, and waits for a transfer or import
                    if (!live(f) || !f->Last || f->Loaded) {
                        MustDownload = false;
                    } else if (!Downloading && Due(f)) {
                        MustDownload = false;
                        f->TryDT = now;
                        ++f->TryCount;
                        GetFile(f);
                    }
                } else if (Status == 1) {
                    const bool week = InWorkWeekNow();
                    if (week != LastWorkWeek) {
                        lgc(QStringLiteral("Загрузка данных из-за смены рабочей недели"));
                        LastWorkWeek = week;
                        if (!week) {
                            DownloadXPO();
                            DownloadTXT();
                        }
                    }
                    if (!Downloading) {
                        StartDownload();
                    } else if (LastDownload != 0 && now - LastDownload > TenMinutes) {
                        // onReadyRead renews LastDownload with each piece of data, so the ten
                        // minutes count from the last data received, not from the request. During
                        // an import LastDownload is 0, and a long import is therefore not taken
                        // for a stalled transfer.
                        lgd(QStringLiteral("Тайм-аут загрузки"));
                        if (reply_)
                            lgd(QStringLiteral("Отмена загрузки"));
                        // abortRequest suppresses the completion handler that would normally reset
                        // these fields, so they are cleared by hand; otherwise StartDownload would
                        // still see a transfer running and return.
                        abortRequest();
                        DownloadAs = false;
                        LastDownload = 0;
                        Downloading = false;
                        StartDownload();
                    }
                    // From 6:00 to 19:59 server time in an open week the pause between tries is 30
                    // seconds, otherwise 60. At 20:00 h is 20 and the longer pause begins.
                    const int h = int(MsOfDay(server) / MSecsPerHour);
                    DDelta = (h >= 6 && h <= 19 && week ? 30 : 60) * OneSecondDT;
                }
            }
        }
        // the new day's pass queues the previous day and leaves the GlobalServer import alone
        if (!newDay && global_ && global_->com != 0)
            global_->Step();
    } catch (const std::exception& e) {
        Error("Timer", e);
    }
    // Stands outside the try block, so the base class gets its tick even after an exception in the
    // work above.
    TService::Timer();
}

void TsrHistoryServer::AfterSleep()
{
    // The dates are put back between Stop and Start because Start builds its queue from them
    // straight away. The change flags are assigned directly, not through their setters, so no
    // ChangedDTFlag signal goes out.
    Stop();
    fChangeBidDT = fChangeTradeDT = fChangeTextDT = false;
    SetHistBidDT(sHistBidDT);
    SetHistTradeDT(sHistTradeDT);
    SetHistTextDT(sHistTextDT);
    Start();
    lgc(QStringLiteral("Загрузка пропущенной истории после выхода из гибернации/спящего режима"));
    DownloadXPO();
    DownloadTXT();
}

// ---- Building the queue ----

void TsrHistoryServer::MakeList(int GetType, int fMode, const THistBlockList* fData)
{
    // The mode decides where the range comes from: 0 runs from the kind's saved date to now, 1
    // takes the interval panel's dates and 3 uses only the blocks passed in, leaving From and To
    // unset. Other modes and unknown types return without touching the queue. This only queues;
    // StartDownload has to be called separately.
    try {
        if (GetType < 1 || GetType > 3)
            return;
        TMakeListRequest req;
        req.GetType = GetType;
        req.Mode = fMode;
        req.Now = NowServer();
        req.Blocks = fData;
        if (fMode == 0) {
            req.From = LocalToGmt1(kindDT(GetType));
            req.To = req.Now;
        } else if (fMode == 3) {
            if (!fData || fData->empty())
                return;
        } else if (fMode == 1) {
            const TIHLData& panel = PanelOf(GetType);
            req.From = LocalToGmt1IntervaliDate(true, panel.DT1);
            // DT2 names the last day wanted, so a day is added to take that day in whole. The same
            // day at both ends would otherwise leave nothing between From and To.
            req.To = LocalToGmt1IntervaliDate(false, panel.DT2) + 1;
        } else {
            return;
        }
        req.DayCloseHour = DayCloseHour(2, req.To);
        const int today = int(DayNumber(req.Now));
        const QString origin = ListModeName(fMode);
        if (fMode != 3)
            lgd(QStringLiteral("Список файлов: %1 %2 %3 - %4")
                    .arg(FileTypeName(GetType), origin, fmt(req.From), fmt(req.To)));
        QString reason;
        const bool ok = MakeListItems(
            req,
            [&](std::unique_ptr<TFileGet> item) {
                // Name and mode are copied first, because the item is empty once it has been moved
                // into the list. Add can return null, and then neither the panel's count nor its
                // day display is touched, so the count covers only items really queued.
                const QString name = item->FileName;
                const int mode = item->MakeListMode;
                if (TFileGet* added = List.Add(std::move(item), today)) {
                    if (added->MakeListMode == 1) {
                        TIHLData& panel = PanelOf(added->FileType);
                        added->Interval = true;
                        ++panel.Count;
                        // The day shown in the panel is that of Dt less one. Next uses the same
                        // expression when it reports the file as done, and the two must stay alike
                        // or the panel would tick off a different day from the one it queued.
                        IntervalFileQueued(panel, Gmt1ToLocalIntervaliDate(added->Dt - 1, panel.DT1, panel.DT2));
                    }
                    if (GetDebug())
                        lgd(QStringLiteral("Добавлен в запрос: %1 %2 %3")
                                .arg(name, FileTypeName(added->FileType), ListModeName(mode)));
                }
            },
            &reason);
        if (!ok && !reason.isEmpty())
            lgd(QStringLiteral("Ошибка: конечная дата меньше начальной (d2<d1) #%1 %2 %3 - %4")
                    .arg(FileTypeName(GetType), origin, fmt(req.From), fmt(req.To)));
        if (GetDebug())
            logList();
    } catch (const std::exception& e) {
        Error("MakeList", e);
    }
}

void TsrHistoryServer::logList()
{
    lgd(QStringLiteral("Список файлов для загрузки:"));
    for (const auto& i : List.Items())
        lgd(i->FileName + QLatin1Char(' ') + FileTypeName(i->FileType) + QLatin1Char(' ')
            + ListModeName(i->MakeListMode));
    if (live(f))
        lgd(QStringLiteral("Текущий файл: ") + f->FileName + QLatin1Char(' ') + WorkFile + QLatin1Char(' ')
            + FileTypeName(f->FileType) + QLatin1Char(' ') + ListModeName(f->MakeListMode));
}

void TsrHistoryServer::cmdImportClick()
{
    // The request flag is cleared before the import starts, so a request that arises from then on
    // is not lost.
    NeedImport = false;
    if (global_)
        global_->Start();
}

void TsrHistoryServer::RefreshIntervalPanels()
{
    IntervalAction(true, 1);
    IntervalAction(false, 1);
}

void TsrHistoryServer::ShowSettings()
{
    try {
        MakeForm();
        Q_EMIT SettingsShowRequested();
    } catch (const std::exception& e) {
        Error("ShowSettings", e);
    }
}

void TsrHistoryServer::IntervalAction(bool xpo, int action)
{
    if (intervalHost_)
        IntervalHistoryLoader(xpo ? XpoIHLData : TxtIHLData, action, *intervalHost_);
}

// In all three flag setters the signal goes out before the field is assigned and only on a real
// change. A slot that reads the field still finds the old value and should use the signal's
// argument.
void TsrHistoryServer::SetChangeBidDT(bool Value)
{
    if (fChangeBidDT != Value)
        Q_EMIT ChangedDTFlag(hftBid, Value);
    fChangeBidDT = Value;
}

void TsrHistoryServer::SetChangeTradeDT(bool Value)
{
    if (fChangeTradeDT != Value)
        Q_EMIT ChangedDTFlag(hftTrade, Value);
    fChangeTradeDT = Value;
}

void TsrHistoryServer::SetChangeTextDT(bool Value)
{
    if (fChangeTextDT != Value)
        Q_EMIT ChangedDTFlag(hftText, Value);
    fChangeTextDT = Value;
}

void TsrHistoryServer::MakeBlockList(const THistBlockList& blocks)
{
    // Corrected blocks are queued as text items even when HistText is off. The list is passed by
    // pointer and used only during the call.
    MakeList(hftText, 3, &blocks);
    StartDownload();
}

THistProxy TsrHistoryServer::HttpProxy() const
{
    THistProxy p;
    // An empty Host in the result means "no proxy". The condition matches the one in GetFile, so
    // both agree on when the proxy is used; a port that is not a number becomes 0.
    if (Proxy && !ProxyHost.trimmed().isEmpty()) {
        p.Host = ProxyHost.trimmed();
        p.Port = quint16(ProxyPort.trimmed().toUInt());
        p.User = ProxyUser;
        p.Password = ProxyPass;
    }
    return p;
}

void TsrHistoryServer::DownloadXPO()
{
    if (HistBid)
        MakeList(hftBid, 0);
    if (HistTrade)
        MakeList(hftTrade, 0);
    // Calling this while a transfer is running is harmless: StartDownload returns at once and the
    // new items wait for a later pass.
    StartDownload();
}

void TsrHistoryServer::DownloadTXT()
{
    if (HistText)
        MakeList(hftText, 0);
    StartDownload();
}

void TsrHistoryServer::HSListClear(int FileType, int ListMode)
{
    if (Status != 1)
        return;
    lgd(QStringLiteral("Очистка очереди. Тип удаляемых файлов: %1 %2")
            .arg(FileTypeName(FileType), ListModeName(ListMode)));
    for (int i = List.Count() - 1; i >= 0; --i) {
        TFileGet* it = List.At(i);
        // The current item stays, because a transfer or an import may be working on it. Clearing
        // the bid type takes trade items as well, since one XPO panel serves both, while clearing
        // the trade type leaves bid items alone.
        if (it == f || it->MakeListMode != ListMode)
            continue;
        if (it->FileType == FileType || (FileType == hftBid && it->FileType == hftTrade)) {
            // The candidate must be forgotten before its item is destroyed, or Next would follow a
            // pointer to freed memory.
            if (o == it)
                o = nullptr;
            List.Remove(it);
        }
    }
}

// ---- Choosing the next item ----

namespace {
/// Better candidate: lower TryCount, then earlier TryDT, then earlier in the queue.
bool better(const TFileGet* a, const TFileGet* b)
{
    if (!b)
        return true;
    if (a->TryCount != b->TryCount)
        return a->TryCount < b->TryCount;
    // A never tried item has TryDT 0 and so comes before others with the same count. On a full tie
    // this is false, which keeps the candidate found first. Two tries made long ago still lose
    // against one made just now, because the count is compared first.
    return a->TryDT < b->TryDT;
}
} // namespace

// Answers whether the current item is the last of its kind, and also chooses: a hit is stored in
// o, where Next picks it up. This happens even when fileDone calls it only for the answer. Without
// a hit o keeps its earlier value, and without a current item the answer is true.
bool TsrHistoryServer::LastFile()
{
    TFileGet* best = nullptr;
    for (const auto& u : List.Items()) {
        TFileGet* e = u.get();
        if (e == f || !f || e->FileType != f->FileType)
            continue;
        if (e->Last && !(e->TryDT == 0 || NowLocal() - e->TryDT < DDelta))
            continue;
        if (better(e, best))
            best = e;
    }
    if (best)
        o = best;
    return best == nullptr;
}

// Like LastFile but without side effects and less strict: "last" items and those tried within the
// last DDelta do not count. Pending retries therefore do not hold back an import that fileDone
// wants to start.
bool TsrHistoryServer::LastFile2()
{
    for (const auto& u : List.Items()) {
        const TFileGet* e = u.get();
        if (e == f || !f || e->FileType != f->FileType || e->Last)
            continue;
        if (e->TryDT == 0 || NowLocal() - e->TryDT >= DDelta)
            return false;
    }
    return true;
}

// Moves f to the item to work on and returns whether it may be asked for now. It stays with the
// current kind while that has candidates, changes kind when they have failed too often, and
// removes the current item if it is finished.
bool TsrHistoryServer::Next()
{
    if (!live(f)) {
        f = List.Count() > 0 ? List.At(0) : nullptr;
        o = nullptr;
        return f != nullptr;
    }
    bool result = false;
    bool change = false;
    if (!LastFile()) {
        result = true;
        for (const auto& u : List.Items()) {
            const TFileGet* e = u.get();
            if (e == f || !o || e->FileType == o->FileType || (e->Last && !Due(e)))
                continue;
            const int diff = o->TryCount - e->TryCount;
            // Files of one kind that keep failing must not block the other kinds. With o at 4
            // tries and another kind's item at 0 the difference is 4 and the kind changes; at 3 it
            // does not. Corrected blocks give way sooner, at a difference of 2.
            if ((o->MakeListMode != 3 && diff > 3) || (o->MakeListMode == 3 && diff >= 2)) {
                change = true;
                break;
            }
        }
    }
    if (!result || change) {
        TFileGet* best = nullptr;
        for (const auto& u : List.Items()) {
            TFileGet* e = u.get();
            if (e == f || e->FileType == f->FileType || (e->Last && !Due(e)))
                continue;
            if (better(e, best))
                best = e;
        }
        // If no other kind has a usable item, o and result remain as LastFile left them, so a
        // wanted change without a target falls back to the same kind.
        if (best) {
            o = best;
            result = true;
        }
    }
    if (f->Loaded) {
        if (f->Last) {
            const TDateTime firstQ = f->FileType == hftText ? FirstQ_Text : FirstQ_XPO;
            // The finished "last" item stays queued so that "last.txt" can be asked for again.
            // Until the history reaches the time of the start, the turn passes to the candidate,
            // or back to this item once it is due.
            if (kindDT(f->FileType) < firstQ) {
                if (result && live(o))
                    f = o;
                else
                    result = Due(f);
                return result;
            }
        }
        lgd(QStringLiteral("Файл удален из запроса: ") + f->FileName);
        // Everything needed afterwards is copied out and both pointers are let go before Remove,
        // which destroys the item.
        TFileGet* gone = f;
        const bool interval = gone->Interval;
        const int type = gone->FileType;
        const TDateTime dt = gone->Dt;
        const bool fetched = gone->Fetched;
        f = nullptr;
        if (o == gone)
            o = nullptr;
        List.Remove(gone);
        if (List.Count() == 0) {
            lgc(QStringLiteral("История загружена"));
            // TradeStation starts on the history just loaded when its service asks for it
            if (type == hftText)
                StartTradeStationAfterHistory();
        }
        if (interval) {
            TIHLData& panel = PanelOf(type);
            // The panel is told the day and whether the file was really fetched; after too many
            // failed tries Fetched is still false although the item is Loaded. When the XPO panel
            // has nothing left to wait for, the GlobalServer import is started.
            IntervalHistoryLoader(
                panel, 4, *intervalHost_, Gmt1ToLocalIntervaliDate(dt - 1, panel.DT1, panel.DT2), fetched);
            if (type != hftText && Send2Global && XpoIHLData.CountCurr < 1)
                cmdImportClick();
        }
        if (result && live(o))
            f = o;
        else if (!live(f))
            f = List.Count() > 0 ? List.At(0) : nullptr;
        // A candidate chosen above counts as ready; an item taken merely as the first in the queue
        // must also be due. A false result leaves f set, and a later pass tries it again.
        return f != nullptr && (result || Due(f));
    }
    if (result && live(o))
        f = o;
    else
        result = Due(f);
    return result;
}

void TsrHistoryServer::StartDownload()
{
    try {
        // A busy, empty or stopped service simply returns, so callers may call this at any time
        // without checking first.
        if (Downloading || List.Count() == 0 || Status != 1)
            return;
        // the block "last.txt" just named is fetched on the next quiet timer pass: the current
        // item stays until then
        if (MustDownload && live(f) && f->Last && !f->Loaded)
            return;
        if (!Next() || !live(f))
            return;
        if (waitsForDatabase(f)) {
            // a text file waits while the History Database is stopped; other files go on
            TFileGet* other = nullptr;
            // The replacement is the first suitable item in queue order, not the best by tries. If
            // each remaining item needs the database or is not due yet, the pass ends without a
            // request.
            for (const auto& u : List.Items())
                if (!waitsForDatabase(u.get()) && Due(u.get()) && (!u->Last || InWorkWeekNow())) {
                    other = u.get();
                    break;
                }
            if (!other)
                return;
            f = other;
        }
        if (f->Last) {
            if (Due(f) && InWorkWeekNow()) {
                // For an item flagged Last this fetches "last.txt", not the item's own file, which
                // is why GetFile gets null. It cannot count the try on a null item, so that is
                // done here. LastLoaded then points the item at the real block, and Timer fetches
                // it with GetFile(f).
                f->TryDT = NowLocal();
                ++f->TryCount;
                GetFile(nullptr);
            }
        } else if (Due(f)) {
            GetFile(f);
        }
    } catch (const std::exception& e) {
        Error("StartDownload", e);
    }
}

// ---- Fetching one item ----

bool TsrHistoryServer::GetFile(TFileGet* fGet)
{
    // Blocks the queue from here on. A hit in a local folder releases it before returning unless
    // an import has begun, and a network request holds it until HCliRequestDone.
    Downloading = true;
    try {
        const bool lastTxt = !fGet || fGet->FileName == QLatin1String("last.txt");
        if (lastTxt) {
            wUrl = QStringLiteral("today/last.txt");
            wFileName = QStringLiteral("today\\last.txt");
            DownloadLast = true;
        } else {
            wUrl = fGet->Url;
            wFileName = fGet->FileName;
            DownloadLast = false;
        }
        WorkFile = baseName(wFileName);
        xpo = WorkFile.contains(QLatin1String("xpo"), Qt::CaseInsensitive);
        wTarget = HistoryDir(QStringLiteral("Import/")) + WorkFile;
        if (fGet)
            fGet->Target = wTarget;
        // FileLoaded sets Stored when the database was stopped after a fetch. The flag is cleared
        // first: if the database is still down FileLoaded sets it again, and if the file has
        // vanished the normal search and download below take over.
        if (fGet && !lastTxt && fGet->Stored) {
            // fetched in an earlier try, its import waiting: the file is imported from there
            fGet->Stored = false;
            if (QFile::exists(wTarget)) {
                lgd(QStringLiteral("Файл есть в кэше, копируем: ") + wTarget);
                FileLoaded(false);
                // FileLoaded may have started an import that ends later, and the queue must stay
                // blocked until its callback. If the import ended within the call, importing_ is
                // already false and the next item can go.
                Downloading = importing_;
                return true;
            }
        }
        if (fGet && !lastTxt) {
            const bool autoData = AppContext().Config().ConfAutoDownloadData;
            // When a new fetch is demanded the local folders are not searched at all. Automatic
            // download forces this for text files only.
            const bool fetchAgain = xpo ? ReLoadXPO : (ReLoadTXT || autoData);
            if (!fetchAgain) {
                const QString inDownload = HistoryDir(QStringLiteral("Download/")) + WorkFile;
                const QString inImport = HistoryDir(QStringLiteral("Import/")) + WorkFile;
                const QString inTmp = HistoryDir(QStringLiteral("Import/Tmp/")) + WorkFile;
                const QString shared = HistFolder() + WorkFile;
                bool hit = false;
                // The first hit wins: Download, then Import, then Import/Tmp for XPO files only,
                // then the shared folder if HistFile is on. A hit costs no request and does not
                // raise TryCount here.
                if (QFile::exists(inDownload)) {
                    lgd(QStringLiteral("Файл есть в кэше, копируем: ") + inDownload);
                    if (xpo ? ReImportXPO : ReImportTXT)
                        MoveFileByCopy(inDownload, wTarget);
                    hit = true;
                } else if (QFile::exists(inImport)) {
                    // This path is the same as wTarget, so the file already lies where the import
                    // expects it and nothing is copied.
                    lgd(QStringLiteral("Файл есть в кэше, копируем: ") + inImport);
                    hit = true;
                } else if (xpo && QFile::exists(inTmp)) {
                    lgd(QStringLiteral("Файл есть в кэше, копируем: ") + inTmp);
                    hit = true;
                } else if (HistFile && QFile::exists(shared)) {
                    lgd(QStringLiteral("Файл есть в общем каталоге истории, копируем: ") + shared);
                    CopyFileKeepDate(shared, wTarget);
                    hit = true;
                }
                if (hit) {
                    FileLoaded(true);
                    Downloading = importing_;
                    return true;
                }
            }
        }
        // With internet fetching off, only the local folders above serve the queue. The item
        // remains with its try data unchanged.
        if (!HistInet) {
            Downloading = false;
            return false;
        }
        address_ = UrlOf(wUrl);
        body_.clear();
        oversize_ = false;
        lgd(QStringLiteral("Загружаем: ") + WorkFile + QLatin1Char(' ')
            + (fGet ? FileTypeName(fGet->FileType) : QString()) + QLatin1Char(' ')
            + (fGet ? ListModeName(fGet->MakeListMode) : QString()) + QLatin1Char(' ') + address_);
        LastDownload = NowLocal();
        lgc(QStringLiteral("Подключаемся к серверу") + QLatin1Char(' ') + Host);
        QNetworkRequest req{QUrl(address_)};
        req.setHeader(QNetworkRequest::UserAgentHeader,
            QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.21) Gecko/20100312 Firefox/50"));
        req.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        // Redirects are followed at most five times, and not from https down to http.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        req.setMaximumRedirectsAllowed(5);
        if (Proxy && !ProxyHost.trimmed().isEmpty())
            http_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, ProxyHost.trimmed(),
                quint16(ProxyPort.trimmed().toUInt()), ProxyUser, ProxyPass));
        else
            http_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // Each request gets its own number, which its handlers compare with requestId_. Whoever
        // drops a request raises the counter, so signals that still arrive from the old reply do
        // nothing to the new one.
        const quint64 id = ++requestId_;
        QNetworkReply* r = http_->get(req);
        reply_ = r;
        connect(r, &QNetworkReply::readyRead, this, [this, id] {
            if (id == requestId_)
                onReadyRead();
        });
        connect(r, &QNetworkReply::metaDataChanged, this, [this, id, r] {
            // the first answer of the server: the connection stands
            if (id == requestId_ && !r->property("mnConnected").toBool()) {
                r->setProperty("mnConnected", true);
                connected(r->url().host());
            }
        });
        connect(r, &QNetworkReply::finished, this, [this, id, r] {
            // Done before the number is compared, so replies that were aborted or replaced are
            // freed too.
            r->deleteLater();
            if (id == requestId_)
                onFinished(id);
        });
        ++RequestsSent;
        // Only a request that really goes out is counted here, at sending time. For "last.txt" the
        // item is null and StartDownload has counted already.
        if (fGet) {
            ++fGet->TryCount;
            fGet->TryDT = NowLocal();
        }
        // From now until the reply ends, StopDownloadAsync may delete wTarget as an unfinished
        // file. WorkFile2 keeps the name the request was made for, so HCliRequestDone can log a
        // mismatch.
        DownloadAs = true;
        WorkFile2 = WorkFile;
    } catch (const std::exception& e) {
        Error("GetFile", e);
    }
    return true;
}

void TsrHistoryServer::onReadyRead()
{
    if (!reply_)
        return;
    const qint64 cap = MaxHistoryReplyBytes;
    // Reads at most one byte more than the cap allows, enough to notice an oversized file without
    // storing it. With a cap of 100 and 90 bytes held, 11 are read; reaching 101 proves the reply
    // is too large.
    const QByteArray chunk = reply_->read(cap + 1 - body_.size());
    body_.append(chunk);
    reply_->readAll(); // anything beyond the cap is dropped
    if (body_.size() > cap) {
        oversize_ = true;
        body_.truncate(cap);
        QNetworkReply* r = reply_;
        // abort() emits finished at once, so the pointer and the number must be changed before it.
        // Otherwise onFinished would run inside this call and complete the same request a second
        // time.
        reply_ = nullptr;
        ++requestId_; // the abort's completion is not ours any more
        r->abort();
        LastDownload = 0;
        DownloadAs = false;
        // Reported with code 0 and an empty body: with oversize_ set this counts as unusable
        // content, not as a transfer failure, so the item uses up its tries instead of being asked
        // for without end.
        HCliRequestDone(0, QByteArray());
        return;
    }
    if (WorkFile != QLatin1String("last.txt") && body_.size() > 1024)
        SetComment(QStringLiteral("Загрузка") + QLatin1Char(' ') + WorkFile + QStringLiteral(": ")
            + QString::number(body_.size() / 1024) + QStringLiteral(" Kb"));
    LastDownload = NowLocal();
}

void TsrHistoryServer::onFinished(quint64)
{
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    ++requestId_;
    if (!r)
        return;
    // The last bytes may still be waiting when finished arrives, so they are fetched here under
    // the same limit. A body that passes it now is dropped whole.
    if (r->bytesAvailable() > 0 && !oversize_) {
        const QByteArray rest = r->read(MaxHistoryReplyBytes + 1 - body_.size());
        body_.append(rest);
        if (body_.size() > MaxHistoryReplyBytes) {
            body_.clear();
            oversize_ = true;
        }
    }
    const int code = socketCode(r->error());
    if (code != 0)
        lgd(QStringLiteral("Ошибка HTTP запроса: ") + r->errorString());
    const QByteArray body = body_;
    body_.clear();
    HCliRequestDone(code, body);
}

void TsrHistoryServer::abortRequest()
{
    // Drops the request without any completion call: pointer and number change first, so the
    // finished signal sent by abort() is ignored. Downloading, DownloadAs and LastDownload are
    // left as they are and are the caller's to reset.
    if (!reply_)
        return;
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    ++requestId_;
    r->abort();
}

void TsrHistoryServer::StopDownloadAsync()
{
    try {
        // DownloadAs is set only while a transfer is under way, so the file of a running import is
        // not deleted here.
        if (DownloadAs) {
            if (reply_)
                lgd(QStringLiteral("Отмена загрузки файлов"));
            abortRequest();
            QFile::remove(wTarget);
        }
        DownloadAs = false;
        LastDownload = 0;
        Downloading = false;
        // an import under way finishes in the History Database; its end is not ours any more
        importing_ = false;
        ++importTicket_;
    } catch (const std::exception& e) {
        Error("StopDownloadAsync", e);
    }
}

void TsrHistoryServer::connected(const QString& hostName)
{
    // The address may arrive after the service is gone, so the callback holds a QPointer instead
    // of this. ResolveHost, when set, replaces the system lookup. The first IPv4 address is passed
    // on, and an empty text if there is none.
    QPointer<TsrHistoryServer> self(this);
    const auto answer = [self, hostName](const QString& peer) {
        if (self)
            self->HCliSessionConnected(hostName, peer);
    };
    if (ResolveHost) {
        ResolveHost(hostName, answer);
        return;
    }
    QHostInfo::lookupHost(hostName, this, [answer](const QHostInfo& info) {
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                answer(a.toString());
                return;
            }
        answer(QString());
    });
}

// Remembers the server's address for later starts: www2 hosts go to IP2, www hosts to IP1, both
// read back by the constructor. Other host names only extend HostList. An empty or non-IPv4 peer
// still logs the connection but stores nothing, and the settings are written only when the address
// has changed.
void TsrHistoryServer::HCliSessionConnected(const QString& hostName, const QString& peer)
{
    try {
        lgd(QStringLiteral("Установлено соединение с ") + hostName);
        static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        if (!ipv4.match(peer).hasMatch())
            return;
        const QString host = hostName.toLower();
        QString* slot = nullptr;
        QString key;
        if (host.contains(QLatin1String("www2."))) {
            slot = &IP2;
            key = QStringLiteral("IP2");
        } else if (host.contains(QLatin1String("www."))) {
            slot = &IP1;
            key = QStringLiteral("IP1");
        }
        if (slot && *slot != peer) {
            *slot = peer;
            Ini().WriteString(Sini, key, peer);
        }
        if (!HostList.contains(peer))
            HostList << peer;
    } catch (const std::exception& e) {
        const QString m = whatText(e);
        if (m.contains(QLatin1String("10057")))
            SetComment(QStringLiteral("Связь с сервером разорвана или сервер недоступен"));
        else
            lgd(Caption + QStringLiteral(".HCliSessionConnected: ") + m);
    }
}

void TsrHistoryServer::ChangeHost()
{
    Host = HistHost.trimmed().isEmpty() ? HistoryHost1() : HistHost.trimmed();
}

void TsrHistoryServer::HCliRequestDone(int Error, const QByteArray& body)
{
    try {
        // These are reset before the result is looked at, so the time limit in Timer no longer
        // applies while the file is processed. DoneDT starts the half-second pause before the next
        // request.
        LastDownload = 0;
        DownloadAs = false;
        DoneDT = NowLocal();
        SetComment(QString());
        if (WorkFile != WorkFile2)
            lgd(QStringLiteral("Ошибка!!! WorkFile(%1) <> WorkFile2(%2)").arg(WorkFile, WorkFile2));
        if (!address_.contains(WorkFile))
            lgd(QStringLiteral("Ошибка!!! URL(%1) <> WorkFile(%2)").arg(address_, WorkFile));
        const auto notLoaded = [&] {
            lgd(QStringLiteral("Файл не загружен: %1,  url: %2,  получено байт: %3,  ошибка: %4")
                    .arg(WorkFile, address_)
                    .arg(body.size())
                    .arg(Error));
            ServiceSocketError(this, Error, Error, true, Caption, Host, [this] { ChangeHost(); });
        };
        if (DownloadLast) {
            if (body.isEmpty() || Error != 0) {
                notLoaded();
            } else {
                lgd(QStringLiteral("Загружен файл last: %1,  получено байт: %2,  url: %3")
                        .arg(WorkFile)
                        .arg(body.size())
                        .arg(address_));
                // An error page also arrives with code 0, so the size is the first filter: only 30
                // to 70 bytes are parsed as a "last.txt", anything else is logged and ignored.
                if (body.size() >= 30 && body.size() <= 70)
                    LastLoaded(body);
            }
            QFile::remove(wTarget);
        } else if (Error == 0) {
            const bool good = !oversize_ && CheckHistoryContent(WorkFile, body);
            if (!good)
                lgd(QStringLiteral("Файл неизвестного формата: %1,  размер: %2").arg(WorkFile).arg(body.size()));
            bool saved = false;
            if (good) {
                lgd(QStringLiteral("Файл загружен: %1,  размер: %2").arg(WorkFile).arg(body.size()));
                // QSaveFile writes to a temporary file and renames it on commit, so a partly
                // written file does not appear under wTarget, where GetFile could later take it
                // for a usable local copy.
                QSaveFile out(wTarget);
                if (out.open(QIODevice::WriteOnly) && out.write(body) == body.size() && out.commit())
                    saved = true;
                else
                    lgd(TrShown(QStringLiteral("Файл не записан: ")) + wTarget);
            }
            if (saved) {
                FileLoaded(false);
            } else {
                QFile::remove(wTarget);
                lgd(QStringLiteral("Файла нет на сервере: ") + WorkFile + QLatin1Char(' ') + address_
                    + QStringLiteral(" Error ") + QString::number(Error));
                if (live(f) && !f->Last) {
                    // GetFile has already counted this try. A corrected block therefore has
                    // TryCount 1 at its first miss and is put off by five minutes; from its second
                    // miss it is treated like the others. An item still missing at TryCount 4 is
                    // marked Loaded without Fetched, and Next then removes it.
                    if (f->MakeListMode == 3 && f->TryCount < 2) {
                        f->TryDT = NowLocal() + 5.0 / 1440;
                    } else {
                        lgd(QStringLiteral("Файла %1 нет на сервере. Попытка: %2 из %3")
                                .arg(WorkFile)
                                .arg(f->TryCount)
                                .arg(3));
                        if (f->TryCount > 3)
                            f->Loaded = true;
                    }
                }
            }
        } else {
            // A failed transfer says nothing about the file, so the item is not given up however
            // often this happens. It stays queued and becomes due again after DDelta.
            notLoaded();
        }
    } catch (const std::exception& e) {
        // The parameter Error hides the method of the same name in this function, so the exception
        // is written with lgd instead.
        lgd(QStringLiteral("RequestDone: ") + whatText(e));
    }
    // If FileLoaded started an import, the queue stays blocked until its callback clears the flag.
    // In all other cases the next item may go.
    Downloading = importing_;
    oversize_ = false;
}

void TsrHistoryServer::LastLoaded(const QByteArray& body)
{
    QString names[3];
    if (!ParseLastTxt(body, names)) {
        lgd(QStringLiteral("Битый файл last:"));
        for (const QByteArray& l : body.split('\n'))
            lgd(QString::fromLatin1(l.left(100)).trimmed());
        return;
    }
    // The three names differ only in their endings: a bid name gets ".xpo", a trade name "tr.xpo"
    // and a text name ".zip". They are stored and logged even if the current item is no longer a
    // "last" item.
    LastBid = names[0] + QStringLiteral(".xpo");
    LastTrade = names[1] + QStringLiteral("tr.xpo");
    LastText = names[2] + QStringLiteral(".zip");
    lgd(QStringLiteral("LastBid:   ") + LastBid);
    lgd(QStringLiteral("LastTrade: ") + LastTrade);
    lgd(QStringLiteral("LastText:  ") + LastText);
    if (!live(f) || !f->Last)
        return;
    const QString N = f->FileType == hftBid ? LastBid : f->FileType == hftTrade ? LastTrade : LastText;
    int day = 0, kind = 0;
    TDateTime dt = 0;
    bool complete = false;
    // A name that carries no readable date is treated as current, since fileDone later moves the
    // kind's date up to this value.
    if (!DHSFileNameToDateTime(N, day, kind, dt, complete))
        dt = NowServer();
    f->Dt = dt;
    // The server still names the block that is already loaded, so nothing is fetched. The new
    // TryDT delays the next question by DDelta.
    if (f->Loaded && f->FileName == QStringLiteral("today\\") + N) {
        ++f->TryCount;
        f->TryDT = NowLocal();
        return;
    }
    if (f->FileName != QStringLiteral("today\\") + N)
        f->Stored = false; // a newer block: the one kept is not this item's file any more
    // The item is turned from a question about the newest block into an order for that block.
    // TryDT 0 makes it due at once, as Timer requires before it acts on MustDownload, and the
    // count starts afresh for the new file.
    f->Loaded = false;
    f->FileName = QStringLiteral("today\\") + N;
    f->Url = QStringLiteral("today/") + N;
    f->TryDT = 0;
    f->TryCount = 0;
    MustDownload = true;
}

// ---- A file is there ----

bool TsrHistoryServer::FileLoaded(bool Cache)
{
    lgd(QStringLiteral("Обработка файла: ") + (live(f) ? f->Target : QStringLiteral("\"\"")));
    if (Status != 1 || !live(f))
        return true;
    try {
        if (f->FileType == hftText) {
            const std::shared_ptr<IHistoryStore> store = HistoryLinks().Store;
            if (!store || !store->Working()) {
                // not a try: the file is imported once the History Database works again; one
                // fetched from the server waits where it is and is not asked for again
                lgd(TrShown(QStringLiteral("Импорт текста отложен, база данных остановлена: ")) + f->Target);
                // The new TryDT keeps the item from being due again straight away. A local copy
                // needs no Stored mark, because GetFile finds it again in the same folders.
                f->TryDT = NowLocal();
                if (!Cache)
                    f->Stored = true;
                return false;
            }
            lgd(QStringLiteral("Импорт текста: ") + f->Target);
            Q_EMIT TicksToClear(f->Dt, f->MakeListMode, Cache);
            // Slots of the signal run first and may change the queue, so the current item is
            // checked again before it is used.
            if (!live(f))
                return false;
            TFileGet* item = f;
            // StopDownloadAsync raises the counter, so an import that ends after a stop finds a
            // different number and leaves the flags and the item alone.
            const quint64 ticket = ++importTicket_;
            QPointer<TsrHistoryServer> self(this);
            // Set before the call, because the callback may run before MetaStock returns and must
            // be able to clear it.
            importing_ = true;
            const bool started = MetaStock(f->Target, Cache, [self, item, Cache, ticket](bool ok) {
                if (!self || self->importTicket_ != ticket)
                    return; // stopped meanwhile
                self->importing_ = false;
                self->Downloading = false;
                self->textImported(item, ok, Cache);
            });
            // False means the callback will not come, so the flag is cleared and the failure
            // handled here.
            if (!started) {
                importing_ = false;
                textImported(item, false, Cache);
                return false;
            }
            // If the import has already ended inside the call this is too early a claim, but
            // GetFile and HCliRequestDone set Downloading again from importing_ right after
            // FileLoaded returns.
            Downloading = true;
            return true;
        }
        fileDone();
    } catch (const std::exception& e) {
        Error("FileLoaded", e);
    }
    return true;
}

void TsrHistoryServer::textImported(TFileGet* item, bool ok, bool cache)
{
    // The item may have been removed while the import ran. It is only checked and compared here,
    // and all later access goes through f.
    if (Status != 1 || !live(item) || item != f)
        return;
    try {
        if (!ok) {
            lgd(QStringLiteral("Битый файл: ") + f->Target);
            // a file that cannot be unpacked or read counts towards the four tries, whether it
            // came from the server (counted when asked for) or from a local copy
            if (cache) {
                ++f->TryCount;
                f->TryDT = NowLocal();
            }
            if (f->TryCount > 3)
                f->Loaded = true;
            return;
        }
        lgd(QStringLiteral("Импорт завершен"));
        fileDone();
    } catch (const std::exception& e) {
        Error("FileLoaded", e);
    }
}

void TsrHistoryServer::fileDone()
{
    // Looks up the file by wFileName, which still belongs to this item because no other request
    // starts while an import is running.
    CopyToHFolder(wFileName);
    f->Loaded = true;
    f->Fetched = true;
    // After an XPO file the GlobalServer import is started once the kind has no more files to
    // bring. With NeedImport set, LastFile2 is asked first and ignores files tried a moment ago.
    // LastFile may also change o.
    if (f->FileType != hftText && Send2Global && ((NeedImport && LastFile2()) || LastFile()))
        cmdImportClick();
    const TDateTime local = Gmt1ToLocal(f->Dt);
    // The date only moves forward. A file from an old interval does not set it back, which would
    // make the next MakeList request history that is already loaded.
    if (local > kindDT(f->FileType))
        setKindDT(f->FileType, local);
}

// Unpacks a zip and starts the database import. The result is a contract with FileLoaded: on false
// done is not called and the caller must finish the item; on true the store's callback reports
// through done.
bool TsrHistoryServer::MetaStock(const QString& FileForImport, bool Cache, std::function<void(bool)> done)
{
    try {
        if (!FileForImport.contains(QLatin1String("zip"), Qt::CaseInsensitive) || !QFile::exists(FileForImport))
            return false;
        lgd(QStringLiteral("MetaStock: Распаковка файла: ") + FileForImport);
        const QFileInfo zi(FileForImport);
        // The text inside must bear the zip's own name: "abc-1.zip" has to contain "abc-1.txt".
        // Only the last extension is cut, so further dots in the name survive.
        const QString member = zi.completeBaseName() + QStringLiteral(".txt");
        const QString textFile = zi.absolutePath() + QLatin1Char('/') + member;
        QByteArray text;
        QString why;
        ZipError = !ExtractZipMemberFile(FileForImport, member, MaxHistoryReplyBytes, MaxHistoryTextBytes, text, why);
        if (ZipError) {
            lgd(QStringLiteral("Ошибка распаковки zip-файла.") + QLatin1Char(' ') + why);
            // The damaged zip is removed from the Download folder as well, or the next try could
            // take the same bad copy from there instead of asking the server.
            QFile::remove(FileForImport);
            QFile::remove(HistoryDir(QStringLiteral("Download/")) + zi.fileName());
            lgd(QStringLiteral("MetaStock: Ошибка при распаковке файла: ") + FileForImport);
            return false;
        }
        {
            QSaveFile out(textFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
                lgd(QStringLiteral("MetaStock: Ошибка при распаковке файла: ") + FileForImport);
                return false;
            }
        }
        // The unpacked text is on disk now and the store reads it from there, so the memory is
        // given back before the import.
        text.clear();
        // after the import (or without one): the zip goes to the cache, the text file away
        const auto tidy = [this, FileForImport, zi, textFile] {
            const QString dl = HistoryDir(QStringLiteral("Download/"));
            // A zip that already lies in Download must not be moved onto itself, so the two
            // folders are compared as absolute paths.
            if (QFileInfo(zi.absolutePath() + QLatin1Char('/')).absoluteFilePath()
                != QFileInfo(dl).absoluteFilePath()) {
                lgd(QStringLiteral("MetaStock: Перемещение файла: ") + FileForImport + QStringLiteral(" -> ") + dl
                    + zi.fileName());
                MoveFileByCopy(FileForImport, dl + zi.fileName());
            }
            if (DelAfterImport) {
                lgd(QStringLiteral("MetaStock: Удаление файла после импорта: ") + textFile);
                QFile::remove(textFile);
            }
        };
        std::shared_ptr<IHistoryStore> store = HistoryLinks().Store;
        if (!store || !store->Working()) {
            tidy();
            return false;
        }
        lgd(QStringLiteral("MetaStock: Импорт в базу данных: ") + textFile);
        const bool autoData = AppContext().Config().ConfAutoDownloadData;
        QPointer<TsrHistoryServer> self(this);
        const QString zipName = zi.fileName();
        // The callback holds the store by shared_ptr, which keeps it alive until the import has
        // reported, and the service by QPointer, since the service may be destroyed first.
        store->ImportMetaStock(textFile, HReplace || autoData, ShowImportTXT,
            [self, store, zipName, Cache, tidy, done = std::move(done)](const THistoryImportResult& r) {
                if (!self)
                    return;
                bool ok = false;
                ++self->FilesImported;
                // A stop during the import leaves ok false, but the files are still tidied and
                // done is still called; the ticket in FileLoaded then discards the result.
                if (self->Status != 1 || !self->live(self->f)) {
                    self->lgd(QStringLiteral("MetaStock: Ошибка импорта: сервис остановлен или файл отсутствует"));
                } else if (r.Ran && r.Error.isEmpty()) {
                    ok = true;
                    self->lgd(QStringLiteral("MetaStock: Импорт завершен успешно"));
                    // Only a file fresh from the server is reported to the corrected list; a local
                    // copy says nothing about the server's present version.
                    if (!Cache)
                        store->CorrectedListUpdate(zipName);
                    // The chart is refreshed only if the last imported bar is at most 14 days old
                    // in server time. Importing older history leaves it alone.
                    if (r.LastBarDT > 0 && r.LastBarDT >= NowServer() - 14.0) {
                        self->lgd(QStringLiteral("MetaStock: Обновление тикового графика"));
                        Q_EMIT self->ChartHistoryChanged(r.LastBarDT);
                    }
                }
                // Must come before done: on success that leads to fileDone and CopyToHFolder,
                // which then find the zip in its final place in Download.
                tidy();
                done(ok);
            });
        return true;
    } catch (const std::exception& e) {
        Error("MetaStock", e);
    }
    return false;
}

void TsrHistoryServer::CopyToHFolder(const QString& FileName)
{
    if (!HistFile)
        return;
    try {
        const QString folder = HistFolder();
        QDir().mkpath(folder);
        const QString n = baseName(FileName);
        // Where the file lies depends on its kind and progress: an imported zip has been moved to
        // Download, an XPO file may be in Import or Import/Tmp. The first folder that has it is
        // used and the rest are skipped.
        for (const QString& sub :
            {QStringLiteral("Import/"), QStringLiteral("Import/Tmp/"), QStringLiteral("Download/")}) {
            const QString src = HistoryDir(sub) + n;
            if (!QFile::exists(src))
                continue;
            lgd(QStringLiteral("HCopy: ") + folder + n);
            if (QDir(folder).exists())
                CopyFileKeepDate(src, folder + n);
            else
                lgd(QStringLiteral("HCopy: ") + QStringLiteral("Папка не существует"));
            break;
        }
    } catch (const std::exception& e) {
        Error("CopyToHFolder", e);
    }
}

void TsrHistoryServer::CheckArh()
{
    try {
        // Noted at the start, so that a failure further down is tried again after an hour and not
        // at each tick.
        CheckArhDT = NowLocal();
        const int T = int(DayNumber(NowServer()));
        const int keep = std::max(1, ArhDays);
        struct Pass {
            QString sub;
            QStringList filter;
        };
        // Download is cleaned whatever the file type, Import only of zip and text files. XPO files
        // waiting in Import for the GlobalServer import are left there.
        const Pass passes[] = {{QStringLiteral("Download/"), {QStringLiteral("*")}},
            {QStringLiteral("Import/"), {QStringLiteral("*.zip")}},
            {QStringLiteral("Import/"), {QStringLiteral("*.txt")}}};
        for (const Pass& p : passes) {
            const QString dir = HistoryDir(p.sub);
            const QFileInfoList files = QDir(dir).entryInfoList(p.filter, QDir::Files);
            for (const QFileInfo& fi : files) {
                const QString n = fi.fileName();
                // Names of nine characters or fewer, such as "last.txt" with eight, are not
                // touched by either rule.
                if (n.size() <= 9)
                    continue;
                bool del = false;
                if (n.size() > 6 && n[6] == QLatin1Char('-')) {
                    bool ok1 = false, ok2 = false, ok3 = false;
                    // A dash as the seventh character marks a name that starts with day, month and
                    // two-digit year. Years below 90 belong to this century: 89 gives 2089, 90
                    // gives 1990. Such a file goes as soon as its day is before today's server
                    // day, whatever ArhDays says.
                    const int dd = n.mid(0, 2).toInt(&ok1), mm = n.mid(2, 2).toInt(&ok2), yy = n.mid(4, 2).toInt(&ok3);
                    TDateTime date = 0;
                    if (!ok1 || !ok2 || !ok3 || !TryEncodeDate(yy < 90 ? 2000 + yy : 1900 + yy, mm, dd, date))
                        continue; // an unparsable name is left alone
                    del = int(DayNumber(date)) < T;
                } else {
                    // Other names are judged by their last change. With today as day 100 and 30
                    // days to keep, a file changed on day 69 is deleted and one changed on day 70
                    // stays.
                    const TDateTime stamp = QDateTimeToDateTime(fi.lastModified());
                    del = stamp < TDateTime(T - keep);
                }
                if (del) {
                    lgd(QStringLiteral("Удаление: ") + n, glmMaximum);
                    QFile::remove(fi.absoluteFilePath());
                }
            }
        }
    } catch (const std::exception& e) {
        Error("CheckArh", e);
    }
}
