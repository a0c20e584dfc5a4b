#include "HistoryServerSim.h"

#include "model/mn_HistoryFiles.h"
#include "services/sr_ServerTime.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <zip.h>

#include <cmath>
#include <memory>

namespace {

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

/// A price in points of 0.00001 as text and back, so the bar equals what a reader parses.
float pointsToFloat(qint64 points, QByteArray* text)
{
    const QByteArray t = QByteArray::number(double(points) / 100000.0, 'f', 5);
    if (text)
        *text = t;
    return float(t.toDouble());
}

const QByteArray xpoTail("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);

} // namespace

QByteArray MakeZipArchive(const std::vector<std::pair<QString, QByteArray>>& members)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src)
        return {};
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(src);
        return {};
    }
    for (const auto& m : members) {
        zip_source_t* fs = zip_source_buffer(za, m.second.constData(), zip_uint64_t(m.second.size()), 0);
        if (!fs || zip_file_add(za, m.first.toUtf8().constData(), fs, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (fs)
                zip_source_free(fs);
        }
    }
    QByteArray out;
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
    , seed_(seed)
{
    Symbols = {QStringLiteral("EURUSD"), QStringLiteral("GBPUSD"), QStringLiteral("USDJPY"), QStringLiteral("AUDUSD"),
        QStringLiteral("USDCHF")};
    ServerNow = [] {
        static TSystemServerTime time;
        return time.GmtToGmt1(MsToDateTime(QDateTime::currentMSecsSinceEpoch() + int64_t(25569) * MSecsPerDay));
    };
    // the server and its connections belong to the simulator's object tree
    server_.setParent(this);
    connect(&server_, &QTcpServer::newConnection, this, &THistoryServerSim::onConnection);
}

THistoryServerSim::~THistoryServerSim() = default;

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

void THistoryServerSim::dayBars(int symbol, int day, std::vector<TSimBar>& out) const
{
    const int dow = DayOfTheWeek(TDateTime(day));
    if (dow >= 6)
        return;
    const qint64 base = symbol % 5 == 2 ? 10000000 : 110000 + 2000 * (symbol % 7); // points
    quint64 state = mix((quint64(seed_) << 40) ^ (quint64(symbol) << 24) ^ quint64(day));
    qint64 price = base + qint64(state % 2000) - 1000;
    const qint64 step = base / 20000 + 1;
    for (int m = 1; m <= 1440; ++m) {
        state = mix(state);
        const qint64 open = price;
        const qint64 close = open + (qint64(state % 21) - 10) * step;
        const qint64 hi = std::max(open, close) + qint64((state >> 8) % 4) * step;
        const qint64 lo = std::min(open, close) - qint64((state >> 16) % 4) * step;
        price = close;
        TSimBar b;
        b.Symbol = symbol;
        b.End = MsToDateTime(int64_t(day) * MSecsPerDay + int64_t(m) * MSecsPerMinute);
        b.O = pointsToFloat(open, nullptr);
        b.H = pointsToFloat(hi, nullptr);
        b.L = pointsToFloat(lo, nullptr);
        b.C = pointsToFloat(close, nullptr);
        out.push_back(b);
    }
}

std::vector<TSimBar> THistoryServerSim::Bars(TDateTime from, TDateTime to) const
{
    std::vector<TSimBar> out;
    const int64_t a = DateTimeToMs(from), z = DateTimeToMs(to);
    if (z <= a)
        return out;
    const int d0 = int((a - 1) / MSecsPerDay), d1 = int((z - 1) / MSecsPerDay);
    for (int s = 0; s < Symbols.size(); ++s) {
        std::vector<TSimBar> all;
        for (int d = d0; d <= d1 && d - d0 < 4000; ++d)
            dayBars(s, d, all);
        for (const TSimBar& b : all) {
            const int64_t e = DateTimeToMs(b.End);
            if (e > a && e <= z)
                out.push_back(b);
        }
    }
    return out;
}

QByteArray THistoryServerSim::MetaStockText(TDateTime from, TDateTime to) const
{
    QByteArray out = "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\r\n";
    const std::vector<TSimBar> bars = Bars(from, to);
    out.reserve(qsizetype(bars.size()) * 60 + out.size());
    for (const TSimBar& b : bars) {
        const TDecodedDateTime d = DecodeDateTime(b.End);
        out += Symbols[b.Symbol].toLatin1();
        out += QStringLiteral(",%1%2%3,%4%5,")
                   .arg(d.year, 4, 10, QLatin1Char('0'))
                   .arg(d.month, 2, 10, QLatin1Char('0'))
                   .arg(d.day, 2, 10, QLatin1Char('0'))
                   .arg(d.hour, 2, 10, QLatin1Char('0'))
                   .arg(d.minute, 2, 10, QLatin1Char('0'))
                   .toLatin1();
        out += QByteArray::number(double(b.O), 'f', 5) + ',' + QByteArray::number(double(b.H), 'f', 5) + ','
            + QByteArray::number(double(b.L), 'f', 5) + ',' + QByteArray::number(double(b.C), 'f', 5) + ",0\r\n";
    }
    return out;
}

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
        if (ControlFile.isEmpty())
            return false;
        body = MakeZipArchive({{QStringLiteral("hstmntbr.bin"), ControlFile}});
        return true;
    }
    auto xpoBody = [&](const QString& seedText) {
        body = QByteArray("XPO ") + seedText.toLatin1() + QByteArray(64, '\x01') + xpoTail;
    };
    QRegularExpressionMatch m = daily.match(path);
    if (m.hasMatch()) {
        TDateTime day = 0;
        if (!TryEncodeDate(m.captured(1).toInt(), m.captured(4).toInt(), m.captured(3).toInt(), day)
            || m.captured(2) != m.captured(4) || m.captured(5) != m.captured(1).right(2))
            return false;
        const TDateTime now = ServerNow();
        if (DayNumber(day) >= DayNumber(now))
            return false; // the day is not closed yet
        const QString ext = m.captured(6);
        const QString name = DDMMYY(day);
        auto cached = dailyCache_.constFind(path);
        if (cached != dailyCache_.constEnd()) {
            body = *cached;
            return true;
        }
        if (ext == QLatin1String(".zip"))
            body = MakeZipArchive({{name + QStringLiteral(".txt"), MetaStockText(day, day + 1)}});
        else
            xpoBody(name + ext);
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
        if ((start != QLatin1String("0000") && start != QLatin1String("0600") && start != QLatin1String("1900"))
            || h > 24 || mi > 59)
            return false;
        const int startMin = start.left(2).toInt() * 60;
        const int endMin = h * 60 + mi;
        const TDateTime from = MsToDateTime(DateTimeToMs(day) + int64_t(startMin) * MSecsPerMinute);
        const TDateTime to = MsToDateTime(DateTimeToMs(day) + int64_t(endMin) * MSecsPerMinute);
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
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QTcpSocket> sock(s);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, this, [this, sock, buffer] {
            if (!sock)
                return;
            buffer->append(sock->readAll());
            if (buffer->size() > 16384) {
                sock->abort();
                return;
            }
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            QString path = first.size() >= 2 ? QString::fromLatin1(first[1]) : QString();
            const QString root = QStringLiteral("/free_forex_quotes/");
            QByteArray response;
            if (path.startsWith(root)) {
                path = path.mid(root.size());
                Requests << path;
                if (RawResponses.contains(path)) {
                    response = RawResponses.value(path);
                } else {
                    QByteArray body;
                    QString type;
                    if (Body(path.section(QLatin1Char('?'), 0, 0), body, type)) {
                        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + type.toLatin1()
                            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
                        if (path == QLatin1String("today/hstmntbr3.zip") && !ControlLastModified.isEmpty())
                            head += "Last-Modified: " + ControlLastModified.toLatin1() + "\r\n";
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
                    + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            }
            sock->write(response);
            sock->disconnectFromHost();
        });
    }
}
