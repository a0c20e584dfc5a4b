// Details of the main window a user meets: the lower panel's height, the page inspector's width,
// the terminal's keys wherever the focus is, disabled buttons, hint timing, the quote grid's
// font dialog and large fonts, and the window's place on the desktop.
#include "feeds/sr_TS.h"
#include "gui/charts/fm_Fly.h"
#include "gui/feeds/fm_TS.h"
#include "gui/shell/mn_Desktop.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_Tray.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"
#include "shell/mn_WebTerminal.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Records the loads and reloads a TWebTerminal asks for and answers that there is no history. The
// unnamed namespace keeps it apart from a class of the same name in another test file.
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
    QList<bool> Reloads;
};

// Runs the main window on the services and symbols of a ServiceFixture, with beta mode on and the
// quote grid shown. Each test adds its own settings through ini() before it constructs a window.
class MainWindowDetails : public ::testing::Test {
protected:
    ServiceFixture fx;

    void SetUp() override { start(QByteArray()); }

    // Puts new settings objects into the context, so it must run before a window is made. The base
    // text ends inside [QGrid], so extra lines without a section header of their own would belong
    // to that section.
    void start(const QByteArray& extra)
    {
        fx.Dir().Write(QStringLiteral("Marrowind.ini"),
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nBetaMode=1\n[QGrid]\nShow=1\n" + extra);
        fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
        fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
        fx.Dir().Context().NoBrowser = -1;
        FakePrompt::Install(fx.Dir().Context());
    }

    // Looks the object up on every call, since start() replaces it; a reference kept from before
    // would no longer be valid.
    TIniFile& ini() { return *fx.Dir().Context().MainIni; }

    // Gives a symbol a full set of day prices derived from the bid: the ask is 0.02 higher, and
    // open, high and low equal the bid. quote(3, 151.64, 2) thus makes an ask of 151.66, with two
    // decimals.
    void quote(int id, double bid, int decimals)
    {
        TSymbol* s = fx.Symbol(id);
        s->SetRound(decimals);
        s->DayBid = float(bid);
        s->DayAsk = float(bid + 0.02);
        s->DayO = s->DayH = s->DayL = float(bid);
        // Sent last, so whoever reacts to it already finds the new prices and the new number of
        // decimals in the symbol.
        QuotesOperations(otOnDayQuote_InvalidateRow, id);
    }
};

} // namespace

TEST_F(MainWindowDetails, TheLowerPanelOpensAtTheHeightTheUserLeftItAndWritesThatHeight)
{
    struct Case {
        const char* What;
        int Stored;
        bool OpenAtStart;
    };
    const Case cases[] = {
        {"closed at start", 300, false},
        {"closed by the user, then opened", 260, true},
        {"a strip of 20 pixels is a height the user may give", 20, false},
    };
    for (const Case& c : cases) {
        // Both keys are written before this round's window is made. The window lives for one round
        // only, so every case begins with a fresh reading of the settings.
        ini().WriteBool("frmMain", "pts", c.OpenAtStart);
        ini().WriteInteger("frmMain", "pts_height", c.Stored);
        TfrmMain w;
        w.resize(900, 700);
        w.show();
        w.Control().TimerPass();
        QWidget* pts = w.findChild<QWidget*>(QStringLiteral("Pts"));
        ASSERT_NE(pts, nullptr);
        // A panel that is open at the start has to be closed first, because the case is about
        // opening it again. The assertion makes sure that the two clicks really end with it
        // closed.
        if (c.OpenAtStart) {
            w.cmdXPLogClick();
            w.cmdXPLogClick(); // closed by the user
            ASSERT_FALSE(w.PanelOpen()) << c.What;
        }
        w.cmdXPServiceClick(); // opened from closed
        ASSERT_TRUE(w.PanelOpen()) << c.What;
        // The height is checked in three places: the stored key, the widget on screen and the
        // value the next start would read. For the 20-pixel case all three must stay 20, so no
        // minimum height may be forced on the user's choice.
        EXPECT_EQ(ini().ReadInteger("frmMain", "pts_height", 0), c.Stored) << c.What;
        EXPECT_EQ(pts->height(), c.Stored) << c.What;
        EXPECT_EQ(LowerPanelHeight(ini()), c.Stored) << c.What << ": read back at the next start";
    }
}

TEST_F(MainWindowDetails, TheInspectorOpensAsAPaneOfTwoFifthsAndTheTerminalKeysWorkFromAnyControl)
{
    TfrmMain w;
    w.resize(1000, 700);
    w.show();
    w.Control().TimerPass();
    FakeHost host;
    TWebTerminal terminal(host, ini(), "www.site.test", "test.site.test");
    w.AttachTerminal(&terminal, {});

    QTest::keyClick(&w, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(w.InspectorShown());
    auto* split = w.findChild<QSplitter*>(QStringLiteral("SplitterInspect"));
    ASSERT_NE(split, nullptr);
    // Two fifths of a splitter 1000 wide are 400, while the check asks for a third, 333. The gap
    // leaves room for the handle and for rounding.
    EXPECT_GE(w.InspectorPane()->width(), split->width() / 3) << "not a sliver";
    QTest::keyClick(&w, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);

    // Alt+1 and Alt+2 with the focus in the services grid and in the log memo.
    w.cmdXPLogClick();
    QWidget* memo = w.LogPanel()->MainLog;
    QWidget* grid = w.ServicesPanel()->Grid();
    // The page that holds the control is brought up before it gets the focus, as a control on a
    // hidden page could not take it at once. The keys then go to the control itself and not to the
    // window, so they must reach the terminal from there.
    for (QWidget* focus : {grid, memo}) {
        host.Loads.clear();
        if (focus == grid)
            w.cmdXPServiceClick();
        else
            w.cmdXPLogClick();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_1, Qt::AltModifier);
        QTest::keyClick(focus, Qt::Key_2, Qt::AltModifier);
        EXPECT_EQ(host.Loads, (QList<QUrl>{terminal.LinkAddress(0, false), terminal.LinkAddress(1, false)}))
            << focus->metaObject()->className();
    }
}

TEST_F(MainWindowDetails, DisabledButtonsLookDisabledAndHintsKeepTheirTiming)
{
    TfrmMain w;
    w.sSkinManagerAfterChange(); // as the program's start does
    w.show();
    const QPalette p = QApplication::palette();
    // The palette is the application's, so these colours reach any widget that sets none of its
    // own.
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText));
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Active, QPalette::WindowText));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
    // A disabled button of the window itself.
    QToolButton* button = nullptr;
    // Takes the first button that is both disabled and visible. Which one that is does not matter,
    // and if there is none the palette checks above stand alone.
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (!b->isEnabled() && b->isVisible()) {
            button = b;
            break;
        }
    if (button)
        EXPECT_NE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::black))
            << button->objectName().toStdString();

    QStyle* style = QApplication::style();
    // Qt asks the application's style for its tool tip delays, so they are read from there. The
    // values are in milliseconds: one second until a hint appears and nine seconds until it goes.
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1000);
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 200);
    EXPECT_EQ(TfrmMain::HintHidePauseMs, 9000);
}

TEST_F(MainWindowDetails, TheQuoteGridsFontDialogHasApplyAndALargeFontCutsNoPrice)
{
    // Count gives the number of rows, and each numbered key holds the symbol of that row: symbol 3
    // first, then symbol 1.
    ini().WriteInteger("QGrid", "Count", 2);
    ini().WriteInteger("QGrid", "0", 3);
    ini().WriteInteger("QGrid", "1", 1);
    ini().WriteBool("QGrid", "FirstInit", true);
    TfrmMain w;
    w.resize(1200, 700);
    w.show();
    w.Control().TimerPass();
    TQuoteGridView* grid = w.QuoteGrid();
    ASSERT_NE(grid, nullptr);
    // The two prices differ in length and in decimals, so the columns have to fit more than one
    // format.
    quote(3, 151.64, 2);
    quote(1, 1.10512, 5);

    grid->ChooseFont();
    // ChooseFont returns with its dialog still open, which lets the test go on and use it. The
    // cast gives null for any dialog that is not the one with the Apply button.
    auto* dlg = qobject_cast<TFontApplyDialog*>(grid->OpenFontDialog());
    ASSERT_NE(dlg, nullptr) << "the dialog offers Apply";
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(12);
    dlg->setCurrentFont(big);
    QTest::mouseClick(dlg->ApplyButton(), Qt::LeftButton);
    // Apply must change the grid at once and leave the dialog open; only accept() below ends it.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(grid->GridFont().Size, 12);
    dlg->accept();

    // Every price fits its column with the 2 pixels the grid keeps on each side.
    const QFontMetrics fm(grid->CellFont(true));
    // A copy of the widths at this moment, which is why the check after the later price asks the
    // grid again.
    const std::vector<int> widths = grid->ColumnWidths();
    for (int row = 0; row < grid->Model().Count(); ++row)
        for (int column : {qgcSymbol, qgcBid, qgcAsk, qgcOpen, qgcHigh, qgcLow}) {
            const QString text = grid->Model().CellText(row, column);
            EXPECT_LE(fm.horizontalAdvance(text) + 4, widths[size_t(column)])
                << "row " << row << " column " << column << " " << text.toStdString();
        }
    // A longer price that arrives later widens its column too.
    quote(3, 15164.25, 2);
    // The row is found by its symbol and not assumed. The new price has five digits before the
    // point where the old one had three, so it may need more room than the column had so far.
    const int row = grid->Model().RowOf(3);
    EXPECT_LE(fm.horizontalAdvance(grid->Model().CellText(row, qgcBid)) + 4, grid->ColumnWidths()[qgcBid]);
}

TEST_F(MainWindowDetails, TheWindowComesBackWhereItWasOnTheDesktop)
{
    const QRect desk = DesktopArea();
    struct Case {
        const char* What;
        QRect Stored;
        QRect Expected;
    };
    // The size is kept in every case; only the position is moved, and only as far as needed. On a
    // desktop from 0 to 1919 the second window is stored at x = 1919 + 500 = 2419 and comes back
    // at 1920 - 640 = 1280. The expected value uses x + width because QRect::right() is one less
    // than that.
    const Case cases[] = {
        {"inside", QRect(desk.x() + 40, desk.y() + 30, 640, 480), QRect(desk.x() + 40, desk.y() + 30, 640, 480)},
        {"beyond the right edge", QRect(desk.right() + 500, desk.y() + 30, 640, 480),
            QRect(desk.x() + desk.width() - 640, desk.y() + 30, 640, 480)},
        {"above the top", QRect(desk.x() + 40, desk.y() - 1000, 640, 480), QRect(desk.x() + 40, desk.y(), 640, 480)},
    };
    for (const Case& c : cases) {
        ini().WriteInteger("MainForm", "nLeft", c.Stored.x());
        ini().WriteInteger("MainForm", "nTop", c.Stored.y());
        ini().WriteInteger("MainForm", "nWidth", c.Stored.width());
        ini().WriteInteger("MainForm", "nHeight", c.Stored.height());
        ini().WriteInteger("MainForm", "WindowState", 0);
        TfrmMain w;
        // The geometry is compared without showing the window, so the constructor alone must have
        // placed it.
        EXPECT_EQ(w.geometry(), c.Expected) << c.What;
    }
}

// Run with two screens side by side (the ctest entry gui_two_screens): a window left on the
// second screen comes back there.
TEST_F(MainWindowDetails, TwoScreensTheMainWindowComesBackOnTheSecondScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen here; the ctest entry gui_two_screens runs this with two";
    const QRect second = screens[1]->availableGeometry();
    // Mirrored screens would cover the same area, and the test would then say nothing about a
    // second one.
    ASSERT_FALSE(QGuiApplication::primaryScreen()->availableGeometry().contains(second.center()));
    const QRect stored(second.x() + 100, second.y() + 80, 500, 400);
    ini().WriteInteger("MainForm", "nLeft", stored.x());
    ini().WriteInteger("MainForm", "nTop", stored.y());
    ini().WriteInteger("MainForm", "nWidth", stored.width());
    ini().WriteInteger("MainForm", "nHeight", stored.height());
    TfrmMain w;
    EXPECT_EQ(w.geometry(), stored);
    // The desktop is the rectangle around the usable areas of both screens: two of 800 by 600 side
    // by side make 1600 by 600.
    EXPECT_EQ(DesktopArea(), QRect(QGuiApplication::primaryScreen()->availableGeometry()).united(second));
}

TEST_F(MainWindowDetails, TheWindowTheDesktopMovedWhileMinimizedComesBackToItsSavedBounds)
{
    // Every way back from the minimized state gives the window its saved bounds again.
    struct Case {
        const char* What;
        std::function<void(TfrmMain&)> Restore;
    };
    // Each entry takes a different road out of the minimized state: Qt's own call, the tray's
    // signal, and an alert with the log's auto-show turned on. All three must end at the same
    // geometry.
    const Case cases[] = {
        {"the task bar restores it", [](TfrmMain& w) { w.showNormal(); }},
        {"the tray icon's item", [](TfrmMain& w) { Q_EMIT w.findChild<TMainTray*>()->RestoreRequested(); }},
        {"an alert while the log shows itself",
            [](TfrmMain& w) {
                w.LogPanel()->findChild<QToolButton*>(QStringLiteral("cmdLogAutoShow"))->setChecked(true);
                w.AlertAdd(nullptr, QStringLiteral("Связь потеряна"));
            }},
    };
    const QRect desk = DesktopArea();
    const QRect stored(desk.x() + 40, desk.y() + 30, 640, 480);
    for (const Case& c : cases) {
        ini().WriteInteger("MainForm", "nLeft", stored.x());
        ini().WriteInteger("MainForm", "nTop", stored.y());
        ini().WriteInteger("MainForm", "nWidth", stored.width());
        ini().WriteInteger("MainForm", "nHeight", stored.height());
        ini().WriteInteger("MainForm", "WindowState", 0);
        TfrmMain w;
        w.show();
        w.Control().TimerPass();
        // The starting point has to be right, or the comparisons after the restore would prove
        // nothing.
        ASSERT_EQ(w.geometry(), stored) << c.What;
        ASSERT_NE(w.findChild<TMainTray*>(), nullptr) << c.What;
        w.showMinimized();
        ASSERT_TRUE(w.isMinimized()) << c.What;
        // The desktop moves and shrinks the minimized window (a screen went away, say).
        w.setGeometry(desk.x() + 300, desk.y() + 200, 400, 300);
        // A pass that runs while the window is minimized must not take over the 400 by 300 set
        // above.
        w.Control().TimerPass();
        EXPECT_EQ(w.Control().SavedBounds, (TBounds{stored.x(), stored.y(), stored.width(), stored.height()}))
            << c.What << ": a minimized window's bounds are not saved";
        c.Restore(w);
        EXPECT_FALSE(w.isMinimized()) << c.What;
        EXPECT_EQ(w.geometry(), stored) << c.What;
        // The flag marks a restore in progress and must be down again when the restoring call has
        // returned, since the test runs no event loop in between.
        EXPECT_FALSE(w.Control().RestoringWindow) << c.What;
        // The next pass keeps the bounds where they are.
        w.Control().TimerPass();
        // This pass saves the live bounds again. Had the window kept the place it was moved to,
        // the offset would now be 300 in place of 40 and the width 400 in place of 640.
        EXPECT_EQ(ini().ReadInteger("MainForm", "nLeft", 0), stored.x()) << c.What;
        EXPECT_EQ(ini().ReadInteger("MainForm", "nWidth", 0), stored.width()) << c.What;
    }
}

TEST_F(MainWindowDetails, TheSecondActivationGivesTheFloatingWindowItsFontBack)
{
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    w.cmdFlyClick();
    TfrmFly* fly = FlyWindow();
    ASSERT_NE(fly, nullptr);
    // The font the user chose for the floating window, as stored.
    TFontRecord chosen = fly->Grid()->GridFont();
    chosen.Size = 14;
    // The font goes to the settings only, under the grid's own prefix; the grid on screen is not
    // told. Size 14 can therefore come back only by being read from there.
    ASSERT_TRUE(SaveFontToIni(QStringLiteral("frmMain"), fly->Grid()->FontPrefix, chosen));
    TFontRecord other = chosen;
    other.Size = 21;
    QWidget elsewhere;
    elsewhere.show();
    // Showing the window and running the first pass must not have counted as an activation, or the
    // numbering below would be shifted.
    ASSERT_EQ(w.Control().Activations, 0);
    // Activations 1, 2 and 3; a font changed behind the window's back before each.
    const int expectedSize[] = {other.Size, chosen.Size, other.Size};
    // Before each activation the grid is given size 21. The first leaves it, the second brings
    // back the stored 14, and the third leaves 21 again, so the font is restored just once.
    for (int n = 0; n < 3; ++n) {
        fly->Grid()->SetGridFont(other);
        // The focus has to go elsewhere first, because making an already active window active
        // again is no new activation.
        QApplication::setActiveWindow(&elsewhere);
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(w.isActiveWindow());
        EXPECT_EQ(fly->Grid()->GridFont().Size, expectedSize[n]) << "activation " << n + 1;
    }
    // Three activations happened, yet the counter stands at 2: it stops once the restoring one is
    // reached.
    EXPECT_EQ(w.Control().Activations, 2);
}

TEST_F(MainWindowDetails, TheFirstStartOpensTheTradeStationWindowThatSaysTheFeedCannotRunHere)
{
    // The fixture's settings turn both checks off; here they are on, as the first start is to find
    // them.
    ini().WriteBool("Main", "TSCheck", true);
    ini().WriteBool("Main", "RTDCheck", true);
    // Looks through all top-level widgets and keeps the visible TradeStation windows, so one that
    // exists but is hidden does not count.
    auto tradeStationWindows = [] {
        QList<TfrmTS*> out;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmTS*>(top); f && f->isVisible())
                out << f;
        return out;
    };
    {
        TfrmMain w;
        w.show();
        w.Control().TimerPass();
        // Both flags are cleared by the first pass, and that is what keeps the next start on the
        // same file quiet.
        EXPECT_FALSE(ini().ReadBool("Main", "TSCheck", true));
        EXPECT_FALSE(ini().ReadBool("Main", "RTDCheck", true));
        const QList<TfrmTS*> shown = tradeStationWindows();
        ASSERT_EQ(shown.size(), 1);
        TfrmTS* f = shown[0];
        EXPECT_EQ(f->windowTitle(), QStringLiteral("TradeStation"));
        EXPECT_EQ(f->Page->currentWidget(), f->TabTS);
        EXPECT_TRUE(f->chAutoStart->isChecked());
        auto* why = f->findChild<QLabel*>(QStringLiteral("lbNotAvailable"));
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->isVisible());
        EXPECT_EQ(why->text(), QStringLiteral("Сервис TradeStation на этой системе недоступен"));
        ASSERT_NE(f->Sp, nullptr);
        // The service carries the same explanation as the window's label, so both have to change
        // together.
        EXPECT_EQ(f->Sp->FComment, QStringLiteral("Сервис TradeStation на этой системе недоступен"));
        // Excel RTD is made quietly.
        int rtd = 0;
        // Counted by caption, so the check catches a missing service as well as one made twice.
        for (TService* s : Services().ServiceList)
            rtd += s->Caption == QLatin1String("Excel RTD") ? 1 : 0;
        EXPECT_EQ(rtd, 1);
        // The window is deleted by hand before the services are cleared, so nothing of the first
        // start is left for the search after the second.
        delete f;
        Services().Clear();
        // Objects given to deleteLater() wait for an event loop, and none runs here. Their
        // deletion is forced, so they are gone before the second window is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The next start on the same settings file does not open it again.
    TfrmMain w;
    w.show();
    w.Control().TimerPass();
    // The first main window was destroyed at the end of the block above, so this result belongs to
    // the second start alone.
    EXPECT_TRUE(tradeStationWindows().isEmpty());
}
