// Interval downloads: the panel's estimate, start, one file done and stop, with a fake view and
// a scripted service side.
#include "history/mn_IntervalLoader.h"
#include "qbase/HistoryFixture.h"

namespace {

struct TFakeView : IIntervalView {
    bool c1 = true, c2 = true;
    TDateTime d1 = 0, d2 = 0;
    QString caption, hint;
    bool canStart = false, running = false;
    QString button;
    QStringList log;
    bool Checked1() const override { return c1; }
    bool Checked2() const override { return c2; }
    TDateTime EditDT1() const override { return d1; }
    TDateTime EditDT2() const override { return d2; }
    void ShowDates(TDateTime a, TDateTime b) override
    {
        d1 = a;
        d2 = b;
    }
    void ShowCaption(const QString& t, const QString& h, bool ok) override
    {
        caption = t;
        hint = h;
        canStart = ok;
    }
    void ShowMode(bool r, const QString& text, const QString&) override
    {
        running = r;
        button = text;
    }
    void AppendLog(const QString& line) override { log << line; }
};

struct TFakeHost : IIntervalHost {
    TIHLData* panel = nullptr;
    bool working = true, database = true;
    int perList = 5; ///< files each MakeIntervalList queues
    int cleared = 0;
    QStringList lines;
    bool HistoryServiceWorking() const override { return working; }
    QString HistoryServiceCaption() const override { return QStringLiteral("Dunmeade History Server"); }
    bool DatabaseWorking() const override { return database; }
    void MakeIntervalList(int) override
    {
        for (int i = 0; i < perList; ++i) {
            ++panel->Count;
            IntervalFileQueued(*panel, panel->DT1 + i);
        }
    }
    void ClearInterval(int) override { ++cleared; }
    void WriteDate(const QString&, TDateTime) override { }
    void Log(const QString& line) override { lines << line; }
};

} // namespace

class IntervalTest : public HistoryFixture {
protected:
    IntervalTest()
    {
        view.d1 = At(2024, 3, 1);
        view.d2 = At(2024, 3, 10);
        host.panel = &panel;
    }
    TFakeView view;
    TFakeHost host;
    TIHLData panel;
};

TEST_F(IntervalTest, EstimateBeforeTheStart)
{
    // local time is one hour behind server time: 1 to 9 March local spans 10 server days
    view.d2 = At(2024, 3, 9);
    IntervalInitIHLData(panel, true, view.d1, view.d2);
    panel.View = &view;
    IntervalHistoryLoader(panel, 1, host);
    // both XPO kinds over 10 days: 0.6 x (10 - 1 x 2) = 4.8 MB
    EXPECT_TRUE(view.caption.contains("4.8")) << view.caption.toStdString();
    EXPECT_TRUE(view.canStart);
    EXPECT_EQ(panel.Mode, 1);
    // the text panel with the History Database stopped: code 5, button disabled
    TIHLData text;
    IntervalInitIHLData(text, false, view.d1, view.d2);
    text.View = &view;
    host.database = false;
    IntervalHistoryLoader(text, 1, host);
    EXPECT_FALSE(view.canStart);
    EXPECT_TRUE(view.caption.contains("History Database"));
    // no kind ticked
    view.c1 = view.c2 = false;
    host.database = true;
    IntervalHistoryLoader(text, 1, host);
    EXPECT_TRUE(view.caption.contains("не выбран тип истории"));
}

TEST_F(IntervalTest, StopAfterThreeOfTenMovesTheRangePastTheThirdDay)
{
    IntervalInitIHLData(panel, false, view.d1, view.d2);
    panel.View = &view;
    host.perList = 10;
    IntervalHistoryLoader(panel, 2, host);
    ASSERT_EQ(panel.Mode, 2);
    EXPECT_TRUE(view.running);
    EXPECT_EQ(view.button, QStringLiteral("Остановить"));
    EXPECT_TRUE(view.log.last().contains("Загрузка начата."));
    // days 1, 2 and 4 done: day 3 is still missing, so the range goes on from day 3
    IntervalHistoryLoader(panel, 4, host, At(2024, 3, 1));
    IntervalHistoryLoader(panel, 4, host, At(2024, 3, 2));
    IntervalHistoryLoader(panel, 4, host, At(2024, 3, 4));
    EXPECT_NEAR(panel.DTCurr, At(2024, 3, 2), 1e-9);
    IntervalHistoryLoader(panel, 3, host);
    EXPECT_EQ(panel.Mode, 1);
    EXPECT_FALSE(view.running);
    EXPECT_TRUE(view.log.last().contains("Загружено 30% по 02.03.2024")) << view.log.last().toStdString();
    EXPECT_NEAR(view.d1, At(2024, 3, 3), 1e-9);
    EXPECT_EQ(host.cleared, 1);
}

TEST_F(IntervalTest, NothingToQueueStaysIdleAndAGivenUpFileIsNotSkipped)
{
    IntervalInitIHLData(panel, false, view.d1, view.d2);
    panel.View = &view;
    host.perList = 0;
    IntervalHistoryLoader(panel, 2, host);
    EXPECT_EQ(panel.Mode, 1);
    EXPECT_TRUE(view.log.last().contains("Нет данных для загрузки"));
    host.perList = 2;
    IntervalHistoryLoader(panel, 2, host);
    ASSERT_EQ(panel.Mode, 2);
    IntervalHistoryLoader(panel, 4, host, At(2024, 3, 1), false); // given up
    IntervalHistoryLoader(panel, 4, host, At(2024, 3, 2));
    EXPECT_EQ(panel.Mode, 1);
    EXPECT_TRUE(view.log.last().contains("Загрузка завершена."));
    // the range still starts at the day whose file did not come
    EXPECT_NEAR(view.d1, At(2024, 3, 1), 1e-9);
}

TEST_F(IntervalTest, ADaysBidFileDoesNotClearItsStillPendingTradeFile)
{
    // the XPO panel queues a bid and a trade file for each of 1..3 March
    struct TBothKinds : TFakeHost {
        void MakeIntervalList(int) override
        {
            for (int i = 0; i < 3; ++i) {
                ++panel->Count;
                IntervalFileQueued(*panel, panel->DT1 + i);
            }
        }
    } both;
    both.panel = &panel;
    view.d2 = At(2024, 3, 3);
    IntervalInitIHLData(panel, true, view.d1, view.d2);
    panel.View = &view;
    IntervalHistoryLoader(panel, 2, both);
    ASSERT_EQ(panel.Mode, 2);
    ASSERT_EQ(panel.CountCurr, 6);
    // 1 March complete; 2 March only its bid file; 3 March complete
    for (TDateTime d : {At(2024, 3, 1), At(2024, 3, 1), At(2024, 3, 2), At(2024, 3, 3), At(2024, 3, 3)})
        IntervalHistoryLoader(panel, 4, both, d);
    EXPECT_NEAR(panel.DTCurr, At(2024, 3, 1), 1e-9);
    IntervalHistoryLoader(panel, 3, both);
    // the range goes on from 2 March, whose trade file never came
    EXPECT_NEAR(view.d1, At(2024, 3, 2), 1e-9);
}
