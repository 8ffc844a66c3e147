#pragma once

// The main thread's event loop as the rest of the system sees it: callbacks posted from any
// thread, repeating timers, the millisecond tick counter, and a way to process events for a
// while. The GUI installs a Qt implementation; tests install ManualDispatcher and move its
// clock themselves; programs without Qt can use EventLoopDispatcher.

#include <cstdint>
#include <functional>

namespace platform {

class Dispatcher
{
public:
    using TimerId = int;

    virtual ~Dispatcher() = default;

    // Queues fn to run on the dispatching thread. Safe to call from any thread.
    virtual void Post(std::function<void()> fn) = 0;

    // Starts a repeating timer; fn runs on the dispatching thread every intervalMs.
    virtual TimerId StartTimer(int intervalMs, std::function<void()> fn) = 0;
    // Stops a timer; a stopped or unknown id is ignored. May be called from inside its callback.
    virtual void StopTimer(TimerId id) = 0;

    // Milliseconds since an arbitrary start; wraps round like the Windows tick counter.
    virtual uint32_t TickCount() = 0;

    // Runs the events that are due, waiting (without spinning) at most maxWaitMs for more.
    virtual void ProcessEvents(int maxWaitMs) = 0;
};

// The dispatcher of this process. Installing nullptr restores the default
// (an EventLoopDispatcher created on first use).
Dispatcher& CurrentDispatcher();
void InstallDispatcher(Dispatcher* dispatcher);

// Installs a dispatcher for the lifetime of the object and puts the previous one back after.
class ScopedDispatcher
{
public:
    explicit ScopedDispatcher(Dispatcher& dispatcher);
    ~ScopedDispatcher();
    ScopedDispatcher(const ScopedDispatcher&) = delete;
    ScopedDispatcher& operator=(const ScopedDispatcher&) = delete;

private:
    Dispatcher* m_previous;
};

} // namespace platform
