/*
 * Drives the main window's start-up, its periodic work and the saving of its placement, reaching
 * the window only through Hooks. FormShow starts the timer; the first ordinary TimerPass does the
 * start-up work, and each such pass then does the regular chores. The timer is stopped during a
 * pass and started again at its end, so passes do not overlap. Window events only mark a save
 * through FormSaveSettings, and the pass writes it, while SaveSettingsNow writes at once. A
 * successful write asks for the settings file to be reloaded.
 */
#include "shell/mn_MainControl.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "model/mn_Tools.h"
#include "services/sr_Object.h"
#include "shell/mn_Lang.h"

#include <algorithm>
#include <exception>

namespace {
const QString kMainForm = QStringLiteral("MainForm");
const QString kMain = QStringLiteral("Main");

// Calling an empty std::function throws, so optional hooks go through this test.
template <class F> void call(const F& f)
{
    if (f)
        f();
}
} // namespace

// A stored height of 5 reads as 20, and a missing key gives 220.
int LowerPanelHeight(const TIniFile& ini)
{
    const int h = ini.ReadInteger(QStringLiteral("frmMain"), QStringLiteral("pts_height"), DefaultLowerPanelHeight);
    return std::clamp(h, MinLowerPanelHeight, MaxLowerPanelHeight);
}

void SaveLowerPanel(TIniFile& ini, bool shown, int height, int page)
{
    const QString sec = QStringLiteral("frmMain");
    TIniBatch batch(ini);
    ini.WriteBool(sec, QStringLiteral("pts"), shown);
    // The limits are those of LowerPanelHeight, so a written height reads back unchanged.
    if (shown)
        ini.WriteInteger(
            sec, QStringLiteral("pts_height"), std::clamp(height, MinLowerPanelHeight, MaxLowerPanelHeight));
    ini.WriteInteger(sec, QStringLiteral("pts_index"), page);
    batch.Commit();
}

int64_t TickCounter()
{
    return AppContext().TickCounter();
}

TMainControl::TMainControl(TIniFile& ini, QObject* parent)
    : QObject(parent)
    , ini_(ini)
{
    Timer.setInterval(TimerMs);
    connect(&Timer, &QTimer::timeout, this, &TMainControl::TimerPass);
}

TMainControl::~TMainControl() = default;

// If a read throws, the fields not yet reached keep their earlier values and the failure is only
// logged.
void TMainControl::LoadPlacement(const TBounds& screen)
{
    try {
        SavedBounds.Left = ini_.ReadInteger(kMainForm, QStringLiteral("nLeft"), 0);
        SavedBounds.Top = ini_.ReadInteger(kMainForm, QStringLiteral("nTop"), 0);
        SavedBounds.Width = ini_.ReadInteger(kMainForm, QStringLiteral("nWidth"), screen.Width);
        SavedBounds.Height = ini_.ReadInteger(kMainForm, QStringLiteral("nHeight"), screen.Height);
        const int state = ini_.ReadInteger(kMainForm, QStringLiteral("WindowState"), 0);
        // A window that starts minimized may have nowhere to come back from: start normal.
        SavedWindowState = state == wsMaximized ? wsMaximized : wsNormal;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Create.Prepare ") + whatText(e));
    }
}

// Only the first showing starts the timer; afterwards TimerPass restarts it itself. The inPass_
// test covers a showing caused by the first pass, when the timer is stopped and passes_ is still
// 0.
void TMainControl::FormShow()
{
    if (AppContext().AppClosing || Timer.isActive() || passes_ > 0 || inPass_)
        return;
    Timer.start(TimerMs);
}

// Shortening the interval of a running timer restarts it, so the request is served in about 100 ms
// rather than up to a second.
void TMainControl::LogPanelClick()
{
    if (Timer.isActive()) {
        LogPanelRequest = true;
        Timer.setInterval(RequestTimerMs);
        return;
    }
    call(Hooks.LogPanelCommand);
}

// A hook may run an event loop and lead back here, so a nested call returns at once. An exception
// drops the rest of the pass but not the timer, which is started again below.
void TMainControl::TimerPass()
{
    if (inPass_)
        return;
    TAppContext& ctx = AppContext();
    inPass_ = true;
    Timer.stop();
    try {
        // A pass that serves the request does nothing else; start-up and saving wait for the next
        // one.
        if (LogPanelRequest) {
            // The request is carried out in this pass and the timer goes back to its period.
            LogPanelRequest = false;
            call(Hooks.LogPanelCommand);
        } else if (!ctx.AppClosing) {
            // Catches a move or resize that no event reported. FormSaveSettings updates
            // SavedBounds, so the difference is gone afterwards, and the write follows further
            // down in this same pass.
            if (Activations > 0 && !RestoringWindow && Hooks.Bounds && Hooks.State && Hooks.State() == wsNormal
                && Hooks.Bounds() != SavedBounds)
                FormSaveSettings();
            if (FirstTimerPass) {
                initService();
                if (BrowserInUse)
                    call(Hooks.OpenTerminalPage);
                call(Hooks.StartUpdateCheck);
                InitSrv();
            }
            // Tested again because the start-up hooks above may have begun a close.
            if (!ctx.AppClosing) {
                call(Hooks.HideFloatingWhenOff);
                call(Hooks.WorkWeekCheck);
                quoteLamps();
                call(Hooks.PassRefresh);
                QuotesOperations(otOnTimer_InvalidateCell);
                if (savePending_)
                    writePlacement();
                // Comes after the placement write, so a write made in this pass is followed by its
                // reload here. The flags are cleared before reloading, so a request raised
                // meanwhile is kept for the next pass.
                if (MainIniReload || ctx.Services().MainIniReload) {
                    MainIniReload = false;
                    ctx.Services().MainIniReload = false;
                    if (Hooks.ReloadSettings)
                        Hooks.ReloadSettings();
                    else
                        ini_.Reload();
                }
                call(Hooks.TerminalRefresh);
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TimerTimer: ") + whatText(e));
    }
    ++passes_;
    inPass_ = false;
    if (!AppContext().AppClosing)
        Timer.start(TimerMs);
}

// The flags drop before any hook runs, so a hook that throws does not make the start-up repeat
// every second. The exception ends here, and the caller still goes on to load the services.
void TMainControl::initService()
{
    try {
        FirstTimerPass = false;
        StartingUp = false;
        if (ini_.ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), true))
            call(Hooks.ShowFloating);
        call(Hooks.ShowMain);
        Q_EMIT Started();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitService: ") + whatText(e));
    }
}

void TMainControl::InitSrv()
{
    if (ServicesReady)
        return;
    try {
        // Set before the work, so neither a nested call nor a failure leads to a second run. The
        // services must be loaded before the automatic ones are made, or ServiceOfClassExists
        // could not find those already in the settings.
        ServicesReady = true;
        call(Hooks.InitSSMC);
        call(Hooks.LoadServices);
        TSAutoMake();
        RTDAutoMake();
        symCheck();
        if (Hooks.ServiceControls)
            Hooks.ServiceControls(true);
        call(Hooks.HideStatusPanel);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitSrv ") + whatText(e));
    }
}

void TMainControl::symCheck()
{
    if (ini_.ReadInteger(kMain, QStringLiteral("SymCheck"), 0) >= 2)
        return;
    // Stored before the question is shown, so a start that ends without an answer does not ask
    // again. A missing key reads as 0 and asks once; from then on the value 2 returns early.
    ini_.WriteInteger(kMain, QStringLiteral("SymCheck"), 2);
    // Shown without waiting: the program's timers run on while the question holds its input,
    // and a close that started meanwhile wins over the answer.
    QPointer<TMainControl> self(this);
    MessageDlg2Modal(IvTranslateString(QStringLiteral("Расширен набор котируемых торговых инструментов. Хотите "
                                                      "добавить новые символы в портфель?")),
        mtConfirmation, mbYesNo, QString(), [self](int answer) {
            // The answer may arrive after the controller is destroyed; the QPointer is null then.
            if (!self || answer != mrYes || AppContext().AppClosing)
                return;
            call(self->Hooks.OpenPortfolio);
        });
}

void TMainControl::TSAutoMake()
{
    autoMake(QStringLiteral("TSCheck"), QStringLiteral("TsrTS"), QStringLiteral("TradeStation"), true);
}

void TMainControl::RTDAutoMake()
{
    autoMake(QStringLiteral("RTDCheck"), QStringLiteral("TSrRTDServer"), QStringLiteral("Excel RTD"), false);
}

// Creates one service of the class, unless one exists, in this order: ID, object, settings
// section, fields, grid row, start. Any failure is logged here, so the caller's remaining start-up
// steps still run.
void TMainControl::autoMake(
    const QString& checkKey, const QString& className, const QString& typeName, bool tradeStation)
{
    try {
        // Without a catalogue (no service classes built in) the check waits for a later start.
        if (!Hooks.CreateService || !ini_.ReadBool(kMain, checkKey, true))
            return;
        // Cleared before the attempt, so a class that fails or already exists is not tried again
        // at the next start.
        ini_.WriteBool(kMain, checkKey, false);
        if (Hooks.ServiceOfClassExists && Hooks.ServiceOfClassExists(className))
            return;
        int id = 0;
        // IDs 0 and 1 are taken by the program's own services; 0 means the counter failed (it
        // said so in the log), and trying again would only repeat that line.
        for (int guard = 0; id < 2 && guard < 3; ++guard) {
            // If the counter gives 1, it is asked again and 2 ends the loop; three attempts are
            // the limit.
            id = GetID(QStringLiteral("ServiceID"), ini_, QStringLiteral("Service_"));
            if (id == 0)
                break;
        }
        if (id < 2)
            throw std::runtime_error(TrShown(QStringLiteral("нет ID для сервиса")).toStdString());
        TService* s = Hooks.CreateService(className, id);
        if (!s)
            throw std::runtime_error((TrShown(QStringLiteral("нет в каталоге: ")) + className).toStdString());
        const QString section = QStringLiteral("Service_%1").arg(id);
        {
            TIniBatch batch(ini_);
            ini_.WriteString(section, QStringLiteral("Class"), className);
            ini_.WriteString(section, QStringLiteral("Name"), typeName);
            ini_.WriteString(section, QStringLiteral("ServiceType"), typeName);
            ini_.WriteBool(section, QStringLiteral("AutoStart"), true);
            batch.Commit();
        }
        // Repeats in the object what was just written to the file, so the service can be used
        // without reading its section back.
        s->ServiceTypeName = typeName;
        s->Caption = typeName;
        s->AutoStart = true;
        // The rows are renumbered before the hook, which selects the new service's row. Starting
        // comes last, when the settings and the grid are in place.
        AppContext().Services().RenumberRows();
        if (Hooks.AfterAutoMake)
            Hooks.AfterAutoMake(s, tradeStation);
        s->Start();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSAutoMake: ") + whatText(e));
    }
}

// FlQuoteTM counts passes while a lamp is lit. From 0, the lamp stays on for three passes and goes
// out on the fourth, about four seconds at the normal period.
void TMainControl::quoteLamps()
{
    bool active = false;
    for (TService* s : AppContext().Services().ServiceList) {
        if (!s || !s->FlQuote)
            continue;
        ++s->FlQuoteTM;
        if (s->FlQuoteTM <= 3)
            active = true;
        else
            s->SetFQuote(false);
    }
    const int now = active ? 1 : 0;
    // The tray hook is called only on a change. trayActive_ begins at -1, which equals neither
    // state, so the first pass always reports.
    if (now != trayActive_) {
        trayActive_ = now;
        if (Hooks.TrayActive)
            Hooks.TrayActive(active);
    }
}

void TMainControl::FormSaveSettings()
{
    savePending_ = true;
    // A restore gives back the last normal bounds, also those the pass has not written yet.
    if (!RestoringWindow && Hooks.Bounds && Hooks.State && Hooks.State() == wsNormal)
        SavedBounds = Hooks.Bounds();
}

void TMainControl::SaveSettingsNow()
{
    savePending_ = true;
    writePlacement();
}

// The guard stops a hook from starting a second write inside this one. Because savePending_ is
// cleared first, a change arriving during the write marks a new save for a later pass.
void TMainControl::writePlacement()
{
    if (saving_)
        return;
    saving_ = true;
    savePending_ = false;
    try {
        const TWinState state = Hooks.State ? Hooks.State() : wsNormal;
        // "Minimized" is never stored: the next start would have no window to show.
        const TWinState stored = state == wsMinimized ? SavedWindowState : state;
        TIniBatch batch(ini_);
        ini_.WriteInteger(kMainForm, QStringLiteral("WindowState"), stored == wsMaximized ? wsMaximized : wsNormal);
        // The bounds of a maximized or minimized window are not written, so the file keeps the
        // last normal ones to restore.
        if (state == wsNormal && Hooks.Bounds) {
            const TBounds b = Hooks.Bounds();
            ini_.WriteInteger(kMainForm, QStringLiteral("nLeft"), b.Left);
            ini_.WriteInteger(kMainForm, QStringLiteral("nTop"), b.Top);
            ini_.WriteInteger(kMainForm, QStringLiteral("nWidth"), b.Width);
            ini_.WriteInteger(kMainForm, QStringLiteral("nHeight"), b.Height);
            SavedBounds = b;
        }
        call(Hooks.SaveServicesGridLayout);
        batch.Commit();
        // Reached only after the commit; a failed write asks for no reload.
        MainIniReload = true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.FormSaveSettings ") + whatText(e));
    }
    saving_ = false;
}
