#pragma once

// The GUI's dispatcher: posted calls are queued Qt calls, timers are QTimers, and
// ProcessEvents runs the Qt event loop for a bounded time, sleeping while nothing happens.

#include <map>
#include <memory>

#include <QElapsedTimer>
#include <QObject>

#include "platform/dispatcher/dispatcher.h"

class QTimer;

namespace platform {

class QtDispatcher : public Dispatcher
{
public:
    // Must be created on the thread that runs the Qt event loop (a QCoreApplication exists).
    QtDispatcher();
    ~QtDispatcher() override;

    void Post(std::function<void()> fn) override;
    TimerId StartTimer(int intervalMs, std::function<void()> fn) override;
    void StopTimer(TimerId id) override;
    uint32_t TickCount() override;
    void ProcessEvents(int maxWaitMs) override;

private:
    std::unique_ptr<QObject> m_context; // receiver of queued calls, parent of the timers
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_nextId = 1;
    QElapsedTimer m_clock;
};

} // namespace platform
