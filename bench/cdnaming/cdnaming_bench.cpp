// From a disc's arrival in a virtual drive to its named track list, per naming source, against
// the usual command-line and library ways of naming a CD, in one run.
//
//   cdnaming_bench <rounds> <RuvoTrax> <RuvoMeta> <demo disc folder>
//
// The jukebox side is the real disc loader with the real naming pipeline on the real drive
// table and its media watch: a round removes the drive's ".tray-open" marker, the watch notices
// the arrival, the handler answers it as the main window does (the device-change notice, then
// the AutoPlay question, which loads the disc), and the time ends when the grid's last cell is
// written. The sources, each once a round:
//   - local database: the disc is stored, no helper runs;
//   - CD-Text: the demo disc's CD-Text read by the real RuvoTrax through the batch file;
//   - MusicBrainz: the same disc without CD-Text (RuvoTrax finds none), then the real RuvoMeta
//     asks a loopback server for a ws/2 JSON answer, with a cache folder of its own per run so
//     that it really asks.
// The peers, in the same rounds: cd-info reading the same cue sheet's CD-Text as a process, and
// a disc id computed by libdiscid from the same table of contents (read from the image once,
// before any timing, as a drive's TOC would be), alone and followed by the same loopback lookup
// with libcurl (the answer parsed with nlohmann-json).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <discid/discid.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/cdidentity.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/mci/mci.h"
#include "platform/mediaplayer/discid.h"
#include "platform/text/text.h"
#include "ruvobox/cdinfo/acquire.h"
#include "ruvobox/cdinfo/discloader.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/playback/cdp.h"
#include "tests/support/httpserver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The cue sheet without its disc text: the same tracks, no CD-Text for a drive to report.
std::string WithoutCdText(const std::string& cue)
{
    std::string plain;
    size_t start = 0;
    while (start < cue.size()) {
        size_t end = cue.find('\n', start);
        end = end == std::string::npos ? cue.size() : end + 1;
        const std::string line = cue.substr(start, end - start);
        const size_t word = line.find_first_not_of(" \t");
        const std::string_view rest
            = word == std::string::npos ? std::string_view() : std::string_view(line).substr(word);
        bool isText = false;
        for (const char* keyword :
            { "TITLE", "PERFORMER", "SONGWRITER", "MESSAGE", "REM", "CDTEXTFILE" })
            isText = isText || rest.rfind(keyword, 0) == 0;
        if (!isText)
            plain += line;
        start = end;
    }
    return plain;
}

// A private work folder, removed at the end.
class WorkFolder
{
public:
    WorkFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "ruvobox-cdnaming-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a work folder");
        m_path = pattern + "/";
    }
    ~WorkFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

enum class Source { LocalDb, CdText, MusicBrainz };

// The main window as the loader and the naming pipeline see it, recording when each grid cell
// is written. The window state lives here too.
class BenchWindow : public ruvobox::TDiscLoaderHost, public ruvobox::TCdInfoHost
{
public:
    explicit BenchWindow(ruvobox::TCdInfoAcquirer*& acquirer)
        : m_acquirer(acquirer)
    {
    }

    // The state the loader reads and writes.
    bool cdMode = true;
    bool isAudioCd = false;
    std::string discKey;
    TLocalCDDB disc;
    std::vector<std::string> cdaTimes;
    std::vector<int> trackSeconds;
    int trackCount = 0;
    std::vector<std::string> playOrder;
    std::vector<std::string> trackLabels;
    int currentIndex = 0;

    // Set per run.
    std::string dbPath;
    // What the run showed.
    std::map<std::pair<int, int>, std::string> grid;
    std::optional<Clock::time_point> lastCellAt;
    int acquireCode = -2;

    std::string Cell(int col, int row) const
    {
        const auto at = grid.find({ col, row });
        return at == grid.end() ? std::string() : at->second;
    }

    // TDiscLoaderHost
    std::string SelectedDrive() override { return "D:\\"; }
    int SelectedDriveIndex() override { return 0; }
    void ShowPlayMode(bool) override { }
    void ResetPlaylistGrid() override { grid.clear(); }
    void SetGridCell(int col, int row, const std::string& text) override
    {
        grid[{ col, row }] = text;
        lastCellAt = Clock::now();
    }
    void SelectGridRow(int) override { }
    void ShowStatus(int, const std::string&) override { }
    void ShowModeLetter(const std::string&) override { }
    void ShowTrackText(const std::string&) override { }
    void ShowAutoRunText(const std::string&) override { }
    void ShowGauge(int) override { }
    void SetLogLines(const std::vector<std::string>&) override { }
    ruvobox::TSongFields SongFields() override { return m_fields; }
    void SetSongFields(const ruvobox::TSongFields& fields) override { m_fields = fields; }
    bool IsSaveToLocalDb() override { return false; } // every run starts from the same database
    bool IsShufflePlay() override { return false; }
    bool IsAutoStartPlay() override { return false; }
    bool IsCdAutoPlay() override { return false; }
    bool IsRefusingAutoPlay() override { return true; } // the jukebox loads the disc itself
    int AcquireCdInfo() override { return acquireCode = m_acquirer->AcquireCdInfo(); }
    void SaveToLocalDb(const std::string&, const TLocalCDDB&) override { }
    bool IsAutoPlayRegistered() override { return false; }
    void SetTickEnabled(bool) override { }
    void ShowStateLetter() override { }

    // TCdInfoHost
    void ShowStatusText(const std::string&) override { }
    void ShowSourceCaption(const std::string&) override { }
    void SetBusyCursor(bool) override { }
    void SetLabel1Caption(const std::string&) override { }
    std::string SelectedDriveEntry() override { return "D:\\"; }
    std::string& DiscKeyRef() override { return discKey; }
    TLocalCDDB& CurrentDiscRef() override { return disc; }
    std::string LocalDbFilePath() override { return dbPath; }

private:
    ruvobox::TCdInfoAcquirer*& m_acquirer;
    ruvobox::TSongFields m_fields;
};

struct Series
{
    explicit Series(std::string seriesName = {})
        : name(std::move(seriesName))
    {
    }
    std::string name;
    std::vector<double> ms;
    int failures = 0;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void PrintTable(const std::vector<const Series*>& rows)
{
    std::printf("%-42s %5s %10s %10s %10s %7s\n", "source", "runs", "median ms", "p90 ms", "min ms",
        "failed");
    for (const Series* s : rows) {
        if (s->ms.empty()) {
            std::printf(
                "%-42s %5d %10s %10s %10s %7d\n", s->name.c_str(), 0, "-", "-", "-", s->failures);
            continue;
        }
        std::printf("%-42s %5zu %10.3f %10.3f %10.3f %7d\n", s->name.c_str(), s->ms.size(),
            Percentile(s->ms, 0.5), Percentile(s->ms, 0.9),
            *std::min_element(s->ms.begin(), s->ms.end()), s->failures);
    }
}

// cd-info on the cue sheet as a process, its output read through a pipe; true when it ended
// well and listed the last track's CD-Text.
bool RunCdInfo(const std::string& cuePath, int lastTrack)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args
        = { "cd-info", "--no-device-info", "--no-header", "--cue-file", cuePath };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (rc != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "CD-TEXT for Track %2d:", lastTrack);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find(wanted) != std::string::npos;
}

using DiscIdPtr = std::unique_ptr<DiscId, decltype(&discid_free)>;
using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The disc id libdiscid computes from offsets (offsets[0] the lead-out, then each track, with
// the lead-in); empty when it refuses them.
std::string LibDiscId(int first, int last, std::vector<int> offsets, std::string* toc = nullptr)
{
    DiscIdPtr d(discid_new(), &discid_free);
    if (!d || discid_put(d.get(), first, last, offsets.data()) == 0)
        return {};
    if (toc != nullptr)
        *toc = discid_get_toc_string(d.get());
    return discid_get_id(d.get());
}

size_t AppendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// libdiscid's id, then the web service asked with libcurl and the medium of that id found in
// the answer; true when it has the expected number of track titles.
bool LookUpWithCurl(const std::string& baseUrl, int first, int last,
    const std::vector<int>& offsets, size_t trackCount)
{
    std::string toc;
    const std::string id = LibDiscId(first, last, offsets, &toc);
    if (id.empty())
        return false;
    std::replace(toc.begin(), toc.end(), ' ', '+');
    const std::string url = baseUrl + "/ws/2/discid/" + id
        + "?inc=recordings+artist-credits+labels&fmt=json&toc=" + toc + "&cdstubs=no";
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return false;
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "cdnaming-bench/1.0");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 5000L);
    long status = 0;
    if (curl_easy_perform(curl.get()) != CURLE_OK
        || curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
        || status != 200)
        return false;
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("releases"))
        return false;
    for (const auto& release : answer["releases"]) {
        for (const auto& medium : release.value("media", nlohmann::json::array())) {
            for (const auto& disc : medium.value("discs", nlohmann::json::array())) {
                if (disc.value("id", "") != id)
                    continue;
                std::vector<std::string> titles;
                for (const auto& track : medium.value("tracks", nlohmann::json::array()))
                    titles.push_back(track.value("title", ""));
                return titles.size() == trackCount;
            }
        }
    }
    return false;
}

// The web service's answer for the disc: one release whose only medium is ours.
std::string MusicBrainzAnswer(const std::string& discId)
{
    const char* const titles[] = { "朝の表通り", "ソの字のワルツ", "夜明けの能登" };
    nlohmann::json tracks = nlohmann::json::array();
    for (int n = 1; n <= 3; ++n) {
        const std::string band = n == 2 ? "ネット歌手" : "ネット楽団";
        tracks.push_back({ { "id", "track-" + std::to_string(n) }, { "position", n },
            { "number", std::to_string(n) }, { "title", titles[n - 1] }, { "length", 9000 },
            { "artist-credit",
                nlohmann::json::array({ { { "name", band }, { "joinphrase", "" },
                    { "artist", { { "id", "a" + std::to_string(n) }, { "name", band } } } } }) },
            { "recording",
                { { "id", "rec-" + std::to_string(n) }, { "title", titles[n - 1] } } } });
    }
    const nlohmann::json answer = { { "id", discId },
        { "releases",
            nlohmann::json::array(
                { { { "id", "r1" }, { "title", "ルボックス・ネット盤" }, { "date", "2026-12-15" },
                    { "artist-credit", nlohmann::json::array({ { { "name", "ネット楽団" } } }) },
                    { "media",
                        nlohmann::json::array({ { { "position", 1 },
                            { "discs", nlohmann::json::array({ { { "id", discId } } }) },
                            { "tracks", tracks } } }) } } }) } };
    return answer.dump();
}

class Bench
{
public:
    Bench(const std::string& ruvoTrax, const std::string& ruvoMeta, const std::string& demoFolder)
        : m_scope(m_dispatcher)
        , m_window(m_acquirerRef)
    {
        m_program = m_work.Path() + "program/";
        m_drive = m_work.Path() + "drive/";
        m_peerDisc = m_work.Path() + "peer/";
        for (const std::string& folder :
            { m_program, m_drive, m_peerDisc, m_work.Path() + "tmp/", m_work.Path() + "cache/" })
            fs::create_directories(folder);
        fs::copy_file(ruvoTrax, m_program + "RuvoTrax");
        fs::copy_file(ruvoMeta, m_program + "RuvoMeta");
        m_cdTextCue = ReadAll(demoFolder + "/demo.cue");
        m_plainCue = WithoutCdText(m_cdTextCue);
        fs::copy_file(demoFolder + "/demo.bin", m_drive + "demo.bin");
        // The tray starts open; each run closes it on the disc of its source.
        WriteAll(m_drive + ".tray-open", "");
        WriteAll(m_drive + "demo.cue", m_cdTextCue);
        fs::copy_file(demoFolder + "/demo.cue", m_peerDisc + "demo.cue");
        fs::copy_file(demoFolder + "/demo.bin", m_peerDisc + "demo.bin");

        // The helpers see the same drive as the loader; nothing of theirs goes to /tmp.
        ::setenv("RUVOBOX_REAL_CD", "0", 1);
        ::setenv("RUVOBOX_VIRTUAL_CD", m_drive.c_str(), 1);
        ::setenv("TMPDIR", (m_work.Path() + "tmp").c_str(), 1);
        ::setenv("RUVOBOX_MUSICBRAINZ_URL", m_server.BaseUrl().c_str(), 1);

        // The disc's identities, read with the tray closed once, before anything watches.
        {
            auto table = platform::DriveTable::CreateVirtual({ m_work.Path() + "peer" }, 'D');
            const auto toc = table->Drives().at(0)->ReadToc();
            if (!toc)
                throw std::runtime_error("the demo disc has no table of contents");
            const auto identity = platform::ComputeDiscIdentity(*toc);
            if (!identity)
                throw std::runtime_error("the demo disc has no disc id");
            m_discId = identity->id;
            m_first = toc->firstTrack;
            m_last = toc->lastTrack;
            m_offsets.push_back(toc->leadOutLba + platform::kLeadInFrames);
            for (const platform::TocTrack& t : toc->tracks)
                m_offsets.push_back(t.startLba + platform::kLeadInFrames);
            m_trackCount = static_cast<int>(toc->tracks.size());
            platform::InstallDriveTable(std::move(table));
            if (!CheckAudioCd("D:\\", m_key) || m_key.empty())
                throw std::runtime_error("the demo disc is not an audio CD");
            platform::InstallDriveTable(nullptr);
        }
        if (LibDiscId(m_first, m_last, m_offsets) != m_discId)
            throw std::runtime_error("libdiscid and the jukebox disagree on the disc id");
        m_server.Respond("/ws/2/discid/" + m_discId, { 200, MusicBrainzAnswer(m_discId) });

        // The stored disc of the local database source.
        m_dbPath = m_work.Path() + "db/CdPlayer.ini";
        TLocalCDDB stored;
        stored.Album = stored.Title = "Stored Album";
        stored.Artist = "Stored Band";
        SetTrackCount(stored, m_trackCount);
        for (int i = 0; i < m_trackCount; ++i) {
            stored.Tracks[static_cast<size_t>(i)].Title = "Stored Song " + std::to_string(i + 1);
            stored.Tracks[static_cast<size_t>(i)].Artist = "Stored Band";
        }
        if (!::SaveToLocalDb(m_dbPath, m_key, stored, "2026/12/15 12:00:00"))
            throw std::runtime_error("cannot store the disc in the local database");

        m_expectedLast[Source::LocalDb] = "Stored Band / Stored Song 3";
        m_expectedLast[Source::CdText] = platform::Utf8ToAnsi("ルボックス楽団 / 夜明けの能登");
        m_expectedLast[Source::MusicBrainz] = platform::Utf8ToAnsi("ネット楽団 / 夜明けの能登");

        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ m_drive }, 'D'));
        m_mci = platform::mci::CreateMci(&m_dispatcher,
            platform::audio::SinkChoice { platform::audio::SinkChoice::Kind::Discard, {} });
        m_cdp = std::make_unique<ruvobox::TCDP>(*m_mci, m_dispatcher);
        m_acquirer = std::make_unique<ruvobox::TCdInfoAcquirer>(m_window, m_program);
        m_acquirerRef = m_acquirer.get();
        m_loader = std::make_unique<ruvobox::TDiscLoader>(*m_cdp, m_window,
            ruvobox::TDiscState { m_window.cdMode, m_window.isAudioCd, m_window.discKey,
                m_window.disc, m_window.cdaTimes, m_window.trackSeconds, m_window.trackCount,
                m_window.playOrder, m_window.trackLabels, m_window.currentIndex });

        // As the main window answers media changes: the notice, then for an arrival the
        // AutoPlay question as an event of its own.
        platform::DriveTable& table = platform::CurrentDriveTable();
        m_handler = table.AddMediaChangeHandler([this](const platform::MediaChange& change) {
            if (change.event == platform::MediaEvent::Arrival)
                m_noticeAt = Clock::now();
            else
                m_removalSeen = true;
            m_loader->WMDeviceChange(static_cast<unsigned>(change.event));
            if (change.event == platform::MediaEvent::Arrival) {
                m_dispatcher.Post([this]() {
                    m_loader->QueryCancelAutoPlay();
                    m_loadDone = true;
                });
            }
        });
        table.StartMediaWatch();
    }

    ~Bench()
    {
        platform::DriveTable& table = platform::CurrentDriveTable();
        table.StopMediaWatch();
        table.RemoveMediaChangeHandler(m_handler);
        m_loader.reset();
        m_acquirer.reset();
        m_cdp.reset();
        m_mci.reset();
        platform::InstallDriveTable(nullptr);
    }

    // One arrival of the disc named from source: shown gets the time from the arrival to the
    // last grid cell, afterNotice the part of it after the media notice, notice the time to
    // the notice. False (and a line on standard error) when the load did not show the names of
    // that source.
    bool Arrival(Source source, Series& shown, Series& afterNotice, Series& notice)
    {
        const std::string cue = source == Source::MusicBrainz ? m_plainCue : m_cdTextCue;
        if (ReadAll(m_drive + "demo.cue") != cue)
            WriteAll(m_drive + "demo.cue", cue);
        m_window.dbPath = source == Source::LocalDb ? m_dbPath : std::string();
        // A fresh cache: RuvoMeta asks the server, and its one-request-a-second pacing has no
        // earlier request to wait for.
        const std::string cache = m_work.Path() + "cache/" + std::to_string(++m_runs);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::error_code ec;
        fs::remove(m_program + m_key + ".ini", ec);
        m_window.lastCellAt.reset();
        m_window.acquireCode = -2;
        m_noticeAt.reset();
        m_loadDone = false;
        const size_t requestsBefore = m_server.RequestCount();

        const Clock::time_point start = Clock::now();
        fs::remove(m_drive + ".tray-open");
        const bool loaded = WaitFor([this] { return m_loadDone; }, 30000);

        const int expectedCode = source == Source::LocalDb ? ruvobox::cisLocalDb
            : source == Source::CdText                     ? ruvobox::cisCdText
                                                           : ruvobox::cisMetaFetcher;
        const std::string last = m_window.Cell(2, m_trackCount);
        const bool asked = m_server.RequestCount() == requestsBefore + 1;
        const bool ok = loaded && m_window.acquireCode == expectedCode && m_window.lastCellAt
            && m_noticeAt && m_window.trackCount == m_trackCount && last == m_expectedLast[source]
            && (source != Source::MusicBrainz || asked);
        if (ok) {
            shown.ms.push_back(MsBetween(start, *m_window.lastCellAt));
            afterNotice.ms.push_back(MsBetween(*m_noticeAt, *m_window.lastCellAt));
            notice.ms.push_back(MsBetween(start, *m_noticeAt));
        } else {
            ++shown.failures;
            std::fprintf(stderr,
                "%s: loaded %d, source %d, tracks %d, last row \"%s\", server asked %d\n",
                shown.name.c_str(), loaded, m_window.acquireCode, m_window.trackCount,
                platform::AnsiToUtf8(last).c_str(), asked);
        }
        // Open the tray again and wait until the loader has emptied the display.
        m_removalSeen = false;
        WriteAll(m_drive + ".tray-open", "");
        if (!WaitFor([this] { return m_removalSeen; }, 10000))
            throw std::runtime_error("the tray opening was not noticed");
        return ok;
    }

    void CdInfo(Series& series)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = RunCdInfo(m_peerDisc + "demo.cue", m_trackCount);
        const Clock::time_point end = Clock::now();
        ok ? series.ms.push_back(MsBetween(start, end)) : void(++series.failures);
    }

    void DiscIdAlone(Series& series)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = LibDiscId(m_first, m_last, m_offsets) == m_discId;
        const Clock::time_point end = Clock::now();
        ok ? series.ms.push_back(MsBetween(start, end)) : void(++series.failures);
    }

    void DiscIdLookup(Series& series)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = LookUpWithCurl(
            m_server.BaseUrl(), m_first, m_last, m_offsets, static_cast<size_t>(m_trackCount));
        const Clock::time_point end = Clock::now();
        ok ? series.ms.push_back(MsBetween(start, end)) : void(++series.failures);
    }

    const std::string& DiscId() const { return m_discId; }
    const std::string& Key() const { return m_key; }

private:
    // Runs the dispatcher until done() holds, at most limitMs; true when it held.
    template <typename Done> bool WaitFor(Done done, int limitMs)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (Clock::now() >= end)
                return false;
            m_dispatcher.ProcessEvents(50);
        }
        return true;
    }

    WorkFolder m_work;
    platform::EventLoopDispatcher m_dispatcher;
    platform::ScopedDispatcher m_scope;
    TestHttpServer m_server;
    std::string m_program, m_drive, m_peerDisc, m_dbPath;
    std::string m_cdTextCue, m_plainCue;
    std::string m_discId, m_key;
    int m_first = 0, m_last = 0, m_trackCount = 0;
    std::vector<int> m_offsets;
    std::map<Source, std::string> m_expectedLast;

    ruvobox::TCdInfoAcquirer* m_acquirerRef = nullptr;
    BenchWindow m_window;
    std::unique_ptr<platform::mci::Mci> m_mci;
    std::unique_ptr<ruvobox::TCDP> m_cdp;
    std::unique_ptr<ruvobox::TCdInfoAcquirer> m_acquirer;
    std::unique_ptr<ruvobox::TDiscLoader> m_loader;
    int m_handler = 0;
    int m_runs = 0;
    std::optional<Clock::time_point> m_noticeAt;
    bool m_loadDone = false;
    bool m_removalSeen = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::atoi(argv[1]) < 1) {
        std::fprintf(
            stderr, "usage: cdnaming_bench <rounds> <RuvoTrax> <RuvoMeta> <demo disc folder>\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        Bench bench(argv[2], argv[3], argv[4]);
        std::printf("demo disc: key %s, disc id %s; %d rounds, sources interleaved\n",
            bench.Key().c_str(), bench.DiscId().c_str(), rounds);
        Series localDb("local database: arrival to list");
        Series localDbAfter("  media notice to list");
        Series cdText("CD-Text, RuvoTrax: arrival to list");
        Series cdTextAfter("  media notice to list");
        Series musicBrainz("MusicBrainz, RuvoMeta: arrival to list");
        Series musicBrainzAfter("  media notice to list");
        Series notice("media watch: arrival to notice (all)");
        Series cdInfo("cd-info --cue-file (process)");
        Series discId("libdiscid id (in-process)");
        Series lookup("libdiscid + libcurl lookup");
        // One unmeasured round warms the page cache and the helpers' first start.
        {
            Series warm("warm-up"), ignored;
            for (Source source : { Source::LocalDb, Source::CdText, Source::MusicBrainz })
                bench.Arrival(source, warm, ignored, ignored);
            bench.CdInfo(warm);
            bench.DiscIdLookup(warm);
        }
        for (int r = 0; r < rounds; ++r) {
            bench.Arrival(Source::LocalDb, localDb, localDbAfter, notice);
            bench.Arrival(Source::CdText, cdText, cdTextAfter, notice);
            bench.Arrival(Source::MusicBrainz, musicBrainz, musicBrainzAfter, notice);
            bench.CdInfo(cdInfo);
            bench.DiscIdAlone(discId);
            bench.DiscIdLookup(lookup);
        }
        PrintTable({ &localDb, &localDbAfter, &cdText, &cdTextAfter, &musicBrainz,
            &musicBrainzAfter, &notice, &cdInfo, &discId, &lookup });
        const int failures = localDb.failures + cdText.failures + musicBrainz.failures
            + cdInfo.failures + discId.failures + lookup.failures;
        curl_global_cleanup();
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdnaming_bench: %s\n", e.what());
        curl_global_cleanup();
        return 1;
    }
}
