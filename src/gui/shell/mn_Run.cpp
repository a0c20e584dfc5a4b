#include "gui/shell/mn_Run.h"

#include "gui/shell/mn_LanguageChoice.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "platform/mn_OwnCopies.h"
#include "platform/mn_ProcessControl.h"
#include "platform/mn_SingleInstance.h"
#include "platform/mn_TermSignal.h"
#include "shell/mn_Config.h"
#include "shell/mn_Lang.h"
#include "shell/mn_Startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {
// After the loop: /EXT ends the other copies (a timer-driven wait in a second, plain loop), then
// a requested restart starts the program again once this copy's instance lock is free.
void runExitActions(QApplication& app, const TStartSwitches& sw, TSingleInstance& instance)
{
    TAppContext& ctx = AppContext();
    const TExitPlan plan = PlanExit(ctx.RestartRequested, sw);
    if (plan.EndOtherCopies) {
        TLinuxOwnCopies processes;
        TOtherCopiesEnder ender(processes, QApplication::applicationFilePath(), QApplication::applicationPid());
        QObject::connect(&ender, &TOtherCopiesEnder::Finished, &app, &QApplication::quit);
        ender.Start();
        QApplication::exec();
    }
    if (plan.Restart) {
        instance.Release();
        const QStringList args = RestartArguments(ctx.Arguments);
        QString error;
        qint64 pid = 0;
        if (ctx.Processes().Start(QApplication::applicationFilePath(), args, ctx.WorkDir, error, pid))
            AddMainLog(QStringLiteral("Restart: the program was started again (process %1)").arg(pid));
        else
            LogError(QStringLiteral("Restart: the program could not be started again: ") + error);
    }
}
} // namespace

void PrepareStartScale(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // No application object yet: the program's folder comes from the process itself.
    TWorkFolderEnv env;
    env.ProgramDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    env.CurrentDir = QDir::currentPath();
    env.ProgramDirWritable = QFileInfo(env.ProgramDir).isWritable();
    env.FallbackDir = QDir::homePath() + QStringLiteral("/.local/share/Marrowind");
    const TStartScale scale = ReadStartScale(ResolveWorkFolder(TStartSwitches::Parse(args), env));
    if (!scale.Fixed)
        return;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale.Factor));
}

int RunProgram(QApplication& app, const QStringList& arguments)
{
    const QStringList args = arguments.mid(1);
    const TStartSwitches sw = TStartSwitches::Parse(args);
    TAppContext context(ResolveWorkFolder(sw, SystemWorkFolderEnv()));
    context.Arguments = args;
    // The message dialog before any window exists; the main window becomes its owner later.
    InstallShellDialogs(nullptr);
    TSingleInstance instance;
    if (!InitMainIni())
        return 1;
    SetNumberFormat();
    CacheReset();
    RemoveStartLeftovers();
#ifdef MARROWIND_HAS_WEBENGINE
    context.NoBrowser = 0;
#else
    context.NoBrowser = -1;
#endif
    QApplication::setApplicationDisplayName(QStringLiteral("Dunmeade Marrowind"));

    // RunApplication.
    ReadVersionInfo();
    if (sw.WHO) {
        WhoRun();
        context.MainIni.reset();
        runExitActions(app, sw, instance);
        return 0;
    }
    bool runs = false;
    try {
        context.SymIni = std::make_unique<TMVIniFile>(context.WorkDir + QStringLiteral("Marrowind.sym"));
        ReadStartSettings(*context.MainIni);
        LoadDictionary();
        TLanguageChoiceDialog languageChoice;
        if (ChooseStartLang(languageChoice)) {
            SetDictionaryLang(context.ProgramLang);
            runs = CheckSingleInstance(instance);
            context.KillOnExit = runs;
        }
        if (runs) {
            InitConfig();
            TfrmMain window;
            InstallShellDialogs(&window);
            // Asked to end from outside (another copy's /EXT, the session): close as the user would.
            TTermSignal term;
            QObject::connect(&term, &TTermSignal::Requested, &window, [&window](int sig) {
                AddMainLog(QStringLiteral("Signal %1: the program closes").arg(sig));
                window.SessionEnd();
            });
            // The close sequence has ended (also when the window was hidden to the tray).
            QObject::connect(
                &window, &TfrmMain::Closed, &app, [] { QTimer::singleShot(0, qApp, &QApplication::quit); });
            window.InitLang();
            window.sSkinManagerAfterChange();
            window.show();
            QApplication::exec();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RunApplication: ") + e.what());
    }
    context.MainIni.reset();
    context.SymIni.reset();
    if (runs)
        runExitActions(app, sw, instance);
    return 0;
}
