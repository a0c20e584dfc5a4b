// Power events: the event table, the suspend and resume handling, and sleeps found from the
// two system clocks.
#include "shell/mn_Alerts.h"
#include "shell/mn_PowerEvents.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

// Each row checks the exact text, trailing spaces included, so a trimmed string fails. Numbers
// outside the known set, such as 12 and -1, share one fallback text.
TEST(PowerEvents, EventTable)
{
    const struct {
        int Event;
        // The failure sentence is joined only to resume texts: events 7 and 18 gain it with the
        // flag at 1, while suspend event 4 keeps its plain text.
        int Failed;
        const char* Text;
    } cases[] = {
        {0, 0, "Request for permission to suspend."},
        {1, 0, "Request for permission to stand by."},
        {2, 0, "Suspension request denied. "},
        {3, 0, "Stand by request denied."},
        {4, 0, "System is suspending operation "},
        {5, 0, "System is standing by "},
        {6, 0, "Operation resuming after critical suspension."},
        {7, 0, "Operation resuming after suspension."},
        {8, 0, "Operation resuming after stand by."},
        {9, 0, "Battery power is low."},
        {10, 0, "Power status has changed."},
        {11, 0, "OEM-defined event occurred."},
        {18, 0, "Operation resuming automatically after event."},
        {12, 0, "Undefined power event"},
        {-1, 0, "Undefined power event"},
        {7, 1,
            "Operation resuming after suspension. Suspend operation failed after the PBT_APMSUSPEND event was "
            "broadcast"},
        {18, 1,
            "Operation resuming automatically after event. Suspend operation failed after the PBT_APMSUSPEND event was "
            "broadcast"},
        {4, 1, "System is suspending operation "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PowerEventString(c.Event, c.Failed), QString::fromUtf8(c.Text)) << c.Event << " " << c.Failed;
}

// One TPowerEvents goes through the whole sequence, so each Handle call starts from the
// SleepPending left by the call before it and the steps can't be reordered.
TEST(PowerEvents, AfterSleepOnlyAfterSuspendOrCriticalResume)
{
    TestWorkDir dir;
    TMemoryLogSink sink;
    dir.Context().MainLogSink = &sink;
    TPowerEvents power;
    int calls = 0;
    power.AfterSleep = [&calls] { ++calls; };

    power.Handle(pbtResumeSuspend); // no suspend before it
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sink.Lines.last().endsWith("Повторный вызов AfterSleep не производится."));

    // Suspending only arms the flag. The first resume after it makes the call and clears the flag,
    // which is why the second resume of the same wake-up leaves the count at 1.
    power.Handle(pbtSuspend);
    EXPECT_TRUE(power.SleepPending);
    power.Handle(pbtResumeAutomatic);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(power.SleepPending);
    // The time comes from the fake clock, which stands still between the calls, so exact equality
    // holds.
    EXPECT_EQ(power.ResumeTime, dir.Clock().NowLocal());
    power.Handle(pbtResumeSuspend); // the second resume of the same wake-up
    EXPECT_EQ(calls, 1);

    power.Handle(pbtResumeCritical); // always, unless the suspend failed
    EXPECT_EQ(calls, 2);

    power.Handle(pbtStandBy);
    // The second argument marks the suspend as failed: the pending flag is still cleared, so a
    // later resume can't use it, but no call is made and the count stays at 2.
    power.Handle(pbtResumeStandBy, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(power.SleepPending);
    EXPECT_TRUE(sink.Lines.last().endsWith("Флаг Sleep снят. Вызов AfterSleep не производится."));
    // A failed suspend overrides even the critical resume, which otherwise calls with no pending
    // flag.
    power.Handle(pbtResumeCritical, 1);
    EXPECT_EQ(calls, 2);

    // An exception from the callback must not leave Handle; its text ends up in the log instead.
    power.AfterSleep = [] { throw std::runtime_error("boom"); };
    power.Handle(pbtResumeCritical);
    EXPECT_TRUE(sink.Lines.last().contains("AfterSleep: boom"));
    // The sink was declared after dir and is destroyed before it, so the context must let go of
    // the pointer first.
    dir.Context().MainLogSink = nullptr;
}

// A sleep shows as growth in the lead of the second clock over the first. At 3000 the lead is 4500
// instead of 4000, and that drift becomes the new base; at 4000 it is 64500, so 64500 - 4500 =
// 60000 is reported. Without the new base it would be 60500.
TEST(PowerEvents, SleepFoundFromBootClockLead)
{
    TSleepDetector d;
    EXPECT_EQ(d.Check(1000, 5000), 0); // origin
    EXPECT_EQ(d.Check(2000, 6000), 0); // both ran
    EXPECT_EQ(d.Check(3000, 7500), 0); // a small drift is absorbed
    EXPECT_EQ(d.Check(4000, 68500), 60000); // a minute asleep
    // The lead is still 64500, so a sleep already reported isn't reported again.
    EXPECT_EQ(d.Check(5000, 69500), 0);
    EXPECT_EQ(d.Check(6000, -1), 0); // no boot clock
}

TEST(Alerts, DecisionTable)
{
    struct Case {
        bool HasService, cntAlert, cntUp, AutoShow, Sound, Minimized, Closing;
        const char* Text;
        const char* Line;
        bool Restore, PlaySound, Fit;
    };
    const Case cases[] = {
        // No service: always acts.
        {false, true, false, true, true, true, false, "down", "down", true, true, true},
        // A service with cntUp: restores only with auto-show, sounds only with the sound button.
        {true, true, true, true, false, true, false, "lost", "Feed lost", true, false, true},
        {true, true, true, false, true, true, false, "lost", "Feed lost", false, true, true},
        // cntAlert on and cntUp off: the line only.
        {true, true, false, true, true, true, false, "lost", "Feed lost", false, false, false},
        // cntAlert off: acts.
        {true, false, false, true, true, false, false, "lost", "Feed lost", false, true, true},
        // No text: no line, the rest as decided.
        {false, true, true, true, true, true, false, "", "", true, true, true},
        // Closing: no restore, no refit.
        {false, true, true, true, true, true, true, "x", "x", false, true, false},
    };
    for (const Case& c : cases) {
        TAlertInput in;
        // The caption reaches the line only with a service: "lost" becomes "Feed lost", while
        // "down" without a service stays as it is.
        in.Caption = "Feed";
        in.HasService = c.HasService;
        in.cntAlert = c.cntAlert;
        in.cntUp = c.cntUp;
        in.Text = QString::fromUtf8(c.Text);
        in.LogAutoShow = c.AutoShow;
        in.LogSound = c.Sound;
        // Restoring needs a minimized window: the row with Minimized false expects no restore
        // although auto-show is on.
        in.Minimized = c.Minimized;
        // Closing holds back the restore and the column fit but not the sound, as the last row
        // expects.
        in.Closing = c.Closing;
        const TAlertDecision d = DecideAlert(in);
        EXPECT_EQ(d.ErrorLine, QString::fromUtf8(c.Line)) << c.Text;
        EXPECT_EQ(d.Restore, c.Restore) << c.Text;
        EXPECT_EQ(d.Sound, c.PlaySound) << c.Text;
        EXPECT_EQ(d.FitColumn, c.Fit) << c.Text;
    }
}
