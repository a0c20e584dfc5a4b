/*
 * Edits one export task, or creates one when the given index is not in the service's list. The
 * constructor builds the widgets, showTask fills them, and only then are the change signals
 * connected. While the user edits, IntervalType records whether the history is given by length or
 * by start date, and FormatRules keeps the dependent fields in step. Ok gathers the fields into a
 * TTaskInput, validates it, writes it to the task and announces the index through TaskStored.
 */
#include "gui/qbase/fm_BaseExport.h"

#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_DateTime.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseAsciiTask.h"
#include "services/sr_Object.h"
#include "shell/mn_Lang.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// This section keeps the window's place; the one below keeps the last symbols and folder, from
// which a new task starts.
const QString Section = QStringLiteral("QBaseExport");
const QString Maker = QStringLiteral("AsciiMaker");

// Ok stores this path through CheckRelativePath_write, so it has to be read through the matching
// read function.
QString lastUserPath()
{
    return CheckRelativPath_read(
        Services().Ini().ReadString(Maker, QStringLiteral("LastUserPath"), QString()), DefaultAsciiPath(), true);
}
} // namespace

TfrmBaseExport::TfrmBaseExport(TSrQBaseAscii* service, int taskIndex, QWidget* parent)
    : TTopDialog(parent)
    , sp_(service)
    , taskIndex_(taskIndex)
{
    setObjectName(QStringLiteral("frmBaseExport"));
    setWindowTitle(QStringLiteral("Параметры задания"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FormatList = new QComboBox(this);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    FormatList->addItems({QStringLiteral("MetaStock"), QStringLiteral("TradeStation (InvestorDream, Ewa, ElWave)")});
    form->addRow(QStringLiteral("Формат:"), FormatList);
    Interval = new QComboBox(this);
    Interval->setObjectName(QStringLiteral("Interval"));
    // Editable, so a period outside the list can be typed; ValidateTaskInput judges it on Ok.
    Interval->setEditable(true);
    Interval->addItems({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("30"),
        QStringLiteral("60"), QStringLiteral("120"), QStringLiteral("240"), QStringLiteral("480"),
        QStringLiteral("День"), QStringLiteral("Неделя"), QStringLiteral("Месяц")});
    form->addRow(QStringLiteral("Период данных:"), Interval);
    HistoryLen = new QLineEdit(this);
    HistoryLen->setObjectName(QStringLiteral("HistoryLen"));
    form->addRow(QStringLiteral("Длина истории (дней):"), HistoryLen);
    StartDate = new QDateEdit(this);
    StartDate->setObjectName(QStringLiteral("StartDate"));
    StartDate->setCalendarPopup(true);
    StartDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    form->addRow(QStringLiteral("Начиная с даты:"), StartDate);
    Refresh = new QLineEdit(this);
    Refresh->setObjectName(QStringLiteral("Refresh"));
    form->addRow(QStringLiteral("Частота экспорта (минут):"), Refresh);
    TimeType = new QComboBox(this);
    TimeType->setObjectName(QStringLiteral("TimeType"));
    TimeType->addItems({QStringLiteral("Локальное"), QStringLiteral("GMT+1 (CET/CEST)")});
    form->addRow(QStringLiteral("Время:"), TimeType);
    WeekEnd = new QCheckBox(QStringLiteral("Включать данные за воскресенье"), this);
    WeekEnd->setObjectName(QStringLiteral("WeekEnd"));
    form->addRow(QString(), WeekEnd);
    auto* pathRow = new QHBoxLayout;
    TextPathDir = new QLineEdit(this);
    TextPathDir->setObjectName(QStringLiteral("TextPathDir"));
    TextPathDir->setMaxLength(255);
    cmdBrowse = new QPushButton(QStringLiteral("..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    pathRow->addWidget(TextPathDir);
    pathRow->addWidget(cmdBrowse);
    form->addRow(QStringLiteral("Папка:"), pathRow);
    lbFile = new QLabel(this);
    lbFile->setObjectName(QStringLiteral("lbFile"));
    filename = new QLineEdit(this);
    filename->setObjectName(QStringLiteral("filename"));
    filename->setReadOnly(true);
    form->addRow(lbFile, filename);
    v->addLayout(form);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    // The symbols run down in columns, and Adjust lays the columns out again when the dialog is
    // resized.
    List->setFlow(QListView::TopToBottom);
    List->setWrapping(true);
    List->setResizeMode(QListView::Adjust);
    MakePresetMenu(List, false);
    v->addWidget(List, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    v->addLayout(buttons);
    resize(560, 600);
    try {
        TAppContext& ctx = AppContext();
        // Runs after the widgets are built. Texts set later, such as the one of lbFile, go through
        // IvTranslateString themselves.
        if (ctx.ProgramLang == 1)
            IvTrans(this);
        // A stored size below 6, zero and negative ones included, becomes 6.
        setFont(QFont(ctx.MainFont, std::max(6, ctx.MainFontSize)));
        // -1 stands for no saved place. The dialog moves only if both values are zero or more:
        // Left 100 with Top -1 leaves the placement alone.
        const QRect g(Services().Ini().ReadInteger(Section, QStringLiteral("Left"), -1),
            Services().Ini().ReadInteger(Section, QStringLiteral("Top"), -1), width(), height());
        if (g.left() >= 0 && g.top() >= 0)
            move(g.topLeft());
        SetIntervalType(0);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("BaseExport.FormCreate: ") + whatText(e));
    }
    // A try of its own, so a failure while reading the font or place still lets the task be shown.
    try {
        showTask();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormShow: ") + whatText(e));
    }

    // Connected after showTask on purpose: setting the start date there would otherwise fire
    // dateChanged and turn a task given by length into one given by date.
    connect(Interval, &QComboBox::currentTextChanged, this, [this] { FormatRules(); });
    connect(FormatList, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { FormatRules(); });
    connect(TextPathDir, &QLineEdit::textChanged, this, [this] { FormatRules(); });
    // Typing in or clicking the history length gives the history by its length; changing,
    // clicking or pressing the start date gives it from that date (today's date included).
    connect(HistoryLen, &QLineEdit::textEdited, this, [this] { SetIntervalType(0); });
    connect(StartDate, &QDateEdit::dateChanged, this, [this] { SetIntervalType(1); });
    HistoryLen->installEventFilter(this);
    StartDate->installEventFilter(this);
    // A click inside the date field lands on its inner line edit, not on the QDateEdit, so the
    // children are watched too.
    for (QWidget* w : StartDate->findChildren<QWidget*>())
        w->installEventFilter(this);
    connect(cmdOk, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] {
        // the folder of the last task confirmed, as a new task starts with
        auto* dlg = new QFileDialog(this, QString(), lastUserPath());
        dlg->setObjectName(QStringLiteral("BrowseDialog"));
        dlg->setFileMode(QFileDialog::Directory);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &QFileDialog::fileSelected, this,
            [this](const QString& dir) { TextPathDir->setText(IncludeTrailingBackSlashCheck(dir)); });
        // open returns at once, so the result arrives through fileSelected and the dialog deletes
        // itself on closing.
        dlg->open();
    });
}

// Only notes which field was pressed; the event goes on to the base class, so the click keeps its
// normal effect.
bool TfrmBaseExport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == HistoryLen)
            SetIntervalType(0);
        else if (watched == StartDate
            || (watched->isWidgetType() && StartDate->isAncestorOf(static_cast<QWidget*>(watched))))
            SetIntervalType(1);
    }
    return TTopDialog::eventFilter(watched, event);
}

// Fills the fields from the task at taskIndex_, or with the defaults for a new task when there is
// no service or the index is out of range, such as -1.
void TfrmBaseExport::showTask()
{
    THTask fresh;
    const THTask* t = nullptr;
    if (sp_ && taskIndex_ >= 0 && taskIndex_ < int(sp_->HTaskList.size()))
        t = sp_->HTaskList[size_t(taskIndex_)].get();
    QString symbols;
    if (t) {
        FormatList->setCurrentIndex(t->HistoryType);
        Interval->setCurrentText(IvTranslateString(PeriodText(t->Interval)));
        HistoryLen->setText(QString::number(t->HistoryLen));
        Refresh->setText(QString::number(t->Refresh));
        TextPathDir->setText(t->TextPath);
        TimeType->setCurrentIndex(t->TimeType);
        IntervalType = t->IntervalType;
        StartDate->setDate(DateTimeToQDate(t->StartDate));
        WeekEnd->setChecked(t->WeekEnd);
        symbols = t->SymbolList;
    } else {
        FormatList->setCurrentIndex(1);
        Interval->setCurrentText(QStringLiteral("60"));
        HistoryLen->setText(QStringLiteral("2"));
        Refresh->setText(QStringLiteral("20"));
        TextPathDir->setText(lastUserPath());
        symbols = LastSymbolList(Services().Ini());
        TimeType->setCurrentIndex(0);
        IntervalType = 0;
        StartDate->setDate(DateTimeToQDate(AppContext().Clock().NowLocal()));
        WeekEnd->setChecked(false);
    }
    // Covers both branches: a blank path, from the task or from the settings, is replaced by the
    // default folder.
    if (TextPathDir->text().trimmed().isEmpty())
        TextPathDir->setText(DefaultAsciiPath());
    FillCheckListWidget(List, ExportSymbolCheckList(symbols));
    // The change signals are not connected on this first fill, so the colours and the dependent
    // fields are brought up to date by hand.
    SetIntervalType(IntervalType);
    FormatRules();
}

// Any value other than 1 becomes 0, so IntervalType holds just these two. The silver field is not
// disabled: typing or clicking in it is how the user switches to it.
void TfrmBaseExport::SetIntervalType(int type)
{
    IntervalType = type == 1 ? 1 : 0;
    const QString white = QStringLiteral("background-color: white;");
    const QString silver = QStringLiteral("background-color: #c0c0c0;");
    HistoryLen->setStyleSheet(IntervalType == 0 ? white : silver);
    StartDate->setStyleSheet(IntervalType == 1 ? white : silver);
}

// Depends on the period and the format alone. A negative period, such as the ones IntervalText
// maps back from their names, fixes the time type at its second entry and locks the combo; a
// minute period unlocks it but leaves that entry selected.
void TfrmBaseExport::FormatRules()
{
    const int period = StrToPeriod(IntervalText());
    const bool locked = period < 0;
    if (locked)
        TimeType->setCurrentIndex(1);
    TimeType->setEnabled(!locked);
    // Format index 1 writes one file per symbol, the other format one file for all; the label and
    // the name pattern both follow it.
    const int type = FormatList->currentIndex();
    filename->setText(ExportFileNamePattern(type, period));
    lbFile->setText(IvTranslateString(type == 1 ? QStringLiteral("Файл (каждый символ в отдельном файле):")
                                                : QStringLiteral("Файл (все символы в одном файле):")));
}

// The combo may show translated names, while the period parser gets the untranslated ones. The
// three named periods, -1 to -3, are compared in their shown form and mapped back; other text,
// such as "60", is returned as it stands.
QString TfrmBaseExport::IntervalText() const
{
    const QString shown = Interval->currentText();
    for (int p = -1; p >= -3; --p) {
        if (shown == IvTranslateString(PeriodText(p)))
            return PeriodText(p);
    }
    return shown;
}

// Numbers stay as typed text here, so ValidateTaskInput can reject bad entries before anything is
// converted.
TTaskInput TfrmBaseExport::Input() const
{
    TTaskInput in;
    in.HistoryType = FormatList->currentIndex();
    in.Interval = IntervalText();
    in.HistoryLen = HistoryLen->text();
    in.Refresh = Refresh->text();
    in.TimeType = TimeType->currentIndex();
    in.IntervalType = IntervalType;
    in.StartDate = QDateToDateTime(StartDate->date());
    in.WeekEnd = WeekEnd->isChecked();
    in.TextPath = TextPathDir->text();
    in.Checked = CheckedIDs(ReadCheckListWidget(List));
    return in;
}

// Returns true only after the task is stored and the dialog accepted. Bad input, a missing service
// or an exception gives false and leaves the dialog open.
bool TfrmBaseExport::Ok()
{
    try {
        const TTaskInput in = Input();
        QString message;
        const TTaskField bad = ValidateTaskInput(in, message);
        if (bad != TTaskField::None) {
            // Moves the focus to the field at fault before the message appears; a result other
            // than the three named fields leads to the symbol list.
            QWidget* focus = bad == TTaskField::Interval ? static_cast<QWidget*>(Interval)
                : bad == TTaskField::HistoryLen          ? static_cast<QWidget*>(HistoryLen)
                : bad == TTaskField::Refresh             ? static_cast<QWidget*>(Refresh)
                                                         : static_cast<QWidget*>(List);
            focus->setFocus();
            MessageDlg2(IvTranslateString(message), mtError, mbOKOnly);
            return false;
        }
        if (!sp_)
            return false;
        int index = taskIndex_;
        // The index is checked again against the list as it is now. With three tasks in it, an
        // index of -1 or 5 appends a new one at index 3.
        if (index < 0 || index >= int(sp_->HTaskList.size())) {
            auto t = std::make_unique<THTask>();
            // A new task starts switched off.
            t->Enable = false;
            sp_->HTaskList.push_back(std::move(t));
            index = int(sp_->HTaskList.size()) - 1;
        }
        THTask& t = *sp_->HTaskList[size_t(index)];
        ApplyTaskInput(in, t);
        TIniFile& ini = Services().Ini();
        TIniBatch batch(ini);
        ini.WriteString(Maker, QStringLiteral("LastSymbol"), t.SymbolList);
        ini.WriteString(Maker, QStringLiteral("LastUserPath"), CheckRelativPath_write(t.TextPath, true));
        batch.Commit();
        // Emitted before accept, so directly connected receivers run while the dialog is still
        // open.
        Q_EMIT TaskStored(index);
        accept();
        return true;
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".Ok: ") + whatText(e));
    }
    return false;
}

void TfrmBaseExport::writePlace()
{
    // A settings file that cannot be written costs the remembered place, never the closing.
    try {
        TIniFile& ini = Services().Ini();
        TIniBatch batch(ini);
        ini.WriteInteger(Section, QStringLiteral("Left"), x());
        ini.WriteInteger(Section, QStringLiteral("Top"), y());
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormClose: ") + whatText(e));
    }
}

void TfrmBaseExport::closeEvent(QCloseEvent* e)
{
    // Written before the base class handles the close, while the position is still that of the
    // open window.
    writePlace();
    TTopDialog::closeEvent(e);
}

void TfrmBaseExport::done(int r)
{
    // OK and Cancel close without a close event: the position is written here as well.
    writePlace();
    TTopDialog::done(r);
}
