#pragma once
// A charting program as the Signal-protocol data server sees it: it connects, logs on with a
// program name, asks for the status (and, as MetaStock's data server does, for the
// entitlements), and decodes the blocks it receives: the logon reply, status and entitlement
// replies, and the bid and trade quote blocks.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <atomic>
#include <cstdint>
#include <vector>

struct TPortalTestQuote {
    /// 10 bid block, 1 trade block.
    int BType = 0;
    QString Name;
    /// Prices as the block carries them (scaled by 10^Decimals).
    qint32 Bid = 0;
    qint32 Ask = 0;
    int Decimals = 0;
    quint32 Number = 0;
    int Size = 0;
    double BidValue() const;
};

class TPortalTestClient : public QObject {
    Q_OBJECT
public:
    explicit TPortalTestClient(QObject* parent = nullptr);

    /// A logon block of `size` bytes (at least 52) carrying the program name at 20..51.
    static QByteArray LogonBlock(const QString& appName, int size = 172);
    /// The first `size` bytes of a logon block (a logon read shorter than the name field).
    static QByteArray ShortLogon(const QString& appName, int size);
    /// A request block with a command text at 20 ("MESSAGE_STATUS", "ROSCOMMAND_OP").
    static QByteArray CommandBlock(const QString& command, int size = 64);

    void ConnectTo(const QString& host, quint16 port);
    /// Sends the logon and, once it is answered, `statusRequests` status requests (and the
    /// entitlement request): the logon is the server's first read, so it goes alone.
    void LogOn(const QString& appName, int statusRequests = 2, bool entitlement = false);
    void SendRaw(const QByteArray& bytes);
    QTcpSocket& Socket() { return socket_; }

    /// Replies by label: the logon reply ("SC1" 172 bytes, "SCB" 468), "STATUS" (type 7),
    /// "RP" (type 101) and the quotes.
    int LogonReplySize = 0;
    quint32 LogonReplyNumber = 0xFFFFFFFF;
    std::vector<quint32> StatusNumbers;
    int Entitlements = 0;
    std::vector<TPortalTestQuote> Quotes;
    qint64 BytesReceived = 0;
    /// Also counted here when set (a benchmark's reader thread).
    std::atomic<int64_t>* Counter = nullptr;
    /// Count quotes only, without keeping them (benchmarks).
    bool CountOnly = false;
    qint64 QuoteCount = 0;
    /// A block the client could not decode (its description).
    QStringList Errors;

Q_SIGNALS:
    void QuoteReceived(const TPortalTestQuote& q);
    void StatusReceived();
    void LogonReplied();

private:
    void onReadyRead();
    bool takeBlock();
    QTcpSocket socket_;
    QByteArray buf_;
    /// Requests that wait for the logon reply.
    QByteArray afterLogon_;
    bool logonReplied_ = false;
};
