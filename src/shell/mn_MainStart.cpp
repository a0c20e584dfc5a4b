/*
 * Opens the two settings objects on demand, feeds them to the time, week and symbol set-up, and
 * fills hook structures with lambdas that work on the same global context. The context owns both
 * settings objects, so start-up code and hooks share one instance of each. PrepareMainStart
 * registers WeekOpenActions as the week callback. PrepareMainStart, LoadMainModel and
 * TellUnreadableSettings catch standard exceptions and log them: a failure ends that function's
 * remaining steps but does not stop the caller.
 */
#include "shell/mn_MainStart.h"

#include "feeds/sr_TS.h"
#include "platform/pl_IniRegistry.h"
#include "platform/pl_ProcessList.h"
#include "qbase/sr_SSMC.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_Prompt.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/ws_WorkWeek.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"

#include <QDir>

TIniFile& MainIniFile()
{
    TAppContext& ctx = AppContext();
    // The file name is appended to WorkDir without a separator, so WorkDir must already end in a
    // slash. The context keeps ownership; callers must not hold the reference beyond the context's
    // life.
    if (!ctx.MainIni)
        ctx.MainIni = std::make_unique<TMVIniFile>(ctx.WorkDir + QStringLiteral("Marrowind.ini"));
    return *ctx.MainIni;
}

TIniFile& SymIniFile()
{
    TAppContext& ctx = AppContext();
    if (!ctx.SymIni)
        ctx.SymIni = std::make_unique<TMVIniFile>(ctx.WorkDir + QStringLiteral("Marrowind.sym"));
    return *ctx.SymIni;
}

void PrepareMainStart(TIniFile& ini)
{
    // One try block covers all the steps, so an exception in InitTime, for example, also skips the
    // week settings and leaves OnWeekOpen unassigned.
    try {
        const TAppContext& ctx = AppContext();
        // An unknown time zone is told in the error dialog, without waiting.
        TimeState().OnZoneError = [](const QString& text) { MessageDlg2(text, mtError, mbOKOnly, false); };
        {
            // The server zone may be given in Registry.ini of the work folder.
            const TIniRegistry registry(TIniRegistry::DefaultFileName());
            // The handler above is set first so that a zone error raised here can reach it. The
            // registry object is passed by address and dies with this block, so the pointer must
            // not be kept.
            TimeState().UseSystemZones(&registry);
        }
        InitTime(0, true);
        for (const char* folder : {"Log", "Database"}) {
            const QString path = ctx.WorkDir + QString::fromLatin1(folder);
            // mkpath also succeeds when the folder already exists, so only a real failure is
            // logged.
            if (!QDir().mkpath(path))
                LogError(QStringLiteral("Main.Create.CheckDirectory: ")
                    + IvTranslateString(QStringLiteral("Не могу создать каталог ")) + path);
        }
        LoadWeekSettings(ini);
        InitWorkWeek(ini);
        TimeState().OnWeekOpen = WeekOpenActions;
        if (ReadMainBool(ini, QStringLiteral("FirstRun")))
            ini.EraseSection(QStringLiteral("DayData"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Create.Prepare ") + whatText(e));
    }
}

void WeekOpenActions()
{
    // Read once, so all services start from the same moment.
    const int64_t now = AppContext().Clock().MonotonicMs();
    for (TService* s : Services().ServiceList) {
        // Fresh watchdog clocks: nothing arrived over the weekend, and that is no fault.
        s->cntConnectTime = now;
        s->cntConnectTimeAlt = now;
        s->cntDataTime = now;
        s->cntDataTimeAlt = now;
        try {
            s->WorkWeekChange();
        } catch (const std::exception& e) {
            // One service's failure does not keep the others on Friday's clocks.
            LogError(QStringLiteral("WorkWeekCheck: ") + s->Caption + QStringLiteral(": ") + whatText(e));
        }
    }
}

void LoadMainModel(TIniFile& ini, TIniFile& sym)
{
    try {
        TSymbolModel& symbols = AppContext().Symbols();
        symbols.InitSynonym(sym, ini);
        symbols.InitSymbol(sym);
        // A missing value reads as 0 and counts as outdated. With the current version 11, a stored
        // 0, 10 or 12 is migrated and 11 is left alone. If the symbol set-up above throws, this
        // step is not reached and the old number stays for the next start.
        if (ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("frm"), 0) != MainLayoutVersion) {
            TIniBatch batch(ini);
            ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("frm"), MainLayoutVersion);
            ini.EraseSection(QStringLiteral("QServCalc-grid"));
            ini.EraseSection(QStringLiteral("QServSGrid-grid"));
            batch.Commit();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitInterface.1: ") + whatText(e));
    }
}

QString UnreadableSettingsText(const std::vector<TUnreadableSettings>& files)
{
    QStringList parts;
    for (const TUnreadableSettings& f : files) {
        QString text;
        // Both names go in through one arg call, so a "%2" inside the file name is not taken for a
        // placeholder.
        if (f.Copy.isEmpty())
            text = IvTranslateString(QStringLiteral("Файл настроек %1 не читается, и сделать его копию не удалось."))
                       .arg(f.FileName);
        else
            text = IvTranslateString(QStringLiteral("Файл настроек %1 не читается; его копия сохранена как %2."))
                       .arg(f.FileName, f.Copy);
        text += QLatin1Char(' ');
        if (f.WritesRefused)
            text += IvTranslateString(QStringLiteral("Используются настройки по умолчанию; изменения настроек в этот "
                                                     "файл не записываются, пока он не исправлен."));
        else
            text += IvTranslateString(QStringLiteral(
                "Настройки, которые не удалось прочитать, взяты по умолчанию; при записи они не сохраняются."));
        parts << text;
    }
    return parts.join(QStringLiteral("\n\n"));
}

void TellUnreadableSettings()
{
    try {
        const QString text = UnreadableSettingsText(TakeUnreadableSettings());
        if (!text.isEmpty())
            MessageDlg2Show(text, mtWarning, mbOKOnly, QString(), {});
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Create.Settings: ") + whatText(e));
    }
}

void SetCoreMainHooks(TMainHooks& h)
{
    h.LoadServices = [] { LoadServices(AppContext().Arguments); };
    h.InitSSMC = [] { InitSSMC(); };
    // The ID travels through the shared NewServiceID field, not as an argument, so it has to be
    // set before CreateService. A null result is not added to the list and goes back to the
    // caller.
    h.CreateService = [](const QString& className, int id) -> TService* {
        Services().NewServiceID = id;
        TService* s = CreateService(className);
        if (s)
            Services().Add(s);
        return s;
    };
    h.ServiceOfClassExists = [](const QString& className) {
        for (TService* s : Services().ServiceList)
            if (ServiceClassName(s).compare(className, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    h.WorkWeekCheck = [] {
        // Offsets are refreshed before the check that follows them. The raw pointer is null if the
        // settings file has not been opened yet; this hook does not open it.
        RefreshTimeOffsets(AppContext().MainIni.get());
        WorkWeekCheck();
    };
    h.ReloadSettings = [] { MainIniFile().Reload(); };
}

void SetCoreCloseHooks(TCloseHooks& h)
{
    h.RestartRequested = [] { return AppContext().RestartRequested; };
    h.SaveDayData = [] { AppContext().Symbols().SaveDayData(SymIniFile()); };
    h.SaveSSMC = [] { SaveSSMC(); };
    // The TradeStation warning of the close: a working feed while its platform runs.
    h.TradeStationWorking = [] {
        // Both conditions must hold for the same service; qobject_cast gives null for one of
        // another class.
        for (TService* s : Services().ServiceList)
            if (qobject_cast<TsrTS*>(s) && ServiceWorking(s))
                return true;
        return false;
    };
    h.ProcessRunning = [](const QString& exeUpper) { return IsProcessRunning(TLinuxProcessList(), exeUpper); };
}
