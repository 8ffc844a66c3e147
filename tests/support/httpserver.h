#pragma once

// A small HTTP/1.1 server on the loopback interface for tests and benchmarks. It binds
// 127.0.0.1 on a free port, serves from a thread of its own, answers each request with the
// response scripted for the longest matching path prefix (404 with an empty body when none
// matches), and records every request with its headers. One request per connection
// ("Connection: close"); connections are served one after the other.
//
//   TestHttpServer server;
//   server.Respond("/ws/2/discid/", { 200, R"({"releases":[]})" });
//   ... client asks server.BaseUrl() + "/ws/2/discid/abc?fmt=json" ...
//   server.Requests()[0].Header("User-Agent")

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class TestHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        // Waited before the answer is sent (a slow server). The server's destructor cuts the
        // wait short.
        std::chrono::milliseconds delay { 0 };
        std::string contentType = "application/json";
    };

    struct Request
    {
        std::string method; // "GET"
        std::string target; // as sent: path and query, "/ws/2/x?a=b"
        std::string path; // target up to "?"
        std::string query; // after "?", without it; empty when there is none
        std::vector<std::pair<std::string, std::string>> headers; // in the order sent
        std::string body;
        // The first header of that name (compared without case); empty when none.
        std::string Header(std::string_view name) const;
    };

    // Starts listening and serving; throws std::runtime_error when no socket can be bound.
    TestHttpServer();
    // Stops serving: a delayed answer is dropped, the thread is joined.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string BaseUrl() const;

    // Answers requests whose path begins with pathPrefix; the longest prefix wins, and a later
    // call for the same prefix replaces the earlier response.
    void Respond(const std::string& pathPrefix, Response response);

    // The requests received so far, in arrival order. A request is recorded once it has been
    // read completely, before it is answered.
    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // Waits until count requests have been recorded, at most limit; true when they have.
    bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const;

private:
    int m_listenFd = -1;
    int m_wakeFds[2] = { -1, -1 }; // a pipe written to stop the thread
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, Response> m_responses;
    std::vector<Request> m_requests;
    std::thread m_thread;

    void Serve();
    void ServeConnection(int fd);
    Response ResponseFor(const std::string& path) const;
};
