/*
 * GetHistory copies the service's bars into the caller's vector, and one large buffer circulates
 * between the two: FreeHistory parks it in spare_, and a later GetHistory swaps it out again. Both
 * stamp spareUsedMs_, and ReleaseIdleSpare measures idleness from that stamp, so a request that
 * succeeds meanwhile prolongs the wait without touching the timer.
 */
#include "shell/sr_QBaseHistorySource.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "qbase/sr_QBase.h"
#include "services/sr_Object.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

TQBaseHistorySource::~TQBaseHistorySource()
{
    // The timer's lambda holds this, so the timer must not outlive it. If the application object
    // has already deleted its child, the QPointer reads null and the delete does nothing.
    delete idle_.data();
}

bool TQBaseHistorySource::HistoryWorking() const
{
    return ServiceWorking(SrQBase());
}

bool TQBaseHistorySource::GetHistory(
    std::vector<TSourceBar>& bars, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull)
{
    bars.clear();
    TSrQBase* q = SrQBase();
    if (!q)
        return false;
    THistoryList list;
    TDateTime last = 0;
    if (q->GetHistory(list, Interval, SymbolID, last, DT1, DT2, AddNull)) {
        spareUsedMs_ = AppContext().Clock().MonotonicMs();
        // The swap is made only when it gains capacity; spare_ then holds the caller's smaller
        // buffer.
        if (bars.capacity() < spare_.capacity())
            bars.swap(spare_);
        bars.reserve(list.size());
        for (const THistoryBar& b : list)
            bars.push_back({b.DT, b.O, b.H, b.L, b.C});
    }
    // An empty answer's list carries the History Database's kept memory too: it goes back.
    TSrQBase::FreeHistory(list);
    return !bars.empty();
}

void TQBaseHistorySource::FreeHistory(std::vector<TSourceBar>& bars)
{
    try {
        if (bars.capacity() >= SpareMinBars && bars.capacity() > spare_.capacity()) {
            bars.clear();
            spare_.swap(bars);
            spareUsedMs_ = AppContext().Clock().MonotonicMs();
            armIdleTimer(SpareIdleMs);
        }
        std::vector<TSourceBar>().swap(bars);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FreeHistory: ") + whatText(e));
    }
}

void TQBaseHistorySource::ReleaseIdleSpare()
{
    if (spare_.capacity() == 0)
        return;
    const int64_t idle = AppContext().Clock().MonotonicMs() - spareUsedMs_;
    // With a stamp 20 s after arming, the first timeout finds 40000 ms idle and waits 20000 more.
    if (idle >= SpareIdleMs)
        std::vector<TSourceBar>().swap(spare_);
    else
        armIdleTimer(SpareIdleMs - idle);
}

bool TQBaseHistorySource::IdleReleasePending() const
{
    return idle_ && idle_->isActive();
}

void TQBaseHistorySource::armIdleTimer(int64_t ms)
{
    if (!idle_) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        idle_ = new QTimer(app);
        idle_->setSingleShot(true);
        QObject::connect(idle_, &QTimer::timeout, idle_, [this] { ReleaseIdleSpare(); });
    }
    idle_->start(int(std::clamp<int64_t>(ms, 1, SpareIdleMs)));
}
