/*
 * Builds the network tab and the symbol page on top of TfrmObject and carries the user's choices
 * back to the service on Apply. The constructor creates the widgets and connects them to Sp;
 * FormShow then loads the current state, and cmdApplyClick stores the choices and restarts a
 * running service if needed. rtChanged_ and NewsRestart link these steps: signal handlers raise
 * them, loading and applying lower them. TfrmNetClientDM wraps the same path, setting host and
 * port before the inherited Apply and hiding what its window does not offer.
 */
#include "gui/netclient/fm_NetClient.h"
#include "model/mn_FileOperations.h"

#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "netclient/sr_NetClientDM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Length of the traffic memo. The constructor fills it with this many blank lines and RefreshInfo
// pads to it, so replacing lines by index stays inside the list.
constexpr int InfoLineCount = 21;

} // namespace

// The building runs inside one try: an exception ends it early but does not leave the constructor.
TfrmNetClient::TfrmNetClient(QWidget* parent)
    : TfrmObject(parent)
{
    try {
        // Null when Sr does not hold a TSrNetClient; the widgets are built all the same, and the
        // methods that need the service check first. As a QPointer it also turns null if the
        // service is destroyed before the window.
        Sp = qobject_cast<TSrNetClient*>(Sr.data());
        TabNet = NamedWidget<QWidget>(Page, "TabNet");
        auto* netLayout = new QVBoxLayout(TabNet);
        PageNC = NamedWidget<QTabWidget>(TabNet, "PageNC");
        netLayout->addWidget(PageNC);

        TabNetServer = NamedWidget<QWidget>(PageNC, "TabNetServer");
        auto* server = new QFormLayout(TabNetServer);
        Label3 = NamedWidget<QLabel>(TabNetServer, "Label3");
        Label3->setText(QStringLiteral("Адрес сервера:"));
        edHost = NamedWidget<QComboBox>(TabNetServer, "edHost");
        edHost->setEditable(true);
        server->addRow(Label3, edHost);
        Label4 = NamedWidget<QLabel>(TabNetServer, "Label4");
        Label4->setText(QStringLiteral("Порт:"));
        edPort = NamedWidget<QLineEdit>(TabNetServer, "edPort");
        server->addRow(Label4, edPort);
        chHostTime = NamedCheck(TabNetServer, "chHostTime", QStringLiteral("Использовать время компьютера"));
        chAutoScan = NamedCheck(TabNetServer, "chAutoScan", QStringLiteral("Автоматический перебор IP адресов"));
        server->addRow(chHostTime);
        server->addRow(chAutoScan);
        nc_lb1 = NamedWidget<QLabel>(TabNetServer, "nc_lb1");
        nc_lb1->setText(QStringLiteral("Источник котировок и новостей:"));
        // not bound: the source is read and written by Apply itself
        SList = NamedWidget<QComboBox>(TabNetServer, "SList");
        server->addRow(nc_lb1, SList);
        chRealClient = NamedCheck(TabNetServer, "chRealClient", QStringLiteral("Реальный клиент компании"));
        server->addRow(chRealClient);
        chGetSymInfo = NamedCheck(TabNetServer, "chGetSymInfo", QString());
        chStress = NamedCheck(TabNetServer, "chStress", QString());
        chCompress = NamedCheck(TabNetServer, "chCompress", QString());
        server->addRow(chGetSymInfo);
        server->addRow(chStress);
        server->addRow(chCompress);
        PageNC->addTab(TabNetServer, QStringLiteral("Сервер"));

        TabNetProxy = NamedWidget<QWidget>(PageNC, "TabNetProxy");
        auto* proxy = new QFormLayout(TabNetProxy);
        cbProxy = NamedWidget<QComboBox>(TabNetProxy, "cbProxy");
        cbProxy->addItems({QStringLiteral("Нет"), QStringLiteral("Socks 4"), QStringLiteral("Socks 5")});
        edProxyHost = NamedWidget<QLineEdit>(TabNetProxy, "edProxyHost");
        edProxyPort = NamedWidget<QLineEdit>(TabNetProxy, "edProxyPort");
        edProxyUser = NamedWidget<QLineEdit>(TabNetProxy, "edProxyUser");
        edProxyPass = NamedWidget<QLineEdit>(TabNetProxy, "edProxyPass");
        edProxyPass->setEchoMode(QLineEdit::Password);
        proxy->addRow(QStringLiteral("Proxy:"), cbProxy);
        proxy->addRow(QStringLiteral("Host:"), edProxyHost);
        proxy->addRow(QStringLiteral("Port:"), edProxyPort);
        proxy->addRow(QStringLiteral("User:"), edProxyUser);
        proxy->addRow(QStringLiteral("Password:"), edProxyPass);
        PageNC->addTab(TabNetProxy, QStringLiteral("Proxy"));

        TabNetInfo = NamedWidget<QWidget>(PageNC, "TabNetInfo");
        auto* infoLayout = new QVBoxLayout(TabNetInfo);
        Info = NamedWidget<QPlainTextEdit>(TabNetInfo, "Info");
        Info->setReadOnly(true);
        infoLayout->addWidget(Info);
        PageNC->addTab(TabNetInfo, QStringLiteral("Трафик"));
        Page->insertTab(1, TabNet, QStringLiteral("Сеть"));

        pmdSym = NamedWidget<QWidget>(PageMainData, "pmdSym");
        auto* symLayout = new QVBoxLayout(pmdSym);
        rtBox = NamedWidget<QListWidget>(pmdSym, "rtBox");
        symLayout->addWidget(rtBox);
        PageMainData->addTab(pmdSym, QStringLiteral("Символы"));
        // itemChanged also fires for a check state set by code, which is why LoadRTBox blocks the
        // list's signals while filling it.
        connect(rtBox, &QListWidget::itemChanged, this, [this] { rtChanged_ = true; });

        chDebugPR = NamedCheck(TabNetServer, "chDebugPR", QString());
        chStreamOverride = NamedCheck(TabNetServer, "chStreamOverride", QString());
        server->addRow(chDebugPR);
        server->addRow(chStreamOverride);

        QStringList empty;
        // 21 empty strings joined by line feeds give 20 breaks, which RefreshInfo splits back into
        // 21 lines.
        for (int i = 0; i < InfoLineCount; ++i)
            empty << QString();
        Info->setPlainText(empty.join(u'\n'));
        FillSList();
        PageMainData->setTabVisible(PageMainData->indexOf(pmdSource), false);
        chStress->hide();
        chCompress->hide();
        // Only the members that are line edits pass the cast. They use textEdited, which fires on
        // typing and not on setText; the date and time fields are connected separately below.
        for (QWidget* w : {static_cast<QWidget*>(edNewsHist), static_cast<QWidget*>(edNewsLive),
                 static_cast<QWidget*>(nwDate), static_cast<QWidget*>(nwTime)}) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                connect(e, &QLineEdit::textEdited, this, [this] { NewsRestart = true; });
        }
        // Fires for a date set by code too, so loading values can raise the flag as well as the
        // user.
        connect(nwDate, &QDateEdit::userDateChanged, this, [this] { NewsRestart = true; });
        connect(nwTime, &QTimeEdit::userTimeChanged, this, [this] { NewsRestart = true; });
        // The window is the context object of these connections, so Qt drops them with it and a
        // service that lives longer does not call into a deleted window.
        if (Sp) {
            // FillSList sets the enabled state from cntConnected; the handler then enables the
            // combo whatever that flag says.
            connect(Sp.data(), &TSrNetClient::SourcesChanged, this, [this] {
                FillSList();
                SList->setEnabled(true);
            });
            connect(Sp.data(), &TSrNetClient::ConnectionClosed, this, [this] { SList->setEnabled(false); });
            connect(Sp.data(), &TSrNetClient::InfoChanged, this, &TfrmNetClient::RefreshInfo);
            // The service's values replace what the fields show, including text typed but not yet
            // applied.
            connect(Sp.data(), &TSrNetClient::HostShown, this, [this] {
                edHost->setEditText(Sp->Host);
                edPort->setText(Sp->Port);
                chRealClient->setChecked(Sp->RealClient);
            });
            connect(Sp.data(), &TSrNetClient::NewsTimeChanged, this, [this](TDateTime local) {
                const QDateTime dt = DateTimeToQDateTime(local);
                nwDate->setDate(dt.date());
                nwTime->setTime(dt.time());
            });
        }
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".Create: ") + whatText(e));
    }
}

// The child widgets still exist here, since Qt deletes them in the QWidget destructor that runs
// later. FormShow loads the saved index on the next window's first show.
TfrmNetClient::~TfrmNetClient()
{
    SavePageIndex(PageNC);
}

// The current source is found by its id, not by name or position. If no entry carries ServiceW,
// the first one is selected; an empty list gets index -1.
void TfrmNetClient::FillSList()
{
    SList->clear();
    if (!Sp)
        return;
    int selected = 0;
    for (const auto& [name, id] : Sp->SList) {
        // The count is read before addItem, so it is the index the entry is about to get: with two
        // entries present, a match becomes index 2.
        if (id == Sp->ServiceW)
            selected = SList->count();
        SList->addItem(name, id);
    }
    SList->setCurrentIndex(SList->count() > 0 ? selected : -1);
    SList->setEnabled(Sp->cntConnected);
}

// Reads the memo back as text, replaces single lines and writes the whole text again, so the other
// lines survive.
void TfrmNetClient::RefreshInfo()
{
    if (!Sp)
        return;
    QStringList lines = Info->toPlainText().split(u'\n');
    while (lines.size() < InfoLineCount)
        lines << QString();
    // Index 5 is read below, so InfoLines has to return at least six entries.
    const QStringList fresh = Sp->InfoLines();
    for (int i : {1, 2, 4, 5})
        lines[i] = fresh[i];
    // setPlainText resets the cursor, so the selection is saved first and clamped to the new
    // length. A selection from 10 to 40 in a text that is now 30 characters long comes back as 10
    // to 30.
    const QTextCursor keep = Info->textCursor();
    const int start = keep.selectionStart();
    const int end = keep.selectionEnd();
    Info->setPlainText(lines.join(u'\n'));
    QTextCursor c = Info->textCursor();
    const int len = int(Info->toPlainText().size());
    c.setPosition(std::min(start, len));
    c.setPosition(std::min(end, len), QTextCursor::KeepAnchor);
    Info->setTextCursor(c);
}

void TfrmNetClient::FormShow()
{
    // The saved tab is restored once; a window shown again keeps the tab the user left open.
    if (firstShow_) {
        LoadPageIndex(PageNC);
        firstShow_ = false;
    }
    TfrmObject::FormShow();
    chStreamOverride->hide();
    chDebugPR->hide();
    chGetSymInfo->hide();
    chStress->hide();
    PageMainData->setTabVisible(PageMainData->indexOf(pmdSym), false);
    LoadRTBox();
    // Has to follow the inherited FormShow: filling the date and time fields there may raise the
    // flag without any edit by the user.
    NewsRestart = false;
    RefreshInfo();
}

// Rebuilds the list from the symbols that are not deleted and keeps each ID in UserRole, where
// SaveRTBox reads it.
void TfrmNetClient::LoadRTBox()
{
    try {
        const QSignalBlocker block(rtBox);
        rtBox->clear();
        if (!Sp)
            return;
        for (const auto& s : AppContext().Symbols().SymbolList()) {
            if (!s || s->Deleted())
                continue;
            // Passing rtBox as the parent already appends the item, so no addItem call follows.
            auto* item = new QListWidgetItem(s->Name(), rtBox);
            item->setData(Qt::UserRole, s->ID);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Sp->SymbolRequested(s->ID) ? Qt::Checked : Qt::Unchecked);
        }
        rtChanged_ = false;
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".LoadRTBox ") + whatText(e));
    }
}

// Works on the list as LoadRTBox filled it. With symbols 4, 7 and 9 and only 7 ticked, the service
// is handed 4 and 9.
void TfrmNetClient::SaveRTBox()
{
    if (!Sp)
        return;
    QList<int> unticked;
    for (int i = 0; i < rtBox->count(); ++i)
        if (rtBox->item(i)->checkState() != Qt::Checked)
            unticked << rtBox->item(i)->data(Qt::UserRole).toInt();
    Sp->SaveSymbolChoice(unticked);
}

// Settings are stored first and the restart comes last, so Start runs with the new source and
// symbol choice in place. Without a service nothing is applied, the inherited settings included.
void TfrmNetClient::cmdApplyClick()
{
    if (!Sp)
        return;
    try {
        TfrmObject::cmdApplyClick();
        TSrNetClient& s = *Sp;
        SaveRTBox();
        TIniFile& ini = s.Ini();
        ini.WriteInteger(s.Sini, QStringLiteral("ClientCount"), 0);
        // Kept before ServiceW is overwritten, because the restart test compares old and new.
        const int oldSource = s.ServiceW;
        // The first entry means all sources and -1 means no selection; both are stored as 0.
        if (SList->currentIndex() <= 0) {
            s.ServiceW = 0;
            s.ServiceWName = AllSourcesName();
        } else {
            s.ServiceWName = SList->currentText();
            s.ServiceW = SList->currentData().toInt();
        }
        ini.WriteInteger(s.Sini, QStringLiteral("ServiceW"), s.ServiceW);
        ini.WriteString(s.Sini, QStringLiteral("ServiceWName"), s.ServiceWName);
        // A source change counts only towards a specific source: going from 0 to 3 restarts, going
        // from 3 back to 0 does not by itself.
        const bool restart = rtChanged_ || NewsRestart || (s.ServiceW != oldSource && s.ServiceW > 0);
        rtChanged_ = false;
        NewsRestart = false;
        // In any other status the new settings are only stored; the service is not started here.
        if (restart && s.Status == 1) {
            s.Stop();
            s.Start();
        }
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".Apply: ") + whatText(e));
    }
}

// ---- The preset's window ----

TfrmNetClientDM::TfrmNetClientDM(QWidget* parent)
    : TfrmNetClient(parent)
{
    try {
        if (Sp)
            edHost->addItems(Sp->HostList);
        PageMainData->setTabVisible(PageMainData->indexOf(pmdNews), false);
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".Create: ") + whatText(e));
    }
}

// The hiding follows the inherited FormShow, so it has the last word on what is visible.
void TfrmNetClientDM::FormShow()
{
    try {
        TfrmNetClient::FormShow();
        lbSynonymID->setEnabled(false);
        for (QWidget* w :
            {static_cast<QWidget*>(nc_lb1), static_cast<QWidget*>(SList), static_cast<QWidget*>(chGetSymInfo),
                static_cast<QWidget*>(chHostTime), static_cast<QWidget*>(chStress), static_cast<QWidget*>(chCompress)})
            w->hide();
        Page->setTabVisible(Page->indexOf(TabMainSource), false);
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".FormShow: ") + whatText(e));
    }
}

// If the service is not a TsrNetClientDM, the method returns before the inherited Apply, so
// nothing is stored.
void TfrmNetClientDM::cmdApplyClick()
{
    auto* dm = qobject_cast<TsrNetClientDM*>(Sp.data());
    if (!dm)
        return;
    try {
        // Set before the inherited Apply, which may restart the service: the restart then finds
        // the new address.
        dm->Host = edHost->currentText().trimmed();
        dm->Port = edPort->text().trimmed();
        // The clamped text goes back into the field, so the user sees the corrected value and the
        // inherited Apply starts from it. setText does not emit textEdited, so clamping leaves
        // NewsRestart alone.
        edNewsHist->setText(TsrNetClientDM::ClampNewsHistText(edNewsHist->text()));
        for (QLineEdit* e : {edcntCTime, edCNTDelta1, edCNTDelta2})
            e->setText(TsrNetClientDM::ClampWatchTimeText(e->text()));
        TfrmNetClient::cmdApplyClick();
        dm->WriteNewsLive();
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".cmdApplyClick: ") + whatText(e));
    }
}
