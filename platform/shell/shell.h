#pragma once

// Starting and waiting for processes, and handing documents and addresses to the desktop.
// Processes are started with posix_spawn, never through a shell: each argument reaches the
// child as it is (ANSI text converted to UTF-8). A child inherits only the standard streams
// and runs in its own process group, so that ending it also ends what it started.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

struct ProcessOptions
{
    std::string workingFolder; // ANSI; empty: the current folder
    std::string stdoutPath; // ANSI; empty: inherited. Created or truncated, mode 0600.
    bool searchPath = false; // look the program up in PATH when it has no "/"
};

class ChildProcess
{
public:
    ChildProcess(pid_t pid, int pidFd);
    // A child that is still running is ended and reaped, so none is left behind.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Checks without blocking; reaps the child when it has ended.
    bool IsRunning();
    // The exit status, or 128 + the signal number; nullopt while running.
    std::optional<int> ExitCode() const { return m_exitCode; }
    // A descriptor that becomes readable when the child ends (-1 when the kernel has none).
    int PidFd() const { return m_pidFd; }
    // Leaves the child running; a background thread reaps it when it ends.
    void Detach();

private:
    pid_t m_pid;
    int m_pidFd;
    std::optional<int> m_exitCode;
    bool m_isDetached = false;
};

// Starts argv[0] with the arguments argv[1..]; nullptr (and errorText) when it cannot start.
std::unique_ptr<ChildProcess> StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
    std::string* errorText = nullptr);

enum class WaitResult { Exited, TimedOut };
// Waits for the child while the dispatcher's events keep running; timeoutMs < 0 waits
// without limit. The limit is real time, whatever clock the dispatcher has. Once the program
// is ending (RequestProgramEnd), a wait ends at once as TimedOut.
WaitResult WaitForProcess(ChildProcess& child, int timeoutMs);

// The program is ending (its window closes, the session ends): waits for helper programs give
// up, so the end is not held up by a helper that waits on a slow server. Cannot be undone.
void RequestProgramEnd();
bool IsProgramEnding();
// Ends the child and its process group: SIGTERM, then SIGKILL after graceMs; reaps it.
void TerminateProcess(ChildProcess& child, int graceMs = 1000);

// Result codes of OpenWithDesktop (the values the callers test: above 32 is success).
inline constexpr int kOpenStarted = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoHandler = 31;

// Hands a file path or an address to the desktop's opener ("xdg-open", found in PATH),
// without waiting for it. kOpenStarted when the opener started, kOpenNoHandler otherwise.
int OpenWithDesktop(std::string_view target);

} // namespace platform
