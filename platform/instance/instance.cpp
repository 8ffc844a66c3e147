#include "platform/instance/instance.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dispatcher/dispatcher.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace platform {

namespace {

    using Clock = std::chrono::steady_clock;

    // Wire format, little-endian. On accepting, the server greets with {magic, status}; a
    // request is {magic, kind, 3 zero bytes, control id, text length} and the text; the answer
    // is {magic, status, 3 zero bytes}.
    constexpr uint32_t kMagic = 0x58425652; // "RVBX"
    constexpr uint8_t kKindSetText = 1;
    constexpr uint8_t kKindComeToFront = 2;
    constexpr uint8_t kWireDelivered = 0;
    constexpr uint8_t kWireRefused = 1;
    constexpr uint8_t kWireUnknownControl = 2;
    constexpr uint8_t kWireFailed = 3;
    constexpr std::size_t kRequestHeaderBytes = 16;
    constexpr std::size_t kAnswerBytes = 8;
    // A client that connected but sends nothing is dropped after this long, so one stuck peer
    // does not hold up the others.
    constexpr int kServerReadTimeoutMs = 5000;

    class UniqueFd
    {
    public:
        UniqueFd() = default;
        explicit UniqueFd(int fd)
            : m_fd(fd)
        {
        }
        UniqueFd(UniqueFd&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        UniqueFd& operator=(UniqueFd&& other) noexcept
        {
            if (this != &other) {
                Reset();
                m_fd = std::exchange(other.m_fd, -1);
            }
            return *this;
        }
        ~UniqueFd() { Reset(); }
        int Get() const { return m_fd; }
        int Release() { return std::exchange(m_fd, -1); }
        void Reset()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }

    private:
        int m_fd = -1;
    };

    std::string ErrnoText(int err) { return std::strerror(err); }

    std::string JoinHostPath(std::string_view folder, std::string_view name)
    {
        std::string path(folder);
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += name;
        return path;
    }

    // Room kept for "<name>.sock" after the folder (the names used are shorter).
    constexpr size_t kLongestSocketName = 32;

    std::string FolderOrDefault(std::string_view folder)
    {
        return folder.empty() ? InstanceFolder() : std::string(folder);
    }

    void PutU32(uint8_t* out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    uint32_t GetU32(const uint8_t* in)
    {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | in[i];
        return value;
    }

    int RemainingMs(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }

    // Waits until fd is ready for events, the deadline passes or wakeFd (when >= 0) fires.
    bool WaitReady(int fd, short events, Clock::time_point deadline, int wakeFd)
    {
        for (;;) {
            pollfd fds[2] = { { fd, events, 0 }, { wakeFd, POLLIN, 0 } };
            int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, RemainingMs(deadline));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (wakeFd >= 0 && (fds[1].revents & POLLIN))
                return false;
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    // Reads exactly size bytes from a non-blocking socket; false on end of stream, error, timeout
    // or wake-up.
    bool ReadAll(int fd, void* data, std::size_t size, Clock::time_point deadline, int wakeFd = -1)
    {
        auto* out = static_cast<uint8_t*>(data);
        while (size > 0) {
            ssize_t n = ::recv(fd, out, size, 0);
            if (n > 0) {
                out += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!WaitReady(fd, POLLIN, deadline, wakeFd))
                return false;
        }
        return true;
    }

    bool WriteAll(
        int fd, const void* data, std::size_t size, Clock::time_point deadline, int wakeFd = -1)
    {
        const auto* in = static_cast<const uint8_t*>(data);
        while (size > 0) {
            ssize_t n = ::send(fd, in, size, MSG_NOSIGNAL);
            if (n > 0) {
                in += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!WaitReady(fd, POLLOUT, deadline, wakeFd))
                return false;
        }
        return true;
    }

    bool SendStatusWord(int fd, uint8_t status, Clock::time_point deadline, int wakeFd = -1)
    {
        uint8_t answer[kAnswerBytes] = {};
        PutU32(answer, kMagic);
        answer[4] = status;
        return WriteAll(fd, answer, sizeof answer, deadline, wakeFd);
    }

    bool ReadStatusWord(int fd, uint8_t* status, Clock::time_point deadline)
    {
        uint8_t answer[kAnswerBytes];
        if (!ReadAll(fd, answer, sizeof answer, deadline) || GetU32(answer) != kMagic)
            return false;
        *status = answer[4];
        return true;
    }

    MailboxStatus FromWire(uint8_t status)
    {
        switch (status) {
        case kWireDelivered:
            return MailboxStatus::Delivered;
        case kWireRefused:
            return MailboxStatus::Refused;
        case kWireUnknownControl:
            return MailboxStatus::UnknownControl;
        default:
            return MailboxStatus::Failed;
        }
    }

    uint8_t ToWire(MailboxStatus status)
    {
        switch (status) {
        case MailboxStatus::Delivered:
            return kWireDelivered;
        case MailboxStatus::Refused:
            return kWireRefused;
        case MailboxStatus::UnknownControl:
            return kWireUnknownControl;
        default:
            return kWireFailed;
        }
    }

    bool PeerUid(int fd, uid_t* uid)
    {
        ucred cred {};
        socklen_t length = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
            return false;
        *uid = cred.uid;
        return true;
    }

    bool FillSocketAddress(const std::string& path, sockaddr_un* address)
    {
        std::memset(address, 0, sizeof *address);
        address->sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof address->sun_path)
            return false;
        std::memcpy(address->sun_path, path.data(), path.size());
        return true;
    }

    bool SetNonBlocking(int fd)
    {
        int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }

} // namespace

const char* MailboxStatusName(MailboxStatus status)
{
    switch (status) {
    case MailboxStatus::Delivered:
        return "Delivered";
    case MailboxStatus::NoInstance:
        return "NoInstance";
    case MailboxStatus::Refused:
        return "Refused";
    case MailboxStatus::UnknownControl:
        return "UnknownControl";
    case MailboxStatus::Failed:
        return "Failed";
    }
    return "Failed";
}

std::string InstanceFolder()
{
    // A socket's path has a small limit: the first folder where ours fits, the runtime folder
    // before the private temporary one (which is only made when it is needed).
    auto fits = [](const std::string& folder) {
        return folder.size() + kLongestSocketName < sizeof(sockaddr_un::sun_path);
    };
    const std::string runtime = OwnRuntimeFolder();
    const std::string first = runtime.empty() ? std::string() : JoinHostPath(runtime, "");
    if (!first.empty() && fits(first))
        return first;
    const std::string temp = PrivateTempFolder();
    const std::string second = temp.empty() ? std::string() : AnsiToUtf8(temp);
    if (!second.empty() && fits(second))
        return second;
    return !first.empty() ? first : second;
}

InstanceLock InstanceLock::Acquire(std::string_view name, std::string_view folder)
{
    InstanceLock lock;
    std::string where = FolderOrDefault(folder);
    if (where.empty()) {
        lock.m_errorText = "no folder for the instance lock";
        return lock;
    }
    std::string path = JoinHostPath(where, std::string(name) + ".lock");
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) {
        lock.m_errorText = ErrnoText(errno);
        return lock;
    }
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            lock.m_fd = fd.Release();
            return lock;
        }
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            lock.m_alreadyRunning = true;
        else
            lock.m_errorText = ErrnoText(errno);
        return lock;
    }
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_alreadyRunning(other.m_alreadyRunning)
    , m_errorText(std::move(other.m_errorText))
{
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_alreadyRunning = other.m_alreadyRunning;
        m_errorText = std::move(other.m_errorText);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    // Closing the last descriptor of the open file releases the flock.
    if (m_fd >= 0)
        ::close(m_fd);
}

struct InstanceMailbox::Shared
{
    Dispatcher* dispatcher = nullptr;
    UniqueFd listenFd;
    UniqueFd wakeFd;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<int, std::function<void(const std::string&)>> textHandlers;
    std::function<void()> frontHandler;
    std::atomic<int> refusedPeers { 0 };
};

namespace {

    struct PendingRequest
    {
        bool done = false;
        MailboxStatus status = MailboxStatus::Failed;
    };

    // Runs one request on the main thread and waits for it there; the answer is what the handler
    // made of it.
    MailboxStatus CarryOut(const std::shared_ptr<InstanceMailbox::Shared>& shared, uint8_t kind,
        int controlId, std::string text)
    {
        auto pending = std::make_shared<PendingRequest>();
        shared->dispatcher->Post([shared, pending, kind, controlId, text = std::move(text)] {
            MailboxStatus result = MailboxStatus::Failed;
            // Marks the request done however the handler leaves, so the sender is answered even
            // when the handler throws (the exception goes on to the main loop's error report).
            struct Finish
            {
                InstanceMailbox::Shared& shared;
                PendingRequest& pending;
                MailboxStatus& result;
                ~Finish()
                {
                    std::lock_guard lock(shared.mutex);
                    pending.done = true;
                    pending.status = result;
                    shared.changed.notify_all();
                }
            } finish { *shared, *pending, result };

            std::function<void(const std::string&)> textHandler;
            std::function<void()> frontHandler;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping)
                    return;
                if (kind == kKindSetText) {
                    auto it = shared->textHandlers.find(controlId);
                    if (it != shared->textHandlers.end())
                        textHandler = it->second;
                } else {
                    frontHandler = shared->frontHandler;
                }
            }
            if (kind == kKindSetText && textHandler) {
                textHandler(ExchangeUtf8ToAnsi(text));
                result = MailboxStatus::Delivered;
            } else if (kind == kKindComeToFront && frontHandler) {
                frontHandler();
                result = MailboxStatus::Delivered;
            } else {
                result = MailboxStatus::UnknownControl;
            }
        });
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return pending->done || shared->stopping; });
        return pending->done ? pending->status : MailboxStatus::Failed;
    }

    void ServeConnection(const std::shared_ptr<InstanceMailbox::Shared>& shared, int fd)
    {
        const int wakeFd = shared->wakeFd.Get();
        uid_t peer = 0;
        if (!PeerUid(fd, &peer))
            return;
        if (peer != ::geteuid()) {
            ++shared->refusedPeers;
            SendStatusWord(fd, kWireRefused, Clock::now() + std::chrono::milliseconds(500), wakeFd);
            return;
        }
        if (!SendStatusWord(fd, kWireDelivered,
                Clock::now() + std::chrono::milliseconds(kServerReadTimeoutMs), wakeFd))
            return;

        for (;;) {
            auto deadline = Clock::now() + std::chrono::milliseconds(kServerReadTimeoutMs);
            uint8_t header[kRequestHeaderBytes];
            if (!ReadAll(fd, header, sizeof header, deadline, wakeFd))
                return;
            const uint8_t kind = header[4];
            const int controlId = static_cast<int32_t>(GetU32(header + 8));
            const uint32_t length = GetU32(header + 12);
            const bool wellFormed = GetU32(header) == kMagic
                && (kind == kKindSetText || kind == kKindComeToFront) && header[5] == 0
                && header[6] == 0 && header[7] == 0 && length <= kMailboxMaxTextBytes
                && (kind == kKindSetText || length == 0);
            if (!wellFormed) {
                // The stream cannot be trusted past a bad header: answer and hang up.
                SendStatusWord(fd, kWireFailed, deadline, wakeFd);
                return;
            }
            std::string text(length, '\0');
            if (length > 0 && !ReadAll(fd, text.data(), length, deadline, wakeFd))
                return;
            MailboxStatus status = CarryOut(shared, kind, controlId, std::move(text));
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping)
                    return;
            }
            if (!SendStatusWord(fd, ToWire(status),
                    Clock::now() + std::chrono::milliseconds(kServerReadTimeoutMs), wakeFd))
                return;
        }
    }

    void Serve(std::shared_ptr<InstanceMailbox::Shared> shared)
    {
        const int listenFd = shared->listenFd.Get();
        const int wakeFd = shared->wakeFd.Get();
        for (;;) {
            pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (fds[1].revents & POLLIN))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            UniqueFd client(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client.Get() < 0) {
                // Out of descriptors or memory: the connection stays queued and poll reports
                // it again at once, so pause instead of spinning.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR
                    && errno != ECONNABORTED) {
                    pollfd wake = { wakeFd, POLLIN, 0 };
                    ::poll(&wake, 1, 100);
                }
                continue;
            }
            try {
                ServeConnection(shared, client.Get());
            } catch (...) {
                // Out of memory for a request text and the like: drop this client, keep serving.
            }
            std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
        }
    }

} // namespace

std::unique_ptr<InstanceMailbox> InstanceMailbox::Open(
    std::string_view name, Dispatcher& dispatcher, std::string_view folder, std::string* errorText)
{
    auto fail = [&](std::string text) -> std::unique_ptr<InstanceMailbox> {
        if (errorText)
            *errorText = std::move(text);
        return nullptr;
    };
    std::string where = FolderOrDefault(folder);
    if (where.empty())
        return fail("no folder for the instance socket");
    std::string path = JoinHostPath(where, std::string(name) + ".sock");
    sockaddr_un address {};
    if (!FillSocketAddress(path, &address))
        return fail("socket path too long: " + path);

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0)
        return fail(ErrnoText(errno));
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0) {
        // Left behind by an instance that ended; the caller holds the lock, so nobody
        // listens there any more.
        if (!S_ISSOCK(st.st_mode))
            return fail(path + " exists and is not a socket");
        if (::unlink(path.c_str()) != 0)
            return fail(ErrnoText(errno));
    }
    // The socket is bound and listening under a side name first and then renamed into place,
    // so that a second start that finds the path can connect at once (between bind and listen
    // a connect is refused, and the second start would take that for "no instance").
    std::string bindPath = path + ".new";
    sockaddr_un bindAddress {};
    if (!FillSocketAddress(bindPath, &bindAddress)) {
        bindPath = path;
        bindAddress = address;
    } else if (::lstat(bindPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(bindPath.c_str());
    }
    // Linux gives the socket file the mode of the socket's inode; owner only.
    ::fchmod(fd.Get(), 0600);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof bindAddress) != 0)
        return fail(ErrnoText(errno));
    ::chmod(bindPath.c_str(), 0600);
    if (::listen(fd.Get(), 16) != 0) {
        int err = errno;
        ::unlink(bindPath.c_str());
        return fail(ErrnoText(err));
    }
    if (bindPath != path && ::rename(bindPath.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(bindPath.c_str());
        return fail(ErrnoText(err));
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.Get() < 0) {
        int err = errno;
        ::unlink(path.c_str());
        return fail(ErrnoText(err));
    }

    std::unique_ptr<InstanceMailbox> mailbox(new InstanceMailbox);
    mailbox->m_socketPath = path;
    mailbox->m_shared = std::make_shared<Shared>();
    mailbox->m_shared->dispatcher = &dispatcher;
    mailbox->m_shared->listenFd = std::move(fd);
    mailbox->m_shared->wakeFd = std::move(wake);
    try {
        mailbox->m_shared->thread = std::thread(Serve, mailbox->m_shared);
    } catch (const std::system_error& e) {
        ::unlink(path.c_str());
        mailbox->m_socketPath.clear();
        return fail(e.what());
    }
    return mailbox;
}

std::unique_ptr<InstanceMailbox> InstanceMailbox::Open(
    std::string_view name, std::string_view folder, std::string* errorText)
{
    return Open(name, CurrentDispatcher(), folder, errorText);
}

InstanceMailbox::~InstanceMailbox()
{
    if (!m_shared)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->textHandlers.clear();
        m_shared->frontHandler = nullptr;
    }
    m_shared->changed.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_shared->wakeFd.Get(), &one, sizeof one);
    if (m_shared->thread.joinable())
        m_shared->thread.join();
    m_shared->listenFd.Reset();
    if (!m_socketPath.empty())
        ::unlink(m_socketPath.c_str());
}

void InstanceMailbox::SetTextHandler(
    int controlId, std::function<void(const std::string& ansiText)> handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->textHandlers[controlId] = std::move(handler);
}

void InstanceMailbox::RemoveTextHandler(int controlId)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->textHandlers.erase(controlId);
}

void InstanceMailbox::SetComeToFrontHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->frontHandler = std::move(handler);
}

int InstanceMailbox::RefusedPeerCount() const { return m_shared->refusedPeers.load(); }

std::unique_ptr<MailboxClient> MailboxClient::Connect(
    std::string_view name, std::string_view folder, int timeoutMs, MailboxStatus* status)
{
    auto result = [&](MailboxStatus s) -> std::unique_ptr<MailboxClient> {
        if (status)
            *status = s;
        return nullptr;
    };
    std::string where = FolderOrDefault(folder);
    if (where.empty())
        return result(MailboxStatus::NoInstance);
    sockaddr_un address {};
    if (!FillSocketAddress(JoinHostPath(where, std::string(name) + ".sock"), &address))
        return result(MailboxStatus::NoInstance);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return result(MailboxStatus::Failed);
    // A full backlog makes connect wait; the send time-out bounds that wait.
    timeval limit { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EACCES || errno == EPERM)
            return result(MailboxStatus::Refused);
        if (errno == EAGAIN || errno == ETIMEDOUT)
            return result(MailboxStatus::Failed);
        return result(MailboxStatus::NoInstance);
    }
    uid_t peer = 0;
    if (!PeerUid(fd.Get(), &peer))
        return result(MailboxStatus::Failed);
    // The socket must belong to this user's own instance.
    if (peer != ::geteuid())
        return result(MailboxStatus::Refused);
    if (!SetNonBlocking(fd.Get()))
        return result(MailboxStatus::Failed);
    uint8_t greeting = kWireFailed;
    if (!ReadStatusWord(fd.Get(), &greeting, Clock::now() + std::chrono::milliseconds(timeoutMs)))
        return result(MailboxStatus::Failed);
    if (greeting != kWireDelivered)
        return result(FromWire(greeting));
    if (status)
        *status = MailboxStatus::Delivered;
    return std::unique_ptr<MailboxClient>(new MailboxClient(fd.Release(), timeoutMs));
}

MailboxClient::~MailboxClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

MailboxStatus MailboxClient::Request(uint8_t kind, int controlId, std::string_view text)
{
    if (m_fd < 0)
        return MailboxStatus::Failed;
    if (text.size() > kMailboxMaxTextBytes)
        return MailboxStatus::Failed;
    auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    uint8_t header[kRequestHeaderBytes] = {};
    PutU32(header, kMagic);
    header[4] = kind;
    PutU32(header + 8, static_cast<uint32_t>(controlId));
    PutU32(header + 12, static_cast<uint32_t>(text.size()));
    uint8_t answer = kWireFailed;
    if (!WriteAll(m_fd, header, sizeof header, deadline)
        || !WriteAll(m_fd, text.data(), text.size(), deadline)
        || !ReadStatusWord(m_fd, &answer, deadline)) {
        // The stream is out of step now; later requests on it would be misread.
        ::close(m_fd);
        m_fd = -1;
        return MailboxStatus::Failed;
    }
    return FromWire(answer);
}

MailboxStatus MailboxClient::SetText(int controlId, std::string_view ansiText)
{
    // The other process gives its own codes to characters CP932 lacks: the text travels as UTF-8.
    return Request(kKindSetText, controlId, AnsiToExchangeUtf8(ansiText));
}

MailboxStatus MailboxClient::ComeToFront() { return Request(kKindComeToFront, 0, {}); }

std::string BuildCommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasBlank = arg.empty() || arg.find_first_of(" \t") != std::string::npos
            || arg.find("\xE3\x80\x80") != std::string::npos; // U+3000 ideographic space
        if (i > 0)
            line += ' ';
        if (hasBlank)
            line += '"';
        line += HostPathToAnsi(arg);
        if (hasBlank)
            line += '"';
    }
    return line;
}

std::string BuildCommandLine(int argc, const char* const* argv)
{
    // The running instance has another current folder: relative paths are made whole here.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        args.push_back(i == 0 ? std::string(arg) : AnsiToUtf8(CommandLineArgumentToAnsi(arg)));
    }
    return BuildCommandLine(args);
}

HandOffResult HandOffCommandLine(std::string_view name, int controlId, int argc,
    const char* const* argv, std::string_view folder, int timeoutMs)
{
    HandOffResult result;
    MailboxStatus status = MailboxStatus::NoInstance;
    auto client = MailboxClient::Connect(name, folder, timeoutMs, &status);
    if (!client) {
        result.textStatus = status;
        result.frontStatus = status;
        return result;
    }
    result.instanceFound = true;
    if (argc >= 2) {
        result.textSent = true;
        result.textStatus = client->SetText(controlId, BuildCommandLine(argc, argv));
    }
    result.frontStatus = client->ComeToFront();
    return result;
}

} // namespace platform
