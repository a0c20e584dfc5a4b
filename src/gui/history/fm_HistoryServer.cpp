/*
 * Connects the history service to its settings window in both directions. The constructor builds
 * the pages, lends the two interval panels to the service as views and wires the signals. A user's
 * edit of a date marks that kind as changed in the service; while the mark stands, dates moved by
 * the service do not overwrite the edit, and Apply hands over the edited dates, may start
 * downloads and clears the marks. Dates set by code are written with signals blocked, so they
 * never count as edits. Panel controls report through intervalClick, and the service answers
 * through the view methods.
 */
#include "gui/history/fm_HistoryServer.h"

#include "history/sr_HistoryServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_Lang.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Milliseconds are not carried over: the result has whole seconds.
TDateTime toDT(const QDate& d, const QTime& t)
{
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void showDT(QDateEdit* date, QTimeEdit* time, TDateTime dt)
{
    const TDecodedDateTime d = DecodeDateTime(dt);
    // Both edits stay silent while they are filled. Otherwise dateChanged and timeChanged would
    // run the mark handler, and a date shown by the program would be taken for one typed by the
    // user.
    const QSignalBlocker b1(date), b2(time);
    date->setDate(QDate(d.year, d.month, d.day));
    time->setTime(QTime(d.hour, d.minute, d.second));
}

QDateEdit* dateEdit(QWidget* parent, const char* name)
{
    auto* e = NamedWidget<QDateEdit>(parent, name);
    // The popup must be on for calendarWidget() to return a calendar, which the constructor
    // connects to.
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return e;
}

} // namespace

// ---- One interval panel ----

bool TIntervalPanelView::Checked1() const
{
    // makePanel does not set ch1 and ch2; the constructor points them at check boxes of the
    // request groups afterwards. A box that is not assigned counts as unticked.
    return ch1 && ch1->isChecked();
}
bool TIntervalPanelView::Checked2() const
{
    return ch2 && ch2->isChecked();
}
TDateTime TIntervalPanelView::EditDT1() const
{
    // Only the day counts in a panel: both ends of the interval are passed as 00:00 of the chosen
    // date.
    return toDT(dtpDT1->date(), QTime(0, 0));
}
TDateTime TIntervalPanelView::EditDT2() const
{
    return toDT(dtpDT2->date(), QTime(0, 0));
}

void TIntervalPanelView::ShowDates(TDateTime dt1, TDateTime dt2)
{
    // Without the blockers, dates coming from the service would fire dateChanged and go back to it
    // through intervalClick as a user's action.
    const QSignalBlocker b1(dtpDT1), b2(dtpDT2);
    dtpDT1->setDate(DateTimeToQDate(dt1));
    dtpDT2->setDate(DateTimeToQDate(dt2));
}

void TIntervalPanelView::ShowCaption(const QString& text, const QString& hint, bool canStart)
{
    lbCurrent->setText(text);
    lbCurrent->setToolTip(hint);
    // Remembered because the button's state also depends on running_, which ShowMode sets on its
    // own; either method may be called first.
    canStart_ = canStart;
    enableDownload();
}

void TIntervalPanelView::enableDownload()
{
    // For example, with canStart_ false and running_ true the button stays enabled so the run can
    // be stopped; once ShowMode(false, ...) arrives, the same canStart_ disables it.
    cmdDownload->setEnabled(running_ || canStart_);
}

void TIntervalPanelView::ShowMode(bool running, const QString& buttonText, const QString& buttonHint)
{
    // The interval is locked during a run, while the button stays in use under the text and hint
    // passed in.
    lbDT1->setEnabled(!running);
    lbDT2->setEnabled(!running);
    dtpDT1->setEnabled(!running);
    dtpDT2->setEnabled(!running);
    cmdDownload->setText(buttonText);
    cmdDownload->setToolTip(buttonHint);
    running_ = running;
    enableDownload();
}

void TIntervalPanelView::AppendLog(const QString& line)
{
    memLog->appendPlainText(line);
}

// ---- The window ----

TfrmHistoryServer::TfrmHistoryServer(QWidget* parent)
    : TfrmObject(parent)
{
    // The cast gives null when the attached service is of another type or absent. The window is
    // still built then, and the handlers that need sp do nothing.
    sp = qobject_cast<TsrHistoryServer*>(Sr.data());
    IntervalTranslator() = [](const QString& text) { return IvTranslateString(text); };
    auto* tab = new QWidget(Page);
    tab->setObjectName(QStringLiteral("TabHistory"));
    auto* lay = new QVBoxLayout(tab);
    PageHis = NamedWidget<QTabWidget>(tab, "PageHis");
    lay->addWidget(PageHis);
    PageHis->addTab(makeSources(), QStringLiteral(" Источники "));
    PageHis->addTab(makeDatabase(), QStringLiteral("База данных"));
    PageHis->addTab(makeGlobalServer(), QStringLiteral(" GlobalServer "));
    Page->insertTab(1, tab, QStringLiteral("История"));
    chReloadXPO->hide();
    cmdXPO->hide();
    cmdImport->hide();
    cmdReload->hide();
    // The XPO panel follows two separate boxes, bid and trade. The text panel has one kind only,
    // so both of its pointers name the same box.
    XpoPanel.ch1 = chHistBid;
    XpoPanel.ch2 = chHistTrade;
    TxtPanel.ch1 = chHistText;
    TxtPanel.ch2 = chHistText;
    if (sp) {
        // The service keeps plain pointers to members of this window, so the destructor has to
        // withdraw them. By now makePanel has filled the panels' control pointers, which the view
        // methods use without a null check.
        sp->XpoIHLData.View = &XpoPanel;
        sp->TxtIHLData.View = &TxtPanel;
        XpoPanel.ShowDates(sp->XpoIHLData.DT1, sp->XpoIHLData.DT2);
        TxtPanel.ShowDates(sp->TxtIHLData.DT1, sp->TxtIHLData.DT2);
        connect(sp, &TsrHistoryServer::ChangedDTFlag, this, &TfrmHistoryServer::colourFlag);
        // the database window's "Параметры загрузки истории" and other requests from the program
        connect(sp, &TsrHistoryServer::SettingsShowRequested, this, [this] {
            show();
            raise();
            activateWindow();
        });
        // a date the service moves is shown at once, unless the user is editing that kind's date
        connect(sp, &TsrHistoryServer::HistDTChanged, this, [this](int type, TDateTime value) {
            if (!sp)
                return;
            if (type == hftBid && !sp->fChangeBidDT)
                showDT(dateHistBid, timeHistBID, value);
            else if (type == hftTrade && !sp->fChangeTradeDT)
                showDT(dateHistTrade, timeHistTrade, value);
            else if (type == hftText && !sp->fChangeTextDT)
                showDT(dateHistText, TimeHistText, value);
        });
    }
    connect(cmdHistPath, &QPushButton::clicked, this, [this] { browseHistPath(); });
    // These four widgets send their events through eventFilter first. The last one is the database
    // tab's page, the direct parent of the parameter group.
    for (QWidget* w : std::initializer_list<QWidget*>{TxtParams, TxtRequest, XpoParams, TxtParams->parentWidget()})
        w->installEventFilter(this);
    connect(cmdTextDownload, &QPushButton::clicked, this, [this] {
        if (sp) {
            sp->lgd(QStringLiteral("cmdTextDownloadClick"));
            sp->DownloadTXT();
        }
    });
    connect(cmdXPO, &QPushButton::clicked, this, [this] {
        if (sp) {
            sp->lgd(QStringLiteral("cmdXPOClick"));
            sp->DownloadXPO();
        }
    });
    connect(cmdImport, &QPushButton::clicked, this, [this] {
        if (sp)
            sp->cmdImportClick();
    });
    connect(cmdReload, &QPushButton::clicked, this, [this] { cmdReloadClick(); });
    // Both panels get the same wiring. The lambdas capture only the flag xpo, and intervalClick
    // picks the matching interval data from it; the second argument tells a button press from a
    // changed date.
    for (bool xpo : {true, false}) {
        TIntervalPanelView& v = xpo ? XpoPanel : TxtPanel;
        connect(v.dtpDT1, &QDateEdit::dateChanged, this, [this, xpo] { intervalClick(xpo, false); });
        connect(v.dtpDT2, &QDateEdit::dateChanged, this, [this, xpo] { intervalClick(xpo, false); });
        connect(v.cmdDownload, &QPushButton::clicked, this, [this, xpo] { intervalClick(xpo, true); });
    }
    // Records a user's edit in the service, not in the window, so the same flags govern
    // HistDTChanged, the colour of the check box and Apply. A type other than bid or trade is
    // treated as text. Bid and trade edits also request an import.
    auto mark = [this](int type) {
        if (!sp)
            return;
        if (type == hftBid)
            sp->SetChangeBidDT(true);
        else if (type == hftTrade)
            sp->SetChangeTradeDT(true);
        else
            sp->SetChangeTextDT(true);
        if (type != hftText)
            sp->NeedImport = true;
    };
    // a day picked in a date's calendar starts at 00:00
    for (auto [date, time] : {std::pair{dateHistBid, timeHistBID}, std::pair{dateHistTrade, timeHistTrade},
             std::pair{dateHistText, TimeHistText}}) {
        QTimeEdit* edit = time; // a lambda cannot capture a structured binding in every compiler
        // Setting the time also marks an edit when the day stays the same: picking today's date
        // again at 15:30 changes the time to 00:00, and timeChanged fires although dateChanged
        // does not.
        connect(date->calendarWidget(), &QCalendarWidget::clicked, this, [edit] { edit->setTime(QTime(0, 0)); });
    }
    connect(dateHistBid, &QDateEdit::dateChanged, this, [mark] { mark(hftBid); });
    connect(timeHistBID, &QTimeEdit::timeChanged, this, [mark] { mark(hftBid); });
    connect(dateHistTrade, &QDateEdit::dateChanged, this, [mark] { mark(hftTrade); });
    connect(timeHistTrade, &QTimeEdit::timeChanged, this, [mark] { mark(hftTrade); });
    connect(dateHistText, &QDateEdit::dateChanged, this, [mark] { mark(hftText); });
    connect(TimeHistText, &QTimeEdit::timeChanged, this, [mark] { mark(hftText); });
    // A ticked or cleared kind changes what Checked1 and Checked2 report, so the panel concerned
    // is told as if its dates had changed.
    for (QCheckBox* c : {chHistBid, chHistTrade})
        connect(c, &QCheckBox::toggled, this, [this] { intervalClick(true, false); });
    connect(chHistText, &QCheckBox::toggled, this, [this] { intervalClick(false, false); });
}

void TfrmHistoryServer::cmdReloadClick()
{
    if (!sp)
        return;
    sp->lgd(QStringLiteral("cmdReloadClick"));
    // Applied first so that a date the user has just edited is in fHistTextDT before the file
    // pattern is made from it.
    cmdApplyClick();
    // the day as the text date shows it
    const QString p = DDMMYY(DateOf(sp->fHistTextDT)) + QStringLiteral("*.zip");
    // Only zips whose names start with that one day's text are removed; files of other days stay
    // in all four folders.
    for (const QString& dir : {TsrHistoryServer::HistoryDir(QStringLiteral("Download/")),
             TsrHistoryServer::HistoryDir(QStringLiteral("Import/")),
             TsrHistoryServer::HistoryDir(QStringLiteral("Import/Tmp/")), sp->HistFolder()})
        for (const QString& n : QDir(dir).entryList({p}, QDir::Files))
            QFile::remove(QDir(dir).filePath(n));
    // Start() is called only for a service whose Status is 1; with another status the download
    // request below is made without it.
    if (sp->Status == 1)
        sp->Start();
    sp->DownloadTXT();
}

TfrmHistoryServer::~TfrmHistoryServer()
{
    // The child widgets still exist at this point, since the base destructors delete them later.
    // FormShow restores the saved page.
    SavePageIndex(PageHis);
    if (sp) {
        // A view is withdrawn only if it is still this window's own, so a panel registered by
        // another window is left in place. If the service was destroyed first, sp is null and
        // there is nothing to withdraw.
        if (sp->XpoIHLData.View == &XpoPanel)
            sp->XpoIHLData.View = nullptr;
        if (sp->TxtIHLData.View == &TxtPanel)
            sp->TxtIHLData.View = nullptr;
    }
}

QWidget* TfrmHistoryServer::makeSources()
{
    auto* w = new QWidget(PageHis);
    auto* lay = new QVBoxLayout(w);
    auto* g1 = new QGroupBox(QStringLiteral("Источники данных"), w);
    auto* f1 = new QFormLayout(g1);
    chHistInet = NamedCheck(g1, "chHistInet", QStringLiteral("Dunmeade History Server"));
    f1->addRow(chHistInet);
    chHistFile = NamedCheck(g1, "chHistFile", QStringLiteral("Использовать общий каталог файлов истории:"));
    // The history host override ("HistHost") is set in the settings file only: the window keeps
    // it as it is through a hidden edit.
    auto* edHistHost = NamedWidget<QLineEdit>(g1, "edHistHost");
    // No field points to this edit, so it can be reached only by its object name.
    edHistHost->setVisible(false);
    edHistPath = NamedWidget<QLineEdit>(g1, "edHistPath");
    edHistPath->setToolTip(QStringLiteral("Путь к каталогу с файлами истории."));
    cmdHistPath = NamedWidget<QPushButton>(g1, "cmdHistPath");
    cmdHistPath->setText(QStringLiteral("..."));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edHistPath, 1);
    pathRow->addWidget(cmdHistPath);
    f1->addRow(chHistFile);
    f1->addRow(pathRow);
    chProxy = NamedCheck(g1, "chProxy", QStringLiteral("HTTP Proxy:"));
    edProxyHost = NamedWidget<QLineEdit>(g1, "edProxyHost");
    edProxyHost->setToolTip(QStringLiteral("Имя или IP адрес proxy-сервера."));
    edProxyPort = NamedWidget<QLineEdit>(g1, "edProxyPort");
    edProxyPort->setText(QStringLiteral("1080"));
    edProxyPort->setToolTip(QStringLiteral("Порт proxy-сервера."));
    edProxyUser = NamedWidget<QLineEdit>(g1, "edProxyUser");
    edProxyPass = NamedWidget<QLineEdit>(g1, "edProxyPass");
    edProxyPass->setEchoMode(QLineEdit::Password);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(edProxyHost, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), g1));
    hostRow->addWidget(edProxyPort);
    f1->addRow(chProxy, hostRow);
    f1->addRow(QStringLiteral("User:"), edProxyUser);
    f1->addRow(QStringLiteral("Password:"), edProxyPass);
    lay->addWidget(g1);
    auto* g2 = new QGroupBox(QStringLiteral("Параметры загрузки и хранения"), w);
    auto* f2 = new QFormLayout(g2);
    edNoDataTime = NamedWidget<QLineEdit>(g2, "edNoDataTime");
    edArhDays = NamedWidget<QLineEdit>(g2, "edArhDays");
    edArhDays->setToolTip(
        QStringLiteral("Через сколько дней удалять закачанные файлы истории из каталога History\\Download."));
    f2->addRow(QStringLiteral("Докачивать историю, если данных не было: (минут)"), edNoDataTime);
    f2->addRow(QStringLiteral("Хранить загруженные файлы истории: (дней)"), edArhDays);
    lay->addWidget(g2);
    lay->addStretch(1);
    return w;
}

QWidget* TfrmHistoryServer::makePanel(TIntervalPanelView& v, const char* prefix, bool)
{
    // Created without a parent: the group gets one when the calling page adds it to its layout.
    auto* g = new QGroupBox(QStringLiteral("Загрузка истории за выбранный интервал дат"));
    auto* lay = new QVBoxLayout(g);
    // The control names are put together in two steps. With the prefix "Txt", name("IntervalDT1")
    // gives "TxtIntervalDT1", and prepending "lb" makes it "lbTxtIntervalDT1". The byte array is a
    // temporary, so the pointer from constData() is valid only until the end of the statement that
    // uses it.
    auto name = [prefix](const char* what) { return QByteArray(prefix) + what; };
    auto* row = new QHBoxLayout;
    v.lbDT1 = NamedWidget<QLabel>(g, name("IntervalDT1").prepend("lb").constData());
    v.lbDT1->setText(LangText(QStringLiteral("с"), QStringLiteral("from")));
    v.dtpDT1 = dateEdit(g, name("IntervalDT1").prepend("dtp").constData());
    v.dtpDT1->setToolTip(QStringLiteral("Начальная дата добавляемого интервала"));
    v.lbDT2 = NamedWidget<QLabel>(g, name("IntervalDT2").prepend("lb").constData());
    v.lbDT2->setText(QStringLiteral("по"));
    v.dtpDT2 = dateEdit(g, name("IntervalDT2").prepend("dtp").constData());
    v.dtpDT2->setToolTip(QStringLiteral("Конечная дата добавляемого интервала"));
    v.cmdDownload = NamedWidget<QPushButton>(g, name("IntervalDownload").prepend("cmd").constData());
    v.cmdDownload->setText(IntervalText(300));
    row->addWidget(v.lbDT1);
    row->addWidget(v.dtpDT1);
    row->addWidget(v.lbDT2);
    row->addWidget(v.dtpDT2);
    row->addWidget(v.cmdDownload);
    lay->addLayout(row);
    v.lbCurrent = NamedWidget<QLabel>(g, name("IntervalCurrent").prepend("lb").constData());
    lay->addWidget(v.lbCurrent);
    v.memLog = NamedWidget<QPlainTextEdit>(g, name("IntervalLog").prepend("mem").constData());
    v.memLog->setReadOnly(true);
    // Beyond 500 lines the log drops its oldest ones, so a long run does not let it grow without
    // limit.
    v.memLog->setMaximumBlockCount(500);
    lay->addWidget(v.memLog);
    return g;
}

QWidget* TfrmHistoryServer::makeDatabase()
{
    auto* w = new QWidget(PageHis);
    auto* lay = new QVBoxLayout(w);
    auto* g1 = new QGroupBox(QStringLiteral("Запрашивать историю"), w);
    auto* r1 = new QHBoxLayout(g1);
    chHistText = NamedCheck(g1, "chHistText", QStringLiteral("Текст (ASCII):"));
    dateHistText = dateEdit(g1, "dateHistText");
    TimeHistText = NamedWidget<QTimeEdit>(g1, "TimeHistText");
    r1->addWidget(chHistText);
    r1->addWidget(dateHistText);
    r1->addWidget(TimeHistText);
    lay->addWidget(g1);
    auto* g2 = new QGroupBox(QStringLiteral("Параметры загрузки данных"), w);
    g2->setObjectName(QStringLiteral("gbTxtParams"));
    g1->setObjectName(QStringLiteral("gbTxtRequest"));
    // Kept as fields because the constructor installs the event filter on both groups and
    // CtrlClick compares the clicked widget with them.
    TxtParams = g2;
    TxtRequest = g1;
    auto* l2 = new QVBoxLayout(g2);
    chReloadTxt = NamedCheck(g2, "chReloadTxt", QStringLiteral("Повторно скачивать файлы с сервера"));
    chHReplace = NamedCheck(g2, "chHReplace", QStringLiteral("Полностью замещать историю в базе данных"));
    cmdTextDownload = NamedWidget<QPushButton>(g2, "cmdTextDownload");
    cmdTextDownload->setText(QStringLiteral("Загрузить"));
    cmdReload = NamedWidget<QPushButton>(g2, "cmdReload");
    cmdReload->setText(QStringLiteral("Перезагрузить историю за выбранную дату"));
    chShowImportTxt = NamedCheck(g2, "chShowImportTxt", QStringLiteral("Показывать окно импорта данных"));
    chDelAfterImport = NamedCheck(g2, "chDelAfterImport", QStringLiteral("Удалять текстовый файл после импорта"));
    chReImportTXT = NamedCheck(g2, "chReImportTXT", QStringLiteral("Производить повторный импорт загруженных файлов"));
    for (QWidget* c :
        std::initializer_list<QWidget*>{chReloadTxt, chHReplace, chShowImportTxt, chDelAfterImport, chReImportTXT})
        l2->addWidget(c);
    l2->addWidget(cmdTextDownload);
    l2->addWidget(cmdReload);
    lay->addWidget(g2);
    // shown by a Ctrl-click on the tab or its groups
    g2->hide();
    cmdReload->hide();
    // Stretch 1 gives the spare height to the interval panel, and with it to the log.
    lay->addWidget(makePanel(TxtPanel, "Txt", false), 1);
    return w;
}

QWidget* TfrmHistoryServer::makeGlobalServer()
{
    auto* w = new QWidget(PageHis);
    auto* lay = new QVBoxLayout(w);
    auto* g1 = new QGroupBox(QStringLiteral("Запрашивать историю"), w);
    auto* f1 = new QFormLayout(g1);
    chHistBid = NamedCheck(g1, "chHistBid", QStringLiteral("GlobalServer Bid Record:"));
    dateHistBid = dateEdit(g1, "dateHistBid");
    timeHistBID = NamedWidget<QTimeEdit>(g1, "timeHistBID");
    auto* r1 = new QHBoxLayout;
    r1->addWidget(dateHistBid);
    r1->addWidget(timeHistBID);
    f1->addRow(chHistBid, r1);
    chHistTrade = NamedCheck(g1, "chHistTrade", QStringLiteral("GlobalServer Trade Record:"));
    dateHistTrade = dateEdit(g1, "dateHistTrade");
    timeHistTrade = NamedWidget<QTimeEdit>(g1, "timeHistTrade");
    auto* r2 = new QHBoxLayout;
    r2->addWidget(dateHistTrade);
    r2->addWidget(timeHistTrade);
    f1->addRow(chHistTrade, r2);
    lay->addWidget(g1);
    auto* g2 = new QGroupBox(QStringLiteral("Параметры загрузки данных"), w);
    auto* l2 = new QVBoxLayout(g2);
    chSend2Global
        = NamedCheck(g2, "chSend2Global", QStringLiteral("Автоматически импортировать историю в GlobalServer"));
    chGlobalMini = NamedCheck(g2, "chGlobalMini", QStringLiteral("Сворачивать GlobalServer после импорта"));
    chReloadXPO = NamedCheck(g2, "chReloadXPO", QStringLiteral("Повторно скачивать файлы с сервера"));
    chReImportXPO = NamedCheck(g2, "chReImportXPO", QStringLiteral("Производить повторный импорт загруженных файлов"));
    cmdXPO = NamedWidget<QPushButton>(g2, "cmdXPO");
    cmdXPO->setText(QStringLiteral("Загрузить"));
    cmdImport = NamedWidget<QPushButton>(g2, "cmdImport");
    cmdImport->setText(QStringLiteral("Импорт"));
    for (QWidget* c :
        std::initializer_list<QWidget*>{chSend2Global, chGlobalMini, chReloadXPO, chReImportXPO, cmdXPO, cmdImport})
        l2->addWidget(c);
    lay->addWidget(g2);
    g2->setObjectName(QStringLiteral("gbXpoParams"));
    // Unlike the database page's parameter group, this one stays visible and only some of its
    // controls are hidden, so there is always something to Ctrl-click.
    XpoParams = g2;
    // shown by a Ctrl-click on their group
    for (QWidget* c : std::initializer_list<QWidget*>{chReloadXPO, chReImportXPO, cmdXPO, cmdImport})
        c->hide();
    lay->addWidget(makePanel(XpoPanel, "Xpo", true), 1);
    return w;
}

void TfrmHistoryServer::showDates()
{
    if (!sp)
        return;
    // The service's dates replace whatever the edits hold. The callers clear the change marks
    // first, so no edit still marked as pending is overwritten.
    showDT(dateHistBid, timeHistBID, sp->fHistBidDT);
    showDT(dateHistTrade, timeHistTrade, sp->fHistTradeDT);
    showDT(dateHistText, TimeHistText, sp->fHistTextDT);
}

void TfrmHistoryServer::FormShow()
{
    // The saved page is restored on the first show only; on later shows the window keeps the page
    // the user left open.
    const bool first = !pageHisLoaded_;
    TfrmObject::FormShow();
    if (first && Sr) {
        pageHisLoaded_ = true;
        LoadPageIndex(PageHis);
    }
    if (!sp)
        return;
    // Edits not applied before the window was last hidden are given up here, as are marks set
    // while the base FormShow ran. The three dates then start from the service's current values.
    sp->SetChangeBidDT(false);
    sp->SetChangeTradeDT(false);
    sp->SetChangeTextDT(false);
    showDates();
    sp->RefreshIntervalPanels();
}

void TfrmHistoryServer::TranslateForm()
{
    TfrmObject::TranslateForm();
    // The panels' captions and button texts reach them through the view methods, so they are
    // refreshed after the base class has translated the fixed texts.
    if (sp)
        sp->RefreshIntervalPanels();
}

TDateTime TfrmHistoryServer::ReadHistDT(QDateEdit* date, QTimeEdit* time) const
{
    return toDT(date->date(), time->time());
}

void TfrmHistoryServer::cmdApplyClick()
{
    if (!sp) {
        TfrmObject::cmdApplyClick();
        return;
    }
    // Copied before anything else runs, because the download decisions below still need to know
    // which dates were edited, whatever the setters and the base Apply do to the flags.
    const bool bid = sp->fChangeBidDT, trade = sp->fChangeTradeDT, text = sp->fChangeTextDT;
    // a date the user did not edit is the service's own: it may have moved on since the window
    // showed it, and Apply never takes it back
    sp->SetHistBidDT(bid ? ReadHistDT(dateHistBid, timeHistBID) : sp->fHistBidDT);
    sp->SetHistTradeDT(trade ? ReadHistDT(dateHistTrade, timeHistTrade) : sp->fHistTradeDT);
    sp->SetHistTextDT(text ? ReadHistDT(dateHistText, TimeHistText) : sp->fHistTextDT);
    // Ticked before the base Apply, so it already finds both boxes set.
    if (AppContext().Config().ConfAutoDownloadData) {
        chReloadTxt->setChecked(true);
        chHReplace->setChecked(true);
    }
    TfrmObject::cmdApplyClick();
    if (sp->Status == 1) {
        // A download needs a kind that is both switched on and edited. Bid and trade share one XPO
        // request: with both on and both edited, DownloadXPO is still called once. If only trade
        // was edited and HistTrade is off, nothing is requested.
        if ((sp->HistBid && bid) || (sp->HistTrade && trade)) {
            sp->lgc(QStringLiteral("Загрузка %1 истории после смены интервала дат").arg(QStringLiteral("XPO")));
            sp->DownloadXPO();
        }
        if (sp->HistText && text) {
            sp->lgc(QStringLiteral("Загрузка %1 истории после смены интервала дат").arg(QStringLiteral("TXT")));
            sp->DownloadTXT();
        }
    }
    // With the marks gone the colours can reset, HistDTChanged may update the edits again, and
    // showDates displays the values the service now holds.
    sp->SetChangeBidDT(false);
    sp->SetChangeTradeDT(false);
    sp->SetChangeTextDT(false);
    showDates();
}

void TfrmHistoryServer::intervalClick(bool xpo, bool button)
{
    if (!sp)
        return;
    TIHLData& d = xpo ? sp->XpoIHLData : sp->TxtIHLData;
    // The action is 1 for a changed date or check box. For the button it is 2 while Mode is 1, and
    // 3 in any other mode. Mode is read at the moment of the click, so one button serves both
    // cases.
    sp->IntervalAction(xpo, button ? (d.Mode == 1 ? 2 : 3) : 1);
}

void TfrmHistoryServer::colourFlag(int fileType, bool edited)
{
    // Called by the service's ChangedDTFlag signal, so the colour follows the stored flag and not
    // the typing itself. An empty style sheet gives the box its normal colour back.
    QCheckBox* c = fileType == hftBid ? chHistBid : fileType == hftTrade ? chHistTrade : chHistText;
    c->setStyleSheet(edited ? QStringLiteral("color: blue") : QString());
}

bool TfrmHistoryServer::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first, since the cast to QMouseEvent is valid only for a mouse event. Any
    // mouse button counts as long as Ctrl is held.
    if (event->type() == QEvent::MouseButtonPress
        && (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier)) {
        // handled here: the press does not travel on to the tab behind the group
        CtrlClick(qobject_cast<QWidget*>(watched));
        // If the press went on to the database page, the page's branch in CtrlClick would show the
        // parameter group again right after a click had hidden it.
        return true;
    }
    return TfrmObject::eventFilter(watched, event);
}

void TfrmHistoryServer::CtrlClick(QWidget* where)
{
    if (!where)
        return;
    if (where == XpoParams) {
        // One control's state decides for all four, so they switch together. isHidden() asks about
        // the control's own hidden flag; isVisible() would also be false when only a parent is not
        // shown.
        const bool show = cmdXPO->isHidden();
        for (QWidget* c : std::initializer_list<QWidget*>{chReloadXPO, chReImportXPO, cmdXPO, cmdImport})
            c->setVisible(show);
    } else if (where == TxtParams || where == TxtRequest) {
        TxtParams->setVisible(TxtParams->isHidden());
    } else if (where == TxtParams->parentWidget()) {
        // A click on the bare page only shows the group. Hiding it takes a Ctrl-click on one of
        // the two groups.
        TxtParams->show();
    }
}

void TfrmHistoryServer::browseHistPath()
{
    const QString start = CheckRelativPath_read(
        edHistPath->text().trimmed(), QDir(AppContext().WorkDir).filePath(QStringLiteral("HistoryLib/")), true);
    auto* dlg = new QFileDialog(this, IvTranslateString(QStringLiteral("Каталог истории")), start);
    dlg->setObjectName(QStringLiteral("HistPathDialog"));
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly);
    // open() returns at once, so the dialog outlives this method and deletes itself on closing.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QLineEdit> edit(edHistPath);
    connect(dlg, &QFileDialog::fileSelected, this, [edit](const QString& dir) {
        // The path is stored with one closing slash: "D:/Hist" becomes "D:/Hist/", while "D:/"
        // stays as it is. Cancelling emits no fileSelected, so the old text remains.
        if (edit && !dir.isEmpty())
            edit->setText(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
    });
    dlg->open();
}
