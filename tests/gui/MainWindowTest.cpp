// The main window on a work folder with services: built, started by its first timer pass, and
// closed through the whole close sequence on the real event loop.
#include "gui/feeds/fm_PortalServer.h"
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_ServiceGrid.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {
struct MainWindowFixture : ::testing::Test {
    // Declared before prompt, because prompt's initialiser calls dir.Context() and members are
    // initialised in the order they are declared.
    TestWorkDir dir;
    FakePrompt& prompt = FakePrompt::Install(dir.Context());

    // Runs before each test body, so the ini objects are in the context by the time a test builds
    // its TfrmMain. The window's later writes to MainIni are read back through this same object.
    MainWindowFixture()
    {
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
    }
    static void withServices(TfrmMain& w)
    {
        // Only sets the hook; the services are added when the first TimerPass loads them, so this
        // has to be called before that pass.
        w.Control().Hooks.LoadServices = [] {
            AddFakeService(5, "Feed");
            AddFakeService(6, "Idle", false);
            FakeService* slow = AddFakeService(7, "Slow");
            slow->StopsAfter = 3;
        };
    }
    /// Runs the event loop until the window's close sequence has ended (bounded by a guard, which
    /// is a hang breaker, not a timing assertion).
    static bool runUntilClosed(TfrmMain& w)
    {
        QEventLoop loop;
        bool closed = false;
        // Passing &loop as the context ties the connection to the loop's lifetime, so the lambda
        // cannot run after the locals it captures by reference are gone.
        QObject::connect(&w, &TfrmMain::Closed, &loop, [&] {
            closed = true;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // A sequence that has already ended emitted Closed before the connection above was made.
        // Entering the loop then would wait for the 60-second guard.
        if (!w.Closing().Done())
            loop.exec();
        return closed || w.Closing().Done();
    }
};
} // namespace

TEST_F(MainWindowFixture, BuildsStartsAndClosesCleanly)
{
    // Without this the close would stop at a question, as CloseRefusedDuringStartUpThenAsked
    // shows.
    dir.Context().Config().ConfClose = false;
    TfrmMain w;
    withServices(w);
    w.show();
    EXPECT_TRUE(w.Control().Timer.isActive());
    EXPECT_TRUE(w.windowTitle().startsWith("Dunmeade Marrowind"));
    ASSERT_NE(w.LogPanel(), nullptr);
    EXPECT_EQ(dir.Context().MainLogSink, w.LogPanel());

    // Called by hand, so start-up ends at a known point and does not depend on the event loop
    // firing the timer.
    w.Control().TimerPass();
    EXPECT_FALSE(w.Control().StartingUp);
    EXPECT_TRUE(w.Control().ServicesReady);
    ASSERT_NE(w.ServicesPanel(), nullptr);
    EXPECT_EQ(w.ServicesPanel()->Model().Count(), 3);
    EXPECT_TRUE(w.ServicesPage()->isEnabled());

    // A logged error opens the log page.
    w.cmdHideServiceClick();
    EXPECT_FALSE(w.PanelOpen());
    AddErrorLog("something failed");
    EXPECT_EQ(w.PanelPage(), 1);
    EXPECT_TRUE(w.LogPanel()->MainLog->toPlainText().contains("something failed"));

    w.close();
    // close() has only begun the sequence here. The services are stopped and freed while
    // runUntilClosed turns the event loop.
    EXPECT_TRUE(dir.Context().AppClosing);
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_TRUE(Services().ServiceList.empty());
    EXPECT_EQ(dir.Context().MainLogSink, nullptr);
    EXPECT_FALSE(w.isVisible());
    TIniFile& ini = *dir.Context().MainIni;
    EXPECT_EQ(ini.ReadInteger("SlSort", "Count", 0), 3);
    EXPECT_TRUE(ini.ValueExists("MainForm", "WindowState"));
    EXPECT_TRUE(ini.ValueExists("frmMain", "LogSound"));
    EXPECT_TRUE(ini.ValueExists("QGrid", "Count"));
    EXPECT_TRUE(dir.Read("Marrowind.sym").contains("[DayData]"));
    // Three services were added but two stop reports are expected. The second one's 4 calls fit
    // the "Slow" service: StopsAfter is 3, and the fourth call finds it stopped.
    ASSERT_EQ(w.Closing().StopReports().size(), 2u);
    EXPECT_EQ(w.Closing().StopReports()[1].Calls, 4);
    EXPECT_TRUE(w.Closing().StopReports()[1].Stopped);
}

TEST_F(MainWindowFixture, CloseRefusedDuringStartUpThenAsked)
{
    TfrmMain w;
    withServices(w);
    w.show();
    // Before the first timer pass a close is refused outright: the window stays and no question is
    // put.
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(dir.Context().AppClosing);
    EXPECT_TRUE(prompt.Requests.isEmpty());

    w.Control().TimerPass();
    w.close();
    // The question does not block: close() returns while it is still open, and AppClosing stays
    // false until mrYes arrives.
    ASSERT_EQ(prompt.OpenShown(), 1);
    EXPECT_FALSE(dir.Context().AppClosing);
    prompt.AnswerShown(mrYes);
    EXPECT_TRUE(dir.Context().AppClosing);
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_TRUE(Services().ServiceList.empty());
}

TEST_F(MainWindowFixture, PageButtonsToggleThePanelAndWriteItsKeys)
{
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    TIniFile& ini = *dir.Context().MainIni;
    ASSERT_EQ(w.PanelPage(), 0);
    w.cmdXPServiceClick(); // the services page shown: closes the panel
    EXPECT_FALSE(w.PanelOpen());
    // The defaults in these reads are the opposite of what is expected, or out of range, so a key
    // that was never written fails the check.
    EXPECT_FALSE(ini.ReadBool("frmMain", "pts", true));
    w.cmdXPServiceClick();
    EXPECT_EQ(w.PanelPage(), 0);
    // The button of a page that is not in front switches to it and leaves the panel open. Only the
    // button of the page already shown closes the panel.
    w.cmdXPLogClick();
    EXPECT_EQ(w.PanelPage(), 1);
    EXPECT_EQ(ini.ReadInteger("frmMain", "pts_index", -1), 1);
    EXPECT_TRUE(ini.ReadBool("frmMain", "pts", false));
    EXPECT_GE(ini.ReadInteger("frmMain", "pts_height", 0), 20);
}

TEST_F(MainWindowFixture, SessionEndClosesWithoutQuestion)
{
    TfrmMain w;
    withServices(w);
    w.show();
    w.Control().TimerPass();
    // ConfClose is left as it is, so an ordinary close would ask here; the end of a session must
    // not.
    w.SessionEnd();
    EXPECT_TRUE(dir.Context().WindowsLogoff);
    EXPECT_TRUE(prompt.Requests.isEmpty());
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_TRUE(Services().ServiceList.empty());
}

TEST_F(MainWindowFixture, ServicesPanelHideButtonClosesTheLowerPanel)
{
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    ASSERT_EQ(w.PanelPage(), 0);
    ASSERT_NE(w.ServicesPanel(), nullptr);
    // Goes through the panel's own action rather than cmdHideServiceClick, so the link from the
    // panel to the window is tested as well.
    QAction* hide = w.ServicesPanel()->findChild<QAction*>("cmdHideService");
    ASSERT_NE(hide, nullptr);
    hide->trigger();
    EXPECT_FALSE(w.PanelOpen());
    TIniFile& ini = *dir.Context().MainIni;
    EXPECT_FALSE(ini.ReadBool("frmMain", "pts", true));
    EXPECT_GE(ini.ReadInteger("frmMain", "pts_height", DefaultLowerPanelHeight), MinLowerPanelHeight);
}

TEST_F(MainWindowFixture, StoredStripOfALowerPanelIsTheHeightTheUserGaveIt)
{
    // 20 pixels is the least height a panel is read with: opening and hiding it keeps it.
    dir.Context().MainIni->WriteInteger("frmMain", "pts_height", 20);
    TfrmMain w;
    w.resize(800, 600);
    w.show();
    w.Control().TimerPass();
    // The first click brings the log page to the front, the second one hits the page already shown
    // and hides the panel.
    w.cmdXPLogClick();
    w.cmdXPLogClick(); // hidden
    EXPECT_FALSE(w.PanelOpen());
    EXPECT_EQ(dir.Context().MainIni->ReadInteger("frmMain", "pts_height", 0), 20);
}

TEST_F(MainWindowFixture, RestoringOrActivatingTheWindowStretchesTheServicesGridsLastColumn)
{
    TfrmMain w;
    w.show();
    TServicesGridView* grid = w.ServicesPanel()->Grid();
    const std::vector<int> designed = grid->ColumnWidths();
    ASSERT_EQ(designed.size(), 5u);
    constexpr int Stale = 7;
    // The last column gets what the first four leave. With a viewport of 500 and four columns
    // adding up to 380, rest is 120.
    const int rest = grid->viewport()->width() - (designed[0] + designed[1] + designed[2] + designed[3]);
    // If rest could equal Stale, the checks below would pass without any stretching.
    ASSERT_GT(rest, Stale);

    w.showMinimized();
    // Spoiled while the window is minimised, so the right width afterwards has to come from the
    // restore.
    grid->setColumnWidth(4, Stale);
    w.showNormal();
    EXPECT_EQ(grid->columnWidth(4), rest) << "restored";

    grid->setColumnWidth(4, Stale);
    QApplication::setActiveWindow(&w);
    // Stops here if the platform did not activate the window, so that is not mistaken for a column
    // that failed to stretch.
    ASSERT_TRUE(w.isActiveWindow());
    EXPECT_EQ(grid->columnWidth(4), rest) << "activated";
}

TEST_F(MainWindowFixture, GlobalServerMenuOpensANewDataSourceDialogEachTime)
{
    TfrmMain w;
    w.show();
    QAction* gs = w.findChild<QAction*>("mnuGS");
    ASSERT_NE(gs, nullptr);
    EXPECT_TRUE(gs->isEnabled());
    gs->trigger();
    const QList<TfrmGS*> open = w.findChildren<TfrmGS*>();
    ASSERT_EQ(open.size(), 1);
    // A QPointer turns null when the dialog is destroyed, which is how the check after Cancel can
    // see that it was freed.
    QPointer<TfrmGS> dlg = open.front();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(dlg->windowModality(), Qt::NonModal);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Сервер данных для GlobalServer"));
    // No GlobalServer settings on this computer: a remote source with no address yet.
    EXPECT_TRUE(dlg->rbRemote->isChecked());
    EXPECT_TRUE(dlg->Host->isEnabled());
    EXPECT_TRUE(dlg->Host->text().isEmpty());

    // Cancel frees it; the menu then makes a new one.
    dlg->cmdCancel->click();
    // No event loop is running here, so a deferred delete stays queued until it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    gs->trigger();
    const QList<TfrmGS*> again = w.findChildren<TfrmGS*>();
    // A count of one means the old dialog is gone and a new one was made, not a second one added
    // beside it.
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.front()->isVisible());
    again.front()->cmdCancel->click();
}
