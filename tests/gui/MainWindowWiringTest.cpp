// What the main window wires at its creation, seen through the window itself: the status panel
// of the start's loading steps, the floating window hidden by the timer and closed by the close
// sequence, the services leaving the grid before they are freed, the grid font, and the symbol
// and column choosers of both quote grids with their preset popup.
#include "gui/charts/fm_Fly.h"
#include "gui/shell/mn_GridChoice.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceGrid.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {
struct MainWiring : ::testing::Test {
    TestWorkDir dir;
    FakePrompt& prompt = FakePrompt::Install(dir.Context());

    MainWiring()
    {
        dir.Write("Marrowind.ini",
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nConfClose=0\nBetaMode=1\n"
            "[QGrid]\nShow=1\n[Fly]\nFlyShow=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
    }
    static void withServices(TfrmMain& w)
    {
        w.Control().Hooks.LoadServices = [] {
            AddFakeService(5, "Feed");
            AddFakeService(6, "Idle", false);
        };
    }
    /// Runs the event loop until the close sequence has ended (the guard only breaks a hang).
    static bool runUntilClosed(TfrmMain& w)
    {
        QEventLoop loop;
        QObject::connect(&w, &TfrmMain::Closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!w.Closing().Done())
            loop.exec();
        return w.Closing().Done();
    }
    static QAction* action(QMenu* menu, const QString& name)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    static QStringList visibleItems(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->text();
        return out;
    }
    static QStringList checkedTexts(const TfrmGridChoice& choice)
    {
        QStringList out;
        for (const TfrmGridChoice::Item& it : choice.Items())
            if (it.Checked)
                out << it.Text;
        return out;
    }
    static int idOf(const QString& name)
    {
        for (const auto& s : AppContext().Symbols().SymbolList())
            if (s && s->Name() == name)
                return s->ID;
        return 0;
    }
};
} // namespace

TEST_F(MainWiring, LoadingStepsShowInTheStatusPanelUntilTheServicesAreLoaded)
{
    TfrmMain w;
    withServices(w);
    w.show();
    QLabel* status = w.findChild<QLabel*>("StatPanel");
    ASSERT_NE(status, nullptr);
    // The symbols' and the services' loading texts reach the panel.
    Q_EMIT AppContext().Symbols().StatusText(QStringLiteral("Загрузка символов"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Загрузка символов");
    Q_EMIT ServiceCatalog().StatusText(QStringLiteral("Загрузка сервисов"));
    EXPECT_EQ(status->text(), "Загрузка сервисов");
    // The first timer pass loads the services and then clears and hides the panel.
    w.Control().TimerPass();
    EXPECT_TRUE(w.Control().ServicesReady);
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(MainWiring, ServicesGridRowsFollowTheMainFont)
{
    dir.Context().MainFontSize = 14;
    TfrmMain w;
    auto* grid = w.ServicesPanel()->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    QFont font(dir.Context().MainFont);
    font.setPointSize(14);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), QFontMetrics(font).height() + 4);
    dir.Context().MainFontSize = 8;
    w.ChangeMainFont();
    font.setPointSize(8);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), QFontMetrics(font).height() + 4);
    EXPECT_EQ(w.StatusPanel()->height(), QFontMetrics(font).height() + 10);
}

TEST_F(MainWiring, TimerHidesAFloatingWindowWhoseShownFlagIsOff)
{
    TfrmMain w;
    withServices(w);
    w.show();
    w.cmdFlyClick();
    w.cmdFlyClick(); // switched off again: the window stays, hidden
    ASSERT_NE(FlyWindow(), nullptr);
    FlyWindow()->show(); // shown by something else while switched off
    w.Control().TimerPass();
    EXPECT_FALSE(FlyWindow()->isVisible());
    // Switched on, the pass leaves it shown.
    w.cmdFlyClick();
    w.Control().TimerPass();
    EXPECT_TRUE(FlyWindow()->isVisible());
}

TEST_F(MainWiring, CloseFreesTheFloatingWindowAndUnlinksServicesFromTheGrid)
{
    TfrmMain w;
    withServices(w);
    w.show();
    w.Control().TimerPass();
    w.cmdFlyClick();
    ASSERT_NE(FlyWindow(), nullptr);
    ASSERT_TRUE(FlyWindow()->isVisible());
    ASSERT_EQ(w.ServicesPanel()->Model().Count(), 2);
    w.close();
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_EQ(FlyWindow(), nullptr);
    // The window's switch survives the program's close.
    EXPECT_TRUE(dir.Context().MainIni->ReadBool("Fly", "FlyShow", false));
    // Each service left the grid before it was freed: no row waits for a refresh.
    EXPECT_EQ(w.ServicesPanel()->Model().Count(), 0);
    EXPECT_TRUE(Services().ServiceList.empty());
}

TEST_F(MainWiring, SymbolChoosersOfBothGridsOfferThePresets)
{
    TfrmMain w;
    withServices(w);
    w.show();
    w.Control().TimerPass();
    w.cmdFlyClick();
    TQuoteGridView* mainGrid = w.QuoteGrid();
    ASSERT_NE(mainGrid, nullptr);
    TfrmFly* fly = FlyWindow();
    ASSERT_NE(fly, nullptr);

    struct Chooser {
        const char* Name;
        std::function<void()> Open;
        std::function<TfrmGridChoice*()> Dialog;
        std::function<std::vector<int>()> Rows;
    };
    const Chooser choosers[] = {
        {"main grid", [mainGrid] { action(mainGrid->PopupMenu(), "popQGAdd")->trigger(); },
            [mainGrid] { return mainGrid->OpenChoice(); }, [mainGrid] { return mainGrid->Model().RowIDs(); }},
        {"floating window", [fly] { action(fly->PopupMenu(), "mnuFSymbols")->trigger(); },
            [fly] { return fly->findChild<TfrmGridChoice*>(); }, [fly] { return fly->GridModel().RowIDs(); }},
    };
    for (const Chooser& c : choosers) {
        SCOPED_TRACE(c.Name);
        c.Open();
        TfrmGridChoice* choice = c.Dialog();
        ASSERT_NE(choice, nullptr);
        QMenu* presets = choice->Presets();
        ASSERT_NE(presets, nullptr);
        EXPECT_EQ(visibleItems(presets).size(), 11);
        action(presets, "mnuDeselectAll")->trigger();
        EXPECT_TRUE(checkedTexts(*choice).isEmpty());
        // Every symbol whose name in the maker's scheme holds XAU or XAG.
        action(presets, "mnuSelectMetals")->trigger();
        EXPECT_EQ(checkedTexts(*choice), QStringList({"XAU", "XAG", "XAUEUR", "XAGEUR"}));
        // The majors add to the selection; a cross of two of them is no major.
        action(presets, "mnuSelectBase")->trigger();
        EXPECT_EQ(checkedTexts(*choice).size(), 11);
        EXPECT_TRUE(checkedTexts(*choice).contains("EUR"));
        EXPECT_FALSE(checkedTexts(*choice).contains("EURGBP"));
        choice->OkButton()->click();
        const std::vector<int> rows = c.Rows();
        EXPECT_EQ(rows.size(), 11u);
        EXPECT_NE(std::find(rows.begin(), rows.end(), idOf("XAG")), rows.end());
    }
}

TEST_F(MainWiring, ColumnChooserOffersOnlyAllAndNone)
{
    TfrmMain w;
    w.show();
    TQuoteGridView* grid = w.QuoteGrid();
    ASSERT_NE(grid, nullptr);
    action(grid->PopupMenu(), "popQGridCol")->trigger();
    TfrmGridChoice* choice = grid->OpenChoice();
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(choice->Presets(), nullptr);
    EXPECT_EQ(visibleItems(choice->Presets()), QStringList({"Выбрать все", "Cнять выделение"}));
    // At least one column stays: none disables OK, all enables it again.
    action(choice->Presets(), "mnuDeselectAll")->trigger();
    EXPECT_FALSE(choice->OkButton()->isEnabled());
    action(choice->Presets(), "mnuSelectAll")->trigger();
    EXPECT_TRUE(choice->OkButton()->isEnabled());
    EXPECT_EQ(checkedTexts(*choice).size(), choice->List()->count());
    choice->reject();
}

TEST_F(MainWiring, LoadedServicesSelectTheFirstRowAndLoadedDayValuesRepaint)
{
    TfrmMain w;
    w.show();
    // The services are loaded: the grid shows them at once with the first one current.
    AddFakeService(5, "Feed");
    AddFakeService(6, "Idle", false);
    Q_EMIT ServiceCatalog().ServicesLoaded();
    EXPECT_EQ(w.ServicesPanel()->Model().Count(), 2);
    EXPECT_EQ(w.ServicesPanel()->CurrentServiceID(), 5);

    // Day values loaded again (the portfolio editor does so): the quote grid repaints.
    ASSERT_NE(w.QuoteGrid(), nullptr);
    ASSERT_GT(w.QuoteGrid()->Model().Count(), 0);
    QSignalSpy repainted(&w.QuoteGrid()->Model(), &QAbstractItemModel::dataChanged);
    AppContext().Symbols().LoadDayData(*dir.Context().SymIni, 0);
    EXPECT_GE(repainted.count(), 1);
    // The symbols are loaded: the portfolio command is enabled.
    auto* portfolio = w.findChild<QAction*>("mnuPortfolio");
    ASSERT_NE(portfolio, nullptr);
    EXPECT_TRUE(portfolio->isEnabled());
}
