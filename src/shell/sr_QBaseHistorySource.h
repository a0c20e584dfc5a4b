#pragma once
// The feeds read bars through IHistorySource; the History Database answers. The bars are copied
// out of the History Database's list (whose memory that service keeps for its next request), and
// the memory of a long answer given back with FreeHistory is kept here the same way: the next
// long request is copied into it instead of into fresh memory (and its page faults). The kept
// memory is released after SpareIdleMs without a request.
#include "services/sr_HistorySource.h"

#include <QPointer>
#include <cstdint>

class QTimer;

class TQBaseHistorySource : public IHistorySource {
public:
    TQBaseHistorySource() = default;
    ~TQBaseHistorySource() override;
    TQBaseHistorySource(const TQBaseHistorySource&) = delete;
    TQBaseHistorySource& operator=(const TQBaseHistorySource&) = delete;

    bool HistoryWorking() const override;
    bool GetHistory(
        std::vector<TSourceBar>& bars, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull) override;
    void FreeHistory(std::vector<TSourceBar>& bars) override;

    /// The memory kept from the last long answer given back (in bars).
    size_t SpareCapacity() const { return spare_.capacity(); }
    /// The idle timer's step: releases the kept memory once SpareIdleMs have passed without a
    /// request, else waits for the rest of that time.
    void ReleaseIdleSpare();
    /// The idle timer waits to release kept memory.
    bool IdleReleasePending() const;
    static constexpr int64_t SpareIdleMs = 60000;
    /// Answers shorter than this are not kept.
    static constexpr size_t SpareMinBars = 4096;

private:
    void armIdleTimer(int64_t ms);

    std::vector<TSourceBar> spare_;
    int64_t spareUsedMs_ = 0;
    /// A child of the application object (none without one: the memory then waits for the
    /// next request).
    QPointer<QTimer> idle_;
};
