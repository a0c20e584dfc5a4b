/*
 * Takes a process from its command line to the decision whether it runs, and later to what its
 * exit does to other copies. The start-up steps are free functions that pass their results through
 * AppContext(): WorkDir must be set before the ini file, the cache and the clean-ups are touched,
 * and MainIni before the stored language and the instance setting are read. Many steps catch their
 * own exceptions and log them, so a failed one does not by itself end the start. TBesideRun and
 * TOtherCopiesEnder need a running event loop, since the wait for other copies is polled by a
 * timer and reported by a signal.
 */
#include "shell/mn_Startup.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "mw_version.h"
#include "platform/mn_AtomicFile.h"
#include "platform/mn_OwnCopies.h"
#include "platform/mn_SingleInstance.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Lang.h"
#include "shell/mn_LanguageChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <clocale>
#include <cstdio>

namespace {
const QString Main = QStringLiteral("Main");

// cleanPath drops a trailing slash except for the root, so "/home/u/mw/" and "/home/u/mw" both
// give "/home/u/mw/" and "/" stays "/". An empty path also becomes "/", which CacheReset relies on
// to refuse it.
QString withSlash(QString dir)
{
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

bool isSwitch(const QString& arg, const char* name)
{
    return arg.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}
} // namespace

TStartSwitches TStartSwitches::Parse(const QStringList& args)
{
    TStartSwitches sw;
    for (const QString& a : args) {
        // Tested first, and left by continue, so that nothing inside a folder name is compared
        // with the switches below. "/WD" does not match, for want of the colon.
        if (a.startsWith(QLatin1String("/W:"), Qt::CaseInsensitive)) {
            // The first non-empty one counts; an empty "/W:" is ignored.
            if (sw.WorkFolder.isEmpty() && a.size() > 3)
                sw.WorkFolder = a.mid(3);
            continue;
        }
        // The |= keeps a switch found in an earlier argument; a plain assignment would let the
        // next argument clear it.
        sw.WD |= isSwitch(a, "/WD");
        sw.WHO |= isSwitch(a, "/WHO");
        sw.EXT |= isSwitch(a, "/EXT");
        sw.NOSKIN |= isSwitch(a, "/NOSKIN");
        sw.TSPORT |= isSwitch(a, "/TSPORT");
    }
    // These two scan the whole list by their own rules, so they stand outside the loop.
    sw.NA = NoAutoStartRequested(args);
    sw.Lang = LangSwitch(args);
    return sw;
}

TWorkFolderEnv SystemWorkFolderEnv()
{
    TWorkFolderEnv env;
    env.ProgramDir = QCoreApplication::applicationDirPath();
    env.CurrentDir = QDir::currentPath();
    const QFileInfo dir(env.ProgramDir);
    env.ProgramDirWritable = dir.isDir() && dir.isWritable();
    env.FallbackDir = QDir::homePath() + QStringLiteral("/.local/share/Marrowind");
    return env;
}

// Built from the weakest choice to the strongest, each later one replacing dir. With "/WD /W:data"
// started in /home/u the result is "/home/u/data/"; an absolute "/W:" folder is taken as it is.
QString ResolveWorkFolder(const TStartSwitches& sw, const TWorkFolderEnv& env)
{
    QString dir = env.ProgramDirWritable ? env.ProgramDir : env.FallbackDir;
    if (sw.WD) {
        // Both sides go through withSlash, so the comparisons do not depend on how the folders
        // were spelled.
        const QString current = withSlash(env.CurrentDir);
        // The root of the file system is no work folder unless the program lives there.
        if (current != QStringLiteral("/") || withSlash(env.ProgramDir) == current)
            dir = env.CurrentDir;
    }
    if (!sw.WorkFolder.isEmpty())
        dir = QDir(env.CurrentDir).absoluteFilePath(sw.WorkFolder);
    return withSlash(dir);
}

QString WorkFolderInUseText(const QString& workDir)
{
    const QString folder = '"' + QDir::toNativeSeparators(workDir) + '"';
    const QString ru = QStringLiteral("Рабочая папка %1 используется другой копией Marrowind.\n" // both languages
                                      "Эта копия программы закрывается.");
    // The English half is joined by + and not by a further arg(), so a folder name that itself
    // contains "%1" comes out unchanged.
    return ru.arg(folder) + QStringLiteral("\n\nThe work folder ") + folder
        + QStringLiteral(" is in use by another copy of Marrowind.\nThis copy of the program is closing.");
}

bool WorkFolderTaken(const TWorkFolderLock& lock, TWorkFolderLock::TResult taken)
{
    switch (taken) {
    case TWorkFolderLock::TResult::Taken:
        return true;
    case TWorkFolderLock::TResult::Unsupported:
        std::fprintf(stderr,
            "Marrowind: the work folder %s cannot be locked (%s); a second copy on it is not refused\n",
            qPrintable(lock.Folder()), qPrintable(lock.Error()));
        return true;
    case TWorkFolderLock::TResult::InUse:
        break;
    }
    const QString text = WorkFolderInUseText(lock.Folder());
    std::fprintf(stderr, "%s\n", qPrintable(text));
    MessageDlg2(text, mtError, mbOKOnly);
    return false;
}

TVersionInfo MakeVersionInfo(int major, int minor, int release, int build)
{
    TVersionInfo v;
    v.FileVersionText = QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
    // Cut to 16 bits so that a larger part cannot spill into its neighbour: 65537 counts as 1
    // here, while the texts still show it in full.
    auto part = [](int p) { return int64_t(uint16_t(p)); };
    v.Version64 = (part(major) << 48) | (part(minor) << 32) | (part(release) << 16) | part(build);
    v.BuildText = QStringLiteral("build %1").arg(build);
    v.VersionText = QStringLiteral("%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
    v.Build = build;
    return v;
}

void ReadVersionInfo()
{
    try {
        // The "+ 0" keeps an argument valid when its macro expands to nothing: a unary plus
        // remains and the part is 0. The major number has no such default and must be defined.
        const TVersionInfo v = MakeVersionInfo(MARROWIND_VERSION_MAJOR, MARROWIND_VERSION_MINOR + 0,
            MARROWIND_VERSION_PATCH + 0, MARROWIND_VERSION_TWEAK + 0);
        TAppContext& ctx = AppContext();
        ctx.FileVersionText = v.FileVersionText;
        ctx.Version64 = v.Version64;
        ctx.BuildText = v.BuildText;
        ctx.VersionText = v.VersionText;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ReadVersionInfo: ") + whatText(e));
    }
}

bool InitMainIni()
{
    TAppContext& ctx = AppContext();
    const QString path = ctx.WorkDir + QStringLiteral("Marrowind.ini");
    try {
        QDir().mkpath(ctx.WorkDir);
        auto ini = std::make_unique<TMVIniFile>(path);
        // This write is the test of access: its exception leads to the error dialogs below.
        // MainIni is set only afterwards, so the context never receives a file that failed the
        // test.
        ini->WriteInteger(QStringLiteral("main"), QStringLiteral("inicheck"), 1);
        ctx.MainIni = std::move(ini);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitWorkFolder: ") + whatText(e));
    }
    const QString quoted = '"' + QDir::toNativeSeparators(path) + '"';
    MessageDlg2(
        QStringLiteral(
            "Приложение не может быть запущено, так как нет доступа или прав для записи в файл") // both languages
            + ' ' + quoted
            + QStringLiteral(".\n\nПроверьте владельца рабочей папки и права на запись в неё.\n\n") // both languages
            + QStringLiteral("The application can not be started because there is no access or rights to write "
                             "to the file ")
            + quoted + QStringLiteral(".\n\nCheck the owner of the work folder and the right to write to it."),
        mtError, mbOKOnly);
    MessageDlg2(QStringLiteral("Marrowind.ini not loaded!"), mtWarning, mbOKOnly);
    return false;
}

// Call it after the application object exists: on Unix QCoreApplication sets the C locale from the
// environment and would undo the setlocale here. QLocale's default covers Qt's locale-aware
// conversions, LC_NUMERIC those of the C library.
void SetNumberFormat()
{
    try {
        // Numbers are written and read with "." whatever the user's locale says.
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
        TAppContext& ctx = AppContext();
        // The separator is read off a sample: "1.1" has "." at index 1, so DecimalSep is "." and
        // AltDecimalSep ",".
        const QString sample = QString::number(1.1);
        ctx.DecimalSep = sample.size() > 1 ? sample.at(1) : QChar('.');
        ctx.AltDecimalSep = ctx.DecimalSep == ',' ? QChar('.') : QChar(',');
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FloatSet: ") + whatText(e));
    }
}

QString WebEngineCacheDir()
{
    return AppContext().WorkDir + QStringLiteral("cef/cache/");
}

void CacheReset()
{
    try {
        TAppContext& ctx = AppContext();
        if (!ctx.MainIni || !ReadMainBool(*ctx.MainIni, QStringLiteral("CacheReset")))
            return;
        // Cleared before anything is deleted, so a removal that fails or is cut short is not
        // repeated at every start.
        ctx.MainIni->WriteBool(Main, QStringLiteral("CacheReset"), false);
        // The trailing slash has to go before the link test: a path ending in "/" is resolved
        // through the link to the folder behind it.
        const QString cache = QDir::cleanPath(WebEngineCacheDir());
        const QFileInfo info(cache);
        if (info.isSymLink()) {
            // Only the link is ours to remove; what it points to may lie anywhere.
            QFile::remove(cache);
            return;
        }
        if (!info.isDir())
            return;
        // Canonical paths on both sides resolve links higher up as well: if "cef" links to /srv/x,
        // the target is /srv/x/cache and is refused. The slash at the end of root keeps
        // "/home/u/mw-old" from passing as part of "/home/u/mw".
        const QString root = withSlash(QFileInfo(ctx.WorkDir).canonicalFilePath());
        const QString target = info.canonicalFilePath();
        // A work folder that does not resolve gives an empty canonical path, which withSlash turns
        // into "/". That and a real root are refused by the length test, since every absolute path
        // would start with "/".
        if (root.size() <= 1 || !target.startsWith(root)) {
            LogError(TrShown(QStringLiteral("CacheReset: %1 лежит вне рабочей папки; ничего не удалено")).arg(cache));
            return;
        }
        if (!QDir(target).removeRecursively())
            LogError(TrShown(QStringLiteral("CacheReset: %1 удалена не полностью")).arg(cache));
        else
            AddMainLog(TrShown(QStringLiteral("CacheReset: %1 удалена")).arg(cache));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CacheReset: ") + whatText(e));
    }
}

void RemoveStartLeftovers()
{
    try {
        QDir work(AppContext().WorkDir);
        // Restart_Lang.bat is removed only together with the flag; without Restart.flag it stays.
        if (work.exists(QStringLiteral("Restart.flag"))) {
            work.remove(QStringLiteral("Restart.flag"));
            work.remove(QStringLiteral("Restart_Lang.bat"));
        }
        // QDir matches name filters without regard to case by default, so "~glh1.tmp" goes too.
        const QStringList temps = work.entryList({QStringLiteral("~GLH*.TMP")}, QDir::Files | QDir::Hidden);
        for (const QString& f : temps)
            work.remove(f);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RemoveStartLeftovers: ") + whatText(e));
    }
}

// Needs ReadVersionInfo to have run. Both old files go first, so with no version text no outdated
// ipub.txt is left behind.
void WhoRun()
{
    try {
        const TAppContext& ctx = AppContext();
        QDir work(ctx.WorkDir);
        work.remove(QStringLiteral("ipub.txt"));
        work.remove(QStringLiteral("icorp.txt"));
        if (ctx.FileVersionText.isEmpty())
            return;
        // The build number is the fourth part of the version, however many digits it has.
        const QString build = ctx.FileVersionText.section('.', 3, 3);
        QString error;
        // The failure is thrown so that it reaches the same log line as the other errors of this
        // function.
        if (!WriteFileAtomic(work.filePath(QStringLiteral("ipub.txt")), build.toUtf8() + "\r\n", &error))
            throw std::runtime_error(error.toStdString());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WhoRun: ") + whatText(e));
    }
}

// An exception still returns true and the start goes on, in Russian (0) if no language had been
// settled. Only a closed choice, an answer other than 0 or 1, stops it.
bool ChooseStartLang(ILanguageChoice& choice)
{
    TAppContext& ctx = AppContext();
    ctx.ProgramLang = 0;
    try {
        const int stored = ctx.MainIni ? ReadMainInt(*ctx.MainIni, QStringLiteral("Lang")) : -1;
        const TStartLang lang = ResolveStartLang(stored, ctx.Arguments);
        if (!lang.NeedsChoice) {
            ctx.ProgramLang = lang.Lang;
            return true;
        }
        const int chosen = choice.ChooseLanguage();
        if (chosen != 0 && chosen != 1)
            return false;
        // Set before the write, so a failed write loses only the stored value and this run keeps
        // the chosen language.
        ctx.ProgramLang = chosen;
        if (ctx.MainIni)
            ctx.MainIni->WriteInteger(Main, QStringLiteral("Lang"), chosen);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChooseStartLang: ") + whatText(e));
    }
    return true;
}

void BesideLanguage()
{
    TAppContext& ctx = AppContext();
    ctx.ProgramLang = 0;
    try {
        // Read only: the file belongs to the copy that holds the work folder.
        const QString file = ctx.WorkDir + QStringLiteral("Marrowind.ini");
        // A missing file leaves -1, the same value as a missing key, so ResolveStartLang treats
        // both alike.
        int stored = -1;
        if (QFileInfo(file).isFile()) {
            const TIniFile ini(file);
            stored = ini.ReadInteger(Main, QStringLiteral("Lang"), -1);
        }
        const TStartLang lang = ResolveStartLang(stored, ctx.Arguments);
        if (lang.NeedsChoice)
            return;
        LoadDictionary();
        SetDictionaryLang(lang.Lang);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("BesideLanguage: ") + whatText(e));
    }
}

QString SecondCopyQuestion()
{
    return LangText(QStringLiteral("Marrowind уже запущен. Хотите открыть несколько копий \nпрограммы?"),
        QStringLiteral("Marrowind is already running. Do you want to start another copy of program?"));
}

bool CheckSingleInstance(TSingleInstance& instance)
{
    try {
        const TAppContext& ctx = AppContext();
        // Without an open ini file the check counts as switched on.
        const bool onlyOne = !ctx.MainIni || ReadMainBool(*ctx.MainIni, QStringLiteral("OnlyOne"));
        if (!onlyOne)
            return true;
        if (instance.TryAcquire(200))
            return true;
        // A copy allowed by "yes" runs without holding the instance lock.
        return MessageDlg2(SecondCopyQuestion(), mtConfirmation, mbYesNo) == mrYes;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckSingleInstance: ") + whatText(e));
    }
    // Reached after an exception only: a check that cannot be made does not keep the program from
    // starting.
    return true;
}

bool DecideStart(ILanguageChoice& choice, TSingleInstance& instance, const std::function<bool()>& endRequested)
{
    TAppContext& ctx = AppContext();
    // The order matters: endRequested is asked after the language dialog, so an end requested
    // while it was open is noticed before the second question appears. Leaving here does not touch
    // KillOnExit.
    if (!ChooseStartLang(choice) || (endRequested && endRequested()))
        return false;
    SetDictionaryLang(ctx.ProgramLang);
    const bool runs = CheckSingleInstance(instance);
    // A second copy whose user answers "no" gets false, so its exit does not end the copy already
    // running, unless /EXT was given.
    ctx.KillOnExit = runs;
    return runs;
}

TExitPlan PlanExit(bool restartRequested, bool killOnExit, const TStartSwitches& sw, bool endedFromOutside)
{
    TExitPlan plan;
    // A copy ended by another copy (or by the session) ends nobody: the copy that asked does
    // that, once, and the end does not echo from copy to copy.
    plan.EndOtherCopies = !endedFromOutside && (sw.EXT || killOnExit);
    plan.Restart = !endedFromOutside && restartRequested;
    return plan;
}

QStringList RestartArguments(const QStringList& args)
{
    QStringList out;
    for (const QString& a : args) {
        // Whole arguments are compared, so "/eng" is dropped while "/W:/home/u/ENG" is kept.
        if (!isSwitch(a, "/ENG") && !isSwitch(a, "/RUS"))
            out << a;
    }
    return out;
}

// An /EXT copy that obtained the folder itself is not a run beside: it starts normally and ends
// the others through PlanExit.
bool RunsBeside(const TStartSwitches& sw, TWorkFolderLock::TResult taken)
{
    return sw.WHO || (sw.EXT && taken == TWorkFolderLock::TResult::InUse);
}

// The switches are copied, but processes is kept by reference and must outlive this object.
TBesideRun::TBesideRun(
    const TStartSwitches& sw, IOwnCopies& processes, const QString& exePath, qint64 selfPid, QObject* parent)
    : QObject(parent)
    , sw_(sw)
    , processes_(processes)
    , exePath_(exePath)
    , selfPid_(selfPid)
{
}

TBesideRun::~TBesideRun() = default;

void TBesideRun::Start()
{
    try {
        // The version is read first because WhoRun takes the build number from the context. An
        // error here does not stop the ending of the other copies below.
        if (sw_.WHO) {
            ReadVersionInfo();
            WhoRun();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WhoRun: ") + whatText(e));
    }
    // /WHO keeps KillOnExit (no question was asked), /EXT asks for the end itself.
    ender_ = new TOtherCopiesEnder(processes_, exePath_, selfPid_, TOtherCopiesEnder::DefaultHangMs, this);
    // done_ is set before the signal goes on, so a slot that asks Done() already gets true.
    connect(ender_, &TOtherCopiesEnder::Finished, this, [this] {
        done_ = true;
        Q_EMIT Finished();
    });
    ender_->Start();
}

void TBesideRun::Abandon()
{
    // Before Start there is no ender yet and the call does nothing.
    if (ender_)
        ender_->Abandon();
}

TOtherCopiesEnder::TOtherCopiesEnder(
    IOwnCopies& processes, const QString& exePath, qint64 selfPid, int hangMs, QObject* parent)
    : QObject(parent)
    , processes_(processes)
    , exePath_(exePath)
    , selfPid_(selfPid)
    , hangMs_(hangMs)
{
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TOtherCopiesEnder::Step);
}

void TOtherCopiesEnder::Start()
{
    try {
        const int64_t now = AppContext().Clock().MonotonicMs();
        startMs_ = now;
        for (const qint64 pid : processes_.List(exePath_)) {
            if (pid == selfPid_)
                continue;
            // The mark as it was before the request: only a change after it is an answer.
            const QByteArray before = processes_.Answer(pid);
            // Only a copy that was actually signalled becomes a target; one that could not be is
            // logged, then neither waited for nor killed.
            if (processes_.Terminate(pid)) {
                targets_ << pid;
                state_.insert(pid, TTarget{before, now, false});
                AddMainLog(TrShown(QStringLiteral("/EXT: копии %1 послан запрос на завершение")).arg(pid));
            } else {
                LogError(TrShown(QStringLiteral("/EXT: копии %1 не удалось послать сигнал")).arg(pid));
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TOtherCopiesEnder.Start: ") + whatText(e));
    }
    // With no targets the end is posted to the event loop, so Finished never fires inside Start.
    // After an exception in the loop, copies already signalled are still watched.
    if (targets_.isEmpty())
        QTimer::singleShot(0, this, &TOtherCopiesEnder::finish);
    else
        timer_.start();
}

void TOtherCopiesEnder::Step()
{
    if (done_)
        return;
    try {
        const int64_t now = AppContext().Clock().MonotonicMs();
        bool waiting = false;
        for (const qint64 pid : std::as_const(targets_)) {
            TTarget& t = state_[pid];
            if (t.Ended)
                continue;
            if (!processes_.IsRunning(pid)) {
                t.Ended = true;
                continue;
            }
            const QByteArray answer = processes_.Answer(pid);
            // Compared with the latest mark, not the first, so each further change restarts the
            // silence clock. It comes before the time test so that a fresh answer counts in the
            // same check. With hangMs 60000 and a last change at 5000 ms, the kill comes at the
            // first check from 65000 ms on.
            if (answer != t.Answer) {
                // Alive and closing: waited for, whatever its close takes.
                t.Answer = answer;
                t.LastSignMs = now;
            }
            if (now - t.LastSignMs >= hangMs_) {
                // Marked before the kill is tried, so a copy that cannot be killed does not hold
                // up the run either.
                t.Ended = true;
                if (processes_.Kill(pid))
                    AddMainLog(TrShown(QStringLiteral("/EXT: копия %1 не отвечала %2 с и была снята"))
                                   .arg(pid)
                                   .arg(hangMs_ / 1000));
                else
                    LogError(TrShown(QStringLiteral("/EXT: копию %1 не удалось снять")).arg(pid));
                continue;
            }
            waiting = true;
        }
        // Counted from Start and not from the last answer, so it also bounds the wait for a copy
        // that keeps answering: 600000 ms is ten minutes.
        if (waiting && now - startMs_ >= WaitLimitMs) {
            for (const qint64 pid : std::as_const(targets_))
                if (!state_[pid].Ended)
                    AddMainLog(TrShown(QStringLiteral("/EXT: копия %1 ещё закрывается; её больше не ждут")).arg(pid));
            waiting = false;
        }
        if (waiting)
            return;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TOtherCopiesEnder.Step: ") + whatText(e));
    }
    // Also reached after an exception: the wait ends rather than failing again at every tick.
    finish();
}

// Requests already sent are not taken back; the signalled copies go on closing by themselves.
void TOtherCopiesEnder::Abandon()
{
    if (done_)
        return;
    AddMainLog(TrShown(QStringLiteral("/EXT: этой копии велено завершиться; другие копии больше не ждут")));
    finish();
}

// Start's posted call, Step and Abandon all end here, and the done_ test lets only the first
// through. done_ is set before the signal, so a slot that calls Step or Abandon returns at once
// and Finished is not repeated.
void TOtherCopiesEnder::finish()
{
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    Q_EMIT Finished();
}
