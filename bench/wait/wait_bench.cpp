// CPU time of WaitWithMessages(1000) on the real-clock dispatcher (and on the GUI's Qt
// dispatcher when it is built), with the program's two usual timers (200 ms poll, 500 ms
// tick) running, next to the peer: the same wait done as a busy loop that dispatches without
// ever sleeping.

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/wait.h"
#include "platform/dispatcher/eventloopdispatcher.h"

#ifdef RUVOBOX_WAIT_BENCH_QT
#include <QCoreApplication>

#include "platform/ui/qtdispatcher.h"
#endif

namespace {

double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BusyWait(platform::Dispatcher& d, int ms)
{
    uint32_t start = d.TickCount();
    while (d.TickCount() - start <= static_cast<uint32_t>(ms))
        d.ProcessEvents(0);
}

template <typename F>
void Measure(const char* name, platform::Dispatcher& d, F wait)
{
    int ticks = 0;
    auto poll = d.StartTimer(200, [&] { ++ticks; });
    auto tick = d.StartTimer(500, [&] { ++ticks; });
    double wall0 = WallMs();
    double cpu0 = CpuMs();
    for (int i = 0; i < 3; ++i)
        wait();
    double cpu = CpuMs() - cpu0;
    double wall = WallMs() - wall0;
    d.StopTimer(poll);
    d.StopTimer(tick);
    std::printf("%-28s 3 x 1000 ms: wall=%.1f ms  cpu=%.2f ms  cpu/wall=%.3f%%  timer callbacks=%d\n", name, wall,
        cpu, 100.0 * cpu / wall, ticks);
}

} // namespace

int main(int argc, char** argv)
{
    {
        platform::EventLoopDispatcher d;
        platform::ScopedDispatcher scope(d);
        Measure("WaitWithMessages, event loop", d, [] { WaitWithMessages(1000); });
        Measure("busy loop (no sleep) peer", d, [&] { BusyWait(d, 1000); });
    }
#ifdef RUVOBOX_WAIT_BENCH_QT
    QCoreApplication app(argc, argv);
    platform::QtDispatcher qt;
    platform::ScopedDispatcher scope(qt);
    Measure("WaitWithMessages, Qt", qt, [] { WaitWithMessages(1000); });
#else
    (void)argc;
    (void)argv;
#endif
    return 0;
}
