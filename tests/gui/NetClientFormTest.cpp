// The quote-server client's settings windows: the symbol choice, the source combo, the traffic
// memo and the preset's clamps on Apply.
#include "gui/netclient/fm_NetClient.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "netclient/sr_NetClientDM.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Opens the settings form of one service under test, number 1. The port is in the ini before the
// service exists, so a form showing 2597 proves that the value came from there. form comes from a
// dynamic_cast and is null when another form class was built, so each test asserts it before use.
template <class Service, class Form> struct NetFormFixture : ServiceFixture {
    explicit NetFormFixture(const char* formClass)
    {
        InstallServiceForms();
        Services().NewServiceFormClass = formClass;
        Services().Ini().WriteString("Service_1", "Port", "2597");
        service = Make<Service>(1);
        service->MakeForm();
        form = dynamic_cast<Form*>(service->fm);
    }
    ~NetFormFixture()
    {
        // This body runs before the ServiceFixture destructor, so the form is gone before the base
        // part it was built on is torn down. Deleting a null form does nothing.
        delete form;
        Services().FormFactory = nullptr;
    }
    Service* service;
    Form* form;
};

} // namespace

TEST(NetClientForm, SymbolChoiceSourcesAndTraffic)
{
    NetFormFixture<TSrNetClient, TfrmNetClient> f("TfrmNetClient");
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    EXPECT_EQ(f.form->edPort->text(), "2597");
    EXPECT_EQ(f.form->cbProxy->count(), 3);
    ASSERT_EQ(f.form->rtBox->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.form->rtBox->item(i)->checkState(), Qt::Checked);

    // untick the second symbol and choose a server-side source
    f.service->SList = {{AllSourcesName(), 0}, {"Interbank", 7}};
    // Emitted by hand in place of a server's answer: on this signal the form fills and enables its
    // combo from the service's SList.
    Q_EMIT f.service->SourcesChanged();
    EXPECT_TRUE(f.form->SList->isEnabled());
    EXPECT_EQ(f.form->SList->count(), 2);
    f.form->SList->setCurrentIndex(1);
    // The id is taken from the row's data because the row number is not the symbol's id, and the
    // ini and SymbolRequested both work with ids.
    const int id = f.form->rtBox->item(1)->data(Qt::UserRole).toInt();
    f.form->rtBox->item(1)->setCheckState(Qt::Unchecked);
    f.form->cmdApplyClick();
    TIniFile& ini = Services().Ini();
    EXPECT_FALSE(f.service->SymbolRequested(id));
    // Only unticked symbols are stored, one key for each id. With one of five unticked the section
    // holds a single key.
    EXPECT_EQ(ini.ReadSection("Service_1.rt"), QStringList{QString::number(id)});
    // Combo index 1 is the pair {"Interbank", 7}, so both its number and its name have to reach
    // the ini.
    EXPECT_EQ(ini.ReadInteger("Service_1", "ServiceW", 0), 7);
    EXPECT_EQ(ini.ReadString("Service_1", "ServiceWName", ""), "Interbank");
    EXPECT_EQ(ini.ReadInteger("Service_1", "ClientCount", -1), 0);

    Q_EMIT f.service->ConnectionClosed();
    EXPECT_FALSE(f.form->SList->isEnabled());

    f.service->inQuoteRecive = 12;
    f.service->inRecive = 4096;
    Q_EMIT f.service->InfoChanged();
    const QStringList lines = f.form->Info->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[1], "Получено котировок: 12");
    EXPECT_TRUE(lines[5].startsWith("Получено: ")) << lines[5].toStdString();
    EXPECT_TRUE(lines[0].isEmpty());
}

TEST(NetClientForm, PresetClampsOnApply)
{
    NetFormFixture<TsrNetClientDM, TfrmNetClientDM> f("TfrmNetClientDM");
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    EXPECT_EQ(f.form->edHost->count(), f.service->HostList.size());
    EXPECT_FALSE(f.form->lbSynonymID->isEnabled());
    // Above the upper limit: 7 is stored as 5. The 5 typed into edcntCTime below is under its
    // lower limit and is stored as 10.
    f.form->edNewsHist->setText("7");
    f.form->edcntCTime->setText("5");
    f.form->edCNTDelta2->setText("abc");
    f.form->edHost->setEditText("quotes.example.net");
    f.form->cmdApplyClick();
    TIniFile& ini = Services().Ini();
    EXPECT_EQ(ini.ReadInteger("Service_1", "NewsHist", 0), 5);
    EXPECT_EQ(ini.ReadInteger("Service_1", "cntCTime", 0), 10);
    // The clamped value has to reach the running service as well as the ini, otherwise the two
    // would differ until the next load.
    EXPECT_EQ(f.service->cntCTime, 10);
    EXPECT_EQ(f.service->Host, "quotes.example.net");
    EXPECT_EQ(ini.ReadString("Service_1", "Host", ""), "quotes.example.net");
    EXPECT_EQ(ini.ReadInteger("Main", "NewsLive", -1), f.service->NewsLive);
}
