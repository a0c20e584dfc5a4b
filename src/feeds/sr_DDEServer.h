#pragma once
// TSrDDEServer, the "DDE Server" service: publishes the day values of every symbol as text
// items of DDE topics. The item table (DIList) is built at start and filled by QuoteProcess;
// the DDE transport of the platform carries it to the clients. Where the system has no DDE
// the service says so in its status text and stops.
#include "services/sr_Object.h"

#include <QStringList>
#include <memory>
#include <vector>

class IDdeTransport;
class TSymbolBasic;

/// One DDE item: its topic, its name (a symbol's maker name or "ALL") and its text.
struct TDdeItem {
    QString Topic;
    QString Item;
    QString Text;
    /// The symbol the item stands for (not for "ALL" items).
    int SymbolID = 0;
};

class TSrDDEServer : public TService {
    Q_OBJECT
public:
    TSrDDEServer();
    ~TSrDDEServer() override;

    /// The topics in creation order (TALL last).
    static const QStringList& Topics();
    /// The server name of an executable: its file name up to the first ".".
    static QString ServerName(const QString& exePath);

    /// The transport (the system's unless a test sets another).
    std::unique_ptr<IDdeTransport> Transport;
    /// Why no DDE server can run here (Russian; the windows translate it), "" where one can.
    QString NotAvailableText() const;
    /// The program's executable path (the server name is taken from it).
    QString ExePath;
    /// The topics opened (DTList) and the items created (DIList), in creation order.
    QStringList DTList;
    std::vector<TDdeItem> DIList;

    void Start() override;
    void Stop() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;

    /// The texts of one quote: a symbol's items (Price, "bid/ask", for its TPRICE item) and
    /// the ALL items.
    struct TTexts {
        QString Bid, Ask, Time, Date, Open, High, Low, Price;
        QString BidAll, AskAll, PriceAll, All;
    };
    static TTexts MakeTexts(const TQuote& q, const TSymbolBasic& sym);

    /// The debug handlers that no conversation is attached to.
    void TopicOpen(const QString& topic);
    void TopicClose(const QString& topic);
    void ItemChange(const QString& topic, const QString& item, const QString& text);

private:
    bool addItem(const QString& topic, const QString& item, int symbolID);
};

/// The DDE service while it exists.
TSrDDEServer* SrDDEServer();
