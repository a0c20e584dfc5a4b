/*
 * Turns power event numbers into log texts and into a single AfterSleep call for an announced
 * sleep, and separately measures sleeps from two clock readings. SleepPending carries the state
 * between events: a suspend sets it and the first resume clears it, so further resume events of
 * the same wake are only logged. A critical resume makes the call even without the flag.
 * TSleepDetector shares nothing with this; it keeps its own origin and leaves any reaction to its
 * caller.
 */
#include "shell/mn_PowerEvents.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"

#include <exception>

namespace {
QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void debugLine(const QString& text)
{
    // Without a context there is no log mode to read, so the line is dropped.
    if (HasAppContext() && AppContext().LogMode >= 2)
        AddMainLog(text, true, false);
}
} // namespace

bool IsResumeEvent(int event)
{
    return event == pbtResumeCritical || event == pbtResumeSuspend || event == pbtResumeStandBy || event == pbtOemEvent
        || event == pbtResumeAutomatic;
}

QString PowerEventString(int event, int failed)
{
    QString s;
    try {
        // The literals match the TPowerEvent values and must be kept in step with them; 12 to 17
        // fall to the default text.
        switch (event) {
        case 0:
            s = QStringLiteral("Request for permission to suspend.");
            break;
        case 1:
            s = QStringLiteral("Request for permission to stand by.");
            break;
        case 2:
            s = QStringLiteral("Suspension request denied. ");
            break;
        case 3:
            s = QStringLiteral("Stand by request denied.");
            break;
        case 4:
            s = QStringLiteral("System is suspending operation ");
            break;
        case 5:
            s = QStringLiteral("System is standing by ");
            break;
        case 6:
            s = QStringLiteral("Operation resuming after critical suspension.");
            break;
        case 7:
            s = QStringLiteral("Operation resuming after suspension.");
            break;
        case 8:
            s = QStringLiteral("Operation resuming after stand by.");
            break;
        case 9:
            s = QStringLiteral("Battery power is low.");
            break;
        case 10:
            s = QStringLiteral("Power status has changed.");
            break;
        case 11:
            s = QStringLiteral("OEM-defined event occurred.");
            break;
        case 18:
            s = QStringLiteral("Operation resuming automatically after event.");
            break;
        default:
            s = QStringLiteral("Undefined power event");
            break;
        }
        if (IsResumeEvent(event) && failed == 1)
            s += QStringLiteral(" Suspend operation failed after the PBT_APMSUSPEND event was broadcast");
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PoverEventString: ") + what(e));
    }
    return s;
}

void TPowerEvents::Handle(int event, int failed)
{
    try {
        debugLine(PowerEventString(event, failed));
        if (event == pbtSuspend || event == pbtStandBy) {
            SleepPending = true;
            return;
        }
        if (!IsResumeEvent(event))
            return;
        // Tested before the pending flag, so a failed suspend wins even over a critical resume.
        if (failed == 1) {
            AddMainLog(QStringLiteral("Флаг Sleep снят. Вызов AfterSleep не производится."), true, false);
            SleepPending = false;
            return;
        }
        if (SleepPending || event == pbtResumeCritical) {
            // Cleared before the call, so an AfterSleep that throws is not repeated by the next
            // resume event. The sequence 4, 18, 7 sets the flag, makes the call, then only logs.
            SleepPending = false;
            AddMainLog(QStringLiteral("Флаг Sleep снят. Вызов AfterSleep."), true, false);
            ResumeTime = HasAppContext() ? AppContext().Clock().NowLocal() : 0;
            if (AfterSleep) {
                try {
                    AfterSleep();
                } catch (const std::exception& e) {
                    LogError(QStringLiteral("AfterSleep: ") + what(e));
                }
            }
            return;
        }
        AddMainLog(QStringLiteral("Повторный вызов AfterSleep не производится."), true, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WMPOWERBROADCAST: ") + what(e));
    }
}

int64_t TSleepDetector::Check(int64_t monotonicMs, int64_t bootMs)
{
    // A negative boot time is treated as no reading and leaves the origin untouched.
    if (bootMs < 0)
        return 0;
    const int64_t lead = bootMs - monotonicMs;
    if (!started_) {
        started_ = true;
        lead_ = lead;
        return 0;
    }
    // With an origin of 4000, readings of 2000 and 66000 give a lead of 64000: 60000 is returned
    // and the origin moves, so the same sleep is not reported twice. A negative difference keeps
    // the old origin, so a lead that dips and recovers adds nothing.
    const int64_t slept = lead - lead_;
    if (slept > ThresholdMs) {
        lead_ = lead;
        return slept;
    }
    // Small drifts between the two clocks are taken into the origin.
    if (slept > 0)
        lead_ = lead;
    return 0;
}
