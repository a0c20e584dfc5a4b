/*
 * Checks how elapsed and remaining times are computed, formatted and painted, and when a job
 * counts as cancelled. The two table tests call the pure functions directly. The others drive a
 * TProgressData through ProgressOpen, repeated ProgressStep calls and ProgressClose, with the fake
 * clock moved by hand and fake windows recording what was painted. The fake windows are installed
 * in the context of a TestWorkDir, so the directory has to exist first. The last tests cover a
 * context with no windows installed and the plain window used for simple step texts.
 */
#include "model/mn_AppContext.h"
#include "model/mn_Progress.h"
#include "support/FakeProgress.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// 90061000 ms is 25 hours (90000000), one minute (60000) and one second (1000), so "25:01:01".
// From 100000 hours upward the text stays at its cap, even for the largest int64_t, and negative
// input counts as zero.
TEST(FormatTotalHours, HoursNeverWrap)
{
    struct Case {
        int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00:00"},
        {999, "0:00:00"}, // seconds are truncated
        {59999, "0:00:59"}, //
        {60000, "0:01:00"}, //
        {3599999, "0:59:59"}, //
        {3600000, "1:00:00"}, //
        {86400000, "24:00:00"}, // a day does not wrap to 0
        {90061000, "25:01:01"}, //
        {-5000, "0:00:00"}, // a clock step back shows no negative time
        {int64_t(100000) * 3600000, "99999:59:59"},
        {std::numeric_limits<int64_t>::max(), "99999:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTotalHours(c.ms).toStdString(), c.text) << c.ms;
}

// Remaining time is elapsed / part - elapsed: 60000 / 0.25 is 240000, less 60000 leaves 180000 ms,
// or 0:03:00. The position is the same part of the range: half of 10 to 20 is 15. NaN and infinity
// give zero times and the middle of the bar.
TEST(ProgressClock, ComputeTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int64_t elapsedMs;
        // Held as double so that a float error stays visible: 0.1f is slightly above 0.1, which
        // puts the remaining time just under 540000 ms, and plain truncation would lose a whole
        // second.
        double part;
        int min, max;
        const char* text; // nullptr: nothing is shown
        int position;
    };
    const Case cases[] = {
        {60000, 0.25, 0, 100, "0:01:00 / 0:03:00", 25},
        {60000, 0.0, 0, 100, nullptr, 0},
        {60000, 5e-8, 0, 100, nullptr, 0},
        {60000, 0.1f, 0, 100, "0:01:00 / 0:09:00", 10}, // float error does not show 0:08:59
        {60000, 1.0, 0, 100, "0:01:00 / 0:00:01", 100}, // done: remaining shows one second
        {60000, 1.5, 0, 100, "0:01:00 / 0:00:01", 100}, // beyond done: bar stops at its end
        {60000, -0.5, 0, 100, "0:01:00 / 0:00:01", 0}, // bar never goes below its start
        {90000000, 0.5, 0, 100, "25:00:00 / 25:00:00", 50},
        {100000000, 1e-6, 0, 100, "27:46:40 / 99999:59:59", 0}, // remaining too large to show
        {60000, nan, 0, 100, "0:00:00 / 0:00:00", 50},
        {60000, inf, 0, 100, "0:00:00 / 0:00:00", 50},
        {60000, 0.5, 10, 20, "0:01:00 / 0:01:00", 15},
    };
    for (const Case& c : cases) {
        const auto show = TProgressClock::Compute(c.elapsedMs, c.part, c.min, c.max);
        if (!c.text) {
            EXPECT_FALSE(show.has_value()) << c.part;
            // The remaining checks read the value, which doesn't exist for this row.
            continue;
        }
        // Stops the test here, because the next lines dereference the optional.
        ASSERT_TRUE(show.has_value()) << c.part;
        EXPECT_EQ(show->Text.toStdString(), c.text) << c.part;
        EXPECT_EQ(show->Position, c.position) << c.part;
    }
}

class ProgressRecord : public ::testing::Test {
protected:
    TestWorkDir work;
    // Initialised from work, so it must stay declared after it; members are built in the order of
    // declaration.
    FakeProgressWindows& windows = FakeProgressWindows::Install(work.Context());
    TProgressData d;
};

TEST_F(ProgressRecord, OpenShowsZeroTimesAndTheCaption)
{
    ProgressOpen(d, "Проверка", true);
    ASSERT_EQ(windows.Made.size(), 1u);
    const auto& s = *windows.Made[0];
    EXPECT_EQ(s.Caption, "Проверка");
    // Opening paints this text itself, before any step, so later tests count it as the first
    // entry.
    EXPECT_EQ(s.Texts, QStringList{"Прошло / осталось: 0:00:00 / 0:00:00"});
    EXPECT_EQ(s.Min, 0);
    EXPECT_EQ(s.Max, 100);
    EXPECT_TRUE(s.CancelVisible);
    EXPECT_TRUE(s.Shown);
    EXPECT_EQ(d.StartTime, work.Clock().NowLocal());
    EXPECT_EQ(d.ProgressMax, 100);
}

TEST_F(ProgressRecord, RepaintsAtMostEvery300ms)
{
    ProgressOpen(d, "x", false);
    const auto& s = *windows.Made[0];
    d.PartDone = 0.25f;
    // Steps every 10 ms for one minute: a repaint at each 300 ms, never in between.
    for (int i = 0; i < 6000; ++i) {
        work.Clock().Advance(10);
        EXPECT_FALSE(ProgressStep(d));
    }
    // 6000 steps of 10 ms make 60000 ms, and 60000 / 300 gives 200 repaints, plus the text painted
    // on opening. The last step falls on a multiple of 300, so the final text shows the full
    // minute.
    EXPECT_EQ(s.Texts.size(), 1 + 200);
    EXPECT_EQ(s.Texts.last(), "Прошло / осталось: 0:01:00 / 0:03:00");
    EXPECT_EQ(s.Positions.last(), 25);
    EXPECT_EQ(d.CurrTime, work.Clock().NowLocal());
}

// PartDone stays 0, so there is no estimate to show, and ten steps well beyond the repaint
// interval still leave only the opening text.
TEST_F(ProgressRecord, NothingDoneKeepsZeroTimes)
{
    ProgressOpen(d, "x", false);
    const auto& s = *windows.Made[0];
    for (int i = 0; i < 10; ++i) {
        work.Clock().Advance(1000);
        EXPECT_FALSE(ProgressStep(d));
    }
    EXPECT_EQ(s.Texts, QStringList{"Прошло / осталось: 0:00:00 / 0:00:00"});
}

TEST_F(ProgressRecord, ElapsedUsesTheMonotonicClockAndPassesADay)
{
    ProgressOpen(d, "x", false);
    d.PartDone = 0.5f;
    work.Clock().Advance(int64_t(25) * 3600000);
    // The elapsed time must ignore this jump: it stays at 25 hours, and with half of the work done
    // the remaining time equals it.
    work.Clock().SetLocal(work.Clock().NowLocal() - 2.0); // the wall clock jumps back two days
    ProgressStep(d);
    EXPECT_EQ(windows.Made[0]->Texts.last(), "Прошло / осталось: 25:00:00 / 25:00:00");
}

TEST_F(ProgressRecord, CancelledByButtonClosingLogoffOrMissingWindow)
{
    struct Case {
        const char* name;
        std::function<void(TProgressData&, TAppContext&, FakeProgressState&)> act;
    };
    const Case cases[] = {
        {"cancel button", [](TProgressData&, TAppContext&, FakeProgressState& s) { s.Cancelled = true; }},
        {"program closing", [](TProgressData&, TAppContext& c, FakeProgressState&) { c.AppClosing = true; }},
        {"session ending", [](TProgressData&, TAppContext& c, FakeProgressState&) { c.WindowsLogoff = true; }},
        {"no window", [](TProgressData& d, TAppContext&, FakeProgressState&) { ProgressClose(d); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own context, because a closing or logoff flag left by one case would
        // cancel the first step of the next.
        TestWorkDir w;
        FakeProgressWindows& fw = FakeProgressWindows::Install(w.Context());
        TProgressData data;
        ProgressOpen(data, "x", true);
        // Shows that the job was running before the act, so the true result below comes from the
        // act alone.
        EXPECT_FALSE(ProgressStep(data)) << c.name;
        c.act(data, w.Context(), *fw.Made[0]);
        // Cancelled at once, even inside the repaint interval.
        EXPECT_TRUE(ProgressStep(data)) << c.name;
    }
}

TEST_F(ProgressRecord, CloseFreesTheWindow)
{
    ProgressOpen(d, "x", false);
    ProgressClose(d);
    EXPECT_EQ(d.Frm, nullptr);
    // The recorded state outlives the window, so it can still be read after the close.
    EXPECT_TRUE(windows.Made[0]->Closed);
    EXPECT_TRUE(windows.Made[0]->Freed);
    ProgressClose(d); // a second close is harmless
}

// A record opened where no windows can be made keeps running, unlike one whose window was closed,
// which counts as cancelled.
TEST(ProgressSilent, WithoutWindowsAJobIsNeverCancelled)
{
    TestWorkDir work;
    TProgressData d;
    ProgressOpen(d, "x", true);
    d.PartDone = 0.5f;
    work.Clock().Advance(1000);
    EXPECT_FALSE(ProgressStep(d));
    ProgressClose(d);
}

TEST(ProgressPlain, LgShowsTheTextAndAdvancesTheBar)
{
    TestWorkDir work;
    FakeProgressWindows& windows = FakeProgressWindows::Install(work.Context());
    IProgressView& plain = PlainProgress();
    plain.SetRange(0, 4);
    plain.ShowAt(TProgressPlace::ScreenCenter);
    ProgressLg(plain, "Сохранение настроек");
    ProgressLg(plain, "Остановка сервисов");
    EXPECT_EQ(windows.Plain->Texts, (QStringList{"Сохранение настроек", "Остановка сервисов"}));
    // Each call moves the bar by one within the range of 0 to 4, so two calls leave it at 2.
    EXPECT_EQ(windows.Plain->Positions, (QList<int>{1, 2}));
    EXPECT_EQ(&PlainProgress(), &plain); // one plain window, kept
}
