/*
 * Runs a frameless floating window with a quote grid above a tick chart. Free functions create,
 * show, hide and delete its single instance. Day quotes enter through a subscription and update
 * the grid and chart models, while a 200 ms clock does the chart's repainting. History is loaded
 * from a shared queue, one symbol per turn of the event loop, and the row selected in the grid
 * decides which symbol the chart shows. User changes go into the settings and are written after a
 * short delay, but not before the constructor has finished setting up.
 */
#include "gui/charts/fm_Fly.h"

#include "gui/charts/fm_ChartEditor.h"
#include "gui/charts/fm_FlyChartView.h"
#include "gui/platform/mn_GlobalHotKey.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_Desktop.h"
#include "gui/shell/mn_FontApplyDialog.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_WindowLang.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "model/mn_TopForms.h"
#include "qbase/sr_QBase.h"
#include "services/sr_Object.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_HintStep.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

/// The window of the current program. A QPointer: it clears itself when the window goes.
QPointer<TfrmFly> g_frmFly;

// Width in pixels of the zones along the window's right and bottom edges where a press sizes the
// window instead of moving it.
constexpr int kEdge = 10;
constexpr int kSaveDelayMs = 400;
/// A press within this time after a release is ignored; a window move starts this long after
/// the press.
constexpr int64_t kMouseDelayMs = 100;

// One entry of the chart-window menu. A key of 0 means no shortcut. buildMenu keeps the table's
// order and puts a separator before the 1440-minute entry, so the day entries form a group of
// their own.
struct WindowItem {
    const char* caption;
    int minutes;
    Qt::Key key;
};
const WindowItem kWindowItems[] = {
    {"Тики за 1 минуту", 1, Qt::Key(0)},
    {"Тики за 5 минут", 5, Qt::Key(0)},
    {"Тики за 10 минут", 10, Qt::Key(0)},
    {"Тики за 30 минут", 30, Qt::Key(0)},
    {"Тики за 1 час", 60, Qt::Key_H},
    {"Тики за 2 часа", 120, Qt::Key(0)},
    {"Тики за 4 часа", 240, Qt::Key(0)},
    {"Тики за 8 часов", 480, Qt::Key(0)},
    {"Тики за 16 часов", 960, Qt::Key(0)},
    {"Тики за 1 день", 1440, Qt::Key_1},
    {"Тики за 2 дня", 2880, Qt::Key_2},
    {"Тики за 3 дня", 4320, Qt::Key_3},
    {"Тики за 5 дней", 7200, Qt::Key_5},
};

uint32_t rgbOf(const QColor& c)
{
    return (uint32_t(c.red()) << 16) | (uint32_t(c.green()) << 8) | uint32_t(c.blue());
}

/// Window opacity needs a desktop that composes windows; the off-screen platform has none.
bool opacityPossible()
{
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p.startsWith(QLatin1String("wayland"));
}

// Can be null, so callers test it: without an ini file the window runs on default settings and
// writes none.
TIniFile* mainIni()
{
    return AppContext().MainIni.get();
}

} // namespace

TfrmFly* FlyWindow()
{
    return g_frmFly.data();
}

// The close event saves at once while the program is ending; otherwise it leads to SwitchOff and
// merely hides the window. The delete that follows ends the window in both cases, and the
// destructor writes a save still waiting on its timer. The guarded global pointer then clears
// itself, so a second call returns early.
void CloseFlyWindow()
{
    try {
        if (!g_frmFly)
            return;
        TfrmFly* w = g_frmFly;
        w->SetOnTop(false);
        w->close();
        delete w;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSS: ") + whatText(e));
    }
}

void ShowFlyWindow(bool show, QWidget* owner)
{
    try {
        if (show) {
            const bool created = !g_frmFly;
            if (created) {
                g_frmFly = new TfrmFly(owner);
                // Esc, the menu's close item and the window's close go through the owner's
                // toggle, so its FlyShow, button and tray item stay true.
                if (owner && owner->metaObject()->indexOfSlot("cmdFlyClick()") >= 0)
                    QObject::connect(g_frmFly.data(), SIGNAL(SwitchOffRequested()), owner, SLOT(cmdFlyClick()));
            }
            TfrmFly* w = g_frmFly;
            // StartingUp has to be set before LoadDBTicks(1), which asks it whether to put the
            // first load off. The callback holds a guarded pointer and answers false once the main
            // window is gone.
            if (created) {
                if (auto* main = qobject_cast<TfrmMain*>(owner))
                    w->StartingUp = [main = QPointer<TfrmMain>(main)] { return main && main->Control().StartingUp; };
                w->LoadDBTicks(1);
            }
            // The order matters: SetOnTop can hide and show the window again when the flag
            // changes, so raising and the size check come after it. ResetFont comes early because
            // the font sets the row height on which the size depends.
            w->show();
            w->ResetFont();
            w->SetOnTop(true);
            w->Transparent();
            w->raise();
            w->CheckForm();
            w->SetTitle();
        } else if (g_frmFly) {
            g_frmFly->SetOnTop(false);
            g_frmFly->hide();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ShowFly: ") + whatText(e));
    }
}

TfrmFly::TfrmFly(QWidget* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , owner_(owner)
    , chartModel_(AppContext().Clock())
{
    // A window of its own, not a transient of the main window: desktops that minimise a
    // window's transients with it would hide it when the main window is minimised. The main
    // window stays its owner: the window goes when the owner goes.
    setObjectName(QStringLiteral("frmFly"));
    setWindowTitle(QStringLiteral("Marrowind"));
    // Closing must not free the window, since the global pointer and the owner go on using it, nor
    // count as the last window that ends the program. Showing it leaves the keyboard with the
    // window in use.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The connection has this window as its context, so it goes when the window is deleted first,
    // and the owner's end cannot delete it twice.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    try {
        TAppContext& ctx = AppContext();
        TIniFile* ini = mainIni();
        // These values serve as defaults for the load and as the complete settings when there is
        // no ini file.
        TFlySettings current;
        current.Left = 100;
        current.Top = 100;
        current.Width = 322;
        current.CHeight = 200;
        settings_ = ini ? TFlySettings::Load(*ini, current) : current;

        gridModel_ = std::make_unique<TQuoteGridModel>(ctx.Symbols(), &TSymbolBasic::StatusFly);
        gridModel_->StatusHeader = QStringLiteral(" ");
        grid_ = new TQuoteGridView(*gridModel_, this, QStringLiteral("qGridFlyLC"));
        grid_->setObjectName(QStringLiteral("qGrid"));
        grid_->FontPrefix = QStringLiteral("fdlg2");
        grid_->AutoWiden = true;
        // A plain press on a row moves the whole window, so dragging a row needs Ctrl to tell the
        // two apart.
        grid_->RowDragNeedsCtrl = true;
        grid_->FontApply = true;
        grid_->UseFlyLook();
        grid_->Translate = [](const QString& t) { return IvTranslateString(t); };
        grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid_->setFrameShape(QFrame::NoFrame);
        // Mouse events of a scroll area arrive at its viewport and keys at the grid itself, so
        // both are watched. Tracking delivers moves without a pressed button, which the edge
        // cursors need.
        grid_->viewport()->installEventFilter(this);
        grid_->viewport()->setMouseTracking(true);
        grid_->installEventFilter(this);
        // The header row moves the window and hides itself on a double click, like the rows.
        grid_->horizontalHeader()->viewport()->installEventFilter(this);

        chart_ = new TFlyChartView(chartModel_, this);
        chart_->installEventFilter(this);
        chart_->setMouseTracking(true);

        // The window is the grid, the chart and a 2-pixel bottom edge (the size rules count the
        // edge): without it every size check gives the chart those 2 pixels and the window grows.
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 2);
        layout->setSpacing(0);
        layout->addWidget(grid_);
        layout->addWidget(chart_, 1);

        // Chart look: the default template is written at the first start; the custom one is
        // the user's current look.
        const QString defaultFile = FlyChartDefaultFile(ctx.WorkDir);
        const QString customFile = FlyChartCustomFile(ctx.WorkDir);
        const uint32_t tooltip = rgbOf(QApplication::palette().color(QPalette::ToolTipBase));
        TChartLook look;
        SetFlyChartDefault(look, tooltip);
        if (!QFileInfo::exists(defaultFile))
            SaveChartToFileCheck(look, defaultFile);
        if (QFileInfo::exists(customFile)) {
            if (!LoadChartFromFileCheck(look, customFile)) {
                // An unreadable custom template is replaced by the custom colours; the chart
                // itself keeps the default ones.
                TChartLook custom = look;
                SetFlyChartCustom(custom);
                SaveChartToFileCheck(custom, customFile);
            }
        } else {
            // The first ChartShow saves the (default) look as the custom template.
            firstChartShow_ = true;
        }
        chart_->SetLook(look);
        chart_->SetTimeAxisVisible(settings_.Time);

        // The model takes the stored window before any line is shown, so the first ChartShow below
        // already uses it.
        chartModel_.SetDefWin(settings_.Win);

        int actRow = 0;
        gridModel_->SetRowIDs(ini ? LoadFlyList(*ini, ctx.Symbols(), &actRow) : std::vector<int>{});
        // The starting rows count as known. Together with connecting the row signals later, this
        // keeps the initial fill from being treated as added symbols by onRowsChanged.
        knownIDs_ = gridModel_->RowIDs();
        if (ini) {
            // Eight widths are stored. The list is cut to eight for loading and then filled up
            // with zeros to the full column count, where a width of 0 means a hidden column.
            std::vector<int> widths = grid_->ColumnWidths();
            if (widths.size() > 8)
                widths.resize(8);
            LoadGridColumns(QStringLiteral("QGridFly2"), widths, *ini);
            widths.resize(QuoteGridColumnCount, 0); // the source and filler columns stay hidden
            grid_->SetColumnWidths(widths);
        }
        // The flag works the other way round from its name: GridHeader true means that the header
        // row is hidden. The menu mark and the arrow-key handling follow the same rule.
        grid_->horizontalHeader()->setVisible(!settings_.GridHeader);
        connect(gridModel_.get(), &QAbstractItemModel::modelReset, this, &TfrmFly::onRowsChanged);
        connect(gridModel_.get(), &QAbstractItemModel::rowsInserted, this, &TfrmFly::onRowsChanged);
        connect(gridModel_.get(), &QAbstractItemModel::rowsRemoved, this, &TfrmFly::onRowsChanged);
        connect(gridModel_.get(), &QAbstractItemModel::rowsMoved, this, &TfrmFly::onRowsChanged);
        // A row dropped elsewhere stays the selected one: the chart follows the highlighted row.
        connect(gridModel_.get(), &QAbstractItemModel::rowsMoved, this, [this] {
            const QModelIndex current = grid_->currentIndex();
            if (current.isValid() && current.row() < gridModel_->Count() && current.row() + 1 != selectedRow_) {
                selectedRow_ = current.row() + 1;
                ChartShow();
                SaveSettings();
            }
        });
        connect(grid_, &TQuoteGridView::ColumnsWidened, this, &TfrmFly::fitWidthToColumns);
        connect(grid_, &TQuoteGridView::FontChosen, this, [this] {
            ResetFont();
            AutoWidth(qgwf_);
            SaveSettings();
        });
        connect(grid_, &TQuoteGridView::ColumnsChosen, this, [this] {
            SaveSettings();
            AutoWidth(qgwf_);
        });
        // The comparison with selectedRow_ makes this act on a real change of row. Code that sets
        // selectedRow_ before the grid's current index therefore causes neither a second ChartShow
        // nor a save from here.
        connect(
            grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
                if (current.isValid() && current.row() + 1 != selectedRow_) {
                    selectedRow_ = current.row() + 1;
                    ChartShow();
                    SaveSettings();
                }
            });

        buildMenu();

        // The subscription is registered under this window's address and its callback uses the
        // window, so the destructor has to cancel it.
        ctx.QuoteGrids().Subscribe(this, qgkFloating, [this](TQuoteOp op, int id) {
            switch (op) {
            case otOnTimer_InvalidateCell:
                gridModel_->Refresh();
                break;
            case otOnDayQuote_InvalidateRow:
                onDayQuote(id);
                break;
            case otOnNetClient_Repaint:
                gridModel_->RepaintAll();
                break;
            case otSymAfterDel_DelSym:
                gridModel_->SymbolDeleted(id);
                break;
            }
        });

        goTop_ = new QTimer(this);
        goTop_->setInterval(200);
        connect(goTop_, &QTimer::timeout, this, &TfrmFly::onClock);
        goTop_->start();
        saveTimer_ = new QTimer(this);
        saveTimer_->setSingleShot(true);
        saveTimer_->setInterval(kSaveDelayMs);
        connect(saveTimer_, &QTimer::timeout, this, &TfrmFly::SaveSettingsNow);

        // Placement: the stored one, or the design place on the first creation.
        QRect g(settings_.Left, settings_.Top, settings_.Width, 265);
        // FlyChart false means that no placement has been stored yet. The chart then gets what the
        // grid leaves of the 265 pixels: a minimum height of 100 gives 265 - 100 - 2 = 163, and
        // the result is at least 30.
        if (!settings_.FlyChart) {
            firstChartShow_ = true;
            // The first creation: the design size, the chart taking what the grid leaves.
            g = QRect(current.Left, current.Top, 322, 265);
            TFlyGeometryInput in = geometryInput();
            settings_.CHeight = std::max(30, 265 - FlyMinSize(in).Height - 2);
        }
        // The stored place may lie on a screen that is no longer there, so it is checked against
        // the present desktop before use.
        setGeometry(CheckSizeAndPosition(g, DesktopArea(), 20, true, 10, 10));
        chart_->setVisible(settings_.Chart);
        if (settings_.Chart)
            chart_->setMinimumHeight(30);

        // selectedRow_ counts from 1 while the model's rows count from 0, hence the - 1 below. It
        // is set before the current index, so the selection handler sees no change and ChartShow
        // runs once, from here.
        selectedRow_ = actRow > 0 ? actRow : 1;
        if (gridModel_->Count() > 0) {
            grid_->setCurrentIndex(gridModel_->index(selectedRow_ - 1, 0));
            ChartShow();
        }
        applyHotKey();
        updateMenuChecks();
        // English: the window and its menus (the grid's too) translated; the user's font.
        PrepareWindow(this);
        CheckForm();
        // The services made before the window are watched from now on; later ones from the
        // window's clock.
        watchHistoryDatabase();
        // While this flag is set, SaveSettings and writeSettings return at once, so a window that
        // is half built, or whose construction failed, cannot overwrite the stored settings.
        notReady_ = false;
        if (!settings_.FlyChart) {
            // The first creation writes its placement; the custom template is the first
            // chart's to write.
            settings_.FlyChart = true;
            writeSettings(false);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.Create: ") + whatText(e));
    }
}

// A change still waiting for the delay is written now, while the grid and the models exist. The
// application context may already be gone at the program's end, so it is asked for first.
// Exceptions stop here because they must not leave a destructor.
TfrmFly::~TfrmFly()
{
    try {
        if (saveTimer_ && saveTimer_->isActive())
            SaveSettingsNow();
        if (HasAppContext())
            AppContext().QuoteGrids().Unsubscribe(this);
    } catch (...) {
    }
}

QString TfrmFly::tr2(const QString& text) const
{
    return IvTranslateString(text);
}

void TfrmFly::buildMenu()
{
    popFly_ = new QMenu(this);
    popFly_->setObjectName(QStringLiteral("popFly"));
    // Makes one menu entry: the caption is translated, the object name lets the entry be found,
    // and an empty key gives no shortcut. The action is returned for callers that make it
    // checkable or change it later.
    auto add = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                   std::function<void()> f) {
        QAction* a = menu->addAction(tr2(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            // The window's own keys act only while this window itself is the active one: not
            // in its dialogs (the chart editor, the colour and font boxes) nor in their lists.
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            // The action also belongs to the window itself, so its key works while the popup menu
            // is closed.
            addAction(a);
        }
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
        return a;
    };
    mnuShowMainWindow_
        = add(popFly_, "mnuShowMainWindow", QStringLiteral("Показать главное окно"), QKeySequence(Qt::Key_Q), [this] {
              if (QWidget* main = owner_.data()) {
                  // The main window's own restore (tray icon, task-bar button, kept windows).
                  if (main->metaObject()->indexOfSlot("RestoreApplication()") >= 0) {
                      QMetaObject::invokeMethod(main, "RestoreApplication");
                  } else {
                      main->showNormal();
                      main->activateWindow();
                  }
              }
          });
    mnuShowMainWindowSep_ = popFly_->addSeparator();
    add(popFly_, "mnuFClose", QStringLiteral("&Закрыть плавающее окно"), QKeySequence(Qt::Key_Escape),
        [this] { SwitchOff(); });
    add(popFly_, "mnuFSymbols", QStringLiteral("&Символы..."), QKeySequence(Qt::Key_S), [this] { ChooseSymbols(); });

    mnuTransparent_ = popFly_->addMenu(tr2(QStringLiteral("&Прозрачность")));
    mnuTransparent_->setObjectName(QStringLiteral("mnuTransparent"));
    // Opacity and a see-through chart background ("Без фона") need a desktop that composites
    // windows; elsewhere the submenu says so and offers nothing.
    if (!opacityPossible()) {
        QAction* why = mnuTransparent_->addAction(
            tr2(QStringLiteral("Прозрачность недоступна: рабочий стол не смешивает окна")));
        why->setObjectName(QStringLiteral("mnuTranspUnavailable"));
        why->setEnabled(false);
    }
    mnuTranspBC_ = mnuTransparent_->addAction(tr2(QStringLiteral("Без фона")));
    mnuTranspBC_->setObjectName(QStringLiteral("mnuTranspBC"));
    mnuTranspBC_->setCheckable(true);
    // The setting is the source, not the item's own mark: it is flipped here, and Transparent()
    // then brings the mark and the chart into line with it.
    connect(mnuTranspBC_, &QAction::triggered, this, [this] {
        try {
            settings_.TransparentBC = !settings_.TransparentBC;
            Transparent();
            SaveSettings();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TfrmFly.mnuTranspBCClick: ") + whatText(e));
        }
    });
    mnuTransparent_->addSeparator();
    // The group makes the percentages exclude one another. The actions are also kept in a list, so
    // that updateMenuChecks can mark the one in force.
    auto* transparencyGroup = new QActionGroup(this);
    for (int t : FlyTransparencyItems()) {
        QAction* a = mnuTransparent_->addAction(QStringLiteral("&%1%").arg(t));
        a->setCheckable(true);
        a->setData(t);
        transparencyGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { SetTransparencyPercent(t); });
        transparencyItems_.push_back(a);
    }
    for (QAction* a : mnuTransparent_->actions())
        if (!opacityPossible())
            a->setEnabled(false);

    // The caption names a key that belongs to the main window. No shortcut is given here, since a
    // second one would compete with it; the item just switches that key on or off through
    // applyHotKey.
    mnuHotKey_ = add(popFly_, "mnuHotKey", QStringLiteral("Ctrl + Alt + Q"), QKeySequence(), [this] {
        try {
            settings_.HotKey = mnuHotKey_->isChecked();
            applyHotKey();
            SaveSettings();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("mnuHotKeyClick: ") + whatText(e));
        }
    });
    mnuHotKey_->setCheckable(true);

    QMenu* quotes = popFly_->addMenu(tr2(QStringLiteral("Таблица котировок")));
    quotes->setObjectName(QStringLiteral("mnuQuotes"));
    add(quotes, "mnuColSelect", QStringLiteral("Стол&бцы..."), QKeySequence(), [this] {
        // Whether the window fits its columns has to be noted before the dialog opens, because the
        // choice changes the widths. The ColumnsChosen and FontChosen handlers pass the answer on
        // to AutoWidth.
        qgwf_ = widthMatchesColumns();
        grid_->ChooseColumns();
    });
    mnuHeader_
        = add(quotes, "mnuHeader", QStringLiteral("З&аголовки столбцов"), QKeySequence(), [this] { ToggleHeader(); });
    mnuHeader_->setCheckable(true);
    add(quotes, "cmdFontSelect", QStringLiteral("&Шрифт таблицы..."), QKeySequence(), [this] {
        qgwf_ = widthMatchesColumns();
        grid_->ChooseFont();
    });

    QMenu* chartSub = popFly_->addMenu(tr2(QStringLiteral("График")));
    chartSub->setObjectName(QStringLiteral("mnuChartSub"));
    mnuChart_ = add(
        chartSub, "mnuChart", QStringLiteral("Показывать график"), QKeySequence(Qt::Key_C), [this] { ToggleChart(); });
    mnuChart_->setCheckable(true);
    add(chartSub, "mnuChartTemplate", QStringLiteral("Шаблон..."), QKeySequence(Qt::Key_T),
        [this] { ChooseTemplate(); });
    add(chartSub, "mnuCFont", QStringLiteral("Шрифт графика..."), QKeySequence(), [this] { chooseChartFont(); });
    add(chartSub, "mnuChartBGColor", QStringLiteral("Цвет фона..."), QKeySequence(), [this] {
        // The callback runs when the user accepts, possibly much later. It reads the look again at
        // that moment, so changes made since the dialog opened are not undone.
        chooseColour(chart_->Look().Color, [this](uint32_t c) {
            TChartLook look = chart_->Look();
            SetFlyChartBGColor(look, c);
            chart_->SetLook(look);
            SaveFlyChartDefault(look, AppContext().WorkDir);
            Transparent();
            SaveSettings();
        });
    });
    add(chartSub, "mnuCColor", QStringLiteral("&Цвет графика..."), QKeySequence(), [this] {
        // Only a selected symbol with a chart line: that line takes the colour.
        const TSymbolBasic* s = selectedSymbol();
        TTickLineSeries* line = s ? chartModel_.Line(s->ID) : nullptr;
        if (!line)
            return;
        // The ID is kept instead of the line's pointer: the symbol can leave the grid while the
        // dialog is open, and its line is then cleared. The callback looks the line up again and
        // does nothing if there is none.
        const int id = s->ID;
        chooseColour(line->Color.value_or(chart_->Look().LineColor), [this, id](uint32_t c) {
            try {
                if (TTickLineSeries* l = chartModel_.Line(id))
                    l->Color = c & 0xFFFFFF;
                chart_->update();
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TfrmFly.mnuCColorClick: ") + whatText(e));
            }
            SaveSettings();
        });
    });

    popFly_->addSeparator();
    auto* windowGroup = new QActionGroup(this);
    for (const WindowItem& item : kWindowItems) {
        if (item.minutes == 1440)
            popFly_->addSeparator();
        const int minutes = item.minutes;
        QAction* a = add(popFly_, "mnuChartWin", QString::fromUtf8(item.caption),
            item.key ? QKeySequence(item.key) : QKeySequence(), [this, minutes] { SetChartWindow(minutes); });
        a->setCheckable(true);
        a->setData(minutes);
        windowGroup->addAction(a);
        windowItems_.push_back(a);
    }
    // Restoring the main window makes sense while it is minimised, so the entry and its separator
    // appear just then. The marks are refreshed here too, as settings also change outside the
    // menu.
    connect(popFly_, &QMenu::aboutToShow, this, [this] {
        QWidget* main = owner_.data();
        const bool minimised = main && main->isMinimized();
        mnuShowMainWindow_->setVisible(minimised);
        mnuShowMainWindowSep_->setVisible(minimised);
        updateMenuChecks();
    });
}

void TfrmFly::applyHotKey()
{
    // The main window's Ctrl+Alt+Q: the desktop-wide grab where there is one, else the key that
    // works while the program has the focus.
    QWidget* main = owner_.data();
    if (!main)
        return;
    if (auto* key = main->findChild<TGlobalHotKey*>()) {
        key->SetEnabled(settings_.HotKey);
        return;
    }
    const QKeySequence flyKey(Qt::CTRL | Qt::ALT | Qt::Key_Q);
    for (QShortcut* shortcut : main->findChildren<QShortcut*>())
        if (shortcut->key() == flyKey)
            shortcut->setEnabled(settings_.HotKey);
}

// Brings the menu's marks into line with the chart model and the settings. A stored opacity that
// matches no menu step gives a negative percentage; it is then reset to 255, fully opaque, and the
// 0 % entry is marked. Nothing is saved here.
void TfrmFly::updateMenuChecks()
{
    for (QAction* a : windowItems_)
        a->setChecked(a->data().toInt() == chartModel_.DefWin());
    int checked = FlyCheckedPercent(settings_.Transparent);
    if (checked < 0) {
        checked = 0;
        settings_.Transparent = 255;
    }
    for (QAction* a : transparencyItems_)
        a->setChecked(a->data().toInt() == checked);
    mnuChart_->setChecked(settings_.Chart);
    mnuHeader_->setChecked(!settings_.GridHeader);
    mnuHotKey_->setChecked(settings_.HotKey);
}

std::vector<const TSymbolBasic*> TfrmFly::FlySymbols() const
{
    std::vector<const TSymbolBasic*> out;
    for (int row = 0; row < gridModel_->Count(); ++row)
        out.push_back(gridModel_->SymbolAt(row));
    return out;
}

// The one translation from the selected row, counted from 1, to a symbol. An empty grid or a row
// out of range gives null, which callers must expect.
const TSymbolBasic* TfrmFly::selectedSymbol() const
{
    if (selectedRow_ < 1 || selectedRow_ > gridModel_->Count())
        return nullptr;
    return gridModel_->SymbolAt(selectedRow_ - 1);
}

void TfrmFly::SelectRow(int row)
{
    if (row < 1 || row > gridModel_->Count())
        return;
    // When the row differs from the selected one, this runs the currentRowChanged handler, which
    // takes over the row and starts the delayed save. The lines below also cover the case where
    // the grid was already on that row and no signal comes.
    grid_->setCurrentIndex(gridModel_->index(row - 1, 0));
    selectedRow_ = row;
    ChartShow();
}

void TfrmFly::ResetFont()
{
    try {
        if (AppContext().AppClosing)
            return;
        // The present font goes in as the starting value, and the ini entries of the main form
        // under this grid's own prefix then change it. New row heights need a new window height,
        // hence CheckForm.
        TFontRecord font = grid_->GridFont();
        LoadFontFromIni(QStringLiteral("frmMain"), grid_->FontPrefix, font, logicalDpiY());
        grid_->SetGridFont(font);
        grid_->horizontalHeader()->setVisible(!settings_.GridHeader);
        CheckForm();
        // A larger font must not push the window off the desktop.
        KeepOnDesktop(*this, 20);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.ResetFont: ") + whatText(e));
    }
}

void TfrmFly::ShowOnTop()
{
    try {
        if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            SetOnTop(true);
        // A window the desktop minimised with another comes back as it was.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        show();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SetOnTop: ") + whatText(e));
    }
}

void TfrmFly::SetOnTop(bool value)
{
    try {
        // Qt hides a window whose flags change. Visibility is therefore read first, and a window
        // that was showing is shown again; a hidden one stays hidden.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, value);
        if (visible)
            show();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SetOnTop: ") + whatText(e));
    }
}

const QScreen* TfrmFly::ownScreen() const
{
    // The screen the window stands on (it may be any of them), the primary one before placing.
    return screen() ? screen() : QGuiApplication::primaryScreen();
}

// Collects the present measurements for the size rules, which work on plain numbers. A hidden
// header counts 0, and the row count is one more than the symbols and at least 2: five symbols
// give 6, an empty grid gives 2. A hidden chart adds no height; a shown one counts with its
// present or its stored height, whichever is larger.
TFlyGeometryInput TfrmFly::geometryInput() const
{
    TFlyGeometryInput in;
    in.HeaderHeight = grid_->horizontalHeader()->isVisible() ? grid_->horizontalHeader()->height() : 0;
    in.RowHeight = grid_->verticalHeader()->defaultSectionSize();
    in.RowCount = std::max(1, gridModel_->Count()) + 1;
    int sum = 0;
    for (int w : grid_->ColumnWidths())
        sum += w;
    in.ColumnWidthSum = sum;
    if (const QScreen* screen = ownScreen()) {
        in.ScreenWidth = screen->availableGeometry().width();
        in.ScreenHeight = screen->availableGeometry().height();
    }
    in.ChartShown = settings_.Chart;
    in.ChartHeight = settings_.Chart ? std::max(chart_->height(), settings_.CHeight) : 0;
    return in;
}

// Fits the window to its content. The grid gets a fixed height from the size rules, so in the
// layout the chart takes what remains. The width grows when it is below 40 or the minimum and is
// otherwise kept: a width of 300 with a minimum of 322 becomes 322. Call it after a change of
// font, rows, header or chart visibility.
void TfrmFly::CheckForm()
{
    try {
        const TFlyGeometryInput in = geometryInput();
        const TFlyHeights h = FlyCheckForm(in);
        grid_->setFixedHeight(h.Grid);
        if (settings_.Chart)
            chart_->setMinimumHeight(30);
        resize(std::max({width(), 40, FlyMinSize(in).Width}), h.Window);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckForm: ") + whatText(e));
    }
}

void TfrmFly::Transparent()
{
    try {
        // This comes before updateMenuChecks, which would reset an opacity without a menu step in
        // the same way but without saving it.
        int checked = FlyCheckedPercent(settings_.Transparent);
        if (checked < 0) {
            settings_.Transparent = 255;
            SaveSettings();
        }
        updateMenuChecks();
        mnuTranspBC_->setChecked(settings_.TransparentBC);
        if (opacityPossible()) {
            // The setting runs from 0 to 255 and Qt's opacity from 0 to 1, so 255 is opaque and
            // 128 gives about 0.5.
            setWindowOpacity(settings_.Transparent / 255.0);
            // The chart's background lets the desktop through: the window needs a surface with
            // an alpha channel, which a window gets when it is made again.
            const bool seeThrough = settings_.TransparentBC;
            if (testAttribute(Qt::WA_TranslucentBackground) != seeThrough) {
                const bool visible = isVisible();
                setAttribute(Qt::WA_TranslucentBackground, seeThrough);
                setWindowFlags(windowFlags());
                if (visible)
                    show();
            }
            chart_->SetSeeThrough(seeThrough);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.Transparent: ") + whatText(e));
    }
}

void TfrmFly::SetTransparencyPercent(int percent)
{
    try {
        settings_.Transparent = FlyAlphaForPercent(percent);
        Transparent();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.N801Click: ") + whatText(e));
    }
}

void TfrmFly::SetTitle()
{
    try {
        const TSymbolBasic* s = selectedSymbol();
        chart_->SetTitle(s ? chartModel_.TitleFor(*s) : QString());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.SetTitle: ") + whatText(e));
    }
}

// Brings the chart and its title to the selected symbol. Without a selected symbol it returns
// early, so the chart keeps what it showed and a pending first showing stays pending.
void TfrmFly::ChartShow()
{
    const TSymbolBasic* s = selectedSymbol();
    if (!s)
        return;
    chartModel_.ChartShow(s);
    SetTitle();
    chart_->update();
    if (firstChartShow_) {
        // The first showing of a chart: its look becomes the custom template and is read back.
        firstChartShow_ = false;
        try {
            const QString customFile = FlyChartCustomFile(AppContext().WorkDir);
            SaveChartToFileCheck(chart_->Look(), customFile);
            TChartLook look = chart_->Look();
            // If the template just written cannot be read back, the custom colours are laid over
            // the present look instead, so the chart gets a usable look either way.
            if (!LoadChartFromFileCheck(look, customFile))
                SetFlyChartCustom(look);
            chart_->SetLook(look);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TfrmFly.ChartShow: ") + whatText(e));
        }
    }
}

// The sum stops at the width of the screen's usable area, so fitting the window to wide columns
// cannot make it wider than the desktop: columns of 2000 pixels on a width of 1920 give 1920.
int TfrmFly::columnWidthSum() const
{
    int sum = 0;
    for (int w : grid_->ColumnWidths())
        sum += w;
    if (const QScreen* screen = ownScreen())
        sum = std::min(sum, screen->availableGeometry().width());
    return sum;
}

// Differences of up to 5 pixels count as fitted: a window of 322 over columns of 318 matches, over
// 310 it does not. Callers ask before a change of columns, so that a fitted window can be fitted
// again afterwards.
bool TfrmFly::widthMatchesColumns() const
{
    return std::abs(width() - columnWidthSum()) <= 5;
}

void TfrmFly::setWidthOnScreen(int newWidth)
{
    // A window that would end beyond the screen's right edge is moved left to end there.
    QRect g = geometry();
    // Changing the width keeps the left edge. With a right edge of 1919, a window at x 1800 set to
    // width 200 would end at 1999, so it moves to x 1720.
    g.setWidth(newWidth);
    if (const QScreen* screen = ownScreen()) {
        const QRect desk = screen->availableGeometry();
        if (g.right() > desk.right())
            g.moveRight(desk.right());
    }
    setGeometry(g);
}

// This widens and does not shrink: a window the user has made broader than its columns keeps its
// width.
void TfrmFly::fitWidthToColumns()
{
    try {
        const int sum = columnWidthSum();
        if (width() < sum)
            setWidthOnScreen(sum);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.qGridDrawCell: ") + whatText(e));
    }
}

void TfrmFly::AutoWidth(bool fitWindow)
{
    try {
        // Every shown column starts at 1 pixel and widens to its text.
        std::vector<int> widths = grid_->ColumnWidths();
        // A width of 0 marks a hidden column and must stay 0, or the column would reappear.
        for (int& w : widths)
            if (w > 0)
                w = 1;
        grid_->SetColumnWidths(widths);
        grid_->WidenColumns();
        const int sum = columnWidthSum();
        // A fitted window follows the columns both ways, any other one grows when needed. For
        // columns of 300 and a window of 400, fitWindow gives 300, and without it the 400 stays. A
        // fitted width is at least 40.
        setWidthOnScreen(fitWindow || width() < sum ? std::max(sum, 40) : width());
        CheckForm();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("AutoWidth: ") + whatText(e));
    }
}

// Takes one day quote. The grid model hears of it first; symbols without a row, or without a
// positive bid, add nothing to the chart. titleDue_ is combined with its old value, so a quote of
// another symbol does not cancel a pending title, and many quotes between two clock steps cost one
// title update.
void TfrmFly::onDayQuote(int symbolID)
{
    try {
        gridModel_->DayQuote(symbolID);
        if (gridModel_->RowOf(symbolID) < 0)
            return;
        const TSymbolBasic* s = AppContext().Symbols().SymbolByID(symbolID);
        if (!s || s->DayBid <= 0)
            return;
        // The chart itself repaints on the window's clock (every 200 ms), not once per quote.
        chartModel_.ChartValue(*s);
        titleDue_ = titleDue_ || s == selectedSymbol();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.ChartValue: ") + whatText(e));
    }
}

// The watch for services goes on while the window is hidden, so signals from services made
// meanwhile are not missed. The rest is skipped then, and titleDue_ keeps its value until the
// window is visible again.
void TfrmFly::onClock()
{
    watchHistoryDatabase();
    if (!isVisible())
        return;
    // While the main window is minimised the window is put back on top (not while its menu is
    // open).
    QWidget* main = owner_.data();
    if (main && main->isMinimized() && !popFly_->isVisible()) {
        raise();
        ++goTopCount_;
    }
    chartModel_.ClockStep();
    if (titleDue_) {
        titleDue_ = false;
        SetTitle();
    }
    chart_->RefreshIfChanged();
}

void TfrmFly::watchHistoryDatabase()
{
    // The History Database may be made after this window: connect to it when it appears, and
    // reload the lines when it starts.
    TSrQBase* base = AppContext().SrQBase.data();
    if (base != watchedBase_.data()) {
        watchedBase_ = base;
        if (base)
            connect(base, &TSrQBase::DatabaseStarted, this, [this] { LoadDBTicks(2); });
    }
    // The history download service: corrected files drop live ticks, imports reload the lines.
    for (TService* s : Services().ServiceList) {
        // The clock calls this about five times a second, so a service already on the list is
        // passed over. Without that test each call would add another connection, and one signal
        // would reload the lines many times.
        auto* hs = qobject_cast<TsrHistoryServer*>(s);
        if (!hs || watchedDownloads_.contains(hs))
            continue;
        watchedDownloads_.append(hs);
        connect(hs, &TsrHistoryServer::TicksToClear, this,
            [this](TDateTime day, int mode, bool cache) { ClearRTTicks(day, mode, cache); });
        connect(hs, &TsrHistoryServer::ChartHistoryChanged, this, [this] { LoadDBTicks(0); });
    }
}

// Fills the load queue with the grid's symbols and starts the loading chain if none is running.
// Reason 1 is the window's creation and does nothing while the program starts, 2 is the database's
// start, 3 loads if the model finds a tick gap for the given times, and other values load without
// a log line or a test. The call returns before any history is read.
void TfrmFly::LoadDBTicks(int reason, TDateTime dtH1, TDateTime dtH2)
{
    try {
        auto log = [](const QString& text) { LogDebug(IvTranslateString(text)); };
        switch (reason) {
        case 1:
            // While the program starts the History Database asks again (reason 2) when it starts.
            if (StartingUp && StartingUp()) {
                log(QStringLiteral("Создание плавающего окна при запуске программы, загрузка истории не производится"));
                return;
            }
            log(QStringLiteral("Создание плавающего окна при его первом включении, загрузка истории"));
            break;
        case 2:
            log(QStringLiteral("Загрузка истории в графики плавающего окна при старте сервиса History Database"));
            break;
        case 3:
            if (!chartModel_.ExistTickGap(AppContext().Clock().NowLocal(), dtH1, dtH2, FlySymbols(), selectedSymbol()))
                return;
            log(QStringLiteral("Загрузка истории в графики плавающего окна при обновлении БД"));
            break;
        default:
            break;
        }
        // loadHistoryStep takes symbols from the back, so the reversed order loads the top row
        // first: rows 7, 8, 9 are queued as 9, 8, 7 and 7 is read first.
        historyQueue_ = gridModel_->RowIDs();
        std::reverse(historyQueue_.begin(), historyQueue_.end());
        // One chain of steps at a time: if one is running, it goes on with the queue just
        // replaced. A second chain would take symbols from the same queue.
        if (!historyLoading_) {
            historyLoading_ = true;
            const uint64_t generation = chartModel_.Generation();
            QTimer::singleShot(0, this, [this, generation] { loadHistoryStep(generation); });
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadDBTicks: ") + whatText(e));
    }
}

// One link of the loading chain: it takes a symbol, loads it and posts the next link. The chain
// ends when the queue is empty, and ChartShow then brings the finished lines to the screen.
void TfrmFly::loadHistoryStep(uint64_t generation)
{
    // One symbol per turn of the event loop, so quotes keep flowing during a long reload; a
    // template applied meanwhile makes the rest of this load stale.
    try {
        if (generation != chartModel_.Generation() || historyQueue_.empty()) {
            historyLoading_ = false;
            // The generation changed but symbols still wait, for example queued by LoadDBTicks
            // after a template was applied. The chain then starts again under the present
            // generation instead of dropping them.
            if (!historyQueue_.empty()) {
                historyLoading_ = true;
                const uint64_t now = chartModel_.Generation();
                QTimer::singleShot(0, this, [this, now] { loadHistoryStep(now); });
            } else {
                ChartShow();
            }
            return;
        }
        // The symbol leaves the queue before it is known whether it can be loaded. With the
        // database absent or not working, or the symbol deleted, it is passed over and the chain
        // runs on; the DatabaseStarted signal queues all rows again.
        const int id = historyQueue_.back();
        historyQueue_.pop_back();
        TSrQBase* base = AppContext().SrQBase.data();
        const TSymbolBasic* s = AppContext().Symbols().SymbolByID(id);
        if (base && s && ServiceWorking(base)) {
            TFlyChartModel::THistorySource source
                = [base](int symbolID, TDateTime dt1, TDateTime dt2, std::vector<TFlyChartModel::TBar>& out) {
                      THistoryList bars;
                      TDateTime last = 0;
                      if (!base->GetHistory(bars, 1, symbolID, last, dt1, dt2, false))
                          return false;
                      // The bars are copied into the chart model's own type, so that the history
                      // list can be released before this returns.
                      out.reserve(bars.size());
                      for (const THistoryBar& b : bars)
                          out.push_back({b.DT, b.O, b.H, b.L, b.C});
                      TSrQBase::FreeHistory(bars);
                      return true;
                  };
            chartModel_.LoadHistory(AppContext().Clock().NowLocal(), {s}, source);
        }
        QTimer::singleShot(0, this, [this, generation] { loadHistoryStep(generation); });
    } catch (const std::exception& e) {
        // The flag must drop when a step fails, or no later call could start a new chain. Symbols
        // left in the queue wait for that next start.
        historyLoading_ = false;
        LogError(QStringLiteral("TfrmFly.LoadHistoryToLineSeries: ") + whatText(e));
    }
}

void TfrmFly::ClearRTTicks(TDateTime fileDay, int makeListMode, bool fromCache)
{
    if (chartModel_.ClearRTTicks(fileDay, makeListMode, fromCache, FlySymbols()))
        ChartShow();
}

// Works out from the row IDs alone what changed, so one handler serves inserts, removals, moves
// and resets. With 1, 2, 3 known and 2, 3, 4 now present, the line of 1 is cleared and 4 is queued
// for loading; a pure move finds neither. The known list is replaced after both comparisons, since
// both need the old one.
void TfrmFly::onRowsChanged()
{
    try {
        const std::vector<int>& now = gridModel_->RowIDs();
        std::vector<int> added;
        for (int id : now)
            if (std::find(knownIDs_.begin(), knownIDs_.end(), id) == knownIDs_.end())
                added.push_back(id);
        for (int id : knownIDs_)
            if (std::find(now.begin(), now.end(), id) == now.end())
                chartModel_.ClearLine(id);
        knownIDs_ = now;
        // An emptied grid brings the selection to 0, meaning none, and the first symbol added
        // later brings it back to 1.
        if (selectedRow_ > gridModel_->Count())
            selectedRow_ = gridModel_->Count();
        if (selectedRow_ == 0 && gridModel_->Count() > 0)
            selectedRow_ = 1;
        for (int id : added) {
            if (const TSymbolBasic* s = AppContext().Symbols().SymbolByID(id))
                LogDebug(IvTranslateString(
                    QStringLiteral("Загрузка истории в графики плавающего окна при добавлении символа %1"))
                             .arg(s->Name()));
            // New symbols go to the front, and the queue is read from the back, so they wait
            // behind a load in progress. Adding 4 and then 5 gives 5, 4 at the front, and 4 is
            // loaded first.
            historyQueue_.insert(historyQueue_.begin(), id);
        }
        if (!added.empty() && !historyLoading_) {
            historyLoading_ = true;
            const uint64_t generation = chartModel_.Generation();
            QTimer::singleShot(0, this, [this, generation] { loadHistoryStep(generation); });
        }
        CheckForm();
        ChartShow();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuFSymbolsClick: ") + whatText(e));
    }
}

void TfrmFly::ChooseSymbols()
{
    try {
        // The list opens without blocking, so the command can come again while it is shown. One
        // list at a time is allowed.
        if (choice_)
            return;
        TCheckList items;
        for (const TSymbolChoice& c : gridModel_->SymbolChoices())
            items.push_back({c.Name, c.ID, c.Checked});
        // Noted before the choice changes the columns and handed to AutoWidth with the answer. The
        // guarded pointer covers a window deleted before the answer arrives.
        const bool fitted = widthMatchesColumns();
        QPointer<TfrmFly> self(this);
        // The check list with its symbol presets; choosing no symbol is refused (OK disabled).
        choice_ = OpenGridChoice(
            this, QStringLiteral("Выбор символов"), items, true, false, [self, fitted](const TCheckList& answer) {
                if (self)
                    self->applySymbolChoice(answer, fitted);
            });
        // Closed, the list is no longer open (it is freed on the next turn).
        connect(choice_, &QDialog::finished, this, [this] { choice_.clear(); });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuFSymbolsClick: ") + whatText(e));
    }
}

void TfrmFly::applySymbolChoice(const TCheckList& answer, bool fitted)
{
    try {
        std::vector<TSymbolChoice> choices;
        for (const TCheckItem& it : answer)
            choices.push_back({it.SymbolID, it.Text, it.Checked});
        // Row changes signalled by the model run onRowsChanged from here, which clears the lines
        // of removed symbols and queues the added ones. What follows deals with the selection and
        // the layout.
        gridModel_->ApplySymbolChoices(choices);
        // The selected row stays within the list and is shown selected again (the model's
        // reset has cleared the grid's current row).
        const int count = gridModel_->Count();
        if (selectedRow_ > count)
            selectedRow_ = count;
        if (selectedRow_ < 1 && count > 0)
            selectedRow_ = 1;
        if (selectedRow_ >= 1)
            grid_->setCurrentIndex(gridModel_->index(selectedRow_ - 1, 0));
        grid_->viewport()->update();
        AutoWidth(fitted);
        ChartShow();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuFSymbolsClick: ") + whatText(e));
    }
}

// Opens a colour dialog starting from a 0xRRGGBB value and hands an accepted colour to apply in
// the same form. The call returns while the dialog is still open, so whatever apply captures must
// stay valid until then. Cancelling does not call it.
void TfrmFly::chooseColour(uint32_t current, std::function<void(uint32_t)> apply)
{
    try {
        auto* dlg = new QColorDialog(
            QColor(int((current >> 16) & 0xFF), int((current >> 8) & 0xFF), int(current & 0xFF)), this);
        dlg->setObjectName(QStringLiteral("CColor"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        TopFormAdd(dlg);
        // The entry in the list of top windows is taken out at finished, while the dialog still
        // exists; it frees itself after closing.
        connect(dlg, &QDialog::finished, this, [dlg] { TopFormRemove(dlg); });
        connect(
            dlg, &QColorDialog::colorSelected, this, [apply = std::move(apply)](const QColor& c) { apply(rgbOf(c)); });
        dlg->open();
        dlg->raise();
        dlg->activateWindow();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuCColorClick: ") + whatText(e));
    }
}

void TfrmFly::chooseChartFont()
{
    try {
        // The dialog starts from the labels' font.
        const TChartLook& look = chart_->Look();
        QFont f(look.AxisFont);
        f.setPointSize(look.AxisFontSize);
        f.setBold(look.AxisBold);
        f.setItalic(look.AxisItalic);
        auto* dlg = new TFontApplyDialog(f, this);
        dlg->setObjectName(QStringLiteral("fdlg"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->EnableColour(QColor::fromRgb(QRgb(look.AxisFontColor)));
        TopFormAdd(dlg);
        connect(dlg, &QDialog::finished, this, [dlg] { TopFormRemove(dlg); });
        // OK and Apply: the axes' labels and the title take the font's name, size, style and colour.
        auto apply = [this, dlg](const QFont& chosen) {
            // Apply can be pressed repeatedly before OK, so the chart's present look is read each
            // time. The colour comes from the dialog, because the signal carries just the font.
            TChartLook look = chart_->Look();
            SetChartFont(look, chosen.family(), chosen.pointSize(), chosen.bold(), chosen.italic(),
                uint32_t(dlg->Colour().rgb() & 0xFFFFFF));
            chart_->SetLook(look);
            SaveSettings();
        };
        connect(dlg, &QFontDialog::fontSelected, this, apply);
        connect(dlg, &TFontApplyDialog::FontApplied, this, apply);
        dlg->open();
        dlg->raise();
        dlg->activateWindow();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuCFontClick: ") + whatText(e));
    }
}

TChartEditor* TfrmFly::ChartEditor() const
{
    return editor_;
}

void TfrmFly::OpenChartEditor()
{
    try {
        if (editor_) { // ShowEdit
            editor_->ShowActive();
            return;
        }
        auto* dlg = new TChartEditor(chart_->Look(), this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        editor_ = dlg;
        TopFormAdd(dlg);
        // One field is set in the chart's present look instead of taking over the editor's whole
        // look, so changes made elsewhere meanwhile are kept. An unknown key or a refused value
        // leaves the chart untouched.
        connect(dlg, &TChartEditor::FieldEdited, this, [this](const QString& key, const QVariant& value) {
            const TChartLookField* field = ChartLookField(key);
            TChartLook look = chart_->Look();
            if (field && SetChartLookFieldValue(look, *field, value))
                chart_->SetLook(look);
        });
        // When the editor closes the chart is saved as the default template.
        connect(dlg, &QDialog::finished, this, [this, dlg] {
            TopFormRemove(dlg);
            SaveFlyChartDefault(chart_->Look(), AppContext().WorkDir);
            SaveSettings();
        });
        // The editor takes the keyboard: an Esc pressed now closes its list or the editor.
        dlg->ShowActive();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChartEditor: ") + whatText(e));
    }
}

void TfrmFly::SetChartWindow(int minutes)
{
    try {
        chartModel_.SetDefWin(minutes);
        // Read back from the model, so the setting and the menu mark show the window the model
        // really uses, whatever was asked for.
        settings_.Win = chartModel_.DefWin();
        updateMenuChecks();
        ChartShow();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.mnuChartWinChange: ") + whatText(e));
    }
}

void TfrmFly::ToggleChart()
{
    try {
        // The height has to be taken before the chart is hidden; it is what the chart gets when it
        // is shown again.
        if (settings_.Chart)
            settings_.CHeight = chart_->height();
        settings_.Chart = !settings_.Chart;
        chart_->setVisible(settings_.Chart);
        // The window is enlarged by the chart's kept height plus the 2-pixel bottom edge: a
        // minimum of 100 and a chart of 200 give 302. CheckForm then applies the size rules to the
        // result.
        if (settings_.Chart)
            resize(width(), FlyMinSize(geometryInput()).Height + settings_.CHeight + 2);
        updateMenuChecks();
        CheckForm();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuChartClick: ") + whatText(e));
    }
}

void TfrmFly::ToggleHeader()
{
    try {
        settings_.GridHeader = !settings_.GridHeader;
        grid_->horizontalHeader()->setVisible(!settings_.GridHeader);
        grid_->WidenColumns(); // the symbol column's caption fits
        updateMenuChecks();
        CheckForm();
        SaveSettings();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.qGridDblClick: ") + whatText(e));
    }
}

void TfrmFly::ChooseTemplate()
{
    try {
        auto* dlg = new QFileDialog(this, tr2(QStringLiteral("Открыть")),
            QFileInfo(FlyChartDefaultFile(AppContext().WorkDir)).absolutePath(),
            QStringLiteral("Marrowind chart template (*.mvc)"));
        dlg->setObjectName(QStringLiteral("OpenDialog"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setDefaultSuffix(QStringLiteral("mvc"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->selectFile(FlyChartDefaultFile(AppContext().WorkDir));
        TopFormAdd(dlg);
        connect(dlg, &QDialog::finished, this, [dlg] { TopFormRemove(dlg); });
        connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& file) { ApplyTemplateFile(file); });
        dlg->open();
        dlg->raise();
        dlg->activateWindow();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuChartTemplateClick: ") + whatText(e));
    }
}

// Works on a copy of the look, so a template that cannot be read returns false and leaves the
// chart as it was. The lines are reset before LoadDBTicks(0) refills the queue, so a chain still
// running for the old lines finds itself out of date and starts again for the new ones.
bool TfrmFly::ApplyTemplateFile(const QString& typedName)
{
    try {
        TChartLook look = chart_->Look();
        if (!LoadChartFromFileCheck(look, ChartTemplateFileForTypedName(typedName)))
            return false;
        chart_->SetLook(look);
        chartModel_.ResetLines();
        LogDebug(
            IvTranslateString(QStringLiteral("Загрузка истории в графики плавающего окна после применении шаблона")));
        LoadDBTicks(0);
        ChartShow();
        SaveSettings();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuChartTemplateClick: ") + whatText(e));
    }
    return false;
}

// Restarts a single-shot timer of 400 ms, so a run of changes ends in one write: changes at 0, 100
// and 300 ms are written together at about 700 ms. Use SaveSettingsNow where the event loop may
// not run that long.
void TfrmFly::SaveSettings()
{
    if (!notReady_ && saveTimer_)
        saveTimer_->start();
}

void TfrmFly::SaveSettingsNow()
{
    writeSettings(true);
}

// Writes the placement, the symbol list with its selected ID (0 for none), the column widths and,
// with withChart, the chart's template. The timer is stopped first, so a direct call is not
// followed by a second write of the same state.
void TfrmFly::writeSettings(bool withChart)
{
    if (notReady_)
        return;
    try {
        if (saveTimer_)
            saveTimer_->stop();
        TIniFile* ini = mainIni();
        if (!ini)
            return;
        // Placement is read from a visible window; a hidden one keeps the last values it had on
        // screen. In the same way a chart hidden or lower than 30 pixels does not replace the
        // stored chart height.
        if (isVisible()) {
            settings_.Left = x();
            settings_.Top = y();
            settings_.Width = width();
        }
        if (settings_.Chart && isVisible() && chart_->height() >= 30)
            settings_.CHeight = chart_->height();
        settings_.CTop = chart_->y();
        settings_.Win = chartModel_.DefWin();
        settings_.Time = chart_->TimeAxisVisible();
        settings_.Save(*ini);
        const TSymbolBasic* act = selectedSymbol();
        SaveFlyList(*ini, gridModel_->RowIDs(), act ? act->ID : 0);
        std::vector<int> widths = grid_->ColumnWidths();
        // Cut to the eight widths that the constructor reads back.
        widths.resize(8);
        SaveGridColumns(QStringLiteral("QGridFly2"), widths, *ini);
        // Every save keeps the chart's look as the custom template, also before any chart was
        // shown (a start with no symbols): a colour, font or editor change made then survives.
        if (withChart)
            SaveChartToFileCheck(chart_->Look(), FlyChartCustomFile(AppContext().WorkDir));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.SaveSettings: ") + whatText(e));
    }
}

void TfrmFly::SwitchOff()
{
    try {
        // With a main window connected, the request goes there and its own toggle hides this
        // window, which keeps both in the same state. ShowFlyWindow makes that connection when the
        // owner has the slot.
        if (isSignalConnected(QMetaMethod::fromSignal(&TfrmFly::SwitchOffRequested))) {
            Q_EMIT SwitchOffRequested();
            return;
        }
        // No main window (a window of its own): switch off here.
        settings_.FlyShow = false;
        if (TIniFile* ini = mainIni())
            ini->WriteBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), false);
        ShowFlyWindow(false, nullptr);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuFCloseClick: ") + whatText(e));
    }
}

void TfrmFly::closeEvent(QCloseEvent* event)
{
    try {
        if (HasAppContext() && AppContext().AppClosing) {
            // The delayed save might not get its turn once the program is ending, so the settings
            // are written directly.
            SaveSettingsNow();
            QWidget::closeEvent(event);
            return;
        }
        // Not the program's end: the window is only hidden, through the main window's command.
        event->ignore();
        SwitchOff();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.FormClose: ") + whatText(e));
    }
}

void TfrmFly::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the window is still being built, before there is a grid, so
    // the pointer is tested.
    if (event->type() == QEvent::ActivationChange && grid_) {
        grid_->SetActiveHighlight(isActiveWindow()); // FlyActive
        if (isActiveWindow())
            HintStep().Reset();
        if (isActiveWindow() && firstActivation_) {
            // The first activation fits font and size once more.
            firstActivation_ = false;
            ResetFont();
            CheckForm();
        }
    }
}

void TfrmFly::showEvent(QShowEvent* event)
{
    ApplyMainFont(this);
    QWidget::showEvent(event);
    // A header inside a hidden window does not count as visible, so earlier size checks took its
    // height as 0. From this event on it is counted, and the window needs a new fit.
    CheckForm();
}

// The keypad's minus chooses a longer chart window and its plus a shorter one; the same signs on
// the main keyboard are left alone. Up and Down move the selection just while the header row is
// hidden, which is when eventFilter swallows their presses. The limits stop the selection at the
// first and last rows.
void TfrmFly::keyReleaseEvent(QKeyEvent* event)
{
    try {
        const bool keypad = event->modifiers() & Qt::KeypadModifier;
        if (keypad && event->key() == Qt::Key_Minus) {
            SetChartWindow(LongerChartWindow(chartModel_.DefWin()));
            return;
        }
        if (keypad && event->key() == Qt::Key_Plus) {
            SetChartWindow(ShorterChartWindow(chartModel_.DefWin()));
            return;
        }
        if (settings_.GridHeader && gridModel_->Count() > 0) {
            if (event->key() == Qt::Key_Up && selectedRow_ > 1)
                SelectRow(selectedRow_ - 1);
            else if (event->key() == Qt::Key_Down && selectedRow_ < gridModel_->Count())
                SelectRow(selectedRow_ + 1);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormKeyUp: ") + whatText(e));
    }
    QWidget::keyReleaseEvent(event);
}

// Handles the mouse and keys of the grid, its header and the chart in one place, so the frameless
// window can be moved and sized by its content. A left press notes the point, the geometry and the
// time and chooses a kind of drag, moves apply the distance from that point, and the release ends
// the drag and saves. Returning true keeps the event from the widget, false lets the widget handle
// it as well.
bool TfrmFly::eventFilter(QObject* watched, QEvent* event)
{
    try {
        switch (event->type()) {
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            popFly_->popup(e->globalPos());
            return true;
        }
        case QEvent::KeyPress: {
            // With the header row hidden the grid's own selection is refused: Up and Down move
            // the selection on their release (keyReleaseEvent), one row a key.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (watched == grid_ && settings_.GridHeader && (key == Qt::Key_Up || key == Qt::Key_Down))
                return true;
            break;
        }
        case QEvent::MouseButtonDblClick:
            // Over a column's edge in the header a double click is left to the header view;
            // elsewhere in the header or on the rows it shows or hides the header row.
            if (watched == grid_->viewport()
                || (watched == headerViewport()
                    && !overColumnEdge(static_cast<QMouseEvent*>(event)->position().toPoint()))) {
                ToggleHeader();
                return true;
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            const bool ctrl = e->modifiers() & Qt::ControlModifier;
            const bool onHeader = watched == headerViewport();
            // On a column's edge in the header the press sizes the column.
            if (onHeader && overColumnEdge(e->position().toPoint()))
                break;
            // Only a left press selects a row: a right (or middle) one leaves the selection and
            // the chart as they are; the right one brings the popup menu (the context-menu event).
            if (e->button() != Qt::LeftButton && watched == grid_->viewport())
                return true;
            if (e->button() != Qt::LeftButton || (ctrl && watched != chart_))
                break; // with Ctrl a press on the grid starts a row drag
            // A negative releaseMs_ means no release so far. After a release at 1000 ms a press at
            // 1060 is swallowed, while one at 1100 counts.
            const int64_t now = AppContext().Clock().MonotonicMs();
            if (releaseMs_ >= 0 && now - releaseMs_ < kMouseDelayMs)
                return true; // a press right after a release is ignored
            if (ctrl) { // Ctrl + press on the chart: the chart editor
                drag_ = Drag::None;
                OpenChartEditor();
                // Its release leaves the keyboard with the editor.
                editorPress_ = true;
                return true;
            }
            const bool onGrid = watched == grid_->viewport() || watched == grid_;
            const QPoint local = mapFromGlobal(e->globalPosition().toPoint());
            // Global coordinates are used because the window itself moves under the pointer during
            // a drag, which would shift local ones.
            dragStart_ = e->globalPosition().toPoint();
            dragGeometry_ = geometry();
            pressMs_ = now;
            drag_ = Drag::None;
            if (onGrid || onHeader) {
                // On a row the press also selects it (the grid's own handling goes on); on the
                // header it only moves or sizes the window.
                const QPoint inGrid = grid_->mapFromGlobal(dragStart_);
                // On a grid 322 pixels wide a press from x 312 on sizes the width, and further
                // left it moves the window. Without the chart, a press in the grid's lowest 10
                // pixels starts neither.
                if (inGrid.x() >= grid_->width() - kEdge)
                    drag_ = Drag::Width;
                else if (settings_.Chart || inGrid.y() < grid_->height() - kEdge)
                    drag_ = Drag::Move;
                if (onHeader)
                    return true;
                break;
            }
            // The right edge is tested first, so a press in the lower right corner sizes the
            // width. The bottom edge counts just on a shown chart, since the grid's height follows
            // its rows.
            if (local.x() >= width() - kEdge)
                drag_ = Drag::Width;
            else if (settings_.Chart && watched == chart_ && local.y() >= height() - kEdge)
                drag_ = Drag::Height;
            else if (watched == chart_)
                drag_ = Drag::Move;
            if (drag_ != Drag::None)
                return true;
            break;
        }
        case QEvent::MouseMove: {
            // A hint the application showed goes at the second mouse move after it appeared.
            if (HintStep().MouseMoved())
                QToolTip::hideText();
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint local = mapFromGlobal(e->globalPosition().toPoint());
            // Without a drag a move just sets the cursor, by the same edge zones the press uses. A
            // row being dragged keeps its own cursor.
            if (drag_ == Drag::None || !(e->buttons() & Qt::LeftButton)) {
                if (watched == headerViewport())
                    break; // the header shows its own column-sizing cursor
                auto* w = qobject_cast<QWidget*>(watched);
                if (w && !grid_->RowDragging())
                    w->setCursor(local.x() >= width() - kEdge ? Qt::SizeHorCursor
                            : (settings_.Chart && watched == chart_ && local.y() >= height() - kEdge)
                            ? Qt::SizeVerCursor
                            : Qt::ArrowCursor);
                break;
            }
            const QPoint d = e->globalPosition().toPoint() - dragStart_;
            if (drag_ == Drag::Move) {
                // The window follows only from a moment after the press, so a click stays a click.
                if (AppContext().Clock().MonotonicMs() - pressMs_ >= kMouseDelayMs)
                    move(dragGeometry_.topLeft() + d);
            } else if (drag_ == Drag::Width) {
                // The new size starts from the geometry at the press plus the whole distance, not
                // from the present size, so rounding or limits met on the way do not add up. From
                // 322, a pointer 30 pixels to the right asks for 352, and FlyCanResize decides
                // what is granted.
                const TFlySize s = FlyCanResize(geometryInput(), {dragGeometry_.width() + d.x(), height()});
                resize(s.Width, height());
            } else if (drag_ == Drag::Height) {
                const TFlySize s = FlyCanResize(geometryInput(), {width(), dragGeometry_.height() + d.y()});
                resize(width(), s.Height);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton)
                break;
            // Noted before the editor case returns, so the pause after a release also follows the
            // release of the press that opened the editor.
            releaseMs_ = AppContext().Clock().MonotonicMs();
            if (editorPress_) {
                editorPress_ = false;
                return true;
            }
            // Any release activates the window and gives the grid the focus.
            activateWindow();
            grid_->setFocus();
            // A plain click also lands here, because its press already chose a kind of drag. On
            // the grid the release goes on to the view, which needs it to finish its own click;
            // elsewhere it ends here.
            if (drag_ != Drag::None) {
                const bool onGrid = watched == grid_->viewport() || watched == grid_;
                drag_ = Drag::None;
                if (settings_.Chart)
                    settings_.CHeight = chart_->height();
                SaveSettings();
                if (!onGrid)
                    return true;
            }
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // mouse handlers never stop the window
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* TfrmFly::headerViewport() const
{
    return grid_ ? grid_->horizontalHeader()->viewport() : nullptr;
}

// Tells whether a point lies where the header view would size a column. A border can be gripped
// from both sides, but the first shown column has no neighbour on its left, so that side does not
// count. For a column from 100 to 150 and a margin of 4, x up to 104 or from 146 on is an edge. A
// point beyond the last column is none.
bool TfrmFly::overColumnEdge(const QPoint& inHeader) const
{
    const QHeaderView* header = grid_->horizontalHeader();
    const int logical = header->logicalIndexAt(inHeader);
    if (logical < 0)
        return false;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    const int left = header->sectionViewportPosition(logical);
    const int right = left + header->sectionSize(logical);
    return (inHeader.x() - left <= margin && header->visualIndex(logical) > 0) || right - inHeader.x() <= margin;
}

const TTickLineSeries* TfrmFly::SelectedLine() const
{
    const TSymbolBasic* s = selectedSymbol();
    return s ? chartModel_.Line(s->ID) : nullptr;
}
