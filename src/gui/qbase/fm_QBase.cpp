/*
 * Builds the service window of the quote database: a database tab, a bar editor tab and a tab for
 * deleting bars over a period. The symbol list and the calendar choose one symbol and day;
 * BaseRefresh reads those bars into bars_, and the grid, the new-record row and the candle chart
 * are drawn from that copy. Edits from the grid, the row or the bar dialog go through one shared
 * TQBaseBarEditor as text, and its verdict leads to a reload or to a marked field. SelBarDT
 * carries the current bar between the views, and SkipBase keeps programmatic cell changes from
 * being taken as edits. Import and deletion are handed to a hook and a job object that report back
 * later.
 */
#include "gui/qbase/fm_QBase.h"
#include "gui/charts/fm_ChartEditor.h"

#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "model/mn_TopForms.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseEdit.h"
#include "services/sr_Object.h"
#include "shell/mn_Lang.h"

#include <QCalendarWidget>
#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

namespace {
// Used on the path picked in the file dialog and again on the typed name in applyBaseFile, so both
// pass the same filter before the name is compared with the service's.
QString cleanFileName(QString s)
{
    return ws_ReplaceChar(s, QStringLiteral("\"‚„‘’“”?*'"), QChar()).trimmed();
}
// The grid's and the new-record row's column of each field.
int fieldColumn(TBarField f)
{
    switch (f) {
    case TBarField::Open:
        return 1;
    case TBarField::High:
        return 2;
    case TBarField::Low:
        return 3;
    case TBarField::Close:
        return 4;
    // Anything but the four prices, TBarField::None included, lands on column 0, the time.
    default:
        return 0;
    }
}
// The new-record row and the bar dialog show the time in this form and hand the same text back to
// the bar editor, so a change here also changes what AddBar is given to read.
const QString BarTimeFormat = QStringLiteral("dd.MM.yy HH:mm");
// Stands in when no import hook is installed, so the combo still has entries and the stored
// ImportIndex has something to select; pressing Import then ends in the "unavailable" message.
const QStringList DefaultImportFormats
    = {QStringLiteral("MetaStock ASCII (*.txt)"), QStringLiteral("TradeStation ASCII (*.txt)"),
        QStringLiteral("HyperTools ASCII (*.txt)"), QStringLiteral("Marrowind ASCII (*.txt)")};
} // namespace

// Builds the pages, fills them, and connects the signals last. Because of that order the first
// filling runs no handlers, which is why RefreshSymList and BaseRefresh are both called by hand
// here.
TfrmQBase::TfrmQBase(QWidget* parent)
    : TfrmObject(parent)
{
    // sp is null when the service object is not a TSrQBase. Settings are then read from the
    // Service_0 section, while the methods that write settings return or skip the write.
    sp = qobject_cast<TSrQBase*>(Sr.data());
    TIniFile& ini = Services().Ini();
    const QString sec = sp ? sp->Sini : QStringLiteral("Service_0");

    // " База данных "
    TabBase = new QWidget(Page);
    TabBase->setObjectName(QStringLiteral("TabBase"));
    auto* bf = new QFormLayout(TabBase);
    auto* fileRow = new QHBoxLayout;
    edBaseFile = NamedWidget<QLineEdit>(TabBase, "edBaseFile");
    cmdBaseFile = NamedWidget<QPushButton>(TabBase, "cmdBaseFile");
    cmdBaseFile->setText(QStringLiteral("..."));
    fileRow->addWidget(edBaseFile);
    fileRow->addWidget(cmdBaseFile);
    bf->addRow(QStringLiteral("Файл базы данных:"), fileRow);
    cmdHistParam = NamedWidget<QPushButton>(TabBase, "cmdHistParam");
    cmdHistParam->setText(QStringLiteral("Параметры загрузки истории"));
    bf->addRow(QString(), cmdHistParam);
    auto* impRow = new QHBoxLayout;
    cbImport = NamedWidget<QComboBox>(TabBase, "cbImportFormat");
    const IHistoryImport* imp = QBaseHooks().HistoryImport;
    cbImport->addItems(imp ? imp->ImportFormats() : DefaultImportFormats);
    // A stored index may come from a longer list. With four formats a stored 7 selects entry 3,
    // and -1 selects entry 0.
    cbImport->setCurrentIndex(
        std::clamp(ini.ReadInteger(sec, QStringLiteral("ImportIndex"), 0), 0, cbImport->count() - 1));
    cmdImport = NamedWidget<QPushButton>(TabBase, "cmdImport");
    cmdImport->setText(QStringLiteral("Импорт"));
    impRow->addWidget(cbImport, 1);
    impRow->addWidget(cmdImport);
    bf->addRow(QStringLiteral("Импорт данных:"), impRow);
    chShowProgressWin
        = NamedCheck(TabBase, "chShowProgressWinImport", QStringLiteral("Показывать окно прогресса импорта данных"));
    bf->addRow(QString(), chShowProgressWin);
    Page->insertTab(1, TabBase, QStringLiteral(" База данных "));

    // "Редактор"
    TabEditor = new QWidget(Page);
    TabEditor->setObjectName(QStringLiteral("TabEditor"));
    auto* eh = new QHBoxLayout(TabEditor);
    auto* left = new QVBoxLayout;
    SymList = new QTreeWidget(TabEditor);
    SymList->setObjectName(QStringLiteral("SymList"));
    SymList->setColumnCount(3);
    SymList->setHeaderLabels({QStringLiteral("Символ"), QStringLiteral("С"), QStringLiteral("По")});
    SymList->setRootIsDecorated(false);
    SymList->setMaximumWidth(280);
    left->addWidget(SymList, 1);
    Calendar = new QCalendarWidget(TabEditor);
    Calendar->setObjectName(QStringLiteral("Calendar"));
    Calendar->setSelectedDate(DateTimeToQDate(AppContext().Clock().NowLocal()));
    Calendar->setMaximumWidth(280);
    left->addWidget(Calendar);
    eh->addLayout(left);
    auto* split = new QSplitter(Qt::Vertical, TabEditor);
    Grid = new QTableWidget(0, 5, split);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Дата/Время"), QStringLiteral("Open"), QStringLiteral("High"),
        QStringLiteral("Low"), QStringLiteral("Close")});
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    ChartView = new QChartView(split);
    ChartView->setObjectName(QStringLiteral("Chart"));
    ChartView->setMinimumHeight(220);
    ChartView->setRenderHint(QPainter::Antialiasing);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    ChartView->chart()->legend()->hide();
    auto* right = new QVBoxLayout;
    right->addWidget(split, 1);
    // The new-record row: the grid's columns, a bar for the selected symbol and day.
    NewBar = new QTableWidget(1, 5, TabEditor);
    NewBar->setObjectName(QStringLiteral("NewBar"));
    NewBar->horizontalHeader()->hide();
    NewBar->verticalHeader()->hide();
    NewBar->verticalHeader()->setDefaultSectionSize(Grid->verticalHeader()->defaultSectionSize());
    NewBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NewBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height of exactly one row plus the frame above and below it; with both scroll bars off
    // nothing else needs room.
    NewBar->setFixedHeight(NewBar->verticalHeader()->defaultSectionSize() + 2 * NewBar->frameWidth());
    NewBar->setToolTip(QStringLiteral("Новый бар: время и цены"));
    right->addWidget(NewBar);
    auto* barButtons = new QHBoxLayout;
    cmdAddBar = NamedWidget<QPushButton>(TabEditor, "cmdAddBar");
    cmdAddBar->setText(QStringLiteral("Добавить бар"));
    cmdDeleteBar = NamedWidget<QPushButton>(TabEditor, "cmdDeleteBar");
    cmdDeleteBar->setText(QStringLiteral("Удалить бар"));
    barButtons->addWidget(cmdAddBar);
    barButtons->addWidget(cmdDeleteBar);
    barButtons->addStretch();
    right->addLayout(barButtons);
    // One editor object serves the grid, the new-record row and the bar dialog, so a bar is
    // checked by the same rules wherever it is typed. It is a child of the window and goes with
    // it.
    Editor = new TQBaseBarEditor(this);
    // Without tracking, Qt sends mouse moves only while a button is held, and the price line in
    // the chart title would not follow the pointer. The filter sits on the viewport because that
    // is the widget of a scroll area that receives the mouse events.
    ChartView->viewport()->setMouseTracking(true);
    ChartView->viewport()->installEventFilter(this);
    eh->addLayout(right, 1);
    Page->insertTab(2, TabEditor, QStringLiteral("Редактор"));

    // "Удаление"
    TabDelete = new QWidget(Page);
    TabDelete->setObjectName(QStringLiteral("TabDelete"));
    auto* dv = new QVBoxLayout(TabDelete);
    DelList = new QListWidget(TabDelete);
    DelList->setObjectName(QStringLiteral("DelList"));
    DelList->setFlow(QListView::TopToBottom);
    DelList->setWrapping(true);
    DelList->setResizeMode(QListView::Adjust);
    MakePresetMenu(DelList, false);
    dv->addWidget(DelList, 1);
    auto* df = new QFormLayout;
    // The whole day number with no fraction, so the default for both ends of the range is midnight
    // at the start of today.
    const TDateTime today = double(DayNumber(AppContext().Clock().NowLocal()));
    // Date and time are kept under two keys and joined here: the day number of the first plus the
    // fraction of the second. A date of 45000 with a time of 0.75 gives 45000.75, which is 18:00
    // on that day. If either value is invalid, the whole moment falls back to today at midnight.
    auto restore = [&](const char* dateKey, const char* timeKey) {
        const TDateTime d = ini.ReadDateTime(sec, QLatin1String(dateKey), today);
        const TDateTime t = ini.ReadDateTime(sec, QLatin1String(timeKey), 0);
        const TDateTime v = IsValidDateTime(d) && IsValidDateTime(t) ? double(DayNumber(d)) + TimeOf(t) : today;
        auto* e = new QDateTimeEdit(DateTimeToQDateTime(v), TabDelete);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
        e->setCalendarPopup(true);
        return e;
    };
    dtDeleteStart = restore("DateDeleteStart", "timeDeleteStart");
    dtDeleteStart->setObjectName(QStringLiteral("dtDeleteStart"));
    dtDeleteFinish = restore("DateDeleteFinish", "timeDeleteFinish");
    dtDeleteFinish->setObjectName(QStringLiteral("dtDeleteFinish"));
    df->addRow(QStringLiteral("Начальная дата:"), dtDeleteStart);
    df->addRow(QStringLiteral("Конечная дата:"), dtDeleteFinish);
    dv->addLayout(df);
    auto* dh = new QHBoxLayout;
    cmdDeleteData = NamedWidget<QPushButton>(TabDelete, "cmdDeleteData");
    cmdDeleteData->setText(QStringLiteral("Удалить данные"));
    cmdDeleteCancel = NamedWidget<QPushButton>(TabDelete, "cmdDeleteCancel");
    cmdDeleteCancel->setText(QStringLiteral("Прервать"));
    cmdDeleteCancel->setEnabled(false);
    DeleteProgress = new QProgressBar(TabDelete);
    DeleteProgress->setObjectName(QStringLiteral("DeleteProgress"));
    dh->addWidget(cmdDeleteData);
    dh->addWidget(cmdDeleteCancel);
    dh->addWidget(DeleteProgress, 1);
    dv->addLayout(dh);
    Page->insertTab(3, TabDelete, QStringLiteral("Удаление"));

    // A failure while reading the symbols or bars is logged and the window still opens; the
    // connections below are made in either case.
    try {
        FillDeleteSymbols();
        RefreshSymList();
        BaseRefresh();
        GetProgressWinParam();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormCreate ") + whatText(e));
    }
    // Published after the pages are built and filled, so code that finds the window through the
    // hook meets existing widgets. The destructor takes it back.
    QBaseHooks().QBaseWindow = this;

    connect(cmdBaseFile, &QPushButton::clicked, this, [this] {
        auto* dlg = new QFileDialog(this, IvTranslateString(QStringLiteral("Открыть")),
            QFileInfo(edBaseFile->text()).absolutePath(), QStringLiteral("Marrowind Database (*.q1)"));
        // The dialog is opened without a nested event loop and deletes itself on closing. Picking
        // a file changes the edit's text and nothing more; the service learns of it in
        // applyBaseFile.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(
            dlg, &QFileDialog::fileSelected, this, [this](const QString& f) { edBaseFile->setText(cleanFileName(f)); });
        dlg->open();
    });
    connect(cmdHistParam, &QPushButton::clicked, this, [this] {
        if (sp)
            sp->HistParam(false);
    });
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImportClick(); });
    // BaseRefresh itself ends in RefreshSymList, which may set the current row again. That does
    // not loop back here, because RefreshSymList blocks the list's signals.
    connect(SymList, &QTreeWidget::currentItemChanged, this, [this] { BaseRefresh(); });
    connect(Calendar, &QCalendarWidget::selectionChanged, this, [this] { BaseRefresh(); });
    connect(Grid, &QTableWidget::cellChanged, this, [this](int row, int) { PostRow(row); });
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // Filling and clearing the grid also moves the current cell; SkipBase keeps SelBarDT from
        // being overwritten in the middle of a reload that still needs it.
        if (SkipBase || row < 0 || !Grid->item(row, 0))
            return;
        SelBarDT = Grid->item(row, 0)->data(Qt::UserRole).toDouble();
        // An untouched new-record row follows the selection.
        bool typed = false;
        // Starts at column 1 because column 0 always carries a proposed time and says nothing
        // about typing. One price that is not blank is enough to leave the row alone.
        for (int c = 1; c < NewBar->columnCount(); ++c)
            typed = typed || (NewBar->item(0, c) && !NewBar->item(0, c)->text().trimmed().isEmpty());
        if (!typed)
            ResetNewBar();
    });
    connect(cmdDeleteBar, &QPushButton::clicked, this, [this] { DeleteRow(Grid->currentRow()); });
    connect(cmdAddBar, &QPushButton::clicked, this, [this] { PostNewBar(); });
    connect(NewBar, &QTableWidget::cellChanged, this, [this] {
        if (SkipBase)
            return;
        // A complete row is posted as a data grid posts it.
        for (int c = 0; c < NewBar->columnCount(); ++c) {
            // An empty or missing cell means the row is still being filled in, so nothing is
            // posted and no error is shown yet. The time cell counts as well: clearing it holds
            // the post back.
            const QTableWidgetItem* it = NewBar->item(0, c);
            if (!it || it->text().trimmed().isEmpty())
                return;
        }
        // Posting ends in ResetNewBar, which replaces the items of this row. It waits for the
        // event loop so that the table has finished reporting the change of an item before that
        // item is deleted.
        QTimer::singleShot(0, this, [this] { PostNewBar(); });
    });
    // The new-record row scrolls sideways with the grid.
    connect(
        Grid->horizontalScrollBar(), &QScrollBar::valueChanged, NewBar->horizontalScrollBar(), &QScrollBar::setValue);
    // The two bars drive each other without looping, since QScrollBar emits valueChanged only when
    // the value really differs.
    connect(
        NewBar->horizontalScrollBar(), &QScrollBar::valueChanged, Grid->horizontalScrollBar(), &QScrollBar::setValue);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int col, int, int size) { NewBar->setColumnWidth(col, size); });
    connect(cmdDeleteData, &QPushButton::clicked, this, [this] { cmdDeleteDataClick(); });
    connect(cmdDeleteCancel, &QPushButton::clicked, this, [this] {
        if (deleteJob_)
            deleteJob_->Cancel();
    });
    // Qt emits pressed before clicked, so the flag is already up when the handlers of the click
    // run and cmdApplyClick can tell OK from a plain Apply.
    connect(cmdOk, &QPushButton::pressed, this, [this] { okPressed_ = true; });
    if (sp)
        connect(sp, &TSrQBase::SymListRefresh, this, [this] { RefreshSymList(); });
}

TfrmQBase::~TfrmQBase()
{
    // The hook is cleared only if it still points here; another window may have registered itself
    // since, and its entry must stay.
    if (QBaseHooks().QBaseWindow == this)
        QBaseHooks().QBaseWindow = nullptr;
    // The child widgets still exist in the destructor body, as QWidget deletes them later, so the
    // two date edits can be read here.
    PutDeleteRange();
}

// Stores the period of the delete tab, split into the day and the time of day, under the four keys
// the constructor joins again. It runs on closing, when the service goes and on destruction;
// repeated calls just write the current values again. Without a service there is no section to
// write to, and nothing is stored.
void TfrmQBase::PutDeleteRange()
{
    try {
        if (!sp)
            return;
        TIniFile& ini = Services().Ini();
        TIniBatch batch(ini);
        const TDateTime s = QDateTimeToDateTime(dtDeleteStart->dateTime());
        const TDateTime f = QDateTimeToDateTime(dtDeleteFinish->dateTime());
        ini.WriteDateTime(sp->Sini, QStringLiteral("DateDeleteStart"), DateOf(s));
        ini.WriteDateTime(sp->Sini, QStringLiteral("timeDeleteStart"), TimeOf(s));
        ini.WriteDateTime(sp->Sini, QStringLiteral("DateDeleteFinish"), DateOf(f));
        ini.WriteDateTime(sp->Sini, QStringLiteral("timeDeleteFinish"), TimeOf(f));
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormDestroy ") + whatText(e));
    }
}

// The range has to be written before the base class handles the loss, since PutDeleteRange needs
// sp.
void TfrmQBase::ServiceGone()
{
    // The window outlives its service only until the next event: the range is written while
    // the service's section is still known.
    PutDeleteRange();
    TfrmObject::ServiceGone();
}

// Restores the position of the progress windows and the check box. The position is handed over
// only if the application's progress windows are of the type TProgressWindows; the check box is
// set in either case and defaults to checked.
void TfrmQBase::GetProgressWinParam()
{
    TIniFile& ini = Services().Ini();
    const QString sec = sp ? sp->Sini : QStringLiteral("Service_0");
    const QPoint at(ini.ReadInteger(sec, QStringLiteral("ProgressWinLeft"), 10),
        ini.ReadInteger(sec, QStringLiteral("ProgressWinTop"), 10));
    if (auto* w = dynamic_cast<TProgressWindows*>(&AppContext().Windows.ProgressWindows()))
        w->SetUserPos(at);
    chShowProgressWin->setChecked(ini.ReadBool(sec, QStringLiteral("ShowProgressWin"), true));
}

// The counterpart of GetProgressWinParam, called on closing. It writes nothing without a service,
// so the Service_0 fallback is read but not written here. When the progress windows are of another
// type, 10, 10 is stored, the same point that is used as the default on reading.
void TfrmQBase::PutProgressWinParam()
{
    if (!sp)
        return;
    TIniFile& ini = Services().Ini();
    TIniBatch batch(ini);
    auto* w = dynamic_cast<TProgressWindows*>(&AppContext().Windows.ProgressWindows());
    const QPoint at = w ? w->UserPos() : QPoint(10, 10);
    ini.WriteInteger(sp->Sini, QStringLiteral("ProgressWinTop"), at.y());
    ini.WriteInteger(sp->Sini, QStringLiteral("ProgressWinLeft"), at.x());
    ini.WriteBool(sp->Sini, QStringLiteral("ShowProgressWin"), chShowProgressWin->isChecked());
    batch.Commit();
}

// Errors from both writes are caught and logged, so a failing settings file does not keep the base
// class from handling the close.
void TfrmQBase::closeEvent(QCloseEvent* event)
{
    try {
        PutProgressWinParam();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormClose: ") + whatText(e));
    }
    // Closing only hides the window (it lives as long as its service): the range is kept now.
    PutDeleteRange();
    TfrmObject::closeEvent(event);
}

// Brings the symbol list up to date and puts the current row on the symbol stored as SelSym. It
// does not load bars: with the signals blocked, a moved selection does not reach BaseRefresh, and
// a caller that needs the bars has to reload them itself.
void TfrmQBase::RefreshSymList()
{
    try {
        const int selSym = sp ? Services().Ini().ReadInteger(sp->Sini, QStringLiteral("SelSym"), 0) : 0;
        // Without the block, setCurrentItem below would run BaseRefresh, which calls this method
        // again.
        const QSignalBlocker block(SymList);
        std::vector<const TSymbolBasic*> shown;
        // Every symbol of the program's list: one deleted in this run keeps its stored bars.
        for (const auto& s : AppContext().Symbols().SymbolList())
            if (s)
                shown.push_back(s.get());
        // The rows are rewritten in place while the list holds the same symbols (this runs from
        // the list's own selection change), and made anew when the symbols changed.
        bool same = SymList->topLevelItemCount() == int(shown.size());
        // Compares the IDs row by row and stops at the first difference. The order matters: the
        // same symbols in another order also count as changed and rebuild the list.
        for (int r = 0; same && r < int(shown.size()); ++r)
            same = SymList->topLevelItem(r)->data(0, Qt::UserRole).toInt() == shown[size_t(r)]->ID;
        if (!same)
            SymList->clear();
        QTreeWidgetItem* pick = nullptr;
        for (int r = 0; r < int(shown.size()); ++r) {
            const TSymbolBasic& s = *shown[size_t(r)];
            const QStringList row = SymListRow(s).split(QLatin1Char(';'));
            QTreeWidgetItem* it = same ? SymList->topLevelItem(r) : new QTreeWidgetItem(SymList);
            // The loop is bounded by both the parts of the text and the columns of the list, so a
            // row text with fewer or more parts than three does not reach outside either.
            for (int c = 0; c < row.size() && c < SymList->columnCount(); ++c)
                if (it->text(c) != row[c])
                    it->setText(c, row[c]);
            it->setData(0, Qt::UserRole, s.ID);
            if (s.ID == selSym)
                pick = it;
        }
        // The stored symbol may no longer be listed; the first row is taken then. In an empty list
        // topLevelItem gives null and no row becomes current.
        if (!pick)
            pick = SymList->topLevelItem(0);
        if (pick && SymList->currentItem() != pick)
            SymList->setCurrentItem(pick);
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".RefreshSymList ") + whatText(e));
    }
}

// 0 means that no row is current. BaseRefresh, PostNewBar and OpenBarEditor treat 0 and below as
// "no symbol".
int TfrmQBase::SelectedSymbol() const
{
    const QTreeWidgetItem* it = SymList->currentItem();
    return it ? it->data(0, Qt::UserRole).toInt() : 0;
}

// The one way the editor tab is brought in line with the stored bars, run after a change of symbol
// or day and after an edit. The steps depend on each other: bars_ is read first, the grid is
// filled and SelBarDT is matched to a row, the new-record row is proposed from SelBarDT, and the
// chart is drawn from bars_. Items and candles are made anew, so pointers to them must not be kept
// across a call.
void TfrmQBase::BaseRefresh()
{
    try {
        const int sym = SelectedSymbol();
        // Each setItem below emits cellChanged; without the flag PostRow would send the bars being
        // loaded back to the editor as changes.
        SkipBase = true;
        Grid->setRowCount(0);
        const TSymbolBasic* s = sym > 0 ? SymbolByID(sym) : nullptr;
        // With no symbol the grid stays empty, and four decimals serve the empty chart's axis.
        const int decimals = s ? s->Decimals() : 4;
        decimals_ = decimals;
        bars_.clear();
        if (s) {
            const TDateTime day = selectedDay();
            bars_ = ReadEditorDay(sym, day);
            const std::vector<TEditBar>& bars = bars_;
            Grid->setRowCount(int(bars.size()));
            int selRow = -1;
            for (int r = 0; r < int(bars.size()); ++r) {
                const TEditBar& b = bars[size_t(r)];
                auto* t = new QTableWidgetItem(FormatDateTime(QStringLiteral("dd.MM.yy HH:mm"), b.DTime));
                // The cell's text shows minutes only. The exact time is kept beside it and is what
                // the other methods use to find the bar.
                t->setData(Qt::UserRole, b.DTime);
                // The time is the key by which PostRow and DeleteRow address a bar, so it cannot
                // be edited in the grid.
                t->setFlags(t->flags() & ~Qt::ItemIsEditable);
                Grid->setItem(r, 0, t);
                const float p[4] = {b.O, b.H, b.L, b.C};
                for (int c = 0; c < 4; ++c)
                    Grid->setItem(r, c + 1, new QTableWidgetItem(EditorPrice(decimals, p[c])));
                // Compared as whole milliseconds, because a day count held as a double can differ
                // in its last bits after a conversion. A SelBarDT of 0 means no bar is selected.
                if (SelBarDT > 0 && DateTimeToMs(b.DTime) == DateTimeToMs(SelBarDT))
                    selRow = r;
            }
            Grid->resizeColumnsToContents();
            // If the bar is no longer there, say after its deletion or a change of day, the
            // selection is dropped, and with it the basis for the proposed time below.
            if (selRow >= 0)
                Grid->selectRow(selRow);
            else
                SelBarDT = 0;
        }
        for (int c = 0; c < Grid->columnCount(); ++c)
            NewBar->setColumnWidth(c, Grid->columnWidth(c));
        // Has to follow the matching of SelBarDT, from which the proposed time is made.
        ResetNewBar();
        NewBar->setEnabled(s != nullptr);
        cmdAddBar->setEnabled(s != nullptr);
        SkipBase = false;
        fillChart(decimals);
        // the first and last stored days may have moved
        if (s) {
            // Must come before RefreshSymList, which reads SelSym back to choose the current row.
            // In the other order the list would jump back to the symbol selected before.
            if (sp)
                Services().Ini().WriteInteger(sp->Sini, QStringLiteral("SelSym"), sym);
            RefreshSymList();
        }
    } catch (const std::exception& e) {
        // Left set after an error, the flag would make the grid and the new-record row ignore all
        // later edits.
        SkipBase = false;
        LogError(windowTitle() + QStringLiteral(".BaseRefresh: ") + whatText(e));
    }
}

TDateTime TfrmQBase::selectedDay() const
{
    return QDateToDateTime(Calendar->selectedDate());
}

// Puts a proposed time and four empty prices into the new-record row. The earlier state of
// SkipBase is restored and not simply cleared, since BaseRefresh calls this while it is set and
// the grid's selection handler while it is not.
void TfrmQBase::ResetNewBar()
{
    const bool skip = SkipBase;
    SkipBase = true;
    const TDateTime t = ProposedBarTime(SelBarDT, selectedDay());
    auto* time = new QTableWidgetItem(FormatDateTime(BarTimeFormat, t));
    NewBar->setItem(0, 0, time);
    // Fresh items also drop the red background and the tip that markField may have left on the old
    // ones.
    for (int c = 1; c < 5; ++c)
        NewBar->setItem(0, c, new QTableWidgetItem(QString()));
    SkipBase = skip;
}

// Shows a refused value in place: a red cell with the message as its tip, made current and given
// the focus. It works for the grid and for the new-record row, as both use the columns of
// fieldColumn. A row outside the table is ignored.
void TfrmQBase::markField(QTableWidget* table, int row, TBarField field, const QString& message)
{
    if (row < 0 || row >= table->rowCount())
        return;
    const int col = fieldColumn(field);
    QTableWidgetItem* it = table->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        table->setItem(row, col, it);
    }
    const bool skip = SkipBase;
    SkipBase = true;
    {
        // A new background or tip counts as a change of the item and would emit cellChanged,
        // posting the refused row once more.
        const QSignalBlocker block(table);
        it->setBackground(QColor(255, 200, 200));
        it->setToolTip(message);
    }
    SkipBase = skip;
    table->setCurrentCell(row, col);
    table->scrollToItem(it);
    Grid->horizontalScrollBar()->setValue(table->horizontalScrollBar()->value());
    table->setFocus();
}

// Offers the new-record row to the editor and returns true only when the bar was stored. A refused
// row keeps its text, so that the marked value can be corrected; a stored one is cleared by the
// reload.
bool TfrmQBase::PostNewBar()
{
    try {
        const int sym = SelectedSymbol();
        if (SkipBase || sym <= 0)
            return false;
        auto text = [this](int c) { return NewBar->item(0, c) ? NewBar->item(0, c)->text() : QString(); };
        {
            // Marks of an earlier refusal are removed first. The signals are blocked because the
            // row may be complete, and a reported change would then queue another post.
            const QSignalBlocker block(NewBar);
            for (int c = 0; c < NewBar->columnCount(); ++c) {
                if (QTableWidgetItem* it = NewBar->item(0, c)) {
                    it->setBackground(QBrush());
                    it->setToolTip(QString());
                }
            }
        }
        const TBarVerdict v = Editor->AddBar(sym, selectedDay(), {text(0), text(1), text(2), text(3), text(4)});
        if (!v.Ok()) {
            const QString message = IvTranslateString(v.Message);
            markField(NewBar, 0, v.Field, message);
            MessageDlg2Modal(message, mtError, mbOKOnly, QString(), {});
            return false;
        }
        // Set before the reload, so that BaseRefresh selects the new bar's row and the next
        // proposed time starts from it.
        SelBarDT = v.Bar.DTime;
        BaseRefresh();
        return true;
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".BarNewRecord: ") + whatText(e));
    }
    return false;
}

// Redraws the candles from bars_. The old series is deleted and a new one made on each call, while
// the axes stay with the chart and must be attached to the new series again.
void TfrmQBase::fillChart(int decimals)
{
    QChart* chart = ChartView->chart();
    chart->removeAllSeries();
    chart->setTitle(QStringLiteral(" "));
    // Time along the bottom, prices on the right; the axes are made once and kept.
    if (!xAxis_) {
        xAxis_ = new QDateTimeAxis(chart);
        xAxis_->setFormat(QStringLiteral("HH:mm"));
        xAxis_->setTickCount(4);
        QFont small = xAxis_->labelsFont();
        // One point smaller than the chart's own label font but at least 6. A font sized in pixels
        // reports -1 here and also ends at 6.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
        xAxis_->setLabelsFont(small);
        chart->addAxis(xAxis_, Qt::AlignBottom);
        yAxis_ = new QValueAxis(chart);
        chart->addAxis(yAxis_, Qt::AlignRight);
    }
    auto* series = new QCandlestickSeries;
    series->setIncreasingColor(Qt::blue);
    series->setDecreasingColor(Qt::red);
    // A lo of 0 means "no bar seen yet", so the first bar sets it instead of the minimum staying
    // at 0.
    double lo = 0, hi = 0;
    // The candles show the prices as the grid shows them.
    auto shown = [this](float v) { return EditorPrice(decimals_, v).toDouble(); };
    for (const TEditBar& b : bars_) {
        // Milliseconds since the epoch, the unit of QDateTimeAxis. ChartTimeAt and the click
        // handler below turn the same number back into a time.
        const qint64 x = DateTimeToQDateTime(b.DTime).toMSecsSinceEpoch();
        series->append(new QCandlestickSet(shown(b.O), shown(b.H), shown(b.L), shown(b.C), double(x)));
        lo = lo == 0 ? shown(b.L) : std::min(lo, shown(b.L));
        hi = std::max(hi, shown(b.H));
    }
    chart->addSeries(series);
    series->attachAxis(xAxis_);
    series->attachAxis(yAxis_);
    if (chartLook_)
        ApplyChartLook(*chart, *chartLook_); // the new candles keep the edited look
    const TDateTime day = selectedDay();
    // Two minutes are added at both ends, so even a single bar has some width: one at 10:00 gives
    // an axis from 09:58 to 10:02. A day without bars shows its full 24 hours.
    const TDateTime from = bars_.empty() ? day : MsToDateTime(DateTimeToMs(bars_.front().DTime) - 2 * MSecsPerMinute);
    const TDateTime to = bars_.empty() ? MsToDateTime(DateTimeToMs(day) + MSecsPerDay)
                                       : MsToDateTime(DateTimeToMs(bars_.back().DTime) + 2 * MSecsPerMinute);
    xAxis_->setRange(DateTimeToQDateTime(from), DateTimeToQDateTime(to));
    // the value axis speaks with the symbol's own decimals, as the grid does
    yAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(ClampDecimals(decimals)));
    // An empty day gets 0 to 1. When all prices are equal the range would have no height, so it is
    // widened by a thousandth: 100 gives 99.9 to 100.1. Otherwise a margin of 5 % is added: 100 to
    // 110 becomes 99.5 to 110.5.
    if (bars_.empty())
        yAxis_->setRange(0, 1);
    else if (!(hi > lo))
        yAxis_->setRange(lo * 0.999, hi * 1.001);
    else
        yAxis_->setRange(lo - (hi - lo) * 0.05, hi + (hi - lo) * 0.05);
    // Clicking a candle selects its row.
    connect(series, &QCandlestickSeries::clicked, this, [this](QCandlestickSet* set) {
        // A click with Ctrl belongs to the chart look editor, which eventFilter opens, and does
        // not move the selection.
        if (!set || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
            return;
        const TDateTime dt = QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(qint64(set->timestamp())));
        for (int r = 0; r < Grid->rowCount(); ++r) {
            // The candle's time has been through epoch milliseconds, so it is matched to the row
            // in milliseconds and not as a double.
            if (DateTimeToMs(Grid->item(r, 0)->data(Qt::UserRole).toDouble()) == DateTimeToMs(dt)) {
                Grid->selectRow(r);
                return;
            }
        }
    });
}

// Turns a point of the chart's viewport into a time, through the scene and the chart to the axis
// value. NaN means there is no time there: the point is outside the plot area or the chart has no
// series. fillChart adds its series even for a day without bars, so empty days still give times.
TDateTime TfrmQBase::ChartTimeAt(const QPoint& viewPos) const
{
    QChart* chart = ChartView->chart();
    const QList<QAbstractSeries*> series = chart->series();
    const QPointF scene = ChartView->mapToScene(viewPos);
    const QPointF p = chart->mapFromScene(scene);
    if (series.isEmpty() || !chart->plotArea().contains(p))
        return std::nan("");
    const QPointF v = chart->mapToValue(p, series.front());
    if (!std::isfinite(v.x()))
        return std::nan("");
    // Candles stand on whole minutes: the pointer counts for the minute nearest to it.
    const TDateTime t = QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(v.x()))));
    const int64_t ms = DateTimeToMs(t);
    // Half a minute is added before the integer division cuts off the rest: 10:14:40 becomes
    // 10:15:10 and then 10:15, while 10:14:20 becomes 10:14:50 and then 10:14.
    return MsToDateTime((ms + MSecsPerMinute / 2) / MSecsPerMinute * MSecsPerMinute);
}

// Shows the time and the open, high, low and close of the candle for t in the chart title and
// makes it the current bar. It runs on plain mouse moves too, so SelBarDT follows the pointer
// while the highlighted grid row stays; the next reload or proposed bar time starts from the
// candle last pointed at.
void TfrmQBase::ChartPointAt(TDateTime t)
{
    try {
        std::vector<TDateTime> ends;
        ends.reserve(bars_.size());
        for (const TEditBar& b : bars_)
            ends.push_back(b.DTime);
        const int i = CandleNotAfter(ends, t);
        QChart* c = ChartView->chart();
        // No candle for this time: the title is blanked and no bar is current, so code reading
        // SelBarDT sees "none".
        if (i < 0) {
            c->setTitle(QStringLiteral(" "));
            SelBarDT = 0;
            return;
        }
        const TEditBar& b = bars_[size_t(i)];
        c->setTitle(FormatDateTime(QStringLiteral("HH:mm"), b.DTime) + QLatin1Char(' ') + EditorPrice(decimals_, b.O)
            + QStringLiteral(", ") + EditorPrice(decimals_, b.H) + QStringLiteral(", ") + EditorPrice(decimals_, b.L)
            + QStringLiteral(", ") + EditorPrice(decimals_, b.C));
        SelBarDT = b.DTime;
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".ChartMouseMove: ") + whatText(e));
    }
}

TfrmQBaseBar* TfrmQBase::BarEditor() const
{
    return barEditor_.data();
}

TChartEditor* TfrmQBase::ChartEditor() const
{
    return chartEditor_.data();
}

TChartEditor* TfrmQBase::OpenChartEditor()
{
    try {
        // One look editor at a time; a second Ctrl+click brings the open one to the front.
        if (chartEditor_) {
            chartEditor_->ShowActive();
            return chartEditor_;
        }
        QChart* chart = ChartView->chart();
        // The look is read from the chart once. Later openings start from the edited look kept
        // here, which is also what fillChart applies to each new series.
        if (!chartLook_)
            chartLook_ = ChartLookOf(*chart);
        auto* dlg = new TChartEditor(*chartLook_, this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        chartEditor_ = dlg;
        TopFormAdd(dlg);
        // Each edited field takes effect at once, without waiting for the dialog to close. An
        // unknown key or a value that is not taken over leaves the chart as it is.
        connect(dlg, &TChartEditor::FieldEdited, this, [this](const QString& key, const QVariant& value) {
            const TChartLookField* field = ChartLookField(key);
            if (field && chartLook_ && SetChartLookFieldValue(*chartLook_, *field, value))
                ApplyChartLook(*ChartView->chart(), *chartLook_);
        });
        // Pairs with the TopFormAdd above, so the dialog does not stay registered after it has
        // finished.
        connect(dlg, &QDialog::finished, this, [dlg] { TopFormRemove(dlg); });
        dlg->ShowActive();
        return dlg;
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".ChartClick: ") + whatText(e));
    }
    return nullptr;
}

// Opens the bar dialog for the time t on the chart. If a candle is found for t, the dialog edits
// that bar; otherwise it makes a new one, told apart by a barDT of 0. A time that is not finite,
// as ChartTimeAt gives outside the plot, also means a new bar. Returns null without a selected
// symbol or after an error.
TfrmQBaseBar* TfrmQBase::OpenBarEditor(TDateTime t)
{
    try {
        const int sym = SelectedSymbol();
        if (sym <= 0)
            return nullptr;
        // The open dialog was made for one symbol, day and bar and cannot be moved to another, so
        // it is closed and replaced.
        if (barEditor_)
            barEditor_->close();
        std::vector<TDateTime> ends;
        for (const TEditBar& b : bars_)
            ends.push_back(b.DTime);
        const int i = std::isfinite(t) ? CandleNotAfter(ends, t) : -1;
        TEditBar bar;
        TDateTime barDT = 0;
        if (i >= 0) {
            bar = bars_[size_t(i)];
            barDT = bar.DTime;
        } else {
            const TDateTime day = selectedDay();
            const int64_t d0 = DateTimeToMs(day);
            const int64_t ms = std::isfinite(t) ? DateTimeToMs(RoundUpToMinute(t)) : 0;
            // The pointer's time is used only if it falls within the selected day, from its
            // midnight up to but not including the next. Otherwise the time is proposed from the
            // current bar, as in the new-record row.
            bar.DTime = ms >= d0 && ms < d0 + MSecsPerDay ? MsToDateTime(ms) : ProposedBarTime(SelBarDT, day);
        }
        auto* dlg = new TfrmQBaseBar(this, Editor, sym, selectedDay(), barDT, bar, decimals_);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // Asking for the deletion both here and through the attribute does no harm: Qt deletes an
        // object once however often deleteLater is called.
        connect(dlg, &QDialog::finished, dlg, &QObject::deleteLater);
        barEditor_ = dlg;
        // Arrives before the dialog closes. The stored bar becomes the current one, and the reload
        // selects its row and redraws the chart.
        connect(dlg, &TfrmQBaseBar::Stored, this, [this](TDateTime dt) {
            SelBarDT = dt;
            BaseRefresh();
        });
        dlg->open();
        return dlg;
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".ChartClick: ") + whatText(e));
    }
    return nullptr;
}

// Handles the mouse over the chart. Moves and plain presses are passed on after use, so the chart
// still reports clicks on candles; Ctrl+press and plain double click are consumed, as they open a
// dialog.
bool TfrmQBase::eventFilter(QObject* watched, QEvent* event)
{
    if (ChartView && watched == ChartView->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            ChartPointAt(ChartTimeAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            const TDateTime t = ChartTimeAt(me->position().toPoint());
            // Tested before the selection is touched, so opening the look editor leaves the
            // current bar where it is.
            if (me->modifiers() & Qt::ControlModifier) {
                OpenChartEditor();
                return true;
            }
            // A click selects the bar at the pointer, or the last one.
            ChartPointAt(t);
            int row = -1;
            for (int r = 0; r < Grid->rowCount(); ++r) {
                if (SelBarDT > 0
                    && DateTimeToMs(Grid->item(r, 0)->data(Qt::UserRole).toDouble()) == DateTimeToMs(SelBarDT))
                    row = r;
            }
            // No row matches when no candle was found for the pointer; the last bar of the day is
            // taken, if the day has any.
            if (row < 0)
                row = Grid->rowCount() - 1;
            if (row >= 0)
                Grid->selectRow(row);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            // With Ctrl held, the first press of the double click has already opened the look
            // editor, so the bar dialog must not come on top of it.
            if (!(me->modifiers() & Qt::ControlModifier)) {
                OpenBarEditor(ChartTimeAt(me->position().toPoint()));
                return true;
            }
        }
    }
    return TfrmObject::eventFilter(watched, event);
}

// Posts a grid row after one of its cells has changed. All four prices are sent, with an empty
// time text, as the bar is found by the time stored in column 0. Stored or refused, the row is
// then reloaded, so the grid ends up showing what the database holds.
void TfrmQBase::PostRow(int row)
{
    try {
        if (SkipBase || row < 0 || row >= Grid->rowCount() || !Grid->item(row, 0))
            return;
        const int sym = SelectedSymbol();
        auto text = [this, row](int c) { return Grid->item(row, c) ? Grid->item(row, c)->text() : QString(); };
        const TDateTime dt = Grid->item(row, 0)->data(Qt::UserRole).toDouble();
        const TBarVerdict v = Editor->ChangeBar(sym, dt, {QString(), text(1), text(2), text(3), text(4)});
        TBarField refused = TBarField::None;
        QString message;
        if (!v.Ok()) {
            refused = v.Field;
            message = IvTranslateString(v.Message);
            MessageDlg2Modal(message, mtError, mbOKOnly, QString(), {});
        } else {
            SelBarDT = dt;
        }
        // The edit is cancelled (or shown as stored) by reloading; a refused value is marked.
        QTimer::singleShot(0, this, [this, dt, refused, message] {
            BaseRefresh();
            if (refused == TBarField::None)
                return;
            // The reload has replaced the rows, so the refused one is looked up again by its time
            // and not by the old row number.
            for (int r = 0; r < Grid->rowCount(); ++r) {
                if (DateTimeToMs(Grid->item(r, 0)->data(Qt::UserRole).toDouble()) == DateTimeToMs(dt))
                    markField(Grid, r, refused, message);
            }
        });
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".BarBeforePost: ") + whatText(e));
    }
}

// Deletes the bar of a row by its stored time. If it was the current bar, the reload finds no row
// for SelBarDT and sets it to 0.
void TfrmQBase::DeleteRow(int row)
{
    try {
        if (SkipBase || row < 0 || row >= Grid->rowCount() || !Grid->item(row, 0))
            return;
        Editor->DeleteBar(SelectedSymbol(), Grid->item(row, 0)->data(Qt::UserRole).toDouble());
        BaseRefresh();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".BarBeforeDelete: ") + whatText(e));
    }
}

void TfrmQBase::FillDeleteSymbols()
{
    FillCheckListWidget(DelList, SymbolCheckList({}));
}

void TfrmQBase::cmdImportClick()
{
    try {
        importClick();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".cmdImportClick: ") + whatText(e));
    }
}

// Import runs in steps that return to the event loop in between: start the history database, let
// the user pick files, then import them. While an import is running, a further click does nothing.
void TfrmQBase::importClick()
{
    IHistoryImport* imp = QBaseHooks().HistoryImport;
    if (!imp) {
        const QString unavailable = IvTranslateString(QStringLiteral("Импорт данных недоступен."));
        AddMainLog(unavailable);
        MessageDlg2Show(unavailable, mtWarning, mbOKOnly, QString(), {});
        return;
    }
    if (imp->Importing())
        return;
    // The History Database is started before any file is asked for; when it cannot start, its
    // error is all the user sees.
    QPointer<TfrmQBase> self(this);
    // The callback may come after the window has been destroyed; the guarded pointer is null then
    // and no dialog is opened.
    imp->StartForImport([self] {
        if (self)
            self->openImportDialog();
    });
}

void TfrmQBase::openImportDialog()
{
    try {
        IHistoryImport* imp = QBaseHooks().HistoryImport;
        // Checked again, since the hook may have been removed or an import begun between the click
        // and this call.
        if (!imp || imp->Importing())
            return;
        // Format and progress choice are fixed when the dialog opens. Changing the combo while
        // files are being picked does not alter how they are read.
        const int format = cbImport->currentIndex();
        const bool progress = chShowProgressWin->isChecked();
        const QString folder = imp->ImportFolder(format);
        auto* dlg = new QFileDialog(this,
            IvTranslateString(QStringLiteral("Открыть")) + QStringLiteral(" (") + folder + QLatin1Char(')'), folder,
            IvTransFilter(QStringLiteral("Все файлы (*);;ASCII (*.txt)")));
        dlg->setObjectName(QStringLiteral("ImportDialog"));
        dlg->setFileMode(QFileDialog::ExistingFiles);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &QFileDialog::filesSelected, this, [this, format, progress](const QStringList& files) {
            // Needs its own try: open() returns at once, so the block around it has already been
            // left when the files are chosen.
            try {
                IHistoryImport* i = QBaseHooks().HistoryImport;
                if (!i || files.isEmpty())
                    return;
                i->RememberImportFolder(format, files.first());
                i->Import(format, files, progress);
            } catch (const std::exception& e) {
                LogError(windowTitle() + QStringLiteral(".cmdImportClick: ") + whatText(e));
            }
        });
        dlg->open();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".cmdImportClick: ") + whatText(e));
    }
}

// Starts the deletion of the checked symbols' bars between the two dates as a job. deleteJob_ is
// not null while one is running, and a second start is refused by that test.
void TfrmQBase::cmdDeleteDataClick()
{
    if (deleteJob_ || DelList->count() == 0)
        return;
    const std::vector<int> ids = CheckedIDs(ReadCheckListWidget(DelList));
    const TDateTime start = RoundUpToMinute(QDateTimeToDateTime(dtDeleteStart->dateTime()));
    const TDateTime end = RoundUpToMinute(QDateTimeToDateTime(dtDeleteFinish->dateTime()));
    // An empty text means the symbols and the range are accepted; otherwise it is the message to
    // show, and nothing has been changed yet.
    const QString refusal = CheckDeleteRange(int(ids.size()), start, end);
    if (!refusal.isEmpty()) {
        MessageDlg2Modal(IvTranslateString(refusal), mtWarning, mbOKOnly, QStringLiteral("Marrowind"), {});
        return;
    }
    cmdDeleteData->setEnabled(false);
    cmdDeleteCancel->setEnabled(true);
    // The signals are connected before Start, so even a job that reports at once is heard. As a
    // child of the window the job is destroyed with it.
    deleteJob_ = new TQBaseDeleteJob(ids, start, end, this);
    connect(deleteJob_, &TQBaseDeleteJob::Progress, this, [this](int done, int total) {
        // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar; at least 1
        // keeps it a normal one when there is nothing to do.
        DeleteProgress->setMaximum(std::max(total, 1));
        DeleteProgress->setValue(done);
    });
    connect(deleteJob_, &TQBaseDeleteJob::Finished, this, [this](qint64 total, bool) {
        cmdDeleteData->setEnabled(true);
        cmdDeleteCancel->setEnabled(false);
        // The job is the sender of this very signal, so it must outlive the call; deleteLater lets
        // it return first. Clearing the pointer allows the next deletion to start.
        deleteJob_->deleteLater();
        deleteJob_ = nullptr;
        MessageDlg2Show(IvTranslateString(QStringLiteral("Удаление данных завершено. Всего удалено баров:"))
                + QLatin1Char(' ') + QString::number(total),
            mtInformation, mbOKOnly, QString(), {});
        // The deleted bars may belong to the symbol and day on show, and the stored range in the
        // symbol list may have shrunk.
        BaseRefresh();
    });
    deleteJob_->Start();
}

// Offers to restart the service when the file name has changed, ignoring case, and its Status is
// 1. In other states, or when the user declines, the cleaned name stays in the edit and the
// service keeps its BaseFile.
void TfrmQBase::applyBaseFile()
{
    if (!sp)
        return;
    const QString name = cleanFileName(edBaseFile->text());
    edBaseFile->setText(name);
    if (name.compare(sp->BaseFile, Qt::CaseInsensitive) != 0 && sp->Status == 1) {
        if (MessageDlg2(IvTranslateString(QStringLiteral("Имя файла базы данных изменено. Перезапустить сервис?")),
                mtConfirmation, mbYesNo)
            == mrYes) {
            // The common settings are applied first, and the new name is set before Stop and
            // Start, so that the restart works with both.
            TfrmObject::cmdApplyClick();
            sp->BaseFile = name;
            sp->Stop();
            sp->Start();
        }
    }
}

void TfrmQBase::cmdApplyClick()
{
    try {
        applyBaseFile();
        if (sp)
            Services().Ini().WriteInteger(sp->Sini, QStringLiteral("ImportIndex"), cbImport->currentIndex());
        // OK runs this apply and then the common one (which stores the edited name).
        if (okPressed_) {
            // Lowered before the common apply runs, so an exception there cannot leave it up for
            // the next plain Apply.
            okPressed_ = false;
            TfrmObject::cmdApplyClick();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmQBase.cmdApplyClick ") + whatText(e));
    }
}

// ---- The chart editor ----

TfrmQBaseBar::TfrmQBaseBar(QWidget* parent, TQBaseBarEditor* editor, int symbolID, TDateTime day, TDateTime barDT,
    const TEditBar& bar, int decimals)
    : TTopDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , editor_(editor)
    , symbolID_(symbolID)
    , day_(day)
    , barDT_(barDT)
{
    // Edits an existing bar when barDT is above 0 and makes a new one for the given day when it is
    // 0. The dialog stores nothing itself: Apply hands the texts to the shared editor, and the
    // Stored signal tells the window to reload.
    setObjectName(QStringLiteral("frmQBaseBar"));
    const TSymbolBasic* s = SymbolByID(symbolID);
    setWindowTitle(
        IvTranslateString(QStringLiteral("Редактор бара")) + (s ? QStringLiteral(" - ") + s->Name() : QString()));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [this, form](const char* name, const QString& label, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(32);
        form->addRow(label, e);
        return e;
    };
    edTime = edit("edTime", QStringLiteral("Дата/Время:"), FormatDateTime(BarTimeFormat, bar.DTime));
    // The time identifies an existing bar, so it can be typed only for a new one.
    edTime->setReadOnly(barDT > 0);
    // A new bar starts with empty prices and not with the zeros of its blank record, so a
    // forgotten price remains visible as an empty field.
    const bool known = barDT > 0;
    edOpen = edit("edOpen", QStringLiteral("Open:"), known ? EditorPrice(decimals, bar.O) : QString());
    edHigh = edit("edHigh", QStringLiteral("High:"), known ? EditorPrice(decimals, bar.H) : QString());
    edLow = edit("edLow", QStringLiteral("Low:"), known ? EditorPrice(decimals, bar.L) : QString());
    edClose = edit("edClose", QStringLiteral("Close:"), known ? EditorPrice(decimals, bar.C) : QString());
    v->addLayout(form);
    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setStyleSheet(QStringLiteral("color: #c00000;"));
    lbError->setWordWrap(true);
    lbError->hide();
    v->addWidget(lbError);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    v->addLayout(buttons);
    connect(cmdOk, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Done once the buttons and labels exist, so their texts are there to be translated. The title
    // was already translated when it was set.
    if (AppContext().ProgramLang == 1)
        IvTrans(this);
    const TAppContext& ctx = AppContext();
    setFont(QFont(ctx.MainFont, std::max(6, ctx.MainFontSize)));
    (known ? edOpen : edTime)->setFocus();
}

QLineEdit* TfrmQBaseBar::FieldEdit(TBarField field) const
{
    switch (field) {
    case TBarField::Open:
        return edOpen;
    case TBarField::High:
        return edHigh;
    case TBarField::Low:
        return edLow;
    case TBarField::Close:
        return edClose;
    // The time, and also a verdict that names no field, lead to the time edit, so Apply has an
    // edit to mark in each case.
    default:
        return edTime;
    }
}

// Sends the five texts to the editor and closes the dialog only if the bar was stored. A refusal
// is shown inside the dialog: the field turns red, is selected for retyping, and the message
// appears below. Returns false on refusal, on an error and when there is no editor.
bool TfrmQBaseBar::Apply()
{
    try {
        for (QLineEdit* e : {edTime, edOpen, edHigh, edLow, edClose})
            e->setStyleSheet(QString());
        if (!editor_)
            return false;
        const TBarText in{edTime->text(), edOpen->text(), edHigh->text(), edLow->text(), edClose->text()};
        // Chooses between change and addition by the same test that made the time edit read-only:
        // a barDT_ above 0 names the bar to change, otherwise day_ says where the new one belongs.
        const TBarVerdict v
            = barDT_ > 0 ? editor_->ChangeBar(symbolID_, barDT_, in) : editor_->AddBar(symbolID_, day_, in);
        if (!v.Ok()) {
            QLineEdit* e = FieldEdit(v.Field);
            e->setStyleSheet(QStringLiteral("background-color: #ffc8c8;"));
            e->setFocus();
            e->selectAll();
            lbError->setText(IvTranslateString(v.Message));
            lbError->show();
            return false;
        }
        // Emitted before accept, while the dialog is still open, with the time the editor settled
        // on and not the typed text.
        Q_EMIT Stored(v.Bar.DTime);
        accept();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmQBase.CandleClick: ") + whatText(e));
    }
    return false;
}
