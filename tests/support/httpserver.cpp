/*
 * Serves HTTP/1.1 on a kernel-chosen loopback port for tests, with one background thread that
 * handles one connection at a time. The test thread registers canned responses by path prefix and
 * reads back the parsed requests. A mutex guards the responses, the recorded requests and the stop
 * flag. A condition variable wakes request waiters and cuts response delays short on stop, while a
 * pipe wakes the blocking polls at destruction.
 */
#include "tests/support/httpserver.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Requests from our own clients are small; anything bigger is cut off.
constexpr size_t kMaxRequestBytes = 1024 * 1024;
// A client that stops sending mid-request is dropped after this long.
constexpr int kReadIdleMs = 10000;

// Only ASCII letters are lowered; every other byte, including UTF-8, is copied unchanged.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Only spaces and tabs count as blanks.
std::string Trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// An unlisted status gets the generic phrase "Status".
const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a write to a closed client return an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client has gone (it gave up waiting): nothing more to do
        done += static_cast<size_t>(n);
    }
}

} // namespace

// Names are matched case-insensitively and the first match wins. A missing header returns the same
// empty string as an empty value.
std::string TestHttpServer::Request::Header(std::string_view name) const
{
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers) {
        if (Lower(key) == wanted)
            return value;
    }
    return {};
}

TestHttpServer::TestHttpServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        // errno is read before close can overwrite it.
        const std::string error = std::strerror(errno);
        ::close(m_listenFd);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + error);
    }
    m_port = ntohs(address.sin_port);
    // The thread is started only once every descriptor it polls exists.
    m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Waking waiters cuts short any response delay in ServeConnection.
    m_changed.notify_all();
    const char byte = 0;
    // The pipe is never drained, so once written it stays readable and wakes both poll loops.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFds[1], &byte, 1);
    // Joined before the descriptors are closed, since the thread still polls them.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
}

std::string TestHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void TestHttpServer::Respond(const std::string& pathPrefix, Response response)
{
    std::lock_guard lock(m_mutex);
    // A second call with the same prefix replaces the earlier response.
    m_responses[pathPrefix] = std::move(response);
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t TestHttpServer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool TestHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Returns false when the limit passes before count requests have been recorded.
    return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
}

// The longest matching prefix wins, and an empty prefix matches every path. For "/api/x" with
// prefixes "/" and "/api", "/api" is chosen. With no match, the result is a 404 whose other fields
// keep their defaults.
TestHttpServer::Response TestHttpServer::ResponseFor(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const Response* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, response] : m_responses) {
        if (path.compare(0, prefix.size(), prefix) == 0
            && (best == nullptr || prefix.size() >= bestLength)) {
            best = &response;
            bestLength = prefix.size();
        }
    }
    if (best != nullptr)
        return *best;
    Response notFound;
    notFound.status = 404;
    return notFound;
}

void TestHttpServer::Serve()
{
    for (;;) {
        pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeFds[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so a stop wins over a pending connection.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections are served one after another, so a delayed response holds back the next
        // client.
        ServeConnection(fd);
        ::close(fd);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

// A request that times out, exceeds the size limit, or whose client closes early gets no answer at
// all.
void TestHttpServer::ServeConnection(int fd)
{
    // Read the head, then as much body as Content-Length says.
    std::string data;
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    char buffer[8192];
    for (;;) {
        // Done once the head and its terminator (4 bytes) plus the announced body bytes have
        // arrived.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted)
            break;
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_wakeFds[0], POLLIN, 0 } };
        const int ready = ::poll(fds, 2, kReadIdleMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || fds[1].revents != 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > kMaxRequestBytes)
            return;
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string head = Lower(data.substr(0, headEnd));
                // The request line always comes first, so every header line follows a "\r\n". 17
                // is the length of "\r\ncontent-length:": 2 + 15. strtoul skips the blanks after
                // the colon.
                const size_t at = head.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    wanted = std::strtoul(head.c_str() + at + 17, nullptr, 10);
                if (wanted > kMaxRequestBytes)
                    return;
            }
        }
    }

    Request request;
    const std::string head = data.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t firstBlank = requestLine.find(' ');
    const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    // A request line needs two blanks around the target; otherwise the request is answered with
    // 400 and not recorded.
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) {
        SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    request.method = requestLine.substr(0, firstBlank);
    request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    const size_t question = request.target.find('?');
    // With no '?', substr(0, npos) takes the whole target.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(
            start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        // Lines without a colon are skipped.
        if (colon != std::string::npos)
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    // Bytes beyond the announced length are dropped.
    request.body = data.substr(headEnd + 4, wanted);

    // Called before this block's lock is taken, because ResponseFor takes the same mutex.
    const Response response = ResponseFor(request.path);
    {
        std::unique_lock lock(m_mutex);
        // Recorded before any delay, so WaitForRequests sees the request while its response is
        // still held back.
        m_requests.push_back(request);
        m_changed.notify_all();
        if (response.delay.count() > 0) {
            // A stop ends the wait early and the connection is closed without a response.
            m_changed.wait_for(lock, response.delay, [this] { return m_stopping; });
            if (m_stopping)
                return;
        }
    }

    std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " "
        + ReasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType
        + "\r\nContent-Length: " + std::to_string(response.body.size())
        + "\r\nConnection: close\r\n\r\n";
    // A HEAD answer still announces the body's length but sends no body.
    if (request.method != "HEAD")
        answer += response.body;
    SendAll(fd, answer);
}
