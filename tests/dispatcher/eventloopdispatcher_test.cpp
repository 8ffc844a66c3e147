#include "platform/dispatcher/eventloopdispatcher.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(EventLoopDispatcher, PostFromAnotherThreadWakesTheWait)
{
    EventLoopDispatcher d;
    std::atomic<bool> ran { false };
    std::thread other([&] { d.Post([&] { ran = true; }); });
    // Waits until the posted call arrives; the limit is only a guard against a hang.
    for (int i = 0; i < 100 && !ran; ++i)
        d.ProcessEvents(100);
    other.join();
    EXPECT_TRUE(ran);
}

TEST(EventLoopDispatcher, RepeatingTimerAndQuit)
{
    EventLoopDispatcher d;
    int ticks = 0;
    Dispatcher::TimerId id = d.StartTimer(1, [&] {
        if (++ticks == 3)
            d.Quit();
    });
    d.Run();
    d.StopTimer(id);
    EXPECT_EQ(ticks, 3);
}

TEST(EventLoopDispatcher, ATimerDoesNotFireInsideItsOwnCallback)
{
    EventLoopDispatcher d;
    int depth = 0;
    int maxDepth = 0;
    int calls = 0;
    Dispatcher::TimerId id = d.StartTimer(1, [&] {
        ++calls;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (calls == 1) {
            for (int i = 0; i < 5; ++i)
                d.ProcessEvents(5);
        }
        --depth;
    });
    while (calls < 2)
        d.ProcessEvents(50);
    d.StopTimer(id);
    EXPECT_EQ(maxDepth, 1);
}

TEST(EventLoopDispatcher, AWaitInsideAPostedCallRunsTheCallsPostedBeforeItInOrder)
{
    // A posted call that waits (a message box, WaitWithMessages) dispatches what was already
    // queued behind it, and that comes before what is posted during the wait.
    EventLoopDispatcher d;
    std::vector<int> order;
    d.Post([&] {
        order.push_back(1);
        d.Post([&] { order.push_back(3); });
        for (int i = 0; i < 3; ++i)
            d.ProcessEvents(0);
    });
    d.Post([&] { order.push_back(2); });
    d.ProcessEvents(0);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(EventLoopDispatcher, ATimerThatFiredInANestedWaitDoesNotFireAgainAfterIt)
{
    // Both timers are due; the first one's callback waits, and the second fires inside that
    // wait. Once the wait is over the second is not due any more and must not fire again.
    EventLoopDispatcher d;
    int first = 0;
    int second = 0;
    Dispatcher::TimerId a = d.StartTimer(500, [&] {
        ++first;
        d.ProcessEvents(0);
    });
    Dispatcher::TimerId b = d.StartTimer(500, [&] { ++second; });
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    d.ProcessEvents(0);
    d.StopTimer(a);
    d.StopTimer(b);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(CurrentDispatcher, ScopedInstallRestoresThePrevious)
{
    EventLoopDispatcher a;
    EventLoopDispatcher b;
    {
        ScopedDispatcher useA(a);
        EXPECT_EQ(&CurrentDispatcher(), &a);
        {
            ScopedDispatcher useB(b);
            EXPECT_EQ(&CurrentDispatcher(), &b);
        }
        EXPECT_EQ(&CurrentDispatcher(), &a);
    }
    EXPECT_NE(&CurrentDispatcher(), &a);
}

} // namespace
