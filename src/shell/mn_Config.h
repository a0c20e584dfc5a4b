#pragma once
// Program-wide settings of [Main] in Marrowind.ini: read at start (InitConfig) and written back by
// the settings dialog (ApplyConfig), in a fixed order.
#include "model/mn_DateTime.h"
#include "model/mn_ProgramConfig.h"

#include <QString>

class IAutostart;
class TIniFile;

/// The scale list of the settings dialog, in order; the index is the stored value.
enum TScaleMode { smScale100, smScale125, smScale150, smScale200, smAuto, smOldMode, smVCL, smCustomPPI, smCount };
/// Scale factor of a mode for the next start (1.0 for the modes that leave the scale alone).
double ScaleFactor(int scaleMode);

/// The height of the main window's lower bar (the page buttons) for a scale mode.
struct TLowerBarHeight {
    /// Device pixels; 0 leaves the bar's height as it is.
    int Pixels = 0;
    /// On a screen wider than 2000 device pixels: the log page's "Очистить" button's height + 4.
    bool FromButton = false;
};
/// 27, 31, 40 and 46 device pixels for 100 %, 125 %, 150 % and 200 %, 31 for the automatic
/// mode, unchanged for the others, on screens up to 2000 device pixels wide.
TLowerBarHeight LowerBarHeight(int scaleMode, int screenWidthPx);

/// How the interface is scaled from the start: the screen's own scale (Automatic), or a fixed
/// factor instead of it. Qt fixes the scale when the application object is made, so a change
/// takes effect at the next start.
struct TStartScale {
    /// False: the screen decides (nothing is set).
    bool Fixed = false;
    double Factor = 1.0;
};
TStartScale StartScale(int scaleMode, int ppi);
/// Reads [Main] ScaleMode and PPI of workDir's Marrowind.ini (without an application object).
TStartScale ReadStartScale(const QString& workDir);

/// [Main] LogSize as stored: 51200 .. 52428800 bytes, else 10485760.
int LogSizeFromIni(int64_t stored);
/// The size box's kilobytes as stored: Trunc(kb * 1024) when within 51200 .. 52428800, else
/// 10485760.
int LogSizeFromKB(double kb);
/// The size box's value shown for a stored size: size div 1024 within 50 .. 51200.
int LogSizeToKB(int size);
/// [Main] LogMode: 0..2, else 1.
int LogModeFromIni(int stored);

/// Reads the settings of [Main] (and [Charts] WsAutoSave) into the context, the trading week
/// included. Errors are logged as "InitConfig: ".
void InitConfig();
/// Reads MainFont, MainFontSize, LogSave, LogSize and LogMode into the context.
void ReadStartSettings(const TIniFile& ini);

/// What the dialog hands to Apply.
struct TConfigInput {
    TProgramConfig Config;
    QString MainFont;
    int MainFontSize = 8;
    bool LogSave = true;
    double LogSizeKB = 10240;
    int LogMode = 1;
    /// The trading week (0 Monday .. 6 Sunday; edge times as fractions of a day).
    bool ConfAutoWeek = true;
    int WeekStart = 6;
    int WeekEnd = 4;
    TDateTime WeekStartTime = 23.0 / 24.0;
    TDateTime WeekEndTime = 23.0 / 24.0;
};

/// The effects of Apply that belong to the windows, called at their place in the order.
class IConfigEffects {
public:
    virtual ~IConfigEffects() = default;
    /// ConfHide changed: show or hide the tray icon.
    virtual void HideChanged(bool hide) = 0;
    /// Hints and the main font of the main window.
    virtual void ApplyHintsAndFont() = 0;
    /// ConfAutoWeek is on and the default trading week was recomputed: show it.
    virtual void WeekRecomputed() = 0;
};

struct TConfigApplyResult {
    bool Ok = false;
    /// Autostart could not be switched as asked (the check box shows the real state).
    bool AutostartFailed = false;
    /// Whether the autostart entry exists after Apply.
    bool AutostartOn = false;
    QString Error;
};

/// Apply: copies the input into the context, writes every setting to Marrowind.ini, tells the
/// windows of a changed ConfHide, switches autostart, applies hints and font, recomputes the
/// default week (with ConfAutoWeek) and writes ScaleMode, in that order. A failing step is logged as "TfrmConfig.Apply:
/// " and the steps after it are skipped. program: the program's full path for autostart.
TConfigApplyResult ApplyConfig(
    const TConfigInput& input, IAutostart& autostart, IConfigEffects& effects, const QString& program);
