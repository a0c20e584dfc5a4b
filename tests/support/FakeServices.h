#pragma once
// Services for tests of the main window's life: they start and stop without a network, count
// their stop calls, and may refuse to stop. A manual scheduler stands in for the event loop's
// deferred steps, so a sequence of steps runs one at a time under the test's control.
#include "services/sr_Object.h"

#include <deque>
#include <functional>
#include <utility>

class FakeService : public TService {
public:
    /// Stop calls (including those that did not stop it).
    int StopCalls = 0;
    /// Stop leaves the service working.
    bool NeverStops = false;
    /// Stop leaves the service working for this many calls.
    int StopsAfter = 0;
    void Start() override
    {
        Status = 1;
        Q_EMIT StatusChanged(this);
    }
    void Stop() override
    {
        ++StopCalls;
        if (NeverStops || StopCalls <= StopsAfter)
            return;
        TService::Stop();
    }
};

/// Creates a fake service with the ID, appends it to the context's service list, and starts it
/// when asked.
inline FakeService* AddFakeService(int id, const QString& caption, bool start = true)
{
    Services().NewServiceID = id;
    auto* s = new FakeService;
    s->Caption = caption;
    Services().Add(s);
    if (start)
        s->Start();
    return s;
}

/// Deferred steps kept in a queue; RunAll runs them (and those they schedule) in order.
class ManualScheduler {
public:
    std::function<void(int, std::function<void()>)> Defer()
    {
        return [this](int delayMs, std::function<void()> step) { steps_.emplace_back(delayMs, std::move(step)); };
    }
    /// Runs the oldest step; false when none is queued.
    bool RunOne()
    {
        if (steps_.empty())
            return false;
        auto step = std::move(steps_.front().second);
        steps_.pop_front();
        step();
        return true;
    }
    /// Runs steps until none is left (bounded, so a broken sequence cannot hang a test).
    int RunAll(int limit = 100000)
    {
        int n = 0;
        while (n < limit && RunOne())
            ++n;
        return n;
    }
    size_t Pending() const { return steps_.size(); }
    /// The delays asked for, in order.
    std::deque<std::pair<int, std::function<void()>>> steps_;
};
