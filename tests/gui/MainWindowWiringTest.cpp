// What the main window wires at its creation, seen through the window itself: the status panel
// of the start's loading steps, the floating window hidden by the timer and closed by the close
// sequence, the services leaving the grid before they are freed, the grid font with its colour,
// and the symbol and column choosers of both quote grids (the program's check list) with their
// preset popup.
#include "gui/charts/fm_Fly.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_AppContext.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Symbols.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceGrid.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

namespace {
struct MainWiring : ::testing::Test {
    TestWorkDir dir;
    FakePrompt& prompt = FakePrompt::Install(dir.Context());

    MainWiring()
    {
        dir.Write("Marrowind.ini",
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nBetaMode=1\n"
            "[QGrid]\nShow=1\n[Fly]\nFlyShow=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        dir.Context().Config().ConfClose = false;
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
    static QStringList checkedTexts(const TfrmSelect& choice)
    {
        QStringList out;
        for (const TCheckItem& it : choice.Items())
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
        std::function<TfrmSelect*()> Dialog;
        std::function<std::vector<int>()> Rows;
    };
    const Chooser choosers[] = {
        {"main grid", [mainGrid] { action(mainGrid->PopupMenu(), "popQGAdd")->trigger(); },
            [mainGrid] { return mainGrid->OpenChoice(); }, [mainGrid] { return mainGrid->Model().RowIDs(); }},
        {"floating window", [fly] { action(fly->PopupMenu(), "mnuFSymbols")->trigger(); },
            [fly] { return fly->findChild<TfrmSelect*>(); }, [fly] { return fly->GridModel().RowIDs(); }},
    };
    for (const Chooser& c : choosers) {
        SCOPED_TRACE(c.Name);
        c.Open();
        TfrmSelect* choice = c.Dialog();
        ASSERT_NE(choice, nullptr);
        QMenu* presets = choice->popSymSelect;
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
        choice->cmdOk->click();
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
    TfrmSelect* choice = grid->OpenChoice();
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(choice->popSymSelect, nullptr);
    EXPECT_EQ(visibleItems(choice->popSymSelect), QStringList({"Выбрать все", "Cнять выделение"}));
    // At least one column stays: none disables OK, all enables it again.
    action(choice->popSymSelect, "mnuDeselectAll")->trigger();
    EXPECT_FALSE(choice->cmdOk->isEnabled());
    action(choice->popSymSelect, "mnuSelectAll")->trigger();
    EXPECT_TRUE(choice->cmdOk->isEnabled());
    EXPECT_EQ(checkedTexts(*choice).size(), choice->List->count());
    choice->reject();
}

TEST_F(MainWiring, EveryGridChoiceIsTheCentredCheckListOfFiveColumnsInTheUsersFont)
{
    dir.Context().MainFont = QStringLiteral("DejaVu Sans");
    dir.Context().MainFontSize = 11;
    TfrmMain w;
    withServices(w);
    w.show();
    w.Control().TimerPass();
    w.cmdFlyClick();
    TQuoteGridView* mainGrid = w.QuoteGrid();
    ASSERT_NE(mainGrid, nullptr);
    TfrmFly* fly = FlyWindow();
    ASSERT_NE(fly, nullptr);
    const int symbols = int(std::count_if(AppContext().Symbols().SymbolList().begin(),
        AppContext().Symbols().SymbolList().end(), [](const auto& s) { return s && !s->Deleted(); }));
    ASSERT_GT(symbols, 40);

    struct Choice {
        const char* Name;
        std::function<void()> Open;
        std::function<TfrmSelect*()> Dialog;
        int Items;
        int Presets; // visible items of the popup
    };
    const Choice choices[] = {
        {"main grid's symbols", [mainGrid] { action(mainGrid->PopupMenu(), "popQGAdd")->trigger(); },
            [mainGrid] { return mainGrid->OpenChoice(); }, symbols, 11},
        {"main grid's columns", [mainGrid] { action(mainGrid->PopupMenu(), "popQGridCol")->trigger(); },
            [mainGrid] { return mainGrid->OpenChoice(); }, 8, 2},
        {"floating window's symbols", [fly] { action(fly->PopupMenu(), "mnuFSymbols")->trigger(); },
            [fly] { return fly->findChild<TfrmSelect*>(); }, symbols, 11},
        {"floating window's columns",
            [fly] { fly->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuColSelect"))->trigger(); },
            [fly] { return fly->Grid()->OpenChoice(); }, 8, 2},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.Name);
        c.Open();
        TfrmSelect* d = c.Dialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->isVisible());
        // A tool window of the design size in the middle of the screen.
        EXPECT_EQ(d->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_EQ(d->size(), QSize(531, 441));
        const QRect screen = d->screen()->availableGeometry();
        EXPECT_LE((d->frameGeometry().center() - screen.center()).manhattanLength(), 2)
            << "centre " << d->frameGeometry().center().x() << "," << d->frameGeometry().center().y();
        // The window in the user's font, the list white in its own face.
        EXPECT_EQ(d->font().family(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(d->font().pointSize(), 11);
        EXPECT_EQ(d->cmdOk->font().pointSize(), 11);
        EXPECT_EQ(d->List->font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(d->List->font().pixelSize(), 13);
        EXPECT_EQ(d->List->palette().color(QPalette::Base), QColor(Qt::white));
        // Five columns, each a fifth of the list; every item is in sight, running down the
        // columns.
        EXPECT_EQ(d->List->Columns(), 5);
        const QRect inside = d->List->viewport()->rect();
        const int column = d->List->ColumnWidth();
        EXPECT_EQ(column, inside.width() / 5);
        ASSERT_EQ(d->List->count(), c.Items);
        std::set<int> lefts;
        const QRect first = d->List->visualItemRect(d->List->item(0));
        for (int i = 0; i < d->List->count(); ++i) {
            const QRect r = d->List->visualItemRect(d->List->item(i));
            const std::string text = d->List->item(i)->text().toStdString();
            EXPECT_TRUE(inside.contains(r)) << text;
            EXPECT_EQ(r.left() % column, 0) << text;
            if (i > 0) {
                const QRect prev = d->List->visualItemRect(d->List->item(i - 1));
                const bool below = r.left() == prev.left() && r.top() > prev.top();
                const bool nextColumn = r.left() == prev.left() + column && r.top() == first.top();
                EXPECT_TRUE(below || nextColumn) << text << ": down the column and on into the next";
            }
            lefts.insert(r.left());
        }
        if (c.Items > 40)
            EXPECT_GE(lefts.size(), 3u) << "a long list fills several columns";
        // The popup: every preset for symbols, only all and none for columns.
        EXPECT_EQ(visibleItems(d->popSymSelect).size(), c.Presets);
        d->cmdCancel->click();
        EXPECT_FALSE(d->isVisible());
        QTest::qWait(0); // the closed list is freed
    }
    if (qEnvironmentVariableIsSet("MARROWIND_SELECT_SHOT")) {
        action(mainGrid->PopupMenu(), "popQGAdd")->trigger();
        mainGrid->OpenChoice()->grab().save(qEnvironmentVariable("MARROWIND_SELECT_SHOT"));
        mainGrid->OpenChoice()->cmdCancel->click();
    }
}

TEST_F(MainWiring, TheQuoteGridsFontDialogOffersAColourThatIsStoredAndDrawn)
{
    TfrmMain w;
    withServices(w);
    w.show();
    w.Control().TimerPass();
    TQuoteGridView* grid = w.QuoteGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_GT(grid->Model().Count(), 0);
    grid->resize(600, 300);
    action(grid->PopupMenu(), "popQGridFont")->trigger();
    auto* dlg = qobject_cast<TFontApplyDialog*>(grid->OpenFontDialog());
    ASSERT_NE(dlg, nullptr);
    // The colour button opens the colour dialog; the colour picked there is the text's.
    ASSERT_NE(dlg->ColourButton(), nullptr);
    EXPECT_TRUE(dlg->ColourButton()->isVisible());
    dlg->ColourButton()->click();
    auto* colours = dlg->findChild<QColorDialog*>(QStringLiteral("dlgFontColour"));
    ASSERT_NE(colours, nullptr);
    colours->setCurrentColor(QColor(200, 0, 0));
    colours->accept();
    EXPECT_EQ(dlg->Colour(), QColor(200, 0, 0));
    dlg->accept();

    // Stored with the font in Marrowind.frm (0x00BBGGRR) and applied to the grid.
    TFontRecord stored;
    LoadFontFromIni(QStringLiteral("frmMain"), QStringLiteral("fdlg"), stored);
    EXPECT_EQ(stored.Color, 0x0000C8);
    EXPECT_EQ(grid->GridFont().Color, 0x0000C8);
    auto hasRed = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 120 && c.green() < 60 && c.blue() < 60)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(grid->viewport()->grab().toImage())) << "the rows are written in the colour";
    EXPECT_TRUE(hasRed(grid->horizontalHeader()->grab().toImage())) << "so are the column captions";

    // A font chosen later without touching the colour keeps it.
    action(grid->PopupMenu(), "popQGridFont")->trigger();
    dlg = qobject_cast<TFontApplyDialog*>(grid->OpenFontDialog());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Colour(), QColor(200, 0, 0)) << "the dialog starts at the grid's colour";
    QFont bigger = dlg->currentFont();
    bigger.setPointSize(bigger.pointSize() + 2);
    dlg->setCurrentFont(bigger);
    dlg->accept();
    LoadFontFromIni(QStringLiteral("frmMain"), QStringLiteral("fdlg"), stored);
    EXPECT_EQ(stored.Color, 0x0000C8);
    EXPECT_EQ(stored.Size, bigger.pointSize());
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
