#include "platform/shell/shell.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dispatcher/dispatcher.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

extern char** environ;

namespace platform {
namespace {

    int OpenPidFd(pid_t pid)
    {
#ifdef SYS_pidfd_open
        long fd = ::syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) {
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
            return static_cast<int>(fd);
        }
#endif
        (void)pid;
        return -1;
    }

    int StatusToCode(int status)
    {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return -1;
    }

    struct SpawnAttr
    {
        posix_spawnattr_t attr;
        SpawnAttr() { posix_spawnattr_init(&attr); }
        ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
    };

    struct SpawnActions
    {
        posix_spawn_file_actions_t actions;
        SpawnActions() { posix_spawn_file_actions_init(&actions); }
        ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    };

    using Clock = std::chrono::steady_clock;

} // namespace

ChildProcess::ChildProcess(pid_t pid, int pidFd)
    : m_pid(pid)
    , m_pidFd(pidFd)
{
}

ChildProcess::~ChildProcess()
{
    if (!m_isDetached && IsRunning())
        TerminateProcess(*this, 200);
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool ChildProcess::IsRunning()
{
    if (m_exitCode || m_isDetached)
        return false;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_exitCode = StatusToCode(status);
        return false;
    }
    if (r < 0 && errno == ECHILD) {
        m_exitCode = -1;
        return false;
    }
    return true;
}

void ChildProcess::Detach()
{
    if (m_isDetached || !IsRunning())
        return;
    m_isDetached = true;
    pid_t pid = m_pid;
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::unique_ptr<ChildProcess> StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
    std::string* errorText)
{
    auto fail = [&](const std::string& text) -> std::unique_ptr<ChildProcess> {
        if (errorText != nullptr)
            *errorText = text;
        return nullptr;
    };
    if (argv.empty() || argv[0].empty())
        return fail("no program given");

    std::vector<std::string> args;
    args.reserve(argv.size());
    // A folder part, read with the lead bytes in mind (a trail byte 0x5C is no "\" separator).
    bool hasSlash = !ExtractFolder(argv[0]).empty();
    args.push_back(hasSlash ? ToHostPath(argv[0]) : AnsiToUtf8(argv[0]));
    for (size_t i = 1; i < argv.size(); ++i)
        args.push_back(AnsiToUtf8(argv[i]));
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    SpawnActions actions;
    std::string folder = options.workingFolder.empty() ? std::string() : ToHostPath(options.workingFolder);
    std::string out = options.stdoutPath.empty() ? std::string() : ToHostPath(options.stdoutPath);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions.actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions.actions, folder.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Only the three standard streams are inherited: a descriptor opened without close-on-exec
    // (a lock file, a socket) must not stay open, or held, in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
#endif

    SpawnAttr attr;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr.attr, &none);
    posix_spawnattr_setsigdefault(&attr.attr, &all);
    posix_spawnattr_setpgroup(&attr.attr, 0);
    posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    bool search = options.searchPath && !hasSlash;
    int rc = search ? posix_spawnp(&pid, args[0].c_str(), &actions.actions, &attr.attr, cargs.data(), environ)
                    : posix_spawn(&pid, args[0].c_str(), &actions.actions, &attr.attr, cargs.data(), environ);
    if (rc != 0)
        return fail(argv[0] + ": " + std::strerror(rc));
    return std::make_unique<ChildProcess>(pid, OpenPidFd(pid));
}

namespace {
    std::atomic<bool> g_programEnding { false };
}

void RequestProgramEnd() { g_programEnding = true; }

bool IsProgramEnding() { return g_programEnding.load(); }

WaitResult WaitForProcess(ChildProcess& child, int timeoutMs)
{
    Clock::time_point start = Clock::now();
    constexpr int kSliceMs = 20;
    for (;;) {
        if (!child.IsRunning())
            return WaitResult::Exited;
        if (IsProgramEnding())
            return WaitResult::TimedOut;
        int slice = kSliceMs;
        if (timeoutMs >= 0) {
            auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (passed >= timeoutMs)
                return WaitResult::TimedOut;
            slice = static_cast<int>(std::min<long long>(slice, timeoutMs - passed));
        }
        // Run what is due, then sleep until the child ends or the slice is over; events that
        // arrive meanwhile wait at most one slice.
        CurrentDispatcher().ProcessEvents(0);
        if (!child.IsRunning())
            return WaitResult::Exited;
        if (child.PidFd() >= 0) {
            pollfd p { child.PidFd(), POLLIN, 0 };
            ::poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

void TerminateProcess(ChildProcess& child, int graceMs)
{
    if (!child.IsRunning())
        return;
    ::kill(-child.Pid(), SIGTERM);
    ::kill(child.Pid(), SIGTERM);
    Clock::time_point start = Clock::now();
    bool killed = false;
    while (child.IsRunning()) {
        if (!killed && Clock::now() - start >= std::chrono::milliseconds(graceMs)) {
            ::kill(-child.Pid(), SIGKILL);
            ::kill(child.Pid(), SIGKILL);
            killed = true;
        }
        if (child.PidFd() >= 0) {
            pollfd p { child.PidFd(), POLLIN, 0 };
            ::poll(&p, 1, 10);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

int OpenWithDesktop(std::string_view target)
{
    ProcessOptions options;
    options.searchPath = true;
    std::unique_ptr<ChildProcess> opener = StartProcess({ "xdg-open", std::string(target) }, options);
    if (!opener)
        return kOpenNoHandler;
    opener->Detach();
    return kOpenStarted;
}

} // namespace platform
