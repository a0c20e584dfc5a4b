#pragma once
// Frame codec of the quote-server connection: the buffers and the frame format, without a
// socket or a log (Zoriza, in sr_NetZorizaW, binds those).
//
// A frame on the wire: a 32-bit little-endian length (the whole frame, this field included), a
// 16-bit command (command + 1000 marks a compressed frame), then the payload of typed fields.
// A compressed payload is the 32-bit unpacked size followed by the LZH stream of the payload.
//
// Writing: PutCom starts a frame, the Put* routines append fields, SendData sends it (compressed
// when Compress is set and the frame has 60 bytes or more). Reading: call LoadData on every data
// event of the socket until it returns false; after true, the first GetWord is the command and
// the Get* routines read the fields in order. Every failure is an ENetSender; the codec never
// closes the connection itself.
#include "model/mn_DateTime.h"
#include "netclient/lzh.h"

#include <QString>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

/// Failure of a read, a write or a frame of the codec.
class ENetSender : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ENetSender(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString Message() const { return QString::fromUtf8(what()); }
};

class ZorizaCustom {
public:
    /// Commands from this value up mark compressed frames.
    static constexpr uint16_t CompressedCommand = 1000;
    /// Frames of this many bytes or more are compressed when Compress is set.
    static constexpr int CompressFrom = 60;
    /// Length field and command: the smallest frame.
    static constexpr int HeaderSize = 6;

    ZorizaCustom();
    virtual ~ZorizaCustom();
    ZorizaCustom(const ZorizaCustom&) = delete;
    ZorizaCustom& operator=(const ZorizaCustom&) = delete;

    int Ofs = 0; ///< read cursor into Buf (command at 4, payload from 6)
    std::vector<uint8_t> Buf; ///< the current input frame; its size is the allocated size
    int OutOfs = 4; ///< write cursor into OutBuf; 4 when empty
    std::vector<uint8_t> OutBuf; ///< the output frame; its size is the allocated size
    int Limit = 16000; ///< largest frame length accepted, also for the unpacked form of a frame
    int Load = 0; ///< announced length of the frame being received, 0 while unknown
    int Len = 0; ///< bytes of the current frame received (or unpacked) so far
    int64_t* Send = nullptr; ///< when set, grows by the length of every frame sent
    int64_t* Recive = nullptr; ///< when set, grows by the length of every complete frame received
    int64_t* ComprPlus = nullptr; ///< when set, grows by the bytes saved by compression
    bool Loaded = true; ///< the last frame is complete; the next LoadData starts a new one
    QString SID;
    bool Error = false; ///< set when a read or a frame fails
    bool Compress = false; ///< compress outgoing frames of 60 bytes or more
    bool Stress = false;
    bool SendAll = false;

    int BufSize() const { return int(Buf.size()); }
    int OutSize() const { return int(OutBuf.size()); }

    // Writing.
    void PutCom(uint16_t Value);
    void PutByte(uint8_t Value);
    void PutWord(uint16_t Value);
    void PutLong(int32_t Value);
    void PutSingle(float Value);
    void PutDate(TDateTime Value);
    /// The low byte of each UTF-16 code unit, then a 0 byte. A code unit whose low byte is 0 would
    /// end the text early on the reading side and shift every later field: it is written as "?".
    void PutStr(const QString& Value);
    void PutBuf(std::span<const uint8_t> Value);
    /// Sends the frame unless it holds no payload; the output is empty afterwards in every case.
    void SendData();

    // Reading.
    /// Collects the current frame from the socket; true once it is complete (and unpacked).
    /// Reads only bytes of the current frame. Throws ENetSender "TL.LoadData: ..." on a bad frame.
    bool LoadData();
    uint8_t GetByte();
    uint16_t GetWord();
    int32_t GetLong();
    float GetSingle();
    TDateTime GetDate();
    /// Bytes up to the next 0 byte or the end of the frame, each the character of that code.
    QString GetStr();
    /// Size bytes of the frame; throws ENetSender "TL.GetBuf: Out buf" when they are not all there.
    std::vector<uint8_t> GetBuf(int Size);
    /// Reads a Single; false when it is NaN or infinite (the value is read all the same).
    bool TryGetSingle(float& Value);
    /// Reads a Date; false when it is not a valid date-time (NaN, infinite, outside years 1..9999).
    bool TryGetDate(TDateTime& Value);
    /// The bytes of the frame not yet read.
    int Remaining() const { return Len - Ofs; }

    /// Frees the input buffer (Limit becomes 0, so no later frame is accepted).
    void FreeIn();
    /// Logs "Error: " + s through lg.
    void Err(const QString& s);

    // Bound by the owner.
    virtual void lgh(const QString& Comment, const uint8_t* buf, int Len) = 0;
    virtual void lg(const QString& s) = 0;
    virtual bool Debug() = 0;
    /// Sends OutOfs bytes of OutBuf.
    virtual void NetSend() = 0;
    /// Reads at most Size bytes into Buf at offset Len; the count read, 0 for none, negative on error.
    virtual int NetReceive(int Size) = 0;

private:
    void CheckOutSize(int n);
    void Append(const char* prefix, const void* data, int n);
    void CheckIn(int size, const char* name);
    template <typename V> V Take(const char* name);
    void Unpack();
    TLZH lzh_;
    std::vector<uint8_t> scratch_;
};
