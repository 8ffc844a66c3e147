/*
 * Tests TestHttpServer from the client side by speaking raw HTTP over loopback sockets. Exchange
 * sends the bytes and reads until the server closes, which ends each exchange because the server
 * answers one request per connection. Get and BodyOf build on Exchange. Each test makes its own
 * server, scripts answers with Respond, then checks the raw answers or the recorded Requests.
 */
#include "tests/support/httpserver.h"

#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Sends raw bytes to the server and returns everything it sends back until it closes.
std::string Exchange(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    // If connect fails or send writes fewer bytes than the request holds, nothing is read and the
    // answer stays empty; MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL)
            == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string Get(uint16_t port, const std::string& target)
{
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

std::string BodyOf(const std::string& answer)
{
    // The body starts after the first blank line; an answer without one, such as an empty answer,
    // gives an empty body.
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

TEST(TestHttpServerTest, LongestPrefixAnswersAndUnknownPathsGet404)
{
    TestHttpServer server;
    server.Respond("/a/", { 200, "short" });
    server.Respond("/a/b/", { 503, "long" });
    server.Respond("/c", { 200, "first" });
    server.Respond("/c", { 400, "replaced" });
    struct Case
    {
        const char* target;
        const char* statusLine;
        const char* body;
    };
    // "/a/b/c" matches both "/a/" and "/a/b/" and takes the longer one; "/a/b" lacks the trailing
    // slash of "/a/b/", so it falls back to "/a/"; "/cd" matches "/c", whose second Respond
    // replaced the first.
    const Case cases[] = {
        { "/a/x", "HTTP/1.1 200 OK\r\n", "short" },
        { "/a/b/c?q=1", "HTTP/1.1 503 Service Unavailable\r\n", "long" },
        { "/a/b", "HTTP/1.1 200 OK\r\n", "short" },
        { "/cd", "HTTP/1.1 400 Bad Request\r\n", "replaced" },
        { "/z", "HTTP/1.1 404 Not Found\r\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string answer = Get(server.Port(), c.target);
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
        EXPECT_EQ(BodyOf(answer), c.body);
        // Content-Length must equal the body's byte count, 0 for the 404.
        EXPECT_NE(
            answer.find("Content-Length: " + std::to_string(std::string(c.body).size()) + "\r\n"),
            std::string::npos);
    }
    EXPECT_EQ(server.RequestCount(), 5u);
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.Port()));
}

TEST(TestHttpServerTest, RecordsRequestsWithHeadersAndBody)
{
    TestHttpServer server;
    Exchange(server.Port(),
        "POST /p/q?x=1&y=2 HTTP/1.1\r\nHost: h\r\nUser-Agent: Tester/1 ( t )\r\nX-Empty:\r\n"
        "Content-Length: 5\r\n\r\nhello");
    Get(server.Port(), "/plain");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/p/q?x=1&y=2");
    EXPECT_EQ(requests[0].path, "/p/q");
    EXPECT_EQ(requests[0].query, "x=1&y=2");
    EXPECT_EQ(requests[0].Header("user-agent"), "Tester/1 ( t )");
    EXPECT_EQ(requests[0].Header("X-Empty"), "");
    EXPECT_EQ(requests[0].Header("Missing"), "");
    // Host, User-Agent, X-Empty and Content-Length; a header with an empty value still counts.
    EXPECT_EQ(requests[0].headers.size(), 4u);
    EXPECT_EQ(requests[0].body, "hello");
    EXPECT_EQ(requests[1].path, "/plain");
    EXPECT_EQ(requests[1].query, "");
}

TEST(TestHttpServerTest, StoppingCutsADelayedAnswerShort)
{
    auto server = std::make_unique<TestHttpServer>();
    // The prefix "/" matches every path, and the delay is ten minutes.
    server->Respond("/", { 200, "late", std::chrono::milliseconds(600000) });
    std::string answer = "unset";
    std::thread client([&, port = server->Port()] { answer = Get(port, "/slow"); });
    // A request is recorded before it is answered, so this returns while the server is still
    // waiting out the delay.
    ASSERT_TRUE(server->WaitForRequests(1, std::chrono::milliseconds(60000)));
    server.reset(); // must not wait for the ten minutes
    client.join();
    // The dropped answer must reach the client as a close with no bytes sent.
    EXPECT_EQ(answer, "");
}

TEST(TestHttpServerTest, DelayedAnswerArrivesWhole)
{
    TestHttpServer server;
    server.Respond("/", { 200, "late", std::chrono::milliseconds(50) });
    EXPECT_EQ(BodyOf(Get(server.Port(), "/x")), "late");
}

} // namespace
