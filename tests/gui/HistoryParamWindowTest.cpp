// The database window's "Параметры загрузки истории" button shows the history download window on
// the offscreen platform, and that window's text panel names the History Database service by its
// own name when it asks for it to be started.
#include "gui/history/fm_HistoryServer.h"
#include "gui/qbase/fm_QBase.h"
#include "gui/shell/mn_ServiceForms.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "services/sr_RND.h"
#include "support/FakePrompt.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

class HistoryParamWindow : public HistoryFixture {
protected:
    HistoryParamWindow()
        : prompt(FakePrompt::Install(wd.Context()))
    {
        InstallServiceForms();
        InstallQBaseHistoryLinks();
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd; // the preset client the download service needs
    }
    ~HistoryParamWindow() override { Services().FormFactory = nullptr; }

    /// The download service with its window class, without the network.
    TsrHistoryServer* makeHistory()
    {
        Services().Ini().WriteBool("Service_4", "HistInet", false);
        Services().NewServiceFormClass = QStringLiteral("TfrmHistoryServer");
        Services().NewServiceID = 4;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        return h;
    }

    FakePrompt& prompt;
};

} // namespace

TEST_F(HistoryParamWindow, TheDatabaseWindowsButtonShowsTheHistoryDownloadWindow)
{
    Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
    TSrQBase* hd = startService();
    hd->MakeForm();
    auto* database = dynamic_cast<TfrmQBase*>(hd->fm);
    ASSERT_NE(database, nullptr);
    database->show();
    TsrHistoryServer* h = makeHistory();
    ASSERT_EQ(AppContext().HistoryDownload, h);

    database->cmdHistParam->click();
    auto* window = h->fm ? dynamic_cast<TfrmHistoryServer*>(h->fm) : nullptr;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // closed and asked for again: the same window comes back
    window->hide();
    database->cmdHistParam->click();
    EXPECT_EQ(h->fm, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prompt.Requests.isEmpty());
}

TEST_F(HistoryParamWindow, TheTextPanelNamesTheHistoryDatabaseByItsOwnName)
{
    TSrQBase* hd = makeService(); // not started
    hd->Caption = QStringLiteral("Моя база котировок");
    TsrHistoryServer* h = makeHistory();
    h->Start();
    ASSERT_EQ(h->Status, 1);
    h->ShowSettings();
    auto* window = dynamic_cast<TfrmHistoryServer*>(h->fm);
    ASSERT_NE(window, nullptr);
    window->chHistText->setChecked(true);
    // text 105 and hint 205: the History Database is not working, by the name the user gave it
    EXPECT_EQ(window->TxtPanel.lbCurrent->text(), QStringLiteral("Ошибка: не запущен сервис Моя база котировок"));
    EXPECT_EQ(window->TxtPanel.lbCurrent->toolTip(), QStringLiteral("Запустите сервис Моя база котировок"));
    EXPECT_FALSE(window->TxtPanel.cmdDownload->isEnabled());
    h->Stop();
}
