/*
 * Turns typed fields into length-prefixed frames and back, leaving the transport and the log to
 * virtual calls. Outgoing data gathers in OutBuf behind the OutOfs cursor: PutCom restarts it,
 * Append extends it, and SendData fills in the length last and hands the frame to NetSend.
 * Incoming data gathers in Buf over as many LoadData calls as the network needs, with Len and Load
 * holding the progress between calls. Once a frame is whole, the Get* routines move Ofs through it
 * and refuse to pass Len. Packing and unpacking share lzh_ and scratch_, so one object must not do
 * both at once.
 */
#include "netclient/sr_NetZoriza.h"

#include "model/mn_FileOperations.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "the frame fields are copied as little-endian");

namespace {

constexpr int InitialBufSize = 4000;
constexpr int DefaultLimit = 16000;
constexpr int LengthSize = 4;

int32_t ReadInt32(const uint8_t* p)
{
    // Copying the bytes avoids reading the buffer through an int32_t pointer, which the aliasing
    // rules forbid.
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteInt32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace

ZorizaCustom::ZorizaCustom()
    : Buf(InitialBufSize)
    , OutBuf(InitialBufSize)
    , Limit(DefaultLimit)
{
}

ZorizaCustom::~ZorizaCustom() = default;

// Makes room for n more output bytes: the buffer grows by n + 1000 when they do not fit.
void ZorizaCustom::CheckOutSize(int n)
{
    try {
        // The sum is taken in 64 bits so that it cannot wrap. An exact fit also grows the buffer:
        // with size 4000, OutOfs 3996 and n 4, the test 4000 < 4000 fails and the size becomes
        // 5004.
        if (int64_t(n) + OutOfs < int64_t(OutBuf.size()))
            return;
        const int64_t grown = int64_t(OutBuf.size()) + n + 1000;
        if (grown > std::numeric_limits<int32_t>::max())
            throw ENetSender("frame too large");
        OutBuf.resize(size_t(grown));
    } catch (const std::exception& e) {
        throw ENetSender("TL.COS: " + whatText(e));
    }
}

void ZorizaCustom::Append(const char* prefix, const void* data, int n)
{
    try {
        CheckOutSize(n);
    } catch (const std::exception& e) {
        throw ENetSender(QString::fromLatin1(prefix) + whatText(e));
    }
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(OutBuf.data() + OutOfs, data, size_t(n));
    OutOfs += n;
}

void ZorizaCustom::PutCom(uint16_t Value)
{
    // Leaves the first four bytes free for the length, which is known only in SendData, and drops
    // whatever was appended before.
    OutOfs = LengthSize;
    Append("TL.PC: ", &Value, sizeof Value);
}

void ZorizaCustom::PutByte(uint8_t Value)
{
    Append("TL.PB: ", &Value, sizeof Value);
}
void ZorizaCustom::PutWord(uint16_t Value)
{
    Append("TL.PW: ", &Value, sizeof Value);
}
void ZorizaCustom::PutLong(int32_t Value)
{
    Append("TL.PL: ", &Value, sizeof Value);
}
void ZorizaCustom::PutSingle(float Value)
{
    Append("TL.PS: ", &Value, sizeof Value);
}
void ZorizaCustom::PutDate(TDateTime Value)
{
    Append("TL.PD: ", &Value, sizeof Value);
}

void ZorizaCustom::PutStr(const QString& Value)
{
    // The closing 0 byte adds one to the count, so a text of exactly the int maximum would no
    // longer fit the int passed to Append.
    if (Value.size() >= std::numeric_limits<int32_t>::max())
        throw ENetSender("TL.PT: text too long");
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(Value.size()) + 1);
    for (const QChar ch : Value) {
        const uint8_t low = uint8_t(ch.unicode() & 0xFF);
        // For example U+0141 goes out as 0x41, the letter A, while U+0100 has a zero low byte and
        // goes out as "?".
        bytes.push_back(low != 0 ? low : uint8_t('?'));
    }
    bytes.push_back(0);
    Append("TL.PT: ", bytes.data(), int(bytes.size()));
}

void ZorizaCustom::PutBuf(std::span<const uint8_t> Value)
{
    if (Value.size() >= size_t(std::numeric_limits<int32_t>::max()))
        throw ENetSender("TL.PutBuf: buffer too large");
    Append("TL.PutBuf: ", Value.data(), int(Value.size()));
}

void ZorizaCustom::SendData()
{
    // The destructor runs on every way out, exceptions from packing or NetSend included, so a
    // failed frame cannot run into the next one. It also runs after the Send counter has read
    // OutOfs.
    struct Reset {
        int& ofs;
        ~Reset() { ofs = LengthSize; }
    } reset{OutOfs};
    if (OutOfs <= HeaderSize)
        return;
    if (Compress && OutOfs >= CompressFrom) {
        uint16_t command;
        std::memcpy(&command, OutBuf.data() + LengthSize, sizeof command);
        // The mark is added to the command in place, so command 5 travels as 1005 and Unpack takes
        // the 1000 off again.
        command = uint16_t(command + CompressedCommand);
        std::memcpy(OutBuf.data() + LengthSize, &command, sizeof command);
        scratch_.clear();
        // The header stays unpacked, because the receiver needs the length and the command before
        // it can unpack anything.
        lzh_.LZHPackStream(std::span<const uint8_t>(OutBuf.data() + HeaderSize, size_t(OutOfs - HeaderSize)), scratch_);
        const int64_t packed = int64_t(scratch_.size());
        if (packed + HeaderSize > std::numeric_limits<int32_t>::max())
            throw ENetSender("TL.SendData: frame too large");
        if (int64_t(OutBuf.size()) < packed + HeaderSize)
            OutBuf.resize(size_t(packed + HeaderSize + 1000));
        std::memcpy(OutBuf.data() + HeaderSize, scratch_.data(), scratch_.size());
        // With OutOfs 206 and 120 packed bytes this adds 206 - 120 - 6 = 80. The packed form is
        // sent even when it is larger, and the counter then goes down.
        if (ComprPlus)
            *ComprPlus += OutOfs - packed - HeaderSize;
        OutOfs = int(packed + HeaderSize);
    }
    // Must follow the packing, since the length describes the bytes that really go out.
    WriteInt32(OutBuf.data(), OutOfs);
    NetSend();
    if (Send)
        *Send += OutOfs;
}

bool ZorizaCustom::LoadData()
{
    // The previous frame stays readable until this point. Ofs starts at the command, just behind
    // the length, so the first GetWord returns it.
    if (Loaded) {
        Len = 0;
        Load = 0;
        Ofs = LengthSize;
        Loaded = false;
    }
    try {
        // FreeIn leaves Buf empty, and NetReceive needs room for the length field.
        if (BufSize() < LengthSize)
            Buf.resize(LengthSize);
        if (Load == 0) {
            // The length field alone: never more, so no byte of a later frame is taken.
            const int got = NetReceive(LengthSize - Len);
            // A receive error looks like "no data yet" to the caller. Bytes already taken stay
            // counted in Len, so a length split as 3 + 1 bytes over two calls is put together
            // correctly.
            if (got < 0)
                return false;
            Len += got;
            if (Len < LengthSize)
                return false;
            const int32_t announced = ReadInt32(Buf.data());
            // Tested before Buf grows, so an announced length can never make the buffer larger
            // than Limit asks for.
            if (announced > Limit)
                throw ENetSender(QStringLiteral("Load(%1) > Limit").arg(announced));
            // A shorter frame has no complete command, and Len - HeaderSize in Unpack would turn
            // negative.
            if (announced < HeaderSize)
                throw ENetSender(QStringLiteral("Load(%1) < %2").arg(announced).arg(HeaderSize));
            Load = announced;
            if (BufSize() < Load)
                Buf.resize(size_t(Load));
        }
        while (Len < Load) {
            const int got = NetReceive(Load - Len);
            // Loaded is still false and Load is set, so the next call skips the length part and
            // goes on from Len.
            if (got <= 0)
                return false;
            Len += got;
            if (Len > Load) {
                Error = true;
                throw ENetSender(QStringLiteral("Len(%1) > Load(%2)").arg(Len).arg(Load));
            }
        }
        // Counted before Unpack changes Len, so the counter holds bytes on the wire and not
        // unpacked bytes.
        if (Recive)
            *Recive += Len;
        uint16_t command;
        std::memcpy(&command, Buf.data() + LengthSize, sizeof command);
        if (command > CompressedCommand)
            Unpack();
        Loaded = true;
        return true;
    } catch (const std::exception& e) {
        Error = true;
        Load = 0;
        Loaded = true; // the next call starts afresh; the owner restarts the connection
        throw ENetSender("TL.LoadData: " + whatText(e));
    }
}

// Replaces the compressed payload by its unpacked form; the unpacked frame obeys Limit too.
void ZorizaCustom::Unpack()
{
    try {
        scratch_.clear();
        // Limit covers the header too, so a Limit of 16000 leaves 15994 bytes for the payload. The
        // max keeps the value from going negative when Limit is below the header size. The output
        // goes to scratch_ because the input still lies in Buf.
        lzh_.LZHUnpackStream(std::span<const uint8_t>(Buf.data() + HeaderSize, size_t(Len - HeaderSize)), scratch_,
            std::max(0, Limit - HeaderSize));
        const int total = int(scratch_.size()) + HeaderSize;
        if (BufSize() < total)
            Buf.resize(size_t(total));
        if (!scratch_.empty())
            std::memcpy(Buf.data() + HeaderSize, scratch_.data(), scratch_.size());
        uint16_t command;
        std::memcpy(&command, Buf.data() + LengthSize, sizeof command);
        command = uint16_t(command - CompressedCommand);
        std::memcpy(Buf.data() + LengthSize, &command, sizeof command);
        // From here on the read checks use the unpacked length, and the length field is rewritten
        // to match it.
        Len = total;
        WriteInt32(Buf.data(), total);
    } catch (const std::exception& e) {
        Error = true;
        throw ENetSender("TL.Decompress: " + whatText(e));
    }
}

void ZorizaCustom::CheckIn(int size, const char* name)
{
    // The 64-bit sum keeps a huge size from wrapping, and the size test stops a negative count
    // given to GetBuf. With Ofs 6 and Len 10, a size of 4 passes and 5 throws, leaving Ofs where
    // it was.
    if (int64_t(Ofs) + size <= Len && size >= 0 && Ofs >= 0)
        return;
    if (Debug()) {
        lgh(QString::fromLatin1(name) + QStringLiteral(" error"), Buf.data(), std::min(Len, BufSize()));
        lg(QStringLiteral("Ofs: %1 Len: %2").arg(Ofs).arg(Len));
    }
    Error = true;
    throw ENetSender(QStringLiteral("TL.%1: Out buf").arg(QString::fromLatin1(name)));
}

template <typename V> V ZorizaCustom::Take(const char* name)
{
    // The check comes before the copy and the cursor moves last. Fields follow each other without
    // padding, so a Long may start at an odd offset, which memcpy allows.
    CheckIn(int(sizeof(V)), name);
    V v;
    std::memcpy(&v, Buf.data() + Ofs, sizeof v);
    Ofs += int(sizeof v);
    return v;
}

uint8_t ZorizaCustom::GetByte()
{
    return Take<uint8_t>("GetByte");
}
uint16_t ZorizaCustom::GetWord()
{
    return Take<uint16_t>("GetWord");
}
int32_t ZorizaCustom::GetLong()
{
    return Take<int32_t>("GetLong");
}
float ZorizaCustom::GetSingle()
{
    return Take<float>("GetSingle");
}
TDateTime ZorizaCustom::GetDate()
{
    return Take<double>("GetDate");
}

QString ZorizaCustom::GetStr()
{
    // At the end of the frame CheckIn fails for even one byte and throws, so the search below has
    // at least one byte to look at. A missing text is therefore an error, not an empty string.
    if (Ofs >= Len || Ofs < 0) {
        CheckIn(1, "GetStr");
    }
    const uint8_t* start = Buf.data() + Ofs;
    const uint8_t* end = Buf.data() + Len;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(end - start)));
    const uint8_t* stop = zero ? zero : end;
    QString s = QString::fromLatin1(reinterpret_cast<const char*>(start), stop - start);
    // Steps over the 0 byte as well: "AB" and its 0 read from offset 6 leave Ofs at 9. Without a 0
    // byte the cursor stops at Len.
    Ofs = int((zero ? zero + 1 : end) - Buf.data());
    return s;
}

std::vector<uint8_t> ZorizaCustom::GetBuf(int Size)
{
    CheckIn(Size, "GetBuf");
    std::vector<uint8_t> out;
    try {
        out.assign(Buf.begin() + Ofs, Buf.begin() + Ofs + Size);
    } catch (const std::exception& e) {
        throw ENetSender("TL.GutBuf: " + whatText(e));
    }
    // Moved only after the copy succeeded, so a failed allocation leaves the cursor in place.
    Ofs += Size;
    return out;
}

bool ZorizaCustom::TryGetSingle(float& Value)
{
    // The cursor moves on even when the result is false, so the following fields still line up. A
    // frame that is too short throws instead of returning false.
    Value = GetSingle();
    return std::isfinite(Value);
}

bool ZorizaCustom::TryGetDate(TDateTime& Value)
{
    Value = GetDate();
    return IsValidDateTime(Value);
}

void ZorizaCustom::FreeIn()
{
    Limit = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(Buf);
    Len = 0;
    Load = 0;
    Ofs = 0;
    Loaded = true;
}

void ZorizaCustom::Err(const QString& s)
{
    lg(QStringLiteral("Error: ") + s);
}
