/*
 * Shows the export service's HTaskList as a table and lets the user add, edit, delete, switch and
 * run its tasks. Table row r stands for HTaskList[r], and HTaskIndex is the row the buttons, the
 * space key and the double click act on. After a change to the list RefreshHTask redraws the table
 * from it. Deleting and Apply save at once through SaveHTask, while switching a task on or off
 * just stamps the service's NeedSaveDT.
 */
#include "gui/qbase/fm_QBaseAscii.h"

#include "gui/qbase/fm_BaseExport.h"
#include "gui/qbase/fm_QBase.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Prompt.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBaseAscii.h"
#include "shell/mn_Lang.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmQBaseAscii::TfrmQBaseAscii(QWidget* parent)
    : TfrmObject(parent)
{
    // Null when the base window holds no service or one of another type, so the methods below test
    // Sp before using it.
    Sp = qobject_cast<TSrQBaseAscii*>(Sr.data());
    TabExport = new QWidget(Page);
    TabExport->setObjectName(QStringLiteral("TabExport"));
    auto* v = new QVBoxLayout(TabExport);
    HTask = new QTableWidget(0, 7, TabExport);
    HTask->setObjectName(QStringLiteral("HTask"));
    HTask->setHorizontalHeaderLabels({QStringLiteral("Статус"), QStringLiteral("Формат"), QStringLiteral("Период"),
        QStringLiteral("Длина"), QStringLiteral("Экспорт"), QStringLiteral("Выполнено"), QStringLiteral("Запуск")});
    HTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    HTask->setSelectionMode(QAbstractItemView::SingleSelection);
    HTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HTask->verticalHeader()->hide();
    // RefreshHTask still fills this column and counts it: the next run is column 6 there, though
    // it appears as the sixth.
    HTask->setColumnHidden(5, true);
    HTask->horizontalHeader()->setStretchLastSection(true);
    HTask->installEventFilter(this);
    v->addWidget(HTask, 1);
    auto* h = new QHBoxLayout;
    cmdAdd = NamedWidget<QPushButton>(TabExport, "cmdAdd");
    cmdAdd->setText(QStringLiteral("Добавить"));
    cmdEdit = NamedWidget<QPushButton>(TabExport, "cmdEdit");
    cmdEdit->setText(QStringLiteral("Изменить"));
    cmdDelete = NamedWidget<QPushButton>(TabExport, "cmdDelete");
    cmdDelete->setText(QStringLiteral("Удалить"));
    cmdExport = NamedWidget<QPushButton>(TabExport, "cmdExport");
    cmdExport->setText(QStringLiteral("Экспорт активных заданий"));
    chOld = NamedCheck(TabExport, "chOld", QStringLiteral("Old"));
    chOld->setVisible(false);
    for (QWidget* w : {static_cast<QWidget*>(cmdAdd), static_cast<QWidget*>(cmdEdit), static_cast<QWidget*>(cmdDelete),
             static_cast<QWidget*>(cmdExport), static_cast<QWidget*>(chOld)})
        h->addWidget(w);
    h->addStretch();
    v->addLayout(h);
    Page->insertTab(1, TabExport, QStringLiteral("Экспорт"));

    connect(cmdAdd, &QPushButton::clicked, this, [this] { TaskAdd(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { TaskEdit(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { TaskDelete(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExportClick(); });
    connect(HTask, &QTableWidget::cellDoubleClicked, this, [this](int, int) { TaskEdit(); });
    // The mouse press has already moved the current cell, and HTaskIndex with it, before the click
    // is reported. So the first click on a status cell switches its task.
    connect(HTask, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 0 && row == HTaskIndex) {
            TaskOn();
            if (Sp)
                Sp->NeedSaveDT = AppContext().Clock().NowLocal();
        }
        HTaskIndex = row;
    });
    // A table without a current cell reports row -1, which must not get into HTaskIndex.
    connect(HTask, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0)
            HTaskIndex = row;
    });
    if (Sp)
        connect(Sp, &TSrQBaseAscii::TasksChanged, this, [this] { RefreshHTask(); });
    RefreshHTask();
}

void TfrmQBaseAscii::RefreshHTask()
{
    try {
        const int n = Sp ? int(Sp->HTaskList.size()) : 0;
        HTask->setRowCount(n);
        const QIcon on = style()->standardIcon(QStyle::SP_DialogApplyButton);
        const QIcon off = style()->standardIcon(QStyle::SP_DialogCancelButton);
        for (int r = 0; r < n; ++r) {
            const THTask& t = *Sp->HTaskList[size_t(r)];
            auto set = [&](int c, const QString& text) {
                QTableWidgetItem* it = HTask->item(r, c);
                if (!it) {
                    it = new QTableWidgetItem;
                    HTask->setItem(r, c, it);
                }
                it->setText(text);
                return it;
            };
            QTableWidgetItem* st = set(0, IvTranslateString(t.Enable ? QStringLiteral("Вкл") : QStringLiteral("Выкл")));
            st->setIcon(t.Enable ? on : off);
            set(1, t.HistoryType == 0 ? QStringLiteral("MetaStock") : QStringLiteral("TradeStation"));
            set(2, IvTranslateString(PeriodText(t.Interval)));
            set(3,
                t.IntervalType == 1 ? FormatDateTime(QStringLiteral("dd.MM.yy"), t.StartDate)
                                    : QString::number(t.HistoryLen));
            set(4, QString::number(t.Refresh));
            set(5, t.LastStart > 0 ? FormatDateTime(QStringLiteral("HH:mm"), t.LastStart) : QString());
            set(6, t.NextStart > 0 ? FormatDateTime(QStringLiteral("HH:mm"), t.NextStart) : QString());
        }
        // An index outside the list goes back to the first row: with n = 2, an index of 2 becomes
        // 0. An empty list leaves 0 too, and no cell is made current.
        if (HTaskIndex < 0 || HTaskIndex >= n)
            HTaskIndex = 0;
        if (n > 0)
            HTask->setCurrentCell(HTaskIndex, HTask->currentColumn() < 0 ? 1 : HTask->currentColumn());
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".RefreshHTask: ") + whatText(e));
    }
}

// Flips Enable in the service's own task object. No save is asked for here: the click handler and
// the space key set NeedSaveDT afterwards, and a new caller has to do the same.
void TfrmQBaseAscii::TaskOn()
{
    if (!Sp || HTaskIndex < 0 || HTaskIndex >= int(Sp->HTaskList.size()))
        return;
    THTask& t = *Sp->HTaskList[size_t(HTaskIndex)];
    t.Enable = !t.Enable;
    RefreshHTask();
}

// index is a position in HTaskList, or -1 for a new task. A call while a dialog is open does
// nothing.
void TfrmQBaseAscii::openTaskDialog(int index)
{
    if (!Sp || TaskDialog)
        return;
    auto* dlg = new TfrmBaseExport(Sp, index, this);
    // Freeing the dialog on close clears the QPointer TaskDialog, which lets the next one open.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    TaskDialog = dlg;
    // The dialog reports the position of the stored task, so a task just added becomes the
    // selected row.
    connect(dlg, &TfrmBaseExport::TaskStored, this, [this](int i) {
        HTaskIndex = i;
        RefreshHTask();
    });
    dlg->open();
}

void TfrmQBaseAscii::TaskAdd()
{
    openTaskDialog(-1);
}

void TfrmQBaseAscii::TaskEdit()
{
    if (Sp && HTaskIndex >= 0 && HTaskIndex < int(Sp->HTaskList.size()))
        openTaskDialog(HTaskIndex);
}

void TfrmQBaseAscii::TaskDelete()
{
    if (!Sp || HTaskIndex < 0 || HTaskIndex >= int(Sp->HTaskList.size()))
        return;
    const int index = HTaskIndex;
    QPointer<TfrmQBaseAscii> self(this);
    MessageDlg2Modal(IvTranslateString(QStringLiteral("Вы действительно хотите удалить задание?")), mtConfirmation,
        mbYesNo, QString(), [self, index](int answer) {
            // The window, its service or the row may be gone by the time of the answer, so the
            // conditions tested before the question are tested again.
            if (!self || !self->Sp || answer != mrYes || index >= int(self->Sp->HTaskList.size()))
                return;
            self->Sp->HTaskList.erase(self->Sp->HTaskList.begin() + index);
            self->Sp->SaveHTask();
            self->RefreshHTask();
        });
}

// Clears NextStart for the whole list, switched-off tasks included, before ExportAsked runs. The
// refresh then shows the times the service left; a 0 appears as an empty cell.
void TfrmQBaseAscii::cmdExportClick()
{
    if (!Sp)
        return;
    for (auto& t : Sp->HTaskList)
        t->NextStart = 0;
    Sp->ExportAsked();
    RefreshHTask();
}

void TfrmQBaseAscii::cmdApplyClick()
{
    if (Sp)
        Sp->SaveHTask();
    TfrmObject::cmdApplyClick();
}

// Space is taken before the table sees it, and returning true keeps the table from handling the
// key as well.
bool TfrmQBaseAscii::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == HTask && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        TaskOn();
        if (Sp)
            Sp->NeedSaveDT = AppContext().Clock().NowLocal();
        return true;
    }
    return TfrmObject::eventFilter(watched, event);
}

void TfrmQBaseAscii::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_O && (e->modifiers() & Qt::ControlModifier)) {
        chOld->setVisible(true);
        return;
    }
    TfrmObject::keyPressEvent(e);
}
