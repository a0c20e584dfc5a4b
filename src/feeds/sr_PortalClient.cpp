/*
 * Sends quotes to one connected client program through its worker, Woker, and keeps the history
 * download informed about gaps in the quotes. A start takes effect only when WokerCom has been set
 * before it. Quotes then pass through QuoteProcess to the worker until Stop or the destructor
 * detaches it and closes the connection. A client whose caption marks it as the GlobalServer one
 * also loads and maintains the watchdog settings, which live in the shared Feeds().Global and not
 * in the client.
 */
#include "feeds/sr_PortalClient.h"

#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"

TsrPortalClient::TsrPortalClient()
{
    try {
        NeedData = 1;
        History = false;
        svStr(&App, QStringLiteral("App"), QString());
        Default(Feeds().NewClientMetaStock ? QStringLiteral("DUNMEADE") : QStringLiteral("SIGNAL"), QString());
        svBool(&Ms7x, QStringLiteral("Ms7x"), false);
        svBool(&BidRecord, QStringLiteral("BidRecord"), true);
        svBool(&TradeRecord, QStringLiteral("TradeRecord"), false);
        svBool(&GlobalMini, QStringLiteral("GlobalMini"), true);
        GlobalSet();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + whatText(e));
    }
}

TsrPortalClient::~TsrPortalClient()
{
    // Only the client that raised the flag lowers it; the end of another client leaves the
    // watchdog state alone.
    if (GlobalW)
        Feeds().Global.GlobalClientExists = false;
    if (Woker) {
        QPointer<TfrmPortalWoker> w = Woker;
        // The links in both directions are cut before closing, so the closing worker cannot reach
        // a half-destroyed client through them.
        Woker = nullptr;
        w->Par = nullptr;
        w->CloseConnection();
    }
}

void TsrPortalClient::GlobalSet()
{
    try {
        // GlobalW stays false unless the caption matches, the executable is found and a Portal
        // Server exists.
        GlobalW = false;
        if (!Caption.contains(GlobalServerRef::OmegaServerName))
            return;
        const QString exe = GlobalServerExePath();
        if (exe.isEmpty() || !srPortalServer())
            return;
        TGlobalWatch& g = Feeds().Global;
        g.GlobalClientExists = true;
        GlobalW = true;
        g.GlobalServerExe = exe;
        svBool(&g.GlobalOnLine, QStringLiteral("GlobalOnLine"), false);
        svBool(&g.GlobalStart, QStringLiteral("GlobalStart"), false);
        svInt(&g.GlobalWait, QStringLiteral("GlobalWait"), 10);
        // This limit is applied in memory only; AfterApply also writes it to the INI file.
        if (g.GlobalWait < 5)
            g.GlobalWait = 5;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".GlobalSet: ") + whatText(e));
    }
}

bool TsrPortalClient::MetaStockKey() const
{
    return Ini().ReadBool(Sini, QStringLiteral("MetaStock"), false);
}

void TsrPortalClient::AfterApply()
{
    try {
        // At least one record kind stays on. The correction is stored as well, so that the INI
        // file agrees with the running client.
        if (!BidRecord && !TradeRecord) {
            BidRecord = true;
            Ini().WriteBool(Sini, QStringLiteral("BidRecord"), true);
        }
        if (!GlobalW)
            return;
        TGlobalWatch& g = Feeds().Global;
        if (g.GlobalWait < 5) {
            g.GlobalWait = 5;
            Ini().WriteInteger(Sini, QStringLiteral("GlobalWait"), 5);
        }
        TsrPortalServer* srv = srPortalServer();
        if (!srv)
            return;
        // With the option off, the timer and its comment are cleared. With it on, the watchdog is
        // armed only while the connection is missing.
        if (!g.GlobalOnLine) {
            g.GlobalActionTick = 0;
            srv->gTimer.stop();
            srv->SetComment(QString());
        } else if (!g.GlobalServerConnected) {
            srv->ArmWatchdog();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Apply: ") + whatText(e));
    }
}

void TsrPortalClient::Start()
{
    if (!WokerCom) {
        SetComment(FeedsTr(QStringLiteral("Сервис автоматически запускает Portal Server")));
        return;
    }
    // The permission serves one start: a later Start without a new one only shows the comment
    // above.
    WokerCom = false;
    TService::Start();
    flSaveStart = false;
    flSaveEnd = false;
    FirstQuoteDT = 0;
    LastQuoteDT = 0;
}

void TsrPortalClient::Stop()
{
    try {
        if (Woker) {
            QPointer<TfrmPortalWoker> w = Woker;
            // Clearing Woker first means that a Stop called again during the closing finds nothing
            // left to close.
            Woker = nullptr;
            w->CloseConnection();
        }
        WokerCom = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
    TService::Stop();
}

void TsrPortalClient::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    try {
        if (!Woker || !PQuote)
            return;
        Woker->Quote(*PQuote);
        IXpoHistory* h = Feeds().XpoHistory;
        const TDateTime now = AppContext().Clock().NowLocal();
        // Woker is tested again because the call to Quote may have ended the connection.
        const bool global = Woker && Woker->GlobalServer;
        if (!flSaveStart) {
            // Set for every kind of connection, so this branch runs once per start or after a gap;
            // only a GlobalServer connection with a history service goes on to gap tracking.
            flSaveStart = true;
            if (global && h) {
                h->SetFirstQXPO(now);
                if (h->Working()) {
                    h->lgc(FeedsTr(QStringLiteral(
                        "Загрузка пропущенной истории после отсутствия котировок (Portal Client: XPO)")));
                    h->DownloadXPO();
                }
                flSaveEnd = true;
                FirstQuoteDT = now;
                LastQuoteDT = now;
            }
        }
        if (flSaveEnd && h && h->NoDataTime() > 0) {
            const int64_t sinceMs = DateTimeToMs(now) - DateTimeToMs(LastQuoteDT);
            // NoDataTime is in minutes. With 10, a quote 30 seconds after LastQuoteDT changes
            // nothing, one after 90 seconds moves the times forward, and one after 600 seconds
            // counts as a gap.
            if (sinceMs < int64_t(h->NoDataTime()) * 60000) {
                if (sinceMs > 60000) {
                    LastQuoteDT = now;
                    if (global) {
                        // A history time older than FirstQuoteDT is left alone, since moving it to
                        // now would skip the stretch before the first quote.
                        if (h->HistBidDT() >= FirstQuoteDT)
                            h->SetHistBidDT(now);
                        if (h->HistTradeDT() >= FirstQuoteDT)
                            h->SetHistTradeDT(now);
                    }
                }
            } else {
                // After a gap both flags fall, so the next quote, not this one, is handled as a
                // first quote and can start the download again.
                flSaveEnd = false;
                flSaveStart = false;
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuoteLastTime: ") + whatText(e));
    }
}
