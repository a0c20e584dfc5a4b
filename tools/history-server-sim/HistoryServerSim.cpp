/*
 * Answers HTTP requests from files generated in memory. onConnection collects a request, takes a
 * raw override if one is set and otherwise asks Body, which builds price text through Bars,
 * ServedBars and MetaStockText, or the control file through MakeSSMC. ServerNow decides which days
 * are closed and which corrections are made, so the price files and the control file change
 * together. Closed-day bodies and the control file are cached, and the daily cache is dropped only
 * when the number of made corrections changes. Set Symbols, WeekendBars, Zone and ServerNow before
 * the first request.
 */
#include "HistoryServerSim.h"

#include "PricePath.h"
#include "model/mn_HistoryFiles.h"
#include "qbase/sr_SSMCFile.h"
#include "services/sr_ServerTime.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <zip.h>

#include <cmath>
#include <memory>

namespace {

// The length is given because the bytes contain zeros: built from the bare literal, the array
// would end at the first one.
const QByteArray xpoTail("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);

/// The server-time range (from, to] a block covers.
void blockRange(const TBlockData& b, int64_t& from, int64_t& to)
{
    // Block days are counted from day number 36894, so Day 0 is that day and Day 100 is day 36994.
    const int64_t day = (int64_t(b.Day) + 36894) * MSecsPerDay;
    switch (b.Kind) {
    case 1:
        from = day, to = day + DHSBlockHour1 * MSecsPerHour;
        break;
    case 2:
        from = day + DHSBlockHour1 * MSecsPerHour, to = day + DHSBlockHour2 * MSecsPerHour;
        break;
    case 4:
        from = day + DHSBlockHour2 * MSecsPerHour, to = day + MSecsPerDay;
        break;
    // Any other kind, such as 8, covers the whole day.
    default:
        from = day, to = day + MSecsPerDay;
        break;
    }
}

} // namespace

// The C locale keeps the day and month names English whatever the system language is, as HTTP
// dates need.
QString HttpDateText(TDateTime gmt)
{
    // Day 25569 of TDateTime is 1 January 1970, so subtracting that many days gives Unix
    // milliseconds.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(DateTimeToMs(gmt) - int64_t(25569) * MSecsPerDay, Qt::UTC);
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) + QStringLiteral(" GMT");
}

// Writes the archive into a growing memory source and then reads that source back. A failure gives
// an empty array, and a member that can't be added is left out while the others go on.
QByteArray MakeZipArchive(const std::vector<std::pair<QString, QByteArray>>& members)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src)
        return {};
    // Closing the archive gives up one reference to the source. This extra one keeps the written
    // bytes alive until they are copied out below.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(src);
        return {};
    }
    for (const auto& m : members) {
        // The last argument 0 leaves the bytes with the caller: libzip reads them only in
        // zip_close, so the members must stay unchanged until then.
        zip_source_t* fs = zip_source_buffer(za, m.second.constData(), zip_uint64_t(m.second.size()), 0);
        // A successful add takes over the source, so it is freed here only on failure. A repeated
        // name replaces the earlier member.
        if (!fs || zip_file_add(za, m.first.toUtf8().constData(), fs, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (fs)
                zip_source_free(fs);
        }
    }
    QByteArray out;
    // zip_close does the actual compressing and writing. Only after it can the source be opened
    // for reading and its size found by seeking to the end.
    if (zip_close(za) == 0 && zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        if (size > 0) {
            out.resize(qsizetype(size));
            zip_source_read(src, out.data(), zip_uint64_t(size));
        }
        zip_source_close(src);
    } else {
        zip_discard(za);
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

THistoryServerSim::THistoryServerSim(quint32 seed, QObject* parent)
    : QObject(parent)
    , systemZone_(std::make_unique<TSystemServerTime>())
    , seed_(seed)
{
    Symbols = {QStringLiteral("EURUSD"), QStringLiteral("GBPUSD"), QStringLiteral("USDJPY"), QStringLiteral("AUDUSD"),
        QStringLiteral("USDCHF")};
    // zone() is looked up on each call, so a Zone assigned after construction also applies to the
    // default clock.
    ServerNow = [this] {
        return zone().GmtToGmt1(MsToDateTime(QDateTime::currentMSecsSinceEpoch() + int64_t(25569) * MSecsPerDay));
    };
    // the server and its connections belong to the simulator's object tree
    server_.setParent(this);
    connect(&server_, &QTcpServer::newConnection, this, &THistoryServerSim::onConnection);
}

THistoryServerSim::~THistoryServerSim() = default;

// Returns false when the port can't be bound, for example because it is taken. With port 0 the
// chosen number is known from Port() only after this call.
bool THistoryServerSim::Listen(quint16 port)
{
    return server_.listen(QHostAddress::LocalHost, port);
}
quint16 THistoryServerSim::Port() const
{
    return server_.serverPort();
}
QString THistoryServerSim::HostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

// Zone is a borrowed pointer: the caller keeps the object alive as long as the simulator uses it.
const IServerTime& THistoryServerSim::zone() const
{
    return Zone ? *Zone : *systemZone_;
}

TDateTime THistoryServerSim::gmtNow() const
{
    return zone().Gmt1ToGmt(ServerNow());
}

// A MadeAt of 0 is before any present time and so always counts. Body compares this number with
// the one its daily cache was made for.
int THistoryServerSim::madeCount() const
{
    const TDateTime now = ServerNow();
    int n = 0;
    for (const TSimCorrection& c : Corrections)
        n += c.MadeAt <= now ? 1 : 0;
    return n;
}

// Appends the day's 1440 bars, ending at 00:01 up to 24:00, or nothing on a weekend day unless
// WeekendBars is set.
void THistoryServerSim::dayBars(int symbol, int day, std::vector<TSimBar>& out) const
{
    if (!WeekendBars && DayOfTheWeek(TDateTime(day)) >= 6)
        return;
    const TPricePath path(seed_, Symbols[symbol]);
    // the bars' ends are server time; the path runs on GMT (one offset unless the day changes it)
    const int64_t first = int64_t(day) * MSecsPerDay + MSecsPerMinute;
    // The day's last bar ends at the next midnight, so it carries the next day's number.
    const int64_t last = int64_t(day + 1) * MSecsPerDay;
    auto gmtOf = [&](int64_t serverMs) { return DateTimeToMs(zone().Gmt1ToGmt(MsToDateTime(serverMs))); };
    // GMT minus server time in milliseconds: -3600000 when the server runs one hour ahead of GMT.
    const int64_t shift = gmtOf(first) - first;
    std::vector<TPathBar> bars;
    // With the same offset at the first and last minute the day is made in one call. On a day when
    // the clocks change each bar end is converted by itself, so that bars on both sides of the
    // change get their own offset.
    if (gmtOf(last) - last == shift) {
        path.MinuteBars(first + shift, 1440, bars);
    } else {
        for (int m = 0; m < 1440; ++m)
            bars.push_back(path.MinuteBar(gmtOf(first + m * MSecsPerMinute)));
    }
    for (int m = 0; m < 1440; ++m) {
        TSimBar b;
        b.Symbol = symbol;
        b.End = MsToDateTime(first + m * MSecsPerMinute);
        b.O = float(bars[size_t(m)].O);
        b.H = float(bars[size_t(m)].H);
        b.L = float(bars[size_t(m)].L);
        b.C = float(bars[size_t(m)].C);
        out.push_back(b);
    }
}

// Generates whole days and then cuts them to the range. An empty or reversed range gives no bars.
std::vector<TSimBar> THistoryServerSim::Bars(TDateTime from, TDateTime to) const
{
    std::vector<TSimBar> out;
    const int64_t a = DateTimeToMs(from), z = DateTimeToMs(to);
    if (z <= a)
        return out;
    // A bar ending at midnight belongs to the day just finished, hence the millisecond taken off:
    // a range up to 24:00 of day 100 ends with day 100, not 101.
    const int d0 = int((a - 1) / MSecsPerDay), d1 = int((z - 1) / MSecsPerDay);
    for (int s = 0; s < Symbols.size(); ++s) {
        std::vector<TSimBar> all;
        // At most 4000 days from the start are generated; a longer range is cut off there without
        // notice.
        for (int d = d0; d <= d1 && d - d0 < 4000; ++d)
            dayBars(s, d, all);
        for (const TSimBar& b : all) {
            const int64_t e = DateTimeToMs(b.End);
            // The start is excluded and the end included, so two adjoining ranges never both hold
            // the same bar.
            if (e > a && e <= z)
                out.push_back(b);
        }
    }
    return out;
}

// Spikes are added to a copy of the clean bars, for every symbol alike, since a correction names a
// block and not a symbol. Once the server clock reaches MadeAt the same call returns clean bars.
std::vector<TSimBar> THistoryServerSim::ServedBars(TDateTime from, TDateTime to) const
{
    std::vector<TSimBar> bars = Bars(from, to);
    const TDateTime now = ServerNow();
    for (const TSimCorrection& c : Corrections) {
        if (c.MadeAt <= now)
            continue;
        // a bad tick or two around the corrected time: the bar holding it and the two before
        int64_t a = 0, z = 0;
        blockRange(c.Block, a, z);
        const int64_t dt = DateTimeToMs(c.Block.DT);
        // Rounds up to the end of the minute bar holding the time: 14:30:20 gives 14:31, while
        // exactly 14:30:00 stays 14:30.
        const int64_t end = (dt + MSecsPerMinute - 1) / MSecsPerMinute * MSecsPerMinute;
        for (TSimBar& b : bars) {
            const int64_t e = DateTimeToMs(b.End);
            // Bars back from the corrected one: for an end of 14:31, the bars ending 14:31, 14:30
            // and 14:29 give 0, 1 and 2.
            const int64_t back = (end - e) / MSecsPerMinute;
            // The block limits also apply, so near the start of a block fewer than three bars are
            // spiked.
            if (e <= a || e > z || e > end || back > 2)
                continue;
            const double scale = std::pow(10.0, TPricePath(seed_, Symbols[b.Symbol]).Decimals());
            // The spike is a share of the close: at 1.1000 it is 0.0066 for the last two bars and
            // 0.0033 for the earliest. The middle bar's low is pushed down, the other two bars'
            // highs up, so high and low still enclose open and close.
            const double spike = double(b.C) * (back == 2 ? 0.003 : 0.006);
            // Rounding to the symbol's decimals makes the price the same as the one the file's
            // text will show.
            auto rounded = [scale](double v) { return float(std::round(v * scale) / scale); };
            if (back == 1)
                b.L = rounded(double(b.L) - spike);
            else
                b.H = rounded(double(b.H) + spike);
        }
    }
    return bars;
}

// Each line is stamped with the bar's end, so the day's last bar appears under the next date at
// 0000. Volume is written as 0.
QByteArray THistoryServerSim::MetaStockText(TDateTime from, TDateTime to) const
{
    QByteArray out = "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\r\n";
    const std::vector<TSimBar> bars = ServedBars(from, to);
    std::vector<int> decimals;
    for (const QString& s : Symbols)
        decimals.push_back(TPricePath(seed_, s).Decimals());
    out.reserve(qsizetype(bars.size()) * 60 + out.size());
    for (const TSimBar& b : bars) {
        const int dec = decimals[size_t(b.Symbol)];
        const TDecodedDateTime d = DecodeDateTime(b.End);
        out += Symbols[b.Symbol].toLatin1();
        out += QStringLiteral(",%1%2%3,%4%5,")
                   .arg(d.year, 4, 10, QLatin1Char('0'))
                   .arg(d.month, 2, 10, QLatin1Char('0'))
                   .arg(d.day, 2, 10, QLatin1Char('0'))
                   .arg(d.hour, 2, 10, QLatin1Char('0'))
                   .arg(d.minute, 2, 10, QLatin1Char('0'))
                   .toLatin1();
        out += QByteArray::number(double(b.O), 'f', dec) + ',' + QByteArray::number(double(b.H), 'f', dec) + ','
            + QByteArray::number(double(b.L), 'f', dec) + ',' + QByteArray::number(double(b.C), 'f', dec) + ",0\r\n";
    }
    return out;
}

// Appends to Corrections, so a second call lists the blocks again. ServerNow and the zone must be
// set before, as the days are worked out here once.
void THistoryServerSim::AddRecentCorrections(TDateTime madeAt)
{
    const TDateTime now = ServerNow();
    int day = SSMCLastClosedDay(now);
    while (DayOfTheWeek(TDateTime(day)) >= 6)
        --day;
    Corrections.push_back({{uint16_t(day - 36894), 2,
                               MsToDateTime(day * MSecsPerDay + (14 * 60 + 30) * MSecsPerMinute + 20 * MSecsPerSec)},
        madeAt});
    const int64_t nowMs = DateTimeToMs(now);
    // The correction time lies 20 minutes back, so that bars up to it already exist in the running
    // block.
    const int64_t dt = nowMs - 20 * MSecsPerMinute;
    const int64_t today = nowMs / MSecsPerDay;
    auto kindAt = [today](int64_t ms) {
        const int64_t hour = (ms - today * MSecsPerDay) / MSecsPerHour;
        return hour < DHSBlockHour1 ? 1 : hour < DHSBlockHour2 ? 2 : 4;
    };
    // At 06:10 the time 05:50 lies in the block before, so nothing is added; at 06:30 the time
    // 06:10 shares the running block and is. Just after midnight the date differs and nothing is
    // added either.
    if (DayOfTheWeek(TDateTime(double(today))) != 6 && dt / MSecsPerDay == today && kindAt(dt) == kindAt(nowMs))
        Corrections.push_back({{uint16_t(today - 36894), uint8_t(kindAt(dt)), MsToDateTime(dt)}, madeAt});
}

QByteArray THistoryServerSim::ControlFileBytes() const
{
    if (!ControlFile.isEmpty())
        return ControlFile;
    // every served day of every symbol up to the last closed day, and the corrections made
    const TDateTime now = ServerNow();
    const int maxDate = SSMCLastClosedDay(now);
    TBlockList blocks;
    for (const TSimCorrection& c : Corrections)
        if (c.MadeAt <= now)
            blocks.push_back(c.Block);
    // Everything the generated file depends on here goes into the key; corrections enter only by
    // their number. While the key stays the same, the bytes and the Last-Modified time stay the
    // same too.
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(maxDate)
                            .arg(blocks.size())
                            .arg(Symbols.join(QLatin1Char(',')))
                            .arg(WeekendBars ? 1 : 0);
    if (key != controlKey_) {
        const bool weekends = WeekendBars;
        // The callback gives the minutes held per symbol and day: 1440 for a served day, 0 for a
        // weekend day without bars. This must agree with dayBars.
        controlBytes_ = MakeSSMC(
            int(Symbols.size()), maxDate,
            [weekends](int, int d) { return weekends || DayOfTheWeek(TDateTime(d + 36894)) < 6 ? 1440 : 0; }, blocks);
        controlKey_ = key;
        // Cut to whole seconds, the finest step an HTTP date can show.
        controlMadeGmt_ = MsToDateTime(DateTimeToMs(gmtNow()) / MSecsPerSec * MSecsPerSec);
    }
    return controlBytes_;
}

// Expects the path without root and query. It tries the two fixed names, then closed days, then
// part days; what fits none of them or fails a check returns false.
bool THistoryServerSim::Body(const QString& path, QByteArray& body, QString& contentType) const
{
    static const QRegularExpression daily(
        QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2})(\\d{2})(\\d{2})(\\.zip|\\.xpo|tr\\.xpo)$"));
    static const QRegularExpression part(
        QStringLiteral("^today/((\\d{2})(\\d{2})(\\d{2})-(\\d{4})-(\\d{2})(\\d{2}))(\\.zip|\\.xpo|tr\\.xpo)$"));
    contentType = QStringLiteral("application/octet-stream");
    if (path == QLatin1String("today/last.txt")) {
        const TDateTime now = ServerNow();
        const int64_t ms = MsOfDay(now);
        const int minutes = int(ms / MSecsPerMinute);
        const QString start = minutes < DHSBlockHour1 * 60 ? QStringLiteral("0000")
            : minutes < DHSBlockHour2 * 60                 ? QStringLiteral("0600")
                                                           : QStringLiteral("1900");
        // The name runs from the start of the current block to the present minute: at 13:05 it
        // ends in "-0600-1305".
        const QString name = DDMMYY(DateOf(now)) + QLatin1Char('-') + start + QLatin1Char('-')
            + QStringLiteral("%1%2")
                  .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                  .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        body = (name + QStringLiteral("\r\n") + name + QStringLiteral("\r\n") + name + QStringLiteral("\r\n"))
                   .toLatin1();
        contentType = QStringLiteral("text/plain");
        return true;
    }
    if (path == QLatin1String("today/hstmntbr3.zip")) {
        body = MakeZipArchive({{QStringLiteral("hstmntbr.bin"), ControlFileBytes()}});
        return true;
    }
    // XPO bodies hold no prices, just a marker, the file's name, filler and the tail, so each name
    // gives different bytes.
    auto xpoBody = [&](const QString& seedText) {
        body = QByteArray("XPO ") + seedText.toLatin1() + QByteArray(64, '\x01') + xpoTail;
    };
    QRegularExpressionMatch m = daily.match(path);
    if (m.hasMatch()) {
        TDateTime day = 0;
        // Month and year stand in both the folder and the name and must agree: 2024/03/150324.zip
        // is accepted, 2024/04/150324.zip is not. Impossible dates are refused too.
        if (!TryEncodeDate(m.captured(1).toInt(), m.captured(4).toInt(), m.captured(3).toInt(), day)
            || m.captured(2) != m.captured(4) || m.captured(5) != m.captured(1).right(2))
            return false;
        const TDateTime now = ServerNow();
        if (DayNumber(day) >= DayNumber(now))
            return false; // the day is not closed yet
        const QString ext = m.captured(6);
        const QString name = DDMMYY(day);
        const int made = madeCount();
        // A correction made since the last request turns spiked bars into clean ones, so no cached
        // day may be reused.
        if (made != cacheMade_) {
            dailyCache_.clear();
            cacheMade_ = made;
        }
        auto cached = dailyCache_.constFind(path);
        if (cached != dailyCache_.constEnd()) {
            body = *cached;
            return true;
        }
        if (ext == QLatin1String(".zip"))
            body = MakeZipArchive({{name + QStringLiteral(".txt"), MetaStockText(day, day + 1)}});
        else
            xpoBody(name + ext);
        // Up to 64 bodies are kept; further days are built anew on each request until the cache is
        // next cleared.
        if (dailyCache_.size() < 64)
            dailyCache_.insert(path, body);
        return true;
    }
    m = part.match(path);
    if (m.hasMatch()) {
        TDateTime day = 0;
        if (!TryEncodeDate(2000 + m.captured(4).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), day))
            return false;
        const QString start = m.captured(5);
        const int h = m.captured(6).toInt(), mi = m.captured(7).toInt();
        // Hour 24 is let through so that 2400 can name the end of the day.
        if ((start != QLatin1String("0000") && start != QLatin1String("0600") && start != QLatin1String("1900"))
            || h > 24 || mi > 59)
            return false;
        const int startMin = start.left(2).toInt() * 60;
        const int endMin = h * 60 + mi;
        const TDateTime from = MsToDateTime(DateTimeToMs(day) + int64_t(startMin) * MSecsPerMinute);
        const TDateTime to = MsToDateTime(DateTimeToMs(day) + int64_t(endMin) * MSecsPerMinute);
        // The end may be at most one minute ahead of the server clock, and it must come after the
        // block's start. Part-day files are not cached, so they show the corrections as of this
        // request.
        if (to > ServerNow() + 1.0 / 1440 || endMin <= startMin)
            return false;
        const QString ext = m.captured(8);
        if (ext == QLatin1String(".zip"))
            body = MakeZipArchive({{m.captured(1) + QStringLiteral(".txt"), MetaStockText(from, to)}});
        else
            xpoBody(m.captured(1) + ext);
        return true;
    }
    return false;
}

void THistoryServerSim::onConnection()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        // The request may arrive in several pieces; this buffer is shared with the handler and
        // lives as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QTcpSocket> sock(s);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, this, [this, sock, buffer] {
            if (!sock)
                return;
            buffer->append(sock->readAll());
            // A request over 16384 bytes is cut off without an answer, which bounds the memory one
            // connection can use.
            if (buffer->size() > 16384) {
                sock->abort();
                return;
            }
            // Nothing is answered before the blank line that ends the headers has arrived.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            QString path = first.size() >= 2 ? QString::fromLatin1(first[1]) : QString();
            const QString root = QStringLiteral("/free_forex_quotes/");
            const QByteArray dateLine = "Date: " + HttpDateText(gmtNow()).toLatin1() + "\r\n";
            QByteArray response;
            if (path.startsWith(root)) {
                path = path.mid(root.size());
                Requests << path;
                // Overrides are looked up with the query still on the path, while Body gets it
                // without. An empty override ends in the 404 page.
                if (RawResponses.contains(path)) {
                    response = RawResponses.value(path);
                } else {
                    QByteArray body;
                    QString type;
                    if (Body(path.section(QLatin1Char('?'), 0, 0), body, type)) {
                        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + type.toLatin1()
                            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + dateLine;
                        // Body has to run first: it brings controlMadeGmt_ up to date when it
                        // makes the control file.
                        if (path == QLatin1String("today/hstmntbr3.zip"))
                            head += "Last-Modified: "
                                + (ControlLastModified.isEmpty() ? HttpDateText(controlMadeGmt_) : ControlLastModified)
                                      .toLatin1()
                                + "\r\n";
                        // HEAD gets the same headers, including the full Content-Length, but no
                        // body.
                        response = head + "Connection: close\r\n\r\n" + (first[0] == "HEAD" ? QByteArray() : body);
                    }
                }
            } else {
                Requests << path;
            }
            if (response.isEmpty()) {
                const QByteArray page = "<html><body><h1>404 Not Found</h1><p>The requested file was not found on "
                                        "this server.</p></body></html>";
                response = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: "
                    + QByteArray::number(page.size()) + "\r\n" + dateLine + "Connection: close\r\n\r\n" + page;
            }
            sock->write(response);
            // Closes only after the pending bytes are written; each connection serves one request.
            sock->disconnectFromHost();
        });
    }
}
