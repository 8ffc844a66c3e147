#pragma once

// A real-clock dispatcher without Qt, for the helper programs and integration tests: posted
// callbacks and timers run on the thread that calls ProcessEvents or Run; waiting sleeps on a
// condition variable. A timer does not fire again while its own callback is still running
// (a nested ProcessEvents inside it runs the other timers only), as with Qt's timers.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dispatcher/dispatcher.h"

namespace platform {

class EventLoopDispatcher : public Dispatcher
{
public:
    EventLoopDispatcher();
    ~EventLoopDispatcher() override;

    void Post(std::function<void()> fn) override;
    TimerId StartTimer(int intervalMs, std::function<void()> fn) override;
    void StopTimer(TimerId id) override;
    uint32_t TickCount() override;
    void ProcessEvents(int maxWaitMs) override;

    // Processes events until Quit is called (from a callback or another thread).
    void Run();
    void Quit();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        TimerId id = 0;
        Clock::duration interval {};
        Clock::time_point due {};
        std::shared_ptr<std::function<void()>> fn;
        bool isRunning = false;
    };

    // Runs the posted callbacks and the timers due now; true when anything ran.
    bool RunDue();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_posted;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
    bool m_quit = false;
    Clock::time_point m_start;
};

} // namespace platform
