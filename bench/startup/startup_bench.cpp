// Start-up benchmark harness: runs each named program several times, alternating, and reports
// the time from process start to the end of its first showing (the program prints it as
// "first-showing-ms N", measured from RUVOBOX_BENCH_T0 set here just before the spawn) and its
// peak resident memory (from wait4's rusage).
//
// Usage: startup_bench ROUNDS NAME=PROGRAM [NAME=PROGRAM ...]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

long long MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Run
{
    double firstShowingMs = -1;
    long peakKb = 0;
    bool ok = false;
};

Run RunOnce(const std::string& program)
{
    Run run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "RUVOBOX_BENCH_T0=", 17) != 0)
            env.emplace_back(*e);
    }
    const long long t0 = MonotonicNs();
    env.push_back("RUVOBOX_BENCH_T0=" + std::to_string(t0));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = { path.data(), nullptr };
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        return run;
    }
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.peakKb = usage.ru_maxrss;
    const size_t at = text.find("first-showing-ms ");
    if (at != std::string::npos) {
        run.firstShowingMs = std::atof(text.c_str() + at + 17);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS NAME=PROGRAM [NAME=PROGRAM ...]\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    struct Subject
    {
        std::string name;
        std::string program;
        std::vector<double> ms;
        std::vector<double> kb;
        int failures = 0;
    };
    std::vector<Subject> subjects;
    for (int i = 2; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "expected NAME=PROGRAM: %s\n", argv[i]);
            return 2;
        }
        subjects.push_back(
            { std::string(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1, {}, {}, 0 });
    }
    // One warm-up run each, so that both find the libraries in the page cache.
    for (Subject& s : subjects)
        RunOnce(s.program);
    for (int r = 0; r < rounds; ++r) {
        for (Subject& s : subjects) {
            const Run run = RunOnce(s.program);
            if (!run.ok) {
                ++s.failures;
                continue;
            }
            s.ms.push_back(run.firstShowingMs);
            s.kb.push_back(static_cast<double>(run.peakKb));
        }
    }
    std::printf("%-22s %6s %12s %12s %12s %14s\n", "program", "runs", "median ms", "min ms",
        "max ms", "peak RSS MiB");
    for (const Subject& s : subjects) {
        if (s.ms.empty()) {
            std::printf("%-22s %6d  (no run finished; %d failed)\n", s.name.c_str(), 0, s.failures);
            continue;
        }
        std::printf("%-22s %6zu %12.1f %12.1f %12.1f %14.1f\n", s.name.c_str(), s.ms.size(),
            Median(s.ms), *std::min_element(s.ms.begin(), s.ms.end()),
            *std::max_element(s.ms.begin(), s.ms.end()), Median(s.kb) / 1024.0);
        if (s.failures)
            std::printf("  (%d runs failed)\n", s.failures);
    }
    return 0;
}
