// The watchdog's alerts reach the main window: a source that stops delivering data writes its
// alert line, opens the log page, brings the minimized window back and sounds; and the main
// window stays disabled while the History Database's check runs.
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceAlertsLink.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_IniFiles.h"
#include "qbase/sr_QBase.h"
#include "services/sr_Watchdog.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <algorithm>

namespace {

/// A source with a data flow to watch (no connection), started as every service is.
class TStalledSource : public TService {
public:
    TStalledSource()
    {
        qServer = true;
        MustData = true;
        MustConnect = false;
    }
};

struct ServiceAlertsWindow : ::testing::Test {
    TestWorkDir dir;
    // Members are built in declaration order, so dir has to stay above prompt, whose initialiser
    // uses dir's context.
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    TFakeSound* sound = nullptr;

    ServiceAlertsWindow()
    {
        // The settings must be on disk before the TMVIniFile below opens them, and both have to be
        // ready before a test builds its TfrmMain.
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        auto fake = std::make_unique<TFakeSound>();
        // The raw pointer is taken before the move, because the context owns the fake from then
        // on. The fixture only looks at it and must not delete it.
        sound = fake.get();
        dir.Context().SetSound(std::move(fake));
    }
    // A destructor's body runs before the members go, so the services are cleared while dir and
    // its context are still there.
    ~ServiceAlertsWindow() override { Services().Clear(); }

    TStalledSource* source(int id, const QString& caption)
    {
        // The constructor takes no ID, so the number has to be set here before the object is
        // created.
        Services().NewServiceID = id;
        auto* s = new TStalledSource;
        s->Caption = caption;
        Services().Add(s);
        s->cntData = true;
        // The alert limits match the ten seconds that one stall() adds, so a single call reaches
        // them. Two calls make 20, still far below 1000.
        s->cntDelta1Alt = s->cntDelta2Alt = 10;
        s->cntDelta1 = s->cntDelta2 = 1000; // no restart in these tests
        s->Start();
        return s;
    }
    /// Ten seconds without data, then one pass of the service timer.
    void stall(TService* s)
    {
        // The test clock is moved instead of waiting, and the timer's handler is called directly.
        // Processing events afterwards lets queued work reach the window before a test looks at
        // it.
        dir.Clock().Advance(10000);
        s->TimerEvent();
        QCoreApplication::processEvents();
    }
    // Tells only whether the sound was played at least once. Played keeps growing, so a test with
    // several phases must clear it between them.
    bool played(int kind) const { return std::count(sound->Played.begin(), sound->Played.end(), kind) > 0; }
};

TEST_F(ServiceAlertsWindow, StalledSourceRaisesTheAlertInTheMainWindow)
{
    TfrmMain w;
    LinkServiceAlerts(w);
    w.show();
    w.LogPanel()->SetAutoShow(true);
    w.LogPanel()->SetSound(true);
    // The panel is closed and the window minimized first, so the later checks prove that the alert
    // changed both.
    w.cmdHideServiceClick();
    ASSERT_FALSE(w.PanelOpen());
    w.showMinimized();

    TStalledSource* s = source(5, QStringLiteral("Feed"));
    // The flags are set after Start() but before the stall, which is when the alert is raised.
    s->cntAlert = true;
    s->cntUp = true;
    s->cntSound = true;
    stall(s);

    EXPECT_TRUE(w.PanelOpen());
    EXPECT_EQ(w.PanelPage(), 1);
    EXPECT_TRUE(w.LogPanel()->MainLog->toPlainText().contains(QStringLiteral("Feed Нет данных: 00:00:10")))
        << w.LogPanel()->MainLog->toPlainText().toStdString();
    EXPECT_FALSE(w.isMinimized()) << "cntUp brings the window back";
    EXPECT_TRUE(played(3)) << "the alert sound";
    EXPECT_TRUE(played(2)) << "the service's log sound (cntSound)";
    EXPECT_TRUE(played(1)) << "the error sound of the alert's line";
}

TEST_F(ServiceAlertsWindow, WithoutCntUpTheAlertIsOnlyWritten)
{
    TfrmMain w;
    LinkServiceAlerts(w);
    w.show();
    w.LogPanel()->SetSound(true);

    TStalledSource* s = source(5, QStringLiteral("Quiet"));
    s->cntAlert = true;
    s->cntUp = false;
    s->cntSound = false;
    stall(s);

    EXPECT_TRUE(w.LogPanel()->MainLog->toPlainText().contains(QStringLiteral("Quiet Нет данных: 00:00:10")));
    EXPECT_FALSE(played(3)) << "no alert sound without cntUp";
    EXPECT_FALSE(played(2)) << "no log sound without cntSound";

    // With the log-sound button up nothing sounds, whatever the service asks for.
    w.LogPanel()->SetSound(false);
    s->cntUp = true;
    s->cntSound = true;
    // The first phase may have left sounds in the list. With cntUp and cntSound now both on,
    // silence can only come from the button.
    sound->Played.clear();
    stall(s);
    // One line from each stall: the second alert is still written although it makes no sound.
    EXPECT_EQ(w.LogPanel()->MainLog->toPlainText().count(QStringLiteral("Quiet Нет данных")), 2);
    EXPECT_FALSE(played(3));
    EXPECT_FALSE(played(2));
    EXPECT_FALSE(played(1)) << "the error line is written without its sound";
}

// The service asks for everything in each round, so only the two window switches differ. Auto-show
// alone decides whether the window comes back, and the sound button alone decides all three
// sounds.
TEST_F(ServiceAlertsWindow, AnAlertWithCntUpRestoresOnlyWithAutoShowAndSoundsOnlyWithTheSoundButton)
{
    struct Case {
        bool AutoShow, Sound;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    int id = 5;
    for (const Case& c : cases) {
        const std::string row = "auto-show " + std::to_string(c.AutoShow) + ", sound " + std::to_string(c.Sound);
        TfrmMain w;
        LinkServiceAlerts(w);
        w.show();
        w.LogPanel()->SetAutoShow(c.AutoShow);
        w.LogPanel()->SetSound(c.Sound);
        w.showMinimized();
        // Without this check, a window that never got minimized would pass the auto-show rounds
        // for the wrong reason.
        ASSERT_TRUE(w.isMinimized()) << row;
        sound->Played.clear();
        TStalledSource* s = source(id++, QStringLiteral("Feed"));
        s->cntAlert = true;
        s->cntUp = true;
        s->cntSound = true;
        stall(s);
        EXPECT_EQ(w.isMinimized(), !c.AutoShow) << row;
        EXPECT_EQ(played(1), c.Sound) << row;
        EXPECT_EQ(played(2), c.Sound) << row;
        EXPECT_EQ(played(3), c.Sound) << row;
        // The source is removed while this round's window still exists, so the next round starts
        // with a new window and no old source. IDs run 5, 6, 7, 8.
        Services().Clear();
    }
}

TEST_F(ServiceAlertsWindow, AnAlertThatShowsItselfFitsTheServicesGridsLastColumn)
{
    TfrmMain w;
    w.show();
    TServicesGridView* grid = w.ServicesPanel()->Grid();
    const int last = grid->model()->columnCount() - 1;
    ASSERT_GT(last, 1);
    // The expected width is what the visible columns before the last leave free, but at least 3.
    // With a viewport of 300 and 280 taken it is 20; with 298 taken it is 3, not 2. It is worked
    // out anew at each call, as the grid may have changed.
    const auto fitted = [&] {
        int sum = 0;
        for (int i = 0; i < last; ++i)
            sum += grid->isColumnHidden(i) ? 0 : grid->columnWidth(i);
        return std::max(3, grid->viewport()->width() - sum);
    };
    TStalledSource* s = source(5, QStringLiteral("Feed"));
    // The column is fitted unless the program is closing or the service has cntAlert without
    // cntUp. In the first row no service is passed, so the flags set on s do not reach the call.
    struct Case {
        const char* Text;
        bool HasService, cntAlert, cntUp, Closing, Fits;
    } cases[] = {
        {"an alert without a service", false, true, true, false, true},
        {"a service with cntUp", true, true, true, false, true},
        {"a service whose alerts only go to the list", true, true, false, false, false},
        {"a service without cntAlert", true, false, false, false, true},
        {"while the program closes", true, true, true, true, false},
    };
    constexpr int Stale = 7;
    for (const Case& c : cases) {
        // A known wrong width is put back before each row, so a fit left by the previous row
        // cannot count. The check below makes sure 7 is not the fitted width by chance.
        grid->setColumnWidth(last, Stale);
        ASSERT_NE(fitted(), Stale);
        s->cntAlert = c.cntAlert;
        s->cntUp = c.cntUp;
        dir.Context().AppClosing = c.Closing;
        // AlertAdd is called directly, so no stall or alert link is needed. AppClosing is true
        // only around this call and cannot leak into the next row or the teardown.
        w.AlertAdd(c.HasService ? s : nullptr, QStringLiteral("Нет связи: 00:01:00"));
        dir.Context().AppClosing = false;
        EXPECT_EQ(grid->columnWidth(last), c.Fits ? fitted() : Stale) << c.Text;
    }
}

TEST_F(ServiceAlertsWindow, MainWindowIsDisabledWhileTheDatabaseCheckRuns)
{
    TfrmMain w;
    LinkServiceAlerts(w);
    w.show();
    Services().NewServiceID = 3;
    auto* db = new TSrQBase;
    Services().Add(db);
    std::function<void(int)> pending;
    // The replacement check does no work and only keeps its callback. The database therefore stays
    // in StartWait until the test calls pending, which makes the waiting state visible.
    db->SetStartCheck([&](const QString&, std::function<void(int)> done) { pending = std::move(done); });

    db->Start();
    ASSERT_TRUE(db->StartWait);
    EXPECT_FALSE(w.isEnabled()) << "disabled while the check runs";
    pending(0);
    EXPECT_FALSE(db->StartWait);
    EXPECT_TRUE(w.isEnabled()) << "enabled again when the check has reported";

    // A stop during the check enables the window too.
    db->Stop();
    // This start stores a new callback that is never called, so only the Stop() below can enable
    // the window again.
    db->Start();
    EXPECT_FALSE(w.isEnabled());
    db->Stop();
    EXPECT_TRUE(w.isEnabled());
}

} // namespace
