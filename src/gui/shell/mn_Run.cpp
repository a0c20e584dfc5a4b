#include "gui/shell/mn_Run.h"

#include "gui/platform/mn_DrawPathProbe.h"
#include "gui/shell/mn_LanguageChoice.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceAlertsLink.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "platform/mn_OwnCopies.h"
#include "platform/mn_ProcessControl.h"
#include "platform/mn_SingleInstance.h"
#include "platform/mn_TermSignal.h"
#include "shell/mn_Config.h"
#include "shell/mn_EndRequest.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainStart.h"
#include "shell/mn_Startup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {
// After the loop, or after a run that opened no window: /EXT or KillOnExit ends the other copies
// of this user (a timer-driven wait in a second, plain loop), unless this copy was itself ended
// from outside; then a requested restart starts the program again once this copy's instance
// lock is free.
void runExitActions(QApplication& app, const TStartSwitches& sw, TSingleInstance& instance, TWorkFolderLock& workLock,
    TEndRequest& endRequest)
{
    TAppContext& ctx = AppContext();
    const TExitPlan plan = PlanExit(ctx.RestartRequested, ctx.KillOnExit, sw, endRequest.FromOutside());
    if (plan.EndOtherCopies) {
        TLinuxOwnCopies processes;
        TOtherCopiesEnder ender(processes, QApplication::applicationFilePath(), QApplication::applicationPid());
        QObject::connect(&ender, &TOtherCopiesEnder::Finished, &app, &QApplication::quit);
        // Asked to end meanwhile (another copy ends this one): the others are not waited for.
        endRequest.StopEnding = [&ender] { ender.Abandon(); };
        ender.Start();
        QApplication::exec();
        endRequest.StopEnding = nullptr;
    }
    if (plan.Restart) {
        instance.Release();
        workLock.Release();
        const QStringList args = RestartArguments(ctx.Arguments);
        QString error;
        qint64 pid = 0;
        if (ctx.Processes().Start(QApplication::applicationFilePath(), args, ctx.WorkDir, error, pid))
            AddMainLog(TrShown(QStringLiteral("Перезапуск: программа запущена снова (процесс %1)")).arg(pid));
        else
            LogError(TrShown(QStringLiteral("Перезапуск: не удалось запустить программу снова: ")) + error);
    }
}
} // namespace

void NameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Marrowind"));
}

void CloseOpenQuestion()
{
    // Ended without an answer (a message box's close would press its escape button).
    QWidget* question = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(question))
        dialog->done(QDialog::Rejected);
    else if (question)
        question->close();
}

QStringList StartArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QString StartWorkFolder(int argc, char** argv)
{
    const QStringList args = StartArguments(argc, argv);
    // No application object yet: the program's folder comes from the process itself.
    TWorkFolderEnv env;
    env.ProgramDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    env.CurrentDir = QDir::currentPath();
    env.ProgramDirWritable = QFileInfo(env.ProgramDir).isWritable();
    env.FallbackDir = QDir::homePath() + QStringLiteral("/.local/share/Marrowind");
    return ResolveWorkFolder(TStartSwitches::Parse(args), env);
}

void PrepareStartScale(const QString& workDir)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    const TStartScale scale = ReadStartScale(workDir);
    if (!scale.Fixed)
        return;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale.Factor));
}

int RunProgram(
    QApplication& app, const QStringList& arguments, TWorkFolderLock& workLock, TWorkFolderLock::TResult taken)
{
    const QStringList args = arguments.mid(1);
    const TStartSwitches sw = TStartSwitches::Parse(args);
    // /WHO, and /EXT beside the copy that holds the work folder, are the beside run of main().
    TAppContext context(workLock.Folder());
    context.Arguments = args;
    // The message dialog before any window exists; the main window becomes its owner later.
    InstallShellDialogs(nullptr);
    // A copy refused the work folder says so and ends, before anything (a log line at a signal
    // to end too) could touch the folder.
    if (!WorkFolderTaken(workLock, taken))
        return 1;
    // Asked to end from outside (another copy's /EXT, the session), from the first moment on:
    // an open question closes and the start ends; later the window closes as the user would.
    TEndRequest endRequest;
    endRequest.CloseQuestion = CloseOpenQuestion;
    // The answer to the copy that asked: renewed every second while this copy ends.
    TEndAnswer answer;
    QTimer answerBeat;
    answerBeat.setInterval(1000);
    QObject::connect(&answerBeat, &QTimer::timeout, &app, [&answer] { answer.Beat(); });
    endRequest.Answer = [&answer, &answerBeat] {
        answer.Beat();
        answerBeat.start();
    };
    TTermSignal term;
    QObject::connect(&term, &TTermSignal::Requested, &app, [&endRequest](int sig) { endRequest.Request(sig); });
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
    // RunApplication.
    ReadVersionInfo();
    bool runs = false;
    try {
        context.SymIni = std::make_unique<TMVIniFile>(context.WorkDir + QStringLiteral("Marrowind.sym"));
        ReadStartSettings(*context.MainIni);
        LoadDictionary();
        TLanguageChoiceDialog languageChoice;
        runs = DecideStart(languageChoice, instance, [&endRequest] { return endRequest.Requested(); });
        InstallQtLanguage(context.ProgramLang);
        if (runs && !endRequest.Requested()) {
            InitConfig();
            // Before the first window that holds the web view.
            ApplyDrawPath(*context.MainIni);
            TfrmMain window;
            InstallShellDialogs(&window);
            LinkServiceAlerts(window);
            endRequest.EndWindow = [&window] { window.SessionEnd(); };
            // The close sequence has ended (also when the window was hidden to the tray).
            QObject::connect(
                &window, &TfrmMain::Closed, &app, [] { QTimer::singleShot(0, qApp, &QApplication::quit); });
            window.InitLang();
            window.sSkinManagerAfterChange();
            window.show();
            // Settings files found unreadable so far (copied aside): told once, not waiting.
            TellUnreadableSettings();
            QApplication::exec();
            endRequest.EndWindow = nullptr;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RunApplication: ") + whatText(e));
    }
    context.MainIni.reset();
    context.SymIni.reset();
    // Also a copy that opened no window: a refused second copy (KillOnExit off) ends others only
    // with /EXT, one that ended at the language question ends them as a /WHO run does.
    runExitActions(app, sw, instance, workLock, endRequest);
    return 0;
}

int RunBeside(QCoreApplication& app, const TStartSwitches& sw, const QString& workDir)
{
    TAppContext context(workDir);
    context.Arguments = QCoreApplication::arguments().mid(1);
    BesideLanguage();
    TLinuxOwnCopies processes;
    TBesideRun run(sw, processes, QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid());
    QObject::connect(&run, &TBesideRun::Finished, &app, &QCoreApplication::quit);
    // Asked to end meanwhile: the run stops waiting for the others.
    TTermSignal term;
    QObject::connect(&term, &TTermSignal::Requested, &app, [&run](int) { run.Abandon(); });
    run.Start();
    if (!run.Done())
        QCoreApplication::exec();
    return 0;
}
