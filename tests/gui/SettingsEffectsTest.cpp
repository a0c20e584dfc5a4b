// The program settings dialog as the user meets it: a box ticked or cleared and applied takes
// effect where the setting is used, and a settings file that cannot be saved ends Apply at that
// step.
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_Tray.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Symbols.h"
#include "services/sr_RND.h"
#include "shell/mn_Config.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/FileSizeLimit.h"
#include "support/TestWait.h"
#include "support/TestWorkDir.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

struct SettingsEffects : ::testing::Test {
    TestWorkDir dir;
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    TMemoryLogSink log;

    SettingsEffects()
    {
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nConfHide=1\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        InitConfig();
    }
    ~SettingsEffects() override
    {
        dir.Context().MainLogSink = nullptr;
        Services().Clear();
    }

    /// Opens the dialog, sets one box and presses "Применить".
    static void applyBox(TfrmMain& w, const char* box, bool on)
    {
        w.mnuConfigClick();
        TfrmConfig* config = w.ConfigDialog();
        ASSERT_NE(config, nullptr);
        auto* check = config->findChild<QCheckBox*>(QString::fromLatin1(box));
        ASSERT_NE(check, nullptr) << box;
        check->setChecked(on);
        auto* apply = config->findChild<QPushButton*>(QStringLiteral("cmdApply"));
        ASSERT_NE(apply, nullptr);
        QTest::mouseClick(apply, Qt::LeftButton);
        config->reject();
    }
};

/// Lets the deferred steps queued so far run.
void settle()
{
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    WaitUntil([&done] { return done; });
}
} // namespace

TEST_F(SettingsEffects, EachSettingTakesEffectWhereItIsUsedOnceApplied)
{
    TfrmMain w;
    w.show();
    // a quote source whose own quotes are shown in its status text
    Services().NewServiceID = 5;
    auto* rnd = new TSrRND();
    Services().Add(rnd);
    rnd->Status = 1;
    TSymbolModel& symbols = AppContext().Symbols();
    if (!symbols.SymbolByID(1))
        symbols.SetSymbolName(*symbols.AddSymbol(std::make_unique<TSymbol>(1)), QStringLiteral("EURUSD"));
    const TSymbolBasic* symbol = symbols.SymbolByID(1);
    ASSERT_NE(symbol, nullptr);
    // the history download service's own choices say no to fetching and replacing again
    Services().Ini().WriteBool("Service_9", "ReloadTXT", false);
    Services().Ini().WriteBool("Service_9", "HReplace", false);

    // A command of the services grid on a running service: whether it asked first (the question
    // is answered No, so the service stays as it was).
    auto asks = [&](const char* command, TService* service) {
        auto* panel = w.findChild<TServicesPanel*>();
        panel->SetServicesReady(true);
        panel->Refresh();
        panel->SelectServiceID(service->ID);
        service->Status = 1;
        const int before = prompt.OpenShown();
        panel->Command(QString::fromLatin1(command))->trigger();
        const bool asked = prompt.OpenShown() > before;
        if (asked)
            prompt.AnswerShown(mrNo);
        return asked;
    };

    struct Row {
        const char* box;
        std::function<bool()> effect;
    };
    const Row rows[] = {
        {"cnfHide", [&] { return w.Tray()->Wanted(); }},
        {"cnfAni",
            [&] {
                // quotes arriving: the main timer's lamp pass asks the tray icon to move
                w.Control().Hooks.TrayActive(true);
                const bool moving = w.Tray()->Active();
                w.Control().Hooks.TrayActive(false);
                return moving;
            }},
        {"cnfViewData",
            [&] {
                rnd->SetComment(QString());
                std::unique_ptr<TQuote> q;
                rnd->QuoteCreate(q);
                q->SymbolID = symbol->ID;
                q->SymbolName = symbol->Name();
                q->Value1 = 1.25f;
                q->Value2 = 1.5f;
                rnd->QuotePost(q);
                settle();
                return rnd->FComment.startsWith(symbol->Name() + QLatin1Char(' '));
            }},
        {"cnfAutoDownloadData",
            [&] {
                Services().NewServiceID = 9;
                auto* h = new TsrHistoryServer;
                Services().Add(h);
                const bool again = h->ReLoadTXT && h->HReplace;
                Services().Delete(h);
                return again;
            }},
        {"cnfStopService",
            [&] {
                const bool asked = asks("cmdSStop", rnd);
                rnd->Status = 1;
                return asked;
            }},
        {"cnfDelService",
            [&] {
                // a service of its own, deleted at once when nothing asks
                Services().NewServiceID = 6;
                auto* spare = new TSrRND();
                Services().Add(spare);
                const bool asked = asks("cmdSDelete", spare);
                if (asked)
                    Services().Delete(spare);
                return asked;
            }},
    };
    for (const Row& row : rows)
        for (const bool on : {false, true, false}) {
            SCOPED_TRACE(std::string(row.box) + (on ? " on" : " off"));
            applyBox(w, row.box, on);
            EXPECT_EQ(row.effect(), on);
        }
}

TEST_F(SettingsEffects, ASettingsFileThatCannotBeSavedEndsApplyAtThatStep)
{
    TfrmMain w;
    w.show();
    dir.Context().MainLogSink = &log;
    ASSERT_TRUE(w.Tray()->Wanted());
    // room for everything but a larger settings file
    for (int i = 0; i < 200; ++i)
        dir.Context().MainIni->WriteString("Pad", QStringLiteral("Key%1").arg(i), QString(100, 'p'));
    const QByteArray before = dir.Read("Marrowind.ini");

    w.mnuConfigClick();
    TfrmConfig* config = w.ConfigDialog();
    ASSERT_NE(config, nullptr);
    config->cnfHide->setChecked(false);
    config->cnfViewData->setChecked(false);
    auto* ok = config->findChild<QPushButton*>(QStringLiteral("cmdOk"));
    ASSERT_NE(ok, nullptr);
    {
        const TFileSizeLimit limit{rlim_t(before.size() + 16)};
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    const QStringList failures = log.Lines.filter(QStringLiteral("TfrmConfig.Apply: "));
    ASSERT_EQ(failures.size(), 1) << log.Lines.join('\n').toStdString();
    EXPECT_TRUE(failures.front().contains(QStringLiteral("Marrowind.ini"))) << failures.front().toStdString();
    EXPECT_TRUE(log.Lines.filter(QStringLiteral("TIniBatch: ")).isEmpty());
    // the steps after the write did not run: the tray icon stays; the file is as it was
    EXPECT_TRUE(w.Tray()->Wanted());
    EXPECT_EQ(dir.Read("Marrowind.ini"), before);
    // OK did not close the dialog over a failed Apply
    EXPECT_TRUE(config->isVisible());
    config->reject();
}
