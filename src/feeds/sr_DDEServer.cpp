/*
 * Publishes incoming quotes as text items over a DDE transport, where other programs can read them
 * by topic and item name. Start must run first: it creates the topics, then items for the
 * undeleted symbols plus a few collective ALL items, and records what the transport accepted in
 * DTList and DIList. QuoteProcess then formats a quote once, picks the matching text for each
 * recorded item and sends those that changed. Stop clears the transport and both lists, after
 * which quotes are ignored.
 */
#include "feeds/sr_DDEServer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "platform/pl_DdeTransport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {
// QPointer turns null once the server is destroyed, so SrDDEServer then returns null rather than a
// dangling address. The server constructed last takes the place.
QPointer<TSrDDEServer>& current()
{
    static QPointer<TSrDDEServer> p;
    return p;
}
} // namespace

TSrDDEServer* SrDDEServer()
{
    return current().data();
}

// Transport starts as a TNullDdeTransport, so the availability query below already has an object
// to ask.
TSrDDEServer::TSrDDEServer()
    : Transport(std::make_unique<TNullDdeTransport>())
{
    current() = this;
    ExePath = QCoreApplication::applicationFilePath();
    NeedData = 1;
    OnlyOne = true;
    Default(QStringLiteral("DUNMEADE"), QString());
    // Said in the grid from the start, not only after a start attempt.
    const QString why = NotAvailableText();
    if (!why.isEmpty())
        SetComment(why);
}

// An empty result means the transport can be used.
QString TSrDDEServer::NotAvailableText() const
{
    QString why;
    if (!Transport)
        return TNullDdeTransport::NotAvailableText();
    return Transport->Available(why) ? QString() : why;
}

// Clears the transport directly, not through Stop, so TService::Stop is not run from here.
TSrDDEServer::~TSrDDEServer()
{
    if (Transport)
        Transport->Clear();
}

const QStringList& TSrDDEServer::Topics()
{
    static const QStringList t{QStringLiteral("TBID"), QStringLiteral("TASK"), QStringLiteral("TTIME"),
        QStringLiteral("TDATE"), QStringLiteral("TOPEN"), QStringLiteral("THIGH"), QStringLiteral("TLOW"),
        QStringLiteral("TPRICE"), QStringLiteral("TALL")};
    return t;
}

// Backslashes are replaced first because QFileInfo takes them as separators only on Windows. The
// cut is at the first dot, so C:\Apps\Quotes.v2.exe gives Quotes; a name without a dot is kept
// whole.
QString TSrDDEServer::ServerName(const QString& exePath)
{
    const QString file = QFileInfo(QString(exePath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    return dot < 0 ? file : file.left(dot);
}

// An item enters DIList only after the transport has accepted it, so QuoteProcess never sends text
// for a refused one. A failure is logged and Start carries on with the next item.
bool TSrDDEServer::addItem(const QString& topic, const QString& item, int symbolID)
{
    if (item.isEmpty()) {
        lg(Caption + TrShown(QStringLiteral("Start: символ без имени для программ в %1 пропущен")).arg(topic));
        return false;
    }
    QString error;
    if (!Transport->CreateItem(topic, item, error)) {
        lg(Caption + QStringLiteral("Start: ") + topic + QLatin1Char(' ') + item + QStringLiteral(": ") + error);
        return false;
    }
    DIList.push_back({topic, item, QString(), symbolID});
    return true;
}

void TSrDDEServer::Start()
{
    TService::Start();
    try {
        QString why;
        if (!Transport || !Transport->Available(why)) {
            lg(why);
            // TService::Start has already run, so Stop has to take it back. The reason is set
            // after Stop so that it is the last comment written.
            Stop();
            SetComment(why);
            return;
        }
        const QString server = ServerName(ExePath);
        const QStringList& topics = Topics();
        for (const QString& topic : topics) {
            QString error;
            // A refused topic stays out of DTList, so no items are created under it while the
            // other topics go on working.
            if (!Transport->CreateTopic(server, topic, error)) {
                lg(Caption + QStringLiteral("Start: ") + topic + QStringLiteral(": ") + error);
                continue;
            }
            DTList << topic;
        }
        const auto& symbols = AppContext().Symbols().SymbolList();
        for (const QString& topic : DTList) {
            if (topic == QLatin1String("TALL"))
                continue;
            for (const auto& s : symbols) {
                // Items follow the symbol list as it stands at this start; QuoteProcess adds none
                // for a symbol that appears later.
                if (!s->Deleted())
                    addItem(topic, s->DMName, s->ID);
            }
            // ID 0 marks a collective item, which takes the text of whichever symbol was quoted
            // last. With ten undeleted symbols and nothing refused, eight topics give 80 items,
            // and these three plus the one under TALL make 84.
            if (topic == QLatin1String("TBID") || topic == QLatin1String("TASK") || topic == QLatin1String("TPRICE"))
                addItem(topic, QStringLiteral("ALL"), 0);
        }
        if (DTList.contains(QLatin1String("TALL")))
            addItem(QStringLiteral("TALL"), QStringLiteral("ALL"), 0);
        lgd(TrShown(QStringLiteral("DDE %1: тем %2, элементов %3")).arg(server).arg(DTList.size()).arg(DIList.size()));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral("Start: ") + whatText(e));
    }
}

void TSrDDEServer::Stop()
{
    try {
        if (Transport)
            Transport->Clear();
        DIList.clear();
        DTList.clear();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
    // Stands outside the try block so that the service is stopped even when clearing throws a
    // std::exception.
    TService::Stop();
}

// Bid and ask come from the quote, but time, date, open, high and low come from the symbol, so
// they show whatever it holds at the time of the call.
TSrDDEServer::TTexts TSrDDEServer::MakeTexts(const TQuote& q, const TSymbolBasic& sym)
{
    const int dec = sym.Decimals();
    TTexts t;
    t.Bid = f2s(dec, q.Value1);
    t.Ask = f2s(dec, q.Value2);
    t.Time = FormatDateTime(QStringLiteral("HH:mm:ss"), sym.DayDT);
    t.Date = FormatDateTime(QStringLiteral("dd.MM.yyyy"), sym.DayDT);
    t.Open = f2s(dec, sym.DayO);
    t.High = f2s(dec, sym.DayH);
    t.Low = f2s(dec, sym.DayL);
    const QString& name = sym.DMName;
    t.BidAll = name + QLatin1Char(' ') + t.Bid;
    t.AskAll = name + QLatin1Char(' ') + t.Ask;
    t.Price = t.Bid + QLatin1Char('/') + t.Ask;
    t.PriceAll = name + QLatin1Char(' ') + t.Price;
    // Readers split this text by position, so the order matters: name, bid, ask, date, time, open,
    // high, low, with single blanks between.
    t.All = QStringList{name, t.Bid, t.Ask, t.Date, t.Time, t.Open, t.High, t.Low}.join(QLatin1Char(' '));
    return t;
}

// The quote is only read; ownership stays with the caller although the pointer is passed by
// reference.
void TSrDDEServer::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    try {
        if (!PQuote || !PQuote->Symbol || DIList.empty())
            return;
        const TSymbolBasic& sym = *PQuote->Symbol;
        const TTexts t = MakeTexts(*PQuote, sym);
        for (TDdeItem& item : DIList) {
            const QString* text = nullptr;
            // Collective items are tested first and match a quote of any symbol; the rest must
            // carry the quoted symbol's DMName. An item that fits neither leaves text null and is
            // not touched.
            if (item.Item == QLatin1String("ALL") && item.SymbolID == 0) {
                if (item.Topic == QLatin1String("TBID"))
                    text = &t.BidAll;
                else if (item.Topic == QLatin1String("TASK"))
                    text = &t.AskAll;
                else if (item.Topic == QLatin1String("TPRICE"))
                    text = &t.PriceAll;
                else if (item.Topic == QLatin1String("TALL"))
                    text = &t.All;
            } else if (item.Item == sym.DMName) {
                if (item.Topic == QLatin1String("TBID"))
                    text = &t.Bid;
                else if (item.Topic == QLatin1String("TASK"))
                    text = &t.Ask;
                else if (item.Topic == QLatin1String("TTIME"))
                    text = &t.Time;
                else if (item.Topic == QLatin1String("TDATE"))
                    text = &t.Date;
                else if (item.Topic == QLatin1String("TOPEN"))
                    text = &t.Open;
                else if (item.Topic == QLatin1String("THIGH"))
                    text = &t.High;
                else if (item.Topic == QLatin1String("TLOW"))
                    text = &t.Low;
                else if (item.Topic == QLatin1String("TPRICE"))
                    // A symbol's TPRICE item carries its bid/ask pair.
                    text = &t.Price;
            }
            // Only a changed text is sent. If just the ask moves, TBID stays quiet while TASK,
            // TPRICE and TALL are updated. Stored texts start empty, so the first quote after
            // Start goes out in full.
            if (text && item.Text != *text) {
                item.Text = *text;
                Transport->SetItemText(item.Topic, item.Item, item.Text);
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}

// This and the two handlers below only write to the log; they change neither the lists nor the
// item texts.
void TSrDDEServer::TopicOpen(const QString& topic)
{
    lgd(QStringLiteral("TopicOpen: ") + topic);
}

void TSrDDEServer::TopicClose(const QString& topic)
{
    lgd(QStringLiteral("TopicClose: ") + topic);
}

void TSrDDEServer::ItemChange(const QString& topic, const QString& item, const QString& text)
{
    lgd(QStringLiteral("ItemChange: ") + topic + QLatin1Char(' ') + item + QLatin1Char(' ') + text);
}
