/*
 * Answers market data requests that reach the service through the TradeStation SDK library. The
 * library's C callbacks record each request in the store Requests, under a lock, and send no data
 * themselves. Two 50 ms timers later take the requests out and answer them with packed snapshots,
 * symbol and exchange lists, bars or ticks, while QuoteProcess() passes live quotes to the
 * subscribed ids. Start() checks the installation and Start_SDK() loads the library and starts the
 * timers; Stop() undoes this and drops unfinished work. A large tick file is read in steps between
 * event loop passes, and queued history requests wait behind it. The rest finds, activates and
 * launches TradeStation itself.
 */
#include "feeds/sr_TS.h"

#include "feeds/sr_GlobalServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "platform/mn_ProcessControl.h"
#include "platform/pl_FileVersion.h"
#include "platform/pl_IniRegistry.h"
#include "platform/pl_LargeBuffer.h"
#include "platform/pl_ProcessList.h"
#include "platform/pl_TsSdk.h"
#include "services/sr_FeedHooks.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSize>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The pointer is a QPointer, so srTS() gives null once the service is destroyed instead of a
// dangling address. It lives inside a function, so it is created at first use whatever the order
// of static initialisation.
QPointer<TsrTS>& current()
{
    static QPointer<TsrTS> p;
    return p;
}

// The SDK's callbacks reach the store of the one service through this route. The route's lock
// is held for the whole callback, so the store cannot go while a callback uses it.
std::mutex routeLock;
// Null while no service exists; a callback that arrives then does nothing. Read and written under
// routeLock only.
TTsRequests* route = nullptr;

// Copies the name at once, so the store does not depend on the SDK's memory after the callback
// returns. A null pointer gives an empty string, and a buffer with no terminator gives
// TsSymbolBufferSize characters.
QString symbolText(const char* symbol)
{
    if (!symbol)
        return QString();
    // At most one symbol buffer is read.
    const void* end = std::memchr(symbol, 0, TsSymbolBufferSize);
    const qsizetype n = end ? static_cast<const char*>(end) - symbol : TsSymbolBufferSize;
    return QString::fromLatin1(symbol, n);
}

// Like the callbacks below, it records the request and returns; the answer comes from the timers
// or from QuoteProcess(). Exceptions are swallowed here because they must not unwind into the
// library's C code.
extern "C" void cbRealTime(int32_t id, const char* symbol)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->R_REALTIME(id, symbolText(symbol));
    } catch (...) {
    }
}
// The request pointer is handed on unread; R_HISTORY takes what it needs from it while the
// callback is still running.
extern "C" void cbHistory(int32_t id, const char* symbol, const void* request)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->R_HISTORY(id, symbolText(symbol), request);
    } catch (...) {
    }
}
extern "C" void cbSnapshot(int32_t id, const char* symbol)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->S_SNAPSHOT(id, symbolText(symbol));
    } catch (...) {
    }
}
extern "C" void cbSymbolList(int32_t id, const char* symbol)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->S_SYMBOLLIST(id, symbolText(symbol));
    } catch (...) {
    }
}
extern "C" void cbExchangeList(int32_t id, const char*)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->S_EXCHANGELIST(id);
    } catch (...) {
    }
}
extern "C" void cbStopRealTime(int32_t id, const char* symbol)
{
    std::lock_guard lock(routeLock);
    try {
        if (route)
            route->S_REALTIME(id, symbolText(symbol));
    } catch (...) {
    }
}

// Paths relative to WorkDir. Start() looks for them and logs those that are absent, but a missing
// file does not by itself end the start.
const char* const HelperFiles[] = {"CacheServer.Activator.SBS.x.exe", "RTSoft.TSx.Activator.exe",
    "CacheServer.Client.TSx.dll", "CacheServer.SBS9.x.dll", "CacheServer.Client.TS91x.dll", "CacheServer.SBS91.x.dll",
    "RTSoft.TSx.CalLib.dll", "RTSoft.TSx.Support.dll", "RTSoft.SDK.TSx.dll", "RTSoft.SDK.TS9x.dll", "ODS/ods.fcb",
    "ODS/ods.scb", "ODS/ts2ts.fcb"};

// A kind of request is answered after its callbacks have been silent for this long, so that a
// burst is taken together and not in the middle.
constexpr int64_t QuietMs = 10;
// Upper limit on the records in a symbol list answer when the request names no known symbol.
constexpr int MaxSymbolList = 200;

// Rounds up to a whole minute and leaves whole minutes alone: 90000 ms has a rest of 30000 and
// becomes 120000. For negative times % gives a negative rest, so subtracting it already rounds up:
// -90000 becomes -60000 with no minute added.
TDateTime roundedUpMinute(TDateTime t)
{
    const int64_t ms = DateTimeToMs(t);
    const int64_t rest = ms % MSecsPerMinute;
    return MsToDateTime(rest == 0 ? ms : ms - rest + (ms > 0 ? MSecsPerMinute : 0));
}

} // namespace

TsrTS* srTS()
{
    return current().data();
}

// Sets up settings, the callback route and the timers, but loads no library and leaves the timers
// stopped; that is the work of Start_SDK(). The starter lambda and the route both point into this
// object, so the destructor has to take both back.
TsrTS::TsrTS()
    : Sdk(std::make_unique<TQLibraryTsSdk>())
    , Registry(std::make_unique<TIniRegistry>(TIniRegistry::DefaultFileName()))
    , ProcessList(std::make_unique<TLinuxProcessList>())
{
    current() = this;
    TradeStationSupported = TradeStationRunsHere();
    ExePath = QCoreApplication::applicationFilePath();
    NeedData = 1;
    OnlyOne = true;
    Default(QString(), QString());
    svBool(&DataSrc, QStringLiteral("DataSrc"), true);
    svBool(&RunTS, QStringLiteral("RunTS"), true);
    svBool(&RunTSReq, QStringLiteral("RunTSReq"), true);
    svStr(&TSParam, QStringLiteral("TSParam"), QString());
    svBool(&Port, QStringLiteral("Port"), false);
    TIniFile& ini = Ini();
    NoSpread = ini.ReadBool(Sini, QStringLiteral("NoSpread"), false);
    // Written back at once, so that the key stands in the ini file even when it was missing and
    // the default was used.
    ini.WriteBool(Sini, QStringLiteral("NoSpread"), NoSpread);
    TMS = ini.ReadInteger(Sini, QStringLiteral("TMS"), 2);
    TMSShift = ini.ReadBool(Sini, QStringLiteral("TMSShift"), true);
    TMSShift = false;
    // Checked after the settings are read, so /TSPORT on the command line, in any letter case,
    // wins over a stored Port of false.
    for (const QString& a : AppContext().Arguments) {
        if (a.compare(QLatin1String("/TSPORT"), Qt::CaseInsensitive) == 0)
            PortForced = true;
    }
    if (PortForced)
        Port = true;
    DebugSDK = ini.ReadBool(QStringLiteral("Main"), QStringLiteral("DebugSDKX"), false);

    // The store measures quiet time with the same monotonic clock that the timer passes use, so
    // the two can be compared and a change of the wall clock does not matter.
    Requests.Now = [] { return AppContext().Clock().MonotonicMs(); };
    // The starter may be called at any moment, so it checks for itself that the service is running
    // and that RunTS allows a launch.
    SetTradeStationStarter([this] {
        if (Status == 1 && RunTS)
            StartTS();
    });
    {
        std::lock_guard lock(routeLock);
        route = &Requests;
    }
    TimerData.setInterval(50);
    TimerHist.setInterval(50);
    connect(&TimerData, &QTimer::timeout, this, &TsrTS::TimerDataPass);
    connect(&TimerHist, &QTimer::timeout, this, &TsrTS::TimerHistPass);
    // Said in the grid from the start, not only after a start attempt.
    if (!AvailableHere())
        SetComment(NotAvailableText());
}

// Port mode or a supported platform is enough by itself. Otherwise TradeStation counts as present
// when the registry leads to an OrPlat.exe whose version can be read; the version number is not
// judged here.
bool TsrTS::AvailableHere() const
{
    if (Port || TradeStationSupported)
        return true;
    uint64_t version = 0;
    const QString orPlat = OrPlatPath();
    return !orPlat.isEmpty() && ReadFileVersion(orPlat, version);
}

TsrTS::~TsrTS()
{
    // The starter is removed unless another service has become the current one since, because then
    // the starter registered is that service's.
    if (current() == this || current().isNull())
        SetTradeStationStarter(nullptr);
    TimerData.stop();
    TimerHist.stop();
    {
        // Waits for a callback in progress and then cuts the route. The lock is released before
        // Unload(), so a callback that is still waiting for it can get through, find a null route
        // and return while the library is shut down.
        std::lock_guard lock(routeLock);
        if (route == &Requests)
            route = nullptr;
    }
    if (Sdk)
        Sdk->Unload();
    lgd(QStringLiteral("Ok: FormDestroy"));
}

int64_t TsrTS::monotonicMs() const
{
    return AppContext().Clock().MonotonicMs();
}

size_t TsrTS::HistoryRecordsCapacity() const
{
    return records_ ? records_->Capacity() : 0;
}

// A History function set on the object takes precedence over the global source. The result may be
// null, which answerHistory() checks.
IHistorySource* TsrTS::history() const
{
    return History ? History() : HistorySource();
}

void TsrTS::lgx(const QString& s)
{
    if (DebugSDK)
        lg(s);
}

// Callbacks leave their messages in the store, and this moves them to the log from the service's
// own passes. Ordinary lines go through lgx(), so they are dropped unless DebugSDK is on.
void TsrTS::flushCallbackLog()
{
    const QStringList lines = Requests.TakeLogLines();
    for (const QString& l : lines)
        lgx(l);
    // A failure inside a callback is an error of the service, debug mode or not.
    for (const QString& l : Requests.TakeErrorLines())
        Eo(Caption + QLatin1Char('.') + l);
}

// Takes the folder of the server program registered for the document class and puts OrPlat.exe in
// it: a value that maps to /ts/Program/x.exe gives /ts/Program/OrPlat.exe. An empty result means
// that no usable registration was found; a path returned here need not exist, so callers test the
// file themselves.
QString TsrTS::OrPlatPath() const
{
    try {
        TRegValue v;
        if (!Registry
            || !Registry->ReadValue(TRegRoot::ClassesRoot,
                QStringLiteral("ORWAccountFut.Document\\protocol\\StdFileEditing\\server"), QString(), v)
            || v.kind != TRegValue::Kind::String || v.text.trimmed().isEmpty())
            return QString();
        const QString server = LocalPath(v.text.trimmed());
        return QFileInfo(server).absolutePath() + QStringLiteral("/OrPlat.exe");
    } catch (const std::exception& e) {
        // The method is const but Eo() is not, hence the cast.
        const_cast<TsrTS*>(this)->Eo(Caption + QStringLiteral(".RegPlatCheck: ") + whatText(e));
        return QString();
    }
}

// Continuing the path above, /ts/Program/OrPlat.exe gives /ts/MyWork/CWRKArea.wrk. The file is not
// checked here.
QString TsrTS::WorkAreaPath(const QString& orPlatPath)
{
    // TradeStation's root is the parent of the folder that holds OrPlat.exe.
    QDir root = QFileInfo(orPlatPath).absoluteDir();
    root.cdUp();
    return root.absolutePath() + QStringLiteral("/MyWork/CWRKArea.wrk");
}

// The process id is dropped, so callers cannot wait for the program or end it through this call.
// On failure the reason is in error.
bool TsrTS::startProgram(const QString& program, const QStringList& args, const QString& dir, QString& error)
{
    qint64 pid = 0;
    return AppContext().Processes().Start(program, args, dir, error, pid);
}

// Has three outcomes: the SDK is started, or the service stops because TradeStation cannot be here
// at all, or it stops and offers the setup link because TradeStation is too old or not yet
// installed. An exception also ends in Stop(), so a failed start does not leave the service
// running.
void TsrTS::Start()
{
    TService::Start();
    try {
        // A TradeStation found since the service was made: the note of its absence goes.
        if (FComment == NotAvailableText() && AvailableHere())
            SetComment(QString());
        uint64_t version = 0;
        const QString orPlat = OrPlatPath();
        const bool hasVersion = !orPlat.isEmpty() && ReadFileVersion(orPlat, version);
        // Port mode needs neither a registry entry nor an accepted version.
        if (Port || (hasVersion && TsVersionAccepted(version))) {
            const QString wd = AppContext().WorkDir;
            for (const char* f : HelperFiles) {
                // Names are joined to WorkDir without a separator throughout, so WorkDir must end
                // with one.
                const QString path = wd + QLatin1String(f);
                if (!QFileInfo::exists(path))
                    lg(TrShown(QStringLiteral("Не найден файл: %1. Требуется переустановка Marrowind.")).arg(path));
            }
            QString text;
            if (!CheckVC(text, true)) {
                lg(text);
                Stop();
                // Set after Stop(), because Stop() can clear the comment through tickAbandon() and
                // the reason has to stay visible.
                SetComment(text);
                return;
            }
            Start_SDK();
        } else if (!hasVersion && !TradeStationSupported) {
            // No TradeStation, and none can be installed here: no version to ask for.
            const QString text = NotAvailableText();
            lg(text);
            Stop();
            SetComment(text);
        } else {
            const QString text
                = TrShown(QStringLiteral("Для работы сервиса требуется активная версия TradeStation %1 или выше."))
                      .arg(QStringLiteral("9.1"));
            lg(text);
            Stop();
            SetComment(text);
            Q_EMIT SetupLinkRequested();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
        Stop();
    }
}

// Tells whether the Visual C++ runtime is in place and puts either OK or a text for the user into
// text. Start() passes mayInstall as true; Stop() and ApplyActivation() pass false, so for them a
// missing runtime simply means that the activator is not run.
bool TsrTS::CheckVC(QString& text, bool mayInstall)
{
    try {
        // Where the runtime is not needed, or in Port mode, the system folder is not looked at and
        // may be empty.
        if (!RuntimeNeeded || Port) {
            text = QStringLiteral("OK");
            return true;
        }
        if (SystemFolder.isEmpty() || !QFileInfo(SystemFolder).isDir()) {
            text = TrShown(QStringLiteral("Ошибка получения пути к папке ..\\system32\\."));
            return false;
        }
        if (QFileInfo::exists(SystemFolder + QStringLiteral("/mfc100.dll"))) {
            text = QStringLiteral("OK");
            return true;
        }
        const QString installer = AppContext().WorkDir + QStringLiteral("vcredist_x86.exe");
        if (mayInstall && QFileInfo::exists(installer)) {
            QString error;
            if (!startProgram(installer, {QStringLiteral("/q")}, AppContext().WorkDir, error))
                lg(QStringLiteral("vcredist_x86.exe: ") + error);
            text = QStringLiteral("OK");
            return true;
        }
        text = TrShown(QStringLiteral("Для работы с TradeStation необходима библиотека Microsoft Visual C++ 2010. "
                                      "Требуется установка vcredist_x86.exe"));
        return false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CheckVC: ") + whatText(e));
        text = whatText(e);
        return false;
    }
}

// Chooses the SDK generation, writes the registry values, runs the activator, then loads the
// library and registers the callbacks. Trouble with the registry, the time-out or the activator is
// logged and the start goes on; a failure to load, initialise or register any needed callback ends
// in Stop() and false.
bool TsrTS::Start_SDK()
{
    try {
        Requests.wSDK.store(false);
        // Generation 1 stays in force when no file version can be read. SVer then decides the
        // library, activator and registry key below, the callbacks registered and the layout of
        // symbol records.
        SVer = 1;
        QString build;
        if (Port) {
            SVer = 2;
            build = QStringLiteral("build 12880 ");
        } else {
            uint64_t version = 0;
            const QString orPlat = OrPlatPath();
            if (!orPlat.isEmpty() && ReadFileVersion(orPlat, version)) {
                // The build is the low 16 bits of the version: one that ends in hexadecimal 3250
                // gives 12880.
                const int b = int(uint16_t(version));
                build = QStringLiteral("build %1 ").arg(b);
                SVer = TsSdkVersionOfBuild(b);
            }
        }
        if (SVer == 1) {
            SDK_DLL = QStringLiteral("RTSoft.SDK.TSx.dll");
            SDK_Activator = QStringLiteral("CacheServer.Activator.SBS.x.exe");
            SDKKey = QStringLiteral("Software\\RTSoft\\SDK\\TSx");
        } else {
            SDK_DLL = QStringLiteral("RTSoft.SDK.TS9x.dll");
            SDK_Activator = QStringLiteral("RTSoft.TSx.Activator.exe");
            SDKKey = QStringLiteral("Software\\RTSoft\\SDK\\TS91x");
        }
        const QString wd = AppContext().WorkDir;

        try {
            const QString failed = TrShown(QStringLiteral("Ошибка установки пути автозапуска Marrowind."));
            if (!Registry->WriteValue(
                    TRegRoot::CurrentUser, SDKKey, QStringLiteral("path"), TRegValue::String(ExePath)))
                lgd(failed);
            // Read back because the SDK key must hold this program's path; a value that did not
            // stick is reported as an error even if the write claimed success.
            TRegValue back;
            if (!Registry->ReadValue(TRegRoot::CurrentUser, SDKKey, QStringLiteral("path"), back)
                || back.text != ExePath)
                LogError(QStringLiteral("SDK: ") + failed);
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".RegSet: ") + whatText(e));
        }

        try {
            TIniFile& ini = Ini();
            // The clamped value is written back, so the ini file shows what is in force, and then
            // goes to the option keys of both generations whichever one was chosen.
            const int timeOut
                = ClampTsTimeOut(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 50));
            ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), timeOut);
            for (const char* key : {"Software\\RTSoft\\SDK\\TSx\\Options", "Software\\RTSoft\\SDK\\TS91x\\Options"})
                Registry->WriteValue(TRegRoot::CurrentUser, QLatin1String(key), QStringLiteral("SendTimeOut"),
                    TRegValue::DWord(uint32_t(timeOut)));
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".TSTimeOut: ") + whatText(e));
        }

        try {
            const QString activator = wd + SDK_Activator;
            if (QFileInfo::exists(activator)) {
                QString error;
                startProgram(QStringLiteral("killtask"), {activator}, wd, error);
                if (!startProgram(activator, {QStringLiteral("/ACTSILENT"), wd}, wd, error))
                    Eo(Caption + QStringLiteral(".Act.exe: ") + error);
                else
                    lgd(Port ? QStringLiteral("Started: ") + activator + QStringLiteral(" /ACTSILENT ") + wd
                             : QStringLiteral("Started: ") + SDK_Activator);
            } else {
                lgd(QStringLiteral("Не найден файл: ") + activator);
            }
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".Act.exe: ") + whatText(e));
        }

        // A library from an earlier start may still be loaded. The timers stop and it is unloaded
        // before the new path is loaded, so no pass runs against a half-replaced library.
        TimerData.stop();
        TimerHist.stop();
        Sdk->Unload();
        isInitialized = false;
        const QString libPath = wd + SDK_DLL;
        lgd(QStringLiteral("Загрузка: ") + libPath);
        QString loadError;
        if (!Sdk->Load(libPath, loadError, SVer == 1)) {
            // A library that cannot be loaded, or lacks a function, is a failed initialisation.
            lg(Caption + QStringLiteral("Start SDK error 01: ") + loadError);
        } else {
            // Assumed good from here and turned off by any failure. A refused callback does not
            // end the loop, so the log shows every one that failed.
            isInitialized = true;
            if (Sdk->SdkInitialize() == 0) {
                lg(QStringLiteral("Start SDK error 02"));
                isInitialized = false;
            } else {
                struct Reg {
                    int option;
                    void* cb;
                    bool v1Only;
                };
                const Reg regs[] = {{23, reinterpret_cast<void*>(&cbRealTime), false},
                    {19, reinterpret_cast<void*>(&cbHistory), false}, {32, reinterpret_cast<void*>(&cbSnapshot), false},
                    {33, reinterpret_cast<void*>(&cbSymbolList), false},
                    {34, reinterpret_cast<void*>(&cbExchangeList), true},
                    {20, reinterpret_cast<void*>(&cbStopRealTime), false}};
                // Error numbers follow the position in the table, from 04 for the first entry to
                // 09 for the last. A skipped entry still advances the counter, so a failure of the
                // last callback is 09 in both generations.
                int n = 4;
                for (const Reg& r : regs) {
                    if (r.v1Only && SVer != 1) {
                        ++n;
                        continue;
                    }
                    if (Sdk->SetOption(r.option, r.cb) == 0) {
                        lg(QStringLiteral("Start SDK error %1").arg(n, 2, 10, QLatin1Char('0')));
                        isInitialized = false;
                    }
                    ++n;
                }
            }
        }

        // Done before the timers start, so that the passes begin with a store that has been reset.
        ResetData();

        if (isInitialized) {
            TimerData.start();
            TimerHist.start();
            if (DebugSDK)
                Q_EMIT ShowLogTab();
            lgd(QStringLiteral("SDK is Initialized."));
            const QString tail = QLatin1Char(' ') + build + QStringLiteral("SDK") + QString::number(SVer);
            SetComment(TrShown(QStringLiteral("Ожидается подключение TradeStation 9.1")) + tail);
            lgd(QStringLiteral("Ожидается подключение TradeStation 9.1") + tail);
            return true;
        }
        TimerData.stop();
        TimerHist.stop();
        Sdk->Unload();
        lgd(QStringLiteral("SDK is not Initialized!"));
        // Stop() first, then the comment, for the same reason as in Start().
        Stop();
        SetComment(
            TrShown(QStringLiteral("Не удалось инициализировать TS SDK. Возможно требуется переустановка Marrowind.")));
        return false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start_SDK: ") + whatText(e));
        Stop();
        return false;
    }
}

// Does nothing when the activator file is absent. Before Start_SDK() has chosen a generation the
// name is empty, so a default activator is used. /ACTSILENT also takes the work folder as its
// second argument, other switches go alone.
void TsrTS::runActivator(const QString& args, const char* errorName)
{
    const QString wd = AppContext().WorkDir;
    const QString activator
        = wd + (SDK_Activator.isEmpty() ? QStringLiteral("RTSoft.TSx.Activator.exe") : SDK_Activator);
    if (!QFileInfo::exists(activator))
        return;
    QString error;
    QStringList list{args};
    if (args == QLatin1String("/ACTSILENT"))
        list << wd;
    if (!startProgram(activator, list, wd, error))
        Eo(Caption + QLatin1String(errorName) + error);
}

// Also called from within Start() and Start_SDK() when they fail, so it must cope with a library
// that was never loaded and with timers that never ran.
void TsrTS::Stop()
{
    TService::Stop();
    try {
        TimerData.stop();
        TimerHist.stop();
        // Drops a tick read in progress and the queued history requests; otherwise a pending
        // tickContinue() would carry on with them.
        tickAbandon();
        records_.reset();
        QString text;
        // Stopping never runs the runtime installer.
        if (!DataSrc && CheckVC(text, false)) {
            try {
                runActivator(QStringLiteral("/DEACTSILENT"), ".ActOff.exe: ");
                const QString bat = AppContext().WorkDir + QStringLiteral("stop_ts.bat");
                if (QFileInfo::exists(bat)) {
                    QString error;
                    if (!startProgram(bat, {}, AppContext().WorkDir, error))
                        Eo(Caption + QStringLiteral(".ActOff.exe: ") + error);
                }
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".ActOff.exe: ") + whatText(e));
            }
        }
        if (Sdk)
            Sdk->Unload();
        isInitialized = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

// Brings the activator in line with DataSrc while the service is stopped. While it runs nothing is
// done here, since Start_SDK() has already run the activator and Stop() handles the switch-off.
void TsrTS::ApplyActivation()
{
    try {
        QString text;
        if (Status == 1 || !CheckVC(text, false))
            return;
        if (DataSrc)
            runActivator(QStringLiteral("/ACTSILENT"), ".cmdApplyClick.ActOn.exe: ");
        else
            runActivator(QStringLiteral("/DEACTSILENT"), ".cmdApplyClick.ActOff.exe: ");
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".cmdApplyClick: ") + whatText(e));
    }
}

void TsrTS::ResetData()
{
    try {
        Requests.ResetData();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ResetData: ") + whatText(e));
    }
}

void TsrTS::ToggleDebugSDK()
{
    DebugSDK = !DebugSDK;
    lg(DebugSDK ? QStringLiteral("Debug SDK on") : QStringLiteral("Debug SDK off"));
    Ini().WriteBool(QStringLiteral("Main"), QStringLiteral("DebugSDK"), DebugSDK);
    Q_EMIT ShowLogTab();
}

// Saves the value and signals on every call, even when the value has not changed.
void TsrTS::SetRunTSReq(bool value)
{
    RunTSReq = value;
    Ini().WriteBool(Sini, QStringLiteral("RunTSReq"), value);
    Q_EMIT RunTSReqChanged(value);
}

double TsrTS::HalfSpread(const TSymbolBasic& sym, double bid, double ask) const
{
    return TsHalfSpread(NoSpread, sym.DMName, bid, ask);
}

// ---- Answers

void TsrTS::PackSnapshot(QByteArray& out, TDateTime gmt, const TSymbolBasic& sym, double s)
{
    const double bid = sym.Bid();
    const double ask = sym.Ask();
    PackFieldEntries(out, gmt,
        {{0, bid + s}, {5, sym.DayO + s}, {4, sym.DayL + s}, {3, sym.DayH + s}, {7, 0}, {2, ask - s}, {1, bid + s},
            {11, 1, true}});
}

// Works like PackSnapshot() but takes bid, ask and time from the quote. It has 9 entries, the
// count that QuoteProcess() passes on.
void TsrTS::PackRealTime(QByteArray& out, const TQuote& q, const TSymbolBasic& sym, double s)
{
    const double bid = q.Value1;
    const double ask = q.Value2;
    PackFieldEntries(out, q.DT,
        {{0, bid + s}, {10, 1, true}, {1, bid + s}, {2, ask - s}, {5, sym.DayO}, {3, sym.DayH}, {4, sym.DayL}, {7, 0},
            {8, (sym.DayO - bid) + s}});
}

// Writes the bars one after another into out as fixed records of TsBarSize bytes. It returns
// false, with nothing packed, when the buffer cannot be enlarged. Bar times come in as server time
// and leave as GMT, one minute earlier.
bool TsrTS::PackHistoryBars(TLargeBuffer& out, const std::vector<TSourceBar>& bars, const IServerTime& time, double s)
{
    if (!out.Resize(bars.size() * TsBarSize))
        return false;
    char* p = out.Data();
    // Server time and GMT differ by a whole offset that changes only at the start of an hour:
    // the offset is asked once per hour of bars.
    int64_t hour = std::numeric_limits<int64_t>::min();
    int64_t shiftMs = 0;
    for (const TSourceBar& b : bars) {
        const int64_t ms = DateTimeToMs(b.DT);
        // Rounds down for negative times too, where plain division would round towards zero: -1 ms
        // belongs to hour -1, not to hour 0, which may have another offset.
        const int64_t h = ms >= 0 ? ms / MSecsPerHour : (ms - MSecsPerHour + 1) / MSecsPerHour;
        if (h != hour) {
            hour = h;
            shiftMs = DateTimeToMs(time.Gmt1ToGmt(b.DT)) - ms;
        }
        TTsBar t;
        // The minute taken off here matches the minute that answerHistory() adds to the range it
        // asks for.
        t.Time = MsToDateTime(ms + shiftMs - MSecsPerMinute);
        t.O = b.O + s;
        t.H = b.H + s;
        t.L = b.L + s;
        t.C = b.C + s;
        PackBar(p, t, false);
        p += TsBarSize;
    }
    return true;
}

// An unknown symbol gets no answer. The search uses upper case, but the name goes back to the
// library as it was written in the request.
void TsrTS::answerSnapshot(const TMapDwordToString::Entry& e)
{
    TSymbolBasic* sym = nullptr;
    if (!FindSymbol(NeedSyn, sym, e.Value.toUpper()) || !sym)
        return;
    const TDateTime gmt = Services().Time().LocalToGmt(AppContext().Clock().NowLocal());
    QByteArray fields;
    PackSnapshot(fields, gmt, *sym, HalfSpread(*sym, sym->Bid(), sym->Ask()));
    Sdk->OnSnapShotData(int32_t(e.Key), TsSymbolBuffer(e.Value).constData(), fields.constData(), 8);
}

// A known symbol gives a list of one record. Any other name gives the symbols that are not
// deleted, up to MaxSymbolList. count is the number of records in the returned bytes, and the
// library needs the two to agree.
QByteArray TsrTS::SymbolListRecords(const QString& name, int& count)
{
    QByteArray out;
    count = 0;
    auto add = [&](const TSymbolBasic& sym) {
        const QString n = GetSymbolName(NeedSyn, &sym);
        // A symbol without a name under NeedSyn is left out and not counted, so it does not use up
        // a place in the limit.
        if (n.isEmpty())
            return;
        out += TsSymbolRecord(SVer, n, sym.Comment, sym.Decimals());
        ++count;
        bool clamped = false;
        TsPriceScale(sym.Decimals(), &clamped);
        if (clamped)
            lgd(TrShown(QStringLiteral("Масштаб цены %1 (знаков после точки: %2) ограничен 65535"))
                    .arg(n)
                    .arg(sym.Decimals()));
    };
    TSymbolBasic* sym = nullptr;
    if (FindSymbol(NeedSyn, sym, name.toUpper()) && sym) {
        add(*sym);
        return out;
    }
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (count >= MaxSymbolList)
            break;
        if (!s->Deleted())
            add(*s);
    }
    return out;
}

void TsrTS::answerSymbolList(const TMapDwordToString::Entry& e)
{
    lgd(QStringLiteral("Req.SymbolList %1 ID %2").arg(e.Value).arg(e.Key));
    int count = 0;
    const QByteArray records = SymbolListRecords(e.Value, count);
    TSymbolBasic* known = nullptr;
    lgd(FindSymbol(NeedSyn, known, e.Value.toUpper()) && known
            ? QStringLiteral("Timer.SymbolList.start ") + e.Value
            : QStringLiteral("Timer.SymbolList.start Count %1").arg(count));
    Sdk->OnSymbolListData(int32_t(e.Key), records.constData(), count);
    lgd(QStringLiteral("Timer.SymbolList.end"));
}

// Sent for generation 1 alone, matching Start_SDK(), which registers the exchange list callback
// for that generation only.
void TsrTS::answerExchangeList(const TMapDwordToString::Entry& e)
{
    lgd(QStringLiteral("Req.Exchange List ID %1").arg(e.Key));
    const QByteArray record = TsExchangeRecord();
    if (SVer == 1) {
        lgd(QStringLiteral("Timer.Exchange List.start"));
        Sdk->OnExchangeListData(int32_t(e.Key), record.constData(), 1);
        lgd(QStringLiteral("Timer.Exchange List.end"));
    }
}

// Answers snapshots, symbol lists and exchange lists. Each kind has its own quiet test and its own
// try block, so a failure in one does not hold up the others; a kind that is not yet quiet stays
// in the store for a later pass.
void TsrTS::TimerDataPass()
{
    if (Status != 1)
        return;
    flushCallbackLog();
    // The first subscriptions show that TradeStation has connected, so the waiting text set by
    // Start_SDK() goes.
    if (Requests.TakeSubscribed())
        SetComment(QString());
    // A callback inside: this pass is skipped, the next one tries again.
    if (Requests.InCallback() || !Sdk || !Sdk->Loaded())
        return;
    const int64_t now = monotonicMs();
    try {
        if (Requests.Quiet(TTsCall::Snapshot, now, QuietMs))
            for (const auto& e : Requests.TakeSnapshots())
                answerSnapshot(e);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".TimerData.SnapShots: ") + whatText(e));
    }
    try {
        if (Requests.Quiet(TTsCall::SymbolList, now, QuietMs))
            for (const auto& e : Requests.TakeSymbolLists())
                answerSymbolList(e);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".TimerData.SymbolList: ") + whatText(e));
    }
    try {
        if (Requests.Quiet(TTsCall::ExchangeList, now, QuietMs))
            for (const auto& e : Requests.TakeExchangeLists())
                answerExchangeList(e);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".TimerData.Exchange_List: ") + whatText(e));
    }
    flushCallbackLog();
}

// Moves history requests from the store to histQueue_ and answers them. The store is shared with
// the callbacks; the queue is touched by the service alone.
void TsrTS::TimerHistPass()
{
    if (Status != 1)
        return;
    // The packing buffer is kept between answers and released after RecordsIdleMs without use.
    // This stands before the early returns, so an idle buffer is freed even when there is nothing
    // to answer.
    if (records_ && monotonicMs() - recordsUsedMs_ >= RecordsIdleMs)
        records_.reset();
    flushCallbackLog();
    if (Requests.InCallback() || !Sdk || !Sdk->Loaded())
        return;
    // A tick file is being read: the requests behind it wait for its end.
    if (tickRead_)
        return;
    if (!Requests.Quiet(TTsCall::History, monotonicMs(), QuietMs))
        return;
    // The reset count is read on both sides of the take. If it moved, the batch may mix old and
    // new requests, so it is dropped. resetsSeen_ then marks which reset the queue belongs to.
    const uint64_t resets = Requests.Resets();
    std::vector<TMapDwordToHistoryRequestItem> taken = Requests.TakeHistory();
    resetsSeen_ = Requests.Resets();
    if (resets != resetsSeen_)
        taken.clear(); // a reset came in between: what was taken may be from before it
    for (auto& item : taken)
        histQueue_.push_back(std::move(item));
    answerQueuedHistory();
    flushCallbackLog();
}

// Answers requests in order until the queue is empty, the service stops or a request starts a tick
// file read. In the last case tickContinue() calls this again when the read is over. Requests
// queued before a reset are thrown away first.
void TsrTS::answerQueuedHistory()
{
    if (Requests.Resets() != resetsSeen_)
        histQueue_.clear();
    while (!histQueue_.empty() && !tickRead_ && Status == 1) {
        // Moved out before it is answered, because answering can end in tickAbandon(), which
        // clears the queue and would destroy an item still in it.
        const TMapDwordToHistoryRequestItem item = std::move(histQueue_.front());
        histQueue_.pop_front();
        try {
            answerHistory(item);
        } catch (const std::exception& e) {
            // A read that failed half way must not stay, or it would block the requests behind it;
            // the loop then goes on with the next one.
            tickRead_.reset();
            Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
        }
    }
    if (Status != 1)
        histQueue_.clear();
}

// Answers one request: ticks go to answerTicks(), other supported resolutions are fetched as bars
// and packed. An unknown symbol, an invalid time or an unsupported resolution is logged and gets
// no answer, while a range without bars is answered with an empty result.
void TsrTS::answerHistory(const TMapDwordToHistoryRequestItem& item)
{
    lgd(QStringLiteral("Req.History ID %1").arg(item.Key));
    TSymbolBasic* sym = nullptr;
    if (!FindSymbol(NeedSyn, sym, item.Symbol.toUpper()) || !sym) {
        lgd(TrShown(QStringLiteral("Req.History: неизвестный символ ")) + item.Symbol);
        return;
    }
    // Worked on as a copy: start may be raised below, while item.Raw goes back to the library
    // exactly as it came.
    SHistoryRequest r = item.Value;
    // Checked before the times are converted and formatted.
    if (!IsValidDateTime(r.start) || !IsValidDateTime(r.stop)) {
        lg(TrShown(QStringLiteral("Req.History ID %1: время запроса вне диапазона")).arg(item.Key));
        return;
    }
    const IServerTime& time = Services().Time();
    lgd(QStringLiteral("%1 ResolnQty %2 ResolnId %3 - GMT1: %4 - %5")
            .arg(item.Symbol)
            .arg(r.resolnQty)
            .arg(r.resolnId)
            .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), time.GmtToGmt1(r.start)),
                FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), time.GmtToGmt1(r.stop))));
    int interval = 0;
    const bool supported = TsIntervalOfResolution(r.resolnId, interval);
    // The switch only writes the log; whether the request goes on is decided by supported.
    switch (r.resolnId) {
    case 1:
        lgd(QStringLiteral("ResolnId: Tick, MV: 0, not supported!"));
        break;
    case 2:
        lgd(QStringLiteral("ResolnId: Minute, MV: 1"));
        break;
    case 4:
        lgd(QStringLiteral("ResolnId: Day, MV: -1"));
        break;
    case 5:
        lgd(QStringLiteral("ResolnId: Week, MV: -2"));
        break;
    case 6:
        lgd(QStringLiteral("ResolnId: Month, MV: -3"));
        break;
    case 7:
        lgd(QStringLiteral("ResolnId: Year, MV: 0. not supported!"));
        break;
    default:
        lgd(QStringLiteral("ResolnId: %1 , MV: not supported!").arg(r.resolnId));
        break;
    }
    if (!supported)
        return;
    const TDateTime floor1971 = EncodeDate(1971, 1, 1);
    if (r.start < floor1971)
        r.start = floor1971;
    const QByteArray symbolBuf = TsSymbolBuffer(item.Symbol);

    if (r.resolnId == 1) {
        answerTicks(item, *sym);
        return;
    }
    IHistorySource* source = history();
    if (!source || !source->HistoryWorking()) {
        lgd(TrShown(QStringLiteral("Req.History: сервис History Database не работает")));
        return;
    }
    // Bars leave PackHistoryBars() one minute earlier than they are stored, so the range is moved
    // one minute later. Leaving the time zone aside, a start of 10:00:20 rounds up to 10:01 and is
    // asked from 10:02, and a bar stamped 10:02 is sent as 10:01.
    const TDateTime from = roundedUpMinute(time.GmtToGmt1(r.start)) + OneMinute;
    const TDateTime to = roundedUpMinute(time.GmtToGmt1(r.stop)) + OneMinute;
    std::vector<TSourceBar> bars;
    if (source->GetHistory(bars, interval, sym->ID, from, to, false) && !bars.empty()) {
        if (!records_)
            records_ = std::make_unique<TLargeBuffer>();
        // Restarts the idle time after which TimerHistPass() frees the buffer.
        recordsUsedMs_ = monotonicMs();
        TLargeBuffer& packed = *records_;
        // The spread comes from the symbol's last day bid and ask, so one shift applies to all
        // bars of the answer.
        if (!PackHistoryBars(packed, bars, time, HalfSpread(*sym, sym->DayLastBid, sym->DayLastAsk))) {
            lg(TrShown(QStringLiteral("Req.History ID %1: нет памяти для %2 баров")).arg(item.Key).arg(bars.size()));
            source->FreeHistory(bars);
            return;
        }
        const int n = int(bars.size());
        lgd(QStringLiteral("Timer.History.Start.HaveData %1 BarCount %2 BarCountSrc %3")
                .arg(item.Symbol)
                .arg(n)
                .arg(n));
        // The packed copy is all the library needs, so the source's bars are given back before the
        // call. The branch that runs out of memory gives them back as well.
        source->FreeHistory(bars);
        Sdk->OnHistoryData(int32_t(item.Key), symbolBuf.constData(), item.Raw.constData(), packed.Data(), n, -1, 0);
        lgd(QStringLiteral("Timer.History.End.HaveData ") + item.Symbol);
    } else {
        lgd(QStringLiteral("Timer.History.Start.NoData ") + item.Symbol);
        // No data is told by a null pointer, a count of 0 and -1 as the last argument, where
        // answers with data pass 0.
        Sdk->OnHistoryData(int32_t(item.Key), symbolBuf.constData(), item.Raw.constData(), nullptr, 0, -1, -1);
        lgd(QStringLiteral("Timer.History.End.NoData ") + item.Symbol);
    }
}

// State of one tick file read, kept in tickRead_ between steps. While it exists, the history
// requests behind it wait. Its times are server time, like those in the file.
struct TsrTS::TTickRead {
    TMapDwordToHistoryRequestItem Item;
    QString Path;
    QFile File;
    // At least 1, because the progress percentage divides by it.
    qint64 Size = 1;
    TDateTime StartServer = 0;
    TDateTime StopServer = 0;
    std::vector<TTickLine> Ticks;
    qint64 NextReport = TickStepBytes;
    int LineNo = 1;
    int Bad = 0;
};

// Starts reading the symbol's tick file or, without one, answers with its last price. True means
// that an answer was sent or a read was begun, which may still find no ticks; false means that
// nothing was done.
bool TsrTS::answerTicks(const TMapDwordToHistoryRequestItem& item, const TSymbolBasic& sym)
{
    const IServerTime& time = Services().Time();
    const SHistoryRequest& r0 = item.Value;
    TDateTime start = std::max(r0.start, EncodeDate(1971, 1, 1));
    const TDateTime startServer = time.GmtToGmt1(start);
    const TDateTime stopServer = time.GmtToGmt1(r0.stop);
    const QByteArray symbolBuf = TsSymbolBuffer(item.Symbol);
    // The symbol's name becomes part of a path: only a plain base name is used.
    const QString name = sym.Name();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith('.'))
        return false;
    // One file is read, that of the year in which the range starts in server time: a start in 2015
    // for a symbol X opens Database/X-2015.txt.
    const QString path = AppContext().WorkDir + QStringLiteral("Database/") + name + QLatin1Char('-')
        + QString::number(DecodeDateTime(startServer).year) + QStringLiteral(".txt");
    auto read = std::make_unique<TTickRead>();
    read->File.setFileName(path);
    if (read->File.exists() && read->File.open(QIODevice::ReadOnly)) {
        lgd(QStringLiteral("Есть тиковый файл ") + path);
        lgd(QStringLiteral("Запрс: %1 - %2")
                .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), startServer),
                    FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), stopServer)));
        read->Item = item;
        read->Path = path;
        read->Size = std::max<qint64>(1, read->File.size());
        read->StartServer = startServer;
        read->StopServer = stopServer;
        read->File.readLine(MaxTickLineBytes); // the header line
        // Must be in place before tickStep(), which works on *tickRead_.
        tickRead_ = std::move(read);
        // The first megabyte is read now; the rest in steps after the event loop ran.
        if (tickStep())
            tickFinish();
        else
            QTimer::singleShot(0, this, &TsrTS::tickContinue);
        return true;
    }
    // Without a file, the last bid becomes a single tick with open, high, low and close all equal.
    // A bid of 0 means that there is no price to send.
    if (sym.DayLastBid != 0) {
        QByteArray packed(TsBarSize, '\0');
        const double p = sym.DayLastBid;
        PackBar(packed.data(), {Services().Time().LocalToGmt(sym.DayDT), p, p, p, p}, true);
        lgd(QStringLiteral("Timer.History.Start.HaveDataTick %1 BarCount 1").arg(item.Symbol));
        Sdk->OnHistoryData(
            int32_t(item.Key), symbolBuf.constData(), item.Raw.constData(), packed.constData(), 1, -1, 0);
        lgd(QStringLiteral("Timer.History.End.HaveDataTick ") + item.Symbol);
        return true;
    }
    return false;
}

// Reads lines until the next progress point. False means that more is left and the caller must
// schedule another step; true means that the read is over, because of the end of the file, the end
// of the range, the answer limit or a stop. Needs tickRead_ to be set.
bool TsrTS::tickStep()
{
    TTickRead& t = *tickRead_;
    while (!t.File.atEnd() && Status == 1) {
        const QByteArray line = t.File.readLine(MaxTickLineBytes).trimmed();
        ++t.LineNo;
        // Noted before the line is parsed, but the step ends after it has been handled, so the
        // line at the boundary is not lost.
        const bool progressPoint = t.File.pos() >= t.NextReport;
        if (progressPoint) {
            SetComment(QStringLiteral("Проход тикового файла: %1%").arg(t.File.pos() * 100 / t.Size));
            // A long line can jump over more than one step, so the mark is moved until it lies
            // beyond the current position.
            while (t.NextReport <= t.File.pos())
                t.NextReport += TickStepBytes;
        }
        TTickLine tick;
        if (line.isEmpty()) {
            // nothing to keep
        } else if (!ParseTickLine(line, tick)) {
            // Bad lines are counted but only the first is logged, so a damaged file does not flood
            // the log.
            if (++t.Bad == 1)
                lg(TrShown(QStringLiteral("%1, строка %2: не строка тика")).arg(t.Path).arg(t.LineNo));
        } else if (tick.DT > t.StopServer) {
            return true;
        } else if (tick.DT >= t.StartServer) {
            // On reaching the limit, the ticks gathered so far are still sent.
            if (int(t.Ticks.size()) >= MaxTickAnswer) {
                lg(TrShown(QStringLiteral("%1: запрошено более %2 тиков, остальные не переданы"))
                        .arg(t.Path)
                        .arg(MaxTickAnswer));
                return true;
            }
            t.Ticks.push_back(tick);
        }
        if (progressPoint)
            return t.File.atEnd();
    }
    return true;
}

// Packs and sends the collected ticks, each as a bar with four equal prices. If nothing was found
// or the service has stopped, the comment is cleared and the library gets no answer.
void TsrTS::tickFinish()
{
    // Taken out of the member first, so the read counts as over from here and its file and ticks
    // are freed on every way out, exceptions included.
    const std::unique_ptr<TTickRead> read = std::move(tickRead_);
    if (Status != 1 || read->Ticks.empty()) {
        SetComment(QString());
        return;
    }
    const IServerTime& time = Services().Time();
    const TMapDwordToHistoryRequestItem& item = read->Item;
    const int n = int(read->Ticks.size());
    SetComment(QStringLiteral("Найдено подходящих тиков:%1").arg(n));
    lgd(QStringLiteral("Найдено подходящих тиков:%1 Объем %2 Kb").arg(n).arg(qint64(n) * 48 / 1024));
    QByteArray packed(qsizetype(n) * TsBarSize, '\0');
    char* p = packed.data();
    for (const TTickLine& t : read->Ticks) {
        PackBar(p, {time.Gmt1ToGmt(t.DT), t.Price, t.Price, t.Price, t.Price}, true);
        p += TsBarSize;
    }
    SetComment(QString());
    lgd(QStringLiteral("Timer.History.Start.HaveDataTick %1 BarCount %2").arg(item.Symbol).arg(n));
    const QByteArray symbolBuf = TsSymbolBuffer(item.Symbol);
    Sdk->OnHistoryData(int32_t(item.Key), symbolBuf.constData(), item.Raw.constData(), packed.constData(), n, -1, 0);
    lgd(QStringLiteral("Timer.History.End.HaveDataTick ") + item.Symbol);
}

// Runs the next step of a tick read and schedules itself again until the read is done, then turns
// to the requests that waited behind it.
void TsrTS::tickContinue()
{
    // A stop may have dropped the read after this call was scheduled.
    if (!tickRead_)
        return;
    // A stop, or an exchange-list request (which forgets every request), ends the read.
    if (Status != 1 || !Sdk || !Sdk->Loaded() || Requests.Resets() != resetsSeen_) {
        tickAbandon();
        return;
    }
    try {
        if (!tickStep()) {
            QTimer::singleShot(0, this, &TsrTS::tickContinue);
            return;
        }
        tickFinish();
    } catch (const std::exception& e) {
        // Only this read is lost; the queued requests are still answered below.
        tickRead_.reset();
        Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
    }
    answerQueuedHistory();
    flushCallbackLog();
}

// The comment is cleared only if a read was under way, so that a text set for another reason is
// not wiped. The queue is emptied in either case.
void TsrTS::tickAbandon()
{
    if (tickRead_) {
        tickRead_.reset();
        SetComment(QString());
    }
    histQueue_.clear();
}

// Sends one quote to the ids subscribed to its symbol. The fields are packed once and shared by
// all ids, and nothing is packed when nobody subscribes.
void TsrTS::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    try {
        if (!PQuote || !PQuote->Symbol || !Requests.QuoteSend() || !Sdk || !Sdk->Loaded())
            return;
        if (Requests.TakeSubscribed())
            SetComment(QString());
        Requests.SubscriptionsOf(PQuote->SymbolName.toUpper(), rtIds_);
        if (rtIds_.empty())
            return;
        const TSymbolBasic& sym = *PQuote->Symbol;
        // Emptied first, since the array is a member and would otherwise still hold the fields of
        // the previous quote.
        rtFields_.clear();
        PackRealTime(rtFields_, *PQuote, sym, HalfSpread(sym, sym.DayLastBid, sym.DayLastAsk));
        const QByteArray symbolBuf = TsSymbolBuffer(PQuote->SymbolName);
        for (uint32_t id : rtIds_) {
            // Caught per id, so that a failure for one subscription does not keep the quote from
            // the others.
            try {
                Sdk->OnRealTimeData(int32_t(id), symbolBuf.constData(), rtFields_.constData(), 9);
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".OnRealTimeData: ") + whatText(e));
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}

// ---- Starting TradeStation

void TsrTS::StartTS()
{
    try {
        if (IsProcessRunning(*ProcessList, QStringLiteral("ORPLAT.EXE"))) {
            lgd(QStringLiteral("TSStart: OrPlat уже загружен."), glmMinimum);
            return;
        }
        if (RunTSReq) {
            if (PromptHandler())
                PromptHandler()(*this);
            else
                lgd(TrShown(QStringLiteral("TSStart: без окон вопрос о запуске не задаётся")), glmMinimum);
        } else
            StartTS1();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StartTS: ") + whatText(e));
    }
}

// Shared by the whole program and empty until someone assigns it through the returned reference.
// It keeps this code free of windows.
std::function<void(TsrTS&)>& TsrTS::PromptHandler()
{
    static std::function<void(TsrTS&)> handler;
    return handler;
}

void TsrTS::StartTS1()
{
    try {
        if (!AvailableHere()) {
            // Said plainly, not waiting for an answer.
            const QString text = NotAvailableText();
            lg(text);
            SetComment(text);
            MessageDlg2Show(
                Feeds().Translate ? Feeds().Translate(text) : text, mtInformation, mbOKOnly, QString(), nullptr);
            return;
        }
        // Checked here as well as in StartTS(), because TradeStation may have been started while
        // the question was open.
        if (IsProcessRunning(*ProcessList, QStringLiteral("ORPLAT.EXE"))) {
            lgd(QStringLiteral("TSStart: OrPlat уже загружен."), glmMinimum);
            return;
        }
        const QString wd = AppContext().WorkDir;
        // TSParam goes as one argument even if it contains spaces; when it is empty no argument is
        // passed.
        const QStringList params = TSParam.isEmpty() ? QStringList() : QStringList{TSParam};
        QString error;
        if (Port) {
            const QString bat = wd + QStringLiteral("Start_TS.bat");
            if (QFileInfo::exists(bat)) {
                lgd(QStringLiteral("Start TS: ") + bat + QLatin1Char(' ') + TSParam);
                if (!startProgram(bat, params, wd, error))
                    Eo(Caption + QStringLiteral(".StartTS1: ") + error);
            } else {
                lgd(QStringLiteral("Не найден файл: Start_TS.bat"));
            }
            return;
        }
        const QString orPlat = OrPlatPath();
        if (orPlat.isEmpty())
            return;
        if (!QFileInfo::exists(orPlat)) {
            LogError(TrShown(QStringLiteral("Отсутствует файл")) + QStringLiteral(": ") + orPlat);
            return;
        }
        // The launch also requires the work area file, and its absence is reported instead of
        // starting the program.
        const QString workArea = WorkAreaPath(orPlat);
        if (!QFileInfo::exists(workArea)) {
            LogError(QStringLiteral("Отсутствует файл") + QStringLiteral(": ") + workArea);
            return;
        }
        lgd(QStringLiteral("Start TS: ") + orPlat + QLatin1Char(' ') + TSParam);
        if (!startProgram(orPlat, params, QFileInfo(orPlat).absolutePath(), error))
            Eo(Caption + QStringLiteral(".StartTS1: ") + error);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StartTS1: ") + whatText(e));
    }
}

// One tick of the countdown on the Yes button. From Tag 3 the texts are Да (2), Да (1) and then
// plain Да, and that third call returns true. Later calls make Tag negative and return false, so
// the end is reported once.
bool TTsStartCountdown::Step(QString& yesText)
{
    Tag -= 1;
    if (Tag > 0) {
        yesText = TrShown(QStringLiteral("Да (%1)")).arg(Tag);
        return false;
    }
    yesText = TrShown(QStringLiteral("Да"));
    return Tag == 0;
}

// Uses the saved position if the window fits there, otherwise the default: centred across and one
// window height above the middle. Each axis is judged alone, and a negative saved value counts as
// not saved. On a 1920 by 1080 screen a 400 by 200 window defaults to 760, 240; a saved left of
// 1600 would end at 2000, so it becomes 760, while 1520 just fits.
QPoint TsStartPlacement(const QSize& screen, const QSize& window, int savedLeft, int savedTop)
{
    const int defLeft = (screen.width() - window.width()) / 2;
    const int defTop = (screen.height() - window.height()) / 2 - window.height();
    int left = savedLeft < 0 ? defLeft : savedLeft;
    int top = savedTop < 0 ? defTop : savedTop;
    if (left + window.width() > screen.width())
        left = defLeft;
    if (top + window.height() > screen.height())
        top = defTop;
    return {left, top};
}
