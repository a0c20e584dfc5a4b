// The settings windows of the data server, the Portal Client and the Portal Redirector: their
// controls bind to the services' settings, the visibility rules hold, and Apply keeps at least
// one record kind and the fixed address of the Portal Redirector. A Portal Client that a logon
// creates shows its window at the data page; a reused one does not.
#include "PortalTestClient.h"
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_Redirector.h"
#include "gui/feeds/fm_PortalServer.h"
#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Makes a service of class S with the settings window F. The form class has to be named before the
// service is made. FormShow is called directly and not through show(), so callers test isHidden,
// which tells a control's own state even when its window is not on screen. The result is null when
// the window is not an F.
template <class F, class S> F* makeForm(ServiceFixture& fx, int id, const char* formClass)
{
    Services().NewServiceFormClass = QLatin1String(formClass);
    S* s = fx.Make<S>(id);
    s->MakeForm();
    auto* f = dynamic_cast<F*>(s->fm);
    if (f)
        f->FormShow();
    return f;
}
} // namespace

TEST(FeedsForms, PortalServerWindowShowsItsSwitches)
{
    ServiceFixture fx;
    InstallServiceForms();
    auto* f = makeForm<TfrmPortalServer, TsrPortalServer>(fx, 2, "TfrmPortalServer");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->edPort->text(), QStringLiteral("2189"));
    EXPECT_FALSE(f->edHost->text().isEmpty());
    EXPECT_FALSE(f->chNetServer->isChecked());
    EXPECT_TRUE(f->chLocal->isHidden());
    // The dependent boxes appear on the toggle itself; the service's NetServer is checked after
    // Apply.
    f->chNetServer->setChecked(true);
    EXPECT_FALSE(f->chLocal->isHidden());
    EXPECT_FALSE(f->chRestoreDef->isHidden());
    f->cmdApplyClick();
    EXPECT_TRUE(qobject_cast<TsrPortalServer*>(f->Sr.data())->NetServer);
    delete f;
    Services().FormFactory = nullptr;
}

TEST(FeedsForms, PortalClientWindowKeepsARecordKind)
{
    ServiceFixture fx;
    InstallServiceForms();
    auto* f = makeForm<TfrmPortalClient, TsrPortalClient>(fx, 3, "TfrmPortalClient");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->gbRecords->isHidden());
    EXPECT_TRUE(f->gbMetaStock->isHidden());
    EXPECT_TRUE(f->gbGlobal->isHidden());
    EXPECT_TRUE(f->chBidRecord->isChecked());
    // With both record kinds off, Apply has to turn one back on, and it is the bid record. The box
    // and the ini are both checked, and the ini is read with false as its default, so a key that
    // was never written fails too.
    f->chBidRecord->setChecked(false);
    f->chTradeRecord->setChecked(false);
    f->cmdApplyClick();
    EXPECT_TRUE(f->chBidRecord->isChecked());
    EXPECT_TRUE(Services().Ini().ReadBool(QStringLiteral("Service_3"), QStringLiteral("BidRecord"), false));
    delete f;
    Services().FormFactory = nullptr;
}

TEST(FeedsForms, PortalRedirectorWindowKeepsLocalhost2189)
{
    ServiceFixture fx;
    InstallServiceForms();
    auto* f = makeForm<TfrmRedirectorMS, TSrRedirectorMS>(fx, 4, "TfrmRedirectorMS");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->edHost->isEnabled());
    EXPECT_TRUE(f->edClientName->isHidden());
    EXPECT_EQ(f->edHostS->text(), QStringLiteral("192.168.1.1"));
    f->edHost->setText(QStringLiteral("10.0.0.1"));
    f->edPort->setText(QStringLiteral("1234"));
    f->edHostS->setText(QStringLiteral("10.0.0.2"));
    f->cmdApplyClick();
    auto* r = qobject_cast<TSrRedirectorMS*>(f->Sr.data());
    EXPECT_EQ(r->Host, QStringLiteral("localhost"));
    EXPECT_EQ(r->Port, QStringLiteral("2189"));
    EXPECT_EQ(r->HostS, QStringLiteral("10.0.0.2"));
    delete f;
    Services().FormFactory = nullptr;
}

TEST(FeedsForms, APortalRedirectorAddedByTheUserTakesNoQuotesAndShowsItsDataTab)
{
    ServiceFixture fx;
    InstallServiceForms();
    MakeServiceListCorp();
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 10);
    // The preset quote-server client.
    auto* preset = fx.Make<TRecordingService>(1);
    preset->qServer = true;
    preset->Status = 1;
    // With a started quote client in place, an automatic link would have something to attach to.
    // That gives the HasClient check below its meaning.
    Services().srNetClientDM = preset;

    QPointer<TfrmService> dlg = new TfrmService;
    dlg->show();
    QStringList names;
    for (int i = 0; i < dlg->slist->count(); ++i)
        names << dlg->slist->item(i)->text();
    const int row = int(names.indexOf(QStringLiteral("Portal Redirector")));
    ASSERT_GE(row, 0) << names.join(", ").toStdString();
    dlg->slist->setCurrentRow(row);
    ASSERT_TRUE(dlg->cmdOk->isEnabled());
    dlg->cmdOk->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The dialog does not return the service it adds, so it is found by its type.
    TSrRedirectorMS* relay = nullptr;
    for (TService* s : Services().ServiceList)
        if (auto* r = qobject_cast<TSrRedirectorMS*>(s))
            relay = r;
    ASSERT_TRUE(relay);
    // The link must be absent both in memory and in the ini, where a Client1 key would bring it
    // back.
    EXPECT_FALSE(preset->HasClient(relay));
    EXPECT_FALSE(Services().Ini().ValueExists(relay->Sini, QStringLiteral("Client1")));

    // Its window, shown by the dialog, has the data tab (the relay's synonym) and no source list.
    auto* f = dynamic_cast<TfrmRedirectorMS*>(relay->fm);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->isVisible());
    EXPECT_TRUE(f->Page->isTabVisible(f->Page->indexOf(f->TabMainSource)));
    EXPECT_TRUE(f->SBox->isHidden());
    // The item's data holds the synonym's ID, which is compared instead of the visible text.
    EXPECT_EQ(f->lbSynonymID->currentData().toInt(), fx.Dunmeade->ID);
    // Shown again, it keeps the tab.
    f->hide();
    f->show();
    EXPECT_TRUE(f->Page->isTabVisible(f->Page->indexOf(f->TabMainSource)));
    delete f;
    // The services are cleared before the form factory is taken away.
    Services().Clear();
    Services().FormFactory = nullptr;
}

TEST(FeedsForms, APortalClientMadeByALogonShowsItsWindowAtTheDataPage)
{
    ServiceFixture fx;
    InstallServiceForms();
    MakeServiceListCorp();
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 10);
    auto* server = fx.Make<TsrPortalServer>(2);
    // Port 0 lets the system choose a free port, so the test cannot clash with a running server.
    // The port actually used is read from ServingPort after Start.
    server->ListenPort = 0;
    server->Start();
    ASSERT_NE(server->ServingPort(), 0);
    // Returns the first Portal Client, or null. The cast is needed because all returns of a lambda
    // must have one type.
    auto portalClient = [] {
        for (TService* s : Services().ServiceList)
            if (auto* c = qobject_cast<TsrPortalClient*>(s))
                return c;
        return static_cast<TsrPortalClient*>(nullptr);
    };

    TPortalTestClient first;
    first.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
    first.LogOn(QStringLiteral("Test Chart"), 2);
    // qWaitFor runs the event loop, which the sockets need to exchange anything. It returns as
    // soon as both status numbers are in, after 20 seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.StatusNumbers.size() == 2; }, 20000));
    TsrPortalClient* pc = portalClient();
    ASSERT_TRUE(pc);
    auto* f = dynamic_cast<TfrmPortalClient*>(pc->fm);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->Page->currentWidget(), f->TabMainSource);
    EXPECT_EQ(f->edApp->text(), QStringLiteral("Test Chart"));

    // The user closes it (which frees it); the next logon of the same program reuses the client
    // and makes no window.
    const QPointer<TfrmPortalClient> shown = f;
    // Closing only schedules the delete, so it is delivered by hand. The service must then hold no
    // window, or the later check that none was made would prove nothing.
    f->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(shown.isNull());
    ASSERT_EQ(pc->fm, nullptr);
    TPortalTestClient second;
    second.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
    second.LogOn(QStringLiteral("Test Chart"), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.StatusNumbers.size() == 2; }, 20000));
    // The same pointer shows that the second logon made no new client.
    EXPECT_EQ(portalClient(), pc);
    EXPECT_EQ(pc->fm, nullptr);

    // MetaStock's data server gets a client of its own, whose window shows the MetaStock group.
    TPortalTestClient metaStock;
    metaStock.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
    metaStock.LogOn(QStringLiteral("EQDBCVND"), 1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !metaStock.StatusNumbers.empty(); }, 20000));
    TsrPortalClient* ms = nullptr;
    // Any Portal Client other than the first must be the one made for this logon.
    for (TService* x : Services().ServiceList)
        if (auto* c = qobject_cast<TsrPortalClient*>(x); c && c != pc)
            ms = c;
    ASSERT_TRUE(ms);
    // The client does not keep the name sent in the logon but the display name that belongs to it.
    EXPECT_EQ(ms->App, QStringLiteral("Equis Data Server"));
    auto* mf = dynamic_cast<TfrmPortalClient*>(ms->fm);
    ASSERT_TRUE(mf);
    EXPECT_TRUE(mf->isVisible());
    EXPECT_EQ(mf->Page->currentWidget(), mf->TabMainSource);
    EXPECT_FALSE(mf->gbMetaStock->isHidden());
    EXPECT_TRUE(mf->gbRecords->isHidden());

    // The sockets are cut before the services behind them are cleared.
    first.Socket().abort();
    second.Socket().abort();
    metaStock.Socket().abort();
    Services().Clear();
    Services().FormFactory = nullptr;
    // This hook is shared state and would otherwise stay set for the tests that follow.
    Feeds().ShowNewPortalClient = nullptr;
}

TEST(FeedsForms, TheGlobalServerDialogsOkWritesTheChosenSource)
{
    using namespace GlobalServerRef;
    ServiceFixture fx;
    IRegistry& reg = Feeds().Registry();
    // A missing value reads as "<missing>", so it cannot be taken for an empty one and shows
    // plainly in a failure message.
    auto value = [&](const QString& key, const QString& name) {
        TRegValue v;
        return reg.ReadValue(TRegRoot::CurrentUser, key, name, v) ? v.text : QStringLiteral("<missing>");
    };
    struct Case {
        bool remote;
        QString typed;
        QString host; // written to both DBC keys
        QString conn;
    } cases[] = {
        {true, QStringLiteral("data.example.net"), QStringLiteral("data.example.net"), QStringLiteral("NETWORK")},
        {true, QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.7"), QStringLiteral("NETWORK")},
        {false, QStringLiteral("10.0.0.7"), QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QPointer<TfrmGS> dlg = OpenGsDialog(nullptr);
        ASSERT_TRUE(dlg);
        (c.remote ? dlg->rbRemote : dlg->rbLocal)->setChecked(true);
        // The host is typed for the remote source only; the local case leaves the field as the
        // dialog filled it.
        if (c.remote)
            dlg->Host->setText(c.typed);
        QTest::mouseClick(dlg->cmdOk, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull());
        // GsConfig keeps the host the dialog showed; both keys of GlobalServer take the source.
        EXPECT_EQ(value(GsConfigKey, HostAddressValue), c.remote ? c.typed : QStringLiteral("10.0.0.7"));
        for (const QString& key : {SubServerKey, OnlineSubServerKey}) {
            EXPECT_EQ(value(key, HostAddressValue), c.host);
            EXPECT_EQ(value(key, ConnectionTypeValue), c.conn);
        }
        // The next dialog shows what was chosen.
        QPointer<TfrmGS> again = OpenGsDialog(nullptr);
        // A second dialog reads the registry afresh, so the choice is shown to survive the first
        // one. It is left with Cancel, which keeps the values for the next case.
        EXPECT_EQ(again->rbRemote->isChecked(), c.remote);
        if (c.remote)
            EXPECT_EQ(again->Host->text(), c.typed);
        QTest::mouseClick(again->cmdCancel, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
