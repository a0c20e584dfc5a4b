// The database control file: the reader's refusals, the planner's requests, and the fetcher
// against the simulator on 127.0.0.1 (HEAD when unchanged, replacement only of an accepted file).
#include "HistoryServerSim.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMC.h"
#include "services/sr_RND.h"
#include "shell/mn_Lang.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakePlatform.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int MaxDate = 45364; // 2024-03-13 (a Wednesday)

int dayIndex(TDateTime d)
{
    return int(DayNumber(d)) - 36894;
}

QByteArray goodFile(const TBlockList& blocks = {})
{
    return MakeSSMC(
        3, MaxDate, [](int s, int d) { return (s * 7 + d) % 1441; }, blocks);
}

void put32(QByteArray& b, int at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i));
}

bool logHas(const TSSMCReadResult& r, const QString& part)
{
    for (const QString& l : r.Log)
        if (l.contains(part))
            return true;
    return false;
}

} // namespace

TEST(ControlFileReader, RefusalsTable)
{
    const QByteArray good = goodFile();
    ASSERT_GE(good.size(), SSMCMinSize);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool accepted;
        const char* message;
    };
    QByteArray v2 = good;
    put32(v2, 0, 2);
    QByteArray badHeader = good;
    put32(badHeader, 4, 513);
    QByteArray longer = good + QByteArray(1, '\0');
    QByteArray count1441 = good;
    count1441[SSMCHeaderSize] = char(1441 & 0xFF);
    count1441[SSMCHeaderSize + 1] = char(1441 >> 8);
    QByteArray sums = good;
    sums[SSMCHeaderSize + 2] = char(sums[SSMCHeaderSize + 2] + 1);
    const Case cases[] = {
        {"good", good, true, ""},
        {"10,221 bytes", good.left(10221), false, "отсутствует или имеет размер"},
        {"version 2", v2, false, "неверная версия файла v.2"},
        {"513 symbols", badHeader, false, "неверный заголовок файла"},
        {"one byte longer", longer, false, "неверный размер файла"},
        {"a count of 1,441", count1441, false, "неверные данные дня: 1 0 1441"},
        {"sums off", sums, false, "данные не соответствуют контрольным суммам"},
    };
    for (const Case& c : cases) {
        const TSSMCReadResult r = ReadSSMC(c.bytes);
        EXPECT_EQ(r.Accepted, c.accepted) << c.what;
        if (*c.message)
            EXPECT_TRUE(logHas(r, QString::fromUtf8(c.message))) << c.what << ": " << r.Log.join('|').toStdString();
    }
    // the file with a count of 1,441 is refused by the sums too
    EXPECT_TRUE(logHas(ReadSSMC(count1441), QStringLiteral("контрольным суммам")));
}

TEST(ControlFileReader, BlocksAreCheckedAndASaturdayBlockIsDropped)
{
    const TBlockData monday{uint16_t(dayIndex(At(2024, 3, 11))), 2, At(2024, 3, 11, 10)};
    const TBlockData saturday{uint16_t(dayIndex(At(2024, 3, 9))), 8, At(2024, 3, 9)};
    const TSSMCReadResult ok = ReadSSMC(goodFile({monday}));
    ASSERT_TRUE(ok.Accepted);
    ASSERT_EQ(ok.SpikeList.size(), 1u);
    EXPECT_EQ(ok.SpikeList[0].Kind, 2);
    // MakeSSMC's sum leaves the Saturday out, so the file passes with that block removed
    const TSSMCReadResult sat = ReadSSMC(goodFile({monday, saturday}));
    EXPECT_TRUE(sat.Accepted);
    EXPECT_EQ(sat.SpikeList.size(), 1u);
    EXPECT_TRUE(logHas(sat, QStringLiteral("неверные данные блока")));
}

TEST(ControlFilePlanner, RequestsTable)
{
    // Server time Thursday 2024-03-14 10:30: the last closed day is Wednesday 13th = MaxDate.
    const TDateTime serverNow = At(2024, 3, 14, 10, 30);
    const int wed = dayIndex(At(2024, 3, 13)), thu = dayIndex(At(2024, 3, 14)), mon = dayIndex(At(2024, 3, 11));
    TBlockList spikes = {
        {uint16_t(mon), 2, At(2024, 3, 11, 10)}, // closed day: whole day
        {uint16_t(thu), 2, At(2024, 3, 14, 10, 0, 30)}, // current day: the part up to 10:02
        {uint16_t(thu), 8, At(2024, 3, 14)}, // current whole day: skipped
        {uint16_t(wed), 4, At(2024, 3, 13, 20)}, // already corrected: skipped
        {uint16_t(dayIndex(At(2024, 3, 12))), 2, At(2024, 3, 12, 9)}, // not in the local database
    };
    TBlockList corrected = {{uint16_t(wed), 4, At(2024, 3, 13, 20) + 1.0 / 86400}};
    TSSMCPlanInput in;
    in.Spikes = &spikes;
    in.MaxDate = MaxDate;
    in.ServerTime = serverNow;
    in.Corrected = &corrected;
    in.LocalDay = [](int day) { return day != int(DayNumber(At(2024, 3, 12))); };
    const TBlockList plan = PlanSpikeDownload(in);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Day, mon);
    EXPECT_EQ(plan[0].Kind, 8);
    EXPECT_EQ(plan[1].Day, thu);
    EXPECT_EQ(plan[1].Kind, 2);
    EXPECT_NEAR(plan[1].DT, At(2024, 3, 14, 10, 2) + 1e-7, 1e-9);
    // with a stale file (the last closed day is later than MaxDate) the part request is skipped
    in.ServerTime = At(2024, 3, 15, 10, 30);
    EXPECT_EQ(PlanSpikeDownload(in).size(), 1u);
}

class ControlFileFetchTest : public HistoryFixture {
protected:
    ControlFileFetchTest()
    {
        InstallQBaseHistoryLinks();
        sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
        EXPECT_TRUE(sim.Listen());
        sim.ControlLastModified = QStringLiteral("Wed, 13 Mar 2024 22:00:00 GMT");
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
        Services().Ini().WriteString("Service_8", "HistHost", sim.HostPort());
        Services().NewServiceID = 8;
        hist = new TsrHistoryServer;
        Services().Add(hist);
        hist->Status = 1; // working, without starting its own downloads
    }
    void tick(TSSMC& c)
    {
        wd.Clock().SetLocal(wd.Clock().NowLocal() + 20.0 / 1440, 0);
        const int before = c.RequestsSent;
        c.TimerEvent();
        if (c.RequestsSent != before)
            ASSERT_TRUE(waitFor([&] { return !c.Downloading; }));
    }
    /// A server on 127.0.0.1 that accepts and never answers; asked counts the requests it got.
    static bool listenSilent(QTcpServer& silent, int& asked)
    {
        QObject::connect(&silent, &QTcpServer::newConnection, [&silent, &asked] {
            while (QTcpSocket* s = silent.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, [s, &asked] {
                    if (s->readAll().contains("\r\n\r\n"))
                        ++asked;
                });
        });
        return silent.listen(QHostAddress::LocalHost);
    }
    THistoryServerSim sim{5};
    TsrHistoryServer* hist = nullptr;
};

TEST_F(ControlFileFetchTest, DownloadsVerifiesAndThenAsksOnlyWithHead)
{
    startService();
    sim.ControlFile = goodFile();
    TSSMC c;
    tick(c);
    EXPECT_TRUE(c.fContainData);
    EXPECT_TRUE(QFile::exists(TSSMC::ControlFileName()));
    EXPECT_NEAR(c.ServerLM, At(2024, 3, 13, 22), 1e-6);
    EXPECT_FALSE(c.LastWasHead);
    // unchanged on the server: a HEAD only
    const int requests = sim.Requests.size();
    tick(c);
    EXPECT_TRUE(c.LastWasHead);
    EXPECT_EQ(sim.Requests.size(), requests + 1);
    // a damaged file on the server does not replace the good one on disk
    QByteArray bad = goodFile();
    bad[SSMCHeaderSize + 2] = char(bad[SSMCHeaderSize + 2] + 1);
    sim.ControlFile = bad;
    sim.ControlLastModified = QStringLiteral("Thu, 14 Mar 2024 08:00:00 GMT");
    const QByteArray before = wd.Read("Database/hstmntbr.bin");
    tick(c);
    EXPECT_FALSE(c.LastWasHead);
    EXPECT_FALSE(c.fContainData);
    EXPECT_EQ(wd.Read("Database/hstmntbr.bin"), before);
    EXPECT_TRUE(wd.Read("Log/SSMC.log").contains("контрольным суммам"));
}

TEST_F(ControlFileFetchTest, AnArchiveWithoutTheControlFileIsError102WithNoFileThereAndARereadWithOne)
{
    startService();
    const QByteArray zip = MakeZipArchive({{QStringLiteral("readme.txt"), QByteArray("nothing here")}});
    sim.RawResponses["today/hstmntbr3.zip"] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(zip.size())
        + "\r\nLast-Modified: Wed, 13 Mar 2024 22:00:00 GMT\r\nConnection: close\r\n\r\n" + zip;
    TSSMC c;
    tick(c);
    // no control file in the folder: the extraction itself did not fail, so 0 and 0
    EXPECT_TRUE(wd.Read("Log/SSMC.log").contains("Ошибка распаковки 0 0.")) << wd.Read("Log/SSMC.log").toStdString();
    EXPECT_FALSE(c.fContainData);
    EXPECT_FALSE(wd.Exists("Database/hstmntbr3.zip"));
    // with an earlier control file there, that file is read again as if it had just arrived
    wd.Write("Database/hstmntbr.bin", goodFile());
    tick(c);
    EXPECT_TRUE(c.fContainData);
    EXPECT_FALSE(c.SpikeDownloaded);
    EXPECT_EQ(wd.Read("Log/SSMC.log").count("Ошибка распаковки"), 1);
}

TEST_F(ControlFileFetchTest, TheLogStartsWithADateLineAndSpeaksTheInterfaceLanguage)
{
    RegisterServiceClasses(); // installs the log's translation
    auto dict = std::make_unique<TDictionary>();
    ASSERT_TRUE(dict->LoadFromFile(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld")));
    AppContext().Dictionary = std::move(dict);
    SetDictionaryLang(1);
    InitSSMC();
    SaveSSMC();
    const QStringList lines = QString::fromUtf8(wd.Read("Log/SSMC.log")).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Marrowind database control log file.")) << lines[0].toStdString();
    // the program's start: a line of the date and time alone, before the first read
    const QRegularExpression dateOnly(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\s*$"));
    qsizetype start = -1, reading = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (start < 0 && dateOnly.match(lines[i]).hasMatch())
            start = i;
        if (reading < 0 && lines[i].contains("Reading the control file..."))
            reading = i;
    }
    EXPECT_GE(start, 0);
    EXPECT_GT(reading, start);
    EXPECT_TRUE(lines.join('\n').contains("Read error: file ")) << lines.join('\n').toStdString();
    SetDictionaryLang(0);
    AppContext().Dictionary.reset();
}

TEST(ControlFileRules, LastClosedDayTable)
{
    // server times; the trading week closes on Friday evening
    struct Case {
        TDateTime at;
        TDateTime want;
    } cases[] = {
        {At(2024, 3, 13, 10, 30), At(2024, 3, 12)}, // Wednesday: the day before
        {At(2024, 3, 11, 12), At(2024, 3, 10)}, // Monday: the day before
        {At(2024, 3, 15, 10), At(2024, 3, 14)}, // Friday before the close: Thursday
        {At(2024, 3, 16, 12), At(2024, 3, 15)}, // Saturday: moved back to Friday, which is closed
        {At(2024, 3, 17, 12), At(2024, 3, 15)}, // Sunday: the same Friday
    };
    TestWorkDir wd;
    Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
    for (const Case& c : cases) {
        EXPECT_EQ(SSMCLastClosedDay(c.at), int(DayNumber(c.want))) << FormatDateTime("dd.MM hh:nn", c.at).toStdString();
    }
}

TEST_F(ControlFileFetchTest, AStalledRequestIsAbortedAfterThreeMinutes)
{
    startService();
    QTcpServer silent;
    int asked = 0;
    ASSERT_TRUE(listenSilent(silent, asked));
    hist->HistHost = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    TSSMC c;
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 1.0 / 1440, 0);
    c.TimerEvent();
    ASSERT_TRUE(c.Downloading);
    ASSERT_TRUE(waitFor([&] { return asked == 1; }));
    EXPECT_EQ(c.Timer.interval(), 900000); // the first request sets the 15-minute period
    // two minutes: still waiting; a little over three: aborted with message 93
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 2.0 / 1440, 0);
    c.TimerEvent();
    EXPECT_TRUE(c.Downloading);
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 1.5 / 1440, 0);
    c.TimerEvent();
    EXPECT_FALSE(c.Downloading);
    EXPECT_EQ(c.DownloadStart, 0);
    EXPECT_TRUE(wd.Read("Log/SSMC.log").contains("прерывание загрузки по тайм-ауту"))
        << wd.Read("Log/SSMC.log").toStdString();
    c.ResetTimer(true);
    EXPECT_EQ(c.Timer.interval(), 30000);
}

TEST_F(ControlFileFetchTest, AHostThatNeverAnswersIsLeftForTheOtherAfterTheTimeOut)
{
    startService();
    sim.ControlFile = goodFile();
    // the primary host accepts and never answers; the second one is the simulator
    QTcpServer silent;
    int asked = 0;
    ASSERT_TRUE(listenSilent(silent, asked));
    hist->HistHost.clear();
    TSSMC c;
    c.Hosts = QStringList{QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), sim.HostPort()};
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 1.0 / 1440, 0);
    c.TimerEvent();
    ASSERT_TRUE(waitFor([&] { return asked == 1; }));
    EXPECT_TRUE(sim.Requests.isEmpty());
    // past three minutes the request is aborted and completes: the next check asks the other host
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 3.5 / 1440, 0);
    c.TimerEvent();
    EXPECT_FALSE(c.Downloading);
    ASSERT_TRUE(waitFor([&] { return c.Address().contains(sim.HostPort()); })) << c.Address().toStdString();
    const QString log = QString::fromUtf8(wd.Read("Log/SSMC.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("прерывание загрузки по тайм-ауту"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Получено байт: 0, адрес: http://127.0.0.1:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Ошибка загрузки: код 5."))) << log.toStdString();
    // fifteen minutes on: the control file comes from the working host
    tick(c);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(sim.Requests.size(), 1);
    EXPECT_TRUE(c.fContainData);
    EXPECT_TRUE(QFile::exists(TSSMC::ControlFileName()));
    // and the check after it goes back to the primary host
    EXPECT_TRUE(c.Address().contains(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())));
}

TEST_F(ControlFileFetchTest, TheServerDateOfTheFileOnDiskIsSavedAndRestoredOnlyForTheSameFile)
{
    startService();
    sim.ControlFile = goodFile();
    {
        TSSMC c;
        tick(c);
        ASSERT_TRUE(c.fContainData);
        c.PutZipOnServerDT(TSSMC::ControlFileName());
    }
    TIniFile& ini = Services().Ini();
    EXPECT_NEAR(ini.ReadFloat("Main", "ServerLM", 0), At(2024, 3, 13, 22), 1e-6);
    EXPECT_EQ(ini.ReadInteger("Main", "SSMCSize", 0), goodFile().size());
    {
        TSSMC c;
        c.GetZipOnServerDT(TSSMC::ControlFileName());
        EXPECT_NEAR(c.ServerLM, At(2024, 3, 13, 22), 1e-6);
    }
    // a file of another size is not the one the date belongs to
    QByteArray other = wd.Read("Database/hstmntbr.bin");
    other.append('x');
    wd.Write("Database/hstmntbr.bin", other);
    TSSMC c;
    c.GetZipOnServerDT(TSSMC::ControlFileName());
    EXPECT_EQ(c.ServerLM, 0);
}

TEST_F(ControlFileFetchTest, AnArchiveWithoutTheControlFileIsToldOnlyByMessage102NotAsAnError)
{
    startService();
    TMemoryLogSink log;
    AppContext().MainLogSink = &log;
    const QByteArray zip = MakeZipArchive({{QStringLiteral("readme.txt"), QByteArray("nothing here")}});
    sim.RawResponses["today/hstmntbr3.zip"] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(zip.size())
        + "\r\nLast-Modified: Wed, 13 Mar 2024 22:00:00 GMT\r\nConnection: close\r\n\r\n" + zip;
    TSSMC c;
    tick(c);
    // two checks in a row: neither reaches the error log, opens the log page or plays the sound
    tick(c);
    AppContext().MainLogSink = nullptr;
    EXPECT_EQ(wd.Read("Log/SSMC.log").count("Ошибка распаковки 0 0."), 2) << wd.Read("Log/SSMC.log").toStdString();
    EXPECT_FALSE(log.Lines.join('\n').contains(QStringLiteral("ERROR:"))) << log.Lines.join('\n').toStdString();
    EXPECT_EQ(log.ShowRequests, 0);
    EXPECT_FALSE(wd.Read("Log/Marrowind.log").contains("Ошибка распаковки файла"));
}
