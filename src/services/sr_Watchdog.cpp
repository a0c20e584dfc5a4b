/*
 * Watches whether a working service is connected and receiving data, and reacts on two independent
 * sets of clocks. The main clocks lead to a restart, which may also start a reserve service; the
 * Alt clocks lead to an alert or a sound. WatchdogPass compares elapsed monotonic time with the
 * limits, HaveData resets the data clocks and releases the reserve, and each reaction resets its
 * own clocks so that it repeats only after a full limit. RStart counts the services that need a
 * reserve, and RStartID remembers which reserve a service has taken.
 */
#include "services/sr_Watchdog.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "model/mn_Time.h"
#include "services/sr_Object.h"
#include "services/sr_ServerTime.h"

#include <QMetaMethod>
#include <QPointer>
#include <algorithm>

namespace {

const QString NoLinkText = QStringLiteral("Нет связи");
const QString NoDataText = QStringLiteral("Нет данных");
const QString LeftText = QStringLiteral("До повторного подключения осталось");

int64_t monoNow()
{
    return AppContext().Clock().MonotonicMs();
}

/// "<reason>: <elapsed>. До повторного подключения осталось: <left>", in the interface language:
/// the services grid shows it.
QString countdownText(const QString& reason, int64_t elapsed, int64_t left)
{
    return TrShown(reason) + QStringLiteral(": ") + ElapsedText(elapsed) + QStringLiteral(". ") + TrShown(LeftText)
        + QStringLiteral(": ") + QString::number(left);
}

/// The restart itself: stop and start again, then start the reserve. Runs outside any pass of
/// the service's own timer.
void restartService(TService& s)
{
    if (AppContext().AppClosing || s.fDestroy || s.Status != 1)
        return; // closing, going, or stopped by the user since the restart was asked for
    s.flRestart = true;
    try {
        const int64_t now = monoNow();
        s.cntDataTime = now;
        s.cntConnectTime = now;
        s.Stop();
        s.Start();
        TService* r = nullptr;
        // Reached after every alert restart, so the steps below must not count this service twice
        // on the same reserve.
        if (s.cntService && s.cntServiceID > 0) {
            if (s.cntServiceID == s.ID)
                s.lg(s.Caption + TrShown(QStringLiteral(".AlertRestart: сервис не может быть своим резервом")));
            else if (FindService(s.cntServiceID, r) && r != &s) {
                if (s.RStartID != 0 && s.RStartID != s.cntServiceID)
                    s.StopReserv(); // the reserve setting changed since the last start
                auto& clients = r->RClientList;
                const bool linked = std::find(clients.begin(), clients.end(), &s) != clients.end();
                // RStartID 0 means this service holds no claim yet, so it subscribes and raises
                // the count once. On a repeated restart the claim exists and the count is only
                // brought back to 1 if it had fallen to 0.
                if (s.RStartID == 0) {
                    if (!linked)
                        clients.push_back(&s);
                    ++r->RStart;
                } else if (r->RStart < 1) {
                    r->RStart = 1;
                }
                if (ServiceStopped(r))
                    r->Start();
                Q_EMIT r->RowChanged(r);
                s.RStartID = s.cntServiceID;
            }
        }
    } catch (const std::exception& e) {
        s.Eo(s.Caption + QStringLiteral(".AlertRestart: ") + whatText(e));
    }
    s.flRestart = false;
}

} // namespace

// ---- Helpers ----

int64_t ElapsedSeconds(int64_t sinceMs, int64_t nowMs)
{
    if (nowMs <= sinceMs)
        return 0;
    return (nowMs - sinceMs) / 1000;
}

// Both ends belong to the window. When t1 is later than t2 it spans midnight: with 22:00 to 06:00,
// 23:00 and 05:00 are inside and 12:00 is outside.
bool InDailyWindow(TDateTime timeOfDay, TDateTime t1, TDateTime t2)
{
    const int64_t t = MsOfDay(timeOfDay);
    const int64_t a = MsOfDay(t1);
    const int64_t b = MsOfDay(t2);
    if (a <= b)
        return a <= t && t <= b;
    return t >= a || t <= b;
}

// A limit of 0 or less would be reached on every pass, so the least is one second.
int WatchdogLimit(int seconds)
{
    return std::max(1, seconds);
}

QString ElapsedText(int64_t seconds)
{
    // Whole days are dropped: 90061 seconds show as 01:01:01.
    const int64_t s = std::max<int64_t>(0, seconds) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QChar(u'0'))
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

// ---- Alerts ----

void TServiceAlerts::Raise(TService* service, const QString& text)
{
    // Without a listener the signal would vanish unseen, so the text goes to the error log
    // instead.
    if (isSignalConnected(QMetaMethod::fromSignal(&TServiceAlerts::AlertAdd)))
        Q_EMIT AlertAdd(service, text);
    else
        LogError(ServiceCaption(service, QString()) + QStringLiteral(": ") + text);
}

void TServiceAlerts::Sound(TService* service)
{
    Q_EMIT LogSound(service);
}

void TServiceAlerts::StartWait(TService* service, bool waiting)
{
    Q_EMIT StartWaitChanged(service, waiting);
}

// The hub is made on first use as a child of the service globals, which own and delete it. It is
// looked up on each call, so no pointer can outlive them.
TServiceAlerts& ServiceAlerts()
{
    TServiceGlobals& g = Services();
    auto* hub = g.findChild<TServiceAlerts*>(QString(), Qt::FindDirectChildrenOnly);
    if (!hub)
        hub = new TServiceAlerts(&g);
    return *hub;
}

std::vector<TReserveChoice> ReserveChoices(const TService& service)
{
    std::vector<TReserveChoice> out;
    // ID 0 stands for no reserve; restartService acts only on IDs above 0.
    out.push_back({QStringLiteral("Нет"), 0});
    for (const TService* s : Services().ServiceList)
        if (s != &service && s->qServer)
            out.push_back({s->Caption, s->ID});
    return out;
}

// ---- The watchdog tab of the settings window ----

TWatchdogControls WatchdogControls(const TService& service)
{
    TWatchdogControls c;
    c.Connect = service.MustConnect;
    c.Data = service.MustData;
    c.TabVisible = c.Connect || c.Data;
    return c;
}

TDailyWindowEdit FollowDailyWindow(TDateTime time1, TDateTime time2)
{
    int64_t t1 = MsOfDay(time1);
    int64_t t2 = MsOfDay(time2);
    if (t1 >= t2) {
        const int64_t formerEnd = t2;
        t2 = (t1 + MSecsPerHour) % MSecsPerDay;
        t1 = formerEnd;
    }
    TDailyWindowEdit e;
    e.Time1 = MsToDateTime(t1);
    e.Time2 = MsToDateTime(t2);
    // The night window is the rest of the day, from the end of the day window round to its start.
    e.Night1 = e.Time2;
    e.Night2 = e.Time1;
    return e;
}

// The default hours are meant in server time and shown in local time. With the server at GMT+1 and
// local time at GMT+3, hour 8 becomes 7 GMT and then 10 local. Today's date is included so that
// the offsets valid today apply.
TWatchdogDefaultControls WatchdogDefaultControls(TDateTime localToday)
{
    const TWatchdogDefaults d;
    TWatchdogDefaultControls c;
    c.CTime = QString::number(d.cntCTime);
    c.CTimeAlt = QString::number(d.cntCTimeAlt);
    c.Delta1 = QString::number(d.cntDelta1);
    c.Delta1Alt = QString::number(d.cntDelta1Alt);
    c.Delta2 = QString::number(d.cntDelta2);
    c.Delta2Alt = QString::number(d.cntDelta2Alt);
    const IServerTime& tz = Services().Time();
    // Today's server-time hours, through GMT, to local time.
    auto local = [&](int hour) {
        const int64_t server = DateTimeToMs(DateOf(localToday)) + hour * MSecsPerHour;
        return tz.GmtToLocal(tz.Gmt1ToGmt(MsToDateTime(server)));
    };
    c.Window = FollowDailyWindow(local(d.ServerHour1), local(d.ServerHour2));
    return c;
}

// ---- The watchdog pass ----

void TService::WatchdogPass()
{
    const TTimeState& week = TimeState();
    if (Status != 1 || !(week.InWorkWeek || IgnorWorkWeek))
        return;
    const int64_t now = monoNow();

    // The Alt check comes first and has its own clock and limit, so an alert can be raised before,
    // after or without a restart.
    if (MustConnect && cntConnect && !cntConnected) {
        const int64_t ea = ElapsedSeconds(cntConnectTimeAlt, now);
        if (ea >= WatchdogLimit(cntCTimeAlt) && (week.InWorkWeek || (IgnorWorkWeek && week.InWorkWeekMargin)))
            AlertRestartAlt(NoLinkText + QStringLiteral(": ") + ElapsedText(ea));
        const int64_t e = ElapsedSeconds(cntConnectTime, now);
        const int limit = WatchdogLimit(cntCTime);
        if (e < limit) {
            // The countdown covers the last five seconds: with a limit of 60 it shows from 55 to
            // 59, and 60 restarts. A limit of 5 or less counts down from the start.
            if (e >= limit - 5)
                SetComment(countdownText(NoLinkText, e, limit - e));
        } else {
            AlertRestart(NoLinkText + QStringLiteral(": ") + ElapsedText(e));
        }
    }

    // For a service that must connect, silence counts only while it is connected; without a link,
    // missing data is expected and the block above is responsible.
    if (MustData && cntData && !BlockNDAlert && (!MustConnect || cntConnected)) {
        const TDateTime tod = TimeOf(AppContext().Clock().NowLocal());
        // The window is compared with local time of day and selects the limits: cntDelta1 and its
        // Alt inside, cntDelta2 and its Alt outside.
        const bool inside = InDailyWindow(tod, cntTime1, cntTime2);
        const int64_t ea = ElapsedSeconds(cntDataTimeAlt, now);
        const int limitAlt = WatchdogLimit(inside ? cntDelta1Alt : cntDelta2Alt);
        if (ea >= limitAlt && week.InWorkWeek)
            AlertRestartAlt(NoDataText + QStringLiteral(": ") + ElapsedText(ea));
        const int64_t e = ElapsedSeconds(cntDataTime, now);
        const int limit = WatchdogLimit(inside ? cntDelta1 : cntDelta2);
        if (e >= limit)
            AlertRestart(NoDataText + QStringLiteral(": ") + ElapsedText(e));
        else if (e >= limit - 5)
            SetComment(countdownText(NoDataText, e, limit - e));
    }
}

void TService::AlertRestart(const QString& S)
{
    Q_UNUSED(S);
    if (AppContext().AppClosing)
        return;
    try {
        lgd(QStringLiteral("Алерт: перезапуск сервиса"), glmMinimum);
        // The clocks restart now, so the passes before the deferred restart ask for no second one.
        const int64_t now = monoNow();
        cntDataTime = now;
        cntConnectTime = now;
        // Inside the service's own timer pass a stop and start would pull the state from under the
        // running code, so the restart waits until the pass has ended. The service may be
        // destroyed by then, hence the guarded pointer.
        if (InTimerPass()) {
            QPointer<TService> self(this);
            AfterPass([self] {
                if (self)
                    restartService(*self);
            });
        } else {
            restartService(*this);
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".AlertRestart: ") + whatText(e));
    }
}

void TService::AlertRestartAlt(const QString& S)
{
    if (AppContext().AppClosing)
        return;
    try {
        lgd(QStringLiteral("Алерт: принимаем меры согласно настроек сервиса"), glmMinimum);
        const int64_t now = monoNow();
        // Reset even when neither alert nor sound is switched on, so the next reaction is a full
        // Alt limit away.
        cntDataTimeAlt = now;
        cntConnectTimeAlt = now;
        if (cntAlert)
            ServiceAlerts().Raise(this, S);
        if (cntSound)
            ServiceAlerts().Sound(this);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".AlertRestartAlt: ") + whatText(e));
    }
}

// Called by QuotePost for the service's own quotes. The first one after an outage also ends the
// need for the reserve.
void TService::HaveData()
{
    try {
        const int64_t now = monoNow();
        cntDataTime = now;
        cntDataTimeAlt = now;
        if (RStartID > 0)
            StopReserv();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".HaveData: ") + whatText(e));
    }
}

void TService::StopReserv()
{
    // A reserve this service started is released whatever the settings say now: the user may
    // have switched cntService off or chosen another reserve since.
    if (RStartID <= 0)
        return;
    releaseReserve();
}

void TService::releaseReserve()
{
    TService* r = nullptr;
    if (FindService(RStartID, r) && r != this) {
        // The reserve may serve several services. With RStart at 2, the first release leaves it
        // running at 1; the second brings it to 0 and stops it, unless ManualStart is set.
        if (ServiceWorking(r) && r->RStart > 0) {
            --r->RStart;
            if (r->RStart < 1) {
                r->RStart = 0;
                if (!r->ManualStart)
                    r->Stop();
                Q_EMIT r->RowChanged(r);
            }
        }
        // The subscription ends even if the reserve is not working, or it would go on sending
        // quotes here after a later start.
        r->RClientList.erase(std::remove(r->RClientList.begin(), r->RClientList.end(), this), r->RClientList.end());
    }
    // Cleared even when the reserve no longer exists, so that the next restart makes a new claim.
    RStartID = 0;
}

// Restarts at once, without a reserve and without waiting for a timer pass to end. The clocks are
// set after Start, so the time spent starting does not count as an outage.
void TService::SmartRestart()
{
    try {
        Stop();
        Start();
        const int64_t now = monoNow();
        cntDataTime = now;
        cntConnectTime = now;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SmartRestart: ") + whatText(e));
    }
}
