// The floating window driven as a user drives it (mouse and keys on the real widget, offscreen):
// switching it off and on again through the main window, columns that widen to their prices,
// moving it from its grid, dragging rows with Ctrl, the column chooser, and the first start's
// chart look.
#include "charts/mn_ChartTemplate.h"
#include "gui/charts/fm_ChartEditor.h"
#include "gui/charts/fm_Fly.h"
#include "gui/charts/fm_FlyChartView.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_Config.h"
#include "shell/mn_HintStep.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Shared ground for the tests: gtest builds a new fixture for each one, so the ini file, the clock
// and the symbols start the same way whatever ran before. A test then either makes a TfrmFly
// directly or goes through TfrmMain and fetches the window with FlyWindow(). Time is stepped with
// Clock().Advance() where mouse timing matters, while qWaitFor is kept for things the event loop
// delivers later.
class FlyBehaviour : public ::testing::Test {
protected:
    ServiceFixture fx;

    // The order counts: the ini text is on disk before the ini object is made over it, and the
    // clock is set before the quotes are put in. A test that needs other start values writes the
    // file again and replaces MainIni before it makes a window.
    void SetUp() override
    {
        // In [QGridFly] the keys 0, 1, 2 are row positions and their values are symbol ids, so the
        // rows start as {1, 2, 3}. ActSym is a symbol id as well, not a row. GridHeader is left
        // out on purpose of the default: without it the header row starts hidden.
        fx.Dir().Write(QStringLiteral("Marrowind.ini"),
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n[Fly]\nFlyChart=1\nLeft=100\nTop=100\n"
            "Width=322\nCHeight=150\n[QGridFly]\nCount=3\n0=1\n1=2\n2=3\nActSym=1\n");
        fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
        // Noon is two seconds after the time that quote() stamps on its prices, 11:59:58, so the
        // quotes lie just behind the test's present.
        fx.Dir().Clock().SetLocal(EncodeDateTime(2026, 12, 10, 12, 0, 0));
        quote(1, 1.10512, 5);
        quote(2, 1.27345, 5);
        quote(3, 155.123, 3);
    }

    // Gives a symbol one day quote in which open, high and low all equal the bid and the ask lies
    // 0.0002 above it. One call therefore makes the five price columns about equally long, which
    // the width tests build on. The price goes through float, so about seven significant digits
    // survive.
    void quote(int id, double bid, int decimals)
    {
        TSymbol* s = fx.Symbol(id);
        s->SetRound(decimals);
        s->DayBid = float(bid);
        s->DayAsk = float(bid + 0.0002);
        s->DayO = s->DayH = s->DayL = float(bid);
        s->DayDT = EncodeDateTime(2026, 12, 10, 11, 59, 58);
        // Comes after the fields are set, so whoever handles the operation finds the complete
        // quote. A test that changes a price while the window is shown depends on this call for
        // the column to widen.
        QuotesOperations(otOnDayQuote_InvalidateRow, id);
    }

    // Makes a new reader on the file at each call, apart from Context().MainIni, so a check looks
    // at what was saved and not at a value held by the window. Callers pass a default opposite to
    // the value they expect; a missing key then fails the check instead of passing it.
    TIniFile ini() { return TIniFile(fx.Dir().File(QStringLiteral("Marrowind.ini"))); }

    /// What a main window needs here: prompts answered by the test, a symbol file, no browser.
    void mainWindowContext()
    {
        // These settings belong to the context that TfrmMain works with, so the tests call this
        // before they make the main window.
        FakePrompt::Install(fx.Dir().Context());
        fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
        fx.Dir().Context().NoBrowser = -1;
    }

    /// The main window shown and the floating window switched on through it.
    static TfrmFly* switchedOn(TfrmMain& w)
    {
        // cmdFlyClick is a toggle, so this expects the floating window to be off; with the window
        // already on it would switch it off. The result may be null if nothing was made, and
        // callers assert on it before use.
        w.show();
        w.cmdFlyClick();
        return FlyWindow();
    }

    /// The middle of a data row's symbol cell (row 1-based).
    static QPoint rowPoint(TfrmFly& fly, int row)
    {
        // The row is 1-based as in SelectedRow() while the model counts from 0, so row 3 reads
        // model row 2. The point lies in the bid column and is in viewport coordinates, which is
        // why the mouse events built on it are sent to g->viewport() and not to the grid. Being
        // relative, it also stays right after the window has moved.
        TQuoteGridView* g = fly.Grid();
        const QRect r = g->visualRect(g->model()->index(row - 1, qgcBid));
        return r.center();
    }

    /// Every shown cell's text fits its column (with the padding the grid draws it with).
    static void expectEveryCellFits(TfrmFly& fly)
    {
        // Measures with the grid's own cell font and compares against the present widths, so it
        // can be called again after a font, a quote or the rows change. With no rows it checks
        // nothing. EXPECT is used in place of ASSERT so that one run reports more than the first
        // cell that is too long.
        TQuoteGridView* g = fly.Grid();
        const QFontMetrics fm(g->CellFont(true));
        const std::vector<int> widths = g->ColumnWidths();
        for (int row = 0; row < fly.GridModel().Count(); ++row)
            for (int column : {qgcSymbol, qgcBid, qgcAsk, qgcOpen, qgcHigh, qgcLow, qgcTime}) {
                // A width of 0 marks a hidden column, whose text has nothing to fit into.
                if (widths[size_t(column)] <= 0)
                    continue;
                const QString text = fly.GridModel().CellText(row, column);
                // The allowance differs by column: 2 pixels for the symbol, 6 for the time and 4
                // for the prices. A bid text 44 pixels wide thus needs a column of at least 48.
                const int pad = column == qgcSymbol ? 2 : column == qgcTime ? 6 : 4;
                EXPECT_LE(fm.horizontalAdvance(text) + pad, widths[size_t(column)])
                    << "row " << row << " column " << column << " text " << text.toStdString();
            }
    }
};

} // namespace

// Goes through the real button, the Esc key and the menu item, and after each switch compares two
// things: whether the window is visible and what FlyShow holds in the file. The two have to agree,
// because the next start goes by the stored value.
TEST_F(FlyBehaviour, EscThenToolbarButtonShowsItAtTheFirstPressAndFlyShowSurvives)
{
    FakePrompt::Install(fx.Dir().Context());
    fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
    fx.Dir().Context().NoBrowser = -1;
    TfrmMain w;
    w.show();
    // Found by object name, so the test depends on the button being called cmdFly. The assert is
    // needed because the pointer is used right after it.
    auto* button = w.findChild<QToolButton*>(QStringLiteral("cmdFly"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    TfrmFly* fly = FlyWindow();
    ASSERT_NE(fly, nullptr);
    ASSERT_TRUE(fly->isVisible());

    // Esc on the window switches it off through the main window's toggle.
    QApplication::setActiveWindow(fly);
    QTest::keyClick(fly, Qt::Key_Escape);
    EXPECT_FALSE(fly->isVisible());
    // Read with true as the default: a FlyShow that was not written would come back as true and
    // fail here.
    EXPECT_FALSE(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), true));

    // One press of the toolbar button brings it back.
    QTest::mouseClick(button, Qt::LeftButton);
    // The pointer from the first press is still used here: switching off hides the window object
    // and switching on shows the same one again.
    EXPECT_TRUE(fly->isVisible());
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false));

    // The window's own saves keep FlyShow as the main window wrote it, so it comes back at the
    // next start.
    fly->ToggleHeader();
    fly->SaveSettingsNow();
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false));

    // The menu's close item goes the same way.
    QAction* close = fly->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuFClose"));
    ASSERT_NE(close, nullptr);
    close->trigger();
    EXPECT_FALSE(fly->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(fly->isVisible());
    fly->SaveSettingsNow();
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false));
}

// Counts calls of the FocusBrowser hook. On and off with the main window shown give 2; the third
// toggle comes while it is minimised and must leave the count at 2.
TEST_F(FlyBehaviour, TheToggleGivesTheKeyboardBackToTheBrowserUnlessMinimized)
{
    FakePrompt::Install(fx.Dir().Context());
    fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
    fx.Dir().Context().NoBrowser = -1;
    TfrmMain w;
    int focused = 0;
    // The hook is replaced before the first toggle, so both early calls land in the counter and no
    // browser is needed.
    w.Control().Hooks.FocusBrowser = [&focused] { ++focused; };
    w.show();
    w.cmdFlyClick(); // on
    w.cmdFlyClick(); // off
    EXPECT_EQ(focused, 2);
    w.showMinimized();
    w.cmdFlyClick();
    EXPECT_EQ(focused, 2);
}

TEST_F(FlyBehaviour, ANewStartShowsTheWindowWhenFlyShowWasLeftOn)
{
    FakePrompt::Install(fx.Dir().Context());
    fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
    fx.Dir().Context().NoBrowser = -1;
    // Written before TfrmMain is made, as if the previous run had ended with the window on.
    fx.Dir().Context().MainIni->WriteBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), true);
    TfrmMain w;
    w.show();
    // The start-up step is run by hand instead of waiting for the main window's timer. It is this
    // pass that has to bring the floating window up, without a press of the button.
    w.Control().TimerPass();
    ASSERT_NE(FlyWindow(), nullptr);
    EXPECT_TRUE(FlyWindow()->isVisible());
}

TEST_F(FlyBehaviour, AFontChangeThenEveryPriceFitsAndTheWindowWidens)
{
    TfrmFly fly;
    fly.show();
    // A baseline with the starting font, so that a failure further down can be put down to the
    // font change or to the longer quote.
    expectEveryCellFits(fly);

    // The user picks a large grid font in the font dialog.
    QAction* fontItem = fly.PopupMenu()->findChild<QAction*>(QStringLiteral("cmdFontSelect"));
    ASSERT_NE(fontItem, nullptr);
    // The trigger returns while the dialog is still open, so the test can fetch it from the grid,
    // set its font and accept it as a user would.
    fontItem->trigger();
    QFontDialog* dlg = fly.Grid()->OpenFontDialog();
    ASSERT_NE(dlg, nullptr);
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(16);
    big.setItalic(false);
    big.setBold(false);
    dlg->setCurrentFont(big);
    dlg->accept();

    EXPECT_GE(fly.Grid()->GridFont().Size, 15);
    expectEveryCellFits(fly);
    // The width the window needs for its columns. Hidden columns add 0 to it.
    int sum = 0;
    for (int w : fly.Grid()->ColumnWidths())
        sum += w;
    // Offscreen the resize is done by the time accept() returns, so no wait is needed there. The
    // outcome of the wait is dropped because the check below it decides.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        (void)QTest::qWaitFor([&] { return fly.width() >= std::min(sum, 1500); }, 2000); // a real desktop resizes later
    // The screen caps the demand: with columns adding up to 900 pixels on a screen with 800
    // available, a width of 800 is enough.
    EXPECT_GE(fly.width(), std::min(sum, QGuiApplication::primaryScreen()->availableGeometry().width()))
        << "the window widens with its columns";
    // Three rows at the section height that the new font gave, one for each symbol in the ini.
    EXPECT_GE(fly.Grid()->height(), fly.Grid()->verticalHeader()->defaultSectionSize() * 3) << "no row cut off";

    // A quote with a longer price widens its column at once.
    quote(3, 12345.678, 3);
    expectEveryCellFits(fly);
    // A picture for a person to look at, made just when the variable names a file. It comes after
    // the checks, so it has no part in the result.
    if (qEnvironmentVariableIsSet("MARROWIND_FLY_SHOT")) {
        int now = 0;
        for (int w : fly.Grid()->ColumnWidths())
            now += w;
        (void)QTest::qWaitFor([&] { return fly.width() >= std::min(now, 1500); }, 2000);
        fly.grab().save(qEnvironmentVariable("MARROWIND_FLY_SHOT"));
    }
}

// Runs the same drag twice, with the chart under the grid and without it, because the grid is then
// the lower part of the window and its bottom strip behaves differently. The rows are compared as
// well, since a drag over the grid could also be taken for a row drag.
TEST_F(FlyBehaviour, ADragOnTheGridMovesTheWindowWithAndWithoutTheChart)
{
    TfrmFly fly;
    fly.show();
    TQuoteGridView* g = fly.Grid();
    for (bool chart : {true, false}) {
        // Toggled just when the state differs, so the test does not depend on which state the ini
        // gave the window.
        if (fly.Settings().Chart != chart)
            fly.ToggleChart();
        ASSERT_EQ(fly.Settings().Chart, chart);
        const QPoint from = rowPoint(fly, 1);
        // The start point has to lie above the grid's bottom 10 pixels; inside that strip a press
        // moves nothing while the chart is hidden, and the test would fail for the wrong reason.
        ASSERT_LT(from.y(), g->height() - 10);
        const QPoint before = fly.pos();
        QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
        // The test clock stands still unless it is stepped, so the time between press and move has
        // to be given. The step after the release does the same for the next press, which would be
        // ignored if it came too soon.
        fx.Dir().Clock().Advance(150);
        QTest::mouseMove(g->viewport(), from + QPoint(30, 20));
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, from + QPoint(30, 20));
        fx.Dir().Clock().Advance(150);
        // The release is given relative to the window, which has moved by then. A release that
        // moved the window once more would end at (60, 40) from the start instead of (30, 20).
        EXPECT_EQ(fly.pos(), before + QPoint(30, 20)) << (chart ? "chart shown" : "chart hidden");
        EXPECT_EQ(fly.GridModel().RowIDs(), (std::vector<int>{1, 2, 3})) << "no row moved";
    }

    // With the chart hidden, a press in the grid's bottom 10 pixels moves nothing.
    const QPoint low(20, g->height() - 4);
    const QPoint before = fly.pos();
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, g->viewport()->mapFrom(g, low));
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(g->viewport(), g->viewport()->mapFrom(g, low) + QPoint(30, 20));
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, g->viewport()->mapFrom(g, low) + QPoint(30, 20));
    EXPECT_EQ(fly.pos(), before);
}

// Compares the same gesture without and with Ctrl. After the row drag four places have to agree on
// the moved symbol: the row order, the selected row, the grid's current index and the chart's
// title; then the saved file is checked too.
TEST_F(FlyBehaviour, RowsDragOnlyWithCtrlAndTheChartFollowsTheSelectedRow)
{
    TfrmFly fly;
    fly.show();
    TQuoteGridView* g = fly.Grid();
    // A full second keeps the next press well apart from whatever mouse action came before it, so
    // it is not dropped as too early.
    fx.Dir().Clock().Advance(1000);

    // Without Ctrl: no row moves.
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, rowPoint(fly, 1));
    QTest::mouseMove(g->viewport(), rowPoint(fly, 3));
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, rowPoint(fly, 3));
    EXPECT_EQ(fly.GridModel().RowIDs(), (std::vector<int>{1, 2, 3}));
    fx.Dir().Clock().Advance(1000);

    // With Ctrl: GBPUSD (row 2) goes to row 3 and stays the selected row, chart and all.
    const QPoint from = rowPoint(fly, 2);
    const QPoint to = rowPoint(fly, 3);
    QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::ControlModifier, from);
    // The press alone already selects row 2, before there is a move. The row is therefore the
    // selected one when it starts to travel.
    EXPECT_EQ(fly.SelectedRow(), 2);
    // A short move starts the drag and the second one carries it to the target. QTest::mouseMove
    // takes no modifiers, so Ctrl is given with the press and the release.
    QTest::mouseMove(g->viewport(), from + QPoint(0, 3));
    QTest::mouseMove(g->viewport(), to);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::ControlModifier, to);
    // Row 2 is taken out and put in at place 3, so {1, 2, 3} becomes {1, 3, 2}.
    ASSERT_EQ(fly.GridModel().RowIDs(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(fly.SelectedRow(), 3);
    // The same row in the model's count from 0: SelectedRow() 3 is index 2.
    EXPECT_EQ(g->currentIndex().row(), 2);
    EXPECT_TRUE(fly.Chart()->Title().startsWith(QStringLiteral("GBPUSD"))) << fly.Chart()->Title().toStdString();
    fly.SaveSettingsNow();
    // The two keys hold the same number for different reasons. ActSym stores the selected symbol's
    // id, which is still 2 although its row is now 3; key 2 is the third row, and id 2 now stands
    // in it.
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("QGridFly"), QStringLiteral("ActSym"), 0), 2);
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("QGridFly"), QStringLiteral("2"), 0), 2);
}

// The grid's current index and the window's SelectedRow() are compared after each press, because
// the view could move its own current row on a right or middle press while the window keeps its
// selection.
TEST_F(FlyBehaviour, OnlyALeftPressSelectsARowAndTheRightOneBringsTheMenu)
{
    TfrmFly fly;
    fly.show();
    TQuoteGridView* g = fly.Grid();
    fly.SelectRow(1);
    ASSERT_EQ(fly.SelectedRow(), 1);
    const QString title = fly.Chart()->Title();
    fx.Dir().Clock().Advance(1000);
    // Row is where the press goes and Selected is the row that must be selected afterwards, both
    // counted from 1. What names the step in a failure message.
    struct Press {
        const char* What;
        Qt::MouseButton Button;
        int Row;
        int Selected;
    };
    // The steps build on each other. The first two leave row 1 selected, the left press moves the
    // selection to row 3, and the last one shows that a right press on row 1 does not bring it
    // back.
    const Press presses[] = {
        {"right press on row 3", Qt::RightButton, 3, 1},
        {"middle press on row 2", Qt::MiddleButton, 2, 1},
        {"left press on row 3", Qt::LeftButton, 3, 3},
        {"right press on row 1", Qt::RightButton, 1, 3},
    };
    for (const Press& p : presses) {
        QTest::mousePress(g->viewport(), p.Button, {}, rowPoint(fly, p.Row));
        QTest::mouseRelease(g->viewport(), p.Button, {}, rowPoint(fly, p.Row));
        fx.Dir().Clock().Advance(1000);
        EXPECT_EQ(fly.SelectedRow(), p.Selected) << p.What;
        EXPECT_EQ(g->currentIndex().row(), p.Selected - 1) << p.What << ": the grid shows the same row";
        // The stored title belongs to row 1, so it is comparable just while that row is still the
        // selected one.
        if (p.Selected == 1)
            EXPECT_EQ(fly.Chart()->Title(), title) << p.What << ": the chart stays";
    }
    // The right button's context-menu event opens the window's menu over the grid.
    const QPoint at = rowPoint(fly, 2);
    // The event carries the point twice, in the viewport's coordinates and on the screen, as a
    // context-menu event from the system would.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &menu);
    EXPECT_TRUE(fly.PopupMenu()->isVisible());
    // Hidden again so that no popup holds the mouse and the keyboard while the selection is
    // checked.
    fly.PopupMenu()->hide();
    EXPECT_EQ(fly.SelectedRow(), 3);
}

// Follows one check box from the editor through the drawn chart to the saved template and back:
// drawn at the click, written when the editor closes, and read again by the next editor.
TEST_F(FlyBehaviour, TheEditorsBorderBoxDrawsAFrameRoundTheChart)
{
    TfrmFly fly;
    fly.show();
    fly.OpenChartEditor();
    TChartEditor* editor = fly.ChartEditor();
    ASSERT_NE(editor, nullptr);
    auto* border = qobject_cast<QCheckBox*>(editor->FieldControl(QStringLiteral("BorderVisible")));
    ASSERT_NE(border, nullptr);
    ASSERT_FALSE(border->isChecked());
    // Grabs the chart anew at each call and reads one pixel on each edge. The points keep away
    // from the corners, where two edges meet: an image of 300 by 150 is read at (100, 0), (0, 75),
    // (299, 50) and (150, 149).
    auto edges = [&fly] {
        const QImage image = fly.Chart()->grab().toImage();
        std::vector<QColor> out;
        const int w = image.width(), h = image.height();
        for (const QPoint p : {QPoint(w / 3, 0), QPoint(0, h / 2), QPoint(w - 1, h / 3), QPoint(w / 2, h - 1)})
            out.push_back(image.pixelColor(p));
        return out;
    };
    for (const QColor& c : edges())
        EXPECT_NE(c, QColor(Qt::black)) << "no border yet";
    // Ticked: a black line on every edge, and the look keeps it.
    border->click();
    EXPECT_TRUE(fly.Chart()->Look().BorderVisible);
    for (const QColor& c : edges())
        EXPECT_EQ(c, QColor(Qt::black));
    // The close writes the default template, so the file is read after it.
    editor->close();
    TChartLook saved;
    ASSERT_TRUE(LoadChartFromFileCheck(saved, fx.Dir().File(QStringLiteral("Chart/FlyChartDefault.mvc"))));
    EXPECT_TRUE(saved.BorderVisible);
    // One turn of the event loop lets the closed editor be freed. Without it the next
    // OpenChartEditor() could meet the old one.
    QTest::qWait(0);
    // Unticked again: the border goes.
    fly.OpenChartEditor();
    // Fetched again because the earlier check box belonged to the editor that has been closed.
    border = qobject_cast<QCheckBox*>(fly.ChartEditor()->FieldControl(QStringLiteral("BorderVisible")));
    ASSERT_NE(border, nullptr);
    EXPECT_TRUE(border->isChecked());
    border->click();
    for (const QColor& c : edges())
        EXPECT_NE(c, QColor(Qt::black));
}

TEST_F(FlyBehaviour, TheColumnChooserSavesAndRefitsTheWindow)
{
    TfrmFly fly;
    fly.show();
    // Fits the window to its columns first, so that the width taken here is a fitted one and the
    // later difference comes from the hidden column.
    fly.AutoWidth(true);
    const int before = fly.width();
    const int high = fly.Grid()->ColumnWidths()[qgcHigh];
    ASSERT_GT(high, 0);

    QAction* columns = fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuColSelect"));
    ASSERT_NE(columns, nullptr);
    columns->trigger();
    TfrmSelect* choice = fly.Grid()->OpenChoice();
    ASSERT_NE(choice, nullptr);
    // The chooser lists the columns in the order of their numbers, so the column constant serves
    // as the item's index.
    QListWidgetItem* item = choice->List->item(qgcHigh);
    ASSERT_NE(item, nullptr);
    item->setCheckState(Qt::Unchecked);
    choice->cmdOk->click();

    EXPECT_EQ(fly.Grid()->ColumnWidths()[qgcHigh], 0);
    EXPECT_EQ(fly.GridModel().headerData(qgcStatus, Qt::Horizontal).toString(), " ");
    // With a window of 322 and a High column of 60 pixels the new width may be 267 at most: 322 -
    // 60, plus 5 for rounding at the edge.
    EXPECT_LE(fly.width(), before - high + 5) << "the window narrows with its columns";
    // The widths reach the file some time after the dialog closes, so the file is read again until
    // they do. The default of -1 keeps a missing key apart from a stored 0, which means hidden.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ini().ReadInteger(QStringLiteral("QGridFly2-grid"), QStringLiteral("5"), -1) == 0; }, 5000))
        << "the widths are saved";
}

// Shows when the custom template file comes into being: making the window does not write it, the
// first selected row does, and what is written is the look the chart already has.
TEST_F(FlyBehaviour, FirstStartKeepsTheDefaultLookAndSavesItAtTheFirstChart)
{
    // Replaces the fixture's ini with one that has no [Fly] section and no symbols. MainIni has to
    // be made again, since the present object was set up for the earlier text.
    fx.Dir().Write(QStringLiteral("Marrowind.ini"), "[Main]\nLang=0\n");
    fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
    const QString custom = FlyChartCustomFile(fx.Dir().Path());
    TfrmFly fly;
    EXPECT_FALSE(fly.Chart()->Look().GradientVisible) << "the default look";
    EXPECT_FALSE(QFileInfo::exists(custom)) << "no chart shown yet";

    // With one row and a selection the window has a chart to show, and this is the step that
    // creates the file.
    fly.GridModel().SetRowIDs({1});
    fly.SelectRow(1);
    ASSERT_TRUE(QFileInfo::exists(custom));
    TChartLook saved;
    // The load is laid over a look that SetFlyChartCustom has been through and not over a fresh
    // TChartLook.
    SetFlyChartCustom(saved);
    ASSERT_TRUE(LoadChartFromFileCheck(saved, custom));
    EXPECT_FALSE(saved.GradientVisible) << "the custom template holds the default look";
    EXPECT_FALSE(fly.Chart()->Look().GradientVisible);
}

// Activation and the stay-on-top step are driven by the event loop and a real timer here, so the
// test waits for them instead of stepping the test clock.
TEST_F(FlyBehaviour, SelectedRowIsBlueWhileActiveAndTheClockKeepsItOnTop)
{
    QWidget main;
    main.show();
    // Made on the heap because it has an owner: it goes when main is destroyed at the end of the
    // test, so there is no delete here.
    TfrmFly* fly = new TfrmFly(&main);
    fly->show();
    TQuoteGridView* g = fly->Grid();
    EXPECT_FALSE(g->ActiveHighlight());
    QApplication::setActiveWindow(fly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return g->ActiveHighlight(); }, 5000));
    // One pixel is enough, so white text on the row does not disturb it. The limits want a strong
    // blue: (0, 0, 255) counts, while (0, 120, 215) does not because its green is over 80.
    auto blueShown = [g] {
        const QImage shot = g->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.blue() > 200 && c.red() < 80 && c.green() < 80)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(blueShown()) << "the selected row is drawn blue while the window is active";

    // Another window active: the selected row goes back to black.
    QApplication::setActiveWindow(&main);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !g->ActiveHighlight(); }, 5000));
    EXPECT_FALSE(blueShown()) << "no blue row while the window is not active";

    // Taken before the minimise so that steps already counted do not pass for the one expected
    // now. The wait's outcome is dropped and the comparison after it decides.
    const int before = fly->GoTopCount();
    main.showMinimized();
    (void)QTest::qWaitFor([&] { return fly->GoTopCount() > before; }, 2000);
    EXPECT_GT(fly->GoTopCount(), before) << "the clock puts the window back on top";
}

TEST_F(FlyBehaviour, ChosenSymbolsWidenTheColumnsAndTheWindowFollows)
{
    TfrmFly fly;
    fly.show();
    fly.AutoWidth(true);
    // The symbol gets its price before it is chosen, so the long text is there when its row
    // appears. As a float the price becomes about 12345.6787; its last digit is off but its
    // length, which matters here, is the same.
    quote(5, 12345.6789, 4); // USDCHF, not in the window yet
    fly.ChooseSymbols();
    auto* choice = fly.findChild<TfrmSelect*>();
    ASSERT_NE(choice, nullptr);
    bool found = false;
    // Searched by name, so the test does not depend on where the list puts the symbol.
    for (int i = 0; i < choice->List->count(); ++i)
        if (choice->List->item(i)->text() == QStringLiteral("USDCHF")) {
            choice->List->item(i)->setCheckState(Qt::Checked);
            found = true;
        }
    ASSERT_TRUE(found);
    choice->cmdOk->click();
    // The new symbol goes behind the ones already shown and their order stays.
    ASSERT_EQ(fly.GridModel().RowIDs(), (std::vector<int>{1, 2, 3, 5}));
    expectEveryCellFits(fly);
    int sum = 0;
    for (int w : fly.Grid()->ColumnWidths())
        sum += w;
    // Both directions count: a window more than 5 pixels wider than its columns fails as well as
    // one that cuts them off.
    EXPECT_LE(std::abs(fly.width() - sum), 5) << "the window kept its fit to the columns";
}

TEST_F(FlyBehaviour, WithTheHeaderHiddenUpAndDownMoveTheSelectionOneRow)
{
    TfrmFly fly;
    fly.show();
    // The setting reads the other way round from its name: true means that the header row is
    // hidden.
    ASSERT_TRUE(fly.Settings().GridHeader) << "hidden at the first start";
    fly.SelectRow(1);
    fly.Grid()->setFocus();
    QTest::keyClick(fly.Grid(), Qt::Key_Down);
    EXPECT_EQ(fly.SelectedRow(), 2);
    EXPECT_TRUE(fly.Chart()->Title().startsWith(QStringLiteral("GBPUSD")));
    // Two presses from row 2: the first reaches row 3 and the second has nowhere to go, so the
    // selection neither leaves the grid nor wraps to the top.
    QTest::keyClick(fly.Grid(), Qt::Key_Down);
    QTest::keyClick(fly.Grid(), Qt::Key_Down);
    EXPECT_EQ(fly.SelectedRow(), 3) << "stops at the last row";
    QTest::keyClick(fly.Grid(), Qt::Key_Up);
    EXPECT_EQ(fly.SelectedRow(), 2);
    // The keypad's minus key selects the next longer window.
    const int before = fly.ChartModel().DefWin();
    QTest::keyClick(fly.Grid(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_GT(fly.ChartModel().DefWin(), before);
}

// The same press and move do different things by where they start on the chart: near the right
// edge the width changes, near the bottom the height, elsewhere the position. The last part checks
// the pause that has to lie between a release and the next press.
TEST_F(FlyBehaviour, TheChartsEdgesResizeAndItsBodyMovesTheWindow)
{
    TfrmFly fly;
    fly.show();
    QWidget* chart = fly.Chart();
    const QRect before = fly.geometry();

    // The right 10 pixels: the width follows.
    const QPoint right(chart->width() - 3, chart->height() / 2);
    QTest::mousePress(chart, Qt::LeftButton, {}, right);
    QTest::mouseMove(chart, right + QPoint(40, 0));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, right + QPoint(40, 0));
    EXPECT_EQ(fly.width(), before.width() + 40);
    fx.Dir().Clock().Advance(1000);

    // The bottom 10 pixels: the height follows.
    const QPoint bottom(chart->width() / 2, chart->height() - 3);
    QTest::mousePress(chart, Qt::LeftButton, {}, bottom);
    QTest::mouseMove(chart, bottom + QPoint(0, 30));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, bottom + QPoint(0, 30));
    EXPECT_EQ(fly.height(), before.height() + 30);
    fx.Dir().Clock().Advance(1000);

    // A press right after a release is ignored.
    const QPoint middle(chart->width() / 2, chart->height() / 2);
    const QPoint at = fly.pos();
    QTest::mousePress(chart, Qt::LeftButton, {}, middle);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(chart, middle + QPoint(25, 15));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, middle + QPoint(25, 15));
    EXPECT_EQ(fly.pos(), at + QPoint(25, 15)) << "the chart's body moves the window";
    const QPoint moved = fly.pos();
    // The 50 ms run from the release just above. Elsewhere in these tests a press 150 ms after a
    // release is accepted, so the limit lies between the two.
    fx.Dir().Clock().Advance(50);
    QTest::mousePress(chart, Qt::LeftButton, {}, middle);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(chart, middle + QPoint(25, 15));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, middle + QPoint(25, 15));
    EXPECT_EQ(fly.pos(), moved) << "a press 50 ms after a release is ignored";
}

// Goes there and back: the double click shows the header row, the menu item hides it again, and
// the grid must return to exactly the height it had.
TEST_F(FlyBehaviour, ADoubleClickTogglesTheHeaderRowAndTheWindowFitsIt)
{
    TfrmFly fly;
    fly.show();
    TQuoteGridView* g = fly.Grid();
    ASSERT_FALSE(g->horizontalHeader()->isVisible()) << "[Fly] GridHeader defaults to hidden";
    const int gridBefore = g->height();
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, rowPoint(fly, 1));
    EXPECT_TRUE(g->horizontalHeader()->isVisible());
    // False stands for a shown header, as the setting is true while it is hidden. The menu's check
    // mark runs the other way and is set while the header shows.
    EXPECT_FALSE(fly.Settings().GridHeader);
    EXPECT_EQ(g->height(), gridBefore + g->horizontalHeader()->height()) << "the grid grows by the header row";
    QAction* header = fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isChecked());
    header->trigger();
    EXPECT_FALSE(g->horizontalHeader()->isVisible());
    EXPECT_EQ(g->height(), gridBefore);
}

// Walks through a whole editing session. Changes go to the chart at once but to the file at the
// close, so the template is read twice: before the close it must still hold another colour, and
// afterwards it must equal the chart's look.
TEST_F(FlyBehaviour, CtrlPressOnTheChartOpensTheEditorAndItsCloseSavesTheDefaultTemplate)
{
    TfrmFly fly;
    fly.show();
    QWidget* chart = fly.Chart();
    const QPoint middle(chart->width() / 2, chart->height() / 2);
    // A reference and not a copy, so each Contains() asks the list as it is at that moment.
    const auto& topForms = fx.Dir().Context().Windows.TopFormList;

    // A plain press starts a window move, no editor.
    const QPoint at = fly.pos();
    QTest::mousePress(chart, Qt::LeftButton, {}, middle);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(chart, middle + QPoint(10, 5));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, middle + QPoint(10, 5));
    EXPECT_EQ(fly.pos(), at + QPoint(10, 5));
    EXPECT_EQ(fly.ChartEditor(), nullptr);
    fx.Dir().Clock().Advance(1000);

    // Ctrl + press opens the editor, kept above the main window while shown; the window stays.
    const QPoint still = fly.pos();
    QTest::mousePress(chart, Qt::LeftButton, Qt::ControlModifier, middle);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(chart, middle + QPoint(10, 5));
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::ControlModifier, middle + QPoint(10, 5));
    TChartEditor* editor = fly.ChartEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->isModal());
    EXPECT_TRUE(topForms.Contains(editor));
    EXPECT_EQ(fly.pos(), still) << "a Ctrl press on the chart moves nothing";

    // The user changes the background colour through the colour button; the chart follows.
    auto* colorButton = qobject_cast<QPushButton*>(editor->FieldControl(QStringLiteral("Color")));
    ASSERT_NE(colorButton, nullptr);
    QTest::mouseClick(colorButton, Qt::LeftButton);
    QColorDialog* colors = editor->OpenColorDialog();
    ASSERT_NE(colors, nullptr);
    colors->setCurrentColor(QColor(0x33, 0x66, 0x99));
    colors->accept();
    // Red is the high byte: the parts 0x33, 0x66 and 0x99 make 0x336699.
    EXPECT_EQ(fly.Chart()->Look().Color, 0x336699u);
    // A number field: the line width.
    auto* width = qobject_cast<QSpinBox*>(editor->FieldControl(QStringLiteral("LineWidth")));
    ASSERT_NE(width, nullptr);
    width->setValue(3);
    EXPECT_EQ(fly.Chart()->Look().LineWidth, 3);
    // A named choice: the gradient's direction.
    auto* direction = qobject_cast<QComboBox*>(editor->FieldControl(QStringLiteral("GradientDirection")));
    ASSERT_NE(direction, nullptr);
    // The text is checked at index 2 before that index is chosen, because the index itself is what
    // the look stores.
    ASSERT_EQ(direction->count(), 4);
    EXPECT_EQ(direction->itemText(2), QStringLiteral("Слева направо"));
    direction->setCurrentIndex(2);
    EXPECT_EQ(fly.Chart()->Look().GradientDirection, 2);

    const QString defaultFile = fx.Dir().File(QStringLiteral("Chart/FlyChartDefault.mvc"));
    TChartLook before;
    ASSERT_TRUE(LoadChartFromFileCheck(before, defaultFile));
    EXPECT_NE(before.Color, 0x336699u) << "nothing is saved while the editor is open";
    if (qEnvironmentVariableIsSet("MARROWIND_EDITOR_SHOT")) {
        editor->adjustSize();
        editor->grab().save(qEnvironmentVariable("MARROWIND_EDITOR_SHOT"));
        fly.grab().save(qEnvironmentVariable("MARROWIND_EDITOR_SHOT") + QStringLiteral(".fly.png"));
    }

    editor->close();
    EXPECT_FALSE(topForms.Contains(editor));
    TChartLook saved;
    ASSERT_TRUE(LoadChartFromFileCheck(saved, defaultFile));
    EXPECT_EQ(saved.Color, 0x336699u);
    EXPECT_EQ(saved.LineWidth, 3);
    EXPECT_EQ(saved.GradientDirection, 2);
    EXPECT_EQ(saved, fly.Chart()->Look());
    QTest::qWait(0); // the closed editor is freed on the next turn
    EXPECT_EQ(fly.ChartEditor(), nullptr);
}

// Follows the hint counter through its steps: 1 when a hint is shown, 2 after the first move, and
// back to 0 with the hint gone after the second. Activating the window puts it to 0 as well.
TEST_F(FlyBehaviour, HintsShowOnlyWithConfHintAndGoAtTheSecondMouseMoveOverTheWindow)
{
    FakePrompt::Install(fx.Dir().Context());
    fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
    fx.Dir().Context().NoBrowser = -1;
    TfrmMain w; // the application's show-hint
    TfrmFly fly;
    fly.show();
    QApplication::setActiveWindow(&fly);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fly)); // (an activation takes a shown hint away)
    QWidget* chart = fly.Chart();
    // The hint needs a text, since an empty tool tip is not shown at all.
    chart->setToolTip(QStringLiteral("EURUSD"));
    const QPoint p(chart->width() / 2, chart->height() / 2);
    // Sends the help event straight to the chart, so the test need not rest the mouse and wait for
    // Qt's tool-tip delay.
    auto showHint = [&] {
        QHelpEvent e(QEvent::ToolTip, p, chart->mapToGlobal(p));
        QApplication::sendEvent(chart, &e);
    };
    // The counter is shared through HintStep(), so it is set to 0 before the first check reads it.
    HintStep().Reset();

    fx.Dir().Context().Config().ConfHint = false;
    showHint();
    EXPECT_FALSE(QToolTip::isVisible()) << "with hints off the hint is not shown";

    fx.Dir().Context().Config().ConfHint = true;
    showHint();
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(HintStep().Step(), 1);
    QTest::mouseMove(chart, p + QPoint(3, 0));
    EXPECT_EQ(HintStep().Step(), 2);
    EXPECT_TRUE(QToolTip::isVisible()) << "the first move keeps the hint";
    QTest::mouseMove(chart, p + QPoint(6, 0));
    EXPECT_EQ(HintStep().Step(), 0);
    // Qt takes a tool tip down with a short delay, so its disappearance is waited for, while the
    // counter is checked at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) << "the second move hides it";

    // Activating the floating window sets the step back to 0.
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(fly.isActiveWindow());
    showHint();
    EXPECT_EQ(HintStep().Step(), 1);
    QApplication::setActiveWindow(&fly);
    ASSERT_TRUE(fly.isActiveWindow());
    EXPECT_EQ(HintStep().Step(), 0);
    // The tool tip belongs to the application and not to this window, so it is taken down before
    // the test ends.
    QToolTip::hideText();
}

// Tells the three ways out of a choice apart: Apply takes it and leaves the dialog open, Cancel
// drops what was picked after the last Apply, and OK takes it and closes.
TEST_F(FlyBehaviour, TheFontDialogsApplyButtonAppliesWhileTheDialogStaysOpen)
{
    TfrmFly fly;
    fly.show();
    // Changes just the dialog's choice. Nothing reaches the grid or the chart until Apply or OK.
    auto pick = [](TFontApplyDialog* dlg, int points) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(points);
        dlg->setCurrentFont(f);
    };

    // The grid font: Apply saves and applies it, the window refits, the dialog stays.
    fly.PopupMenu()->findChild<QAction*>(QStringLiteral("cmdFontSelect"))->trigger();
    auto* grid = qobject_cast<TFontApplyDialog*>(fly.Grid()->OpenFontDialog());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->ApplyButton(), nullptr);
    pick(grid, 14);
    QTest::mouseClick(grid->ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(fly.Grid()->GridFont().Size, 14);
    if (qEnvironmentVariableIsSet("MARROWIND_FONT_SHOT"))
        grid->grab().save(qEnvironmentVariable("MARROWIND_FONT_SHOT"));
    TFontRecord stored;
    // Reads the font back from the ini, to show that Apply saves it as well as using it.
    LoadFontFromIni("frmMain", "fdlg2", stored);
    EXPECT_EQ(stored.Size, 14);
    expectEveryCellFits(fly);
    // Cancel closes; what was applied stays applied.
    pick(grid, 18);
    grid->reject();
    EXPECT_FALSE(grid->isVisible());
    EXPECT_EQ(fly.Grid()->GridFont().Size, 14);

    // The chart font: Apply sets the axes' and the title's font; OK applies and closes.
    fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuCFont"))->trigger();
    auto* chart = fly.findChild<TFontApplyDialog*>(QStringLiteral("fdlg"));
    ASSERT_NE(chart, nullptr);
    pick(chart, 12);
    QTest::mouseClick(chart->ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(fly.Chart()->Look().AxisFontSize, 12);
    EXPECT_EQ(fly.Chart()->Look().TitleFontSize, 12); // the title takes the same size
    pick(chart, 10);
    chart->accept();
    EXPECT_FALSE(chart->isVisible());
    EXPECT_EQ(fly.Chart()->Look().AxisFontSize, 10);
}

// Checks the header row by its pixels: a light frame on the left and top, a dark one on the right
// and bottom, the palette's window colour inside, and a caption just where the column has room for
// it.
TEST_F(FlyBehaviour, TheHeaderRowIsFramedInTheMainWindowsColourWithCaptionsAboveThreePixels)
{
    TfrmFly fly;
    fly.show();
    TQuoteGridView* g = fly.Grid();
    fly.ToggleHeader();
    QHeaderView* header = g->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    // A font 13 pixels high gives a header of 18. The rows take the full text height from the font
    // metrics instead, so the two heights are worked out in different ways.
    EXPECT_EQ(header->height(), QFontInfo(g->font()).pixelSize() + 5) << "|font height| + 5";
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), QFontMetrics(g->font()).height()) << "rows: the text height";

    std::vector<int> widths = g->ColumnWidths();
    widths[qgcAsk] = 3; // too narrow for its caption
    widths[qgcOpen] = 40;
    g->SetColumnWidths(widths);
    // Grabbed after the widths are set, since the sections measured below have to match the
    // picture.
    const QImage image = header->grab().toImage();
    const QColor background = QApplication::palette().color(QPalette::Window);
    auto section = [&](int column) {
        return QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
    };
    // Leaves out the one-pixel frame and looks for a pixel that differs from the background.
    // QRect::right() is the last column inside the rectangle, so a section 3 pixels wide has one
    // inner column, x = left + 1.
    auto interiorIsPlain = [&](const QRect& r) {
        for (int x = r.left() + 1; x < r.right(); ++x)
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                if (image.pixelColor(x, y) != background)
                    return false;
        return true;
    };
    const QRect open = section(qgcOpen);
    EXPECT_EQ(image.pixelColor(open.left(), open.center().y()), QColor(Qt::white)) << "white on the left";
    EXPECT_EQ(image.pixelColor(open.center().x(), 0), QColor(Qt::white)) << "white at the top";
    EXPECT_EQ(image.pixelColor(open.right(), open.center().y()), QColor(0x808080)) << "grey on the right";
    EXPECT_EQ(image.pixelColor(open.center().x(), open.bottom()), QColor(0x808080)) << "grey at the bottom";
    // Two pixels in from the upper right corner: past the frame and clear of the caption.
    EXPECT_EQ(image.pixelColor(open.right() - 2, open.top() + 2), background) << "the main window's colour";
    EXPECT_FALSE(interiorIsPlain(open)) << "a 40-pixel column shows its caption";
    EXPECT_TRUE(interiorIsPlain(section(qgcAsk))) << "a 3-pixel column shows no caption";
    if (qEnvironmentVariableIsSet("MARROWIND_HEADER_SHOT"))
        fly.grab().save(qEnvironmentVariable("MARROWIND_HEADER_SHOT"));

    // A new grid font: the header row follows it.
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(16);
    fly.PopupMenu()->findChild<QAction*>(QStringLiteral("cmdFontSelect"))->trigger();
    QFontDialog* dlg = fly.Grid()->OpenFontDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->setCurrentFont(big);
    dlg->accept();
    EXPECT_EQ(header->height(), QFontInfo(g->font()).pixelSize() + 5);
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), QFontMetrics(g->font()).height());
}

// Runs the same press twice, before and after the start-up pass, and tells the two apart by the
// log: one of the two lines must be there and the other must not.
TEST_F(FlyBehaviour, AWindowSwitchedOnWhileTheProgramStartsLeavesTheHistoryToTheDatabasesStart)
{
    FakePrompt::Install(fx.Dir().Context());
    fx.Dir().Context().SymIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.sym")));
    fx.Dir().Context().NoBrowser = -1;
    // Left off so that the start-up pass does not show the window itself. The window must come
    // from the press below, in both rounds.
    fx.Dir().Context().MainIni->WriteBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false);
    // Set before the main window is made, so the lines are already let through when the window is
    // created.
    fx.Dir().Context().LogMode = 2; // debug lines in the main log
    const QString skipped
        = QStringLiteral("Создание плавающего окна при запуске программы, загрузка истории не производится");
    const QString loading = QStringLiteral("Создание плавающего окна при его первом включении, загрузка истории");
    // Each round has its own main window. It is destroyed at the end of the round and takes the
    // floating window along, so the second press creates the window anew and logs again.
    for (bool startingUp : {true, false}) {
        TfrmMain w;
        // The pass ends the start-up state; without it the press still counts as part of the
        // start.
        if (!startingUp)
            w.Control().TimerPass();
        ASSERT_EQ(w.Control().StartingUp, startingUp);
        w.cmdFlyClick(); // the toolbar button or Ctrl+Alt+Q
        ASSERT_NE(FlyWindow(), nullptr);
        auto* log = w.findChild<QPlainTextEdit*>(QStringLiteral("MainLog"));
        ASSERT_NE(log, nullptr);
        const QString text = log->toPlainText();
        EXPECT_EQ(text.contains(skipped), startingUp) << startingUp;
        EXPECT_EQ(text.contains(loading), !startingUp) << startingUp;
    }
}

// The dialogs have to be in TopFormList while open and out of it once closed, whichever way they
// are closed, so the list is read before and after both an accept and a reject.
TEST_F(FlyBehaviour, TheChartMenusColoursAndTemplateDialogAreKeptAboveTheMainWindow)
{
    TfrmFly fly;
    fly.show();
    const auto& topForms = fx.Dir().Context().Windows.TopFormList;
    auto colourItem = [&](const char* item, const QColor& chosen) {
        fly.PopupMenu()->findChild<QAction*>(QLatin1String(item))->trigger();
        auto* dlg = fly.findChild<QColorDialog*>(QStringLiteral("CColor"));
        // Inside a lambda a failed ASSERT leaves just the lambda, and the test goes on with the
        // checks after the call.
        ASSERT_NE(dlg, nullptr) << item;
        EXPECT_TRUE(topForms.Contains(dlg)) << item;
        dlg->setCurrentColor(chosen);
        dlg->accept();
        EXPECT_FALSE(topForms.Contains(dlg)) << item;
        // Lets the closed dialog go before the next item is tried; otherwise findChild could
        // return the old one under the same name.
        QTest::qWait(0); // the closed dialog is freed
    };

    // Background colour: the chart takes it without a gradient, and it becomes the default look.
    colourItem("mnuChartBGColor", QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(fly.Chart()->Look().Color, 0x204060u);
    EXPECT_FALSE(fly.Chart()->Look().GradientVisible);
    TChartLook saved;
    ASSERT_TRUE(LoadChartFromFileCheck(saved, fx.Dir().File(QStringLiteral("Chart/FlyChartDefault.mvc"))));
    EXPECT_EQ(saved.Color, 0x204060u);
    // Line colour: the selected symbol's line takes it, not the chart's default line colour.
    if (fly.SelectedLine()) {
        const uint32_t before = fly.Chart()->Look().LineColor;
        colourItem("mnuCColor", QColor(0x00, 0x80, 0x00));
        EXPECT_EQ(fly.SelectedLine()->Color, std::optional<uint32_t>(0x008000u));
        EXPECT_EQ(fly.Chart()->Look().LineColor, before);
    } else {
        fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuCColor"))->trigger();
        EXPECT_EQ(fly.findChild<QColorDialog*>(QStringLiteral("CColor")), nullptr);
    }

    // The template dialog: "Открыть", our files, preset with the default template.
    fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuChartTemplate"))->trigger();
    auto* open = fly.findChild<QFileDialog*>(QStringLiteral("OpenDialog"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(topForms.Contains(open));
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Открыть"));
    EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("Marrowind chart template (*.mvc)")});
    EXPECT_EQ(open->defaultSuffix(), QStringLiteral("mvc"));
    open->reject();
    EXPECT_FALSE(topForms.Contains(open));
}

// A press and a release at one point, with no move between them, is enough to bring the window to
// the front and put the keyboard in the grid, although the click was on the chart.
TEST_F(FlyBehaviour, AReleaseActivatesTheWindowAndGivesTheGridTheFocus)
{
    TfrmFly fly;
    fly.show();
    QWidget other;
    other.show();
    // Another window is active first, so that the later activation can come from the click alone.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(fly.isActiveWindow());
    QWidget* chart = fly.Chart();
    const QPoint middle(chart->width() / 2, chart->height() / 2);
    QTest::mousePress(chart, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&fly));
    EXPECT_TRUE(fly.Grid()->hasFocus());
}

TEST_F(FlyBehaviour, TheMainWindowItemAndItsSeparatorShowOnlyWhileTheMainWindowIsMinimised)
{
    mainWindowContext();
    TfrmMain w;
    TfrmFly* fly = switchedOn(w);
    ASSERT_NE(fly, nullptr);
    QMenu* menu = fly->PopupMenu();
    // The two items are taken by their place in the menu, so the name and the separator are
    // checked first; the indexes below would otherwise mean other items.
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 2);
    ASSERT_EQ(items[0]->objectName(), QStringLiteral("mnuShowMainWindow"));
    ASSERT_TRUE(items[1]->isSeparator());

    // The return to false matters: the items must be hidden again after they have been shown once.
    for (bool minimised : {false, true, false}) {
        if (minimised)
            w.showMinimized();
        else
            w.showNormal();
        // The items are set when the menu is about to open. Emitting the signal runs that step
        // without a popup on the screen.
        Q_EMIT menu->aboutToShow();
        EXPECT_EQ(items[0]->isVisible(), minimised) << minimised;
        EXPECT_EQ(items[1]->isVisible(), minimised) << minimised;
    }

    // The item (key Q) restores the main window.
    w.showMinimized();
    Q_EMIT menu->aboutToShow();
    items[0]->trigger();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

// Three things have to stay together: the shortcut's enabled state, the item's check mark and the
// stored [Fly] HotKey.
TEST_F(FlyBehaviour, TheHotKeyItemSwitchesTheMainWindowsKeyAndIsKept)
{
    mainWindowContext();
    // Has to be stored before the main window is made, because the shortcut takes its first state
    // from it.
    fx.Dir().Context().MainIni->WriteBool(QStringLiteral("Fly"), QStringLiteral("HotKey"), false);
    TfrmMain w;
    // Offscreen there is no desktop-wide grab: the main window's key works while the program
    // has the focus. It follows [Fly] HotKey from the start, before the window is ever made.
    QShortcut* key = nullptr;
    // Found by its key sequence among the main window's shortcuts.
    for (QShortcut* s : w.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q))
            key = s;
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->isEnabled());
    TfrmFly* fly = switchedOn(w);
    ASSERT_NE(fly, nullptr);
    auto* item = fly->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuHotKey"));
    ASSERT_NE(item, nullptr);
    // The creation makes the key follow [Fly] HotKey, and the check mark with it.
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(key->isEnabled());

    // Starts with true because the key is off at this point, so the first trigger switches it on
    // and the second off.
    for (bool on : {true, false}) {
        item->trigger();
        EXPECT_EQ(item->isChecked(), on);
        EXPECT_EQ(key->isEnabled(), on);
        fly->SaveSettingsNow();
        // The default is the opposite of the expected value, so a key that was not saved fails in
        // both rounds.
        EXPECT_EQ(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("HotKey"), !on), on);
    }
}

// Covers both ways of changing the flag: directly through SetOnTop, which must leave the window
// shown, and through the toggle, which hides it as well. The geometry must survive both.
TEST_F(FlyBehaviour, SwitchingOffTakesTheWindowOutOfTheTopmostOnesWithoutMovingIt)
{
    mainWindowContext();
    TfrmMain w;
    TfrmFly* fly = switchedOn(w);
    ASSERT_NE(fly, nullptr);
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect placed = fly->geometry();
    // In Qt, changing a visible widget's window flags hides it and may place it anew, so
    // visibility and geometry are checked along with the flag.
    fly->SetOnTop(false);
    EXPECT_FALSE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(fly->isVisible()) << "only the stacking changes";
    EXPECT_EQ(fly->geometry(), placed);
    fly->SetOnTop(true);
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(fly->geometry(), placed);

    w.cmdFlyClick(); // off
    EXPECT_FALSE(fly->isVisible());
    EXPECT_FALSE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.cmdFlyClick(); // on again
    EXPECT_TRUE(fly->isVisible());
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(fly->geometry(), placed);
}

TEST_F(FlyBehaviour, ACorrectedDownloadDropsTheLiveTicksOfTheWindowsLines)
{
    // The history download service tells the window after every loaded file; only a corrected
    // file (queue mode 3, not from the cache) drops the live ticks, and the chart is shown anew.
    auto* download = fx.Make<TsrHistoryServer>(4);
    TfrmFly fly;
    TTickLineSeries& line = fly.ChartModel().ChartMake(*fx.Symbol(1));
    const TDateTime now = fx.Dir().Clock().NowLocal();
    // A database bar at 11:50 and a live tick at 11:59. The live tick is the later one, so
    // dropping it must bring the end of the time axis back.
    line.AddDBTick(now - 10 * OneMinute, 1.1, 1.2, 1.0, 1.15, true);
    line.AddRTTick(now - OneMinute, 1.3, true);
    const TDateTime today = EncodeDate(2026, 12, 10);
    fly.ChartShow(); // the time axis ends at the live tick
    const int64_t axisEnd = fly.ChartModel().MaxMs();

    // Each of these two signals misses one condition: the first has mode 3 but comes from the
    // cache, the second is not from the cache but has mode 1.
    Q_EMIT download->TicksToClear(today, 3, true);
    Q_EMIT download->TicksToClear(today, 1, false);
    EXPECT_EQ(line.RTTicks().Count(), 1u) << "a cached file or another queue keeps them";

    Q_EMIT download->TicksToClear(today, 3, false);
    EXPECT_TRUE(line.RTTicks().Empty());
    // The one bar gives four points, one for each of its prices 1.1, 1.2, 1.0 and 1.15; the live
    // tick's point is gone.
    EXPECT_EQ(line.Points().size(), 4u) << "the line is the database bar's points again";
    EXPECT_LT(fly.ChartModel().MaxMs(), axisEnd) << "shown anew: the axis ends at the bar";
}

// The keys go to the grid and not to the window, since the grid has the focus in daily use and
// could keep letters for itself.
TEST_F(FlyBehaviour, TheMenusKeysWorkWhileTheGridHasTheFocus)
{
    TfrmFly fly;
    fly.show();
    QApplication::setActiveWindow(&fly);
    fly.Grid()->setFocus();
    // Window lengths by their keys (H, 1, 2, 3, 5), the chart on and off (C).
    const std::vector<std::pair<Qt::Key, int>> lengths{
        {Qt::Key_H, 60}, {Qt::Key_1, 1440}, {Qt::Key_2, 2880}, {Qt::Key_3, 4320}, {Qt::Key_5, 7200}};
    for (const auto& [key, minutes] : lengths) {
        QTest::keyClick(fly.Grid(), key);
        EXPECT_EQ(fly.ChartModel().DefWin(), minutes) << minutes;
    }
    const bool chart = fly.Settings().Chart;
    // Pressed twice, so both directions are checked and the window ends as it began.
    QTest::keyClick(fly.Grid(), Qt::Key_C);
    EXPECT_EQ(fly.Settings().Chart, !chart);
    QTest::keyClick(fly.Grid(), Qt::Key_C);
    EXPECT_EQ(fly.Settings().Chart, chart);
    // S opens the symbol choice, T the template dialog (each takes the keyboard: the window's
    // keys act again once the window is the active one).
    QTest::keyClick(fly.Grid(), Qt::Key_S);
    TfrmSelect* choice = fly.findChild<TfrmSelect*>();
    ASSERT_NE(choice, nullptr);
    choice->reject();
    QApplication::setActiveWindow(&fly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &fly; }, 5000));
    QTest::keyClick(fly.Grid(), Qt::Key_T);
    EXPECT_NE(fly.findChild<QFileDialog*>(), nullptr);
}

// Keys are sent to QApplication::focusWidget() while the editor is in use, so they go where a
// user's typing would go. Esc then acts on the innermost thing that is open: first the list, then
// the editor, and the floating window once it is active again.
TEST_F(FlyBehaviour, TheChartEditorTakesTheKeyboardAndTheWindowsKeysActOnlyInTheWindow)
{
    mainWindowContext();
    TfrmMain w;
    TfrmFly* fly = switchedOn(w);
    ASSERT_NE(fly, nullptr);
    QApplication::setActiveWindow(fly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == fly; }, 5000));
    QWidget* chart = fly->Chart();
    const QPoint middle(chart->width() / 2, chart->height() / 2);

    // Ctrl + press on the chart: the editor is shown and keeps the keyboard after the release.
    QTest::mousePress(chart, Qt::LeftButton, Qt::ControlModifier, middle);
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::ControlModifier, middle);
    TChartEditor* editor = fly->ChartEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor; }, 5000))
        << "the editor has the keyboard";

    // The gradient-direction list dropped down: one Esc closes the list, nothing else.
    auto* direction = qobject_cast<QComboBox*>(editor->FieldControl(QStringLiteral("GradientDirection")));
    ASSERT_NE(direction, nullptr);
    direction->setFocus();
    direction->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(fly->isVisible());
    // An Esc that had reached the window would have switched it off and stored false here, even if
    // something had shown the window again.
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false));

    // The window's keys typed in the editor do nothing to the window.
    const bool chartShown = fly->Settings().Chart;
    const int defWin = fly->ChartModel().DefWin();
    for (Qt::Key key : {Qt::Key_C, Qt::Key_H, Qt::Key_2})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(fly->Settings().Chart, chartShown);
    EXPECT_EQ(fly->ChartModel().DefWin(), defWin);

    // Esc in the editor closes the editor; the window stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(fly->isVisible());

    // Back in the window its keys work again.
    QApplication::setActiveWindow(fly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == fly; }, 5000));
    fly->Grid()->setFocus();
    QTest::keyClick(fly->Grid(), Qt::Key_C);
    EXPECT_EQ(fly->Settings().Chart, !chartShown);
    QTest::keyClick(fly->Grid(), Qt::Key_Escape);
    EXPECT_FALSE(fly->isVisible());
}

// The floating window has no Qt parent, so that a desktop does not minimise it along with the main
// window. That also means Qt's parent-child deletion does not cover it, and the last two parts
// check that it still goes with its owner.
TEST_F(FlyBehaviour, TheWindowIsNoTransientOfTheMainWindowAndStaysUpWhileItIsMinimised)
{
    mainWindowContext();
    // On the heap so that the test can destroy it in the middle and look at what is left.
    auto* w = new TfrmMain;
    TfrmFly* fly = switchedOn(*w);
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->parentWidget(), nullptr);
    EXPECT_EQ(fly->windowType(), Qt::Window);
    // The native window exists once the widget has been shown; the assert guards the call on it.
    ASSERT_NE(fly->windowHandle(), nullptr);
    EXPECT_EQ(fly->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::FramelessWindowHint));

    // A desktop that minimised it with the main window: the minimise step brings it back, on top.
    fly->showMinimized();
    w->showMinimized();
    EXPECT_TRUE(fly->isVisible());
    EXPECT_FALSE(fly->isMinimized());
    EXPECT_TRUE(fly->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Switched off, a minimise leaves it hidden.
    w->showNormal();
    w->cmdFlyClick();
    ASSERT_FALSE(fly->isVisible());
    w->showMinimized();
    EXPECT_FALSE(fly->isVisible());

    // The main window goes: the floating window goes with it.
    QPointer<TfrmFly> kept(fly);
    delete w;
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(FlyWindow(), nullptr);

    // A window made for an owner goes with it too.
    auto* owner = new QWidget;
    QPointer<TfrmFly> owned(new TfrmFly(owner));
    EXPECT_EQ(owned->parentWidget(), nullptr);
    delete owner;
    EXPECT_TRUE(owned.isNull());
}

// With no rows there is no chart whose display could write the custom template, so changes to the
// look have to be kept by another way. One comes from the menu and one from the editor, and both
// must be there in the next window.
TEST_F(FlyBehaviour, TheChartsLookChangedWithNoSymbolsSurvivesARestart)
{
    // A first start: no symbols in the window, no chart shown.
    fx.Dir().Write(QStringLiteral("Marrowind.ini"), "[Main]\nLang=0\n");
    fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
    {
        TfrmFly fly;
        fly.show();
        ASSERT_EQ(fly.GridModel().Count(), 0);
        // The background colour through the menu's colour box.
        QAction* bg = fly.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuChartBGColor"));
        ASSERT_NE(bg, nullptr);
        bg->trigger();
        auto* colors = fly.findChild<QColorDialog*>(QStringLiteral("CColor"));
        ASSERT_NE(colors, nullptr);
        colors->setCurrentColor(QColor(0x33, 0x66, 0x99));
        colors->accept();
        // A change in the chart editor.
        fly.OpenChartEditor();
        ASSERT_NE(fly.ChartEditor(), nullptr);
        ASSERT_TRUE(fly.ChartEditor()->SetField(QStringLiteral("LineWidth"), 3));
        fly.ChartEditor()->close();
        fly.SaveSettingsNow();
    }
    TfrmFly again;
    EXPECT_EQ(again.Chart()->Look().Color, 0x336699u);
    EXPECT_EQ(again.Chart()->Look().LineWidth, 3);
}

// The same header strip serves three gestures: a drag inside a section moves the window, a drag on
// a section's edge sizes the column, and a double click hides the row.
TEST_F(FlyBehaviour, TheHeaderRowMovesTheWindowAndADoubleClickOnItHidesIt)
{
    TfrmFly fly;
    fly.show();
    fly.ToggleHeader();
    QHeaderView* header = fly.Grid()->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    const int column = qgcBid;
    // Half the section's width keeps the point away from the edges, where a press would size the
    // column instead.
    const QPoint middle(
        header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);

    // A drag on the header moves the window.
    const QPoint at = fly.pos();
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, middle);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(header->viewport(), middle + QPoint(12, 7));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, middle + QPoint(12, 7));
    EXPECT_EQ(fly.pos(), at + QPoint(12, 7));
    EXPECT_TRUE(header->isVisible());
    fx.Dir().Clock().Advance(1000);

    // A press on a column's edge sizes the column and leaves the window where it is.
    const int width = header->sectionSize(column);
    // The section's last pixel, close enough to its edge for Qt to start a resize.
    const QPoint edge(header->sectionViewportPosition(column) + width - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    fx.Dir().Clock().Advance(150);
    QTest::mouseMove(header->viewport(), edge + QPoint(15, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(15, 0));
    EXPECT_EQ(header->sectionSize(column), width + 15);
    // Still the place where the first drag left the window, so the column drag has not moved it.
    EXPECT_EQ(fly.pos(), at + QPoint(12, 7));
    fx.Dir().Clock().Advance(1000);

    // A double click on it hides it, as on the rows.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_FALSE(header->isVisible());
    EXPECT_TRUE(fly.Settings().GridHeader);
}
