// The web terminal's toolbar and its place in the main window, without the web engine: the
// terminal's model runs on a recording browser stand-in.
#include "gui/charts/fm_Fly.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_MainWeb.h"
#include "gui/shell/mn_TerminalToolBar.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_Lang.h"
#include "shell/mn_WebTerminal.h"
#include "support/FakePrompt.h"
#include "support/FakeTerminalHost.h"
#include "support/TestWorkDir.h"

#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Runs the terminal against a host that records page loads and zoom, so button order, menu content
// and page changes are checked without a browser. The fixture writes the settings file, puts it
// into the context and hands the same settings object to the terminal and the toolbar. Tests
// therefore set their switches before building the bar, or change them afterwards with a Ctrl
// press on it. Each terminal is a local of its test and the host belongs to the fixture, so the
// host outlives it.
struct TerminalToolBarFixture : ::testing::Test {
    // Declared first because the prompt's initialiser uses this directory's context. Members are
    // destroyed in reverse order, so the directory also goes last.
    TestWorkDir dir;
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    FakeTerminalHost host;

    TerminalToolBarFixture()
    {
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n[Fly]\nFlyShow=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        dir.Context().Config().ConfClose = false;
    }
    TIniFile& ini() { return *dir.Context().MainIni; }
    // The host is shared by the terminals a test makes, so loads recorded for an earlier one stay
    // in its list until the test clears it.
    std::unique_ptr<TWebTerminal> makeTerminal()
    {
        return std::make_unique<TWebTerminal>(host, ini(), "www.site.test", "test.site.test");
    }
};

// Separators carry no text to compare, so they are skipped; the other entries keep their menu
// order.
QStringList menuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}
} // namespace

TEST_F(TerminalToolBarFixture, ButtonsShowByBetaModeDebugLinksAndShowButtons)
{
    const QStringList nav{"BTN_1_BACK", "BTN_1_FORWARD", "BTN_1_STOP", "BTN_1_REFRESH"};
    const QStringList zoom{"cmdZoomPlus", "cmdZoomMinus"};
    struct Row {
        bool beta, debug, buttons;
        QStringList order;
    };
    // Without ShowButtons cmdPY leads and the zoom pair comes later; with it, the navigation and
    // zoom buttons go in front. BTN_1_HOME needs beta mode only, while cmdPYTest needs both beta
    // and debug: {false, true, true} ends at cmdPY, {true, true, false} ends with cmdPYTest.
    const std::vector<Row> rows{
        {false, false, false, QStringList{"cmdPY"} + zoom},
        {false, false, true, nav + zoom + QStringList{"cmdPY"}},
        {true, false, false, QStringList{"cmdPY", "BTN_1_HOME"} + zoom},
        {true, false, true, nav + zoom + QStringList{"cmdPY", "BTN_1_HOME"}},
        {false, true, true, nav + zoom + QStringList{"cmdPY"}},
        {true, true, false, QStringList{"cmdPY", "BTN_1_HOME"} + zoom + QStringList{"cmdPYTest"}},
        {true, true, true, nav + zoom + QStringList{"cmdPY", "BTN_1_HOME", "cmdPYTest"}},
    };
    for (const Row& r : rows) {
        // The switches are written before the bar is built, since the order is read from it
        // straight after construction.
        ini().WriteBool("Main", "BetaMode", r.beta);
        ini().WriteBool("Main", "DebugLinks", r.debug);
        ini().WriteBool("Main", "ShowButtons", r.buttons);
        auto terminal = makeTerminal();
        TTerminalToolBar bar(*terminal, ini());
        const QString what = QString("beta %1 debug %2 buttons %3").arg(r.beta).arg(r.debug).arg(r.buttons);
        EXPECT_EQ(bar.ShownOrder(), r.order) << what.toStdString();
        // The link menu's test entries only with DebugLinks.
        EXPECT_EQ(menuTexts(bar.LinkMenu()).contains("Вход в Pennywell TEST"), r.debug) << what.toStdString();
    }
}

TEST_F(TerminalToolBarFixture, CtrlPressOnTheToolbarShowsOrHidesTheNavigationButtons)
{
    auto terminal = makeTerminal();
    TTerminalToolBar bar(*terminal, ini());
    bar.resize(900, 40);
    bar.show();
    const QPoint empty(bar.width() - 5, bar.height() / 2); // right of the stretch: no button there
    // At 900 by 40 the point is (895, 20). A child widget there would take the click, and the
    // bar's own Ctrl handling would go untested.
    ASSERT_EQ(bar.childAt(empty), nullptr);
    ASSERT_EQ(bar.ShownOrder().first(), "cmdPY");

    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(bar.ShownOrder().first(), "cmdPY") << "a plain press changes nothing";
    EXPECT_FALSE(ini().ReadBool("Main", "ShowButtons", false));

    QTest::mouseClick(&bar, Qt::LeftButton, Qt::ControlModifier, empty);
    // The default passed to ReadBool is the opposite of the expected value, so a key that was
    // never written fails the check. The read after the second Ctrl press uses true for the same
    // reason.
    EXPECT_TRUE(ini().ReadBool("Main", "ShowButtons", false));
    EXPECT_EQ(bar.ShownOrder().mid(0, 7),
        QStringList(
            {"BTN_1_BACK", "BTN_1_FORWARD", "BTN_1_STOP", "BTN_1_REFRESH", "cmdZoomPlus", "cmdZoomMinus", "cmdPY"}));
    auto* back = bar.findChild<QToolButton*>("BTN_1_BACK");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x(), 4) << "laid out from the left edge";
    EXPECT_FALSE(back->isEnabled()) << "no page history yet";

    QTest::mouseClick(&bar, Qt::LeftButton, Qt::ControlModifier, empty);
    EXPECT_FALSE(ini().ReadBool("Main", "ShowButtons", true));
    EXPECT_EQ(bar.ShownOrder().first(), "cmdPY");
    EXPECT_EQ(bar.findChild<QToolButton*>("cmdPY")->x(), 4) << "cmdPY at the left edge";

    // The buttons drive the terminal.
    bar.findChild<QToolButton*>("cmdPY")->click();
    // The count is asserted first because the next line indexes the list.
    ASSERT_EQ(host.Loads.size(), 1);
    EXPECT_EQ(host.Loads[0], terminal->LinkAddress(2, false).toString());
    bar.findChild<QToolButton*>("cmdZoomPlus")->click();
    // Only the direction is checked; the size of a zoom step is left open.
    EXPECT_GT(host.Zoom, 1.0);
}

TEST_F(TerminalToolBarFixture, TheMainWindowOpensTheTerminalAndBlanksItsPageOnceTheCloseHidesIt)
{
    TfrmMain w;
    w.Control().BrowserInUse = true; // the engine itself stays out of this test
    auto terminal = makeTerminal();
    QList<bool> toolbar;
    ConnectTerminal(&w, terminal.get(), nullptr, [&toolbar](bool on) { toolbar << on; });
    // One true is already in the list, so the callback runs during the connecting call itself. The
    // fixture's file has no ShowToolbar, which makes this the default.
    EXPECT_EQ(toolbar, QList<bool>{true}) << "[Main] ShowToolbar at attaching";
    w.show();

    // The first pass of the main timer opens the terminal's start page.
    w.Control().TimerPass();
    ASSERT_EQ(host.Loads.size(), 1);
    EXPECT_EQ(host.Loads[0], terminal->LinkAddress(2, false).toString());

    // The terminal's context-menu command switches the floating window on.
    ASSERT_EQ(FlyWindow(), nullptr);
    // The fixture starts with FlyShow=0 and the window was just found absent, so the one found
    // next comes from this command.
    terminal->ContextMenuCommand(7241228);
    ASSERT_NE(FlyWindow(), nullptr);
    EXPECT_TRUE(FlyWindow()->isVisible());

    // Starts as true so that the last check also fails if the blank page is never loaded.
    bool shownAtBlank = true;
    host.OnLoad = [&](const QUrl& url) {
        if (url.toString() == "about:blank")
            shownAtBlank = w.isVisible();
    };
    w.close();
    QEventLoop loop; // the close sequence runs on the event loop; the guard only breaks a hang
    // Connected after close(), yet the signal cannot be missed: if the sequence has already
    // finished, Done() is true and the loop is never entered.
    QObject::connect(&w, &TfrmMain::Closed, &loop, &QEventLoop::quit);
    // After one minute the loop ends anyway, and the assertion on Done() then reports the failure.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!w.Closing().Done())
        loop.exec();
    ASSERT_TRUE(w.Closing().Done());
    EXPECT_EQ(host.Loads.count("about:blank"), 1);
    EXPECT_FALSE(shownAtBlank) << "the page goes blank after the window was hidden";
}

TEST_F(TerminalToolBarFixture, LinkMenuKeepsItsSeparatorsInBothLanguages)
{
    // The separators stand before "Новости Форекс" and before "Marrowind и котировки"; where the
    // English interface leaves out an entry, its separator stays in the entry's place.
    struct Row {
        int lang;
        QStringList layout;
    };
    // The English row lacks mnuW6 and mnuW9. Its separators remain, so mnuW8 stands alone between
    // two of them.
    const std::vector<Row> rows{
        {0, {"mnuDunmeadecom", "mnuW2", "mnuW3", "mnuW10", "-", "mnuW6", "mnuW8", "mnuW9", "-", "mnuW4", "-", ""}},
        {1, {"mnuDunmeadecom", "mnuW2", "mnuW3", "mnuW10", "-", "mnuW8", "-", "mnuW4", "-", ""}},
    };
    QFile shipped(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The shipped dictionary is copied into the test's directory before LoadDictionary is called.
    dir.Write("Marrowind.mld", shipped.readAll());
    for (const Row& r : rows) {
        // Language and dictionary are set before the bar is made, so its menu is built in the
        // row's language.
        dir.Context().ProgramLang = r.lang;
        LoadDictionary();
        SetDictionaryLang(r.lang);
        auto terminal = makeTerminal();
        TTerminalToolBar bar(*terminal, ini());
        QStringList layout;
        for (QAction* a : bar.LinkMenu()->actions())
            layout << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        EXPECT_EQ(layout, r.layout) << "Lang " << r.lang;
        // Each entry opens its own tag's page in the language of the interface.
        for (QAction* a : bar.LinkMenu()->actions()) {
            // One entry stands for the rest; mnuW8 is present in both layouts.
            if (a->objectName() != "mnuW8")
                continue;
            // Drops what the previous language's pass recorded, so the single load counted below
            // is this entry's.
            host.Loads.clear();
            a->trigger();
            ASSERT_EQ(host.Loads.size(), 1);
            EXPECT_EQ(host.Loads[0], terminal->LinkAddress(8, r.lang == 1).toString());
        }
    }
    // The last row leaves English on, which later tests in the same process could otherwise
    // inherit.
    dir.Context().ProgramLang = 0;
    SetDictionaryLang(0);
}
