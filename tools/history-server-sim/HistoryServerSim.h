#pragma once
// A history web server for tests, benchmarks and the demo, on 127.0.0.1 only. It serves below
// "/free_forex_quotes/": daily zips yyyy/mm/ddmmyy.zip and part-day zips today/<name>.zip of
// MetaStock text, XPO files (ddmmyy.xpo, ddmmyytr.xpo) ending in the XPO tail, today/last.txt
// with the newest part-day names, and today/hstmntbr3.zip when a control file is set. Any other path
// gets a 404 page. Bars are a seeded random walk: every minute of a weekday, the same for the
// same seed, so a test can compare what it stored with Bars().
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <vector>

/// One generated bar: server-time end and prices exactly as the file's text gives them.
struct TSimBar {
    int Symbol = 0; ///< index into the symbol list
    TDateTime End = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

/// A zip in memory holding the given members (name, bytes).
QByteArray MakeZipArchive(const std::vector<std::pair<QString, QByteArray>>& members);

class THistoryServerSim : public QObject {
    Q_OBJECT
public:
    explicit THistoryServerSim(quint32 seed = 1, QObject* parent = nullptr);
    ~THistoryServerSim() override;

    /// Listens on 127.0.0.1 (port 0: any free port).
    bool Listen(quint16 port = 0);
    quint16 Port() const;
    /// "127.0.0.1:<port>".
    QString HostPort() const;

    /// Symbol names written in the files (default: five major pairs).
    QStringList Symbols;
    /// Server time now (last.txt and the growing blocks); default: the system clock in server time.
    std::function<TDateTime()> ServerNow;
    /// Body of hstmntbr3.zip's member hstmntbr.bin (empty: 404) and its Last-Modified text.
    QByteArray ControlFile;
    QString ControlLastModified;
    /// Overrides: path below the root -> raw HTTP response bytes (status line, headers, body).
    QHash<QString, QByteArray> RawResponses;
    /// Paths asked for, in order.
    QStringList Requests;

    /// The bars whose ends lie in (from, to] (server time), by symbol then time.
    std::vector<TSimBar> Bars(TDateTime from, TDateTime to) const;
    /// MetaStock text of those bars (header line first).
    QByteArray MetaStockText(TDateTime from, TDateTime to) const;
    /// The body served for a path below the root; false for 404.
    bool Body(const QString& path, QByteArray& body, QString& contentType) const;

private:
    void onConnection();
    void dayBars(int symbol, int day, std::vector<TSimBar>& out) const;
    QTcpServer server_;
    /// Closed days' files never change: made once.
    mutable QHash<QString, QByteArray> dailyCache_;
    quint32 seed_;
};
