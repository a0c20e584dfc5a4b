/*
 * Plays a client of the data server: it builds request blocks, sends them and cuts the incoming
 * byte stream back into blocks. LogOn sends the logon alone and queues the other requests, which
 * onReadyRead sends after the logon reply. From then on each block is decoded by its type into
 * counters, lists and signals. The logon state is never reset, so each connection needs a new
 * client.
 */
#include "PortalTestClient.h"

#include <cmath>
#include <cstring>

namespace {
// Reads the low byte first. The cast to quint8 matters where char is signed: 0xCD would otherwise
// become negative and spoil the high byte.
quint16 u16(const char* p)
{
    return quint16(quint8(p[0]) | (quint16(quint8(p[1])) << 8));
}
quint32 u32(const char* p)
{
    return quint32(u16(p)) | (quint32(u16(p + 2)) << 16);
}
void put16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
} // namespace

// A Bid of 12345 with 4 decimals gives 1.2345.
double TPortalTestQuote::BidValue() const
{
    return Bid / std::pow(10.0, Decimals);
}

TPortalTestClient::TPortalTestClient(QObject* parent)
    : QObject(parent)
{
    connect(&socket_, &QTcpSocket::readyRead, this, &TPortalTestClient::onReadyRead);
}

// The minimum of 52 bytes holds the whole name field. Longer names are cut to 32 characters,
// shorter ones are filled with zeros.
QByteArray TPortalTestClient::LogonBlock(const QString& appName, int size)
{
    QByteArray b(std::max(size, 52), '\0');
    put16(b.data(), 0xABCD);
    put16(b.data() + 8, quint16(b.size()));
    const QByteArray name = appName.toLatin1().left(32);
    std::memcpy(b.data() + 20, name.constData(), size_t(name.size()));
    return b;
}

// The length field, if still included, keeps the full block's size, so it promises more bytes than
// are sent.
QByteArray TPortalTestClient::ShortLogon(const QString& appName, int size)
{
    return LogonBlock(appName).left(size);
}

QByteArray TPortalTestClient::CommandBlock(const QString& command, int size)
{
    const QByteArray text = command.toLatin1();
    // 20 bytes before the text plus one closing zero; a long command makes the block larger than
    // asked.
    QByteArray b(std::max<qsizetype>(size, 21 + text.size()), '\0');
    put16(b.data(), 0xABCD);
    put16(b.data() + 8, quint16(b.size()));
    std::memcpy(b.data() + 20, text.constData(), size_t(text.size()));
    return b;
}

void TPortalTestClient::ConnectTo(const QString& host, quint16 port)
{
    socket_.connectToHost(host, port);
}

void TPortalTestClient::LogOn(const QString& appName, int statusRequests, bool entitlement)
{
    afterLogon_.clear();
    for (int i = 0; i < statusRequests; ++i)
        afterLogon_ += CommandBlock(QStringLiteral("MESSAGE_STATUS"));
    if (entitlement)
        afterLogon_ += CommandBlock(QStringLiteral("ROSCOMMAND_OP"));
    SendRaw(LogonBlock(appName));
}

void TPortalTestClient::SendRaw(const QByteArray& bytes)
{
    socket_.write(bytes);
}

// Blocks may arrive split or several at once, so bytes gather in buf_ and the loop takes out
// complete blocks.
void TPortalTestClient::onReadyRead()
{
    const QByteArray in = socket_.readAll();
    BytesReceived += in.size();
    buf_ += in;
    qsizetype pos = 0;
    while (true) {
        const qsizetype left = buf_.size() - pos;
        const char* p = buf_.constData() + pos;
        int size = 0;
        if (!logonReplied_) {
            if (left < 20)
                break;
            size = int(u32(p + 16));
            // Without a known size the next block's start can't be found, so everything buffered
            // is dropped.
            if (size != 172 && size != 468) {
                Errors << QStringLiteral("logon reply of %1 bytes").arg(size);
                buf_.clear();
                return;
            }
            if (left < size)
                break;
            logonReplied_ = true;
            LogonReplySize = size;
            LogonReplyNumber = u32(p + 48);
            pos += size;
            Q_EMIT LogonReplied();
            if (!afterLogon_.isEmpty()) {
                // Sent after the signal, so whatever a slot sends on LogonReplied goes out first.
                SendRaw(afterLogon_);
                afterLogon_.clear();
            }
            continue;
        }
        if (left < 10)
            break;
        size = u16(p + 8);
        // At least 37 bytes, so that the type at 32 and the name length at 36 can be read.
        if (size < 37 || u16(p) != 0xABCD) {
            Errors << QStringLiteral("block of %1 bytes").arg(size);
            buf_.clear();
            return;
        }
        if (left < size)
            break;
        const int btype = u16(p + 32);
        const quint32 number = u32(p + 12);
        if (btype == 7) {
            StatusNumbers.push_back(number);
            Q_EMIT StatusReceived();
        } else if (btype == 101) {
            ++Entitlements;
        } else if (btype == 10 || btype == 1) {
            // The length byte counts one more than the name: 8 means 7 characters, which puts D at
            // 48, the bid at 56 and the ask at 64.
            const int n = quint8(p[36]) - 1;
            const int D = 41 + n;
            if (n < 1 || D + 128 > size) {
                // The block's size is still valid here, so only this block is skipped and decoding
                // goes on.
                Errors << QStringLiteral("quote block with a name of %1 bytes in %2").arg(n).arg(size);
            } else if (CountOnly) {
                ++QuoteCount;
                if (Counter)
                    ++*Counter;
            } else {
                TPortalTestQuote q;
                q.BType = btype;
                q.Name = QString::fromLatin1(p + 40, n);
                q.Bid = qint32(u32(p + D + 8));
                q.Ask = qint32(u32(p + D + 16));
                const int code = quint8(p[D + 84 + (btype == 1 ? 1 : 0)]);
                // Code 111 means 4 decimals; 105 is the exception and means 1.
                q.Decimals = code == 105 ? 1 : code - 107;
                q.Number = number;
                q.Size = size;
                ++QuoteCount;
                Quotes.push_back(q);
                Q_EMIT QuoteReceived(q);
            }
        }
        pos += size;
    }
    // Keeps the incomplete block at the end for the next read.
    buf_.remove(0, pos);
}
