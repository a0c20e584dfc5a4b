/*
 * Builds the settings windows of the Portal Server, the Portal Client and the redirectors, plus
 * the dialog that picks where GlobalServer takes its data. A settings window casts the service
 * held by its base class in Sr to a concrete type and keeps it in Sp, which may be null, so uses
 * are guarded. Constructors add one tab beside the common ones, while the FormShow and
 * cmdApplyClick overrides work around the base call, where order matters. Client lists are
 * refilled when the service signals ClientBoxChanged. The GlobalServer dialog stands apart: it
 * reads its choice with LoadGsChoice and stores it with SaveGsChoice.
 */
#include "gui/feeds/fm_PortalServer.h"

#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_PortalSetup.h"
#include "feeds/sr_Redirector.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_Prompt.h"
#include "shell/mn_Lang.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- Portal Server

TfrmPortalServer::TfrmPortalServer(QWidget* parent)
    : TfrmObject(parent)
{
    // The cast gives null when Sr holds no service or one of another type; the window is still
    // built, with an empty client list.
    Sp = qobject_cast<TsrPortalServer*>(Sr.data());
    TabPortal = NamedWidget<QWidget>(Page, "TabPortal");
    auto* layout = new QVBoxLayout(TabPortal);
    lbClientBox = NamedWidget<QListWidget>(TabPortal, "lbClientBox");
    layout->addWidget(lbClientBox, 1);
    auto* form = new QFormLayout();
    edHost = NamedWidget<QLineEdit>(TabPortal, "edHost");
    edPort = NamedWidget<QLineEdit>(TabPortal, "edPort");
    edPort->setReadOnly(true);
    edPort->setText(QStringLiteral("2189"));
    form->addRow(QStringLiteral("Host:"), edHost);
    form->addRow(QStringLiteral("Port:"), edPort);
    layout->addLayout(form);
    chNetServer = NamedCheck(TabPortal, "chNetServer", QStringLiteral("Выступать в качестве сервера данных:"));
    chLocal = NamedCheck(TabPortal, "chLocal", QStringLiteral("Local server"));
    chRestoreDef = NamedCheck(TabPortal, "chRestoreDef", QStringLiteral("Восстанавливать настройки при остановке"));
    layout->addWidget(chNetServer);
    layout->addWidget(chLocal);
    layout->addWidget(chRestoreDef);
    cmdGlobalServer = NamedWidget<QPushButton>(TabPortal, "cmdGlobalServer");
    cmdGlobalServer->setText(QStringLiteral("GlobalServer..."));
    layout->addWidget(cmdGlobalServer);
    // Taking TabMainSource out of the tab widget afterwards does not delete it: removeTab drops
    // the page from the tabs but leaves the widget alive, so the pointer stays usable.
    Page->insertTab(1, TabPortal, QStringLiteral("Portal"));
    if (TabMainSource)
        Page->removeTab(Page->indexOf(TabMainSource));
    connect(chNetServer, &QCheckBox::toggled, this, &TfrmPortalServer::netServerToggled);
    connect(cmdGlobalServer, &QPushButton::clicked, this, [this] { OpenGsDialog(this); });
    if (Sp)
        connect(Sp, &TsrPortalServer::ClientBoxChanged, this, &TfrmPortalServer::refreshClients);
    // ClientBoxChanged reports later changes only, so clients connected before the window was
    // built need this first fill.
    refreshClients();
}

// A check box emits toggled only when its state changes, so a stored value equal to the current
// one would leave the dependent boxes as they were. The direct call after the base FormShow
// settles their visibility in either case.
void TfrmPortalServer::FormShow()
{
    TfrmObject::FormShow();
    netServerToggled();
}

// Hiding chLocal and chRestoreDef leaves their ticks alone, so switching the data server off and
// on again brings them back unchanged.
void TfrmPortalServer::netServerToggled()
{
    const bool on = chNetServer->isChecked();
    chLocal->setVisible(on);
    chRestoreDef->setVisible(on);
}

// The list is rebuilt from nothing, so a selection in it does not survive a refresh. Sp is a
// QPointer and becomes null when the service is destroyed; a refresh after that leaves the list
// empty.
void TfrmPortalServer::refreshClients()
{
    lbClientBox->clear();
    if (Sp)
        lbClientBox->addItems(Sp->ClientLabels());
}

// ---- GlobalServer data source

TfrmGS::TfrmGS(QWidget* parent)
    : TTopDialog(parent)
{
    setObjectName(QStringLiteral("frmGS"));
    setWindowTitle(IvTranslateString(QStringLiteral("Сервер данных для GlobalServer")));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(IvTranslateString(QStringLiteral(" Источник данных для GlobalServer ")), this);
    auto* g = new QVBoxLayout(group);
    // Both radio buttons must have the group box as parent: Qt makes sibling radio buttons
    // exclusive by parent, and the nested layout that holds rbRemote plays no part in it.
    rbLocal = new QRadioButton(IvTranslateString(QStringLiteral("Локальный")), group);
    rbRemote = new QRadioButton(IvTranslateString(QStringLiteral("Удаленный:")), group);
    Host = new QLineEdit(group);
    Host->setObjectName(QStringLiteral("Host"));
    Host->setMaxLength(253);
    auto* remote = new QHBoxLayout();
    remote->addWidget(rbRemote);
    remote->addWidget(Host, 1);
    g->addWidget(rbLocal);
    g->addLayout(remote);
    layout->addWidget(group);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setPlainText(LangText(
        QStringLiteral("Здесь выбирается, откуда GlobalServer на этом компьютере получает данные.\n\n"
                       "На удаленном компьютере у Portal Server должен быть включен флажок «Выступать в "
                       "качестве сервера данных».\n\n"
                       "После этого программе на этом компьютере работать не обязательно: GlobalServer получает "
                       "данные от Portal Server удаленного компьютера.\n\n"
                       "Запущенный GlobalServer нужно перезапустить, чтобы новые параметры вступили в силу."),
        QStringLiteral("This chooses where GlobalServer on this computer takes its data from.\n\n"
                       "On the remote computer the Portal Server must have its data-server check box on.\n\n"
                       "This program then need not run on this computer: GlobalServer takes its data from the "
                       "remote Portal Server.\n\n"
                       "A running GlobalServer must be restarted for the new parameters to take effect.")));
    layout->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout();
    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdCancel = new QPushButton(IvTranslateString(QStringLiteral("Отмена")), this);
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // The stored choice goes into the widgets before the signals are connected, so this loading
    // does not run the handlers below.
    const TGsChoice c = LoadGsChoice();
    Host->setText(c.Remote ? c.Host : (c.Host.isEmpty() ? QStringLiteral("127.0.0.1") : c.Host));
    (c.Remote ? rbRemote : rbLocal)->setChecked(true);
    // The toggled connection does not exist yet when the button is checked above, so the starting
    // state is set by hand; later clicks on the radio buttons keep it in step.
    Host->setEnabled(c.Remote);
    connect(rbRemote, &QRadioButton::toggled, Host, &QLineEdit::setEnabled);
    connect(cmdOk, &QPushButton::clicked, this, &TfrmGS::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyMainFont(this);
}

// The host is passed on even when the local source is chosen, and it is not trimmed or checked
// here: SaveGsChoice decides whether the choice is acceptable and supplies the message.
void TfrmGS::cmdOkClick()
{
    TGsChoice c;
    c.Remote = rbRemote->isChecked();
    c.Host = Host->text();
    QString error;
    if (!SaveGsChoice(c, error)) {
        // The program's own message dialog: its buttons speak the interface language, and it
        // does not wait inside a loop of its own.
        MessageDlg2(error, mtWarning, mbOKOnly, false);
        // Returning without accept keeps the dialog open with what the user typed, so the entry
        // can be corrected.
        return;
    }
    accept();
}

// open() returns at once instead of waiting for the user, so the choice is not known when this
// function returns. WA_DeleteOnClose destroys the dialog on closing, so a caller must not keep the
// returned pointer beyond that.
TfrmGS* OpenGsDialog(QWidget* parent)
{
    auto* dlg = new TfrmGS(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
    return dlg;
}

// ---- Portal Client

void InstallPortalClientWindow()
{
    // The form is read from client.fm only after MakeForm has run. When there is still none, or it
    // is not a TfrmObject, the hook ends quietly and shows no window.
    Feeds().ShowNewPortalClient = [](TService& client) {
        client.MakeForm();
        auto* f = client.fm ? dynamic_cast<TfrmObject*>(client.fm) : nullptr;
        if (!f)
            return;
        f->show();
        if (f->TabMainSource)
            f->Page->setCurrentWidget(f->TabMainSource);
        f->raise();
    };
}

TfrmPortalClient::TfrmPortalClient(QWidget* parent)
    : TfrmObject(parent)
{
    Sp = qobject_cast<TsrPortalClient*>(Sr.data());
    TabPortal = NamedWidget<QWidget>(Page, "TabPortal");
    auto* layout = new QVBoxLayout(TabPortal);
    gbRecords = new QGroupBox(QStringLiteral("Формат передаваемых записей"), TabPortal);
    auto* r = new QVBoxLayout(gbRecords);
    chBidRecord = NamedCheck(gbRecords, "chBidRecord", QStringLiteral("Bid Record"));
    chTradeRecord = NamedCheck(gbRecords, "chTradeRecord", QStringLiteral("Trade Record"));
    r->addWidget(chBidRecord);
    r->addWidget(chTradeRecord);
    layout->addWidget(gbRecords);
    gbMetaStock = new QGroupBox(QStringLiteral("MetaStock"), TabPortal);
    auto* m = new QVBoxLayout(gbMetaStock);
    chMS7x = NamedCheck(gbMetaStock, "chMS7x", QStringLiteral("Подключение в режиме MetaStock 7.x"));
    m->addWidget(chMS7x);
    layout->addWidget(gbMetaStock);
    gbGlobal = new QGroupBox(QStringLiteral("Контроль подключения GlobalServer"), TabPortal);
    auto* gl = new QFormLayout(gbGlobal);
    chGlobalOnLine
        = NamedCheck(gbGlobal, "chGlobalOnLine", QStringLiteral("Переводить GlobalServer в режим работы Online"));
    chGlobalStart = NamedCheck(gbGlobal, "chGlobalStart", QStringLiteral("Автоматически запускать GlobalServer"));
    edGlobalWait = NamedWidget<QLineEdit>(gbGlobal, "edGlobalWait");
    chGlobalMini = NamedCheck(gbGlobal, "chGlobalMini", QStringLiteral("Сворачивать GlobalServer после подключения"));
    gl->addRow(chGlobalOnLine);
    gl->addRow(chGlobalStart);
    auto* wait = new QHBoxLayout();
    wait->addWidget(edGlobalWait);
    wait->addWidget(new QLabel(QStringLiteral("(секунд)"), gbGlobal));
    gl->addRow(QStringLiteral("До переподключения ожидать:"), wait);
    gl->addRow(chGlobalMini);
    layout->addWidget(gbGlobal);
    layout->addStretch();
    Page->insertTab(1, TabPortal, QStringLiteral("Portal"));

    edApp = NamedWidget<QLineEdit>(TabMain, "edApp");
    edApp->setReadOnly(true);
    // The label and edApp are placed only when TabMain already has a layout to extend. The field
    // itself exists either way, so other code can fill it.
    if (auto* mainLayout = TabMain->layout()) {
        mainLayout->addWidget(new QLabel(QStringLiteral("Сервис обслуживает программу:"), TabMain));
        mainLayout->addWidget(edApp);
    }
    if (chAutoStart)
        chAutoStart->setEnabled(false);

    // Decides between the record formats (true) and the MetaStock group (false). With MetaStockKey
    // set, the caption must contain "Omega", in that letter case; a caption with "EQUIS" in any
    // case gives false regardless. So "Omega" with the key set gives true, "Equis" gives false
    // with or without the key, and a window without a service keeps true.
    bool v = true;
    if (Sp) {
        if (Sp->MetaStockKey())
            v = Sp->Caption.contains(QStringLiteral("Omega"));
        v = v && !Sp->Caption.toUpper().contains(QStringLiteral("EQUIS"));
    }
    // Exactly one of the first two groups is shown, while the GlobalServer group depends on the
    // service's GlobalW alone and stays hidden without a service.
    gbRecords->setVisible(v);
    gbMetaStock->setVisible(!v);
    gbGlobal->setVisible(Sp && Sp->GlobalW);
}

// Corrects the fields first and calls the base Apply afterwards, so that it works with the
// corrected values. With neither record kind ticked, the bid record is switched on, so at least
// one is left. AfterApply comes last, once the base has finished.
void TfrmPortalClient::cmdApplyClick()
{
    if (!chBidRecord->isChecked() && !chTradeRecord->isChecked())
        chBidRecord->setChecked(true);
    if (Sp && Sp->GlobalW) {
        // The wait must be a whole number of at least 5. An empty field, "abc" and "4" all become
        // "5", while " 12 " passes and keeps its spaces, because trimming affects only the parsed
        // copy.
        bool ok = false;
        const int w = edGlobalWait->text().trimmed().toInt(&ok);
        if (!ok || w < 5)
            edGlobalWait->setText(QStringLiteral("5"));
    }
    TfrmObject::cmdApplyClick();
    if (Sp)
        Sp->AfterApply();
}

// ---- relays

TfrmRedirector::TfrmRedirector(QWidget* parent)
    : TfrmObject(parent)
{
    Sp = qobject_cast<TsrRedirector*>(Sr.data());
    TabRedirector = NamedWidget<QWidget>(Page, "TabRedirector");
    auto* layout = new QVBoxLayout(TabRedirector);
    auto* form = new QFormLayout();
    edHost = NamedWidget<QLineEdit>(TabRedirector, "edHost");
    edPort = NamedWidget<QLineEdit>(TabRedirector, "edPort");
    edHostS = NamedWidget<QLineEdit>(TabRedirector, "edHostS");
    edPortS = NamedWidget<QLineEdit>(TabRedirector, "edPortS");
    form->addRow(QStringLiteral("Адрес сервера для клиента:"), edHost);
    form->addRow(QStringLiteral("Port:"), edPort);
    form->addRow(QStringLiteral("Адрес субсервера:"), edHostS);
    form->addRow(QStringLiteral("Port:"), edPortS);
    lbClientNameLabel = new QLabel(QStringLiteral("Имя клиента:"), TabRedirector);
    edClientName = NamedWidget<QLineEdit>(TabRedirector, "edClientName");
    lbSubServerNameLabel = new QLabel(QStringLiteral("Имя сервера:"), TabRedirector);
    edSubServerName = NamedWidget<QLineEdit>(TabRedirector, "edSubServerName");
    form->addRow(lbClientNameLabel, edClientName);
    form->addRow(lbSubServerNameLabel, edSubServerName);
    layout->addLayout(form);
    lbClientBox = NamedWidget<QListWidget>(TabRedirector, "lbClientBox");
    layout->addWidget(lbClientBox, 1);
    cmdDefault = NamedWidget<QPushButton>(TabRedirector, "cmdDefault");
    cmdDefault->setText(QStringLiteral("По умолчанию"));
    // Hidden for the plain redirector; TfrmRedirectorMS makes it visible in its own constructor.
    cmdDefault->setVisible(false);
    layout->addWidget(cmdDefault);
    // "RDebug" is kept as stored: its check box is hidden.
    chRDebug = NamedWidget<QCheckBox>(TabRedirector, "chRDebug");
    chRDebug->setVisible(false);
    Page->insertTab(1, TabRedirector, QStringLiteral("Редиректор"));
    // This only fills the four fields, nothing is applied yet. setText also works on disabled
    // fields, so edHost and edPort are set even where TfrmRedirectorMS has locked them.
    connect(cmdDefault, &QPushButton::clicked, this, [this] {
        edHostS->setText(QStringLiteral("192.168.1.1"));
        edPortS->setText(QStringLiteral("2189"));
        edHost->setText(QStringLiteral("localhost"));
        edPort->setText(QStringLiteral("2189"));
    });
    if (Sp)
        connect(Sp, &TsrRedirector::ClientBoxChanged, this, &TfrmRedirector::refreshClients);
    refreshClients();
}

// The tab is made visible after the base FormShow, so this setting has the last word over whatever
// the base did with it.
void TfrmRedirector::FormShow()
{
    TfrmObject::FormShow();
    if (TabMainSource)
        Page->setTabVisible(Page->indexOf(TabMainSource), true);
}

void TfrmRedirector::refreshClients()
{
    lbClientBox->clear();
    if (Sp)
        lbClientBox->addItems(Sp->ClientLabels());
}

// Runs after the TfrmRedirector constructor has created the widgets, so it merely adjusts them.
// Labels are hidden together with their fields, since the form layout would otherwise leave
// captions with nothing beside them.
TfrmRedirectorMS::TfrmRedirectorMS(QWidget* parent)
    : TfrmRedirector(parent)
{
    lbClientNameLabel->setVisible(false);
    edClientName->setVisible(false);
    lbSubServerNameLabel->setVisible(false);
    edSubServerName->setVisible(false);
    cmdDefault->setVisible(true);
    edHost->setEnabled(false);
    edPort->setEnabled(false);
}

// The client-side address is fixed in this variant, so whatever the two locked fields hold is
// overwritten just before the base Apply. The subserver's address and port stay as the user
// entered them.
void TfrmRedirectorMS::cmdApplyClick()
{
    edHost->setText(QStringLiteral("localhost"));
    edPort->setText(QStringLiteral("2189"));
    TfrmObject::cmdApplyClick();
}
