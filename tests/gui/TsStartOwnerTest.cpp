// The TradeStation start question belongs to the main window, whatever window is active when it
// is asked, and is kept above the main window while it is open.
#include "feeds/sr_TS.h"
#include "gui/feeds/fm_TS.h"
#include "gui/feeds/fm_TS_Start.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "platform/pl_ProcessList.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(TsStartOwner, TheQuestionOutlivesASelfFreeingActiveWindowAndIsKeptOnTop)
{
    ServiceFixture fx;
    TestWorkDir& dir = fx.Dir();
    FakePrompt::Install(dir.Context());
    dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
    dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
    dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
    dir.Context().NoBrowser = -1;
    auto procs = std::make_unique<TFakeProcessControl>();
    dir.Context().SetProcesses(std::move(procs));
    {
        TfrmMain main;
        main.show();
        InstallServiceForms();
        Services().NewServiceFormClass = "TfrmTS";
        auto* ts = fx.Make<TsrTS>(3);
        ts->ProcessList = std::make_unique<TFakeProcessList>();

        // A message box that frees itself when closed is the active window.
        auto* box = new QDialog(&main);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        QApplication::setActiveWindow(box);
        ts->StartTS();
        QPointer<TfrmTS_Start> question(frmTS_Start());
        ASSERT_FALSE(question.isNull());
        EXPECT_EQ(question->parentWidget(), &main);
        EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(question));

        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(question.isNull());

        // Answered: out of the list of windows kept on top.
        question->cmdNo->click();
        EXPECT_FALSE(AppContext().Windows.TopFormList.Contains(question));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(question.isNull());
        Services().Clear();
        Services().FormFactory = nullptr;
    }
}
