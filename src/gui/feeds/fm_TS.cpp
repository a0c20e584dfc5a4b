/*
 * Builds the TradeStation settings window and the pieces around it: the start question, the set-up
 * link in the main window's status bar and the hooks that let the service ask for both. The window
 * keeps its service in Sp and copes with its absence. InstallTsStartPrompt and WatchTsSetupLink
 * are called once from outside, and after that the service triggers the dialog and the link
 * itself. Both link labels, in the tab and in the status bar, pass their clicks to openSetupLink.
 */
#include "gui/feeds/fm_TS.h"

#include "feeds/sr_TS.h"
#include "gui/feeds/fm_TS_Start.h"
#include "gui/platform/mn_DesktopUrlOpener.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShellWindows.h"
#include "model/mn_TopForms.h"
#include "shell/mn_Lang.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char* const LinkRu = "https://host.example.net/ru/tradestation-setup.html";
const char* const LinkEn = "https://host.example.net/en/tradestation-setup.html";

/// Opens the set-up page with the desktop's browser; without one the user is told where the
/// page is instead of a click that does nothing.
void openSetupLink(const QString& link)
{
    try {
        const QUrl url(link);
        TDesktopUrlOpener desktop;
        // An opener installed in the application context takes precedence; the local desktop
        // opener is the fallback and lives until the end of this block, long enough for the call.
        IUrlOpener* opener = AppContext().Windows.UrlOpener ? AppContext().Windows.UrlOpener.get() : &desktop;
        if (opener->OpenUrl(url))
            return;
        // A refused link goes to the log as well as to a message, both with the address, so the
        // user can still copy it into a browser elsewhere.
        const QString noBrowser = IvTranslateString(QStringLiteral("Нет программы для просмотра веб-страниц:"));
        AddMainLog(noBrowser + QLatin1Char(' ') + url.toString(), true, false);
        MessageDlg2(noBrowser + '\n' + url.toString(), mtWarning, mbOKOnly, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmTS.lbLinkClick: ") + whatText(e));
    }
}

/// The set-up link in the interface language.
QString TsSetupLinkText()
{
    if (AppContext().ProgramLang == 1)
        return QStringLiteral("<a href=\"%1\"> TradeStation is not installed. Go to the website with instructions "
                              "for installing and configuring TradeStation.</a>")
            .arg(QLatin1String(LinkEn));
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(QLatin1String(LinkRu), QStringLiteral("Инструкция по настройке TradeStation"));
}
} // namespace

QString TfrmTS::HelpText()
{
    const QString english = QStringLiteral(
        "Attention!\n\nThe service efficiency is provided for TradeStation 9.1. Information on the TradeStation "
        "newer versions support can be found on the Marrowind download page.\n\nThe TradeStation quotes history "
        "is provided by the History Database service. Press Ctrl + R to update the history data in the "
        "TradeStation charts windows after the history’s been resumed.\n\nSelect “File / Work Online” in the main "
        "menu to switch TradeStation into the “Online / Offline” mode.");
    return LangText(
        QStringLiteral(
            "Внимание!\n\nРабота сервиса обеспечивается для TradeStation 9.1. Сведения о поддержке более новых версий "
            "TradeStation приведены на странице загрузки Marrowind.\n\nИсторию котировок для TradeStation "
            "предоставляет "
            "сервис History Database. После докачки истории нажмите Ctrl + R, чтобы обновить историю в окнах графиков "
            "TradeStation.\n\nЧтобы переключить TradeStation в режим «Online / Offline», выберите «File / Work Online» "
            "в "
            "главном меню."),
        english);
}

TfrmTS::TfrmTS(QWidget* parent)
    : TfrmObject(parent)
{
    Sp = qobject_cast<TsrTS*>(Sr.data());
    TabTS = new QWidget(Page);
    TabTS->setObjectName(QStringLiteral("TabTS"));
    auto* box = new QVBoxLayout(TabTS);
    chDataSrc = NamedCheck(
        TabTS, "chDataSrc", QStringLiteral("Выступать в качестве постоянного источника данных для TradeStation 9.1."));
    chRunTS = NamedCheck(TabTS, "chRunTS",
        QStringLiteral("Запускать TradeStation после докачки истории сервисом Dunmeade History Server."));
    chRunTSReq = NamedCheck(TabTS, "chRunTSReq", QStringLiteral("Запрашивать разрешение перед запуском"));
    chPort = NamedCheck(TabTS, "chPort", QStringLiteral("Portable TradeStation 9.1 build 12880"));
    mmHelp = NamedWidget<QPlainTextEdit>(TabTS, "mmHelp");
    mmHelp->setReadOnly(true);
    mmHelp->setPlainText(HelpText());
    lbTSParam = new QLabel(QStringLiteral("Параметр запуска TradeStation:"), TabTS);
    lbTSParam->setObjectName(QStringLiteral("lbTSParam"));
    auto* paramRow = new QHBoxLayout;
    edTSParam = NamedWidget<QLineEdit>(TabTS, "edTSParam");
    cmdTSParam = NamedWidget<QToolButton>(TabTS, "cmdTSParam");
    cmdTSParam->setText(QStringLiteral("..."));
    paramRow->addWidget(edTSParam);
    paramRow->addWidget(cmdTSParam);
    auto* buttonRow = new QHBoxLayout;
    cmdStartTS = NamedWidget<QPushButton>(TabTS, "cmdStartTS");
    cmdStartTS->setText(QStringLiteral("Start TradeStation"));
    cmdStartForm = NamedWidget<QPushButton>(TabTS, "cmdStartForm");
    cmdStartForm->setText(QStringLiteral("Start Form"));
    cmdStartForm->hide();
    lbLink = NamedWidget<QLabel>(TabTS, "lbLink");
    // With external links enabled QLabel would open the address itself and not emit linkActivated,
    // and openSetupLink with its fallback message would be bypassed.
    lbLink->setOpenExternalLinks(false);
    connect(lbLink, &QLabel::linkActivated, this, &openSetupLink);
    lbLink->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(QLatin1String(LinkRu),
                            LangText(QStringLiteral("Инструкция по настройке TradeStation"),
                                QStringLiteral("TradeStation set-up instructions"))));
    buttonRow->addWidget(cmdStartTS);
    buttonRow->addWidget(cmdStartForm);
    buttonRow->addStretch();
    buttonRow->addWidget(lbLink);
    for (QWidget* w :
        {static_cast<QWidget*>(chDataSrc), static_cast<QWidget*>(chRunTS), static_cast<QWidget*>(chRunTSReq),
            static_cast<QWidget*>(chPort), static_cast<QWidget*>(mmHelp), static_cast<QWidget*>(lbTSParam)})
        box->addWidget(w);
    box->addLayout(paramRow);
    box->addLayout(buttonRow);
    // Index 0 puts this tab ahead of the common ones.
    Page->insertTab(0, TabTS, QStringLiteral("TradeStation"));

    connect(cmdTSParam, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть"), QString(),
            QStringLiteral("Desktop (*.tsd);;Workspace (*.tsw);;All files (*.*)"));
        // Cancelling the file dialog returns an empty string, and the parameter already entered is
        // then kept.
        if (!f.isEmpty())
            edTSParam->setText(f);
    });
    // Sp is tested at the click, not when connecting: the service may have been destroyed while
    // the window stayed open.
    connect(cmdStartTS, &QPushButton::clicked, this, [this] {
        if (Sp)
            Sp->StartTS1();
    });
    connect(cmdStartForm, &QPushButton::clicked, this, [this] {
        if (Sp)
            ShowTsStartDialog(*Sp);
    });
    if (Sp && !Sp->AvailableHere())
        SayNotAvailable(TsrTS::NotAvailableText());
    if (Sp) {
        // The service can change this setting on its own, and the check box follows, so a later
        // Apply does not work from an outdated tick.
        connect(Sp, &TsrTS::RunTSReqChanged, chRunTSReq, &QCheckBox::setChecked);
        connect(Sp, &TsrTS::ShowLogTab, this, [this] { Page->setCurrentWidget(TabLog); });
    }
}

// A forced portable mode is laid over the values after the base FormShow, which could otherwise
// replace the tick. The box is also disabled so the user cannot clear it.
void TfrmTS::FormShow()
{
    TfrmObject::FormShow();
    if (Sp && Sp->PortForced) {
        chPort->setChecked(true);
        chPort->setEnabled(false);
    }
}

void TfrmTS::TranslateForm()
{
    // The base translation goes first so that the texts set below are the ones that remain.
    TfrmObject::TranslateForm();
    mmHelp->setPlainText(HelpText());
    if (AppContext().ProgramLang == 1) {
        lbTSParam->setText(QStringLiteral("TradeStation launch parameter:"));
        lbLink->setText(TsSetupLinkText());
    }
}

// The steps depend on their order. Port is forced after the base Apply, so an unticked box cannot
// leave it false, and ApplyActivation comes last, when the service's settings are final.
void TfrmTS::cmdApplyClick()
{
    TfrmObject::cmdApplyClick();
    if (Sp) {
        if (Sp->PortForced)
            Sp->Port = true;
        Sp->ApplyActivation();
    }
}

// Other modifiers held with Ctrl do not matter, so Ctrl+Shift+X works too. The shortcut is
// consumed even without a service. It arrives here only when the focused child leaves it unused:
// an editable line edit takes Ctrl+X as Cut.
void TfrmTS::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_X && (event->modifiers() & Qt::ControlModifier)) {
        if (Sp)
            Sp->ToggleDebugSDK();
        return;
    }
    TfrmObject::keyPressEvent(event);
}

// When a question is already open, the service passed in is not used, and the returned dialog is
// the one made for the earlier request. The dialog is shown without waiting, so the answer is not
// known on return.
TfrmTS_Start* ShowTsStartDialog(TsrTS& service)
{
    // A request while the question is open brings that one to the front instead of a second.
    if (TfrmTS_Start* open = frmTS_Start()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    // Owned by the main window, never by whichever window is active (a message box that frees
    // itself would take the question with it), and kept above the main window while open.
    QWidget* owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmMain*>(w)) {
            owner = w;
            break;
        }
    auto* dlg = new TfrmTS_Start(service, owner);
    TopFormAdd(dlg);
    // finished is emitted for acceptance and rejection alike, so the entry made by TopFormAdd is
    // removed however the question is answered.
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg] { TopFormRemove(dlg); });
    dlg->show();
    return dlg;
}

// The label is looked up by its object name, so that name must match the one set on creation, or a
// new label would be added at each request. The search goes through nested children, which matters
// because the status bar becomes the label's parent. The text is set on reuse as well, so it
// follows a language change.
QLabel* ShowTsSetupLink(QMainWindow* main)
{
    auto* link = main->findChild<QLabel*>(QStringLiteral("lbTSSetupLink"));
    if (!link) {
        link = new QLabel(main);
        link->setObjectName(QStringLiteral("lbTSSetupLink"));
        link->setOpenExternalLinks(false);
        QObject::connect(link, &QLabel::linkActivated, link, &openSetupLink);
        main->statusBar()->addWidget(link);
    }
    link->setText(TsSetupLinkText());
    main->statusBar()->show();
    link->show();
    return link;
}

// A null service or one of another kind fails the cast and is ignored, so callers need not check
// the type. Naming main as the context ends the connection when that window is destroyed, which
// keeps the captured pointer from being used afterwards.
void WatchTsSetupLink(QMainWindow* main, TService* service)
{
    auto* ts = qobject_cast<TsrTS*>(service);
    if (!main || !ts)
        return;
    QObject::connect(ts, &TsrTS::SetupLinkRequested, main, [main] { ShowTsSetupLink(main); });
}

// The handler is shared by the class rather than held by one service, so a single assignment
// serves every TsrTS and a further one replaces it.
void InstallTsStartPrompt()
{
    TsrTS::PromptHandler() = [](TsrTS& s) { ShowTsStartDialog(s); };
}
