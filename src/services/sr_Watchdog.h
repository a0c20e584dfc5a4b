#pragma once
// The watchdog of working services and their reserve services.
//
// The base service-timer pass (TService::Timer) runs TService::WatchdogPass. It watches that a
// connecting source is connected (MustConnect, cntConnect) and that a source keeps delivering
// its own quotes (MustData, cntData). Each watch has an alert limit (a line in the alert list,
// a sound) and a restart limit (the service is stopped and started again and, with cntService,
// the reserve service cntServiceID is started; its quotes are relayed in place of the failing
// source's until the source's own data comes back). Data limits depend on a daily window of
// local times of day: cntDelta1/cntDelta1Alt inside it, cntDelta2/cntDelta2Alt outside. A window
// whose start is later than its end crosses midnight. Limits of 0 or less count as 1 second.
//
// Clocks are monotonic milliseconds (AppContext().Clock().MonotonicMs()); the window is compared
// with the local wall-clock time of day. The reserve operations are members of TService
// (sr_Object.h): AlertRestart, AlertRestartAlt, HaveData, StopReserv, SmartRestart.
//
// A restart asked for inside the service's own timer pass runs as a deferred step after the
// pass (TService::AfterPass); a service stopped or destroyed before that step is not restarted.
#include "model/mn_DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class TService;

/// Whole seconds elapsed from a monotonic clock reading to now.
int64_t ElapsedSeconds(int64_t sinceMs, int64_t nowMs);
/// Whether a local time of day lies in the daily window t1..t2 (edges inside). A window with
/// t1 > t2 crosses midnight.
bool InDailyWindow(TDateTime timeOfDay, TDateTime t1, TDateTime t2);
/// A watchdog limit in seconds: values of 0 or less count as 1.
int WatchdogLimit(int seconds);
/// An elapsed time as a time of day, "HH:mm:ss" (whole days are not shown).
QString ElapsedText(int64_t seconds);

/// Where services raise their alerts. The main window's alert list listens to AlertAdd; it
/// writes the error-log line (the service's caption and the text), shows the log page and plays
/// the alert sound when the service's cntUp is set or cntAlert is not. While nobody listens, the
/// alert goes to the error log here. LogSound asks for the log sound (wave 2) of a service with
/// cntSound; the main window plays it while its log-sound button is down.
class TServiceAlerts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Raises an alert (AlertAdd when listened to, else an error-log line).
    void Raise(TService* service, const QString& text);
    /// Asks for the log sound of a service.
    void Sound(TService* service);
    /// A service's start that keeps the main window disabled began (true) or ended (false).
    void StartWait(TService* service, bool waiting);

Q_SIGNALS:
    void AlertAdd(TService* service, const QString& text);
    void LogSound(TService* service);
    void StartWaitChanged(TService* service, bool waiting);
};

/// The alert hub of the current application context (created on first use, freed with the
/// context's service framework, so a fresh context starts without listeners).
TServiceAlerts& ServiceAlerts();

/// The settings the "По умолчанию" button of the watchdog tab proposes (seconds; the window is
/// 06:00..19:00 server time, which the window converts to local time).
struct TWatchdogDefaults {
    int cntCTime = 20;
    int cntCTimeAlt = 60;
    int cntDelta1 = 30;
    int cntDelta1Alt = 180;
    int cntDelta2 = 60;
    int cntDelta2Alt = 360;
    int ServerHour1 = 6;
    int ServerHour2 = 19;
};

/// The watchdog tab's rules, kept here so that the settings window only shows them.
/// Which watchdog controls the window enables: the connection controls (chCNTConnect,
/// edcntCTime and its label) only for a service with MustConnect, the data controls
/// (chCNTData, edCNTTime1/2, edCNTDelta1/2) only with MustData; the tab is shown when either.
struct TWatchdogControls {
    bool TabVisible = false;
    bool Connect = false;
    bool Data = false;
};
TWatchdogControls WatchdogControls(const TService& service);

/// The daily window as the user edits it (times of day, local). A start that is not before the
/// end moves the end to the start plus one hour and the start to the former end; the night
/// pickers show the complement (night from the day's end to the day's start).
struct TDailyWindowEdit {
    TDateTime Time1 = 0;
    TDateTime Time2 = 0;
    TDateTime Night1 = 0;
    TDateTime Night2 = 0;
};
TDailyWindowEdit FollowDailyWindow(TDateTime time1, TDateTime time2);

/// What "По умолчанию" puts into the controls (nothing is applied): the limits of
/// TWatchdogDefaults as texts and the window 06:00..19:00 server time of today as local times of
/// day, followed as an edit.
struct TWatchdogDefaultControls {
    QString CTime, CTimeAlt, Delta1, Delta1Alt, Delta2, Delta2Alt;
    TDailyWindowEdit Window;
};
/// localToday: today's date (local); the conversion uses the services' clock (Services().Time()).
TWatchdogDefaultControls WatchdogDefaultControls(TDateTime localToday);

/// One choice of the reserve combo: "Нет" (ID 0) and every other quote-providing service.
struct TReserveChoice {
    QString Caption;
    int ID = 0;
};
/// The reserve choices for a service (never the service itself).
std::vector<TReserveChoice> ReserveChoices(const TService& service);
