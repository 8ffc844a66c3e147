#pragma once

// A dispatcher for tests: its clock moves only when the test says so. Advance(ms) moves the
// clock and fires every timer that falls due on the way, in time order, at its due time;
// ProcessEvents(ms) runs what is posted or, if nothing is, moves the clock by at most ms to
// the next timer. Like the real dispatchers, a timer does not fire again while its own
// callback is running.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dispatcher/dispatcher.h"

namespace platform {

class ManualDispatcher : public Dispatcher
{
public:
    // startTick is the first TickCount (set it near 0xFFFFFFFF to test the wrap-round).
    explicit ManualDispatcher(uint32_t startTick = 0);

    void Post(std::function<void()> fn) override;
    TimerId StartTimer(int intervalMs, std::function<void()> fn) override;
    void StopTimer(TimerId id) override;
    uint32_t TickCount() override;
    void ProcessEvents(int maxWaitMs) override;

    // Moves the clock forward by ms, running posted callbacks and due timers on the way.
    void Advance(int ms);
    // Runs the posted callbacks (and those they post) without moving the clock.
    void RunPending();

    // Milliseconds since construction.
    uint64_t Now() const;
    size_t PendingCount() const;
    size_t TimerCount() const;
    bool IsTimerActive(TimerId id) const;

private:
    struct Timer
    {
        int interval = 1;
        uint64_t due = 0;
        std::shared_ptr<std::function<void()>> fn;
        bool isRunning = false;
    };

    // The earliest timer due at or before limit that is not running; 0 when none.
    TimerId NextDue(uint64_t limit, uint64_t* due) const;
    void Fire(TimerId id);

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
    uint64_t m_now = 0;
    uint32_t m_startTick;
};

} // namespace platform
