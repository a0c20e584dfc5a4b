// The history-server simulator's own control file: what the reader makes of it, and the two
// recent corrections the demo's simulator makes, by the day of the week and the hour.
#include "HistoryServerSim.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_SSMCFile.h"

namespace {

int dayIndex(TDateTime day)
{
    return int(DayNumber(day)) - 36894;
}

} // namespace

TEST(HistorySimControlFile, ReadsAsAVerifiedFileOfTheMadeCorrections)
{
    THistoryServerSim sim(5);
    TDateTime now = At(2024, 3, 13, 11); // Wednesday, server time
    sim.ServerNow = [&] { return now; };
    const TSimCorrection made{{uint16_t(dayIndex(At(2024, 3, 11))), 2, At(2024, 3, 11, 9, 15)}, 0};
    const TSimCorrection later{{uint16_t(dayIndex(At(2024, 3, 13))), 2, At(2024, 3, 13, 10)}, At(2024, 3, 13, 12)};
    sim.Corrections = {made, later};
    TSSMCReadResult r = ReadSSMC(sim.ControlFileBytes());
    ASSERT_TRUE(r.Accepted) << r.Log.join('|').toStdString();
    EXPECT_EQ(r.Header.MaxDate, int(DayNumber(At(2024, 3, 12))));
    EXPECT_EQ(r.Header.SymbolCount, sim.Symbols.size());
    ASSERT_EQ(r.SpikeList.size(), 1u);
    EXPECT_EQ(r.SpikeList[0].Day, made.Block.Day);
    // once the later correction is made the file lists it too
    now = At(2024, 3, 13, 12, 1);
    r = ReadSSMC(sim.ControlFileBytes());
    ASSERT_TRUE(r.Accepted);
    EXPECT_EQ(r.SpikeList.size(), 2u);
    // a weekday holds 1440 minutes of every symbol, a Sunday none (all at weekends with WeekendBars)
    const QByteArray bytes = sim.ControlFileBytes();
    const int days = r.Header.MaxDate - 36894 + 1;
    auto count = [&](int s, TDateTime day) {
        const int at = SSMCHeaderSize + ((s - 1) * days + dayIndex(day)) * 2;
        return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8;
    };
    EXPECT_EQ(count(1, At(2024, 3, 11)), 1440);
    EXPECT_EQ(count(5, At(2024, 3, 12)), 1440);
    EXPECT_EQ(count(2, At(2024, 3, 10)), 0);
}

TEST(HistorySimControlFile, RecentCorrectionsTable)
{
    struct Case {
        const char* what;
        TDateTime now; // server time
        TDateTime closedDay; // the last closed weekday's block
        int todayKind; // 0: no block of today
        TDateTime todayDT;
    };
    const Case cases[] = {
        {"Wednesday 11:00", At(2024, 3, 13, 11), At(2024, 3, 12), 2, At(2024, 3, 13, 10, 40)},
        {"Wednesday 06:10: 20 minutes ago lies in the block before", At(2024, 3, 13, 6, 10), At(2024, 3, 12), 0, 0},
        {"Wednesday 21:00", At(2024, 3, 13, 21), At(2024, 3, 12), 4, At(2024, 3, 13, 20, 40)},
        {"Monday 03:00: the last closed weekday is Friday", At(2024, 3, 11, 3), At(2024, 3, 8), 1,
            At(2024, 3, 11, 2, 40)},
        {"Saturday: no block of today", At(2024, 3, 16, 11), At(2024, 3, 15), 0, 0},
        {"Sunday 11:00", At(2024, 3, 17, 11), At(2024, 3, 15), 2, At(2024, 3, 17, 10, 40)},
    };
    for (const Case& c : cases) {
        THistoryServerSim sim;
        sim.ServerNow = [&] { return c.now; };
        sim.AddRecentCorrections(0);
        ASSERT_EQ(sim.Corrections.size(), c.todayKind ? 2u : 1u) << c.what;
        const TBlockData& closed = sim.Corrections[0].Block;
        EXPECT_EQ(closed.Day, dayIndex(c.closedDay)) << c.what;
        EXPECT_EQ(closed.Kind, 2) << c.what;
        EXPECT_NEAR(closed.DT, c.closedDay + (14 * 60 + 30) / 1440.0 + 20 / 86400.0, 1e-8) << c.what;
        if (c.todayKind) {
            const TBlockData& today = sim.Corrections[1].Block;
            EXPECT_EQ(today.Day, dayIndex(DateOf(c.now))) << c.what;
            EXPECT_EQ(today.Kind, c.todayKind) << c.what;
            EXPECT_NEAR(today.DT, c.todayDT, 1e-8) << c.what;
        }
        // every block passes the reader's check
        EXPECT_TRUE(ReadSSMC(sim.ControlFileBytes()).Accepted) << c.what;
        EXPECT_EQ(ReadSSMC(sim.ControlFileBytes()).SpikeList.size(), sim.Corrections.size()) << c.what;
    }
}
