#include "qtdispatcher.h"
#include "platform/ui/handlerguard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform {

QtDispatcher::QtDispatcher()
    : m_context(std::make_unique<QObject>())
{
    m_clock.start();
}

QtDispatcher::~QtDispatcher()
{
    for (auto& [id, timer] : m_timers)
        timer->stop();
    m_timers.clear();
}

void QtDispatcher::Post(std::function<void()> fn)
{
    // invokeMethod with a queued connection is safe from any thread; the call runs on the
    // thread of m_context, the GUI thread.
    QObject* context = m_context.get();
    QMetaObject::invokeMethod(
        context, [context, fn = std::move(fn)]() { Guarded(context, fn); },
        Qt::QueuedConnection);
}

Dispatcher::TimerId QtDispatcher::StartTimer(int intervalMs, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    auto* timer = new QTimer(m_context.get());
    timer->setInterval(std::max(0, intervalMs));
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(
        timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)]() { Guarded(timer, fn); });
    m_timers[id] = timer;
    timer->start();
    return id;
}

void QtDispatcher::StopTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    QTimer* timer = it->second;
    m_timers.erase(it);
    timer->stop();
    // The timer may be the one whose callback is running right now.
    timer->deleteLater();
}

uint32_t QtDispatcher::TickCount() { return static_cast<uint32_t>(m_clock.elapsed()); }

void QtDispatcher::ProcessEvents(int maxWaitMs)
{
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents);
    if (maxWaitMs <= 0)
        return;
    // Sleep in the event loop until something arrives or the time limit wakes us.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(maxWaitMs);
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

} // namespace platform
