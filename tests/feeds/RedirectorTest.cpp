// The TCP relay on 127.0.0.1 between a client and a sub-server: bytes both ways unchanged in
// large blocks and single bytes, client data sent before the sub-server answered, either side
// closing, the connection count, and a port already in use. Every case runs twice: on the
// plain relay, whose bytes pass through kernel pipes, and in debug mode, which keeps them in
// Qt's sockets.
#include "feeds/sr_Redirector.h"
#include "model/mn_IniFiles.h"
#include "platform/pl_SplicePipe.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int WaitMs = 20000;

bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, WaitMs);
}

/// Like WaitFor, but without pausing between checks: for waits that move many megabytes.
bool RunUntil(const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

/// The parameter: debug mode (the bytes stay in Qt's sockets).
class Relay : public ::testing::TestWithParam<bool> {
protected:
    ServiceFixture fx;
    QTcpServer sub;
    std::vector<QTcpSocket*> subSide; // owned by `sub`
    std::map<QTcpSocket*, QByteArray> subGot;
    TsrRedirector* relay = nullptr;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::map<QTcpSocket*, QByteArray> clientGot;

    Relay()
    {
        EXPECT_TRUE(sub.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&sub, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = sub.nextPendingConnection()) {
                subSide.push_back(s);
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { subGot[s] += s->readAll(); });
            }
        });
        relay = fx.Make<TsrRedirector>(5);
        relay->Host = QStringLiteral("127.0.0.1");
        relay->Port = QStringLiteral("0");
        relay->HostS = QStringLiteral("127.0.0.1");
        relay->PortS = QString::number(sub.serverPort());
        relay->RDebug = GetParam();
        relay->Start();
    }
    /// Whether this run's relays pass the bytes through kernel pipes.
    bool WantSpliced() const { return !GetParam() && PlatformSocket::SpliceAvailable(); }
    ~Relay() override
    {
        clients.clear();
        Services().Clear();
    }
    QTcpSocket& Connect()
    {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* c = clients.back().get();
        QObject::connect(c, &QTcpSocket::readyRead, [this, c] { clientGot[c] += c->readAll(); });
        c->connectToHost(QHostAddress::LocalHost, relay->ListeningPort());
        return *c;
    }
};

} // namespace

TEST_P(Relay, CopiesBytesBothWaysUnchangedWithEarlyClientData)
{
    ASSERT_EQ(relay->Status, 1);
    ASSERT_NE(relay->ListeningPort(), 0);
    QTcpSocket& c = Connect();
    // Written before the relay could reach the sub-server: it arrives first.
    const QByteArray early = pattern(1000, 1);
    c.write(early);
    ASSERT_TRUE(WaitFor([&] { return subSide.size() == 1 && subGot[subSide[0]].size() >= early.size(); }));
    QTcpSocket* s = subSide[0];
    EXPECT_EQ(subGot[s], early);
    ASSERT_EQ(relay->ClientBox.size(), 1u);
    ASSERT_TRUE(relay->ClientBox[0].Spy);
    EXPECT_EQ(relay->ClientBox[0].Spy->Spliced(), WantSpliced());

    // Blocks larger than one read, then single bytes, both ways.
    const QByteArray up = pattern(3 * 16001 + 17, 2);
    const QByteArray down = pattern(5 * 16001 + 3, 3);
    c.write(up);
    s->write(down);
    for (int i = 0; i < 50; ++i) {
        c.write(QByteArray(1, char(i)));
        s->write(QByteArray(1, char(100 + i)));
        c.flush();
        s->flush();
    }
    QByteArray wantUp = early + up, wantDown = down;
    for (int i = 0; i < 50; ++i) {
        wantUp += char(i);
        wantDown += char(100 + i);
    }
    ASSERT_TRUE(WaitFor([&] { return subGot[s].size() >= wantUp.size() && clientGot[&c].size() >= wantDown.size(); }));
    EXPECT_EQ(subGot[s], wantUp);
    EXPECT_EQ(clientGot[&c], wantDown);
}

TEST_P(Relay, EitherSideClosingClosesTheOtherAfterItsLastBytes)
{
    QTcpSocket& a = Connect();
    QTcpSocket& b = Connect();
    ASSERT_TRUE(WaitFor([&] { return subSide.size() == 2 && relay->ClientBox.size() == 2; }));
    EXPECT_EQ(relay->FComment, QStringLiteral("Подключено: 2"));
    ASSERT_TRUE(WaitFor([&] { return a.state() == QAbstractSocket::ConnectedState; }));

    // The client closes right after its last bytes: they reach the sub-server, then it closes.
    const QByteArray last = pattern(40000, 9);
    a.write(last);
    a.disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] {
        for (QTcpSocket* s : subSide)
            if (subGot[s] == last && s->state() == QAbstractSocket::UnconnectedState)
                return true;
        return false;
    }));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.size() == 1; }));
    EXPECT_EQ(relay->FComment, QStringLiteral("Подключено: 1"));

    // The sub-server closes: the client sees its bytes, then the close.
    QTcpSocket* s = nullptr;
    for (QTcpSocket* x : subSide)
        if (x->state() == QAbstractSocket::ConnectedState)
            s = x;
    ASSERT_TRUE(s);
    s->write("bye");
    s->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return b.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(clientGot[&b], QByteArray("bye"));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.empty(); }));
    EXPECT_TRUE(relay->FComment.isEmpty());
}

TEST_P(Relay, ASubServerThatStopsReadingHoldsBackTheClientWithinTheCap)
{
    // The client writes far more than every buffer on the way can hold while the sub-server
    // reads nothing; the relay must stop reading the client instead of storing the excess.
    constexpr qint64 total = 24LL * 1024 * 1024;
    // A pattern whose period (a prime) does not line up with any buffer size on the way.
    const QByteArray period = pattern(65521, 5);
    auto bytesAt = [&](qint64 at, int n) {
        QByteArray b;
        b.reserve(n);
        while (b.size() < n) {
            const int off = int((at + b.size()) % period.size());
            b.append(period.constData() + off, std::min<qsizetype>(period.size() - off, n - b.size()));
        }
        return b;
    };
    QTcpSocket& c = Connect();
    ASSERT_TRUE(WaitFor([&] { return subSide.size() == 1 && relay->ClientBox.size() == 1; }));
    QTcpSocket* s = subSide[0];
    QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
    s->setReadBufferSize(64 * 1024);
    TfrmPortalSpy* spy = relay->ClientBox[0].Spy;
    ASSERT_TRUE(spy);

    qint64 sent = 0;
    auto feed = [&] {
        while (sent < total && c.bytesToWrite() < 1024 * 1024) {
            sent += c.write(bytesAt(sent, int(std::min<qint64>(64 * 1024, total - sent))));
        }
    };
    QObject::connect(&c, &QTcpSocket::bytesWritten, feed);
    // The largest amounts the relay held, looked at on every pass of the event loop.
    qint64 heldWrite = 0, heldRead = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!spy)
            return;
        heldWrite = std::max(heldWrite, spy->Held(true));
        heldRead = std::max(heldRead, spy->Cli->bytesAvailable());
    });
    sampler.start(1);
    ASSERT_TRUE(WaitFor([&] { return c.state() == QAbstractSocket::ConnectedState; }));
    feed();

    // The relay reaches its cap towards the sub-server and the client is held back.
    ASSERT_TRUE(RunUntil([&] { return spy && spy->HeldBack(true); }));
    EXPECT_EQ(spy->Spliced(), WantSpliced());
    EXPECT_LT(sent, total);
    EXPECT_LE(spy->Held(true), TfrmPortalSpy::MaxPending + TfrmPortalSpy::ReadChunk);
    EXPECT_LE(spy->Cli->bytesAvailable(), TfrmPortalSpy::MaxPending);

    // The sub-server reads again: every byte arrives, in order, and the bounds held throughout.
    qint64 got = 0;
    qint64 firstBad = -1;
    auto drain = [&] {
        const QByteArray b = s->readAll();
        if (firstBad < 0 && b != bytesAt(got, int(b.size())))
            firstBad = got;
        got += b.size();
    };
    QObject::connect(s, &QTcpSocket::readyRead, drain);
    s->setReadBufferSize(0);
    drain();
    ASSERT_TRUE(RunUntil([&] { return got >= total; }));
    EXPECT_EQ(got, total);
    EXPECT_EQ(firstBad, -1);
    EXPECT_LE(heldWrite, TfrmPortalSpy::MaxPending + TfrmPortalSpy::ReadChunk);
    EXPECT_LE(heldRead, TfrmPortalSpy::MaxPending);
}

TEST_P(Relay, ASubServerResetWhileBytesWaitForItClosesTheClient)
{
    // The sub-server reads nothing, then resets the connection while the relay holds bytes
    // for it: the relay's next hand-over fails, and the client is closed; the program lives on.
    QTcpSocket& c = Connect();
    ASSERT_TRUE(WaitFor([&] { return subSide.size() == 1 && relay->ClientBox.size() == 1; }));
    QTcpSocket* s = subSide[0];
    QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
    s->setReadBufferSize(64 * 1024);
    TfrmPortalSpy* spy = relay->ClientBox[0].Spy;
    ASSERT_TRUE(spy);
    ASSERT_TRUE(WaitFor([&] { return c.state() == QAbstractSocket::ConnectedState; }));
    const QByteArray block = pattern(64 * 1024, 4);
    auto feed = [&] {
        while (c.state() == QAbstractSocket::ConnectedState && c.bytesToWrite() < 1024 * 1024)
            c.write(block);
    };
    QObject::connect(&c, &QTcpSocket::bytesWritten, feed);
    feed();
    ASSERT_TRUE(RunUntil([&] { return spy && spy->HeldBack(true); }));
    EXPECT_EQ(spy->Spliced(), WantSpliced());
    s->abort();
    ASSERT_TRUE(RunUntil([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.empty(); }));
    EXPECT_TRUE(relay->FComment.isEmpty());
}

TEST_P(Relay, StopAbortsEveryRelay)
{
    QTcpSocket& a = Connect();
    QTcpSocket& b = Connect();
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.size() == 2; }));
    relay->Stop();
    EXPECT_TRUE(relay->ClientBox.empty());
    EXPECT_EQ(relay->ListeningPort(), 0);
    ASSERT_TRUE(WaitFor([&] {
        return a.state() == QAbstractSocket::UnconnectedState && b.state() == QAbstractSocket::UnconnectedState;
    }));
}

TEST_P(Relay, ARefusedSubServerClosesTheClient)
{
    const quint16 port = sub.serverPort();
    sub.close();
    relay->PortS = QString::number(port);
    QTcpSocket& c = Connect();
    ASSERT_TRUE(WaitFor([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.empty(); }));
}

TEST_P(Relay, ASubServerGivenByNameIsLookedUpWithoutWaiting)
{
    // The computer's own name, when the hosts file names the loopback for it (no lookup leaves
    // the machine in that case).
    const QString name = QHostInfo::localHostName();
    const QHostInfo info = QHostInfo::fromName(name);
    if (name.isEmpty() || TsrRedirector::PickAddress(info.addresses()) != QHostAddress(QHostAddress::LocalHost))
        GTEST_SKIP() << "the computer's name does not resolve to 127.0.0.1 here";
    relay->HostS = name;
    QTcpSocket& c = Connect();
    const QByteArray early = pattern(500, 4);
    c.write(early);
    ASSERT_TRUE(WaitFor([&] { return subSide.size() == 1 && subGot[subSide[0]] == early; }));
    subSide[0]->write("answer");
    ASSERT_TRUE(WaitFor([&] { return clientGot[&c] == "answer"; }));
    EXPECT_TRUE(fx.MainLog.Lines.filter(name).isEmpty()) << fx.MainLog.Lines.join('\n').toStdString();
}

TEST_P(Relay, ASubServerNameThatDoesNotResolveClosesTheClientAndIsLoggedOnce)
{
    relay->HostS = QStringLiteral("no-such-sub-server.invalid");
    QTcpSocket& a = Connect();
    ASSERT_TRUE(WaitFor([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
    QTcpSocket& b = Connect();
    ASSERT_TRUE(WaitFor([&] { return b.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.empty(); }));
    EXPECT_EQ(relay->Status, 1);
    EXPECT_TRUE(subSide.empty());
    const QStringList said = fx.MainLog.Lines.filter(QStringLiteral("no-such-sub-server.invalid"));
    ASSERT_EQ(said.size(), 1) << fx.MainLog.Lines.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("не найдено"))) << said[0].toStdString();
    // A new start says it again once.
    relay->Stop();
    relay->Start();
    QTcpSocket& c = Connect();
    ASSERT_TRUE(WaitFor([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(WaitFor([&] { return relay->ClientBox.empty(); }));
    EXPECT_EQ(fx.MainLog.Lines.filter(QStringLiteral("no-such-sub-server.invalid")).size(), 2);
}

TEST_P(Relay, APortInUseStopsTheServiceWithItsReason)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    relay->Stop();
    relay->Port = QString::number(taken.serverPort());
    relay->Start();
    EXPECT_EQ(relay->Status, 0);
    EXPECT_EQ(
        relay->FComment, QStringLiteral("Адрес необходимый для работы сервиса уже используется другой программой"));
    EXPECT_EQ(relay->ListeningPort(), 0);
    // Once the port is free, a start listens and the reason goes with it.
    const quint16 port = taken.serverPort();
    taken.close();
    relay->Start();
    EXPECT_EQ(relay->Status, 1);
    EXPECT_EQ(relay->ListeningPort(), port);
    EXPECT_TRUE(relay->FComment.isEmpty()) << relay->FComment.toStdString();
}

TEST_P(Relay, SettingsThatNameNoAddressOrPortStopTheServiceWithTheReason)
{
    struct Case {
        const char* host;
        const char* port;
        const char* comment;
    } cases[] = {
        {"relay host", "0", "Адрес \"relay host\" не является IP-адресом"},
        {"127.0.0.1", "70000", "\"70000\" не является номером порта"},
    };
    for (const Case& c : cases) {
        relay->Stop();
        relay->Host = QLatin1String(c.host);
        relay->Port = QLatin1String(c.port);
        relay->Start();
        EXPECT_EQ(relay->Status, 0) << c.comment;
        EXPECT_EQ(relay->FComment, QString::fromUtf8(c.comment));
        EXPECT_EQ(relay->ListeningPort(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Relay, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "QtSockets" : "Spliced"; });

TEST(PortalRedirector, AlwaysListensOnLocalhost2189)
{
    ServiceFixture fx;
    TIniFile& ini = Services().Ini();
    ini.WriteString(QStringLiteral("Service_4"), QStringLiteral("Host"), QStringLiteral("10.0.0.1"));
    ini.WriteString(QStringLiteral("Service_4"), QStringLiteral("Port"), QStringLiteral("9999"));
    auto* r = fx.Make<TSrRedirectorMS>(4);
    EXPECT_EQ(r->Host, QStringLiteral("localhost"));
    EXPECT_EQ(r->Port, QStringLiteral("2189"));
    EXPECT_EQ(r->HostS, QStringLiteral("192.168.1.1"));
    // Its bytes stay in Qt's sockets, where each block can be looked at.
    EXPECT_TRUE(r->NeedsBytes());
    Services().Clear();
}

TEST(PortalRedirector, TakesNoQuotesFromThePresetClient)
{
    ServiceFixture fx;
    auto* source = fx.Make<TRecordingService>(1);
    source->qServer = true;
    source->Status = 1;
    Services().srNetClientDM = source;
    auto* ms = fx.Make<TSrRedirectorMS>(4);
    auto* relay = fx.Make<TsrRedirector>(5);
    for (TService* r : {static_cast<TService*>(ms), static_cast<TService*>(relay)}) {
        EXPECT_FALSE(source->HasClient(r)) << r->Sini.toStdString();
        EXPECT_FALSE(Services().Ini().ValueExists(r->Sini, QStringLiteral("Client1"))) << r->Sini.toStdString();
        // Its synonym is still chosen at creation.
        EXPECT_EQ(r->NeedSyn, fx.Dunmeade);
    }
    // Started, it gets nothing of the quote road.
    relay->Host = QStringLiteral("127.0.0.1");
    relay->Port = QStringLiteral("0");
    relay->Start();
    ASSERT_EQ(relay->Status, 1);
    auto q = ServiceFixture::Quote(QStringLiteral("EURUSD"), 1.2345f, 46000.5, 1);
    source->QuotePost(q);
    EXPECT_EQ(source->QuotePostCount, 1);
    EXPECT_TRUE(relay->QuoteList.empty());
    Services().Clear();
}
