/*
 * Moves quotes from a source through symbol resolution and the day values into the inboxes of its
 * subscribers, one hop per service. QuotePost consumes the quote and only queues copies; each
 * subscriber's QTimerEvent later drains its inbox through QuoteProcess, which here posts the quote
 * again with one more hop. The originating service's ID travels with the quote and decides who
 * counts it as own data and who is not served. A subscription is an entry in the source's
 * qClientList, while SourceItems and SaveSources show and change it from the subscriber's side.
 */
#include "services/sr_QuoteRoad.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "services/sr_Object.h"
#include "services/sr_ServerTime.h"

#include <cmath>
#include <iterator>

void UpperSymbolName(QString& name)
{
    // Reading through constData does not detach the string, so a name that is already upper case
    // costs one scan and no copy.
    const QChar* p = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // The range test can judge ASCII only, so a name with any other character goes to
        // NameUpperCase even if it is already upper case. "EURUSD" is left alone; "EurUSD" is
        // converted at its second letter.
        if (c < 0x80 ? (c >= u'a' && c <= u'z') : true) {
            name = NameUpperCase(name);
            return;
        }
    }
}

// An ask of 0 passes while a bid of 0 does not. The two are not compared, so an ask below the bid
// is accepted.
bool QuotePricesValid(const TQuote& quote)
{
    return std::isfinite(quote.Value1) && quote.Value1 > 0 && quote.Value1 <= QuoteMaxPrice
        && std::isfinite(quote.Value2) && quote.Value2 >= 0 && quote.Value2 <= QuoteMaxPrice;
}

// A key's first refusal is told at once. After a line at 0 ms, refusals at 10000 and 20000 ms
// return false and are counted; one at 60000 ms returns true with untold = 2 and starts a new
// minute.
bool TQuoteLogLimit::Allow(const QString& key, int64_t nowMs, int& untold)
{
    untold = 0;
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= MaxKeys) {
            // forget the symbols that have been quiet for a minute; when none has, the newcomers
            // share one entry
            for (auto e = entries_.begin(); e != entries_.end();)
                e = nowMs - e->lastMs >= PeriodMs ? entries_.erase(e) : std::next(e);
        }
        // The empty key is the shared entry. QuotePost also passes an empty key for names without
        // a symbol, so those and the overflow count together.
        const QString k = entries_.size() < MaxKeys ? key : QString();
        it = entries_.find(k);
        if (it == entries_.end()) {
            entries_.insert(k, Entry{nowMs, 0});
            return true;
        }
    }
    if (nowMs - it->lastMs >= PeriodMs) {
        untold = it->untold;
        it->lastMs = nowMs;
        it->untold = 0;
        return true;
    }
    ++it->untold;
    return false;
}

// 60000 ms stays 60000, and 60001 ms becomes 120000. For a negative time the division already
// truncates towards zero, which is upwards: -90000 ms gives -60000.
TDateTime RoundUpMinute(TDateTime dt)
{
    const int64_t ms = DateTimeToMs(dt);
    int64_t minutes = ms / MSecsPerMinute;
    if (ms % MSecsPerMinute != 0 && ms > 0)
        ++minutes;
    return MsToDateTime(minutes * MSecsPerMinute);
}

// Stamps the quote with this service's ID, by which QuotePost later recognises it as the service's
// own. A quote already held by NQuote is freed.
void TService::QuoteCreate(std::unique_ptr<TQuote>& NQuote)
{
    NQuote = std::make_unique<TQuote>();
    NQuote->Service = ID;
    NQuote->SetStream(StreamName);
}

// Takes the quote over: RQuote is null on return, whether the quote was passed on, dropped or
// failed with a logged exception. Subscribers get copies, so the caller must not keep a pointer
// into it.
void TService::QuotePost(std::unique_ptr<TQuote>& RQuote)
{
    if (!RQuote)
        return;
    try {
        TQuote& q = *RQuote;
        if (Status != 1 || fDestroy || (q.SymbolID == 0 && q.SymbolName.isEmpty()) || AppContext().AppClosing) {
            RQuote.reset();
            return;
        }
        // This comes before HaveData, so a source that sends only bad prices still looks silent to
        // the watchdog.
        if (!QuotePricesValid(q)) {
            // the limit counts per known symbol; names no symbol has share one line
            TSymbolModel& model = AppContext().Symbols();
            TSymbolBasic* s = q.SymbolID > 0 ? model.SymbolByID(q.SymbolID) : nullptr;
            if (!s && q.SymbolID == 0 && !q.SymbolName.isEmpty()) {
                // The lookup works on a copy so that the log shows the name as it was sent, cut to
                // 32 characters.
                QString upper = q.SymbolName;
                UpperSymbolName(upper);
                model.FindSymbol(NeedSyn, s, upper);
            }
            const QString name = q.SymbolName.isEmpty() ? QString::number(q.SymbolID) : q.SymbolName.left(32);
            int untold = 0;
            if (BadPriceLog.Allow(s ? s->Name() : QString(), AppContext().Clock().MonotonicMs(), untold))
                lgd(Caption + TrShown(QStringLiteral(".QuotePost: неверная цена ")) + name + u' '
                        + QString::number(double(q.Value1)) + u'/' + QString::number(double(q.Value2))
                        + (untold > 0 ? TrShown(QStringLiteral(" (и ещё %1 за минуту)")).arg(untold) : QString()),
                    glmNormal);
            RQuote.reset();
            return;
        }
        auto& g = Services();
        g.QuoteActivity = true;
        // A relayed quote keeps its originator's ID, so passing on somebody else's data does not
        // count as data of this service. An own quote counts even if its symbol cannot be resolved
        // below.
        const bool own = q.Service == ID;
        if (own) {
            HaveData();
            SetFQuote(true);
        }
        UpperSymbolName(q.SymbolName);
        TSymbolModel& model = AppContext().Symbols();
        // The next three steps fill in whichever of ID, name and pointer is absent. A source may
        // give just a name or just an ID; values it did set are kept and checked afterwards.
        if (q.SymbolID == 0) {
            TSymbolBasic* s = nullptr;
            if (model.FindSymbol(NeedSyn, s, q.SymbolName) && s) {
                q.SymbolID = s->ID;
                q.Symbol = s;
            }
        }
        if (q.SymbolName.isEmpty()) {
            TSymbolBasic* s = model.SymbolByID(q.SymbolID);
            if (s && (NeedSyn || !s->Deleted()))
                q.SymbolName = model.GetSymbolName(NeedSyn, s);
        }
        if (!q.Symbol) {
            TSymbolBasic* s = model.SymbolByID(q.SymbolID);
            if (s && !s->Deleted())
                q.Symbol = s;
        }
        // Everything below relies on a positive ID, a name and a symbol that is not deleted. The
        // ID comparison catches a Symbol pointer that does not belong to the given SymbolID.
        if (q.SymbolID <= 0 || !q.Symbol || q.SymbolName.isEmpty() || q.Symbol->Deleted()
            || q.Symbol->ID != q.SymbolID) {
            RQuote.reset();
            return;
        }
        ++QuotePostCount;
        if (QuotePostCount == 1)
            lg(QStringLiteral("Поступила первая котировка"));
        if (QuotePostCount % 500 == 0)
            lg(QStringLiteral("Поступило котировок после запуска сервиса: %1").arg(QuotePostCount));
        if (own && AppContext().Config().ConfViewData)
            showLastQuote(q);
        DayQuote(q);
        // Queues a copy for one subscriber without running any of its quote handling inside this
        // call. The service itself and the quote's originator are skipped, which keeps a direct
        // loop of two services from echoing quotes back.
        auto serve = [&](TService* c) {
            if (c->Status != 1 || c->fDestroy || c == this || c->ID == q.Service)
                return;
            auto copy = std::make_unique<TQuote>(q);
            if (c->NeedSyn)
                copy->SymbolName = model.GetSymbolName(c->NeedSyn, q.Symbol);
            else
                copy->SymbolName = q.Symbol->Name();
            c->QuoteList.push_back(std::move(copy));
            // The timer is started only when idle, since starting a running timer would restart
            // its interval with every quote.
            if (!c->qTimer.isActive())
                c->qTimer.start();
        };
        // Tested after DayQuote, so the last service reached still updates the day values. A quote
        // with Hops 7 is served; the relay that then posts it with Hops 8 passes it no further.
        if (q.Hops >= MaxRelayHops) {
            lgd(Caption
                    + TrShown(
                        QStringLiteral(".QuotePost: котировка %1 прошла слишком много сервисов и дальше не передаётся"))
                          .arg(q.SymbolName),
                glmNormal);
            RQuote.reset();
            return;
        }
        for (TService* c : qClientList)
            serve(c);
        // RClientList holds the services for which this one stands in as reserve; the watchdog's
        // restart adds them and releaseReserve takes them out.
        for (TService* c : RClientList)
            serve(c);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuotePost: ") + whatText(e));
    }
    RQuote.reset();
}

void TService::showLastQuote(const TQuote& q)
{
    // The status text shows the latest own quote. Formatting every quote of a burst would cost
    // more than the rest of the road, so the text is made once the burst has been handled.
    lastQuoteSymbol_ = q.SymbolID;
    lastQuoteBid_ = q.Value1;
    lastQuoteAsk_ = q.Value2;
    if (lastQuotePending_)
        return;
    lastQuotePending_ = true;
    // With this as context the call is dropped if the service is destroyed first. The symbol is
    // kept by ID and looked up again here, as it may have gone in the meantime.
    QTimer::singleShot(0, this, [this] {
        lastQuotePending_ = false;
        if (Status != 1 || fDestroy)
            return;
        const TSymbolBasic* s = SymbolByID(lastQuoteSymbol_);
        if (!s)
            return;
        const int dec = s->Decimals();
        SetComment(s->Name() + u' ' + f2s(dec, lastQuoteBid_) + u'/' + f2s(dec, lastQuoteAsk_));
    });
}

void TService::QTimerEvent()
{
    // QuoteProcess may end up destroying this service; the guard tells the loop so.
    QPointer<TService> self(this);
    ++busy_;
    while (!QuoteList.empty() && !fDestroy) {
        // The quote leaves the inbox before it is processed, so quotes added meanwhile do not
        // disturb it, and one that throws is not tried again. Later arrivals are handled in the
        // same loop.
        std::unique_ptr<TQuote> q = std::move(QuoteList.front());
        QuoteList.pop_front();
        try {
            QuoteProcess(q);
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".QTimerEvent.QuoteProcess: ") + whatText(e));
        }
        // The object no longer exists here, so not even busy_ may be touched.
        if (!self)
            return;
    }
    --busy_;
    if (QuoteList.empty() || fDestroy)
        qTimer.stop();
}

// Relays a copy by posting it from this service. Service and FStream are carried over, so the next
// services still see the originator.
void TService::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    if (!PQuote)
        return;
    try {
        const TQuote& in = *PQuote;
        auto q = std::make_unique<TQuote>();
        q->DT = in.DT;
        q->Symbol = in.Symbol;
        q->SymbolName = in.SymbolName;
        q->SymbolID = in.SymbolID;
        q->Service = in.Service;
        q->QType = in.QType;
        q->Value1 = in.Value1;
        q->Value2 = in.Value2;
        q->Value3 = in.Value3;
        q->FStream = in.FStream;
        // The sum is limited as an int before it is narrowed; otherwise 255 + 1 would wrap to 0
        // and the hop limit would start anew.
        q->Hops = quint8(std::min(int(in.Hops) + 1, 255));
        QuotePost(q);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#QuoteProcess ") + whatText(e));
    }
}

void TService::DayQuote(const TQuote& PQuote)
{
    try {
        TSymbolBasic* s = SymbolByID(PQuote.SymbolID);
        if (!s)
            return;
        auto& g = Services();
        const IServerTime& tz = g.Time();
        // The day changes at midnight server time: with the server one hour ahead, a quote at
        // 23:30 GMT already opens the next day at 00:30.
        const TDateTime day = DateOf(tz.GmtToGmt1(PQuote.DT));
        const float bid = PQuote.Value1;
        if (day > s->DayDT1) {
            s->DayO = bid;
            s->DayH = bid;
            s->DayL = bid;
            s->DayDT1 = day;
        } else if (day < s->DayDT1) {
            // A late quote of an earlier server day leaves today's values alone.
            return;
        } else {
            if (bid > s->DayH)
                s->DayH = bid;
            // A low or open of 0 means not yet set. Valid bids are above 0, so a low of 0 would
            // otherwise never be replaced.
            if (bid < s->DayL || s->DayL == 0)
                s->DayL = bid;
            if (s->DayO == 0)
                s->DayO = bid;
        }
        // The previous prices must be saved before the new ones overwrite them.
        s->DayLastBid = s->DayBid;
        s->DayLastAsk = s->DayAsk;
        s->DayBid = bid;
        s->DayAsk = PQuote.Value2;
        s->DayDT = tz.GmtToLocal(PQuote.DT);
        s->DayStream = PQuote.Stream();
        s->Status = 3;
        s->StatusFly = 3;
        // Names the service the quote came from, not the relay that is posting it; empty when that
        // service is no longer found.
        const TService* source = PQuote.Service == ID ? this : g.Find(PQuote.Service);
        s->DaySource = source ? source->Caption : QString();
        Q_EMIT g.DayQuoteChanged(s->ID);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}

void TService::AddClient(TService* client)
{
    if (!client || client == this || client->fDestroy || HasClient(client))
        return;
    qClientList.push_back(client);
}

void TService::RemoveClient(TService* client)
{
    qClientList.erase(std::remove(qClientList.begin(), qClientList.end(), client), qClientList.end());
}

bool TService::HasClient(const TService* client) const
{
    return std::find(qClientList.begin(), qClientList.end(), client) != qClientList.end();
}

std::vector<TService::TSourceItem> TService::SourceItems() const
{
    std::vector<TSourceItem> items;
    for (const TService* s : Services().ServiceList) {
        if (s == this || !(s->qServer || s->nServer))
            continue;
        items.push_back({s->Caption, s->ID, s->HasClient(this)});
    }
    return items;
}

// Changes the lists of the sources but stores the result in this service's own section, as Client1
// to ClientN and ClientCount.
void TService::SaveSources(const std::vector<TSourceItem>& items)
{
    TIniFile& ini = Ini();
    TIniBatch batch(ini);
    int k = 0;
    for (const TSourceItem& item : items) {
        TService* source = nullptr;
        // Entries whose service is gone are skipped without using up a number, so the stored keys
        // stay consecutive.
        if (!FindService(item.ID, source) || source == this)
            continue;
        const bool in = source->HasClient(this);
        if (in && !item.Checked) {
            source->RemoveClient(this);
            continue;
        }
        if (!item.Checked)
            continue;
        if (!in)
            source->AddClient(this);
        ++k;
        ini.WriteInteger(Sini, QStringLiteral("Client") + QString::number(k), source->ID);
    }
    ini.WriteInteger(Sini, QStringLiteral("ClientCount"), k);
    batch.Commit();
}
