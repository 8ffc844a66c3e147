#include "platform/dispatcher/manualdispatcher.h"

#include <algorithm>

namespace platform {

ManualDispatcher::ManualDispatcher(uint32_t startTick)
    : m_startTick(startTick)
{
}

void ManualDispatcher::Post(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(fn));
}

Dispatcher::TimerId ManualDispatcher::StartTimer(int intervalMs, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    TimerId id = m_nextId++;
    Timer timer;
    timer.interval = std::max(intervalMs, 1);
    timer.due = m_now + static_cast<uint64_t>(timer.interval);
    timer.fn = std::make_shared<std::function<void()>>(std::move(fn));
    m_timers.emplace(id, std::move(timer));
    return id;
}

void ManualDispatcher::StopTimer(TimerId id)
{
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

uint32_t ManualDispatcher::TickCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_startTick + m_now);
}

uint64_t ManualDispatcher::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

size_t ManualDispatcher::PendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_posted.size();
}

size_t ManualDispatcher::TimerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

bool ManualDispatcher::IsTimerActive(TimerId id) const
{
    std::lock_guard lock(m_mutex);
    return m_timers.count(id) != 0;
}

void ManualDispatcher::RunPending()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
}

Dispatcher::TimerId ManualDispatcher::NextDue(uint64_t limit, uint64_t* due) const
{
    TimerId best = 0;
    uint64_t bestDue = 0;
    for (const auto& [id, timer] : m_timers) {
        if (timer.isRunning || timer.due > limit)
            continue;
        if (best == 0 || timer.due < bestDue) {
            best = id;
            bestDue = timer.due;
        }
    }
    *due = bestDue;
    return best;
}

void ManualDispatcher::Fire(TimerId id)
{
    std::shared_ptr<std::function<void()>> fn;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        Timer& timer = it->second;
        m_now = std::max(m_now, timer.due);
        timer.due += static_cast<uint64_t>(timer.interval);
        if (timer.due <= m_now)
            timer.due = m_now + static_cast<uint64_t>(timer.interval);
        timer.isRunning = true;
        fn = timer.fn;
    }
    (*fn)();
    std::lock_guard lock(m_mutex);
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        it->second.isRunning = false;
}

void ManualDispatcher::Advance(int ms)
{
    uint64_t target;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + static_cast<uint64_t>(std::max(ms, 0));
    }
    for (;;) {
        RunPending();
        TimerId id;
        {
            std::lock_guard lock(m_mutex);
            uint64_t due;
            id = NextDue(target, &due);
        }
        if (id == 0)
            break;
        Fire(id);
    }
    {
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, target);
    }
    RunPending();
}

void ManualDispatcher::ProcessEvents(int maxWaitMs)
{
    bool hadPosted;
    {
        std::lock_guard lock(m_mutex);
        hadPosted = !m_posted.empty();
    }
    if (hadPosted) {
        RunPending();
        return;
    }
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        uint64_t due;
        id = NextDue(m_now + static_cast<uint64_t>(std::max(maxWaitMs, 0)), &due);
        if (id == 0)
            m_now += static_cast<uint64_t>(std::max(maxWaitMs, 0));
    }
    if (id != 0) {
        Fire(id);
        RunPending();
    }
}

} // namespace platform
