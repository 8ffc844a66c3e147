// RuvoMeta as a process: copied into a program folder of its own, on virtual drives, asking the
// loopback server in place of MusicBrainz.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <gtest/gtest.h>

#include "platform/mediaplayer/discid.h"
#include "platform/text/text.h"
#include "tests/drives/discfolder.h"
#include "tests/support/httpserver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const char* const kThreeTracks = "FILE \"disc.bin\" BINARY\n"
                                 "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"
                                 "TRACK 03 AUDIO\nINDEX 01 00:02:00\n";
const char* const kTwoTracks = "FILE \"disc.bin\" BINARY\n"
                               "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                               "TRACK 02 AUDIO\nINDEX 01 00:02:00\n";
constexpr uid_t kNobody = 65534;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DiscIdOf(const std::string& folder)
{
    auto table = platform::DriveTable::CreateVirtual({ folder });
    const auto toc = table->Drives().at(0)->ReadToc();
    const auto identity = toc ? platform::ComputeDiscIdentity(*toc) : std::nullopt;
    return identity ? identity->id : std::string();
}

struct ProgramRun
{
    std::string err;
    int exitCode = -1;
};

// A program folder holding a copy of RuvoMeta, a cache folder, a private temp folder and the
// server; Run starts the copy with the drive folders given and waits for it to end.
class RuvoMetaRun
{
public:
    RuvoMetaRun() { fs::copy_file(RUVOMETA_PATH, Program() + "RuvoMeta"); }

    std::string Program() const { return m_program.Path(); }
    std::string Cache() const { return m_cache.Path(); }
    std::string TempDir() const { return m_tmp.Path(); }
    TestHttpServer& Server() { return m_server; }

    // Lets user nobody in: read the program and drive folders, write the cache and temp folders.
    void OpenForNobody(const std::vector<std::string>& driveFolders)
    {
        for (const std::string& folder : driveFolders)
            ::chmod(folder.c_str(), 0755);
        ::chmod(Program().c_str(), 0555);
        ::chmod(Cache().c_str(), 0777);
        ::chmod(TempDir().c_str(), 0777);
    }

    ProgramRun Run(const std::vector<std::string>& driveFolders,
        std::vector<std::string> extraEnv = {}, std::optional<uid_t> asUser = std::nullopt)
    {
        std::string drives;
        for (const std::string& folder : driveFolders)
            drives += (drives.empty() ? "" : ":") + folder;
        std::vector<std::string> env;
        // A variable given by the test replaces the default of the same name.
        for (const std::string& var : std::vector<std::string> { "RUVOBOX_REAL_CD=0", "RUVOBOX_VIRTUAL_CD=" + drives,
                 "XDG_CACHE_HOME=" + Cache(), "TMPDIR=" + TempDir(),
                 "RUVOBOX_MUSICBRAINZ_URL=" + m_server.BaseUrl() }) {
            const std::string name = var.substr(0, var.find('=') + 1);
            if (std::none_of(extraEnv.begin(), extraEnv.end(),
                    [&name](const std::string& e) { return e.rfind(name, 0) == 0; }))
                env.push_back(var);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view var(*e);
            if (var.rfind("RUVOBOX_", 0) != 0 && var.rfind("XDG_CACHE_HOME=", 0) != 0
                && var.rfind("TMPDIR=", 0) != 0)
                env.emplace_back(var);
        }
        std::string exe = Program() + "RuvoMeta";
        std::vector<char*> argv = { exe.data(), nullptr };
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        ProgramRun run;
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return run;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(errPipe[1], 2);
            if (asUser
                && (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0
                    || ::setuid(*asUser) != 0))
                ::_exit(126);
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errPipe[1]);
        if (pid < 0) {
            ::close(errPipe[0]);
            ADD_FAILURE() << "fork";
            return run;
        }
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            run.err.append(buffer, static_cast<size_t>(n));
        ::close(errPipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The names in the program folder besides the program.
    std::vector<std::string> Written() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Program())) {
            if (entry.path().filename() != "RuvoMeta")
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    TempFolder m_program;
    TempFolder m_cache;
    TempFolder m_tmp;
    TestHttpServer m_server;
};

std::string TrackJson(
    int position, const std::string& title, const std::string& artistCredit, int lengthMs = 1000)
{
    return R"({"id":"track-)" + std::to_string(position) + R"(","position":)"
        + std::to_string(position) + R"(,"number":")" + std::to_string(position) + R"(","title":")"
        + title + R"(","length":)" + std::to_string(lengthMs) + R"(,"artist-credit":)"
        + artistCredit + R"(,"recording":{"id":"rec-)" + std::to_string(position) + R"(","title":")"
        + title + R"("}})";
}

// Two releases: the first is another disc of the same length, the second holds ours as the
// second medium of a set.
std::string KnownAnswer(const std::string& discId)
{
    const std::string singer
        = R"([{"name":"歌手","joinphrase":" feat. ","artist":{"id":"a1","name":"歌手"}},)"
          R"({"name":"Guest","joinphrase":"","artist":{"id":"a2","name":"Guest"}}])";
    const std::string blank = R"([{"name":" ","joinphrase":""}])";
    return R"({"id":")" + discId + R"(","offset-count":3,"releases":[)"
        + R"({"id":"r0","title":"Other","date":"1999","media":[{"position":1,"discs":[{"id":"XXXXXXXXXXXXXXXXXXXXXXXXXXX-"}],)"
        + R"("tracks":[)" + TrackJson(1, "x", singer) + "," + TrackJson(2, "y", singer) + ","
        + TrackJson(3, "z", singer) + "]}]},"
        + R"({"id":"r1","title":"夜明けのソ表","date":"2003-04-05","artist-credit":[{"name":"Band"}],)"
        + R"("label-info":[{"catalog-number":"RUVO-1","label":{"name":"Ruvo Records"}}],"media":[)"
        + R"({"position":1,"discs":[{"id":"YYYYYYYYYYYYYYYYYYYYYYYYYYY-"}],"tracks":[]},)"
        + R"({"position":2,"discs":[{"id":")" + discId + R"("}],"tracks":[)"
        + TrackJson(1, "First ♪", singer) + "," + TrackJson(2, "Caf\u00e9", blank) + ","
        + TrackJson(3, "表示", singer) + "]}]}]}";
}

// CP932: 夜明けのソ表 (ソ and 表 end in 0x5C), 歌手, 表示, ♪.
const std::string kAlbum = "\x96\xE9\x96\xBE\x82\xAF\x82\xCC\x83\x5C\x95\x5C";
const std::string kSinger = "\x89\xCC\x8E\xE8 feat. Guest";
const std::string kToc = "TOC=1 3 450 150 225 300";

const std::string kKnownFile = "[0900]\r\n"
                               "Album="
    + kAlbum
    + "\r\n"
      "NumTracks=3\r\n"
      "Title:01=First \x81\xF4\r\n"
      "Artist:01="
    + kSinger
    + "\r\n"
      "ReleaseDate:01=2003-04-05\r\n"
      "ReleasedBy:01=Ruvo Records\r\n"
      "OriginalIndex:01=1\r\n"
      "ContentID:01=rec-1\r\n"
      "Title:02=Caf?\r\n"
      "ReleaseDate:02=2003-04-05\r\n"
      "ReleasedBy:02=Ruvo Records\r\n"
      "OriginalIndex:02=2\r\n"
      "ContentID:02=rec-2\r\n"
      "Title:03=\x95\x5C\x8E\xA6\r\n"
      "Artist:03="
    + kSinger
    + "\r\n"
      "ReleaseDate:03=2003-04-05\r\n"
      "ReleasedBy:03=Ruvo Records\r\n"
      "OriginalIndex:03=3\r\n"
      "ContentID:03=rec-3\r\n"
    + kAlbum + "\r\n" + kToc + "\r\n";

// アルバム情報なし, トラック 1 ... in CP932.
const std::string kUnknownFile
    = "[0900]\r\n"
      "Album=\x83\x41\x83\x8B\x83\x6F\x83\x80\x8F\xEE\x95\xF1\x82\xC8\x82\xB5\r\n"
      "NumTracks=3\r\n"
      "Title:01=\x83\x67\x83\x89\x83\x62\x83\x4E 1\r\n"
      "Title:02=\x83\x67\x83\x89\x83\x62\x83\x4E 2\r\n"
      "Title:03=\x83\x67\x83\x89\x83\x62\x83\x4E 3\r\n"
      "\r\n"
    + kToc + "\r\n";

TEST(RuvoMetaRunTest, KnownDiscWritesTheFileByteForByte)
{
    DiscFolder disc(kThreeTracks, 300); // disc key 0900
    const std::string id = DiscIdOf(disc.Path());
    ASSERT_EQ(id.size(), 28u);
    RuvoMetaRun meta;
    meta.Server().Respond("/ws/2/discid/", { 200, KnownAnswer(id) });

    const ProgramRun run = meta.Run({ disc.Path() });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(meta.Written(), (std::vector<std::string> { "0900.ini" }));
    EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), kKnownFile);

    const auto requests = meta.Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/ws/2/discid/" + id);
    EXPECT_EQ(requests[0].query,
        "inc=recordings+artist-credits+labels&fmt=json&toc=1+3+450+150+225+300&cdstubs=no");
    EXPECT_EQ(requests[0].Header("User-Agent"),
        std::string("Ruvobox/") + RUVOBOX_PROJECT_VERSION + " ( https://ruvobox.example.org/ )");
}

TEST(RuvoMetaRunTest, UnknownDiscWritesTheNoAlbumFile)
{
    DiscFolder disc(kThreeTracks, 300);
    const std::string id = DiscIdOf(disc.Path());
    struct Case
    {
        const char* name;
        TestHttpServer::Response response;
    };
    const std::vector<Case> cases = {
        { "not found", { 404, R"({"error":"Not Found","help":"..."})" } },
        { "a fuzzy answer without a fitting medium",
            { 200,
                R"({"release-count":1,"release-offset":0,"releases":[{"id":"r","title":"Two tracks","media":[{"discs":[],"tracks":[{"title":"a"},{"title":"b"}]}]}]})" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuvoMetaRun meta;
        meta.Server().Respond("/ws/2/discid/" + id, c.response);
        const ProgramRun run = meta.Run({ disc.Path() });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), kUnknownFile);
        EXPECT_EQ(meta.Server().RequestCount(), 1u);
    }
}

// An answer of one release ("date" 2003) with one medium; discId empty for a medium the server
// found by the TOC only.
std::string OneMediumAnswer(
    const std::string& album, const std::string& discId, const std::vector<std::string>& tracks)
{
    std::string text = R"({"releases":[{"id":"r","title":")" + album
        + R"(","date":"2003","media":[{"position":1,"discs":[)"
        + (discId.empty() ? "" : R"({"id":")" + discId + R"("})") + R"(],"tracks":[)";
    for (size_t i = 0; i < tracks.size(); ++i)
        text += (i > 0 ? "," : "") + tracks[i];
    return text + "]}]}]}";
}

std::string Repeat(const std::string& text, size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// The lines of track n named by the answer (TrackJson with kSingerCredit).
std::string NamedTrackLines(int n, const std::string& title)
{
    const std::string nn = "0" + std::to_string(n);
    return "Title:" + nn + "=" + title + "\r\nArtist:" + nn + "=Singer\r\nReleaseDate:" + nn
        + "=2003\r\nOriginalIndex:" + nn + "=" + std::to_string(n) + "\r\nContentID:" + nn + "=rec-"
        + std::to_string(n) + "\r\n";
}

// The lines of track n that the answer does not name.
std::string DefaultTrackLines(int n)
{
    const std::string nn = "0" + std::to_string(n);
    return "Title:" + nn + "=\x83\x67\x83\x89\x83\x62\x83\x4E " + std::to_string(n)
        + "\r\nReleaseDate:" + nn + "=2003\r\nOriginalIndex:" + nn + "=" + std::to_string(n)
        + "\r\n";
}

std::string NamedFile(const std::string& album, const std::string& tracks)
{
    return "[0900]\r\nAlbum=" + album + "\r\nNumTracks=3\r\n" + tracks + album + "\r\n" + kToc
        + "\r\n";
}

TEST(RuvoMetaRunTest, TheFileAlwaysHasTheDiscsTracksAndShortValues)
{
    DiscFolder disc(kThreeTracks, 300); // 1 s, 1 s and 2 s
    const std::string id = DiscIdOf(disc.Path());
    const std::string credit = R"([{"name":"Singer"}])";
    // 5 MB each: an album title, and a track title of 歌 (3 bytes in UTF-8, 2 in CP932).
    const std::string hugeAlbum(5'000'000, 'x');
    const std::string hugeTitle = Repeat("歌", 5'000'000 / 3);
    const std::string song = "\x89\xCC";
    struct Case
    {
        const char* name;
        std::string answer;
        std::string file;
    };
    const std::vector<Case> cases = {
        { "a medium without tracks", OneMediumAnswer("Album", id, {}),
            NamedFile(
                "Album", DefaultTrackLines(1) + DefaultTrackLines(2) + DefaultTrackLines(3)) },
        { "a medium with fewer tracks than the disc",
            OneMediumAnswer("Album", id, { TrackJson(1, "One", credit) }),
            NamedFile(
                "Album", NamedTrackLines(1, "One") + DefaultTrackLines(2) + DefaultTrackLines(3)) },
        { "a medium with blank titles",
            OneMediumAnswer("Album", id,
                { TrackJson(1, "One", credit), TrackJson(2, " ", credit),
                    TrackJson(3, "", credit) }),
            NamedFile("Album",
                NamedTrackLines(1, "One") + NamedTrackLines(2, "\x83\x67\x83\x89\x83\x62\x83\x4E 2")
                    + NamedTrackLines(3, "\x83\x67\x83\x89\x83\x62\x83\x4E 3")) },
        { "5 MB titles are cut to 1000 bytes",
            OneMediumAnswer(hugeAlbum, id,
                { TrackJson(1, hugeTitle, credit), TrackJson(2, "Two", credit),
                    TrackJson(3, "Three", credit) }),
            NamedFile(std::string(1000, 'x'),
                NamedTrackLines(1, Repeat(song, 500)) + NamedTrackLines(2, "Two")
                    + NamedTrackLines(3, "Three")) },
        { "a medium found by the TOC whose lengths are the disc's",
            OneMediumAnswer("Fuzzy", "",
                { TrackJson(1, "One", credit, 1000), TrackJson(2, "Two", credit, 2500),
                    TrackJson(3, "Three", credit, 1500) }),
            NamedFile("Fuzzy",
                NamedTrackLines(1, "One") + NamedTrackLines(2, "Two")
                    + NamedTrackLines(3, "Three")) },
        { "a medium found by the TOC with a track 3 s longer than the disc's",
            OneMediumAnswer("Another album", "",
                { TrackJson(1, "One", credit, 1000), TrackJson(2, "Two", credit, 1000),
                    TrackJson(3, "Three", credit, 5000) }),
            kUnknownFile },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuvoMetaRun meta;
        meta.Server().Respond("/ws/2/discid/" + id, { 200, c.answer });
        const ProgramRun run = meta.Run({ disc.Path() });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        const std::string file = ReadAll(meta.Program() + "0900.ini");
        EXPECT_EQ(file, c.file) << file.substr(0, 2000);
        // A second run reads the cached answer and fits it to the disc the same way.
        ASSERT_TRUE(fs::remove(meta.Program() + "0900.ini"));
        EXPECT_EQ(meta.Run({ disc.Path() }).exitCode, 0);
        EXPECT_EQ(meta.Server().RequestCount(), 1u);
        EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), c.file);
    }
}

TEST(RuvoMetaRunTest, FailuresLeaveNoFileAndSayWhyInOneLine)
{
    DiscFolder disc(kThreeTracks, 300);
    struct Case
    {
        const char* name;
        TestHttpServer::Response response;
        const char* errorPart;
        std::vector<std::string> env = {};
    };
    const std::vector<Case> cases = {
        { "busy", { 503, "<html>slow down</html>" }, "HTTP 503" },
        { "invalid request", { 400, R"({"error":"Invalid discid."})" }, "HTTP 400" },
        { "malformed JSON", { 200, R"({"releases":[{"title":"x",)" }, "not valid JSON" },
        { "not the expected JSON", { 200, R"({"id":"stub","tracks":[]})" }, "no release list" },
        // The server never answers in time, so the short limit does not make this depend on
        // the machine's speed (a slow machine may give up before the request is even sent).
        { "slower than the time limit", { 200, "{\"releases\":[]}", milliseconds(600000) },
            "did not answer within 300 ms", { "RUVOBOX_MUSICBRAINZ_TIMEOUT_MS=300" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuvoMetaRun meta;
        meta.Server().Respond("/ws/2/discid/", c.response);
        const ProgramRun run = meta.Run({ disc.Path() }, c.env);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(meta.Written().empty());
        EXPECT_EQ(run.err.rfind("RuvoMeta: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        if (c.env.empty()) {
            EXPECT_EQ(meta.Server().RequestCount(), 1u);
        } else {
            EXPECT_LE(meta.Server().RequestCount(), 1u); // see the time-limit case above
        }
        // Nothing of a failure is cached.
        EXPECT_FALSE(
            fs::exists(meta.Cache() + "Ruvobox/musicbrainz/" + DiscIdOf(disc.Path()) + ".json"));
    }
}

TEST(RuvoMetaRunTest, CertificatesAreCheckedAndAnAuthorityOfTheUsersCanBeTrusted)
{
    DiscFolder disc(kThreeTracks, 300); // disc key 0900
    RuvoMetaRun meta;
    // A loopback HTTPS server with a certificate nobody vouches for.
    const std::string cert = meta.TempDir() + "server.crt";
    const std::string key = meta.TempDir() + "server.key";
    const std::string body = meta.TempDir() + "answer.json";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout '"
                           + key + "' -out '" + cert + "' 2>/dev/null")
                              .c_str()),
        0);
    std::ofstream(body, std::ios::binary) << KnownAnswer(DiscIdOf(disc.Path()));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execlp("python3", "python3", RUVOBOX_SOURCE_DIR "/tests/ruvometa/https_answer.py",
            cert.c_str(), key.c_str(), body.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string port;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        port += c;
    ::close(out[0]);
    ASSERT_FALSE(port.empty());
    const std::string url = "RUVOBOX_MUSICBRAINZ_URL=https://127.0.0.1:" + port;

    const ProgramRun refused = meta.Run({ disc.Path() }, { url });
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_TRUE(meta.Written().empty());
    EXPECT_EQ(refused.err.rfind("RuvoMeta: ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("certificate"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;

    const ProgramRun trusted = meta.Run({ disc.Path() }, { url, "CURL_CA_BUNDLE=" + cert });
    EXPECT_EQ(trusted.exitCode, 0);
    EXPECT_EQ(trusted.err, "");
    EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), kKnownFile);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}

TEST(RuvoMetaRunTest, SecondRunForTheDiscAsksNobody)
{
    DiscFolder disc(kThreeTracks, 300);
    const std::string id = DiscIdOf(disc.Path());
    for (const int status : { 200, 404 }) {
        SCOPED_TRACE(status);
        RuvoMetaRun meta;
        meta.Server().Respond("/ws/2/discid/", { status, status == 200 ? KnownAnswer(id) : "" });
        ASSERT_EQ(meta.Run({ disc.Path() }).exitCode, 0);
        const std::string first = ReadAll(meta.Program() + "0900.ini");
        ASSERT_TRUE(fs::remove(meta.Program() + "0900.ini"));

        const ProgramRun second = meta.Run({ disc.Path() });
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(meta.Server().RequestCount(), 1u);
        EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), first);
        EXPECT_EQ(first, status == 200 ? kKnownFile : kUnknownFile);
    }
}

TEST(RuvoMetaRunTest, WithTwoDrivesTheFirstIsRead)
{
    DiscFolder d(kThreeTracks, 300); // 0900
    DiscFolder e(kTwoTracks, 600); // 0858
    RuvoMetaRun meta;
    meta.Server().Respond("/ws/2/discid/", { 404, "" });
    for (const auto& drives : { std::vector<std::string> { d.Path(), e.Path() },
             std::vector<std::string> { e.Path(), d.Path() } }) {
        const ProgramRun run = meta.Run(drives);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
    }
    std::vector<std::string> written = meta.Written();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string> { "0858.ini", "0900.ini" }));
    const auto requests = meta.Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/ws/2/discid/" + DiscIdOf(d.Path()));
    EXPECT_EQ(requests[1].path, "/ws/2/discid/" + DiscIdOf(e.Path()));
}

TEST(RuvoMetaRunTest, NoDiscNoDriveOrDataDiscEndQuietly)
{
    TempFolder noDisc;
    TempFolder dataDisc;
    WriteFile(dataDisc.Path() + "disc.cue",
        "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    WritePatternBin(dataDisc.Path() + "disc.bin", 300);
    for (const auto& drives :
        { std::vector<std::string> {}, std::vector<std::string> { noDisc.Path() },
            std::vector<std::string> { dataDisc.Path() } }) {
        SCOPED_TRACE(drives.size());
        RuvoMetaRun meta;
        const ProgramRun run = meta.Run(drives);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(meta.Written().empty());
        EXPECT_EQ(meta.Server().RequestCount(), 0u);
    }
}

TEST(RuvoMetaRunTest, ExistingFileIsReplacedWhole)
{
    DiscFolder disc(kThreeTracks, 300);
    RuvoMetaRun meta;
    meta.Server().Respond("/ws/2/discid/", { 404, "" });
    WriteFile(meta.Program() + "0900.ini", "[0900]\r\nAlbum=Old\r\n" + std::string(10000, 'x'));
    const ProgramRun run = meta.Run({ disc.Path() });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadAll(meta.Program() + "0900.ini"), kUnknownFile);
    EXPECT_EQ(meta.Written(), (std::vector<std::string> { "0900.ini" }));
}

TEST(RuvoMetaRunTest, UnwritableProgramFolderPutsTheFileInThePrivateTempFolder)
{
    DiscFolder disc(kThreeTracks, 300);
    RuvoMetaRun meta;
    meta.Server().Respond("/ws/2/discid/", { 404, "" });
    // Root writes anywhere: the program then runs as user nobody, for whom the folder is
    // read-only as for any user of an installed copy.
    const bool root = ::geteuid() == 0;
    if (root)
        meta.OpenForNobody({ disc.Path() });
    else
        ::chmod(meta.Program().c_str(), 0555);
    const uid_t uid = root ? kNobody : ::geteuid();

    const ProgramRun run
        = meta.Run({ disc.Path() }, {}, root ? std::optional<uid_t>(kNobody) : std::nullopt);
    ::chmod(meta.Program().c_str(), 0700);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(meta.Written().empty());
    const std::string privateTemp = meta.TempDir() + "ruvobox-" + std::to_string(uid) + "/";
    EXPECT_EQ(ReadAll(privateTemp + "0900.ini"), kUnknownFile);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(privateTemp.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
