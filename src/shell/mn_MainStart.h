#pragma once
// The main window's start-up steps that need no widget, in the order the window runs them:
// the settings files of the context (opened on first use), the time and trading-week set-up,
// the work folders, the first-run erasure of the stored day data, the symbol model and the
// migration of stored window layouts. The window (gui/shell/mn_MainLife) calls them and keeps
// only its widget code.
#include <QString>
#include <vector>

class TIniFile;
struct TUnreadableSettings;
struct TMainHooks;
struct TCloseHooks;

/// Marrowind.ini and Marrowind.sym of the work folder, as the context holds them; each is
/// opened on first use and the same object is returned afterwards.
TIniFile& MainIniFile();
TIniFile& SymIniFile();

/// Time offsets (the server zone given in Registry.ini of the work folder when it holds a sound
/// one) and the trading week from [Main]; the folders "Log" and "Database" of the work
/// folder (one that cannot be made is logged, the start goes on); at the first run
/// ([Main] FirstRun) the stored day data ([DayData]) is erased. A failing step is logged.
void PrepareMainStart(TIniFile& ini);
/// The trading week has opened (PrepareMainStart makes this the week check's opening action):
/// every service's four watchdog clocks (connect, alternative connect, data, alternative data)
/// are set to now and its WorkWeekChange runs. A service whose action fails is logged and the
/// next one still runs.
void WeekOpenActions();

/// The layout version of the stored window settings ([Main] frm).
constexpr int MainLayoutVersion = 11;
/// Symbols and synonyms from the symbol file; settings of an older layout version lose the
/// stored layouts of the old grids and take the current version. A failing step is logged.
void LoadMainModel(TIniFile& ini, TIniFile& sym);

/// Tells the user, in one message that does not wait for an answer, of every settings file
/// found unreadable so far (TakeUnreadableSettings): which file was copied where, and that
/// defaults stand in for what could not be read. Nothing is shown when there is none. The
/// window calls it once it is shown.
void TellUnreadableSettings();
/// The text of that message in the interface language; empty for an empty list.
QString UnreadableSettingsText(const std::vector<TUnreadableSettings>& files);

/// The main timer's and the close sequence's hooks that need no window: loading and creating
/// services, whether a service of a class exists, the trading-week check, reopening the
/// settings file, the restart request and saving the day data. The window sets the others.
void SetCoreMainHooks(TMainHooks& hooks);
void SetCoreCloseHooks(TCloseHooks& hooks);
