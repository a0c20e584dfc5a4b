#include "shell/sr_ServiceClasses.h"

#include "feeds/sr_DDEServer.h"
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_RTDServer.h"
#include "feeds/sr_Redirector.h"
#include "feeds/sr_TS.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "netclient/sr_NetClient.h"
#include "netclient/sr_NetClientDM.h"
#include "platform/pl_DdeTransport.h"
#include "platform/pl_TsSdk.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseImportRun.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMCFile.h"
#include "services/sr_FeedHooks.h"
#include "services/sr_HistorySource.h"
#include "services/sr_NetHooks.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_RND.h"
#include "shell/mn_Lang.h"
#include "shell/mn_PowerEvents.h"
#include "shell/mn_QuotesOperations.h"
#include "shell/sr_QBaseHistorySource.h"

void RegisterServiceClasses()
{
    static TQBaseHistorySource qbaseHistory;
    SetHistorySourceLookup([]() -> IHistorySource* { return &qbaseHistory; });
    RegServiceClass(QStringLiteral("TsrTS"), [] { return new TsrTS; });
    RegServiceClass(QStringLiteral("TSrRTDServer"), [] { return new TSrRTDServer; });
    RegServiceClass(QStringLiteral("TSrDDEServer"), [] { return new TSrDDEServer; });
    // What the add-service dialog says of the feeds that need Windows.
    RegServiceNotHere(
        QStringLiteral("TsrTS"), [] { return TradeStationRunsHere() ? QString() : TsrTS::NotAvailableText(); });
    RegServiceNotHere(QStringLiteral("TSrRTDServer"), [] { return TSrRTDServer::NotAvailableText(); });
    RegServiceNotHere(QStringLiteral("TSrDDEServer"), [] { return TNullDdeTransport::NotAvailableText(); });
    RegServiceClass(QStringLiteral("TSrRND"), [] { return new TSrRND; });
    RegServiceClass(QStringLiteral("TsrNetClientDM"), [] {
        auto* c = new TsrNetClientDM;
        // the server's day values are shown at once: the quote grids repaint whole
        QObject::connect(c, &TSrNetClient::DayValuesReceived, c, [] { QuotesOperations(otOnNetClient_Repaint); });
        return c;
    });
    RegServiceClass(QStringLiteral("TSrQBase"), [] {
        auto* s = new TSrQBase;
        new TQBaseImportRun(*s); // the database window's imports, a child of the service
        return s;
    });
    RegServiceClass(QStringLiteral("TSrQBaseAscii"), [] { return new TSrQBaseAscii; });
    RegServiceClass(QStringLiteral("TsrPortalServer"), [] { return new TsrPortalServer; });
    RegServiceClass(QStringLiteral("TsrPortalClient"), [] { return new TsrPortalClient; });
    RegServiceClass(QStringLiteral("TSrRedirectorMS"), [] { return new TSrRedirectorMS; });
    RegServiceClass(QStringLiteral("TsrHistoryServer"), [] { return new TsrHistoryServer; });
    InstallQBaseHistoryLinks();
    // the history import of GlobalServer files starts GlobalServer as the Portal Server's
    // watchdog would, and tells the watchdog so
    TGlobalServerLink& gs = GlobalServerLink();
    gs.GlobalStart = [] { return Feeds().Global.GlobalStart; };
    gs.GlobalServerExe = [] { return Feeds().Global.GlobalServerExe; };
    gs.StartedByImport = [] {
        Feeds().Global.GlobalActionTick = AppContext().TickCounter() + 10;
        Feeds().Global.GlobalStartState = 1;
    };
    gs.SetImportFolder = [](const QString& folder) {
        if (!SetGlobalImportDirectory(folder))
            LogError(TrShown(QStringLiteral("GlobalServer: DefaultDirectory не записан: ")) + folder);
    };
    // the history download service is the GlobalServer Portal Clients' XPO history while it lives
    THistoryLinks& hl = HistoryLinks();
    hl.AttachXpo = [](IXpoHistory& xpo) {
        QPointer<TFeedsContext> feeds = &Feeds();
        feeds->XpoHistory = &xpo;
        struct TReg {
            QPointer<TFeedsContext> feeds;
            IXpoHistory* xpo;
        };
        return std::unique_ptr<void, void (*)(void*)>(new TReg{feeds, &xpo}, [](void* p) {
            auto* r = static_cast<TReg*>(p);
            if (r->feeds && r->feeds->XpoHistory == r->xpo)
                r->feeds->XpoHistory = nullptr;
            delete r;
        });
    };
    // a start of the download service begins a new run of quotes for every Portal Client
    hl.PortalClientsNewRun = [] {
        for (TService* s : Services().ServiceList)
            if (auto* c = qobject_cast<TsrPortalClient*>(s))
                c->flSaveStart = false;
    };
    hl.PresetClientHosts = []() -> QStringList {
        if (auto* c = qobject_cast<TSrNetClient*>(Services().srNetClientDM.data()))
            return c->HostList;
        return {};
    };
    // the control file's log speaks the interface language
    SSMCTranslator() = [](const QString& text) { return IvTranslateString(text); };
    // transfer failures of other services go through the quote-server client's handler
    SetSocketErrorHandler([](TService* service, int lastError, int errorCode, bool autoScan, const QString& msg,
                              const QString& host, const std::function<void()>& changeHost) {
        HandleSocketError(service, lastError, errorCode, autoScan, msg, host, changeHost);
    });
}

void WirePowerEvents(TPowerEvents& power)
{
    power.AfterSleep = [] {
        TsrHistoryServer* h = HistoryServer();
        if (!h || h->Status != 1)
            return;
        h->lgd(QStringLiteral("Вызов AfterSleep"));
        h->AfterSleep();
    };
}
