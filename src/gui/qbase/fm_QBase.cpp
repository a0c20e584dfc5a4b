#include "gui/qbase/fm_QBase.h"

#include "gui/qbase/fm_Select.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseEdit.h"
#include "services/sr_Object.h"

#include <QCalendarWidget>
#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QString cleanFileName(QString s)
{
    return ws_ReplaceChar(s, QStringLiteral("\"‚„‘’“”?*'"), QChar()).trimmed();
}
const QStringList DefaultImportFormats
    = {QStringLiteral("MetaStock ASCII (*.txt)"), QStringLiteral("TradeStation ASCII (*.txt)"),
        QStringLiteral("HyperTools ASCII (*.txt)"), QStringLiteral("Marrowind ASCII (*.txt)")};
} // namespace

TfrmQBase::TfrmQBase(QWidget* parent)
    : TfrmObject(parent)
{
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
    cbImport->setCurrentIndex(
        std::clamp(ini.ReadInteger(sec, QStringLiteral("ImportIndex"), 0), 0, cbImport->count() - 1));
    cmdImport = NamedWidget<QPushButton>(TabBase, "cmdImport");
    cmdImport->setText(QStringLiteral("Импорт"));
    impRow->addWidget(cbImport, 1);
    impRow->addWidget(cmdImport);
    bf->addRow(QStringLiteral("Импорт данных:"), impRow);
    chShowProgressWin
        = NamedCheck(TabBase, "chShowProgressWinImport", QStringLiteral("Показывать окно прогресса импорта данных"));
    chShowProgressWin->setChecked(ini.ReadBool(sec, QStringLiteral("ShowProgressWin"), true));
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
    cmdDeleteBar = NamedWidget<QPushButton>(TabEditor, "cmdDeleteBar");
    cmdDeleteBar->setText(QStringLiteral("Удалить бар"));
    right->addWidget(cmdDeleteBar);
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
    const TDateTime today = double(DayNumber(AppContext().Clock().NowLocal()));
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

    FillDeleteSymbols();
    RefreshSymList();
    BaseRefresh();
    QBaseHooks().QBaseWindow = this;

    connect(cmdBaseFile, &QPushButton::clicked, this, [this] {
        auto* dlg = new QFileDialog(this, QStringLiteral("Открыть"), QFileInfo(edBaseFile->text()).absolutePath(),
            QStringLiteral("Marrowind Database (*.q1)"));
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
    connect(SymList, &QTreeWidget::currentItemChanged, this, [this] { BaseRefresh(); });
    connect(Calendar, &QCalendarWidget::selectionChanged, this, [this] { BaseRefresh(); });
    connect(Grid, &QTableWidget::cellChanged, this, [this](int row, int) { PostRow(row); });
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (SkipBase || row < 0 || !Grid->item(row, 0))
            return;
        SelBarDT = Grid->item(row, 0)->data(Qt::UserRole).toDouble();
    });
    connect(cmdDeleteBar, &QPushButton::clicked, this, [this] { DeleteRow(Grid->currentRow()); });
    connect(cmdDeleteData, &QPushButton::clicked, this, [this] { cmdDeleteDataClick(); });
    connect(cmdDeleteCancel, &QPushButton::clicked, this, [this] {
        if (deleteJob_)
            deleteJob_->Cancel();
    });
    connect(cmdOk, &QPushButton::pressed, this, [this] { okPressed_ = true; });
    if (sp)
        connect(sp, &TSrQBase::SymListRefresh, this, [this] { RefreshSymList(); });
}

TfrmQBase::~TfrmQBase()
{
    if (QBaseHooks().QBaseWindow == this)
        QBaseHooks().QBaseWindow = nullptr;
    try {
        if (sp) {
            TIniFile& ini = Services().Ini();
            TIniBatch batch(ini);
            const TDateTime s = QDateTimeToDateTime(dtDeleteStart->dateTime());
            const TDateTime f = QDateTimeToDateTime(dtDeleteFinish->dateTime());
            ini.WriteDateTime(sp->Sini, QStringLiteral("DateDeleteStart"), DateOf(s));
            ini.WriteDateTime(sp->Sini, QStringLiteral("timeDeleteStart"), TimeOf(s));
            ini.WriteDateTime(sp->Sini, QStringLiteral("DateDeleteFinish"), DateOf(f));
            ini.WriteDateTime(sp->Sini, QStringLiteral("timeDeleteFinish"), TimeOf(f));
            ini.WriteBool(sp->Sini, QStringLiteral("ShowProgressWin"), chShowProgressWin->isChecked());
            batch.Commit();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmQBase.FormDestroy ") + whatText(e));
    }
}

void TfrmQBase::RefreshSymList()
{
    try {
        const int selSym = sp ? Services().Ini().ReadInteger(sp->Sini, QStringLiteral("SelSym"), 0) : 0;
        const QSignalBlocker block(SymList);
        SymList->clear();
        QTreeWidgetItem* pick = nullptr;
        for (const auto& s : AppContext().Symbols().SymbolList()) {
            if (!s || s->Deleted())
                continue;
            auto* it = new QTreeWidgetItem(SymList, SymListRow(*s).split(QLatin1Char(';')));
            it->setData(0, Qt::UserRole, s->ID);
            if (s->ID == selSym)
                pick = it;
        }
        if (!pick)
            pick = SymList->topLevelItem(0);
        if (pick)
            SymList->setCurrentItem(pick);
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".RefreshSymList ") + whatText(e));
    }
}

int TfrmQBase::SelectedSymbol() const
{
    const QTreeWidgetItem* it = SymList->currentItem();
    return it ? it->data(0, Qt::UserRole).toInt() : 0;
}

void TfrmQBase::BaseRefresh()
{
    try {
        const int sym = SelectedSymbol();
        SkipBase = true;
        Grid->setRowCount(0);
        const TSymbolBasic* s = sym > 0 ? SymbolByID(sym) : nullptr;
        const int decimals = s ? s->Decimals() : 4;
        if (s) {
            const TDateTime day = QDateToDateTime(Calendar->selectedDate());
            const std::vector<TEditBar> bars = ReadEditorDay(sym, day);
            Grid->setRowCount(int(bars.size()));
            int selRow = -1;
            for (int r = 0; r < int(bars.size()); ++r) {
                const TEditBar& b = bars[size_t(r)];
                auto* t = new QTableWidgetItem(FormatDateTime(QStringLiteral("dd.MM.yy HH:mm"), b.DTime));
                t->setData(Qt::UserRole, b.DTime);
                t->setFlags(t->flags() & ~Qt::ItemIsEditable);
                Grid->setItem(r, 0, t);
                const float p[4] = {b.O, b.H, b.L, b.C};
                for (int c = 0; c < 4; ++c)
                    Grid->setItem(r, c + 1, new QTableWidgetItem(EditorPrice(decimals, p[c])));
                if (SelBarDT > 0 && DateTimeToMs(b.DTime) == DateTimeToMs(SelBarDT))
                    selRow = r;
            }
            Grid->resizeColumnsToContents();
            if (selRow >= 0)
                Grid->selectRow(selRow);
            else
                SelBarDT = 0;
            if (sp)
                Services().Ini().WriteInteger(sp->Sini, QStringLiteral("SelSym"), sym);
        }
        SkipBase = false;
        fillChart(decimals);
    } catch (const std::exception& e) {
        SkipBase = false;
        LogError(windowTitle() + QStringLiteral(".BaseRefresh: ") + whatText(e));
    }
}

void TfrmQBase::fillChart(int decimals)
{
    QChart* chart = ChartView->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
    chart->setTitle(QStringLiteral(" "));
    auto* series = new QCandlestickSeries;
    series->setIncreasingColor(Qt::blue);
    series->setDecreasingColor(Qt::red);
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const double dt = Grid->item(r, 0)->data(Qt::UserRole).toDouble();
        auto v = [&](int c) { return Grid->item(r, c)->text().toDouble(); };
        series->append(new QCandlestickSet(v(1), v(2), v(3), v(4), double(DateTimeToMs(dt))));
    }
    chart->addSeries(series);
    chart->createDefaultAxes();
    // Pointing at a candle shows its time and prices in the title; clicking selects its row.
    connect(series, &QCandlestickSeries::hovered, this, [this, decimals](bool status, QCandlestickSet* set) {
        QChart* c = ChartView->chart();
        if (!status || !set) {
            c->setTitle(QStringLiteral(" "));
            return;
        }
        const TDateTime dt = MsToDateTime(int64_t(set->timestamp()));
        c->setTitle(FormatDateTime(QStringLiteral("HH:mm"), dt) + QLatin1Char(' ')
            + EditorPrice(decimals, float(set->open())) + QStringLiteral(", ")
            + EditorPrice(decimals, float(set->high())) + QStringLiteral(", ")
            + EditorPrice(decimals, float(set->low())) + QStringLiteral(", ")
            + EditorPrice(decimals, float(set->close())));
        SelBarDT = dt;
    });
    connect(series, &QCandlestickSeries::clicked, this, [this](QCandlestickSet* set) {
        const int64_t ms = set ? int64_t(set->timestamp()) : 0;
        for (int r = 0; r < Grid->rowCount(); ++r) {
            if (DateTimeToMs(Grid->item(r, 0)->data(Qt::UserRole).toDouble()) == ms) {
                Grid->selectRow(r);
                return;
            }
        }
        if (Grid->rowCount() > 0)
            Grid->selectRow(Grid->rowCount() - 1);
    });
}

void TfrmQBase::PostRow(int row)
{
    if (SkipBase || row < 0 || row >= Grid->rowCount() || !Grid->item(row, 0))
        return;
    const int sym = SelectedSymbol();
    bool ok[4];
    double p[4];
    for (int c = 0; c < 4; ++c) {
        const QTableWidgetItem* it = Grid->item(row, c + 1);
        p[c] = it ? it->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok[c]) : 0;
        if (!ok[c])
            p[c] = 0;
    }
    const TDateTime dt = Grid->item(row, 0)->data(Qt::UserRole).toDouble();
    QString message;
    if (!PostEditedBar(sym, dt, p[0], p[1], p[2], p[3], message)) {
        MessageDlg2(message, mtError, mbOKOnly);
    } else {
        SelBarDT = dt;
    }
    QTimer::singleShot(0, this, [this] { BaseRefresh(); });
}

void TfrmQBase::DeleteRow(int row)
{
    if (SkipBase || row < 0 || row >= Grid->rowCount() || !Grid->item(row, 0))
        return;
    DeleteEditedBar(SelectedSymbol(), Grid->item(row, 0)->data(Qt::UserRole).toDouble());
    BaseRefresh();
}

void TfrmQBase::FillDeleteSymbols()
{
    FillCheckListWidget(DelList, SymbolCheckList({}));
}

void TfrmQBase::cmdImportClick()
{
    IHistoryImport* imp = QBaseHooks().HistoryImport;
    if (!imp) {
        AddMainLog(QStringLiteral("Импорт данных недоступен."));
        MessageDlg2Show(QStringLiteral("Импорт данных недоступен."), mtWarning, mbOKOnly, QString(), {});
        return;
    }
    if (imp->Importing())
        return;
    const int format = cbImport->currentIndex();
    const bool progress = chShowProgressWin->isChecked();
    const QString folder = imp->ImportFolder(format);
    auto* dlg = new QFileDialog(this, QStringLiteral("Открыть") + QStringLiteral(" (") + folder + QLatin1Char(')'),
        folder, QStringLiteral("Все файлы (*);;ASCII (*.txt)"));
    dlg->setObjectName(QStringLiteral("ImportDialog"));
    dlg->setFileMode(QFileDialog::ExistingFiles);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QFileDialog::filesSelected, this, [format, progress](const QStringList& files) {
        IHistoryImport* i = QBaseHooks().HistoryImport;
        if (!i || files.isEmpty())
            return;
        i->RememberImportFolder(format, files.first());
        i->Import(format, files, progress);
    });
    dlg->open();
}

void TfrmQBase::cmdDeleteDataClick()
{
    if (deleteJob_ || DelList->count() == 0)
        return;
    const std::vector<int> ids = CheckedIDs(ReadCheckListWidget(DelList));
    const TDateTime start = RoundUpToMinute(QDateTimeToDateTime(dtDeleteStart->dateTime()));
    const TDateTime end = RoundUpToMinute(QDateTimeToDateTime(dtDeleteFinish->dateTime()));
    const QString refusal = CheckDeleteRange(int(ids.size()), start, end);
    if (!refusal.isEmpty()) {
        MessageDlg2Show(refusal, mtWarning, mbOKOnly, QStringLiteral("Marrowind"), {});
        return;
    }
    cmdDeleteData->setEnabled(false);
    cmdDeleteCancel->setEnabled(true);
    deleteJob_ = new TQBaseDeleteJob(ids, start, end, this);
    connect(deleteJob_, &TQBaseDeleteJob::Progress, this, [this](int done, int total) {
        DeleteProgress->setMaximum(std::max(total, 1));
        DeleteProgress->setValue(done);
    });
    connect(deleteJob_, &TQBaseDeleteJob::Finished, this, [this](qint64 total, bool) {
        cmdDeleteData->setEnabled(true);
        cmdDeleteCancel->setEnabled(false);
        deleteJob_->deleteLater();
        deleteJob_ = nullptr;
        MessageDlg2Show(QStringLiteral("Удаление данных завершено. Всего удалено баров:") + QLatin1Char(' ')
                + QString::number(total),
            mtInformation, mbOKOnly, QString(), {});
        BaseRefresh();
    });
    deleteJob_->Start();
}

void TfrmQBase::applyBaseFile()
{
    if (!sp)
        return;
    const QString name = cleanFileName(edBaseFile->text());
    edBaseFile->setText(name);
    if (name.compare(sp->BaseFile, Qt::CaseInsensitive) != 0 && sp->Status == 1) {
        if (MessageDlg2(
                QStringLiteral("Имя файла базы данных изменено. Перезапустить сервис?"), mtConfirmation, mbYesNo)
            == mrYes) {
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
            okPressed_ = false;
            TfrmObject::cmdApplyClick();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmQBase.cmdApplyClick ") + whatText(e));
    }
}
