// Details of the floating window: the symbol column's caption, the chart font with its style and
// colour, the selected row after the symbol chooser, the see-through background where the
// desktop cannot show it, and the window's place on a second screen.
#include "charts/mn_ChartTemplate.h"
#include "gui/charts/fm_Fly.h"
#include "gui/charts/fm_FlyChartView.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the floating window TfrmFly through its popup menu and dialogs, then reads back the look,
// selection or position that results. Before each test, SetUp writes an ini file with three
// symbols and gives each of them a price, so a window built in the test body starts from that
// state. Menu actions and most dialogs are found by object name, which makes those names part of
// what the tests depend on. Settings that a test needs at start must be in MainIni before it
// constructs TfrmFly.
class FlyWindowDetails : public ::testing::Test {
protected:
    ServiceFixture fx;

    void SetUp() override { write(QByteArray()); }

    // The extra text lands directly after the [QGridFly] keys, so it must open with its own
    // section header unless its keys belong to that section.
    void write(const QByteArray& extra)
    {
        fx.Dir().Write(QStringLiteral("Marrowind.ini"),
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n[Fly]\nFlyChart=1\nLeft=100\nTop=100\n"
            "Width=322\nCHeight=150\n[QGridFly]\nCount=3\n0=1\n1=2\n2=3\nActSym=1\n"
                + extra);
        // Created only once the file is on disk, so the settings object opens the finished text.
        fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
        // Two seconds after the 11:59:58 that quote() stamps on each price; move the two together.
        fx.Dir().Clock().SetLocal(EncodeDateTime(2026, 12, 10, 12, 0, 0));
        quote(1, 1.10512, 5);
        quote(2, 1.27345, 5);
        quote(3, 155.123, 3);
    }

    // Open, high and low all equal the bid, so the day starts flat. The ask is a fixed 0.0002
    // higher: 20 units of the last digit at 5 decimals, but for 155.123 at 3 decimals it still
    // rounds to 155.123. The fields are filled before QuotesOperations announces the row as
    // changed.
    void quote(int id, double bid, int decimals)
    {
        TSymbol* s = fx.Symbol(id);
        s->SetRound(decimals);
        s->DayBid = float(bid);
        s->DayAsk = float(bid + 0.0002);
        s->DayO = s->DayH = s->DayL = float(bid);
        s->DayDT = EncodeDateTime(2026, 12, 10, 11, 59, 58);
        QuotesOperations(otOnDayQuote_InvalidateRow, id);
    }

    // Searches submenus too, because findChild descends through all children. It returns null when
    // no action has that name, which the see-through test uses as a result.
    QAction* item(TfrmFly& fly, const char* name) { return fly.PopupMenu()->findChild<QAction*>(QLatin1String(name)); }
};

} // namespace

TEST_F(FlyWindowDetails, TheSymbolColumnShowsItsWholeCaption)
{
    TfrmFly fly;
    fly.show();
    // ToggleHeader flips the state, so it is called only when the header starts hidden.
    if (fly.Grid()->horizontalHeader()->isHidden())
        fly.ToggleHeader();
    ASSERT_FALSE(fly.Grid()->horizontalHeader()->isHidden());
    const QString caption = fly.GridModel().headerData(qgcSymbol, Qt::Horizontal).toString();
    ASSERT_EQ(caption, QStringLiteral("Символ"));
    const QFontMetrics fm(fly.Grid()->horizontalHeader()->font());
    // The caption is drawn 2 pixels in.
    EXPECT_LE(fm.horizontalAdvance(caption) + 2, fly.Grid()->ColumnWidths()[qgcSymbol]);
}

TEST_F(FlyWindowDetails, TheChartFontGivesTheAxesAndTheTitleItsNameSizeStyleAndColour)
{
    TfrmFly fly;
    fly.show();
    item(fly, "mnuCFont")->trigger();
    auto* dlg = fly.findChild<TFontApplyDialog*>(QStringLiteral("fdlg"));
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->ColourButton(), nullptr) << "the dialog offers a colour";
    struct Case {
        int Size;
        bool Bold, Italic;
        QColor Colour;
        bool ByApply;
    };
    // Order matters: the first two cases use Apply and keep working in the same dialog, while the
    // last one accepts it. Going from bold at 9 points to plain at 10 also checks that bold is
    // cleared.
    const Case cases[] = {
        {11, false, true, QColor(0x80, 0x00, 0x20), true},
        {9, true, false, QColor(0x00, 0x40, 0x80), true},
        {10, false, false, QColor(0x10, 0x20, 0x30), false},
    };
    for (const Case& c : cases) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(c.Size);
        f.setBold(c.Bold);
        f.setItalic(c.Italic);
        dlg->setCurrentFont(f);
        // The colour as the colour dialog behind the button gives it.
        QTest::mouseClick(dlg->ColourButton(), Qt::LeftButton);
        auto* pick = dlg->findChild<QColorDialog*>(QStringLiteral("dlgFontColour"));
        ASSERT_NE(pick, nullptr);
        pick->setCurrentColor(c.Colour);
        pick->accept();
        EXPECT_EQ(dlg->Colour(), c.Colour);
        if (c.ByApply)
            QTest::mouseClick(dlg->ApplyButton(), Qt::LeftButton);
        else
            dlg->accept();
        const TChartLook& look = fly.Chart()->Look();
        // Read from the dialog instead of assuming DejaVu Sans, since the font dialog may settle
        // on another family where that one is not installed.
        const QString family = dlg->currentFont().family();
        EXPECT_EQ(look.AxisFont, family);
        EXPECT_EQ(look.TitleFont, family);
        EXPECT_EQ(look.AxisFontSize, c.Size);
        EXPECT_EQ(look.TitleFontSize, c.Size) << "the title is not made larger";
        EXPECT_EQ(look.AxisBold, c.Bold);
        EXPECT_EQ(look.TitleBold, c.Bold) << "bold is taken away too";
        // The font dialog's style list decides the slant (it keeps an italic face where the family
        // has no upright one by that style name); both take whatever it gives.
        EXPECT_EQ(look.AxisItalic, dlg->currentFont().italic());
        EXPECT_EQ(look.TitleItalic, dlg->currentFont().italic());
        // rgb() carries alpha in its top byte, so the mask reduces 0xFF800020 to the 0x800020 form
        // the look stores.
        EXPECT_EQ(look.AxisFontColor, uint32_t(c.Colour.rgb() & 0xFFFFFF));
        EXPECT_EQ(look.TitleColor, uint32_t(c.Colour.rgb() & 0xFFFFFF));
    }
    // The style survives the template file.
    const TChartLook look = fly.Chart()->Look();
    const auto back = ParseChartTemplate(ChartTemplateText(look));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, look);
}

TEST_F(FlyWindowDetails, TheLineColourGoesToTheSelectedSymbolsLine)
{
    TfrmFly fly;
    fly.show();
    fly.SelectRow(2);
    ASSERT_NE(fly.SelectedLine(), nullptr);
    // Taken before the dialog opens, to show later that the chart-wide colour did not move.
    const uint32_t chartDefault = fly.Chart()->Look().LineColor;
    item(fly, "mnuCColor")->trigger();
    auto* dlg = fly.findChild<QColorDialog*>(QStringLiteral("CColor"));
    ASSERT_NE(dlg, nullptr);
    dlg->setCurrentColor(QColor(0x00, 0x80, 0x00));
    dlg->accept();
    EXPECT_EQ(fly.SelectedLine()->Color, std::optional<uint32_t>(0x008000u));
    EXPECT_EQ(fly.Chart()->Look().LineColor, chartDefault);
    fly.SelectRow(1);
    // Holds both when row 1 has no line and when its line has no colour of its own.
    EXPECT_FALSE(fly.SelectedLine() && fly.SelectedLine()->Color.has_value()) << "other lines keep theirs";
}

TEST_F(FlyWindowDetails, AfterTheSymbolChooserARowIsShownSelected)
{
    TfrmFly fly;
    fly.show();
    struct Case {
        const char* What;
        int Selected;
        std::vector<QString> Unchecked;
        int Expected;
    };
    // Both cases run on one window, so the one that removes rows must come last. There row 3 is
    // selected and goes together with row 2, leaving row 1 as the only possible selection.
    const Case cases[] = {
        {"nothing removed", 2, {}, 2},
        {"the rows after the selected one removed", 3, {QStringLiteral("GBPUSD"), QStringLiteral("USDJPY")}, 1},
    };
    for (const Case& c : cases) {
        fly.SelectRow(c.Selected);
        fly.ChooseSymbols();
        auto* choice = fly.findChild<TfrmSelect*>();
        ASSERT_NE(choice, nullptr) << c.What;
        auto* list = choice->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            for (const QString& name : c.Unchecked)
                if (list->item(i)->text() == name)
                    list->item(i)->setCheckState(Qt::Unchecked);
        choice->accept();
        // Without this turn of the event loop, the next pass could find the old chooser instead of
        // the new one.
        QTest::qWait(0); // the closed chooser is freed
        EXPECT_EQ(fly.SelectedRow(), c.Expected) << c.What;
        const QModelIndex current = fly.Grid()->currentIndex();
        EXPECT_TRUE(current.isValid()) << c.What << ": a row is shown selected";
        // SelectedRow counts from 1 and the model index from 0, so selected row 2 is index row 1.
        EXPECT_EQ(current.row(), c.Expected - 1) << c.What;
    }
}

TEST_F(FlyWindowDetails, TheSeeThroughBackgroundSaysPlainlyWhereTheDesktopCannotShowIt)
{
    TfrmFly fly;
    fly.show();
    QAction* bc = item(fly, "mnuTranspBC");
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->text().remove('&'), QStringLiteral("Без фона"));
    auto* menu = fly.PopupMenu()->findChild<QMenu*>(QStringLiteral("mnuTransparent"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuAction()->isVisible());
    const QString platform = QGuiApplication::platformName();
    // Other platforms, such as offscreen, take the branch where the action is disabled and an
    // extra disabled menu entry gives the reason.
    const bool composites = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    QAction* why = item(fly, "mnuTranspUnavailable");
    if (composites) {
        EXPECT_EQ(why, nullptr);
        EXPECT_TRUE(bc->isEnabled());
        bc->trigger();
        EXPECT_TRUE(fly.Settings().TransparentBC);
        EXPECT_TRUE(fly.Chart()->SeeThrough());
    } else {
        ASSERT_NE(why, nullptr);
        EXPECT_FALSE(why->isEnabled());
        EXPECT_TRUE(why->text().contains(QStringLiteral("недоступна")));
        EXPECT_FALSE(bc->isEnabled());
        EXPECT_FALSE(fly.Chart()->SeeThrough());
    }
}

// Run with two screens side by side (the ctest entry gui_two_screens).
TEST_F(FlyWindowDetails, TwoScreensTheWindowComesBackOnTheSecondScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen here; the ctest entry gui_two_screens runs this with two";
    const QRect second = screens[1]->availableGeometry();
    TIniFile& ini = *fx.Dir().Context().MainIni;
    // Positions are in virtual desktop coordinates: a second screen starting at x 1920, y 0 gives
    // Left 2070 and Top 120. Both are written before the window is constructed, replacing the 100,
    // 100 from SetUp.
    ini.WriteInteger("Fly", "Left", second.x() + 150);
    ini.WriteInteger("Fly", "Top", second.y() + 120);
    TfrmFly fly;
    fly.show();
    EXPECT_EQ(fly.pos(), QPoint(second.x() + 150, second.y() + 120));
    fly.ResetFont();
    EXPECT_EQ(fly.pos(), QPoint(second.x() + 150, second.y() + 120)) << "a font reset keeps it there";
}
