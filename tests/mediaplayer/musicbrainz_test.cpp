/*
 * Exercises MusicBrainzClient against a local TestHttpServer. It covers the request it sends,
 * which answers it caches on disk as .json or .notfound files named after the disc id, and how
 * timeouts, refused connections and non-HTTP URLs turn into error texts. RequestPacer is driven by
 * a fake clock whose sleeper only records and advances time. It checks the one-second spacing kept
 * through a shared stamp file. MusicBrainzSettings::FromEnvironment is checked under controlled
 * environment variables, which ScopedEnv sets and restores around each case.
 */
#include "platform/mediaplayer/musicbrainz.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/mediaplayer/musicbrainzanswer.h"
#include "platform/version/version.h"
#include "tests/fs/tempfolder.h"
#include "tests/mediaplayer/testdisc.h"
#include "tests/support/httpserver.h"

namespace {

using std::chrono::milliseconds;

// The disc id inside the answer is the test disc's own, so the release has a medium that fits the
// disc looked up.
const std::string kKnownAnswer
    = R"({"releases":[{"title":"Album","date":"2001","media":[{"discs":[{"id":")"
    + ThreeTrackDisc().id
    + R"("}],"tracks":[{"title":"One","position":1},{"title":"Two","position":2},{"title":"Three","position":3}]}]}]})";

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A client of the test server with its cache in a folder of its own.
struct ClientFixture
{
    TempFolder cache;
    TestHttpServer server;

    // Each fixture gets a fresh server and cache folder, so request counts and cache files start
    // from nothing.
    platform::MusicBrainzSettings Settings(long timeoutMs = 15000) const
    {
        platform::MusicBrainzSettings settings;
        settings.serverUrl = server.BaseUrl();
        settings.userAgent = "Ruvobox/9.9 ( test )";
        settings.requestTimeoutMs = timeoutMs;
        settings.cacheFolder = cache.Path() + "Ruvobox/";
        return settings;
    }
    std::string CacheFile(const char* suffix) const
    {
        // The client writes its entries to the "musicbrainz" subfolder of cacheFolder, named by
        // disc id plus suffix.
        return cache.Path() + "Ruvobox/musicbrainz/" + ThreeTrackDisc().id + suffix;
    }
};

TEST(MusicBrainzClientTest, AsksForTheDiscWithItsTocAndOurUserAgent)
{
    ClientFixture f;
    // Any path starting with this prefix gets the answer. The test then reads the exact path and
    // query back from the server's request log.
    f.server.Respond("/ws/2/discid/", { 200, kKnownAnswer });
    platform::MusicBrainzClient client(f.Settings());
    const platform::PlaylistResult result = client.Lookup(ThreeTrackDisc());
    ASSERT_TRUE(result.playlist.has_value()) << result.error;
    EXPECT_EQ(result.playlist->Name(), "Album");

    const auto requests = f.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/ws/2/discid/" + ThreeTrackDisc().id);
    // The toc value is the disc's TOC text with spaces replaced by plus signs.
    EXPECT_EQ(requests[0].query,
        "inc=recordings+artist-credits+labels&fmt=json&toc=1+3+375+150+225+300&cdstubs=no");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Ruvobox/9.9 ( test )");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST(MusicBrainzClientTest, AnswersAreCachedOnlyWhenTheyAreAnswers)
{
    struct Case
    {
        const char* name;
        TestHttpServer::Response response;
        bool hasPlaylist;
        bool unknownDisc; // the playlist is the no-album one
        const char* errorPart; // in the error text when there is no playlist
        const char* cacheSuffix; // the cache entry written, nullptr for none
    };
    // Only a 200 with valid JSON and a 404 are cached, and both give a playlist. A fuzzy match
    // without a fitting medium, or a 404, gives the unknown-album playlist, still with the disc's
    // three tracks. The 5xx and 400 codes, broken JSON and HTML are not cached and leave only an
    // error.
    const std::vector<Case> cases = {
        { "known disc", { 200, kKnownAnswer }, true, false, "", ".json" },
        { "fuzzy answer without a fitting medium", { 200, R"({"release-count":0,"releases":[]})" },
            true, true, "", ".json" },
        { "not found", { 404, R"({"error":"Not Found"})" }, true, true, "", ".notfound" },
        { "busy", { 503, "<html>rate limited</html>" }, false, false, "HTTP 503", nullptr },
        { "server error", { 500, "" }, false, false, "HTTP 500", nullptr },
        { "invalid request", { 400, R"({"error":"Invalid discid"})" }, false, false, "HTTP 400",
            nullptr },
        { "malformed JSON", { 200, R"({"releases":[{"title":"Alb)" }, false, false,
            "not valid JSON", nullptr },
        { "a page instead of JSON",
            { 200, "<html></html>", std::chrono::milliseconds(0), "text/html" }, false, false,
            "not valid JSON", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        f.server.Respond("/ws/2/discid/", c.response);
        platform::MusicBrainzClient client(f.Settings());

        const platform::PlaylistResult first = client.Lookup(ThreeTrackDisc());
        ASSERT_EQ(first.playlist.has_value(), c.hasPlaylist) << first.error;
        if (first.playlist) {
            // kUnknownAlbumName marks a disc the server did not know.
            EXPECT_EQ(first.playlist->Name() == platform::kUnknownAlbumName, c.unknownDisc);
            EXPECT_EQ(first.playlist->Count(), 3);
        } else {
            EXPECT_NE(first.error.find(c.errorPart), std::string::npos) << first.error;
        }
        // Exactly the named cache file, and no other, must exist after the first lookup.
        for (const char* suffix : { ".json", ".notfound" }) {
            const bool expected = c.cacheSuffix != nullptr && std::string(c.cacheSuffix) == suffix;
            EXPECT_EQ(Exists(f.CacheFile(suffix)), expected) << suffix;
        }
        if (c.cacheSuffix != nullptr && std::string(c.cacheSuffix) == ".json") {
            EXPECT_EQ(ReadAll(f.CacheFile(".json")), c.response.body);
        }

        // A second lookup, by a new client as the next run would make it: from the cache when
        // there is an entry, else from the server again.
        platform::MusicBrainzClient nextRun(f.Settings());
        const platform::PlaylistResult second = nextRun.Lookup(ThreeTrackDisc());
        // The server's count spans both clients: 1 means the second lookup was answered from the
        // cache.
        EXPECT_EQ(f.server.RequestCount(), c.cacheSuffix != nullptr ? 1u : 2u);
        ASSERT_EQ(second.playlist.has_value(), first.playlist.has_value());
        if (second.playlist) {
            // Render compares the whole playlist, so a cached answer must rebuild the same items
            // as the live one.
            EXPECT_EQ(Render(*second.playlist), Render(*first.playlist));
        }
    }
}

TEST(MusicBrainzClientTest, DamagedCacheEntryIsAskedForAgainAndReplaced)
{
    ClientFixture f;
    f.server.Respond("/ws/2/discid/", { 200, kKnownAnswer });
    std::filesystem::create_directories(f.cache.Path() + "Ruvobox/musicbrainz");
    // A cut-off JSON entry must not count as a cache hit. The lookup asks the server and
    // overwrites the entry.
    std::ofstream(f.CacheFile(".json"), std::ios::binary) << R"({"releases":[{"tit)";
    platform::MusicBrainzClient client(f.Settings());
    const platform::PlaylistResult result = client.Lookup(ThreeTrackDisc());
    ASSERT_TRUE(result.playlist.has_value()) << result.error;
    EXPECT_EQ(result.playlist->Name(), "Album");
    EXPECT_EQ(f.server.RequestCount(), 1u);
    EXPECT_EQ(ReadAll(f.CacheFile(".json")), kKnownAnswer);
}

TEST(MusicBrainzClientTest, ServerSlowerThanTheTimeLimitIsAFailure)
{
    ClientFixture f;
    // The server delays 60 s against a 200 ms limit, so the lookup must end on the limit and not
    // on the reply.
    f.server.Respond("/ws/2/discid/", { 200, kKnownAnswer, milliseconds(60000) });
    platform::MusicBrainzClient client(f.Settings(200));
    const platform::PlaylistResult result = client.Lookup(ThreeTrackDisc());
    EXPECT_FALSE(result.playlist.has_value());
    EXPECT_NE(result.error.find("did not answer within 200 ms"), std::string::npos) << result.error;
    // A busy machine may give up before the request has even reached the server.
    EXPECT_LE(f.server.RequestCount(), 1u);
    // A timed-out lookup caches nothing.
    EXPECT_FALSE(Exists(f.CacheFile(".json")));
}

TEST(MusicBrainzClientTest, NoServerIsAFailure)
{
    // A bound socket that does not listen refuses connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroing the address leaves port 0, so bind takes a free port chosen by the system, which
    // getsockname then reads back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    TempFolder cache;
    platform::MusicBrainzSettings settings;
    // The socket stays open until after Lookup, so the port cannot be reused and the connection is
    // refused.
    settings.serverUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    settings.cacheFolder = cache.Path() + "Ruvobox/";
    platform::MusicBrainzClient client(settings);
    const platform::PlaylistResult result = client.Lookup(ThreeTrackDisc());
    ::close(fd);
    EXPECT_FALSE(result.playlist.has_value());
    EXPECT_NE(result.error.find("cannot be reached"), std::string::npos) << result.error;
}

TEST(MusicBrainzClientTest, OnlyHttpAndHttpsAreFollowed)
{
    TempFolder cache;
    platform::MusicBrainzSettings settings;
    settings.serverUrl = "file://" + cache.Path();
    settings.cacheFolder = cache.Path() + "Ruvobox/";
    platform::MusicBrainzClient client(settings);
    const platform::PlaylistResult result = client.Lookup(ThreeTrackDisc());
    EXPECT_FALSE(result.playlist.has_value());
    EXPECT_FALSE(result.error.empty());
}

// A clock that the sleeper moves on, and the sleeps asked for.
struct FakeTime
{
    // The clock starts at 10^12 ms, the base that the stamp cases are written against.
    int64_t now = 1'000'000'000'000;
    std::vector<int64_t> sleeps;
    // Sleeps advance now by exactly the time asked for, so the pacer sees time pass without real
    // waiting.
    platform::RequestPacer Pacer(const std::string& stamp)
    {
        return platform::RequestPacer(
            stamp, [this] { return now; },
            [this](int64_t ms) {
                sleeps.push_back(ms);
                now += ms;
            });
    }
};

TEST(RequestPacerTest, WaitsOutTheSecondSinceTheLastRequestOfAnyRun)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> stamp; // content of the stamp file; nullopt: no file
        int64_t nowOffset; // the clock relative to 1e12 ms
        std::vector<int64_t> sleeps;
    };
    const int64_t base = 1'000'000'000'000;
    // The wait is 1000 ms minus the time since the stamp: 300 ms ago gives 700, and 1500 ms ago
    // gives none. A stamp in the future is capped at a full 1000 ms. Text that is not a number
    // counts as no stamp, and a trailing newline is accepted.
    const std::vector<Case> cases = {
        { "first request ever", std::nullopt, 0, {} },
        { "last request 300 ms ago", std::to_string(base - 300) + "\n", 0, { 700 } },
        { "last request just now", std::to_string(base), 0, { 1000 } },
        { "last request 1.5 s ago", std::to_string(base - 1500), 0, {} },
        { "a stamp from a clock set back: at most a second", std::to_string(base + 3'600'000), 0,
            { 1000 } },
        { "a stamp that is no number", std::string("garbage"), 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string stamp = folder.Path() + "last-request";
        if (c.stamp)
            std::ofstream(stamp) << *c.stamp;
        FakeTime time;
        time.now = base + c.nowOffset;
        platform::RequestPacer pacer = time.Pacer(stamp);
        pacer.WaitForTurn();
        EXPECT_EQ(time.sleeps, c.sleeps);
        // After waiting, the stamp holds the time of this request, which includes any sleep.
        EXPECT_EQ(std::stoll(ReadAll(stamp)), time.now);
    }
}

TEST(RequestPacerTest, TwoPacersOnOneStampWaitForEachOther)
{
    TempFolder folder;
    const std::string stamp = folder.Path() + "last-request";
    FakeTime time;
    platform::RequestPacer first = time.Pacer(stamp);
    platform::RequestPacer second = time.Pacer(stamp);
    // The first call writes T. At T+250 the second pacer reads that stamp and sleeps 750, writing
    // T+1000. The first pacer then sleeps 1000, as it also reads the file instead of relying only
    // on its own memory.
    first.WaitForTurn();
    time.now += 250;
    second.WaitForTurn();
    first.WaitForTurn();
    EXPECT_EQ(time.sleeps, (std::vector<int64_t> { 750, 1000 }));
}

TEST(RequestPacerTest, WithoutAStampFileThePacerStillPacesItsOwnRequests)
{
    FakeTime time;
    // With an empty path nothing is stored on disk, but the pacer remembers its own last request,
    // so 100 ms later it waits 900.
    platform::RequestPacer pacer = time.Pacer("");
    pacer.WaitForTurn();
    time.now += 100;
    pacer.WaitForTurn();
    EXPECT_EQ(time.sleeps, (std::vector<int64_t> { 900 }));
}

// Sets an environment variable (or removes it with nullopt) for the test's lifetime.
class ScopedEnv
{
public:
    // The old value is saved before changing the variable, so the destructor can put back either
    // that value or its absence.
    ScopedEnv(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(MusicBrainzSettingsTest, EnvironmentChoosesServerTimeLimitAndCache)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> url, timeout, cacheHome, home;
        std::string expectedServer;
        long expectedTimeout, expectedConnect;
        std::string expectedCache;
    };
    // The time limit is taken only when it is a number below 15000. The connection limit is the
    // smaller of that limit and 5000. Trailing slashes are stripped from the URL. The cache folder
    // is an absolute XDG_CACHE_HOME or else HOME/.cache, with "/Ruvobox/" joined without doubling
    // a slash.
    const std::vector<Case> cases = {
        { "defaults", std::nullopt, std::nullopt, "/c", "/h", "https://musicbrainz.org", 15000,
            5000, "/c/Ruvobox/" },
        { "a local server, trailing slashes dropped", "http://127.0.0.1:8080//", std::nullopt,
            "/c/", "/h", "http://127.0.0.1:8080", 15000, 5000, "/c/Ruvobox/" },
        { "a shorter time limit also limits the connection", std::nullopt, "300", "/c", "/h",
            "https://musicbrainz.org", 300, 300, "/c/Ruvobox/" },
        { "a time limit between the two", std::nullopt, "8000", "/c", "/h",
            "https://musicbrainz.org", 8000, 5000, "/c/Ruvobox/" },
        { "no longer time limit than the default", std::nullopt, "60000", "/c", "/h",
            "https://musicbrainz.org", 15000, 5000, "/c/Ruvobox/" },
        { "a time limit that is no number", std::nullopt, "3s", "/c", "/h",
            "https://musicbrainz.org", 15000, 5000, "/c/Ruvobox/" },
        { "without XDG_CACHE_HOME: ~/.cache", std::nullopt, std::nullopt, std::nullopt, "/home/u",
            "https://musicbrainz.org", 15000, 5000, "/home/u/.cache/Ruvobox/" },
        { "a relative XDG_CACHE_HOME is ignored", std::nullopt, std::nullopt, "rel/cache",
            "/home/u", "https://musicbrainz.org", 15000, 5000, "/home/u/.cache/Ruvobox/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four ScopedEnv objects are destroyed at the end of each iteration, so every case
        // starts from the environment the test began with.
        ScopedEnv url("RUVOBOX_MUSICBRAINZ_URL", c.url);
        ScopedEnv timeout("RUVOBOX_MUSICBRAINZ_TIMEOUT_MS", c.timeout);
        ScopedEnv cacheHome("XDG_CACHE_HOME", c.cacheHome);
        ScopedEnv home("HOME", c.home);
        const auto settings = platform::MusicBrainzSettings::FromEnvironment();
        EXPECT_EQ(settings.serverUrl, c.expectedServer);
        EXPECT_EQ(settings.requestTimeoutMs, c.expectedTimeout);
        EXPECT_EQ(settings.connectTimeoutMs, c.expectedConnect);
        EXPECT_EQ(settings.cacheFolder, c.expectedCache);
    }
}

TEST(MusicBrainzSettingsTest, UserAgentNamesOurVersionAndHomepage)
{
    // The homepage comes from the first string table of the built-in version resource.
    const auto& table = platform::BuiltInVersionResource().stringTables.begin()->second;
    const auto settings = platform::MusicBrainzSettings::FromEnvironment();
    EXPECT_EQ(settings.userAgent,
        std::string("Ruvobox/") + RUVOBOX_PROJECT_VERSION + " ( " + table.at("Homepage") + " )");
    EXPECT_EQ(settings.userAgent.rfind("Ruvobox/1.", 0), 0u) << settings.userAgent;
    EXPECT_NE(settings.userAgent.find("https://"), std::string::npos) << settings.userAgent;
}

} // namespace
