/*
 * Joins the frame codec to a byte channel and to the owner's log. NetSend and NetReceive move
 * bytes between the codec's buffers and Net, while log calls go to Par and vanish when it is null.
 * The channels report a missing socket or a closed memory channel as -1 on writing.
 */
#include "netclient/sr_NetZorizaW.h"

#include <algorithm>
#include <cstring>

bool TSocketChannel::Connected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

int64_t TSocketChannel::Write(const uint8_t* data, int64_t n)
{
    if (!socket_)
        return -1;
    return socket_->write(reinterpret_cast<const char*>(data), n);
}

int64_t TSocketChannel::Read(uint8_t* data, int64_t max)
{
    if (!socket_)
        return -1;
    return socket_->read(reinterpret_cast<char*>(data), max);
}

int64_t TMemoryChannel::Write(const uint8_t* data, int64_t n)
{
    if (!connected)
        return -1;
    Written.append(reinterpret_cast<const char*>(data), qsizetype(n));
    return n;
}

int64_t TMemoryChannel::Read(uint8_t* data, int64_t max)
{
    // Bytes already fed can still be read after connected turns false.
    const int64_t n = std::min<int64_t>(max, Pending());
    if (n > 0) {
        std::memcpy(data, incoming_.constData() + readPos_, size_t(n));
        readPos_ += n;
    }
    // Storage is released only when everything is read: of 10 bytes, a read of 4 just moves
    // readPos_, and a read of the other 6 resets both.
    if (readPos_ == incoming_.size()) {
        incoming_.clear();
        readPos_ = 0;
    }
    return n;
}

Zoriza::Zoriza(IZorizaOwner* PPar, const bool* Debug)
    : Par(PPar)
    , PDebug(Debug)
{
}

Zoriza::~Zoriza() = default;

void Zoriza::lgh(const QString& Comment, const uint8_t* buf, int Len)
{
    if (Par)
        Par->lgh(Comment, buf, Len);
}

void Zoriza::lg(const QString& s)
{
    if (Par)
        Par->lg(s);
}

bool Zoriza::Debug()
{
    // The switch is read through the pointer at each call, so a change by the owner takes effect
    // at once.
    if (PDebug)
        return *PDebug;
    return Par ? Par->GetDebug() : false;
}

void Zoriza::NetSend()
{
    if (Net && Net->Connected())
        Net->Write(OutBuf.data(), OutOfs);
}

int Zoriza::NetReceive(int Size)
{
    if (!Net)
        return 0;
    // never past the end of the buffer, whatever the caller asks
    const int room = std::max(0, BufSize() - Len);
    // The count is capped by two ints, so the cast back is exact.
    const int64_t got = Net->Read(Buf.data() + Len, std::min(Size, room));
    return int(got);
}
