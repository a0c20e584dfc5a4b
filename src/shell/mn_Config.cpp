/*
 * Carries the program's settings between Marrowind.ini, the shared context (AppContext and
 * TimeState) and the windows. Going in, ReadStartSettings and InitConfig fill the context from the
 * file; going out, ApplyConfig takes the dialog's input through the context into the file and then
 * on to the tray icon, autostart, fonts and week. ReadStartScale stands apart: it opens the file
 * itself and touches no context.
 */
#include "shell/mn_Config.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_ShownText.h"
#include "model/mn_Time.h"
#include "model/ws_WorkWeek.h"
#include "platform/mn_Autostart.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
const QString Main = QStringLiteral("Main");
constexpr int LogSizeMin = 51200;
constexpr int LogSizeMax = 52428800;
constexpr int LogSizeDefault = 10485760;
} // namespace

double ScaleFactor(int scaleMode)
{
    switch (scaleMode) {
    case smScale125:
        return 1.25;
    case smScale150:
        return 1.5;
    case smScale200:
        return 2.0;
    default:
        return 1.0;
    }
}

// Fixed stays false for smAuto, smOldMode, smVCL, an unknown mode and a custom PPI out of range.
// 100 % differs from these: it is fixed at 1.0 and so replaces the screen's own scale.
TStartScale StartScale(int scaleMode, int ppi)
{
    TStartScale s;
    switch (scaleMode) {
    case smScale100:
    case smScale125:
    case smScale150:
    case smScale200:
        s.Fixed = true;
        s.Factor = ScaleFactor(scaleMode);
        break;
    case smCustomPPI:
        // The limits allow factors from 0.5 (48 / 96) to 10 (960 / 96); a PPI of 144 gives 1.5.
        // Dividing by 96.0 keeps the fraction.
        if (ppi >= 48 && ppi <= 960) {
            s.Fixed = true;
            s.Factor = ppi / 96.0;
        }
        break;
    default:
        break;
    }
    return s;
}

TLowerBarHeight LowerBarHeight(int scaleMode, int screenWidthPx)
{
    TLowerBarHeight h;
    // The width wins over the mode: at 3840 pixels even smScale200 returns FromButton with Pixels
    // 0. A width of exactly 2000 still uses the table.
    if (screenWidthPx > 2000) {
        h.FromButton = true;
        return h;
    }
    switch (scaleMode) {
    case smScale100:
        h.Pixels = 27;
        break;
    case smScale125:
    case smAuto:
        h.Pixels = 31;
        break;
    case smScale150:
        h.Pixels = 40;
        break;
    case smScale200:
        h.Pixels = 46;
        break;
    default:
        break;
    }
    return h;
}

// A std::exception gives the same result as a file without the keys: the defaults smAuto and 0
// also end in Fixed = false, the screen's own scale.
TStartScale ReadStartScale(const QString& workDir)
{
    try {
        const TIniFile ini(QDir(workDir).filePath(QStringLiteral("Marrowind.ini")));
        return StartScale(ini.ReadInteger(Main, QStringLiteral("ScaleMode"), smAuto),
            ini.ReadInteger(Main, QStringLiteral("PPI"), 0));
    } catch (const std::exception&) {
        return TStartScale();
    }
}

// Compares in 64 bits before narrowing: 4295018496, for example, would shrink to a valid-looking
// 51200 if it were cut to int first.
int LogSizeFromIni(int64_t stored)
{
    return stored >= LogSizeMin && stored <= LogSizeMax ? int(stored) : LogSizeDefault;
}

int LogSizeFromKB(double kb)
{
    if (!std::isfinite(kb))
        return LogSizeDefault;
    // The range is checked on the double, because converting one that does not fit into int is
    // undefined. 49.9995 KB truncates to 51199 bytes and so gives the default, not the nearest
    // limit.
    const double bytes = std::trunc(kb * 1024.0);
    return bytes >= LogSizeMin && bytes <= LogSizeMax ? int(bytes) : LogSizeDefault;
}

int LogSizeToKB(int size)
{
    return std::clamp(size / 1024, 50, 51200);
}

int LogModeFromIni(int stored)
{
    return stored >= 0 && stored <= 2 ? stored : 1;
}

void ReadStartSettings(const TIniFile& ini)
{
    TAppContext& ctx = AppContext();
    ctx.MainFont = ReadMainString(ini, QStringLiteral("MainFont"));
    if (ctx.MainFont.isEmpty())
        ctx.MainFont = QStringLiteral("Arial");
    ctx.MainFontSize = std::clamp(ReadMainInt(ini, QStringLiteral("MainFontSize")), 4, 72);
    ctx.LogSave = ReadMainBool(ini, QStringLiteral("LogSave"));
    // An absent or unreadable size counts as 0 and so gives the default, like any size out of range.
    ctx.LogSize = LogSizeFromIni(ini.ReadInt64(Main, QStringLiteral("LogSize"), 0));
    ctx.LogMode = LogModeFromIni(ReadMainInt(ini, QStringLiteral("LogMode")));
}

// Without a MainIni it returns silently and the context keeps what it holds. After an exception
// the settings read so far stay, and those after the failing one are not read.
void InitConfig()
{
    try {
        TAppContext& ctx = AppContext();
        if (!ctx.MainIni)
            return;
        const TMVIniFile& ini = *ctx.MainIni;
        TProgramConfig& c = ctx.Config();
        // These key texts must match the ones in writeAll; a name changed on one side only would
        // no longer be read back.
        auto b = [&ini](const char* key) { return ReadMainBool(ini, QString::fromLatin1(key)); };
        c.ConfHide = b("ConfHide");
        c.ConfHideWinTB = b("ConfHideWinTB");
        c.ConfAni = b("ConfAni");
        c.ConfAutoStart = b("ConfAutoStart");
        c.ConfClose = b("ConfClose");
        c.ConfDelService = b("ConfDelService");
        c.ConfDelSynonym = b("ConfDelSynonym");
        c.ConfDelSymbol = b("ConfDelSymbol");
        c.ConfStopService = b("ConfStopService");
        c.ConfStopStream = b("ConfStopStream");
        c.ConfAutoDownloadData = b("ConfAutoDownloadData");
        c.ConfAutoCheckUpdates = b("ConfAutoCheckUpdates");
        c.ConfViewData = b("ConfViewData");
        c.ConfHint = b("ConfHint");
        c.ConfSound = b("ConfSound");
        c.WsAutoSave = ini.ReadBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), false);
        c.BRType = ReadMainInt(ini, QStringLiteral("BRType")) == 0 ? 0 : 1;
        const int scale = ReadMainInt(ini, QStringLiteral("ScaleMode"), int(smAuto));
        c.ScaleMode = scale >= 0 && scale < smCount ? scale : smAuto;
        const int ppi = ReadMainInt(ini, QStringLiteral("PPI"), 0);
        // 0 stands for no usable PPI: StartScale, which has the same limits, then leaves the scale
        // to the screen.
        c.PPI = ppi >= 48 && ppi <= 960 ? ppi : 0;
        c.Skin = ReadMainString(ini, QStringLiteral("Skin"));
        if (c.Skin.isEmpty())
            c.Skin = TProgramConfig().Skin;
        LoadWeekSettings(ini);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitConfig: ") + whatText(e));
    }
}

namespace {
// The time-of-day part of a week edge; 23:00 for a value that is no time.
TDateTime timeOfDay(TDateTime t)
{
    if (!std::isfinite(t) || std::abs(t) > 1e7)
        return DefWeekStartTime;
    // Drops the whole days and works for negative values too: 45000.75 and -0.25 both give 0.75.
    return t - std::floor(t);
}

// Takes its values from the context and TimeState, so ApplyConfig has to fill both first.
// ScaleMode is not among the keys; ApplyConfig writes it as its last step.
void writeAll(TMVIniFile& ini, const TAppContext& ctx)
{
    const TProgramConfig& c = ctx.Config();
    const TTimeState& week = TimeState();
    TIniBatch batch(ini);
    auto b = [&ini](const char* key, bool v) { ini.WriteBool(Main, QString::fromLatin1(key), v); };
    ini.WriteInteger(Main, QStringLiteral("BRType"), c.BRType);
    b("ConfHide", c.ConfHide);
    b("ConfHideWinTB", c.ConfHideWinTB);
    b("ConfAni", c.ConfAni);
    b("ConfAutoStart", c.ConfAutoStart);
    b("ConfClose", c.ConfClose);
    b("ConfDelService", c.ConfDelService);
    b("ConfDelSynonym", c.ConfDelSynonym);
    b("ConfDelSymbol", c.ConfDelSymbol);
    b("ConfStopService", c.ConfStopService);
    b("ConfStopStream", c.ConfStopStream);
    ini.WriteBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), c.WsAutoSave);
    b("ConfAutoDownloadData", c.ConfAutoDownloadData);
    b("ConfAutoCheckUpdates", c.ConfAutoCheckUpdates);
    b("ConfAutoWeek", week.ConfAutoWeek);
    ini.WriteInteger(Main, QStringLiteral("WeekStart"), week.WeekStart);
    ini.WriteInteger(Main, QStringLiteral("WeekEnd"), week.WeekEnd);
    ini.WriteDateTime(Main, QStringLiteral("WeekStartTime"), week.WeekStartTime);
    ini.WriteDateTime(Main, QStringLiteral("WeekEndTime"), week.WeekEndTime);
    b("ConfViewData", c.ConfViewData);
    b("ConfHint", c.ConfHint);
    b("ConfSound", c.ConfSound);
    ini.WriteString(Main, QStringLiteral("MainFont"), ctx.MainFont);
    ini.WriteInteger(Main, QStringLiteral("MainFontSize"), ctx.MainFontSize);
    b("LogSave", ctx.LogSave);
    ini.WriteInteger(Main, QStringLiteral("LogSize"), ctx.LogSize);
    ini.WriteInteger(Main, QStringLiteral("LogMode"), ctx.LogMode);
    ini.WriteString(Main, QStringLiteral("Skin"), c.Skin);
    ini.WriteInteger(Main, QStringLiteral("PPI"), c.PPI);
    // A file that cannot be saved ends Apply here: the steps after this one are skipped.
    batch.Commit();
}
} // namespace

// Ok becomes true only after the last step. A failed autostart switch reported by its return value
// does not stop the sequence, so AutostartFailed and Ok can both be true. An exception, such as
// the one for a missing MainIni, leaves the new values in the context.
TConfigApplyResult ApplyConfig(
    const TConfigInput& input, IAutostart& autostart, IConfigEffects& effects, const QString& program)
{
    TConfigApplyResult r;
    try {
        TAppContext& ctx = AppContext();
        // 1. Into the context.
        const bool hideBefore = ctx.Config().ConfHide;
        // Overwrites ConfHide, so the old value has to be saved beforehand for the comparison in
        // step 3.
        ctx.Config() = input.Config;
        ctx.Config().ScaleMode
            = input.Config.ScaleMode >= 0 && input.Config.ScaleMode < smCount ? input.Config.ScaleMode : 0;
        ctx.MainFont = input.MainFont.isEmpty() ? QStringLiteral("Arial") : input.MainFont;
        ctx.MainFontSize = input.MainFontSize;
        ctx.LogSave = input.LogSave;
        ctx.LogSize = LogSizeFromKB(input.LogSizeKB);
        ctx.LogMode = LogModeFromIni(input.LogMode);
        TTimeState& week = TimeState();
        week.ConfAutoWeek = input.ConfAutoWeek;
        week.WeekStart = input.WeekStart >= 0 && input.WeekStart <= 6 ? input.WeekStart : 6;
        week.WeekEnd = input.WeekEnd >= 0 && input.WeekEnd <= 6 ? input.WeekEnd : 4;
        week.WeekStartTime = timeOfDay(input.WeekStartTime);
        week.WeekEndTime = timeOfDay(input.WeekEndTime);
        // 2. Into the file.
        if (!ctx.MainIni)
            throw std::runtime_error(TrShown(QStringLiteral("Marrowind.ini не открыт")).toStdString());
        writeAll(*ctx.MainIni, ctx);
        // 3. The tray icon.
        if (hideBefore != ctx.Config().ConfHide)
            effects.HideChanged(ctx.Config().ConfHide);
        // 4. Autostart: the entry starts this program on this work folder.
        QString error;
        const bool done = ctx.Config().ConfAutoStart
            ? autostart.Enable(program, {QStringLiteral("/W:") + ctx.WorkDir}, error)
            : autostart.Disable(error);
        r.AutostartOn = autostart.IsEnabled();
        if (!done) {
            r.AutostartFailed = true;
            LogError(QStringLiteral("TfrmConfig.Apply: autostart: ") + error);
            // writeAll has already stored the wish, so context and file are both set to the real
            // state: asked on, Enable fails, no entry exists, and both become false.
            ctx.Config().ConfAutoStart = r.AutostartOn;
            ctx.MainIni->WriteBool(Main, QStringLiteral("ConfAutoStart"), r.AutostartOn);
        }
        // 5. Hints and font.
        effects.ApplyHintsAndFont();
        // 6. The trading week.
        if (week.ConfAutoWeek) {
            InitWorkWeek(*ctx.MainIni);
            effects.WeekRecomputed();
        }
        // 7. The scale, used from the next start.
        ctx.MainIni->WriteInteger(Main, QStringLiteral("ScaleMode"), ctx.Config().ScaleMode & 0x7F);
        r.Ok = true;
    } catch (const std::exception& e) {
        r.Error = whatText(e);
        LogError(QStringLiteral("TfrmConfig.Apply: ") + r.Error);
    }
    return r;
}
