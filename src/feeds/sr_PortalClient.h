#pragma once
// The Portal Client: the quote road's subscriber for one charting program served by the Portal
// Server. Its worker (the connection of that program) creates it at the program's first logon,
// starts it and stops it; the user cannot start it. Each quote it receives, named by its
// synonym, goes to its worker as quote blocks. For GlobalServer it also keeps GlobalServer's
// XPO history dates current and carries the settings of the GlobalServer watchdog.
#include "services/sr_Object.h"

#include <QPointer>

class TfrmPortalWoker;

class TsrPortalClient : public TService {
    Q_OBJECT
public:
    TsrPortalClient();
    ~TsrPortalClient() override;

    /// The served program's app text (name, plus "/" + address for a remote peer).
    QString App;
    /// The next Start or Stop comes from the worker.
    bool WokerCom = false;
    QPointer<TfrmPortalWoker> Woker;
    bool BidRecord = true;
    bool TradeRecord = false;
    /// This client serves GlobalServer and GlobalServer is installed.
    bool GlobalW = false;
    bool flSaveStart = false;
    bool flSaveEnd = false;
    TDateTime FirstQuoteDT = 0;
    TDateTime LastQuoteDT = 0;
    bool GlobalMini = true;
    bool Ms7x = false;

    void Start() override;
    void Stop() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;
    /// Finds GlobalServer's installation for a client named after it and binds the watchdog's
    /// settings.
    void GlobalSet();
    /// After the settings window applied: at least one record kind, a wait of at least 5 s,
    /// and the watchdog armed or disarmed.
    void AfterApply();
    /// The "MetaStock" key of the section (written by the worker at each logon).
    bool MetaStockKey() const;
};
