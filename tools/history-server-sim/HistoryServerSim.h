#pragma once
// A history web server for tests, benchmarks and the demo, on 127.0.0.1 only. It serves below
// "/free_forex_quotes/": daily zips yyyy/mm/ddmmyy.zip and part-day zips today/<name>.zip of
// MetaStock text, XPO files (ddmmyy.xpo, ddmmyytr.xpo) ending in the XPO tail, today/last.txt
// with the newest part-day names, and today/hstmntbr3.zip, the database control file of what it
// holds (minute counts up to the last closed day and the blocks it has corrected). Any other path
// gets a 404 page. Every answer carries the server's Date. Bars follow the seeded price path of
// tools/price-path (the quote-server simulator's live quotes follow the same path): every minute
// of a weekday (and of the weekend with WeekendBars), the same for the same seed, so a test can
// compare what it stored with Bars().
//
// Corrections: a block listed in Corrections is served with a few spiked bars until its MadeAt
// (server time); from then on the files carry the clean bars and the control file lists the block.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseRecords.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

/// One generated bar: server-time end and prices exactly as the file's text gives them.
struct TSimBar {
    int Symbol = 0; ///< index into the symbol list
    TDateTime End = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

/// A zip in memory holding the given members (name, bytes).
QByteArray MakeZipArchive(const std::vector<std::pair<QString, QByteArray>>& members);

class IServerTime;

/// A block of history the server corrects at a time.
struct TSimCorrection {
    TBlockData Block; ///< day index, kind (1, 2, 4 or 8) and the time up to which it was corrected
    TDateTime MadeAt = 0; ///< server time the correction is made; 0: always made
};

/// Date text of an HTTP header ("Sun, 06 Nov 1994 08:49:37 GMT") of a GMT time.
QString HttpDateText(TDateTime gmt);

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
    /// Server time to GMT (the Date and Last-Modified headers, the price path); default: the
    /// system's zones.
    const IServerTime* Zone = nullptr;
    /// Bars on Saturdays and Sundays too (a market that never closes).
    bool WeekendBars = false;
    /// Blocks corrected by the server.
    std::vector<TSimCorrection> Corrections;
    /// Body of hstmntbr3.zip's member hstmntbr.bin; empty: the control file of the simulator's own
    /// history and corrections. ControlLastModified: its Last-Modified text (empty: the time the
    /// made file last changed).
    QByteArray ControlFile;
    QString ControlLastModified;
    /// Overrides: path below the root -> raw HTTP response bytes (status line, headers, body).
    QHash<QString, QByteArray> RawResponses;
    /// Paths asked for, in order.
    QStringList Requests;

    /// The clean bars whose ends lie in (from, to] (server time), by symbol then time.
    std::vector<TSimBar> Bars(TDateTime from, TDateTime to) const;
    /// Those bars as a file made now holds them: spiked inside the corrections not made yet.
    std::vector<TSimBar> ServedBars(TDateTime from, TDateTime to) const;
    /// Corrects two recent blocks (server time now): the 06:00-19:00 block of the last closed
    /// weekday at 14:30:20, and today's block up to 20 minutes ago (not on a Saturday, and only
    /// when that time lies in today's running block), both made at madeAt.
    void AddRecentCorrections(TDateTime madeAt);
    /// The control file served now (ControlFile, or the one made of the simulator's history).
    QByteArray ControlFileBytes() const;
    /// MetaStock text of the served bars (header line first).
    QByteArray MetaStockText(TDateTime from, TDateTime to) const;
    /// The body served for a path below the root; false for 404.
    bool Body(const QString& path, QByteArray& body, QString& contentType) const;

private:
    void onConnection();
    void dayBars(int symbol, int day, std::vector<TSimBar>& out) const;
    const IServerTime& zone() const;
    TDateTime gmtNow() const;
    /// How many corrections are made by now (the served closed days change with it).
    int madeCount() const;
    QTcpServer server_;
    std::unique_ptr<IServerTime> systemZone_;
    /// Closed days' files change only when a correction is made: made once per count.
    mutable QHash<QString, QByteArray> dailyCache_;
    mutable int cacheMade_ = 0;
    mutable QString controlKey_;
    mutable QByteArray controlBytes_;
    mutable TDateTime controlMadeGmt_ = 0;
    quint32 seed_;
};
