#pragma once
// The process-wide values of the program (work folder, clock, settings files, shared lists,
// log settings) in one object. The program creates one at start; each test creates a fresh
// one on a temporary work folder. Modules reach it through AppContext().
//
// Modules add their process-wide values here as members rather than as globals, so that a
// test's fresh context starts from defaults.
//
// The context sits at the bottom of the include order (model/), so every layer can use it.
// Values whose types a higher layer defines (the services, the quote grids' subscriptions,
// the program settings, the dictionary) are held through TPartPtr: this header knows only
// their names; the layer that defines a type makes the object on first use in its own .cpp
// (see the accessors below) and hands over how to free it.
#include "model/mn_Clock.h"
#include "model/mn_PartPtr.h"
#include "model/mn_ShellWindows.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TDictionary;
class TMVIniFile;
class TTimeState;
class TSymbolModel;
class TServiceGlobals;
class TQuoteGrids;
struct TProgramConfig;
class IMainLogSink;
class ISound;
class IProcessControl;
class TSrQBase;
class IHistoryDownload;

class TAppContext {
public:
    /// Makes this the current context. workDir gets a trailing "/".
    explicit TAppContext(const QString& workDir, std::unique_ptr<IClock> clock = nullptr);
    ~TAppContext();
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    /// The work folder, absolute, with a trailing "/".
    QString WorkDir;
    /// Wall and monotonic clocks (a TSystemClock unless a test injects one).
    IClock& Clock() const { return *clock_; }
    /// Replaces the clock (tests).
    void SetClock(std::unique_ptr<IClock> clock);

    /// Time offsets, zones and the trading week (model/mn_Time.h).
    TTimeState& Time();
    /// Quote database tuning, in seconds: between two unload-and-save passes of the store's
    /// owner, and how long a day's bars stay in memory unused (RestoreUnloadDefaults).
    float UnloadInterval = 3.0f;
    float UnloadIdleLimit = 3.0f;

    /// Log files are written only while LogSave is set; LogSize is a log file's byte limit
    /// (51200..52428800, otherwise 10485760); LogMode 0 minimum, 1 normal, 2 maximum.
    bool LogSave = true;
    int LogSize = 10485760;
    int LogMode = 1;
    /// WriteLog's keep flag, shared by all its callers (see WriteLogFile).
    bool LogSharedKeep = false;
    /// The build text that ends every error-log line.
    QString BuildText;
    /// The log panel while it exists (not owned): the window sets it, and clears it before it goes.
    IMainLogSink* MainLogSink = nullptr;
    /// Sounds and process start (Linux implementations unless a test replaces them).
    ISound& Sound() const { return *sound_; }
    void SetSound(std::unique_ptr<ISound> sound);
    IProcessControl& Processes() const { return *processes_; }
    void SetProcesses(std::unique_ptr<IProcessControl> processes);
    /// The History Database service while it exists (SrQBase()).
    QPointer<TSrQBase> SrQBase;
    /// The history download service while it exists (not owned: it clears this before it goes).
    IHistoryDownload* HistoryDownload = nullptr;

    /// Symbols, synonyms and their indexes (SymbolList, SymbolIndex, SynonymList).
    TSymbolModel& Symbols() const { return *symbols_; }
    /// The services and the framework's shared values (ServiceList, NewServiceID, ...):
    /// services/sr_Object.h; made on first use there. The context frees them first of all.
    TServiceGlobals& Services() const;
    /// Whether the services' shared values exist yet (nothing to clear otherwise).
    bool HasServices() const { return static_cast<bool>(services_); }
    /// The quote grids' subscriptions (shell/mn_QuotesOperations.h; made on first use there).
    TQuoteGrids& QuoteGrids() const;
    /// The program's clock in whole seconds since this context began, on the monotonic clock.
    /// Services compare it for pings, idle times and waits.
    int64_t TickCounter() const;

    /// Interface language: 0 Russian, 1 English ([Main] Lang).
    int ProgramLang = 0;
    /// Set once when the close sequence starts; never cleared.
    bool AppClosing = false;
    /// Set when the desktop session ends (log-off, shutdown).
    bool WindowsLogoff = false;
    /// The message dialog, progress windows, help and kept-on-top windows as core code sees them.
    TShellWindows Windows;

    static TAppContext* Current();

    // Start values of the process frame.
    /// The command line without the program name, as given.
    QStringList Arguments;
    /// Marrowind.ini and Marrowind.sym of the work folder (MainIni is empty when its write
    /// test failed).
    std::unique_ptr<TMVIniFile> MainIni;
    std::unique_ptr<TMVIniFile> SymIni;
    QString FileVersionText;
    int64_t Version64 = 0;
    QString VersionText;
    /// The dictionary of shown texts (empty until loaded; shell/mn_Lang.h).
    TPartPtr<TDictionary> Dictionary;
    QString MainFont = QStringLiteral("Arial");
    int MainFontSize = 8;
    /// The [Main] settings of the settings dialog (model/mn_ProgramConfig.h), made on first use
    /// with the defaults of a new installation.
    TProgramConfig& Config() const;
    /// Whether this copy ran the main window.
    bool KillOnExit = true;
    /// At exit the program starts itself again.
    bool RestartRequested = false;
    /// -1 when the web engine is missing or could not start, else 0. The program sets it at
    /// start; a context without a program (tests, tools) has no browser.
    int NoBrowser = -1;
    QChar DecimalSep = '.';
    QChar AltDecimalSep = ',';

private:
    std::unique_ptr<IClock> clock_;
    std::unique_ptr<TTimeState> time_;
    std::unique_ptr<ISound> sound_;
    std::unique_ptr<IProcessControl> processes_;
    std::unique_ptr<TSymbolModel> symbols_;
    // Made by the accessors' definitions in the layers that define the types.
    mutable TPartPtr<TServiceGlobals> services_;
    mutable TPartPtr<TQuoteGrids> quoteGrids_;
    mutable TPartPtr<TProgramConfig> config_;
    int64_t tickOriginMs_ = 0;
    TAppContext* previous_ = nullptr;
};

/// The current context; a program or test that has none is a programming error.
TAppContext& AppContext();
/// Whether a context exists (routines that may run before start-up check this).
bool HasAppContext();
