/*
 * Builds and runs the settings window of one service: the constructor takes the service from
 * Services().CurrentService, build makes the tabs, and each show event loads the values through
 * FormShow. The service reaches the edits, boxes and combos as plain QObjects through the
 * IServiceForm methods, while times, news date and source list are carried by the window itself.
 * cmdApplyClick sends everything back, and OK is the same followed by close. Closing normally only
 * hides the window, so it can be shown again. Sr can become null during the window's life, so the
 * code that uses the service tests it first.
 */
#include "gui/services/fm_Object.h"

#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_WindowLang.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "services/sr_Watchdog.h"
#include "shell/mn_Lang.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

// CurrentService must be set before the window is made, because the service is taken from it once,
// here. With no service the window is still built, but gets no title, log connection or placement.
TfrmObject::TfrmObject(QWidget* parent)
    : TTopDialog(parent, Qt::Window)
{
    try {
        // Closing must not free the window by itself: closeEvent decides whether it is hidden for
        // the next show or deleted.
        setAttribute(Qt::WA_DeleteOnClose, false);
        // While this is false resizeEvent writes nothing, so the resizing done during construction
        // cannot overwrite the stored placement.
        FormLoaded = false;
        Sr = Services().CurrentService;
        build();
        ApplyMainFont(this);
        if (Sr) {
            sini = Sr->Sini;
            setWindowTitle(Sr->Caption);
            connect(Sr.data(), &TService::LogLine, this, &TfrmObject::addLogLine);
        }
        Page->setCurrentWidget(TabMain);
        flShow = false;
        LogChMain->hide();
        LogChClient->show();
        applyPlacement();
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".Create ") + whatText(e));
    }
}

// The open tabs are saved under the names build gives the two tab widgets; LoadPageIndex reads
// them back by objectName, so the literals must stay equal to those names. After ServiceGone there
// is no service and nothing is saved.
TfrmObject::~TfrmObject()
{
    if (Sr) {
        Sr->SavePageIndex(QStringLiteral("Page"), Page->currentIndex());
        Sr->SavePageIndex(QStringLiteral("PageMainData"), PageMainData->currentIndex());
        // Cleared only if the service still points to this window, so a pointer to another window
        // is left alone.
        if (Sr->fm == this)
            Sr->fm = nullptr;
    }
}

// Centres a 550 by 600 window. On a 1024 by 768 screen the left edge is (1024 - 550) / 2 = 237 and
// the top (768 - 600) / 2 = 84.
QRect TfrmObject::DefaultPlacement(const QSize& screen)
{
    return QRect((screen.width() - 550) / 2, (screen.height() - 600) / 2, 550, 600);
}

// Makes and connects the widgets without touching Sr, which may be null here. Values, lists and
// the visibility of the optional rows are left to FormShow.
void TfrmObject::build()
{
    auto* outer = new QVBoxLayout(this);
    lbNotAvailable = NamedWidget<QLabel>(this, "lbNotAvailable");
    lbNotAvailable->setWordWrap(true);
    lbNotAvailable->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    lbNotAvailable->hide();
    outer->addWidget(lbNotAvailable);
    Page = NamedWidget<QTabWidget>(this, "Page");
    outer->addWidget(Page);

    // General
    TabMain = NamedWidget<QWidget>(Page, "TabMain");
    auto* mainForm = new QFormLayout(TabMain);
    edName = NamedWidget<QLineEdit>(TabMain, "edName");
    edServiceType = NamedWidget<QLineEdit>(TabMain, "edServiceType");
    mnlbStream = NamedWidget<QLabel>(TabMain, "mnlbStream");
    mnlbStream->setText(QStringLiteral("Поток:"));
    edStreamName = NamedWidget<QLineEdit>(TabMain, "edStreamName");
    mainForm->addRow(QStringLiteral("Название:"), edName);
    mainForm->addRow(QStringLiteral("Тип:"), edServiceType);
    mainForm->addRow(mnlbStream, edStreamName);
    LMDGroupBox1 = NamedWidget<QGroupBox>(TabMain, "LMDGroupBox1");
    LMDGroupBox1->setTitle(QStringLiteral("Параметры"));
    auto* params = new QVBoxLayout(LMDGroupBox1);
    chCanDelete = NamedCheck(LMDGroupBox1, "chCanDelete", QStringLiteral("Сервис нельзя удалять"));
    chAutoStart
        = NamedCheck(LMDGroupBox1, "chAutoStart", QStringLiteral("Запускать сервис сразу после запуска программы"));
    chReserv = NamedCheck(LMDGroupBox1, "chReserv", QString());
    params->addWidget(chCanDelete);
    params->addWidget(chAutoStart);
    params->addWidget(chReserv);
    mainForm->addRow(LMDGroupBox1);
    Page->addTab(TabMain, QStringLiteral("Общие"));

    // Watchdog
    TabControl = NamedWidget<QWidget>(Page, "TabControl");
    auto* controlLayout = new QVBoxLayout(TabControl);
    ControlGroup = NamedWidget<QGroupBox>(TabControl, "ControlGroup");
    auto* cf = new QFormLayout(ControlGroup);
    chCNTConnect = NamedCheck(ControlGroup, "chCNTConnect", QStringLiteral("Контроль связи"));
    edcntCTime = NamedWidget<QLineEdit>(ControlGroup, "edcntCTime");
    edcntCTimeAlt = NamedWidget<QLineEdit>(ControlGroup, "edcntCTimeAlt");
    chCNTData = NamedCheck(ControlGroup, "chCNTData", QStringLiteral("Контроль данных"));
    edCNTTime1 = NamedWidget<QTimeEdit>(ControlGroup, "edCNTTime1");
    edCNTTime2 = NamedWidget<QTimeEdit>(ControlGroup, "edCNTTime2");
    edCNTTime1n = NamedWidget<QTimeEdit>(ControlGroup, "edCNTTime1n");
    edCNTTime2n = NamedWidget<QTimeEdit>(ControlGroup, "edCNTTime2n");
    // The night is the day window's complement: shown, not edited.
    for (QTimeEdit* t : {edCNTTime1n, edCNTTime2n}) {
        // Read-only blocks the user alone; setTime from edCNTTime1Change still works. Without
        // buttons and focus the two fields look and behave like plain output.
        t->setReadOnly(true);
        t->setButtonSymbols(QAbstractSpinBox::NoButtons);
        t->setFocusPolicy(Qt::NoFocus);
    }
    edCNTDelta1 = NamedWidget<QLineEdit>(ControlGroup, "edCNTDelta1");
    edCNTDelta1alt = NamedWidget<QLineEdit>(ControlGroup, "edCNTDelta1alt");
    edCNTDelta2 = NamedWidget<QLineEdit>(ControlGroup, "edCNTDelta2");
    edCNTDelta2alt = NamedWidget<QLineEdit>(ControlGroup, "edCNTDelta2alt");
    chCNTSound = NamedCheck(ControlGroup, "chCNTSound", QStringLiteral("Звук"));
    chCNTAlert = NamedCheck(ControlGroup, "chCNTAlert", QStringLiteral("Алерт"));
    chCNTUp = NamedCheck(ControlGroup, "chCNTUp", QString());
    chCNTSms = NamedCheck(ControlGroup, "chCNTSms", QString());
    chCNTWinpopup = NamedCheck(ControlGroup, "chCNTWinpopup", QString());
    chCNTUseAlt = NamedCheck(ControlGroup, "chCNTUseAlt", QString());
    chcntService = NamedCheck(ControlGroup, "chcntService", QString());
    lbCntServiceID = NamedWidget<QComboBox>(ControlGroup, "lbCntServiceID");
    chCNTEquStream = NamedCheck(ControlGroup, "chCNTEquStream", QString());
    cf->addRow(chCNTConnect);
    cf->addRow(QStringLiteral("Переподключение, сек.:"), edcntCTime);
    cf->addRow(QStringLiteral("Алерт, сек.:"), edcntCTimeAlt);
    cf->addRow(chCNTData);
    cf->addRow(QStringLiteral("День с:"), edCNTTime1);
    cf->addRow(QStringLiteral("День до:"), edCNTTime2);
    cf->addRow(QStringLiteral("Днём, сек.:"), edCNTDelta1);
    cf->addRow(QStringLiteral("Днём, алерт, сек.:"), edCNTDelta1alt);
    cf->addRow(QStringLiteral("Ночь с:"), edCNTTime1n);
    cf->addRow(QStringLiteral("Ночь до:"), edCNTTime2n);
    cf->addRow(QStringLiteral("Ночью, сек.:"), edCNTDelta2);
    cf->addRow(QStringLiteral("Ночью, алерт, сек.:"), edCNTDelta2alt);
    // The casts give the braced list one common pointer type, without which its element type could
    // not be deduced. The order here is the order of the rows.
    for (QWidget* w : {static_cast<QWidget*>(chCNTSound), static_cast<QWidget*>(chCNTAlert),
             static_cast<QWidget*>(chCNTUp), static_cast<QWidget*>(chCNTSms), static_cast<QWidget*>(chCNTWinpopup),
             static_cast<QWidget*>(chCNTUseAlt), static_cast<QWidget*>(chcntService),
             static_cast<QWidget*>(lbCntServiceID), static_cast<QWidget*>(chCNTEquStream)})
        cf->addRow(w);
    controlLayout->addWidget(ControlGroup);
    cmdControlDefault = NamedWidget<QPushButton>(TabControl, "cmdControlDefault");
    cmdControlDefault->setText(QStringLiteral("По умолчанию"));
    controlLayout->addWidget(cmdControlDefault);
    controlLayout->addStretch();
    Page->addTab(TabControl, QStringLiteral("Контроль"));

    // Data sources and news
    TabMainSource = NamedWidget<QWidget>(Page, "TabMainSource");
    auto* sourceLayout = new QVBoxLayout(TabMainSource);
    PageMainData = NamedWidget<QTabWidget>(TabMainSource, "PageMainData");
    sourceLayout->addWidget(PageMainData);
    pmdSource = NamedWidget<QWidget>(PageMainData, "pmdSource");
    auto* ps = new QVBoxLayout(pmdSource);
    lbSynonymID = NamedWidget<QComboBox>(pmdSource, "lbSynonymID");
    mnlb4 = NamedWidget<QLabel>(pmdSource, "mnlb4");
    SBox = NamedWidget<QListWidget>(pmdSource, "SBox");
    ps->addWidget(lbSynonymID);
    ps->addWidget(mnlb4);
    ps->addWidget(SBox);
    PageMainData->addTab(pmdSource, QStringLiteral("Источник"));
    pmdNews = NamedWidget<QWidget>(PageMainData, "pmdNews");
    auto* pn = new QFormLayout(pmdNews);
    chNeedNews = NamedCheck(pmdNews, "chNeedNews", QStringLiteral("Запрашивать новости"));
    edNewsHist = NamedWidget<QLineEdit>(pmdNews, "edNewsHist");
    edNewsLive = NamedWidget<QLineEdit>(pmdNews, "edNewsLive");
    nwDate = NamedWidget<QDateEdit>(pmdNews, "nwDate");
    nwTime = NamedWidget<QTimeEdit>(pmdNews, "nwTime");
    chNewsTop = NamedCheck(pmdNews, "chNewsTop", QString());
    chNewsPlay = NamedCheck(pmdNews, "chNewsPlay", QString());
    chNewsLast = NamedCheck(pmdNews, "chNewsLast", QString());
    chNewsStart = NamedCheck(pmdNews, "chNewsStart", QString());
    pn->addRow(chNeedNews);
    pn->addRow(QStringLiteral("Дней истории:"), edNewsHist);
    pn->addRow(QStringLiteral("Хранить дней:"), edNewsLive);
    pn->addRow(nwDate, nwTime);
    for (QWidget* w : {static_cast<QWidget*>(chNewsTop), static_cast<QWidget*>(chNewsPlay),
             static_cast<QWidget*>(chNewsLast), static_cast<QWidget*>(chNewsStart)})
        pn->addRow(w);
    PageMainData->addTab(pmdNews, QStringLiteral("Новости"));
    Page->addTab(TabMainSource, QStringLiteral("Данные"));

    // Log
    TabLog = NamedWidget<QWidget>(Page, "TabLog");
    auto* logLayout = new QVBoxLayout(TabLog);
    Log = NamedWidget<QPlainTextEdit>(TabLog, "Log");
    Log->setReadOnly(true);
    // Mouse events of a QPlainTextEdit arrive at its viewport, so a filter on Log itself would not
    // see the clicks that eventFilter handles.
    Log->viewport()->installEventFilter(this);
    logLayout->addWidget(Log);
    LogChMain = NamedWidget<QWidget>(TabLog, "LogChMain");
    auto* lm = new QHBoxLayout(LogChMain);
    chLogEnable = NamedCheck(LogChMain, "chLogEnable", QString());
    chLogSave = NamedCheck(LogChMain, "chLogSave", QString());
    edLogFile = NamedWidget<QLineEdit>(LogChMain, "edLogFile");
    lm->addWidget(chLogEnable);
    lm->addWidget(chLogSave);
    lm->addWidget(edLogFile);
    logLayout->addWidget(LogChMain);
    LogChClient = NamedWidget<QWidget>(TabLog, "LogChClient");
    auto* lc = new QHBoxLayout(LogChClient);
    cmdLogClearClient = NamedWidget<QPushButton>(LogChClient, "cmdLogClearClient");
    cmdLogClearClient->setText(QStringLiteral("Очистить протокол"));
    cmdLogSettingsOpen = NamedWidget<QPushButton>(LogChClient, "cmdLogSettingsOpen");
    cmdLogSettingsOpen->setText(QStringLiteral("Настройки протоколирования"));
    lc->addWidget(cmdLogClearClient);
    lc->addWidget(cmdLogSettingsOpen);
    logLayout->addWidget(LogChClient);
    Page->addTab(TabLog, QStringLiteral("Протокол"));

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    cmdOk = NamedWidget<QPushButton>(this, "cmdOk");
    cmdOk->setText(QStringLiteral("&Ok"));
    cmdCancel = NamedWidget<QPushButton>(this, "cmdCancel");
    cmdCancel->setText(QStringLiteral("Отме&на"));
    cmdApply = NamedWidget<QPushButton>(this, "cmdApply");
    cmdApply->setText(QStringLiteral("&Применить"));
    // Enter in an edit field therefore presses OK, which applies and closes.
    cmdOk->setDefault(true);
    // The same size as in DefaultPlacement; setGeometry enlarges a smaller stored placement to it.
    setMinimumSize(550, 600);
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    outer->addLayout(buttons);

    connect(cmdOk, &QPushButton::clicked, this, &TfrmObject::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmObject::cmdCancelClick);
    connect(cmdApply, &QPushButton::clicked, this, &TfrmObject::cmdApplyClick);
    connect(cmdLogClearClient, &QPushButton::clicked, this, &TfrmObject::cmdLogClearClick);
    connect(cmdLogSettingsOpen, &QPushButton::clicked, this, &TfrmObject::LogSettingsRequested);
    connect(cmdControlDefault, &QPushButton::clicked, this, &TfrmObject::cmdControlDefaultClick);
    // The lambda drops the time the signal carries: edCNTTime1Change reads both day edits itself
    // and does not need to know which one changed.
    for (QTimeEdit* t : {edCNTTime1, edCNTTime2, nwTime})
        connect(t, &QTimeEdit::timeChanged, this, [this] { edCNTTime1Change(); });

    // Done when editing ends rather than on each keystroke, so that a path is not cut while it is
    // being typed. setText does not emit editingFinished, so the handler does not call itself.
    connect(
        edLogFile, &QLineEdit::editingFinished, this, [this] { edLogFile->setText(GetFileName(edLogFile->text())); });
}

// ---- IServiceForm ----

QList<QObject*> TfrmObject::BindableControls()
{
    // The search starts at Page, so the three bottom buttons and lbNotAvailable stay out. Date and
    // time edits are not collected either; FormShow and cmdApplyClick carry their values.
    QList<QObject*> out;
    for (QWidget* w : Page->findChildren<QWidget*>()) {
        // Edits inside spin boxes and combo boxes are parts of those controls.
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w))
            out << w;
    }
    return out;
}

// Like the other accessors here, it accepts any QObject: qobject_cast yields null for a null
// pointer or a wrong type, and the method then returns a neutral value or does nothing.
bool TfrmObject::Checked(QObject* control) const
{
    auto* c = qobject_cast<QCheckBox*>(control);
    return c && c->isChecked();
}

void TfrmObject::SetChecked(QObject* control, bool value)
{
    if (auto* c = qobject_cast<QCheckBox*>(control))
        c->setChecked(value);
}

// For a combo this is the visible text, which may be translated; the ID behind a row comes from
// ItemObject.
QString TfrmObject::Text(QObject* control) const
{
    if (auto* e = qobject_cast<QLineEdit*>(control))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(control))
        return c->currentText();
    return QString();
}

void TfrmObject::SetText(QObject* control, const QString& value)
{
    if (auto* e = qobject_cast<QLineEdit*>(control))
        e->setText(value);
    else if (auto* c = qobject_cast<QComboBox*>(control)) {
        // A fixed list can only select a row it has. For an unknown text findText returns -1, and
        // setCurrentIndex(-1) leaves the combo with no selection.
        if (c->isEditable())
            c->setEditText(value);
        else
            c->setCurrentIndex(c->findText(value));
    }
}

int TfrmObject::ItemCount(QObject* control) const
{
    auto* c = qobject_cast<QComboBox*>(control);
    return c ? c->count() : 0;
}

// -1 means either that the control is no combo or that nothing is selected in it.
int TfrmObject::ItemIndex(QObject* control) const
{
    auto* c = qobject_cast<QComboBox*>(control);
    return c ? c->currentIndex() : -1;
}

void TfrmObject::SetItemIndex(QObject* control, int index)
{
    if (auto* c = qobject_cast<QComboBox*>(control))
        c->setCurrentIndex(index);
}

// The number stored with a row, such as the synonym or service ID added in FormShow. An index out
// of range gives 0, the same value the "Нет" row carries, so both read as no choice.
int TfrmObject::ItemObject(QObject* control, int index) const
{
    auto* c = qobject_cast<QComboBox*>(control);
    return c && index >= 0 && index < c->count() ? c->itemData(index).toInt() : 0;
}

void TfrmObject::ServiceGone()
{
    // The connections have to be cut while Sr still names the sender. Once it is null, the
    // handlers that need the service return early, and the destructor saves no tabs.
    if (Sr)
        disconnect(Sr.data(), nullptr, this, nullptr);
    Sr = nullptr;
    hide();
    // Deferred, because the call may come from code that is still running inside one of this
    // window's handlers.
    deleteLater();
}

// ---- Showing and applying ----

void TfrmObject::showEvent(QShowEvent* event)
{
    TTopDialog::showEvent(event);
    // Runs on every show, not just the first, so the combos and the source list follow changes
    // made while the window was hidden.
    FormShow();
}

// An empty text hides the line again.
void TfrmObject::SayNotAvailable(const QString& text)
{
    lbNotAvailable->setText(IvTranslateString(text));
    lbNotAvailable->setVisible(!text.isEmpty());
}

// Called once, on the first show. Texts set outside that pass, such as combo rows and the source
// tab's title, go through IvTranslateString where they are set.
void TfrmObject::TranslateForm()
{
    if (AppContext().ProgramLang == 1)
        IvTrans(this);
}

// Loads the service into the window. The lists are refilled on every show, while translation,
// stored tabs and placement belong to the first show only, so a later show keeps the tab and
// position the user left. An exception ends the loading at that point and is logged.
void TfrmObject::FormShow()
{
    if (!Sr)
        return;
    try {
        TService& s = *Sr;
        // "Нет" must stay the first row: cmdApplyClick takes an index above 0 as a real synonym.
        lbSynonymID->clear();
        lbSynonymID->addItem(IvTranslateString(QStringLiteral("Нет")), 0);
        for (const auto& syn : AppContext().Symbols().SynonymList())
            lbSynonymID->addItem(syn->Name(), syn->ID);
        // The reserve: "Нет" and every other quote-providing service, by ID.
        lbCntServiceID->clear();
        // Only the entry with ID 0 is a fixed word to translate; the other captions are shown as
        // they are.
        for (const TReserveChoice& c : ReserveChoices(s))
            lbCntServiceID->addItem(c.ID == 0 ? IvTranslateString(c.Caption) : c.Caption, c.ID);
        // The combos must be filled before this call, since SetText and SetItemIndex can only
        // select rows that already exist.
        s.Show(this);
        // The box says that the service cannot be deleted, so its tick is the opposite of
        // CanDelete: CanDelete false shows a tick, and cmdApplyClick turns the tick back into
        // false.
        chCanDelete->setChecked(!s.CanDelete);
        if (!flShow) {
            flShow = true;
            TranslateForm();
            // The first run opens the first tab instead of a stored one. The flag belongs to the
            // service, so a later window of the same service uses the stored tab.
            if (s.FirstRun) {
                Page->setCurrentIndex(0);
                s.FirstRun = false;
            } else {
                LoadPageIndex(Page);
            }
            LoadPageIndex(PageMainData);
            applyPlacement();
            // Set after the stored placement has been applied; from here on a resize by the user
            // is written.
            FormLoaded = true;
            Page->setTabVisible(Page->indexOf(TabControl), s.MustData || s.MustConnect);
        }
        // Checked on every show, unlike the watchdog tab above, whose visibility is settled on the
        // first one.
        Page->setTabVisible(Page->indexOf(TabMainSource), s.NeedData != 0 || s.History);
        TempIndex = 0;
        if (s.NeedData != 0) {
            LoadSBox();
            PageMainData->setTabText(PageMainData->indexOf(pmdSource), IvTranslateString(QStringLiteral("Источники")));
            mnlb4->setText(IvTranslateString(QStringLiteral("Запрашивать данные сервисов:")));
            mnlb4->show();
            SBox->show();
        } else {
            PageMainData->setTabText(PageMainData->indexOf(pmdSource), IvTranslateString(QStringLiteral("Источник")));
            mnlb4->hide();
            SBox->hide();
        }
        // Kept in the section only.
        for (QWidget* w : {static_cast<QWidget*>(mnlbStream), static_cast<QWidget*>(edStreamName),
                 static_cast<QWidget*>(chCNTSms), static_cast<QWidget*>(chCNTWinpopup), static_cast<QWidget*>(chCNTUp),
                 static_cast<QWidget*>(chCNTUseAlt), static_cast<QWidget*>(chcntService),
                 static_cast<QWidget*>(lbCntServiceID), static_cast<QWidget*>(chCNTEquStream),
                 static_cast<QWidget*>(chReserv)})
            w->hide();
        const TWatchdogControls controls = WatchdogControls(s);
        if (controls.TabVisible) {
            auto* form = qobject_cast<QFormLayout*>(ControlGroup->layout());
            // The row's caption is a separate label made by the form layout; it is looked up so
            // that it is greyed together with its edit.
            QWidget* unit = form ? form->labelForField(edcntCTime) : nullptr;
            for (QWidget* w : {static_cast<QWidget*>(chCNTConnect), static_cast<QWidget*>(edcntCTime), unit})
                if (w)
                    w->setEnabled(controls.Connect);
            for (QWidget* w :
                {static_cast<QWidget*>(chCNTData), static_cast<QWidget*>(edCNTTime1), static_cast<QWidget*>(edCNTTime2),
                    static_cast<QWidget*>(edCNTDelta1), static_cast<QWidget*>(edCNTDelta2)})
                w->setEnabled(controls.Data);
            // Each setTime emits timeChanged. Without the flag the handler would run between the
            // two calls and see a mixed window: going from 00:00-00:00 to 10:00-18:00, it would
            // work with 10:00-00:00. The single call afterwards sees both new times.
            followingWindow_ = true;
            edCNTTime1->setTime(DateTimeToQDateTime(s.cntTime1).time());
            edCNTTime2->setTime(DateTimeToQDateTime(s.cntTime2).time());
            followingWindow_ = false;
            edCNTTime1Change();
            ShowControlSettings();
        }
        PageMainData->setTabVisible(PageMainData->indexOf(pmdNews), s.NewsClient);
        // One moment is split over two controls; cmdApplyClick joins them again.
        const QDateTime news = DateTimeToQDateTime(s.NewsFrom());
        nwDate->setDate(news.date());
        nwTime->setTime(news.time());
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".Show ") + whatText(e));
    }
}

// After the service's own Apply it passes on values that need conversion: the inverted box, the ID
// behind a combo row, the times and the source ticks. RowChanged comes after them, so its
// listeners find the new values. An exception skips the remaining steps, but what was already
// applied stays.
void TfrmObject::cmdApplyClick()
{
    if (!Sr)
        return;
    try {
        TService& s = *Sr;
        s.Apply();
        // The same condition under which FormShow fills the list; without it an unfilled list
        // would be saved as the service's sources.
        if (s.NeedData != 0)
            SaveSBox();
        // Both the "Нет" row (index 0) and no selection (-1) give synonym 0.
        s.ApplyWindowValues(
            !chCanDelete->isChecked(), lbSynonymID->currentIndex() > 0 ? lbSynonymID->currentData().toInt() : 0);
        // The edits hold a time without a date, so both are put on one fixed day. 30.12.1899 is
        // day zero of the common serial date count, where 06:00 on that day is 0.25.
        if (s.MustConnect || s.MustData)
            s.SetDailyWindow(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 30), edCNTTime1->time())),
                QDateTimeToDateTime(QDateTime(QDate(1899, 12, 30), edCNTTime2->time())));
        s.WriteNewsDT(QDateTimeToDateTime(QDateTime(nwDate->date(), nwTime->time())));
        s.NewsStart = s.NewsLast;
        Q_EMIT s.RowChanged(&s);
        writePlacement();
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".cmdApply ") + whatText(e));
    }
}

// Passes both ends of the day to FollowDailyWindow and writes all four times back, as it may
// return other day times than were entered. The flag stops recursion: if setTime changes
// edCNTTime2, the signal enters this method again and returns at once.
void TfrmObject::edCNTTime1Change()
{
    if (followingWindow_)
        return;
    followingWindow_ = true;
    const QDate day(1899, 12, 30);
    const TDailyWindowEdit e = FollowDailyWindow(QDateTimeToDateTime(QDateTime(day, edCNTTime1->time())),
        QDateTimeToDateTime(QDateTime(day, edCNTTime2->time())));
    edCNTTime1->setTime(DateTimeToQDateTime(e.Time1).time());
    edCNTTime2->setTime(DateTimeToQDateTime(e.Time2).time());
    edCNTTime1n->setTime(DateTimeToQDateTime(e.Night1).time());
    edCNTTime2n->setTime(DateTimeToQDateTime(e.Night2).time());
    followingWindow_ = false;
}

// Fills the controls only; the service gets the values with Apply or OK, and Cancel leaves it as
// it was. The two times are set under the same flag as in FormShow, for the same reason.
void TfrmObject::cmdControlDefaultClick()
{
    try {
        const TWatchdogDefaultControls d = WatchdogDefaultControls(DateOf(AppContext().Clock().NowLocal()));
        edcntCTime->setText(d.CTime);
        edcntCTimeAlt->setText(d.CTimeAlt);
        edCNTDelta1->setText(d.Delta1);
        edCNTDelta1alt->setText(d.Delta1Alt);
        edCNTDelta2->setText(d.Delta2);
        edCNTDelta2alt->setText(d.Delta2Alt);
        followingWindow_ = true;
        edCNTTime1->setTime(DateTimeToQDateTime(d.Window.Time1).time());
        edCNTTime2->setTime(DateTimeToQDateTime(d.Window.Time2).time());
        followingWindow_ = false;
        edCNTTime1Change();
    } catch (const std::exception& e) {
        // An exception between the two assignments would otherwise leave the flag set, and the
        // night times would no longer follow the day.
        followingWindow_ = false;
        Eo(formCaption() + QStringLiteral(".ShowControlSettings: ") + whatText(e));
    }
}

// cmdApplyClick logs its own failures and returns normally, so the window closes in that case too.
void TfrmObject::cmdOkClick()
{
    cmdApplyClick();
    close();
}

// Drops the edits but not the placement, which closeEvent still writes.
void TfrmObject::cmdCancelClick()
{
    close();
}

// With a living service that does not ask for MustClose the window stays in memory, hidden.
// Otherwise it is deleted, and with deleteLater because the close event is still being handled.
void TfrmObject::closeEvent(QCloseEvent* event)
{
    writePlacement();
    TopFormRemove(this);
    event->accept();
    if (!Sr || Sr->MustClose)
        deleteLater();
}

// Escape ends in reject, and QDialog's version hides the dialog without a close event. Going
// through close makes Escape save the placement like the other ways out. closeEvent must not call
// QDialog's own version in turn, since that one calls reject.
void TfrmObject::reject()
{
    close();
}

void TfrmObject::resizeEvent(QResizeEvent* event)
{
    // Only a change of size is written at once; a mere move is saved by Apply or on closing.
    TTopDialog::resizeEvent(event);
    if (FormLoaded)
        writePlacement();
}

void TfrmObject::applyPlacement()
{
    if (!Sr)
        return;
    // Used when there is no primary screen. Otherwise the full size of the primary screen counts,
    // including any part covered by a taskbar.
    QSize screen(1024, 768);
    if (const QScreen* sc = QGuiApplication::primaryScreen())
        screen = sc->geometry().size();
    setGeometry(Sr->FormPlacement(screen));
}

void TfrmObject::writePlacement()
{
    if (!Sr)
        return;
    // This runs inside resize and close events, and Qt does not support exceptions leaving an
    // event handler.
    try {
        Sr->WriteFormPlacement(geometry());
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".Placement ") + whatText(e));
    }
}

// ---- Source list and pages ----

void TfrmObject::LoadSBox()
{
    try {
        LastSBox = -1;
        SBox->clear();
        if (!Sr)
            return;
        for (const TService::TSourceItem& item : Sr->SourceItems()) {
            auto* row = new QListWidgetItem(item.Caption, SBox);
            // The ID travels with the row, so SaveSBox can rebuild the item without searching by
            // caption.
            row->setData(Qt::UserRole, item.ID);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // Needed for unticked rows as well: a list item shows no check box until its check
            // state has been set.
            row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".LoadSBox ") + whatText(e));
    }
}

// Hands over every row with its tick, the unticked ones included, in the order of the list.
void TfrmObject::SaveSBox()
{
    try {
        if (!Sr)
            return;
        std::vector<TService::TSourceItem> items;
        for (int i = 0; i < SBox->count(); ++i) {
            const QListWidgetItem* row = SBox->item(i);
            items.push_back({row->text(), row->data(Qt::UserRole).toInt(), row->checkState() == Qt::Checked});
        }
        Sr->SaveSources(items);
    } catch (const std::exception& e) {
        Eo(formCaption() + QStringLiteral(".SaveSBox ") + whatText(e));
    }
}

// The widget's objectName is the storage key, so renaming a tab widget loses its remembered tab.
void TfrmObject::LoadPageIndex(QTabWidget* page)
{
    if (Sr && page)
        page->setCurrentIndex(Sr->LoadPageIndex(page->objectName(), page->count()));
}

void TfrmObject::SavePageIndex(QTabWidget* page)
{
    if (Sr && page)
        Sr->SavePageIndex(page->objectName(), page->currentIndex());
}

// ---- Log ----

void TfrmObject::addLogLine(const QString& line)
{
    // Trims in batches rather than line by line. At 1500 lines the selection runs 1500 - 1000 =
    // 500 lines down from the top and is removed; about 1000 remain, and the next trim is due some
    // 500 lines later.
    if (Log->blockCount() >= 1500) {
        QTextCursor cursor(Log->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, Log->blockCount() - 1000);
        cursor.removeSelectedText();
    }
    Log->appendPlainText(line);
}

void TfrmObject::cmdLogClearClick()
{
    Log->clear();
}

bool TfrmObject::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Log->viewport()) {
        // A double click clears the log. Returning true keeps the event from the editor, which
        // would otherwise select a word.
        if (event->type() == QEvent::MouseButtonDblClick) {
            cmdLogClearClick();
            return true;
        }
        // Ctrl with the left button switches the log to a small Courier font. The event is passed
        // on, so the editor can still finish a selection.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier))
                Log->setFont(QFont(QStringLiteral("Courier"), 8));
        }
    }
    return TTopDialog::eventFilter(watched, event);
}

// Logging must not disturb its caller, so whatever is thrown here is dropped; with no service the
// line is lost.
void TfrmObject::lg(const QString& s)
{
    try {
        if (Sr)
            Sr->lg(s);
    } catch (...) {
    }
}

// Called from catch blocks, where a second exception would escape to the caller, so nothing may
// leave it. Without a service the text goes to LogError and is not lost.
void TfrmObject::Eo(const QString& s)
{
    try {
        if (Sr)
            Sr->Eo(s);
        else
            LogError(s);
    } catch (...) {
    }
}

// Marks a control whose input was not accepted; keptValue is the value that stays in force, and an
// empty one removes the mark. With "30" the tooltip ends in ": 30".
void TfrmObject::SetRefused(QObject* control, const QString& keptValue)
{
    auto* w = qobject_cast<QWidget*>(control);
    if (!w)
        return;
    const bool refused = !keptValue.isEmpty();
    // Nothing to do for an unmarked control that stays unmarked. A repeated refusal goes on,
    // because the kept value in the tooltip may have changed.
    if (w->property("refused").toBool() == refused && !refused)
        return;
    w->setProperty("refused", refused);
    if (!refused) {
        w->setStyleSheet(QString());
        w->setToolTip(QString());
        return;
    }
    const QString text
        = IvTranslateString(QStringLiteral("Неверное число; оставлено значение")) + QStringLiteral(": ") + keptValue;
    w->setStyleSheet(QStringLiteral("border: 1px solid red;"));
    w->setToolTip(text);
    // The bubble appears right below the control, but only if the control can be seen; on a hidden
    // tab the red border and the tooltip wait for the user.
    if (w->isVisible())
        QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), text, w);
}

// The prefix of the error texts. The title is empty until the constructor has set it from the
// service, and then the class name stands in.
QString TfrmObject::formCaption() const
{
    return windowTitle().isEmpty() ? QStringLiteral("TfrmObject") : windowTitle();
}

QCheckBox* NamedCheck(QWidget* parent, const char* name, const QString& text)
{
    auto* c = NamedWidget<QCheckBox>(parent, name);
    c->setText(text);
    return c;
}
