// Commands of the main window that reach it from other windows, wired where the program composes
// them: the add-service dialog (modal, one copy), "Настройки протоколирования" of a service
// window (the program settings on their log page), "Прятать программу в tray" (the icon follows
// when applied), and the last-chance handler's silence during a font preview.
#include "gui/services/fm_Object.h"
#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_Tray.h"
#include "model/mn_IniFiles.h"
#include "services/sr_RND.h"
#include "shell/mn_Config.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct MainCommands : ::testing::Test {
    TestWorkDir dir;
    // Members are initialised in the order of declaration, so dir must stay above prompt, whose
    // initialiser uses its context.
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    TMemoryLogSink log;

    MainCommands()
    {
        // Lang=0 gives the Russian captions the tests compare with, and ConfHide=1 makes the tray
        // icon wanted from the start.
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nConfHide=1\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        InitConfig();
    }
    // The body runs before the members are destroyed. log goes before dir, so without this the
    // context would be left pointing at a dead sink.
    ~MainCommands() override { dir.Context().MainLogSink = nullptr; }
};

/// An object whose event handler throws.
class TThrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Only the User event throws; all others go to QObject, so the object otherwise behaves
        // normally.
        if (e->type() == QEvent::User)
            throw std::runtime_error("thrown while previewing");
        return QObject::event(e);
    }
};
} // namespace

TEST_F(MainCommands, ASecondPressOfCreateGivesNoSecondAddServiceDialog)
{
    TfrmMain w;
    w.show();
    auto* panel = w.findChild<TServicesPanel*>();
    ASSERT_NE(panel, nullptr);
    // The create action has to be enabled before it is triggered, as QAction ignores trigger()
    // while disabled.
    panel->SetServicesReady(true);
    auto* create = w.findChild<QAction*>(QStringLiteral("cmdSAdd"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->isEnabled());
    create->trigger();
    // The first trigger returns with the dialog still open, so the dialog is modal without
    // blocking the caller and a second press can be tried.
    create->trigger();
    const QList<TfrmService*> open = w.findChildren<TfrmService*>();
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(open.front()->isVisible());
    EXPECT_NE(open.front()->windowModality(), Qt::NonModal) << "the main window waits for it";
    EXPECT_EQ(panel->AddDialog(), open.front());
    open.front()->close();
}

TEST_F(MainCommands, LogSettingsOfAServiceWindowOpenTheProgramSettingsOnTheirLogPageOnce)
{
    TfrmMain w;
    w.show();
    dir.Context().Services().NewServiceID = 5;
    auto* rnd = new TSrRND();
    dir.Context().Services().Add(rnd);
    rnd->MakeForm();
    auto* form = dynamic_cast<TfrmObject*>(rnd->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    // The service window is given no pointer to the main window here; the click must reach it
    // through the wiring made when the program's parts are composed.
    form->cmdLogSettingsOpen->click();
    TfrmConfig* config = w.ConfigDialog();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->isVisible());
    EXPECT_NE(config->windowModality(), Qt::NonModal);
    EXPECT_EQ(config->Page->currentIndex(), TfrmConfig::ConfigPageLog);
    EXPECT_EQ(config->Page->tabText(config->Page->currentIndex()), QString::fromUtf8("Протокол"));
    // Already open: no second dialog, and the page the user is on stays.
    config->Page->setCurrentIndex(TfrmConfig::ConfigPageGeneral);
    form->cmdLogSettingsOpen->click();
    EXPECT_EQ(w.findChildren<TfrmConfig*>().size(), 1);
    EXPECT_EQ(config->Page->currentIndex(), TfrmConfig::ConfigPageGeneral);
    config->reject();
    // The main menu's item still opens the first page.
    w.mnuConfigClick();
    // The dialog was last opened for the log page, so this also shows that the requested page does
    // not carry over to the next opening.
    ASSERT_NE(w.ConfigDialog(), nullptr);
    EXPECT_EQ(w.ConfigDialog()->Page->currentIndex(), TfrmConfig::ConfigPageGeneral);
    w.ConfigDialog()->reject();
    form->close();
}

TEST_F(MainCommands, TheTrayIconFollowsHideToTrayWhenApplied)
{
    TfrmMain w;
    w.show();
    ASSERT_NE(w.Tray(), nullptr);
    EXPECT_TRUE(w.Tray()->Wanted());
    // Starts with false because the icon is already wanted; each pass then makes a real change,
    // off and back on.
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        w.mnuConfigClick();
        TfrmConfig* config = w.ConfigDialog();
        ASSERT_NE(config, nullptr);
        config->cnfHide->setChecked(hide);
        ASSERT_TRUE(config->cmdApplyClick());
        EXPECT_EQ(w.Tray()->Wanted(), hide);
        EXPECT_EQ(dir.Context().Config().ConfHide, hide);
        // Closes the dialog so that the next pass opens it anew.
        config->reject();
    }
}

TEST_F(MainCommands, TheLastChanceHandlerIsSilentWhileTheSettingsPreviewAFont)
{
    TfrmMain w;
    w.show();
    // Attached only after the window is up, so lines logged during its start stay out of the
    // count.
    dir.Context().MainLogSink = &log;
    w.mnuConfigClick();
    TfrmConfig* config = w.ConfigDialog();
    ASSERT_NE(config, nullptr);
    config->FontSize->setValue(12);
    ASSERT_TRUE(config->FontPreviewActive());
    TThrower thrower;
    QEvent e(QEvent::User);
    // The exception does not reach the test: the application object catches it on the way out of
    // the handler.
    QCoreApplication::sendEvent(&thrower, &e);
    EXPECT_TRUE(log.Lines.filter(QStringLiteral("Application: ")).isEmpty());
    config->reject();
    QCoreApplication::sendEvent(&thrower, &e);
    // The same throw is logged once the preview has ended, so the silence came from the preview.
    // The count covers both events: 2 would mean the first was logged as well.
    EXPECT_EQ(log.Lines.filter(QStringLiteral("Application: thrown while previewing")).size(), 1);
}
