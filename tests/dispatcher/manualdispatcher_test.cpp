#include "platform/dispatcher/manualdispatcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(ManualDispatcher, TimersFireInTimeOrderAtTheirDueTimes)
{
    ManualDispatcher d;
    std::vector<std::string> log;
    d.StartTimer(500, [&] { log.push_back("tick@" + std::to_string(d.Now())); });
    d.StartTimer(200, [&] { log.push_back("poll@" + std::to_string(d.Now())); });
    d.Advance(1000);
    EXPECT_EQ(log,
        (std::vector<std::string> { "poll@200", "poll@400", "tick@500", "poll@600", "poll@800", "tick@1000",
            "poll@1000" }));
    EXPECT_EQ(d.Now(), 1000u);
}

TEST(ManualDispatcher, PostedCallbacksRunBeforeTheClockMoves)
{
    ManualDispatcher d;
    std::vector<std::string> log;
    d.StartTimer(100, [&] { log.push_back("timer"); });
    d.Post([&] {
        log.push_back("posted");
        d.Post([&] { log.push_back("posted by posted"); });
    });
    EXPECT_EQ(d.PendingCount(), 1u);
    d.Advance(100);
    EXPECT_EQ(log, (std::vector<std::string> { "posted", "posted by posted", "timer" }));
}

TEST(ManualDispatcher, StopInsideCallbackAndRestart)
{
    ManualDispatcher d;
    int count = 0;
    Dispatcher::TimerId id = 0;
    id = d.StartTimer(100, [&] {
        if (++count == 3)
            d.StopTimer(id);
    });
    d.Advance(1000);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(d.IsTimerActive(id));
    d.StopTimer(id); // stopping twice is harmless
    d.StopTimer(12345);
    EXPECT_EQ(d.TimerCount(), 0u);
}

TEST(ManualDispatcher, ProcessEventsMovesTheClockAtMostToTheNextTimer)
{
    ManualDispatcher d;
    int ticks = 0;
    d.StartTimer(500, [&] { ++ticks; });
    d.ProcessEvents(200);
    EXPECT_EQ(d.Now(), 200u);
    EXPECT_EQ(ticks, 0);
    d.ProcessEvents(1000);
    EXPECT_EQ(d.Now(), 500u);
    EXPECT_EQ(ticks, 1);
    d.Post([] {});
    d.ProcessEvents(1000);
    EXPECT_EQ(d.Now(), 500u) << "posted work runs without moving the clock";
}

TEST(ManualDispatcher, ATimerDoesNotFireInsideItsOwnCallback)
{
    ManualDispatcher d;
    int outer = 0;
    int other = 0;
    d.StartTimer(100, [&] {
        ++outer;
        if (outer == 1)
            d.Advance(450); // a nested wait, as a long step inside a tick does
    });
    d.StartTimer(100, [&] { ++other; });
    d.Advance(100);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(other, 5) << "other timers keep running during the nested wait";
    // The rounds it missed meanwhile collapse into one late firing at 550, then it is on time.
    d.Advance(100);
    EXPECT_EQ(outer, 3);
}

TEST(ManualDispatcher, TickCountWrapsRound)
{
    ManualDispatcher d(0xFFFFFF00u);
    uint32_t start = d.TickCount();
    d.Advance(0x200);
    EXPECT_EQ(d.TickCount(), 0x100u);
    EXPECT_EQ(d.TickCount() - start, 0x200u);
}

} // namespace
