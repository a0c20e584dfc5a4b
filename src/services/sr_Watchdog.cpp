#include "services/sr_Watchdog.h"

#include "services/sr_Object.h"
#include "shell/mn_AppContext.h"

int64_t ElapsedSeconds(int64_t sinceMs, int64_t nowMs)
{
    if (nowMs <= sinceMs)
        return 0;
    return (nowMs - sinceMs) / 1000;
}

bool InDailyWindow(TDateTime timeOfDay, TDateTime t1, TDateTime t2)
{
    const int64_t t = MsOfDay(timeOfDay);
    const int64_t a = MsOfDay(t1);
    const int64_t b = MsOfDay(t2);
    if (a <= b)
        return a <= t && t <= b;
    return t >= a || t <= b;
}

void TService::WatchdogPass()
{
    // The connection and data watches run here.
}

void TService::AlertRestart(const QString& S)
{
    Q_UNUSED(S);
}

void TService::AlertRestartAlt(const QString& S)
{
    Q_UNUSED(S);
}

void TService::HaveData()
{
    try {
        const int64_t now = AppContext().Clock().MonotonicMs();
        cntDataTime = now;
        cntDataTimeAlt = now;
        if (RStartID > 0)
            StopReserv();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".HaveData: ") + QString::fromUtf8(e.what()));
    }
}

void TService::StopReserv()
{
    if (RStartID <= 0)
        return;
    if (!cntService || cntServiceID <= 0) {
        RStartID = 0;
        return;
    }
    releaseReserve();
}

void TService::releaseReserve()
{
    TService* r = nullptr;
    if (FindService(RStartID, r) && r != this) {
        if (ServiceWorking(r) && r->RStart > 0) {
            --r->RStart;
            if (r->RStart < 1) {
                r->RStart = 0;
                if (!r->ManualStart)
                    r->Stop();
                Q_EMIT r->RowChanged(r);
            }
        }
        r->RClientList.erase(std::remove(r->RClientList.begin(), r->RClientList.end(), this), r->RClientList.end());
    }
    RStartID = 0;
}

void TService::SmartRestart()
{
    try {
        Stop();
        Start();
        const int64_t now = AppContext().Clock().MonotonicMs();
        cntDataTime = now;
        cntConnectTime = now;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SmartRestart: ") + QString::fromUtf8(e.what()));
    }
}
