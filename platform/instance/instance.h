#pragma once

// One running instance per user, and the hand-off from a second start to the running one.
//
// The instance lock is an flock() on "<name>.lock" in the instance folder; the kernel drops it
// when the holding process ends, however it ends. The running instance's mailbox is a Unix
// socket "<name>.sock" beside it that takes two synchronous requests: "set the text of control
// N" and "come to the front". Both sides check that the peer runs under their own user id
// (SO_PEERCRED); a request from another user is refused. The requests are carried out on the
// main thread through the dispatcher, and the sender gets its answer only afterwards, so
// hand-offs from starts made one after another arrive in that order.
//
// Lock and socket paths are host paths (the file system's bytes); texts carried by the
// mailbox are ANSI (CP932).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Dispatcher;

// The folder that holds the lock and the socket: $XDG_RUNTIME_DIR when it is a folder of this
// user that nobody else may write to, otherwise the private temporary folder. Ends with "/";
// empty when neither is usable.
std::string InstanceFolder();

// The lock that makes a process the user's running instance. Held until destroyed.
class InstanceLock
{
public:
    // Tries to take the lock named name in folder (empty: InstanceFolder()).
    static InstanceLock Acquire(std::string_view name, std::string_view folder = {});

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Another process holds the lock: this process is a second instance.
    bool IsAlreadyRunning() const { return m_alreadyRunning; }
    // This process holds the lock. False when another one does, and also when the lock file
    // could not be made at all (the caller then starts as a first instance without a lock).
    bool IsHeld() const { return m_fd >= 0; }
    // Why the lock file could not be made (strerror text); empty otherwise.
    const std::string& ErrorText() const { return m_errorText; }

private:
    InstanceLock() = default;
    int m_fd = -1;
    bool m_alreadyRunning = false;
    std::string m_errorText;
};

// What came of a request to the running instance.
enum class MailboxStatus {
    Delivered, // carried out on the running instance's main thread
    NoInstance, // no running instance answers at the socket
    Refused, // the peer runs under another user id
    UnknownControl, // the running instance has no control with that id
    Failed, // broken connection, malformed answer or no answer in time
};

const char* MailboxStatusName(MailboxStatus status);

// The running instance's side: listens on the socket on a thread of its own and hands each
// request to the main thread through the dispatcher. Handlers are set and removed on the main
// thread; they run there too. Destroying the mailbox closes the socket and removes its file;
// requests already posted but not yet run are then dropped. The dispatcher must outlive the
// mailbox.
class InstanceMailbox
{
public:
    // Opens "<name>.sock" in folder (empty: InstanceFolder()). A stale socket file left by a
    // process that ended is replaced, so only the lock holder should call this. Null when the
    // socket cannot be made; errorText then says why.
    static std::unique_ptr<InstanceMailbox> Open(std::string_view name, Dispatcher& dispatcher,
        std::string_view folder = {}, std::string* errorText = nullptr);
    // The same with the process's current dispatcher.
    static std::unique_ptr<InstanceMailbox> Open(
        std::string_view name, std::string_view folder = {}, std::string* errorText = nullptr);

    ~InstanceMailbox();
    InstanceMailbox(const InstanceMailbox&) = delete;
    InstanceMailbox& operator=(const InstanceMailbox&) = delete;

    // The control with this id takes "set text" requests; ansiText is the sender's text.
    void SetTextHandler(int controlId, std::function<void(const std::string& ansiText)> handler);
    void RemoveTextHandler(int controlId);
    // Runs when a "come to front" request arrives.
    void SetComeToFrontHandler(std::function<void()> handler);

    // Requests refused because the peer ran under another user id (any thread).
    int RefusedPeerCount() const;

    const std::string& SocketPath() const { return m_socketPath; }

    struct Shared;

private:
    InstanceMailbox() = default;

    std::shared_ptr<Shared> m_shared;
    std::string m_socketPath;
};

// Longest text a "set text" request may carry.
constexpr std::size_t kMailboxMaxTextBytes = 1 << 20;

// A connection from a second start to the running instance's mailbox.
class MailboxClient
{
public:
    // Connects to "<name>.sock" in folder (empty: InstanceFolder()) and waits at most
    // timeoutMs for the running instance to accept. Null when no instance answers or it runs
    // under another user id; status (when given) then tells which.
    static std::unique_ptr<MailboxClient> Connect(std::string_view name,
        std::string_view folder = {}, int timeoutMs = kDefaultTimeoutMs,
        MailboxStatus* status = nullptr);

    ~MailboxClient();
    MailboxClient(const MailboxClient&) = delete;
    MailboxClient& operator=(const MailboxClient&) = delete;

    // Sets the text of the running instance's control controlId; returns once it is set.
    MailboxStatus SetText(int controlId, std::string_view ansiText);
    // Asks the running instance to bring its window to the front.
    MailboxStatus ComeToFront();

    // Each request waits at most this long for its answer.
    static constexpr int kDefaultTimeoutMs = 15000;

private:
    explicit MailboxClient(int fd, int timeoutMs)
        : m_fd(fd)
        , m_timeoutMs(timeoutMs)
    {
    }
    MailboxStatus Request(uint8_t kind, int controlId, std::string_view text);
    int m_fd;
    int m_timeoutMs;
};

// The command line of this process as one ANSI text, the way the hand-off carries it: the
// arguments (program path first) converted from the file system's UTF-8, each one that holds a
// blank (space, tab, ideographic space) or is empty put in double quotes, joined by spaces.
std::string BuildCommandLine(const std::vector<std::string>& args);
std::string BuildCommandLine(int argc, const char* const* argv);

// What a second start did.
struct HandOffResult
{
    bool instanceFound = false;
    bool textSent = false; // the command line was offered (the process had parameters)
    // Answer to the command line; when nothing was sent, why (no instance, or NoInstance as
    // the resting value when the process had no parameters).
    MailboxStatus textStatus = MailboxStatus::NoInstance;
    MailboxStatus frontStatus = MailboxStatus::NoInstance;
};

// The second start's whole part: when the running instance answers and the process has at
// least one parameter, its command line goes to control controlId; then the running instance
// is asked to come to the front.
HandOffResult HandOffCommandLine(std::string_view name, int controlId, int argc,
    const char* const* argv, std::string_view folder = {},
    int timeoutMs = MailboxClient::kDefaultTimeoutMs);

} // namespace platform
