#pragma once
// The frame codec bound to its owner's log and to a byte channel: a TCP socket in the program
// (client or server side), an in-memory channel in tests.
//
// Use: the owner creates a Zoriza with itself as IZorizaOwner, sets Net to a TSocketChannel on its
// connected socket (the client's QTcpSocket, or the socket a QTcpServer accepted), and on every
// readyRead runs `while (tul.LoadData()) { command = tul.GetWord(); ...read the fields... }`,
// catching ENetSender to restart the connection. It sets Loaded to true when it opens a new
// connection, so that no half frame of an old one survives.
#include "netclient/sr_NetZoriza.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QPointer>
#include <memory>

/// The log and debug switch of the codec's owner (the quote-server client, the simulator).
class IZorizaOwner {
public:
    virtual ~IZorizaOwner() = default;
    virtual void lg(const QString& s) = 0;
    /// Hex dump of a buffer with a comment line.
    virtual void lgh(const QString& Comment, const uint8_t* buf, int Len) = 0;
    virtual bool GetDebug() const = 0;
};

/// A bidirectional byte stream.
class INetChannel {
public:
    virtual ~INetChannel() = default;
    virtual bool Connected() const = 0;
    /// Queues n bytes for sending; the count taken or -1.
    virtual int64_t Write(const uint8_t* data, int64_t n) = 0;
    /// Reads at most max bytes that have arrived; the count read (0 for none) or -1 on error.
    virtual int64_t Read(uint8_t* data, int64_t max) = 0;
};

/// A TCP socket (connected client socket, or a server's accepted one). Does not own the socket;
/// a destroyed socket reads as disconnected.
class TSocketChannel : public INetChannel {
public:
    explicit TSocketChannel(QAbstractSocket* socket)
        : socket_(socket)
    {
    }
    bool Connected() const override;
    int64_t Write(const uint8_t* data, int64_t n) override;
    int64_t Read(uint8_t* data, int64_t max) override;
    QAbstractSocket* Socket() const { return socket_; }

private:
    QPointer<QAbstractSocket> socket_;
};

/// In-memory channel: bytes fed by Feed are read back in order, written bytes collect in Written.
class TMemoryChannel : public INetChannel {
public:
    bool Connected() const override { return connected; }
    int64_t Write(const uint8_t* data, int64_t n) override;
    int64_t Read(uint8_t* data, int64_t max) override;
    void Feed(const QByteArray& bytes) { incoming_.append(bytes); }
    int64_t Pending() const { return incoming_.size() - readPos_; }

    bool connected = true;
    QByteArray Written;

private:
    QByteArray incoming_;
    qsizetype readPos_ = 0;
};

class Zoriza : public ZorizaCustom {
public:
    /// PPar: whose log the codec uses (may be null); PDebug: a debug switch of the owner, or null
    /// to follow PPar's GetDebug.
    Zoriza(IZorizaOwner* PPar, const bool* PDebug);
    ~Zoriza() override;

    IZorizaOwner* Par = nullptr;
    const bool* PDebug = nullptr;
    /// The channel frames go out on and come in from (owned); null until the owner sets it.
    std::unique_ptr<INetChannel> Net;

    void lgh(const QString& Comment, const uint8_t* buf, int Len) override;
    void lg(const QString& s) override;
    bool Debug() override;
    /// Sends the frame only when the channel exists and is connected; otherwise it is dropped.
    void NetSend() override;
    int NetReceive(int Size) override;
};
