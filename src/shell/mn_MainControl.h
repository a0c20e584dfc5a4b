#pragma once
// The main window's life without its widgets: the start-up flags, the one-second main timer and
// its pass, the first-pass work (services loaded and started, the update check, the automatic
// TradeStation and Excel RTD services, the symbol-set question), the quote lamps and the tray
// icon's list, the saved window placement and the log panel's deferred request.
//
// The window owns one TMainControl, fills its hooks (what the window shows or does) and its
// view functions (what the window reads: placement, state), and forwards its events. Every
// hook may be left empty. The controller never waits: a question is shown without waiting and
// its answer arrives later, checked against the close that may have started meanwhile.
#include "shell/mn_QuotesOperations.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class TIniFile;
class TService;

/// A window's left, top, width and height.
struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TBounds&) const = default;
};

/// Window states as stored in [MainForm] WindowState.
enum TWinState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

/// What the controller asks of the window and of the modules not built into it.
struct TMainHooks {
    /// The window's placement and state now.
    std::function<TBounds()> Bounds;
    std::function<TWinState()> State;
    /// Gives the window these bounds (after a save, and when restoring).
    std::function<void(const TBounds&)> SetBounds;
    /// Shows the main window and repaints the quote grid (end of the start-up).
    std::function<void()> ShowMain;
    /// [Fly] FlyShow was set at start: show the floating window.
    std::function<void()> ShowFloating;
    /// The floating window exists while its shown flag is off: hide it.
    std::function<void()> HideFloatingWhenOff;
    /// Opens the web terminal's page (only when a browser is in use).
    std::function<void()> OpenTerminalPage;
    /// Gives the keyboard focus to the browser (only when a browser is in use).
    std::function<void()> FocusBrowser;
    /// The first-pass update check.
    std::function<void()> StartUpdateCheck;
    /// Reads the control file into the database control object (SSMC).
    std::function<void()> InitSSMC;
    /// Loads the services of Marrowind.ini (the catalogue's loader).
    std::function<void()> LoadServices;
    /// Creates a service of a catalogue class with the given ID; nullptr when the catalogue has
    /// no such class. The service is appended to the service list by the hook.
    std::function<TService*(const QString& className, int id)> CreateService;
    /// Whether a service of the catalogue class exists.
    std::function<bool(const QString& className)> ServiceOfClassExists;
    /// A service created at start: the TradeStation one shows its settings window; both select
    /// their new grid row.
    std::function<void(TService* service, bool tradeStation)> AfterAutoMake;
    /// Opens the portfolio editor.
    std::function<void()> OpenPortfolio;
    /// Enables or disables the service commands and the services grid.
    std::function<void(bool enabled)> ServiceControls;
    /// Clears and hides the status panel.
    std::function<void()> HideStatusPanel;
    /// Tray icon: the animated list (true) or the still one (false).
    std::function<void(bool active)> TrayActive;
    /// The log panel's command (re-lays out the window).
    std::function<void()> LogPanelCommand;
    /// Saves the services grid layout into the settings file.
    std::function<void()> SaveServicesGridLayout;
    /// Runs the week check (WorkWeekCheck and the offsets' refresh).
    std::function<void()> WorkWeekCheck;
    /// Reloads the settings file from disk (MainIniReload).
    std::function<void()> ReloadSettings;
    /// Every pass, after the lamps: the grids catch up with the services.
    std::function<void()> PassRefresh;
    /// The web terminal's timed page refresh.
    std::function<void()> TerminalRefresh;
};

/// The main window's lower panel (the services and log pages) in [frmMain]: pts (shown),
/// pts_height, pts_index. A hidden panel's height says nothing about the height the user gave
/// it, so it is written only while the panel is shown; a stored height below the minimum reads
/// as the minimum.
constexpr int MinLowerPanelHeight = 20;
constexpr int MaxLowerPanelHeight = 10000;
constexpr int DefaultLowerPanelHeight = 220;
/// [frmMain] pts_height bounded to MinLowerPanelHeight..MaxLowerPanelHeight.
int LowerPanelHeight(const TIniFile& ini);
/// Writes the panel keys in one batch; pts_height only while shown.
void SaveLowerPanel(TIniFile& ini, bool shown, int height, int page);

class TMainControl : public QObject {
    Q_OBJECT
public:
    /// ini is Marrowind.ini; it must outlive the controller.
    explicit TMainControl(TIniFile& ini, QObject* parent = nullptr);
    ~TMainControl() override;

    TMainHooks Hooks;

    // ---- State read by others ----
    /// True until the first timer pass; closing is refused meanwhile.
    bool StartingUp = true;
    bool FirstTimerPass = true;
    /// InitSrv has run.
    bool ServicesReady = false;
    /// A right click on the log panel waits for the timer's pass.
    bool LogPanelRequest = false;
    /// Last saved normal bounds.
    TBounds SavedBounds;
    TWinState SavedWindowState = wsNormal;
    /// Set while the window is being restored: no bounds are saved then.
    bool RestoringWindow = false;
    /// Activations of the window (counted up to 2); bounds are saved only after the first.
    int Activations = 0;
    /// Set after settings were written; the next pass reloads the settings file.
    bool MainIniReload = false;
    /// A web terminal is in use (the program's NoBrowser is 0).
    bool BrowserInUse = false;
    /// Whether the tray shows the animated list.
    bool TrayIsActive() const { return trayActive_ == 1; }
    /// Number of completed timer passes.
    int Passes() const { return passes_; }

    /// The main timer (1000 ms, not running until the first showing).
    QTimer Timer;
    static constexpr int TimerMs = 1000;
    static constexpr int RequestTimerMs = 100;

    /// Reads the saved placement ([MainForm]) into SavedBounds and SavedWindowState. A state
    /// of "minimized" gives normal. Width and height fall back to the screen's.
    void LoadPlacement(const TBounds& screen);
    /// First showing: enables the main timer.
    void FormShow();
    /// One pass of the main timer. The timer is stopped during the pass and started again at
    /// its end unless the program is closing.
    void TimerPass();
    /// The window's bounds or state changed: the placement is written at the next pass (one
    /// write however many changes arrive).
    void FormSaveSettings();
    /// Writes the placement now (the close request).
    void SaveSettingsNow();
    /// A right-button release on the log panel: deferred to the timer while it runs, else the
    /// log panel command runs at once.
    void LogPanelClick();
    /// InitSrv: runs once.
    void InitSrv();
    /// The automatic services, once per settings file each.
    void TSAutoMake();
    void RTDAutoMake();

Q_SIGNALS:
    /// The start-up ended (InitService ran).
    void Started();

private:
    void initService();
    void quoteLamps();
    void autoMake(const QString& checkKey, const QString& className, const QString& typeName, bool tradeStation);
    void symCheck();
    void writePlacement();

    TIniFile& ini_;
    bool savePending_ = false;
    bool saving_ = false;
    bool inPass_ = false;
    int trayActive_ = -1;
    int passes_ = 0;
};

/// The program's clock in seconds (the current context's TickCounter).
int64_t TickCounter();
