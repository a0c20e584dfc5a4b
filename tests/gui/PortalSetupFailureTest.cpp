// A failed set-up of the outside data-server settings tells the user in the error dialog and
// opens the help topic that describes the settings, through the windows' own wiring.
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalSetup.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_AppContext.h"
#include "platform/pl_IniRegistry.h"
#include "shell/mn_HelpViewer.h"
#include "support/FakePrompt.h"
#include "support/FakeUrlOpener.h"
#include "support/ServiceFixture.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

TEST(PortalSetupFailure, ShowsTheErrorAndOpensItsHelpTopic)
{
    ServiceFixture fx;
    FakePrompt& prompt = FakePrompt::Install(fx.Dir().Context());
    FakeUrlOpener opener;
    fx.Dir().Write("mvhelp_ru/index.html", "contents");
    fx.Dir().Write("mvhelp_ru/702000000.html", "page");
    fx.Dir().Context().Windows.Help = std::make_unique<TMyHtmlHelpViewer>(opener, QStringList{fx.Dir().Path()});
    InstallServiceForms();
    // The Signal software is set up, so the set-up has something to change.
    QDir().mkpath(Feeds().IniFolder);
    fx.Dir().Write(QStringLiteral("windows/winros.ini"), "[winros]\r\nstartpath=C:\\Signal\\\r\n");
    Feeds().Registry().WriteValue(TRegRoot::LocalMachine, GlobalServerRef::WinSigAppPathsKey, QStringLiteral("Path"),
        TRegValue::String("C:\\Signal\\"));

    // A network set-up without the Portal Server's address fails.
    EXPECT_FALSE(PortalStartSetup(true, QString()));
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Text, PortalSetupErrorText());
    EXPECT_EQ(prompt.Requests[0].Type, mtError);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbOKOnly);
    ASSERT_EQ(opener.Opened.size(), 1);
    EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(fx.Dir().File("mvhelp_ru/702000000.html")));
    Services().FormFactory = nullptr;
    Feeds().OpenHelp = nullptr;
}
