// Runs commands side by side, interleaved, and prints wall time and peak memory of each.
//
//   benchrun <runs> <name> <command...> -- <name> <command...> [-- ...]
//
// Each run's standard output goes to /dev/null; the peak resident size and the CPU time
// are the child's own (wait4's rusage). The CPU time is the figure to trust on a busy machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Command
{
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> wallMs;
    std::vector<long> maxRssKb;
    std::vector<double> cpuMs; // user + system
    int failures = 0;
};

bool RunOnce(Command& command)
{
    std::vector<char*> argv;
    for (auto& a : command.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0)
        return false;
    auto end = std::chrono::steady_clock::now();
    command.wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    command.maxRssKb.push_back(usage.ru_maxrss);
    command.cpuMs.push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++command.failures;
    return true;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: benchrun <runs> <name> <command...> [-- <name> <command...>]...\n");
        return 2;
    }
    int runs = std::atoi(argv[1]);
    std::vector<Command> commands(1);
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            commands.emplace_back();
            continue;
        }
        if (commands.back().name.empty())
            commands.back().name = arg;
        else
            commands.back().argv.push_back(arg);
    }
    // Warm the page cache for every command once, then interleave the measured runs.
    for (auto& c : commands)
        RunOnce(c), c.wallMs.clear(), c.maxRssKb.clear(), c.cpuMs.clear(), c.failures = 0;
    for (int r = 0; r < runs; ++r)
        for (auto& c : commands)
            if (!RunOnce(c)) {
                std::fprintf(stderr, "cannot start %s\n", c.argv[0].c_str());
                return 1;
            }
    std::printf("%-12s %6s %10s %10s %10s %12s %12s %8s\n", "program", "runs", "median ms", "min ms", "p90 ms",
        "median CPU ms", "peak RSS KiB", "failed");
    for (const auto& c : commands) {
        std::printf("%-12s %6zu %10.2f %10.2f %10.2f %13.2f %12ld %8d\n", c.name.c_str(), c.wallMs.size(),
            Percentile(c.wallMs, 0.5), *std::min_element(c.wallMs.begin(), c.wallMs.end()),
            Percentile(c.wallMs, 0.9), Percentile(c.cpuMs, 0.5),
            *std::max_element(c.maxRssKb.begin(), c.maxRssKb.end()), c.failures);
    }
    return 0;
}
