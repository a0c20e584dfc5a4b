// The database control file: the reader's refusals, the planner's requests, and the fetcher
// against the simulator on 127.0.0.1 (HEAD when unchanged, replacement only of an accepted file).
#include "HistoryServerSim.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMC.h"
#include "services/sr_RND.h"

#include <QFile>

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
