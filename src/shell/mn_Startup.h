#pragma once
// The process frame without its windows: the command line, the work folder, the version texts,
// the number format, the start-up clean-ups, the language of the run, the single-instance check
// and the exit actions. The windows' part (the main window and the message loop) is in
// gui/shell/mn_Run.
#include "platform/mn_WorkFolderLock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>

class ILanguageChoice;
class IOwnCopies;
class TOtherCopiesEnder;
class TSingleInstance;

/// The switches of the command line. Every switch is a whole argument matched without regard to
/// case; "/W:" begins one (so "/W:/home/u/ext" is a work folder, not /EXT). NA alone is found
/// anywhere in an argument but a work folder (NoAutoStartRequested).
struct TStartSwitches {
    bool WD = false;
    bool WHO = false;
    bool EXT = false;
    bool NOSKIN = false;
    bool NA = false;
    bool TSPORT = false;
    /// The folder of the first non-empty "/W:" argument, as given (case kept).
    QString WorkFolder;
    /// The first of /ENG (1) and /RUS (0); -1 for neither.
    int Lang = -1;

    /// args excludes the program name.
    static TStartSwitches Parse(const QStringList& args);
};

/// What the work-folder choice depends on besides the switches.
struct TWorkFolderEnv {
    /// The program file's folder.
    QString ProgramDir;
    /// The current folder.
    QString CurrentDir;
    /// Whether the program's folder can be written to.
    bool ProgramDirWritable = true;
    /// The work folder when the program's folder cannot be written to.
    QString FallbackDir;
};
/// The environment of this process.
TWorkFolderEnv SystemWorkFolderEnv();
/// The work folder, absolute, with a trailing "/": "/W:<folder>" (relative to the current
/// folder), else "/WD" (the current folder, unless that is the root and not the program's
/// folder), else the program's folder when writable, else the fallback folder.
QString ResolveWorkFolder(const TStartSwitches& sw, const TWorkFolderEnv& env);

/// The text a copy shows when another copy holds its work folder (in both languages: the
/// language of the run is in the work folder's settings, which this copy does not read).
QString WorkFolderInUseText(const QString& workDir);
/// Acts on the work-folder lock taken at the start: a folder another copy holds is said
/// plainly (the message dialog) and false is returned, nothing of the folder read or written;
/// a folder that cannot be locked here is said on the standard error and the copy runs.
bool WorkFolderTaken(const TWorkFolderLock& lock, TWorkFolderLock::TResult taken);

/// Version texts of a four-part version.
struct TVersionInfo {
    QString FileVersionText;
    int64_t Version64 = 0;
    QString BuildText;
    QString VersionText;
    int Build = 0;
};
TVersionInfo MakeVersionInfo(int major, int minor, int release, int build);
/// Puts this build's version into the context.
void ReadVersionInfo();

/// Opens Marrowind.ini of the work folder into the context and tests that it can be written.
/// On failure shows the two-language error and "Marrowind.ini not loaded!" (the message dialog)
/// and returns false.
bool InitMainIni();
/// The decimal point is "." whatever the user's locale; sets DecimalSep and AltDecimalSep.
void SetNumberFormat();
/// The web engine's cache folder inside the work folder.
QString WebEngineCacheDir();
/// With [Main] CacheReset set: stores it as false and removes the web engine's cache folder
/// (never anything outside the work folder). Run before the web engine starts.
void CacheReset();
/// Removes what earlier runs may have left: Restart.flag, Restart_Lang.bat and ~GLH*.TMP.
void RemoveStartLeftovers();
/// A /WHO run: replaces ipub.txt with the build number and deletes icorp.txt.
void WhoRun();
/// The language of this run into the context: [Main] Lang, asked at the first start (and
/// stored), then /ENG or /RUS. False when the user closed the choice without an answer.
bool ChooseStartLang(ILanguageChoice& choice);
/// The question a second copy asks, in the program's language.
QString SecondCopyQuestion();
/// With [Main] OnlyOne (default on): takes the instance lock, waiting 200 ms; when another copy
/// holds it, asks whether to run anyway (the message dialog). True when this copy runs.
bool CheckSingleInstance(TSingleInstance& instance);

/// The start's two questions: the language (ChooseStartLang, then the dictionary follows it)
/// and, when it was answered and no end was asked for (endRequested, may be empty), the second
/// copy (CheckSingleInstance). True when this copy runs its window. KillOnExit becomes whether it
/// runs once the language was chosen; a copy that ends at the language question keeps it.
bool DecideStart(ILanguageChoice& choice, TSingleInstance& instance, const std::function<bool()>& endRequested);

/// What happens after the main window's loop ends (and after a run that opened no window).
struct TExitPlan {
    /// /EXT, or KillOnExit (a /WHO run, a copy that ran its window or ended at the language
    /// question): end the other copies of this user. Never for a copy that was itself ended from
    /// outside (by another copy or the session): it asks nobody else to end.
    bool EndOtherCopies = false;
    /// Start the program again (after the instance lock is released); not when the copy was
    /// ended from outside.
    bool Restart = false;
};
TExitPlan PlanExit(bool restartRequested, bool killOnExit, const TStartSwitches& sw, bool endedFromOutside);
/// The arguments of a restart: the original ones without /ENG and /RUS, so that the stored
/// language (just changed by the user) decides.
QStringList RestartArguments(const QStringList& args);

/// Whether this start is a run beside the program that needs neither the settings files nor a
/// window: every /WHO run, and an /EXT run whose work folder another copy holds. Such a run
/// shows no "work folder in use" error.
bool RunsBeside(const TStartSwitches& sw, TWorkFolderLock::TResult taken);
/// The language of a run beside the program: [Main] Lang of the work folder's Marrowind.ini (read,
/// never written) with /ENG and /RUS as at a start, and the dictionary; Russian while the stored
/// language is none of the two.
void BesideLanguage();
/// The run beside the program: /WHO writes ipub.txt (RunWho); then the other copies of this user
/// are ended (TOtherCopiesEnder) and Finished is the end of the run. Of the work folder only the
/// interface language is read (BesideLanguage); the lines of the run go to the work folder's main
/// log in that language.
class TBesideRun : public QObject {
    Q_OBJECT
public:
    TBesideRun(const TStartSwitches& sw, IOwnCopies& processes, const QString& exePath, qint64 selfPid,
        QObject* parent = nullptr);
    ~TBesideRun() override;
    /// Starts the run; Finished comes from the event loop.
    void Start();
    /// Asked to end from outside: the other copies are no longer waited for.
    void Abandon();
    bool Done() const { return done_; }

Q_SIGNALS:
    void Finished();

private:
    TStartSwitches sw_;
    IOwnCopies& processes_;
    QString exePath_;
    qint64 selfPid_;
    TOtherCopiesEnder* ender_ = nullptr;
    bool done_ = false;
};

/// Ends the other copies of this program of this user: SIGTERM to each, then waits while they
/// close. A copy that answers (its answer mark changes, IOwnCopies::Answer) runs its close
/// sequence and is never killed while it does so; only a copy that has not answered for hangMs
/// (hung, or never answering at all) is killed. A copy still answering after waitLimitMs is left
/// running and no longer waited for. Driven by a timer; Finished() fires once at the end.
class TOtherCopiesEnder : public QObject {
    Q_OBJECT
public:
    /// Long enough for any close: each service's stop is bounded to a few seconds, and a copy
    /// that closes answers every second anyway.
    static constexpr int DefaultHangMs = 60000;
    static constexpr int DefaultWaitLimitMs = 600000;

    TOtherCopiesEnder(IOwnCopies& processes, const QString& exePath, qint64 selfPid, int hangMs = DefaultHangMs,
        QObject* parent = nullptr);
    /// Signals the copies and starts the timer (Finished at once when there are none).
    void Start();
    /// One check: finishes when all have ended, kills those silent for hangMs.
    void Step();
    /// This copy was asked to end itself: stops waiting, kills nobody, finishes.
    void Abandon();
    bool Done() const { return done_; }
    /// The copies signalled at Start.
    const QList<qint64>& Targets() const { return targets_; }
    int WaitLimitMs = DefaultWaitLimitMs;

Q_SIGNALS:
    void Finished();

private:
    void finish();

    struct TTarget {
        QByteArray Answer;
        int64_t LastSignMs = 0;
        bool Ended = false;
    };
    IOwnCopies& processes_;
    QString exePath_;
    qint64 selfPid_;
    int hangMs_;
    int64_t startMs_ = 0;
    QList<qint64> targets_;
    QHash<qint64, TTarget> state_;
    QTimer timer_;
    bool done_ = false;
};
