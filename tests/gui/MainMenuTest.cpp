// The main window's menu bar, toolbar toggles and keys, used as a user does: an item is found by
// its text in the menu bar and triggered; keys are pressed on the window.
#include "gui/shell/mn_About.h"
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_Tray.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_Config.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_WebTerminal.h"
#include "support/FakePrompt.h"
#include "support/FakeUrlOpener.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtMath>

namespace {
// Works on its own copy of the text, so the caller's string keeps its mnemonic mark. Every
// ampersand goes, which turns "&Портфель" into "Портфель" and lets the tests name an item as the
// user reads it.
QString plain(QString text)
{
    return text.remove('&');
}

/// The texts of a menu's items in order ("-" for a separator), hidden ones included.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    // Captions are kept raw here, unlike in plain(), so an expected list has to spell "&Параметры"
    // with its ampersand.
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

/// A menu of the menu bar by its title.
QMenu* menuOf(TfrmMain& w, const QString& title)
{
    // Only an action that owns a submenu can match, so a top-level command is passed over even
    // when its caption equals the title. The first match wins, and a title that is not found gives
    // null.
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && plain(a->text()) == title)
            return a->menu();
    return nullptr;
}

/// An item of the menu bar by its text: a top-level item when menu is empty, else an item of that menu.
QAction* itemOf(TfrmMain& w, const QString& menu, const QString& text)
{
    // A non-empty menu must name a menu that exists, because the result of menuOf is dereferenced
    // at once.
    const QList<QAction*> actions = menu.isEmpty() ? w.menuBar()->actions() : menuOf(w, menu)->actions();
    // Actions that own a submenu are skipped, which keeps the menu "Помощь" apart from the item
    // "Помощь" inside it. Hidden items are still found, so a test can ask whether the returned
    // action is visible; null means there is no such item at all.
    for (QAction* a : actions)
        if (!a->menu() && plain(a->text()) == text)
            return a;
    return nullptr;
}

// Stands in for the browser under a TWebTerminal: it shows no page and only records what it is
// asked to load or reload. Tests declare it before the terminal built on it, so it is destroyed
// after that terminal.
class FakeHost : public ITerminalHost {
public:
    void Load(const QUrl& url) override { Loads << url; }
    void Reload(bool ignoreCache) override { Reloads << ignoreCache; }
    void Stop() override { }
    bool CanGoBack() const override { return false; }
    bool CanGoForward() const override { return false; }
    void Back() override { }
    void Forward() override { }
    void SetZoomFactor(double) override { }
    QList<QUrl> Loads;
    // One entry per reload, true when the cache is to be bypassed.
    QList<bool> Reloads;
};

// Gives each test its own working folder with fresh settings files, installed in the context
// before the test body makes a window. Tests change settings through ini() first and construct
// TfrmMain afterwards.
struct MainMenuFixture : ::testing::Test {
    TestWorkDir dir;
    // Installed into the context that dir owns, so dir has to stay declared above this member:
    // members are initialized in the order of their declaration.
    FakePrompt& prompt = FakePrompt::Install(dir.Context());

    // The extra text follows the [Main] keys directly, so its lines belong to [Main] until it
    // opens a section of its own. With "BetaMode=1\n[QGrid]\nShow=1\n", BetaMode lands in [Main]
    // and Show in [QGrid].
    explicit MainMenuFixture(const QByteArray& extra = QByteArray())
    {
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n" + extra);
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
    }
    // The same settings object that the context holds, so a test reads back through it what the
    // window wrote, without reopening the file.
    TIniFile& ini() { return *dir.Context().MainIni; }
    // Waits for a close that may finish later than w.close() returns. The result comes from
    // Closing().Done() and not from the way the loop ended, so a timeout returns false and fails
    // the caller's assertion.
    static bool runUntilClosed(TfrmMain& w)
    {
        QEventLoop loop;
        QObject::connect(&w, &TfrmMain::Closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a hang breaker only
        // When closing is already done, its signal may have gone by before the connection was
        // made, and the loop would then sit until the timer. So the state is asked first.
        if (!w.Closing().Done())
            loop.exec();
        return w.Closing().Done();
    }
};

// The base settings plus beta mode and a quote grid that is shown from the start.
struct BetaMenuFixture : MainMenuFixture {
    BetaMenuFixture()
        : MainMenuFixture("BetaMode=1\n[QGrid]\nShow=1\n")
    {
        // The tests that call w.close() and then runUntilClosed run with this setting off.
        dir.Context().Config().ConfClose = false;
    }
};
} // namespace

TEST_F(MainMenuFixture, MenuBarHoldsEveryMenuAndItemInItsPlace)
{
    TfrmMain w;
    w.show();
    EXPECT_EQ(texts(w.menuBar()->actions()),
        (QStringList{"Pennywell", "&Портфель", "Вид", "&Параметры", "English", "Плавающее окно", "Помощь"}));
    ASSERT_NE(menuOf(w, "Вид"), nullptr);
    // Only the first three entries are compared; whatever follows them in this menu is left open.
    EXPECT_EQ(texts(menuOf(w, "Вид")->actions()).mid(0, 3),
        (QStringList{"Панель инструментов", "Плавающее окно", "Таблица котировок"}));
    ASSERT_NE(menuOf(w, "Помощь"), nullptr);
    EXPECT_EQ(texts(menuOf(w, "Помощь")->actions()),
        (QStringList{"Помощь", "-", "Проверить наличие новой версии", "&О программе"}));

    QAction* portfolio = itemOf(w, "", "Портфель");
    ASSERT_NE(portfolio, nullptr);
    EXPECT_EQ(portfolio->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_TRUE(portfolio->isEnabled()) << "the symbols are loaded";
    // With the toolbar shown, its stand-ins are not in the menu.
    EXPECT_FALSE(itemOf(w, "", "Pennywell")->isVisible());
    EXPECT_FALSE(itemOf(w, "", "Плавающее окно")->isVisible());
    EXPECT_TRUE(itemOf(w, "Вид", "Панель инструментов")->isChecked());
    // Without beta mode the quote grid, its View item and its button are hidden.
    EXPECT_FALSE(itemOf(w, "Вид", "Таблица котировок")->isVisible());
    // isHidden() asks about the button's own state. A negative isVisible() could also come from a
    // hidden parent and would prove less.
    EXPECT_TRUE(w.findChild<QToolButton*>("cmdQGrid")->isHidden());
    EXPECT_FALSE(w.QuoteGridShown());
}

TEST_F(MainMenuFixture, HelpOpensTheManualAndAboutOpensTheAboutBox)
{
    dir.Write("mvhelp_ru/index.html", "contents");
    FakeUrlOpener opener;
    // The viewer goes into the context before the item is triggered, with the test's folder as its
    // only search path, so the page written above is the one it can find.
    dir.Context().Windows.Help = std::make_unique<TMyHtmlHelpViewer>(opener, QStringList{dir.Path()});
    TfrmMain w;
    w.show();

    QAction* help = itemOf(w, "Помощь", "Помощь");
    ASSERT_NE(help, nullptr);
    help->trigger();
    ASSERT_EQ(opener.Opened.size(), 1);
    // Both sides are normalized, so a difference in separators or redundant path parts does not
    // count as a different file.
    EXPECT_EQ(QDir::cleanPath(opener.Opened[0].toLocalFile()), QDir::cleanPath(dir.File("mvhelp_ru/index.html")));

    QAction* about = itemOf(w, "Помощь", "О программе");
    ASSERT_NE(about, nullptr);
    about->trigger();
    // The trigger has already returned while the box is still open, so it is shown without
    // blocking the caller. Exactly one child of this type also rules out a second box.
    const QList<TfrmAbout*> boxes = w.findChildren<TfrmAbout*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front()->isVisible());
    boxes.front()->cmdOK->click();

    QAction* check = itemOf(w, "Помощь", "Проверить наличие новой версии");
    ASSERT_NE(check, nullptr);
    // The item is only checked for being enabled and is not triggered, so this test starts no
    // version check.
    EXPECT_TRUE(check->isEnabled());
}

TEST_F(MainMenuFixture, PortfolioOpensByItsShortcut)
{
    TfrmMain w;
    w.show();
    w.activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so the key press has to
    // wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
    const QList<QDialog*> open = w.findChildren<QDialog*>("frmPortfolio");
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(open.front()->isVisible());
    open.front()->close();
}

TEST_F(BetaMenuFixture, QuoteGridIsShownAndHiddenByCommandAndItsStateSaved)
{
    TfrmMain w;
    w.show();
    // The control's timer pass is run by hand, so the test reaches the state after the start at a
    // fixed point and not after a delay.
    w.Control().TimerPass();
    QAction* item = itemOf(w, "Вид", "Таблица котировок");
    ASSERT_NE(item, nullptr);
    auto* button = w.findChild<QToolButton*>("cmdQGrid");
    QWidget* panel = w.findChild<QWidget*>("pnlQGrid");
    ASSERT_TRUE(button && panel);
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(button->isHidden());
    ASSERT_TRUE(w.QuoteGridShown());
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(panel->isVisible());

    // The grid is switched by three routes in turn: the menu item hides it, the button shows it,
    // and the terminal's command hides it again. After each one the item and the panel must agree,
    // and the last leaves the grid off, which is the value expected in the settings at the end.
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(panel->isVisible());
    button->click();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(panel->isVisible());

    // The web terminal's context menu command.
    FakeHost host;
    TWebTerminal terminal(host, ini(), "www.site.test", "test.site.test");
    w.AttachTerminal(&terminal, {});
    terminal.ContextMenuCommand(TWebTerminal::cmQuoteGrid);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(panel->isVisible());

    w.close();
    ASSERT_TRUE(runUntilClosed(w));
    // The default passed here is the opposite of the expected value, so a key that was never
    // written fails the check. The other settings checks use the same device.
    EXPECT_FALSE(ini().ReadBool("QGrid", "Show", true));
}

TEST_F(BetaMenuFixture, QuoteGridPanelTakesItsStoredWidthAndTheUserSizesIt)
{
    // Written before the window is made, so that the panel can take the width when it is first
    // laid out.
    ini().WriteInteger("QGrid", "Width", 300);
    TfrmMain w;
    // A terminal beside the panel.
    FakeHost host;
    TWebTerminal terminal(host, ini(), "www.site.test", "test.site.test");
    w.AttachTerminal(&terminal, {});
    w.resize(900, 500);
    w.show();
    w.Control().TimerPass();
    QWidget* panel = w.findChild<QWidget*>("pnlQGrid");
    auto* split = w.findChild<QSplitter*>("splitQGrid");
    ASSERT_TRUE(panel && split);
    EXPECT_EQ(panel->width(), 300);
    // A splitter's handle 0 is never shown; handle 1 is the one between the first and the second
    // widget.
    ASSERT_NE(split->handle(1), nullptr);
    EXPECT_EQ(split->handle(1)->objectName(), "QVert1");
    EXPECT_TRUE(split->handle(1)->isVisible());
    // The user drags the separator.
    split->setSizes({split->width() - 250 - split->handleWidth(), 250});
    // The sizes set above add up to the full width together with the handle, so the splitter has
    // nothing to redistribute. For a splitter 900 wide with a handle of 4, the left side gets 646,
    // and 646 + 4 + 250 = 900.
    ASSERT_EQ(panel->width(), 250);
    // Hidden, the separator goes with the panel.
    itemOf(w, "Вид", "Таблица котировок")->trigger();
    QCoreApplication::processEvents(); // the splitter lays itself out on its next turn
    EXPECT_FALSE(split->handle(1)->isVisible());
    itemOf(w, "Вид", "Таблица котировок")->trigger();
    // The drag is repeated once the panel is back, so the width at closing is 250 whatever share
    // the splitter gave it on its return.
    split->setSizes({split->width() - 250 - split->handleWidth(), 250});
    w.close();
    ASSERT_TRUE(runUntilClosed(w));
    // 250 differs both from the 300 stored at the start and from the default 0, so only a width
    // written by this window passes.
    EXPECT_EQ(ini().ReadInteger("QGrid", "Width", 0), 250);
}

TEST_F(MainMenuFixture, ToolbarItemHidesTheToolbarAndItsStandInsAppearInTheMenu)
{
    // The floating window starts off, so the first trigger below must turn it on and the second
    // must turn it off.
    ini().WriteBool("Fly", "FlyShow", false);
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    FakeHost host;
    TWebTerminal terminal(host, ini(), "www.site.test", "test.site.test");
    QList<bool> terminalBar;
    // The callback records each toolbar state reported to the terminal's side. The checks read the
    // last entry only, so the number of reports is not fixed.
    w.AttachTerminal(&terminal, [&](bool on) { terminalBar << on; });
    QWidget* toolbar = w.findChild<QWidget*>("pnlToolbar");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());

    itemOf(w, "Вид", "Панель инструментов")->trigger();
    EXPECT_FALSE(ini().ReadBool("Main", "ShowToolbar", true));
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(itemOf(w, "Вид", "Панель инструментов")->isChecked());
    EXPECT_EQ(terminalBar.last(), false);
    // The two actions are looked up once and kept: the same objects are hidden again when the
    // toolbar comes back.
    QAction* site = itemOf(w, "", "Pennywell");
    QAction* fly = itemOf(w, "", "Плавающее окно");
    EXPECT_TRUE(site->isVisible());
    EXPECT_TRUE(fly->isVisible());

    // The site root in the terminal.
    site->trigger();
    // Exactly one load since the terminal was attached, so neither attaching it nor hiding the
    // toolbar loads a page.
    ASSERT_EQ(host.Loads.size(), 1);
    EXPECT_EQ(host.Loads[0], terminal.LinkAddress(0, false));

    // The floating window from the main menu and from the View menu; the toolbar button and the
    // View item follow.
    auto* cmdFly = w.findChild<QToolButton*>("cmdFly");
    QAction* viewFly = itemOf(w, "Вид", "Плавающее окно");
    fly->trigger();
    EXPECT_TRUE(ini().ReadBool("Fly", "FlyShow", false));
    EXPECT_TRUE(cmdFly->isChecked());
    EXPECT_TRUE(viewFly->isChecked());
    viewFly->trigger();
    EXPECT_FALSE(ini().ReadBool("Fly", "FlyShow", true));
    EXPECT_FALSE(cmdFly->isChecked());
    EXPECT_FALSE(viewFly->isChecked());

    itemOf(w, "Вид", "Панель инструментов")->trigger();
    EXPECT_TRUE(ini().ReadBool("Main", "ShowToolbar", false));
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(terminalBar.last(), true);
    EXPECT_FALSE(site->isVisible());
    EXPECT_FALSE(fly->isVisible());
}

TEST_F(MainMenuFixture, HiddenToolbarAtStartShowsOnlyTheFloatingItemWithoutABrowser)
{
    ini().WriteBool("Main", "ShowToolbar", false);
    TfrmMain w;
    w.show();
    EXPECT_FALSE(w.findChild<QWidget*>("pnlToolbar")->isVisible());
    EXPECT_TRUE(itemOf(w, "", "Плавающее окно")->isVisible());
    // No terminal is attached in this test. With one attached and the toolbar hidden, the previous
    // test finds this item visible.
    EXPECT_FALSE(itemOf(w, "", "Pennywell")->isVisible());
}

TEST_F(MainMenuFixture, KeysLoadTheTestPageAndToggleTheInspector)
{
    dir.Context().LogMode = 2;
    TfrmMain w;
    w.show();
    FakeHost host;
    TWebTerminal terminal(host, ini(), "www.site.test", "test.site.test");
    w.AttachTerminal(&terminal, {});
    // Not while the program starts.
    QTest::keyClick(&w, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(w.InspectorShown());
    w.Control().TimerPass();

    QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(host.Loads.size(), 1);
    EXPECT_EQ(host.Loads[0], terminal.TestPageAddress());

    QWidget* pane = w.InspectorPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->parentWidget()->objectName(), "SplitterInspect");
    QTest::keyClick(&w, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(w.InspectorShown());
    EXPECT_TRUE(pane->isVisible());
    QTest::keyClick(&w, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(w.InspectorShown());

    // The terminal's keys: Alt+1 and Alt+2 open its test links, F5 reloads (Ctrl+F5 past the cache).
    host.Loads.clear();
    QTest::keyClick(&w, Qt::Key_1, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_2, Qt::AltModifier);
    // The whole list is compared, so the order and the number of loads count: Alt+1 gives link 0
    // and Alt+2 gives link 1.
    EXPECT_EQ(host.Loads, (QList<QUrl>{terminal.LinkAddress(0, false), terminal.LinkAddress(1, false)}));
    QTest::keyClick(&w, Qt::Key_F5);
    QTest::keyClick(&w, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(host.Reloads, (QList<bool>{false, true}));

    // Ctrl+Alt+B switches beta mode for the next start.
    ASSERT_FALSE(ini().ReadBool("Main", "BetaMode", false));
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(ini().ReadBool("Main", "BetaMode", false));
    EXPECT_FALSE(w.QuoteGridShown()) << "it takes effect at the next start";

    // Read once at the end, when all the keys have been pressed. The checks fix neither the order
    // of the lines nor what else is logged, but each text must match the program's wording
    // exactly.
    const QString log = w.LogPanel()->MainLog->toPlainText();
    EXPECT_TRUE(log.contains("BetaMode On"));
    EXPECT_TRUE(log.contains("Load testing page..."));
    EXPECT_TRUE(log.contains("Chromim inspector ON."));
    EXPECT_TRUE(log.contains("Chromim inspector OFF."));
}

TEST_F(MainMenuFixture, AnErrorLineBringsTheMainWindowForward)
{
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Without this the wait below would succeed at once, with the main window active all along and
    // nothing proved.
    ASSERT_NE(QApplication::activeWindow(), &w);

    AddErrorLog("the quote server refused the log-on");
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.PanelPage(), 1);

    // A line that does not ask for the panel leaves the window where it is.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    AddMainLog("a plain line", false, false);
    // Lets queued events run, so an activation that was merely posted would show up before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

TEST_F(MainMenuFixture, SkinColoursAndTheLowerBarHeightByScaleMode)
{
    TfrmMain w;
    w.show();
    auto* bar = w.findChild<QWidget*>("xpdown");
    ASSERT_NE(bar, nullptr);
    const qreal ratio = w.screen()->devicePixelRatio();
    // smAuto is expected to give the same 31 pixels as smScale125, and that expectation is meant
    // for a narrow screen. On a wider one the test stops here.
    ASSERT_LE(w.screen()->geometry().width() * ratio, 2000) << "the offscreen screen is a narrow one";
    for (const auto& [mode, pixels] :
        {std::pair{smScale100, 27}, {smScale125, 31}, {smScale150, 40}, {smScale200, 46}, {smAuto, 31}}) {
        dir.Context().Config().ScaleMode = mode;
        w.sSkinManagerAfterChange();
        // The table holds physical pixels while Qt's heights are logical ones, rounded up: 27
        // stays 27 at a ratio of 1 and becomes 14 at a ratio of 2.
        EXPECT_EQ(bar->height(), qCeil(pixels / ratio)) << mode;
        // Equal limits pin the height, so no layout can stretch or squeeze the bar.
        EXPECT_EQ(bar->minimumHeight(), bar->maximumHeight()) << mode;
    }
    const QColor face(240, 240, 240);
    for (const char* name : {"frmMain", "xpdown", "Pts", "pnlQGrid", "pnlToolbar", "WBPanel"}) {
        // The window is not among its own children, so findChild cannot return it and it needs a
        // case of its own. Going through QByteArray compares the characters and not the pointers.
        auto* widget = name == QByteArray("frmMain") ? &w : w.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->palette().color(QPalette::Window), face) << name;
    }
}

// Every menu opened in turn over the window, drawn into one picture per menu when
// MARROWIND_MENU_SHOTS names a folder (to look at); otherwise only opened and closed.
TEST_F(BetaMenuFixture, EveryMenuOpensInTurn)
{
    TfrmMain w;
    w.resize(900, 500);
    w.show();
    w.sSkinManagerAfterChange();
    const QString folder = qEnvironmentVariable("MARROWIND_MENU_SHOTS");
    int menus = 0;
    for (QAction* a : w.menuBar()->actions()) {
        QMenu* menu = a->menu();
        if (!menu)
            continue;
        ++menus;
        const QRect at = w.menuBar()->actionGeometry(a);
        // popup() returns at once, where exec() would hold the test until the menu closed.
        menu->popup(w.menuBar()->mapToGlobal(at.bottomLeft()));
        EXPECT_TRUE(menu->isVisible()) << a->text().toStdString();
        if (!folder.isEmpty()) {
            // An open menu is a window of its own and is missing from the main window's picture,
            // so it is grabbed separately and drawn in at its position relative to the window.
            QPixmap shot = w.grab();
            QPainter p(&shot);
            p.drawPixmap(w.mapFromGlobal(menu->pos()), menu->grab());
            // The painter has to let go of the pixmap before it is saved.
            p.end();
            shot.save(QDir(folder).filePath(QStringLiteral("menu-%1.png").arg(menus)));
        }
        menu->hide();
    }
    EXPECT_EQ(menus, 2) << "Вид and Помощь";
    // The toolbar hidden: its floating-window stand-in appears in the menu bar.
    itemOf(w, "Вид", "Панель инструментов")->trigger();
    EXPECT_TRUE(itemOf(w, "", "Плавающее окно")->isVisible());
    if (!folder.isEmpty())
        w.grab().save(QDir(folder).filePath(QStringLiteral("menu-toolbar-hidden.png")));
}

TEST_F(MainMenuFixture, LogPageButtonsClearWriteTheirTogglesAndHideThePanel)
{
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    TLogPanel* log = w.LogPanel();
    AddMainLog("a line to clear", false, true);
    // The line was added with its last argument true, which brings up page 1, the log. The error
    // line test passes false there and expects nothing to come forward.
    ASSERT_EQ(w.PanelPage(), 1);
    ASSERT_FALSE(log->MainLog->toPlainText().isEmpty());

    log->cmdLogClear->click();
    EXPECT_TRUE(log->MainLog->toPlainText().isEmpty());
    log->cmdLogAutoShow->click();
    log->cmdLogSound->click();
    EXPECT_TRUE(ini().ReadBool("frmMain", "LogShow", false));
    EXPECT_TRUE(ini().ReadBool("frmMain", "LogSound", false));
    // A second click must write false and not just drop the key, since a missing key would read as
    // the default true.
    log->cmdLogSound->click();
    EXPECT_FALSE(ini().ReadBool("frmMain", "LogSound", true));
    log->cmdLogHide->click();
    EXPECT_FALSE(w.PanelOpen());
    EXPECT_FALSE(ini().ReadBool("frmMain", "pts", true));
}

TEST(TrayMenu, ItemsRestoreToggleTheFloatingWindowAndExit)
{
    TestWorkDir dir;
    TMainTray tray;
    ASSERT_NE(tray.Menu(), nullptr);
    // The list keeps pointers to the menu's own actions, so items[1] shows the new caption after
    // SetFloatingShown without being fetched again.
    const QList<QAction*> items = tray.Menu()->actions();
    EXPECT_EQ(texts(items), (QStringList{"Показать главное окно", "Показать плавающее окно", "-", "&Выход"}));
    int restore = 0, fly = 0, exit = 0;
    QObject::connect(&tray, &TMainTray::RestoreRequested, [&] { ++restore; });
    QObject::connect(&tray, &TMainTray::FloatingToggleRequested, [&] { ++fly; });
    QObject::connect(&tray, &TMainTray::ExitRequested, [&] { ++exit; });
    for (QAction* a : items)
        if (!a->isSeparator())
            a->trigger();
    // One of each shows that every item raises its own signal and that none raises another's or
    // fires twice.
    EXPECT_EQ(std::tuple(restore, fly, exit), std::tuple(1, 1, 1));
    tray.SetFloatingShown(true);
    EXPECT_EQ(items[1]->text(), "Закрыть плавающее окно");
    tray.SetFloatingShown(false);
    EXPECT_EQ(items[1]->text(), "Показать плавающее окно");
}

TEST_F(MainMenuFixture, MainFontIsAppliedAtStartAndBarButtonsFitTheirCaptions)
{
    // Set before the window exists, because the font is checked straight after construction,
    // without the window being shown.
    dir.Context().MainFontSize = 13;
    TfrmMain w;
    EXPECT_EQ(w.font().pointSize(), 13);
    QFont f(dir.Context().MainFont);
    f.setPointSize(13);
    const QFontMetrics metrics(f);
    for (const char* name : {"cmdFly", "cmdLogAutoShow"}) {
        auto* b = w.findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        // The button needs its caption's width in the main font plus 36 pixels: a caption 80 wide
        // asks for at least 116. The ampersand is removed first, as it is not drawn.
        EXPECT_GE(b->minimumWidth(), metrics.horizontalAdvance(plain(b->text())) + 36) << name;
    }
}
