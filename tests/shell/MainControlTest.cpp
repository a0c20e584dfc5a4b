// The main timer's pass: the first pass's work and its order, the quote lamps and the tray, the
// saved placement, the automatic services and the log panel's deferred request.
#include "model/mn_IniFiles.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_QuotesOperations.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
// The members are built in this order because each needs an earlier one: the settings file and the
// prompt need the work folder, and the main control keeps working on the settings file. On
// destruction the main control goes before both. The bounds and state fields play the window,
// which does not exist here.
struct MainFixture : ::testing::Test {
    TestWorkDir dir;
    TMVIniFile ini{dir.File("Marrowind.ini")};
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    TMainControl main{ini};
    QStringList calls;
    TBounds bounds{10, 20, 800, 600};
    TWinState state = wsNormal;

    MainFixture()
    {
        // Each hook made here only appends its own name, so the list shows both which hooks ran
        // and in what order.
        auto note = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        main.Hooks.ShowMain = note("ShowMain");
        main.Hooks.OpenTerminalPage = note("OpenTerminalPage");
        main.Hooks.StartUpdateCheck = note("StartUpdateCheck");
        main.Hooks.InitSSMC = note("InitSSMC");
        main.Hooks.LoadServices = note("LoadServices");
        main.Hooks.WorkWeekCheck = note("WorkWeekCheck");
        main.Hooks.LogPanelCommand = note("LogPanelCommand");
        main.Hooks.ServiceControls = [this](bool on) { calls << (on ? "ServiceControls on" : "ServiceControls off"); };
        // The hook reads the field when it is called, not now, so a test moves the window by
        // assigning to bounds. The state hook works the same way.
        main.Hooks.Bounds = [this] { return bounds; };
        main.Hooks.State = [this] { return state; };
        // No catalogue in these tests: the automatic services are not made, their keys are.
        main.Hooks.ServiceOfClassExists = [](const QString&) { return true; };
    }
};
} // namespace

TEST_F(MainFixture, FirstPassRunsTheStartUpWorkInOrderOnce)
{
    // Has to be set before the first pass, as that is the pass that opens the terminal page.
    main.BrowserInUse = true;
    EXPECT_TRUE(main.StartingUp);
    main.TimerPass();
    EXPECT_EQ(calls,
        QStringList({"ShowMain", "OpenTerminalPage", "StartUpdateCheck", "InitSSMC", "LoadServices",
            "ServiceControls on", "WorkWeekCheck"}));
    EXPECT_FALSE(main.StartingUp);
    EXPECT_FALSE(main.FirstTimerPass);
    EXPECT_TRUE(main.ServicesReady);
    // The symbol-set question is asked once per settings file, without waiting.
    ASSERT_EQ(prompt.OpenShown(), 1);
    // The key is already 2 while the question is still open and unanswered, so a start that ends
    // before the answer does not ask again.
    EXPECT_EQ(ini.ReadInteger("Main", "SymCheck", 0), 2);

    calls.clear();
    main.TimerPass();
    // A direct call after the services are ready adds nothing. The one entry in the list comes
    // from the timer pass before it, since the week check belongs to each ordinary pass and not to
    // the start-up work.
    main.InitSrv();
    EXPECT_EQ(calls, QStringList({"WorkWeekCheck"}));
    EXPECT_EQ(prompt.OpenShown(), 1);
    EXPECT_TRUE(main.Timer.isActive());
}

TEST_F(MainFixture, NoTerminalPageWithoutBrowser)
{
    main.TimerPass();
    EXPECT_FALSE(calls.contains("OpenTerminalPage"));
}

TEST_F(MainFixture, QuoteLampGoesOffOnFourthPassAndTrayFollows)
{
    std::vector<bool> tray;
    main.Hooks.TrayActive = [&tray](bool on) { tray.push_back(on); };
    // Run before the service is added, so the tray hook gets its first value, false, from a pass
    // without lamps.
    main.TimerPass(); // the first pass: no service has a lamp yet
    FakeService* s = AddFakeService(5, "Feed");
    // Lights the lamp once. Nothing lights it again in the loop, so the passes alone count it
    // down: it is lit after passes 1, 2 and 3 and off after pass 4.
    s->SetFQuote(true);
    std::vector<bool> lamp;
    std::vector<bool> active;
    for (int i = 0; i < 5; ++i) {
        main.TimerPass();
        lamp.push_back(s->FlQuote);
        active.push_back(main.TrayIsActive());
    }
    EXPECT_EQ(lamp, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(active, (std::vector<bool>{true, true, true, false, false}));
    // The tray's list is set only when it changes.
    EXPECT_EQ(tray, (std::vector<bool>{false, true, false}));
}

TEST_F(MainFixture, BoundsSavedAtNextPassAfterChangeInNormalStateOnly)
{
    // Without an activation the passes would not store the bounds at all.
    main.Activations = 1;
    main.TimerPass();
    EXPECT_EQ(ini.ReadInteger("MainForm", "nLeft", -1), 10); // differs from the empty saved bounds
    bounds.Left = 11;
    main.TimerPass();
    EXPECT_EQ(ini.ReadInteger("MainForm", "nLeft", -1), 11);
    EXPECT_EQ(main.SavedBounds, bounds);

    // Maximized: no bounds, only the state at the next save.
    state = wsMaximized;
    // The window now reports 50, the full-screen position. Storing it would lose the place to go
    // back to, so 11 has to survive both the timer pass and the direct save.
    bounds.Left = 50;
    main.TimerPass();
    EXPECT_EQ(ini.ReadInteger("MainForm", "nLeft", -1), 11);
    main.SaveSettingsNow();
    EXPECT_EQ(ini.ReadInteger("MainForm", "WindowState", -1), 2);
    EXPECT_EQ(ini.ReadInteger("MainForm", "nLeft", -1), 11);

    // Minimized is never stored.
    state = wsMinimized;
    // Put back to normal because the maximized part above may have left another value here. The
    // save then runs with a minimized window and has to store 0, the number of the normal state.
    main.SavedWindowState = wsNormal;
    main.SaveSettingsNow();
    EXPECT_EQ(ini.ReadInteger("MainForm", "WindowState", -1), 0);
}

TEST_F(MainFixture, NoBoundsSavedBeforeFirstActivationOrWhileRestoring)
{
    main.TimerPass();
    EXPECT_FALSE(ini.ValueExists("MainForm", "nLeft"));
    // With the activation condition now met, the restoring flag alone has to hold the save back.
    main.Activations = 1;
    main.RestoringWindow = true;
    main.TimerPass();
    EXPECT_FALSE(ini.ValueExists("MainForm", "nLeft"));
}

TEST_F(MainFixture, AMoveOrResizeKeepsTheNormalBoundsForARestoreBeforeThePassWritesThem)
{
    struct Case {
        const char* What;
        TWinState State;
        bool Restoring;
        bool Kept;
    };
    const Case cases[] = {
        {"normal", wsNormal, false, true},
        {"minimized: the desktop moved it", wsMinimized, false, false},
        {"maximized", wsMaximized, false, false},
        {"while a restore gives the bounds back", wsNormal, true, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the same old bounds, so a value left by the case before cannot
        // pass for a result.
        main.SavedBounds = TBounds{1, 2, 300, 200};
        state = c.State;
        main.RestoringWindow = c.Restoring;
        bounds = TBounds{40, 30, 640, 480};
        // No timer pass follows: the request itself has to copy the bounds to SavedBounds. Only
        // the first case is both normal and not restoring, so only there 40, 30, 640, 480 replaces
        // 1, 2, 300, 200.
        main.FormSaveSettings();
        EXPECT_EQ(main.SavedBounds, c.Kept ? bounds : (TBounds{1, 2, 300, 200})) << c.What;
    }
    main.RestoringWindow = false;
}

TEST_F(MainFixture, ManySaveRequestsWriteOncePerPass)
{
    int layoutSaves = 0;
    main.Hooks.SaveServicesGridLayout = [&layoutSaves] { ++layoutSaves; };
    // A move or resize can send many requests in a row. They only leave a mark, the next pass does
    // one save and takes the mark away, and the pass after that finds nothing to do: the count
    // goes 0, 1, 1.
    for (int i = 0; i < 50; ++i)
        main.FormSaveSettings();
    EXPECT_EQ(layoutSaves, 0);
    main.TimerPass();
    EXPECT_EQ(layoutSaves, 1);
    main.TimerPass();
    EXPECT_EQ(layoutSaves, 1);
}

TEST_F(MainFixture, PlacementReadNeverMinimized)
{
    // The stored 1 means minimized and is read as normal, so the program does not start out of
    // sight. The file holds no bounds, so the ones passed in come back.
    ini.WriteInteger("MainForm", "WindowState", 1);
    main.LoadPlacement({0, 0, 1920, 1080});
    EXPECT_EQ(main.SavedWindowState, wsNormal);
    EXPECT_EQ(main.SavedBounds, (TBounds{0, 0, 1920, 1080}));
    ini.WriteInteger("MainForm", "WindowState", 2);
    main.LoadPlacement({0, 0, 1920, 1080});
    EXPECT_EQ(main.SavedWindowState, wsMaximized);
}

TEST_F(MainFixture, AutoMakeOncePerSettingsFile)
{
    int created = 0;
    // Replaces the fixture's answer that every class already has a service, which would keep the
    // automatic service from being made.
    main.Hooks.ServiceOfClassExists = [](const QString&) { return false; };
    main.Hooks.CreateService = [&created](const QString& cls, int id) -> TService* {
        ++created;
        return AddFakeService(id, cls, false);
    };
    main.TSAutoMake();
    ASSERT_EQ(created, 1);
    // The default given here is true, so a false result proves that the key was written.
    EXPECT_FALSE(ini.ReadBool("Main", "TSCheck", true));
    TService* s = Services().ServiceList.back();
    EXPECT_GE(s->ID, 2);
    // The service's settings live in a section named after its ID, so the values are looked for
    // under the ID it really got.
    const QString section = QStringLiteral("Service_%1").arg(s->ID);
    EXPECT_EQ(ini.ReadString(section, "Class", ""), "TsrTS");
    EXPECT_EQ(ini.ReadString(section, "ServiceType", ""), "TradeStation");
    EXPECT_TRUE(ini.ReadBool(section, "AutoStart", false));
    EXPECT_EQ(s->Caption, "TradeStation");
    EXPECT_EQ(s->Status, 1);

    main.TSAutoMake();
    // A new control shares no members with the first, only the file. If the count stays at 1, it
    // is the stored key that prevents a second service and not something kept in memory.
    TMainControl again(ini); // a later start on the same settings file
    again.Hooks = main.Hooks;
    again.TSAutoMake();
    EXPECT_EQ(created, 1);

    // This service has a key of its own, so it is still made after the other one is done.
    main.RTDAutoMake();
    EXPECT_EQ(created, 2);
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Service_%1").arg(Services().ServiceList.back()->ID), "Name", ""), "Excel RTD");
}

// A damaged service counter costs one log line: it is repaired and the service gets the ID
// after the highest one in use.
TEST_F(MainFixture, AutoMakeRepairsADamagedServiceCounterWithOneLine)
{
    TMemoryLogSink sink;
    dir.Context().MainLogSink = &sink;
    // 2147483647 is the largest 32-bit integer, so counting on from it would overflow. The highest
    // ID in use is that of section Service_5, so the new service gets 5 + 1 = 6, and 6 is also
    // what the counter holds afterwards.
    ini.WriteString("Main", "ServiceID", "2147483647");
    ini.WriteString("Service_5", "Class", "TSrRND");
    int createdId = 0;
    main.Hooks.ServiceOfClassExists = [](const QString&) { return false; };
    main.Hooks.CreateService = [&createdId](const QString& cls, int id) -> TService* {
        createdId = id;
        return AddFakeService(id, cls, false);
    };
    main.TSAutoMake();
    EXPECT_EQ(createdId, 6);
    EXPECT_EQ(ini.ReadInteger("Main", "ServiceID", 0), 6);
    EXPECT_EQ(sink.Lines.size(), 1) << sink.Lines.join('\n').toStdString();
    // The sink is a local object and dies before the fixture's context, so the context must let go
    // of it first.
    dir.Context().MainLogSink = nullptr;
}

TEST_F(MainFixture, AutoMakeWithoutCatalogueEntryLogsAndClearsTheKey)
{
    TMemoryLogSink sink;
    dir.Context().MainLogSink = &sink;
    main.Hooks.ServiceOfClassExists = [](const QString&) { return false; };
    // A null result stands for a class that cannot be made. The key is cleared all the same, so
    // later starts do not try and log again.
    main.Hooks.CreateService = [](const QString&, int) -> TService* { return nullptr; };
    main.RTDAutoMake();
    EXPECT_FALSE(ini.ReadBool("Main", "RTDCheck", true));
    ASSERT_FALSE(sink.Lines.isEmpty());
    EXPECT_TRUE(sink.Lines.last().contains("TSAutoMake: ")) << sink.Lines.last().toStdString();
    dir.Context().MainLogSink = nullptr;
}

TEST_F(MainFixture, SymCheckYesOpensPortfolioUnlessClosing)
{
    int opened = 0;
    main.Hooks.OpenPortfolio = [&opened] { ++opened; };
    main.TimerPass();
    ASSERT_TRUE(prompt.AnswerShown(mrYes));
    EXPECT_EQ(opened, 1);

    // The first control left 2 here, which would suppress the question. With 0 the second control
    // asks again.
    ini.WriteInteger("Main", "SymCheck", 0);
    TMainControl later(ini);
    later.Hooks.OpenPortfolio = main.Hooks.OpenPortfolio;
    later.InitSrv();
    // Closing begins after the question is shown and before it is answered. The flag therefore has
    // to be checked when the answer arrives; a check made while asking would still open the
    // portfolio.
    dir.Context().AppClosing = true;
    ASSERT_TRUE(prompt.AnswerShown(mrYes));
    EXPECT_EQ(opened, 1);
}

TEST_F(MainFixture, LogPanelRequestEndsInSamePassAndPeriodReturns)
{
    main.FormShow();
    ASSERT_TRUE(main.Timer.isActive());
    // With the timer running, a click only sets the request and shortens the interval, so the
    // command runs from the next pass and not inside the click.
    main.LogPanelClick();
    EXPECT_TRUE(main.LogPanelRequest);
    EXPECT_EQ(main.Timer.interval(), TMainControl::RequestTimerMs);
    main.TimerPass();
    // This is the first pass of this control, yet no start-up hook ran: a pass that serves the
    // request does nothing else. The start-up work waits for the next one.
    EXPECT_EQ(calls, QStringList({"LogPanelCommand"}));
    EXPECT_FALSE(main.LogPanelRequest);
    EXPECT_EQ(main.Timer.interval(), TMainControl::TimerMs);
    EXPECT_TRUE(main.Timer.isActive());

    // Without a running timer the command runs at once.
    main.Timer.stop();
    calls.clear();
    // No pass would come to serve a request now, so the click calls the command itself and leaves
    // no request behind.
    main.LogPanelClick();
    EXPECT_EQ(calls, QStringList({"LogPanelCommand"}));
    EXPECT_FALSE(main.LogPanelRequest);
}

TEST_F(MainFixture, ClosingPassDoesNothingAndStaysStopped)
{
    main.FormShow();
    dir.Context().AppClosing = true;
    main.TimerPass();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(main.Timer.isActive());
    // The start-up work was skipped, not done, so the flag must not say that it is finished.
    EXPECT_TRUE(main.StartingUp);
}

TEST_F(MainFixture, ReloadRequestedBySettingsOrServices)
{
    int reloads = 0;
    main.Hooks.ReloadSettings = [&reloads] { ++reloads; };
    main.TimerPass();
    // The first pass may reload on its own account, so the checks below count from here and not
    // from zero.
    const int first = reloads;
    // The pass must clear this flag along with the reload, or each later pass would read the
    // settings again.
    Services().MainIniReload = true;
    main.TimerPass();
    EXPECT_EQ(reloads, first + 1);
    EXPECT_FALSE(Services().MainIniReload);
    main.TimerPass();
    EXPECT_EQ(reloads, first + 1);
}

TEST(QuoteGrids, MainGridFirstDeadOwnersDropAndClosingSilences)
{
    TestWorkDir dir;
    QStringList seen;
    auto floating = std::make_unique<QObject>();
    QObject mainGrid;
    // The floating grid subscribes first and the main grid second. The expected list has the main
    // grid first, so the kind of grid decides the order and not the time of subscription.
    TQuoteGrids& grids = dir.Context().QuoteGrids();
    grids.Subscribe(floating.get(), qgkFloating,
        [&seen](TQuoteOp op, int id) { seen << QStringLiteral("fly %1 %2").arg(QuoteOpName(op)).arg(id); });
    grids.Subscribe(&mainGrid, qgkMain, [&seen, &floating](TQuoteOp op, int id) {
        seen << QStringLiteral("main %1 %2").arg(QuoteOpName(op)).arg(id);
        if (op == otSymAfterDel_DelSym)
            floating.reset(); // a callback may free another subscriber
    });
    QuotesOperations(otOnDayQuote_InvalidateRow, 7);
    // The main grid's callback destroys the floating grid's owner while the call is still going
    // through the subscribers. The dead owner must be passed over, so there is no "fly" entry for
    // 3 and one subscriber is left.
    QuotesOperations(otSymAfterDel_DelSym, 3);
    EXPECT_EQ(seen,
        QStringList(
            {"main otOnDayQuote_InvalidateRow 7", "fly otOnDayQuote_InvalidateRow 7", "main otSymAfterDel_DelSym 3"}));
    EXPECT_EQ(grids.Count(), 1);
    dir.Context().AppClosing = true;
    QuotesOperations(otOnNetClient_Repaint);
    EXPECT_EQ(seen.size(), 3);
}

TEST(TickCounter, SecondsOnTheMonotonicClock)
{
    TestWorkDir dir;
    EXPECT_EQ(TickCounter(), 0);
    dir.Clock().Advance(2500);
    // 2500 ms give 2: the part of a second is cut off, not rounded.
    EXPECT_EQ(TickCounter(), 2);
    dir.Clock().SetLocal(EncodeDateTime(2020, 1, 1, 0, 0, 0)); // the wall clock goes back
    EXPECT_EQ(TickCounter(), 2);
}

TEST_F(MainFixture, LowerPanelHeightIsWrittenOnlyWhileShownAndReadWithASaneMinimum)
{
    struct Case {
        const char* Stored; // pts_height as stored, nullptr for none
        int Read;
    };
    // A number outside the range is moved to the nearer limit, so 20 and -5 both give the minimum.
    // Text that is no number gives the default, as a missing key does.
    const Case reads[] = {
        {nullptr, DefaultLowerPanelHeight},
        {"20", MinLowerPanelHeight},
        {"-5", MinLowerPanelHeight},
        {"300", 300},
        {"99999999", MaxLowerPanelHeight},
        {"abc", DefaultLowerPanelHeight},
    };
    for (const auto& c : reads) {
        ini.EraseSection("frmMain");
        if (c.Stored)
            ini.WriteString("frmMain", "pts_height", c.Stored);
        EXPECT_EQ(LowerPanelHeight(ini), c.Read) << (c.Stored ? c.Stored : "(none)");
    }

    ini.EraseSection("frmMain");
    SaveLowerPanel(ini, true, 300, 1);
    EXPECT_EQ(ini.ReadInteger("frmMain", "pts_height", 0), 300);
    // Hiding the panel (its widget then reports a strip) keeps the height the user gave it.
    SaveLowerPanel(ini, false, 20, 1);
    // The hidden state and the page index are written as usual; only the height of 20 is left out,
    // so 300 is there when the panel is shown again.
    EXPECT_FALSE(ini.ReadBool("frmMain", "pts", true));
    EXPECT_EQ(ini.ReadInteger("frmMain", "pts_height", 0), 300);
    EXPECT_EQ(ini.ReadInteger("frmMain", "pts_index", -1), 1);
    // The minimum holds for writing too: a shown panel of height 3 is stored at the minimum.
    SaveLowerPanel(ini, true, 3, 0);
    EXPECT_EQ(ini.ReadInteger("frmMain", "pts_height", 0), MinLowerPanelHeight);
}
