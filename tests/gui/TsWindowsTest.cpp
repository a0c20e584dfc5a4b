// The windows of the TradeStation, DDE and Excel RTD services: settings bound by name, the
// debug switch, the start question (countdown, the check box, one at a time) and the example
// workbook's button.
#include "feeds/sr_DDEServer.h"
#include "feeds/sr_RTDServer.h"
#include "feeds/sr_TS.h"
#include "gui/feeds/fm_DDEServer.h"
#include "gui/feeds/fm_RTDServer.h"
#include "gui/feeds/fm_TS.h"
#include "gui/feeds/fm_TS_Start.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "platform/pl_ProcessList.h"
#include "platform/pl_TsSdk.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Lang.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/FakeUrlOpener.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct TsWindow : ServiceFixture {
    TsWindow()
    {
        InstallServiceForms();
        auto procs = std::make_unique<TFakeProcessControl>();
        // The plain pointer is taken while the local still owns the object; after the move into
        // the context the local is empty.
        Procs = procs.get();
        Dir().Context().SetProcesses(std::move(procs));
        // Written before the service is made, because the tests expect the service and its form to
        // start from these values.
        Services().Ini().WriteBool("Service_3", "RunTS", false);
        Services().Ini().WriteString("Service_3", "TSParam", "desk.tsd");
        Services().NewServiceFormClass = "TfrmTS";
        ts = Make<TsrTS>(3);
        // Replaces the real process list, so programs running on the test machine have no
        // influence.
        ts->ProcessList = std::make_unique<TFakeProcessList>();
        ts->Port = true;
        Dir().Write("Start_TS.bat", "x");
    }
    // A question still open is deleted before the services are cleared, so it does not outlive the
    // service it was asked for.
    ~TsWindow()
    {
        if (TfrmTS_Start* d = frmTS_Start())
            delete d;
        Services().Clear();
        Services().FormFactory = nullptr;
    }
    // Borrowed: the context owns the object once the constructor has handed it over.
    TFakeProcessControl* Procs = nullptr;
    TsrTS* ts = nullptr;
};

TEST(TsWindows, SettingsAreBoundAndCtrlXTogglesTheDebugLines)
{
    TsWindow f;
    f.ts->MakeForm();
    // fm is held as a base type, so the cast also proves that the factory built the class named in
    // NewServiceFormClass.
    auto* form = dynamic_cast<TfrmTS*>(f.ts->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    EXPECT_TRUE(form->chDataSrc->isChecked());
    // This box and edTSParam show what the fixture stored for Service_3.
    EXPECT_FALSE(form->chRunTS->isChecked());
    EXPECT_TRUE(form->chRunTSReq->isChecked());
    EXPECT_EQ(form->edTSParam->text(), "desk.tsd");
    // Controls are matched to settings by name; a log line of this kind would mean that a setting
    // found no control.
    EXPECT_EQ(f.MainLog.Lines.filter("Не найден элемент").size(), 0);
    form->chRunTS->setChecked(true);
    // Applying has to reach both the live service and its settings section, so the two are checked
    // separately.
    form->cmdApplyClick();
    EXPECT_TRUE(f.ts->RunTS);
    EXPECT_TRUE(Services().Ini().ReadBool("Service_3", "RunTS", false));

    EXPECT_FALSE(f.ts->DebugSDK);
    QTest::keyClick(form, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(f.ts->DebugSDK);
    // The switch is kept under Main, not in the service's own section.
    EXPECT_TRUE(Services().Ini().ReadBool("Main", "DebugSDK", false));
    EXPECT_EQ(form->Page->currentWidget(), form->TabLog);

    // MARROWIND_SHOTS=<folder> keeps pictures of the windows for a look.
    if (const QByteArray shots = qgetenv("MARROWIND_SHOTS"); !shots.isEmpty()) {
        // Ctrl+X left the log page in front, so the settings page is chosen again for the picture.
        form->Page->setCurrentWidget(form->TabTS);
        EXPECT_TRUE(form->grab().save(QString::fromLocal8Bit(shots) + "/TfrmTS.png"));
    }
    // The button launches at once: the call is recorded with no question answered, although
    // chRunTSReq is on.
    form->cmdStartTS->click();
    ASSERT_EQ(f.Procs->Calls.size(), 1u);
    EXPECT_EQ(f.Procs->Calls[0].Program, f.Dir().File("Start_TS.bat"));
    delete form;
}

TEST(TsWindows, TheStartQuestionCountsDownAndIsNeverDoubled)
{
    TsWindow f;
    // RunTSReq is on by default, so this asks first and launches nothing yet.
    f.ts->StartTS();
    TfrmTS_Start* dlg = frmTS_Start();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->cmdYes->text(), "Да (5)");
    if (const QByteArray shots = qgetenv("MARROWIND_SHOTS"); !shots.isEmpty())
        dlg->grab().save(QString::fromLocal8Bit(shots) + "/TfrmTS_Start.png");
    // With a question open, a second start keeps the same dialog, which the pointer comparison
    // shows.
    f.ts->StartTS();
    EXPECT_EQ(frmTS_Start(), dlg);
    // The ticks are called by hand, so no real seconds pass. From 5, four ticks leave 1 with
    // nothing launched; the fifth, below, launches.
    for (int i = 0; i < 4; ++i)
        dlg->TimerTimer();
    EXPECT_EQ(dlg->cmdYes->text(), "Да (1)");
    EXPECT_TRUE(f.Procs->Calls.empty());
    // A QPointer turns null when its object is destroyed, so the later check never touches freed
    // memory.
    QPointer<TfrmTS_Start> watch(dlg);
    dlg->TimerTimer();
    ASSERT_EQ(f.Procs->Calls.size(), 1u);
    // Closed (and freed later): the place is written.
    EXPECT_NE(Services().Ini().ReadInteger("TsRun", "Left", -999), -999);
    // No event loop runs here, so the deferred delete has to be delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST(TsWindows, NoAndTheCheckBoxStoreRunTSReq)
{
    TsWindow f;
    f.ts->StartTS();
    TfrmTS_Start* dlg = frmTS_Start();
    ASSERT_NE(dlg, nullptr);
    // The box works in reverse: checked, it stores RunTSReq as false.
    dlg->chReq->setChecked(true);
    dlg->cmdNo->click();
    EXPECT_FALSE(f.ts->RunTSReq);
    EXPECT_FALSE(Services().Ini().ReadBool("Service_3", "RunTSReq", true));
    EXPECT_TRUE(f.Procs->Calls.empty());
    // Frees the answered question now, so a dialog found after the next start could only be a new
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The next start does not ask.
    f.ts->StartTS();
    EXPECT_EQ(frmTS_Start(), nullptr);
    // Answering No launched nothing, so this single call belongs to the second start.
    EXPECT_EQ(f.Procs->Calls.size(), 1u);
}

TEST(TsWindows, DdeAndRtdHelpAndTheExampleButton)
{
    // Uses the plain service fixture, so the service list and the form factory are reset by hand
    // at the end.
    ServiceFixture f;
    InstallServiceForms();
    Services().NewServiceFormClass = "TfrmRTDServer";
    auto* rtd = f.Make<TSrRTDServer>(4);
    rtd->MakeForm();
    auto* form = dynamic_cast<TfrmRTDServer*>(rtd->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    // isVisibleTo asks whether the panel would show if the help page did, so the answer holds
    // whichever tab is in front.
    EXPECT_FALSE(form->pnExample->isVisibleTo(form->TabHelp));
    // Here the libraries cannot work: the help says so, tells nothing of registering them, and
    // names no workbook that is not there.
    ASSERT_FALSE(rtd->AvailableHere());
    EXPECT_TRUE(form->mmHelp->toPlainText().startsWith("Сервис Excel RTD на этой системе недоступен"));
    EXPECT_FALSE(form->mmHelp->toPlainText().contains("регистрируются при каждом запуске"));
    EXPECT_FALSE(form->mmHelp->toPlainText().contains("Example"));
    // The next state is checked in a newly made form, so this one is deleted before MakeForm runs
    // again.
    delete form;
    f.Dir().Write("Example/Marrowind_RTD.xls", "x");
    rtd->MakeForm();
    form = dynamic_cast<TfrmRTDServer*>(rtd->fm);
    form->show();
    EXPECT_TRUE(form->pnExample->isVisibleTo(form->TabHelp));
    EXPECT_TRUE(form->mmHelp->toPlainText().endsWith(TfrmRTDServer::ExamplePath())) << "a workbook that is there";
    delete form;
    // Where Windows' system folder is known the libraries are registered, and the help says so.
    rtd->SystemFolder = f.Dir().Path();
    // With a system folder set, the full help text replaces the notice. The workbook written
    // earlier is still there, so its path follows after an empty line.
    rtd->MakeForm();
    form = dynamic_cast<TfrmRTDServer*>(rtd->fm);
    form->show();
    EXPECT_EQ(form->mmHelp->toPlainText(), TfrmRTDServer::HelpText() + "\n\n" + TfrmRTDServer::ExamplePath());
    delete form;
    // Clearing the folder brings the unavailable state back, this time to be checked in English.
    rtd->SystemFolder.clear();
    AppContext().ProgramLang = 1;
    rtd->MakeForm();
    form = dynamic_cast<TfrmRTDServer*>(rtd->fm);
    form->show();
    EXPECT_TRUE(form->mmHelp->toPlainText().startsWith("Excel RTD is not available on this system"));
    delete form;
    AppContext().ProgramLang = 0;

    AppContext().ProgramLang = 1;
    // The name decides which form class the next service gets, so it changes before the second
    // service is made.
    Services().NewServiceFormClass = "TfrmDDEServer";
    auto* dde = f.Make<TSrDDEServer>(5);
    dde->MakeForm();
    auto* ddeForm = dynamic_cast<TfrmDDEServer*>(dde->fm);
    ASSERT_NE(ddeForm, nullptr);
    ddeForm->show();
    EXPECT_TRUE(ddeForm->mmHelp->toPlainText().contains("The DDE server name is Marrowind"));
    delete ddeForm;
    Services().Clear();
    Services().FormFactory = nullptr;
}

} // namespace

TEST(TsWindows, AMissingTradeStationShowsTheSetUpLinkInTheMainWindow)
{
    TsWindow f;
    TAppContext& ctx = f.Dir().Context();
    // Created only when absent, so settings already in the context are not replaced.
    if (!ctx.MainIni)
        ctx.MainIni = std::make_unique<TMVIniFile>(f.Dir().File("Marrowind.ini"));
    if (!ctx.SymIni)
        ctx.SymIni = std::make_unique<TMVIniFile>(f.Dir().File("Marrowind.sym"));
    ctx.NoBrowser = -1;
    // Set before the main window is constructed, so it starts with these checks already
    // configured.
    ctx.MainIni->WriteBool("Main", "TSCheck", false);
    ctx.MainIni->WriteBool("Main", "RTDCheck", false);
    ctx.MainIni->WriteInteger("Main", "SymCheck", 2);
    TfrmMain w;
    // The service joins the list as the loader adds it.
    Q_EMIT ServiceCatalog().ServiceAdded(f.ts, false);
    // Joining the list adds no link by itself; it takes a start that fails.
    EXPECT_EQ(w.findChild<QLabel*>("lbTSSetupLink"), nullptr);
    // The fixture set Port to true. Turning it off while the platform counts as supported makes
    // Start end with Status 0 and a request for the program.
    f.ts->Port = false;
    f.ts->TradeStationSupported = true; // as on Windows, without TradeStation installed
    f.ts->Start();
    EXPECT_EQ(f.ts->Status, 0);
    EXPECT_EQ(
        f.ts->FComment, QStringLiteral("Для работы сервиса требуется активная версия TradeStation 9.1 или выше."));
    auto* link = w.findChild<QLabel*>("lbTSSetupLink");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains("tradestation-setup.html")) << link->text().toStdString();
    // A click hands the page to the desktop's browser.
    auto opener = std::make_unique<FakeUrlOpener>();
    // Kept because ownership moves to the context on the next line, while the recorded addresses
    // are read later.
    FakeUrlOpener* urls = opener.get();
    ctx.Windows.UrlOpener = std::move(opener);
    // Emitting the signal stands in for a mouse click and shows that the address is passed on
    // unchanged.
    Q_EMIT link->linkActivated(QStringLiteral("https://host.example.net/ru/tradestation-setup.html"));
    ASSERT_EQ(urls->Opened.size(), 1);
    EXPECT_EQ(urls->Opened[0], QUrl("https://host.example.net/ru/tradestation-setup.html"));
    EXPECT_EQ(link->parentWidget(), w.statusBar());
    // A second request reuses the one link.
    f.ts->Start();
    EXPECT_EQ(w.findChildren<QLabel*>("lbTSSetupLink").size(), 1);
}

TEST(TsWindows, WhereTradeStationCannotRunTheStatusSaysSoAndNoLinkIsShown)
{
    TsWindow f;
    QMainWindow w;
    // Watching begins before Start, so the missing link later is a decision and not a missed
    // event.
    WatchTsSetupLink(&w, f.ts);
    f.ts->Port = false;
    // Port is off as in the previous test; this flag alone changes the comment and suppresses the
    // link.
    f.ts->TradeStationSupported = false; // Linux
    f.ts->Start();
    EXPECT_EQ(f.ts->Status, 0);
    EXPECT_EQ(f.ts->FComment, QStringLiteral("Сервис TradeStation на этой системе недоступен"));
    EXPECT_EQ(w.findChild<QLabel*>("lbTSSetupLink"), nullptr);
    EXPECT_FALSE(TradeStationRunsHere());
}

TEST(TsWindows, WithoutABrowserTheLogLineSpeaksTheInterfaceLanguageLikeTheBox)
{
    for (const int lang : {0, 1}) {
        // A new fixture for each language starts with an empty directory; QFile::copy returns
        // false if the target file already exists.
        TsWindow f;
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), f.Dir().File("Marrowind.mld")));
        LoadDictionary();
        SetDictionaryLang(lang);
        FakePrompt& prompt = FakePrompt::Install(f.Dir().Context());
        TMemoryLogSink panel;
        f.Dir().Context().MainLogSink = &panel;
        auto opener = std::make_unique<FakeUrlOpener>();
        // Set while the local still owns the opener; a refusal is what leads to the log line and
        // the box.
        opener->Accepts = false;
        f.Dir().Context().Windows.UrlOpener = std::move(opener);
        QMainWindow main;
        QLabel* link = ShowTsSetupLink(&main);
        ASSERT_NE(link, nullptr);
        // Splits the label's markup at the double quotes: in <a href="X">, field 0 is the part
        // before the first quote and field 1 is X.
        const QString href = link->text().section('"', 1, 1);
        Q_EMIT link->linkActivated(href);
        const QString said = lang == 1 ? QStringLiteral("No program to show web pages:")
                                       : QStringLiteral("Нет программы для просмотра веб-страниц:");
        ASSERT_EQ(panel.Lines.size(), 1) << lang;
        // Only the end is compared, which leaves room for a prefix on the log line.
        EXPECT_TRUE(panel.Lines[0].endsWith(said + QLatin1Char(' ') + href)) << panel.Lines[0].toStdString();
        ASSERT_EQ(prompt.Requests.size(), 1) << lang;
        // Same words and address as in the log, but joined by a line break instead of a space.
        EXPECT_EQ(prompt.Requests[0].Text, said + QLatin1Char('\n') + href);
        // The sink is a local of this pass, so the context must let go of it before it is
        // destroyed.
        f.Dir().Context().MainLogSink = nullptr;
        SetDictionaryLang(0);
    }
}

TEST(TsWindows, TheSetUpLinkWithoutABrowserSaysWhereThePageIs)
{
    // Both places of the link: the feed's window and the main window's status bar.
    struct Case {
        const char* What;
        bool InWindow;
        bool Browser;
    };
    // Crosses both places of the link with a browser that accepts and one that refuses, since each
    // place must behave alike.
    const Case cases[] = {
        {"window, browser", true, true},
        {"window, no browser", true, false},
        {"status bar, browser", false, true},
        {"status bar, no browser", false, false},
    };
    for (const Case& c : cases) {
        TsWindow f;
        FakePrompt& prompt = FakePrompt::Install(f.Dir().Context());
        auto opener = std::make_unique<FakeUrlOpener>();
        opener->Accepts = c.Browser;
        FakeUrlOpener* urls = opener.get();
        f.Dir().Context().Windows.UrlOpener = std::move(opener);
        QMainWindow main;
        TfrmTS* form = nullptr;
        QLabel* link = nullptr;
        if (c.InWindow) {
            f.ts->MakeForm();
            form = dynamic_cast<TfrmTS*>(f.ts->fm);
            ASSERT_NE(form, nullptr) << c.What;
            link = form->lbLink;
        } else {
            link = ShowTsSetupLink(&main);
        }
        ASSERT_NE(link, nullptr) << c.What;
        EXPECT_FALSE(link->openExternalLinks()) << c.What << ": the program opens it and sees the outcome";
        const QString href = link->text().section('"', 1, 1);
        ASSERT_TRUE(href.startsWith("https://")) << c.What << " " << link->text().toStdString();
        Q_EMIT link->linkActivated(href);
        // The opener records the attempt even when it refuses, so one address is expected in all
        // four cases.
        ASSERT_EQ(urls->Opened.size(), 1) << c.What;
        EXPECT_EQ(urls->Opened[0], QUrl(href)) << c.What;
        // A box appears only after a refusal; a page that opened stays silent.
        if (c.Browser) {
            EXPECT_TRUE(prompt.Requests.isEmpty()) << c.What;
        } else {
            ASSERT_EQ(prompt.Requests.size(), 1) << c.What;
            EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Нет программы для просмотра веб-страниц:\n") + href)
                << c.What;
            EXPECT_EQ(prompt.Requests[0].Type, mtWarning) << c.What;
        }
        // In the status bar cases form is null and this does nothing; there the link belongs to
        // the local main window.
        delete form;
    }
}
