// The control file's timing and bookkeeping rules: the 3-minute time-out of a request, the
// alternation between the two history hosts after each completed request, the server date of the
// file on disk kept across a restart (ServerLM, SSMCDT, SSMCSize in [Main]), and the last closed
// day around Friday's close and the weekend.
#include "HistoryServiceFixture.h"
#include "model/mn_HistoryFiles.h"
#include "qbase/sr_SSMC.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QByteArray controlFile()
{
    return MakeSSMC(3, 45364, [](int s, int d) { return (s + d) % 1441; }, {});
}

/// A server on 127.0.0.1 that records each request line; it answers 404 at once unless silent.
class TRecordingServer : public QObject {
public:
    explicit TRecordingServer(bool silent)
        : silent_(silent)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                open.push_back(s);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray& buf = pending[s];
                    buf += s->readAll();
                    if (!buf.contains("\r\n\r\n"))
                        return;
                    RequestLines << QString::fromLatin1(buf.left(buf.indexOf("\r\n")));
                    buf.clear();
                    if (!silent_)
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                });
            }
        });
    }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    QStringList RequestLines;

private:
    bool silent_;
    std::vector<QTcpSocket*> open;
    QHash<QTcpSocket*, QByteArray> pending;
};

} // namespace

class ControlFileRulesTest : public HistoryServiceFixture {
protected:
    void advance(double minutes) { wd.Clock().SetLocal(wd.Clock().NowLocal() + minutes / 1440, 0); }
};

TEST_F(ControlFileRulesTest, ARequestWithoutAnswerIsAbortedAfterThreeMinutes)
{
    TRecordingServer silent(true);
    makeHistory({{"HistHost", silent.HostPort()}});
    TSSMC c;
    c.TimerEvent();
    ASSERT_TRUE(c.Downloading);
    ASSERT_TRUE(waitFor([&] { return silent.RequestLines.size() == 1; }));
    struct Step {
        double minutes; // since the request started
        bool stillDownloading;
    };
    const Step steps[] = {{1, true}, {2.9, true}, {3.05, false}};
    const TDateTime started = wd.Clock().NowLocal();
    for (const Step& s : steps) {
        wd.Clock().SetLocal(started + s.minutes / 1440, 0);
        c.TimerEvent();
        EXPECT_EQ(c.Downloading, s.stillDownloading) << s.minutes;
    }
    EXPECT_EQ(c.DownloadStart, 0);
    EXPECT_TRUE(wd.Read("Log/SSMC.log").contains("прерывание загрузки по тайм-ауту"));
    // the next tick asks again
    c.TimerEvent();
    EXPECT_TRUE(c.Downloading);
    EXPECT_TRUE(waitFor([&] { return silent.RequestLines.size() == 2; }));
}

TEST_F(ControlFileRulesTest, ConsecutiveChecksAlternateBetweenTheTwoHosts)
{
    // the requests go through an HTTP proxy on 127.0.0.1, which sees the host each one names
    TRecordingServer proxy(false);
    TsrHistoryServer* h = makeHistory();
    h->Proxy = true;
    h->ProxyHost = QStringLiteral("127.0.0.1");
    h->ProxyPort = QString::number(proxy.server.serverPort());
    TSSMC c;
    for (int i = 0; i < 4; ++i) {
        advance(20);
        c.TimerEvent();
        ASSERT_TRUE(c.Downloading) << i;
        ASSERT_TRUE(waitFor([&] { return !c.Downloading; })) << i;
    }
    ASSERT_EQ(proxy.RequestLines.size(), 4) << proxy.RequestLines.join('|').toStdString();
    const QString hosts[] = {HistoryHost1(), HistoryHost2(), HistoryHost1(), HistoryHost2()};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(proxy.RequestLines[i].contains(
            QStringLiteral("http://") + hosts[i] + QStringLiteral("/free_forex_quotes/today/hstmntbr3.zip")))
            << i << " " << proxy.RequestLines[i].toStdString();
}

TEST_F(ControlFileRulesTest, TheWaitAfterACheckIsLoggedOnceAndTheTimerStepsTo15Minutes)
{
    TRecordingServer server(false);
    makeHistory({{"HistHost", server.HostPort()}});
    TSSMC c;
    EXPECT_EQ(c.Timer.interval(), 30000);
    // a check ended 10 minutes ago: the ticks within 13.5 minutes of it only wait, logged once
    c.DownloadFinish = wd.Clock().NowLocal() - 10.0 / 1440;
    for (int i = 0; i < 3; ++i) {
        advance(0.5);
        c.TimerEvent();
        EXPECT_FALSE(c.Downloading) << i;
    }
    EXPECT_EQ(wd.Read("Log/SSMC.log").count("запрет частого скачивания"), 1);
    EXPECT_EQ(c.RequestsSent, 0);
    // past the wait: a request, and the timer's period becomes 15 minutes
    advance(2.5);
    c.TimerEvent();
    EXPECT_TRUE(c.Downloading);
    EXPECT_EQ(c.Timer.interval(), 900000);
    ASSERT_TRUE(waitFor([&] { return !c.Downloading; }));
    // the download service's stop sets it back to 30 seconds
    c.ResetTimer(true);
    EXPECT_EQ(c.Timer.interval(), 30000);
}

TEST_F(ControlFileRulesTest, ServerDateOfTheFileOnDiskIsKeptAcrossARestartTable)
{
    const QString file = TSSMC::ControlFileName();
    const TDateTime lm = At(2024, 3, 13, 22);
    struct Case {
        const char* what;
        std::function<void()> change; // between shutdown and start
        bool restored;
    };
    const auto touch = [&](int seconds) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QFileInfo(file).lastModified().addSecs(seconds), QFileDevice::FileModificationTime));
    };
    const Case cases[] = {
        {"unchanged", [] {}, true},
        {"file time 2 s off", [&] { touch(2); }, true},
        {"file time 4 s off", [&] { touch(4); }, false},
        {"size differs", [&] { wd.Write("Database/hstmntbr.bin", controlFile() + QByteArray(1, '\0')); }, false},
        {"file gone", [&] { QFile::remove(file); }, false},
        {"stored date before 30.09.2016",
            [&] { Services().Ini().WriteFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), 42642); }, false},
    };
    for (const Case& c : cases) {
        QFile::remove(file);
        wd.Write("Database/hstmntbr.bin", controlFile());
        // an earlier file time, so that a rewrite or a touch is seen
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                f.setFileTime(QDateTime(QDate(2024, 3, 13), QTime(22, 0, 10)), QFileDevice::FileModificationTime));
        }
        {
            TSSMC shutdown;
            shutdown.ServerLM = lm;
            shutdown.PutZipOnServerDT(file);
        }
        TIniFile& ini = Services().Ini();
        EXPECT_NEAR(ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), 0), lm, 1e-9) << c.what;
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 0), controlFile().size())
            << c.what;
        EXPECT_GT(ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), 0), 42643) << c.what;
        c.change();
        TSSMC start;
        start.GetZipOnServerDT(file);
        if (c.restored)
            EXPECT_NEAR(start.ServerLM, lm, 1e-9) << c.what;
        else
            EXPECT_EQ(start.ServerLM, 0) << c.what;
    }
    // without a file nothing is written at shutdown
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 7);
    QFile::remove(file);
    TSSMC none;
    none.ServerLM = lm;
    none.PutZipOnServerDT(file);
    EXPECT_EQ(Services().Ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 0), 7);
}

TEST(ControlFileLastClosedDay, FridayAndWeekendTable)
{
    // the week of Monday 11 March 2024; the day closes at 23:00 server time
    struct Case {
        TDateTime server;
        TDateTime closed;
    };
    const Case cases[] = {
        {At(2024, 3, 13, 10), At(2024, 3, 12)}, // Wednesday: the day before
        {At(2024, 3, 15, 10), At(2024, 3, 14)}, // Friday before the close: Thursday
        {At(2024, 3, 15, 23), At(2024, 3, 14)}, // Friday at the close itself: not moved
        {At(2024, 3, 15, 23, 30), At(2024, 3, 15)}, // Friday after the close: Friday
        {At(2024, 3, 16, 12), At(2024, 3, 15)}, // Saturday: Friday
        {At(2024, 3, 17, 10), At(2024, 3, 15)}, // Sunday before the week opens: Friday
        {At(2024, 3, 17, 23, 30), At(2024, 3, 16)}, // Sunday after the opening: the day before
        {At(2024, 3, 18, 0, 30), At(2024, 3, 17)}, // Monday: the day before
    };
    for (const Case& c : cases)
        EXPECT_EQ(SSMCLastClosedDay(c.server), int(DayNumber(c.closed)))
            << FormatDateTime(QStringLiteral("ddd dd.MM HH:mm"), c.server).toStdString();
}
