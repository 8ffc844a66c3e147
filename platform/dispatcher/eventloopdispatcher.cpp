#include "platform/dispatcher/eventloopdispatcher.h"

#include <algorithm>
#include <vector>

namespace platform {

EventLoopDispatcher::EventLoopDispatcher()
    : m_start(Clock::now())
{
}

EventLoopDispatcher::~EventLoopDispatcher() = default;

void EventLoopDispatcher::Post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    m_wake.notify_all();
}

Dispatcher::TimerId EventLoopDispatcher::StartTimer(int intervalMs, std::function<void()> fn)
{
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        Timer timer;
        timer.id = id;
        timer.interval = std::chrono::milliseconds(std::max(intervalMs, 1));
        timer.due = Clock::now() + timer.interval;
        timer.fn = std::make_shared<std::function<void()>>(std::move(fn));
        m_timers.emplace(id, std::move(timer));
    }
    m_wake.notify_all();
    return id;
}

void EventLoopDispatcher::StopTimer(TimerId id)
{
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

uint32_t EventLoopDispatcher::TickCount()
{
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start);
    return static_cast<uint32_t>(elapsed.count());
}

bool EventLoopDispatcher::RunDue()
{
    std::vector<std::pair<Clock::time_point, TimerId>> due;
    size_t postedCount;
    {
        std::lock_guard lock(m_mutex);
        postedCount = m_posted.size();
        Clock::time_point now = Clock::now();
        for (const auto& [id, timer] : m_timers) {
            if (!timer.isRunning && timer.due <= now)
                due.emplace_back(timer.due, id);
        }
    }
    // The calls are taken from the queue one at a time, so that a call which waits (and
    // dispatches inside) runs the ones queued behind it first, in order. Only those queued
    // now are run: a call that posts itself again waits for the next round.
    bool ran = postedCount > 0;
    for (size_t i = 0; i < postedCount; ++i) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                break;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(m_mutex);
            Clock::time_point now = Clock::now();
            auto it = m_timers.find(id);
            // Stopped by an earlier callback, or already fired in a wait inside one.
            if (it == m_timers.end() || it->second.isRunning || it->second.due > now)
                continue;
            Timer& timer = it->second;
            timer.due += timer.interval;
            // A timer that fell behind skips the missed rounds instead of firing in a burst.
            if (timer.due <= now)
                timer.due = now + timer.interval;
            timer.isRunning = true;
            fn = timer.fn;
        }
        ran = true;
        (*fn)();
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it != m_timers.end())
            it->second.isRunning = false;
    }
    return ran;
}

void EventLoopDispatcher::ProcessEvents(int maxWaitMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(maxWaitMs, 0));
    for (;;) {
        if (RunDue())
            return;
        std::unique_lock lock(m_mutex);
        Clock::time_point wake = deadline;
        for (const auto& [id, timer] : m_timers) {
            if (!timer.isRunning)
                wake = std::min(wake, timer.due);
        }
        if (!m_posted.empty())
            continue;
        if (Clock::now() >= deadline)
            return;
        m_wake.wait_until(lock, wake, [this] { return !m_posted.empty(); });
    }
}

void EventLoopDispatcher::Run()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = false;
    }
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                m_quit = false;
                return;
            }
        }
        ProcessEvents(1000);
    }
}

void EventLoopDispatcher::Quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    Post([] {}); // wakes a waiting Run
}

} // namespace platform
