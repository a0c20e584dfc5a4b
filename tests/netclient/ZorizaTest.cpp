// Frame codec: building, sending, assembling and reading frames over an in-memory channel and
// over a real TCP connection on 127.0.0.1.
#include "netclient/sr_NetZorizaW.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Stands in for the codec's owner and keeps what the codec reports, so that tests can compare log
// lines and dumps word for word.
class RecordingOwner : public IZorizaOwner {
public:
    void lg(const QString& s) override { lines << s; }
    // Keeps the title and the length but not the bytes: a dump of an 8-byte frame after a failed
    // GetLong is stored as "GetLong error/8".
    void lgh(const QString& Comment, const uint8_t*, int Len) override
    {
        dumps << QStringLiteral("%1/%2").arg(Comment).arg(Len);
    }
    bool GetDebug() const override { return debug; }
    QStringList lines, dumps;
    bool debug = false;
};

// A codec on a memory channel; frames it sends can be fed to another codec.
struct Side {
    // The owner is declared before the codec because the codec is given its address; members are
    // destroyed in reverse order, so the owner outlives it.
    RecordingOwner owner;
    Zoriza tul{&owner, nullptr};
    // Not owned: it points into the channel held by tul.Net and is valid only until that channel
    // is replaced.
    TMemoryChannel* net = nullptr;
    Side()
    {
        auto channel = std::make_unique<TMemoryChannel>();
        // The raw pointer has to be taken before the move, which leaves channel null.
        net = channel.get();
        tul.Net = std::move(channel);
    }
    // Empties the channel's output as it returns it, so a call gives just the frames sent since
    // the previous call.
    QByteArray TakeWritten() { return std::exchange(net->Written, {}); }
};

// Builds a frame by hand, so that reading is tested without relying on the codec's own writing.
// The header is a 4-byte length that counts the whole frame, header included, and a 2-byte
// command: four payload bytes give a length of 10.
QByteArray Frame(uint16_t command, const QByteArray& payload)
{
    QByteArray f(6, '\0');
    const int32_t len = int32_t(6 + payload.size());
    std::memcpy(f.data(), &len, 4);
    std::memcpy(f.data() + 4, &command, 2);
    return f + payload;
}

// Needs at least 4 bytes in f. Copying with memcpy avoids reading an int through a pointer that
// may not be aligned.
int32_t LengthField(const QByteArray& f)
{
    int32_t v;
    std::memcpy(&v, f.constData(), 4);
    return v;
}

uint16_t CommandField(const QByteArray& f)
{
    uint16_t v;
    std::memcpy(&v, f.constData() + 4, 2);
    return v;
}

// Runs f and returns the text of the ENetSender it throws, or "no error". An exception of another
// type is not caught here and fails the test.
template <typename F> std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const ENetSender& e) {
        return e.what();
    }
    return "no error";
}

// Puts one field of every type; the payload is 1+2+4+4+8 + the text + 3 bytes of Buf.
void PutAll(ZorizaCustom& z, uint16_t command, const QString& text)
{
    z.PutCom(command);
    z.PutByte(200);
    z.PutWord(65000);
    z.PutLong(-123456789);
    z.PutSingle(1.0842f);
    z.PutDate(45000.5);
    z.PutStr(text);
    // The zero in the middle shows that a raw buffer, unlike a text, does not end at a zero byte.
    const uint8_t raw[] = {1, 0, 255};
    z.PutBuf(raw);
}

// Reads back what PutAll wrote, so the two must list the same fields in the same order. Reading
// has to start at the command, offset 4, where LoadData leaves the position; the final check
// proves that no byte is left over.
void ExpectAll(ZorizaCustom& z, uint16_t command, const QString& text)
{
    EXPECT_EQ(z.GetWord(), command);
    EXPECT_EQ(z.GetByte(), 200);
    EXPECT_EQ(z.GetWord(), 65000);
    EXPECT_EQ(z.GetLong(), -123456789);
    EXPECT_EQ(z.GetSingle(), 1.0842f);
    EXPECT_EQ(z.GetDate(), 45000.5);
    EXPECT_EQ(z.GetStr(), text);
    EXPECT_EQ(z.GetBuf(3), (std::vector<uint8_t>{1, 0, 255}));
    EXPECT_EQ(z.Remaining(), 0);
}

// Words and blanks: a payload that packs into literals and matches.
std::vector<uint8_t> TextLike(size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; ++i)
        s += (i % 3 == 0 ? "quote " : i % 3 == 1 ? "EURUSD 1.0842 " : "server ") + std::to_string(i % 7);
    // The loop stops at the first piece that reaches n, so the text may be too long by part of a
    // piece and is cut to exactly n.
    s.resize(n);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Two codecs with separate channels: a test carries bytes from one to the other itself and so
// decides how they are split, altered or joined. The counters belong to the fixture, and the
// codecs update them through pointers.
class ZorizaTest : public ::testing::Test {
protected:
    Side a, b;
    int64_t sent = 0, received = 0, saved = 0;
    void SetUp() override
    {
        a.tul.Send = &sent;
        a.tul.ComprPlus = &saved;
        b.tul.Recive = &received;
    }
};

} // namespace

TEST_F(ZorizaTest, CommandWithoutPayloadIsNotSent)
{
    a.tul.PutCom(5);
    a.tul.SendData();
    EXPECT_TRUE(a.net->Written.isEmpty());
    // After a send the write position is back at 4, behind the room for the length, where the next
    // command goes. The dropped frame therefore leaves nothing behind.
    EXPECT_EQ(a.tul.OutOfs, 4);
    EXPECT_EQ(sent, 0);
}

TEST_F(ZorizaTest, FieldsRoundTripPlainAndCompressed)
{
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        a.tul.Compress = compress;
        // The codec carries one byte per character, so the Cyrillic letters could not come back as
        // they were. Passing the text through Latin-1 first removes them, and the text sent equals
        // the text expected. Twenty repeats take the frame well over the size at which compression
        // starts.
        const QString text = QStringLiteral("Котировки EURUSD ").repeated(compress ? 20 : 1).toLatin1();
        PutAll(a.tul, 7, text);
        a.tul.SendData();
        EXPECT_EQ(a.tul.OutOfs, 4);
        const QByteArray wire = a.TakeWritten();
        EXPECT_EQ(LengthField(wire), wire.size());
        // A compressed frame is marked by adding 1000 to its command. The reader takes the mark
        // off again, which is why ExpectAll still expects 7.
        EXPECT_EQ(CommandField(wire), compress ? 1007 : 7);
        b.net->Feed(wire);
        ASSERT_TRUE(b.tul.LoadData());
        ExpectAll(b.tul, 7, text);
        EXPECT_FALSE(b.tul.LoadData());
    }
}

TEST_F(ZorizaTest, CompressesFromSixtyBytes)
{
    a.tul.Compress = true;
    // The threshold counts the whole unpacked frame with its 6-byte header: 53 payload bytes make
    // 59 and go out plain, 54 make 60 and are compressed.
    for (int total : {59, 60}) {
        SCOPED_TRACE(total);
        a.tul.PutCom(5);
        const QByteArray payload(total - 6, 'q');
        a.tul.PutBuf(std::span(reinterpret_cast<const uint8_t*>(payload.constData()), size_t(payload.size())));
        ASSERT_EQ(a.tul.OutOfs, total);
        // The codec adds to these counters, so they are cleared for each size. The plain frame of
        // 59 bytes must then report a saving of 0.
        sent = saved = received = 0;
        a.tul.SendData();
        const QByteArray wire = a.TakeWritten();
        EXPECT_EQ(CommandField(wire), total == 60 ? 1005 : 5);
        EXPECT_EQ(LengthField(wire), wire.size());
        EXPECT_EQ(sent, wire.size());
        EXPECT_EQ(saved, total - wire.size());
        b.net->Feed(wire);
        ASSERT_TRUE(b.tul.LoadData());
        // Len is the length after unpacking, header included, and not the number of bytes that
        // came over the wire.
        EXPECT_EQ(b.tul.Len, total);
        EXPECT_EQ(b.tul.GetWord(), 5);
        EXPECT_EQ(b.tul.GetBuf(total - 6), std::vector<uint8_t>(size_t(total - 6), 'q'));
        EXPECT_EQ(received, wire.size()); // the frame as it came over the wire
    }
}

TEST_F(ZorizaTest, AssemblesAFrameFedInPieces)
{
    const QByteArray frame = Frame(9, QByteArray("\x01\x02\x03\x04", 4));
    // the length field in two reads of 2 bytes
    b.net->Feed(frame.left(2));
    // An incomplete frame is no error: LoadData returns false and keeps the bytes it has taken,
    // and a later call goes on from there.
    EXPECT_FALSE(b.tul.LoadData());
    b.net->Feed(frame.mid(2, 2));
    EXPECT_FALSE(b.tul.LoadData());
    b.net->Feed(frame.mid(4));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.GetWord(), 9);
    // Numbers travel with the low byte first, so the bytes 1, 2, 3, 4 read as 0x04030201.
    EXPECT_EQ(b.tul.GetLong(), 0x04030201);

    // a compressed frame one byte per event
    a.tul.Compress = true;
    PutAll(a.tul, 3, QString(200, QLatin1Char('z')));
    a.tul.SendData();
    const QByteArray wire = a.TakeWritten();
    for (qsizetype i = 0; i < wire.size(); ++i) {
        b.net->Feed(wire.mid(i, 1));
        // Only the last byte completes the frame; a true result any earlier would hand out a
        // partly filled one.
        EXPECT_EQ(b.tul.LoadData(), i == wire.size() - 1) << i;
    }
    ExpectAll(b.tul, 3, QString(200, QLatin1Char('z')));
}

TEST_F(ZorizaTest, TwoFramesInOneReadAreReadOneByOne)
{
    // The explicit size keeps the closing zero in the payload. The frames are 8 and 7 bytes long,
    // so 7 must be pending after the first load and 15 counted after both.
    const QByteArray first = Frame(1, QByteArray("A\0", 2));
    const QByteArray second = Frame(2, QByteArray("\x07", 1));
    b.net->Feed(first + second);
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.net->Pending(), second.size()); // nothing of the next frame was taken
    EXPECT_EQ(b.tul.GetWord(), 1);
    EXPECT_EQ(b.tul.GetStr(), QStringLiteral("A"));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.GetWord(), 2);
    EXPECT_EQ(b.tul.GetByte(), 7);
    EXPECT_FALSE(b.tul.LoadData());
    EXPECT_EQ(received, first.size() + second.size());
}

TEST_F(ZorizaTest, AnnouncedLengthIsBounded)
{
    b.tul.Limit = 100;
    // The limit is inclusive and covers the header: 6 + 94 is exactly 100 and passes, while 101
    // below is refused.
    b.net->Feed(Frame(4, QByteArray(94, 'x')));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.Len, 100);
    EXPECT_FALSE(b.tul.Error);

    struct Case {
        int32_t length;
        const char* error;
    };
    for (const Case& c : {Case{101, "TL.LoadData: Load(101) > Limit"}, Case{5, "TL.LoadData: Load(5) < 6"},
             Case{0, "TL.LoadData: Load(0) < 6"}, Case{-7, "TL.LoadData: Load(-7) < 6"}}) {
        SCOPED_TRACE(c.length);
        // A new side for each case, since an Error flag left set by one case would satisfy the
        // check in the next.
        Side fresh;
        fresh.tul.Limit = 100;
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &c.length, 4);
        // Eight bytes follow the length field, so that any reading beyond a refused length would
        // show in Pending.
        fresh.net->Feed(bytes + QByteArray(8, 'y'));
        EXPECT_EQ(ErrorOf([&] { fresh.tul.LoadData(); }), c.error);
        EXPECT_TRUE(fresh.tul.Error);
        EXPECT_EQ(fresh.net->Pending(), 8); // nothing past the length field was read
    }
}

TEST_F(ZorizaTest, UnpackedSizeIsBounded)
{
    b.tul.Limit = 200;
    // Makes a compressed frame for command 5 whose announced unpacked size is chosen apart from
    // the stream that follows, so the two can disagree.
    auto compressed = [](int32_t announced, const QByteArray& body) {
        QByteArray payload(4, '\0');
        std::memcpy(payload.data(), &announced, 4);
        return Frame(1005, payload + body);
    };
    const std::vector<uint8_t> packed194 = LZHPackStream(std::vector<uint8_t>(194, 'a'));
    // The first four bytes of the packed data are left out because the lambda writes its own size
    // field in their place.
    const QByteArray stream194(reinterpret_cast<const char*>(packed194.data()) + 4, qsizetype(packed194.size() - 4));
    b.net->Feed(compressed(194, stream194)); // unpacks to exactly Limit
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.Len, 200);
    EXPECT_EQ(b.tul.GetWord(), 5);

    b.net->Feed(compressed(0, QByteArray())); // a compressed frame of no payload
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.Len, 6);
    EXPECT_EQ(b.tul.GetWord(), 5);

    // The limit holds for the unpacked frame with its header: 194 + 6 is just 200, but 195 + 6 is
    // 201. Negative sizes must be refused with the same error.
    for (int32_t announced : {195, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(announced);
        b.net->Feed(compressed(announced, stream194));
        EXPECT_EQ(ErrorOf([&] { b.tul.LoadData(); }), "TL.LoadData: TL.Decompress: LgzLimit error");
    }
    b.net->Feed(Frame(1005, QByteArray("\x01\x00", 2))); // no room for the size field
    EXPECT_NE(ErrorOf([&] { b.tul.LoadData(); }), "no error");
    // a bit stream that ends before its announced size: 190 bytes announced, half the bits sent
    b.tul.Limit = 5000000;
    const std::vector<uint8_t> packed = LZHPackStream(TextLike(190));
    const QByteArray half(reinterpret_cast<const char*>(packed.data()) + 4, qsizetype(packed.size() - 4) / 2);
    // Both sizes are within the new limit, so the size check lets them through and the failure has
    // to come from the unpacking, which runs out of bits.
    for (int32_t announced : {190, 4000000}) {
        SCOPED_TRACE(announced);
        b.net->Feed(compressed(announced, half));
        EXPECT_EQ(ErrorOf([&] { b.tul.LoadData(); }),
            "TL.LoadData: TL.Decompress: LZH : the stream ends before its announced size");
    }
    // after a failure the next frame is read from its start
    b.net->Feed(Frame(8, QByteArray("\x02", 1)));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.GetWord(), 8);
}

TEST_F(ZorizaTest, ReadsPastTheEndFail)
{
    b.owner.debug = true;
    b.net->Feed(Frame(7, QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.GetWord(), 7);
    // The frame is 8 bytes long and the command has been read, so two bytes remain: too few for a
    // long, a single, a date or a buffer of three.
    ASSERT_EQ(b.tul.Ofs, b.tul.Len - 2);
    EXPECT_EQ(ErrorOf([&] { b.tul.GetLong(); }), "TL.GetLong: Out buf");
    EXPECT_TRUE(b.tul.Error);
    EXPECT_EQ(b.owner.dumps, QStringList{QStringLiteral("GetLong error/8")});
    EXPECT_EQ(b.owner.lines, QStringList{QStringLiteral("Ofs: 6 Len: 8")});
    EXPECT_EQ(ErrorOf([&] { b.tul.GetSingle(); }), "TL.GetSingle: Out buf");
    EXPECT_EQ(ErrorOf([&] { b.tul.GetDate(); }), "TL.GetDate: Out buf");
    EXPECT_EQ(ErrorOf([&] { b.tul.GetBuf(3); }), "TL.GetBuf: Out buf");
    EXPECT_EQ(ErrorOf([&] { b.tul.GetBuf(-1); }), "TL.GetBuf: Out buf");
    // A failed read does not move the position, so the two bytes are still there for a read that
    // fits. After it the position is at the end, and even GetStr fails, though it accepts a text
    // without a closing zero.
    EXPECT_EQ(b.tul.GetWord(), 0x0201);
    EXPECT_EQ(ErrorOf([&] { b.tul.GetByte(); }), "TL.GetByte: Out buf");
    EXPECT_EQ(ErrorOf([&] { b.tul.GetWord(); }), "TL.GetWord: Out buf");
    EXPECT_EQ(ErrorOf([&] { b.tul.GetStr(); }), "TL.GetStr: Out buf");

    // without debug no dump is written
    Side quiet;
    quiet.net->Feed(Frame(7, QByteArray("\x01", 1)));
    ASSERT_TRUE(quiet.tul.LoadData());
    quiet.tul.GetWord();
    EXPECT_EQ(ErrorOf([&] { quiet.tul.GetWord(); }), "TL.GetWord: Out buf");
    EXPECT_TRUE(quiet.owner.dumps.isEmpty());
}

TEST_F(ZorizaTest, StrFields)
{
    // an unterminated text at the end of the frame reads up to the end
    b.net->Feed(Frame(3, QByteArray("ab\0\xe9z", 5)));
    ASSERT_TRUE(b.tul.LoadData());
    b.tul.GetWord();
    EXPECT_EQ(b.tul.GetStr(), QStringLiteral("ab"));
    // Each byte becomes the character of the same code, so 0xE9 reads as U+00E9.
    EXPECT_EQ(b.tul.GetStr(), QStringLiteral("\u00e9z"));
    EXPECT_EQ(b.tul.Ofs, b.tul.Len);

    // characters above U+00FF keep their low byte; one whose low byte is 0 would end the text
    a.tul.PutCom(3);
    // U+0441 has the low byte 0x41 and arrives as "A". U+0100 has the low byte 0 and is sent as
    // "?", so the text reads back as "AA?".
    a.tul.PutStr(QStringLiteral("A\u0441\u0100"));
    a.tul.PutStr(QString());
    a.tul.PutByte(9);
    a.tul.SendData();
    const QByteArray wire = a.TakeWritten();
    // The first zero closes the text and the second is the whole of the null string, which still
    // takes its place in the frame; without it the reader would take the 9 for text.
    EXPECT_EQ(wire.mid(6), QByteArray("A\x41?\0\0\x09", 6));
    b.net->Feed(wire);
    ASSERT_TRUE(b.tul.LoadData());
    b.tul.GetWord();
    EXPECT_EQ(b.tul.GetStr(), QStringLiteral("AA?"));
    EXPECT_EQ(b.tul.GetStr(), QString());
    EXPECT_EQ(b.tul.GetByte(), 9);
}

TEST_F(ZorizaTest, NumbersFromTheNetworkCanBeChecked)
{
    const float singles[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    // Finite values can be refused too: 1e300 and -700000 fail just as the NaN and the infinity
    // do.
    const double dates[] = {
        45000.25, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 1e300, -700000.0};
    a.tul.PutCom(1);
    for (float f : singles)
        a.tul.PutSingle(f);
    for (double d : dates)
        a.tul.PutDate(d);
    a.tul.SendData();
    b.net->Feed(a.TakeWritten());
    ASSERT_TRUE(b.tul.LoadData());
    b.tul.GetWord();
    float f;
    EXPECT_TRUE(b.tul.TryGetSingle(f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(b.tul.TryGetSingle(f));
    EXPECT_FALSE(b.tul.TryGetSingle(f));
    TDateTime d;
    EXPECT_TRUE(b.tul.TryGetDate(d));
    EXPECT_EQ(d, 45000.25);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(b.tul.TryGetDate(d)) << i;
    // A refused number is still consumed, so a reader can skip a bad field and stay in step with
    // the rest of the frame.
    EXPECT_EQ(b.tul.Remaining(), 0);
}

TEST_F(ZorizaTest, OutputGrowsAndUnconnectedSendsAreDropped)
{
    a.tul.PutCom(2);
    const std::vector<uint8_t> big(10000, 0x5a);
    a.tul.PutBuf(big);
    EXPECT_GE(a.tul.OutSize(), 10006);
    // A frame sent while unconnected is dropped and not kept for later: the write position returns
    // to 4 just as after a real send.
    a.net->connected = false;
    a.tul.SendData();
    EXPECT_TRUE(a.net->Written.isEmpty());
    EXPECT_EQ(a.tul.OutOfs, 4);

    Zoriza alone(nullptr, nullptr); // no channel, no owner
    alone.PutCom(2);
    alone.PutByte(1);
    alone.SendData();
    EXPECT_FALSE(alone.LoadData());
    alone.Err(QStringLiteral("x")); // goes nowhere without an owner
    EXPECT_FALSE(alone.Debug());
    bool debug = true;
    // A debug flag passed to the constructor decides over the owner, whose own flag is false here.
    Zoriza switched(&a.owner, &debug);
    EXPECT_TRUE(switched.Debug());
    switched.Err(QStringLiteral("boom"));
    EXPECT_EQ(a.owner.lines.last(), QStringLiteral("Error: boom"));
}

TEST_F(ZorizaTest, InputBufferGrowsToTheLargestFrameAndCanBeFreed)
{
    b.tul.Limit = 100000;
    b.net->Feed(Frame(6, QByteArray(50000, 'k')));
    ASSERT_TRUE(b.tul.LoadData());
    EXPECT_EQ(b.tul.BufSize(), 50006);
    b.net->Feed(Frame(6, QByteArray(10, 'k')));
    ASSERT_TRUE(b.tul.LoadData());
    // The buffer keeps the size of the largest frame so far, 6 + 50000, and a smaller frame does
    // not shrink it.
    EXPECT_EQ(b.tul.BufSize(), 50006);
    b.tul.FreeIn();
    EXPECT_EQ(b.tul.BufSize(), 0);
    // FreeIn clears the limit along with the buffer, so the codec refuses even a 16-byte frame
    // until Limit is set again.
    EXPECT_EQ(b.tul.Limit, 0);
    b.net->Feed(Frame(6, QByteArray(10, 'k')));
    EXPECT_EQ(ErrorOf([&] { b.tul.LoadData(); }), "TL.LoadData: Load(16) > Limit");
}

// Frames both ways over a real TCP connection: a server-side codec on the accepted socket and a
// client-side codec reading on every readyRead.
TEST(ZorizaTcp, FramesCrossALoopbackConnection)
{
    // Port 0 lets the system choose a free port, which the client then asks the server for.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    // Declared after the socket it will use, so the codec and its channel are destroyed first.
    Zoriza clientTul(nullptr, nullptr);
    clientTul.Limit = 5000000;
    clientTul.Net = std::make_unique<TSocketChannel>(&client);
    Zoriza serverTul(nullptr, nullptr);
    // Only this side compresses; the client answers plain, so the reader must tell the two kinds
    // apart by the command alone.
    serverTul.Compress = true;
    QTcpSocket* accepted = nullptr;

    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::vector<int> commands;
    std::vector<int> lengths;
    QString reply;

    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        accepted = server.nextPendingConnection();
        serverTul.Net = std::make_unique<TSocketChannel>(accepted);
        // Three frames go out back to back without waiting for an answer, so TCP may deliver them
        // joined or split at any point.
        serverTul.PutCom(1);
        serverTul.PutStr(QStringLiteral("hello"));
        serverTul.SendData();
        PutAll(serverTul, 2, QString(100, QLatin1Char('c')));
        serverTul.SendData();
        serverTul.PutCom(3);
        std::vector<uint8_t> big(300000);
        // Each value can be worked out from its index, so the receiver can check the last byte
        // without a copy of the data.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = uint8_t((i * 7) ^ (i >> 9));
        serverTul.PutBuf(big);
        serverTul.SendData();
        QObject::connect(accepted, &QTcpSocket::readyRead, [&] {
            while (serverTul.LoadData()) {
                EXPECT_EQ(serverTul.GetWord(), 10);
                reply = serverTul.GetStr();
                loop.quit();
            }
        });
    });
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        // One readyRead may stand for several frames, and no further signal is promised for bytes
        // that have already arrived, so frames are read until none is complete.
        while (clientTul.LoadData()) {
            const int command = clientTul.GetWord();
            commands.push_back(command);
            lengths.push_back(clientTul.Len);
            clientTul.Ofs = 4; // read again from the command
            if (command == 2)
                ExpectAll(clientTul, 2, QString(100, QLatin1Char('c')));
            if (command == 3) {
                // Skips the command, which the reset of Ofs has put in front again; otherwise the
                // buffer would start two bytes early.
                clientTul.GetWord();
                const std::vector<uint8_t> got = clientTul.GetBuf(300000);
                EXPECT_EQ(got[299999], uint8_t((299999 * 7) ^ (299999 >> 9)));
                clientTul.PutCom(10);
                clientTul.PutStr(QStringLiteral("thanks"));
                clientTul.SendData();
            }
        }
    });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    guard.start(20000); // a bound for a broken connection, not a timing assertion
    // Runs until the server has read the reply or the guard fires; in the second case the checks
    // below fail for lack of a reply.
    loop.exec();

    EXPECT_EQ(commands, (std::vector<int>{1, 2, 3}));
    // Unpacked lengths: "hello" gives 6 + 5 + 1 = 12, and the second frame has 19 bytes of
    // numbers, 101 of text with its zero and 3 raw bytes.
    EXPECT_EQ(lengths, (std::vector<int>{12, 6 + 19 + 101 + 3, 300006}));
    EXPECT_EQ(reply, QStringLiteral("thanks"));
}
