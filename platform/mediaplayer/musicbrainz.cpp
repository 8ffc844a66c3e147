/*
 * Looks up audio CDs at MusicBrainz over HTTP with libcurl and turns the answers into playlists.
 * LookupDisc computes the disc identity, and Lookup first consults a per-user cache folder: a
 * not-found marker, then a stored JSON answer. Only after that does it wait on the RequestPacer
 * and send the request. A 200 answer is parsed and stored, and a 404 leaves a marker. The pacer
 * spaces requests through a time stamp in a locked file, so separate processes keep one rhythm,
 * and the settings come from environment variables and the program's version resource.
 */
#include "platform/mediaplayer/musicbrainz.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mediaplayer/musicbrainzanswer.h"
#include "platform/version/version.h"

namespace platform {

namespace {

    using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using HeaderListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

    // No real answer comes near this; a bigger one is not a disc lookup.
    constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

    // Owns a POSIX descriptor and closes it on scope exit. A negative value means none, so a
    // failed open can be wrapped directly.
    class FileDescriptor
    {
    public:
        explicit FileDescriptor(int fd)
            : m_fd(fd)
        {
        }
        ~FileDescriptor()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        int Get() const { return m_fd; }

    private:
        int m_fd;
    };

    int64_t WallClockMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    void SleepMs(int64_t milliseconds)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    std::string Environment(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    }

    // Uses the process's own version resource, or the built-in one without it, and returns the
    // first string-table entry for key; empty when no table has it.
    std::string VersionText(const char* key)
    {
        const VersionResource* resource = OwnVersionResource();
        if (resource == nullptr)
            resource = &BuiltInVersionResource();
        for (const auto& [translation, table] : resource->stringTables) {
            auto it = table.find(key);
            if (it != table.end())
                return it->second;
        }
        return {};
    }

    // The cache folder of the user: $XDG_CACHE_HOME when it is an absolute path, else
    // $HOME/.cache (the home folder from the password database without HOME).
    std::string UserCacheFolder()
    {
        std::string base = Environment("XDG_CACHE_HOME");
        // Relative values are ignored because the folder must be absolute. HOME is treated the
        // same way before falling back to the password database.
        if (base.empty() || base.front() != '/') {
            std::string home = Environment("HOME");
            if (home.empty() || home.front() != '/') {
                const passwd* entry = ::getpwuid(::getuid());
                home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
            }
            if (home.empty() || home.front() != '/')
                return {};
            base = home + "/.cache";
        }
        // base is non-empty here, and the trailing slash lets callers append names directly.
        if (base.back() != '/')
            base += '/';
        return base + "Ruvobox/";
    }

    // Creates path and its missing parents (mode 0700 for the new ones); true when it is a
    // folder afterwards.
    bool MakeFolders(const std::string& path)
    {
        // Creates each ancestor in turn; the search starts at index 1 so the leading slash gives
        // no empty part. For /a/b/c it makes /a and /a/b, then /a/b/c below, and folders that
        // exist already are not errors.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string part = path.substr(0, slash);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info
        {
        };
        // mkdir also reports EEXIST for an existing file of that name, so stat confirms a folder.
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    bool ReadSmallFile(const std::string& path, std::string& content)
    {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            return false;
        content.clear();
        char buffer[65536];
        // Reads to the end, retrying interrupted reads; a file growing past the answer limit
        // counts as unreadable.
        for (;;) {
            const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                return true;
            content.append(buffer, static_cast<size_t>(n));
            if (content.size() > kMaxAnswerBytes)
                return false;
        }
    }

    // The id becomes part of a cache file name, so only letters, digits, dot, underscore and
    // hyphen pass.
    bool IsDiscIdText(const std::string& id)
    {
        if (id.empty())
            return false;
        return std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '.' || c == '_' || c == '-';
        });
    }

    size_t CollectBody(char* data, size_t size, size_t count, void* user)
    {
        auto* body = static_cast<std::string*>(user);
        const size_t bytes = size * count;
        // Checked before appending, so the body never exceeds the limit; Get reports the resulting
        // write error as an oversized answer.
        if (body->size() + bytes > kMaxAnswerBytes)
            return 0; // makes curl stop with a write error
        body->append(data, bytes);
        return bytes;
    }

    void InitCurlOnce()
    {
        static std::once_flag once;
        // Global curl initialisation runs a single time per process, whichever client gets here
        // first.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

} // namespace

MusicBrainzSettings MusicBrainzSettings::FromEnvironment()
{
    MusicBrainzSettings settings;
    settings.userAgent
        = "Ruvobox/" + VersionText("ProductVersion") + " ( " + VersionText("Homepage") + " )";
    std::string server = Environment("RUVOBOX_MUSICBRAINZ_URL");
    // Trailing slashes are removed so RequestUrl can append its path without doubling them; an
    // empty value keeps the default server.
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    if (!server.empty())
        settings.serverUrl = server;
    const std::string timeout = Environment("RUVOBOX_MUSICBRAINZ_TIMEOUT_MS");
    if (!timeout.empty()) {
        char* end = nullptr;
        const long value = std::strtol(timeout.c_str(), &end, 10);
        // Only a whole positive decimal below the default request timeout is taken. "1500" sets
        // the request timeout to 1500 and caps the connect timeout at 1500, while "0", "15s" or a
        // larger value leaves both unchanged.
        if (end != nullptr && *end == '\0' && value > 0 && value < settings.requestTimeoutMs) {
            settings.requestTimeoutMs = value;
            settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, value);
        }
    }
    settings.cacheFolder = UserCacheFolder();
    return settings;
}

RequestPacer::RequestPacer(std::string stampPath)
    : RequestPacer(std::move(stampPath), &WallClockMs, &SleepMs)
{
}

RequestPacer::RequestPacer(std::string stampPath, Clock clock, Sleeper sleeper)
    : m_stampPath(std::move(stampPath))
    , m_clock(std::move(clock))
    , m_sleeper(std::move(sleeper))
{
}

void RequestPacer::WaitForTurn()
{
    // The wait is never longer than the interval, so a stamp from a clock that was later
    // set back cannot hold a run up.
    auto waitAfter = [this](int64_t last) {
        const int64_t now = m_clock();
        // A last of zero means no earlier request is known. Otherwise the sleep is what remains of
        // the interval: after a request 300 ms ago, it waits the interval less 300 ms.
        if (last > 0 && now - last < kIntervalMs) {
            const int64_t wait = std::min(kIntervalMs, last + kIntervalMs - now);
            if (wait > 0)
                m_sleeper(wait);
        }
    };

    FileDescriptor fd(
        m_stampPath.empty() ? -1 : ::open(m_stampPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Without a stamp path, or when the file cannot be opened or locked, pacing falls back to this
    // object's own last request time.
    if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX) != 0) {
        waitAfter(m_lastRequest);
        m_lastRequest = m_clock();
        return;
    }
    char buffer[32] = {};
    // The stamp is a decimal millisecond time, and an empty or new file reads as 0. The larger of
    // it and this object's own time counts, so an older file cannot shorten the wait.
    const ssize_t n = ::pread(fd.Get(), buffer, sizeof buffer - 1, 0);
    int64_t last = n > 0 ? std::strtoll(buffer, nullptr, 10) : 0;
    last = std::max(last, m_lastRequest);
    waitAfter(last);
    m_lastRequest = m_clock();
    const std::string stamp = std::to_string(m_lastRequest) + "\n";
    // The stamp is written while the lock is held, so the next process reads it only after this
    // one's wait has ended. Truncating first keeps a shorter number from leaving old digits
    // behind.
    if (::ftruncate(fd.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.Get(), stamp.data(), stamp.size(), 0);
    }
    // Closing the descriptor releases the lock.
}

// The pacer gets a stamp file in the cache folder only when that folder can be created; otherwise
// it paces within this object alone.
MusicBrainzClient::MusicBrainzClient(MusicBrainzSettings settings)
    : m_settings(std::move(settings))
    , m_pacer(m_settings.cacheFolder.empty() || !MakeFolders(m_settings.cacheFolder + "musicbrainz")
              ? std::string()
              : m_settings.cacheFolder + "musicbrainz/last-request")
{
}

std::string MusicBrainzClient::RequestUrl(const DiscIdentity& disc) const
{
    return m_settings.serverUrl + "/ws/2/discid/" + disc.id
        + "?inc=recordings+artist-credits+labels&fmt=json&toc=" + TocQueryText(disc)
        + "&cdstubs=no";
}

std::string MusicBrainzClient::CachePath(const DiscIdentity& disc, const char* suffix) const
{
    // No cache without a cache folder or with an id unfit for a file name; an empty path turns off
    // both reading and storing.
    if (m_settings.cacheFolder.empty() || !IsDiscIdText(disc.id))
        return {};
    return m_settings.cacheFolder + "musicbrainz/" + disc.id + suffix;
}

void MusicBrainzClient::StoreInCache(const std::string& path, const std::string& content) const
{
    if (path.empty() || !MakeFolders(m_settings.cacheFolder + "musicbrainz"))
        return;
    // Written beside the entry and renamed over it, so a reader never sees half an answer.
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the X's in place, so temp then names the created file.
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return;
    size_t done = 0;
    bool ok = true;
    // Loops over partial writes and retries after an interruption; a zero or failed write ends the
    // loop.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // fsync before rename makes the content durable before it becomes visible. On any failure the
    // temporary file is removed and the old entry stays.
    ok = ok && ::fsync(fd.Get()) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
}

PlaylistResult MusicBrainzClient::LookupDisc(const DiscToc& toc)
{
    const std::optional<DiscIdentity> disc = ComputeDiscIdentity(toc);
    if (!disc)
        return { std::nullopt, "the disc has no audio track that MusicBrainz can identify" };
    return Lookup(*disc);
}

PlaylistResult MusicBrainzClient::Lookup(const DiscIdentity& disc)
{
    if (!IsDiscIdText(disc.id))
        return { std::nullopt, "the disc id is not valid" };

    const std::string answerPath = CachePath(disc, ".json");
    const std::string notFoundPath = CachePath(disc, ".notfound");
    // A not-found marker answers without the network, giving the disc the unknown-disc playlist.
    if (!notFoundPath.empty() && ::access(notFoundPath.c_str(), F_OK) == 0)
        return { UnknownDiscPlaylist(disc), {} };
    std::string cached;
    if (!answerPath.empty() && ReadSmallFile(answerPath, cached)) {
        if (auto playlist = PlaylistFromAnswer(cached, disc))
            return { std::move(playlist), {} };
        // A damaged entry is dropped and the server asked again.
        ::unlink(answerPath.c_str());
    }

    m_pacer.WaitForTurn();
    HttpAnswer answer = Get(RequestUrl(disc));
    switch (answer.kind) {
    case HttpAnswer::Kind::NotFound:
        // An empty marker file records the 404, so the same disc is not requested again.
        StoreInCache(notFoundPath, "");
        return { UnknownDiscPlaylist(disc), {} };
    case HttpAnswer::Kind::Ok: {
        std::string error;
        auto playlist = PlaylistFromAnswer(answer.body, disc, &error);
        // An unparsable 200 answer is reported and not cached, so the next lookup asks the server
        // again.
        if (!playlist)
            return { std::nullopt, "MusicBrainz gave an unusable answer: " + error };
        StoreInCache(answerPath, answer.body);
        return { std::move(playlist), {} };
    }
    case HttpAnswer::Kind::Failed:
        break;
    }
    // A failed answer passes on the error text Get composed.
    return { std::nullopt, answer.error };
}

HttpAnswer MusicBrainzClient::Get(const std::string& url) const
{
    InitCurlOnce();
    HttpAnswer answer;
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        answer.error = "the HTTP library cannot be started";
        return answer;
    }
    HeaderListPtr headers(
        curl_slist_append(nullptr, "Accept: application/json"), &curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only HTTP and HTTPS URLs are accepted.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // An empty string lets curl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, m_settings.requestTimeoutMs);
    // Keeps curl from using signals for its timeouts, which matters in a multi-threaded process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Certificates are always checked; CURL_CA_BUNDLE, as the curl command reads it, names
    // the authorities to trust instead of the system's (a private server of the user's).
    const std::string authorities = Environment("CURL_CA_BUNDLE");
    if (!authorities.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        // The specific text in the error buffer is preferred; curl_easy_strerror gives the generic
        // one.
        const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            answer.error = "MusicBrainz did not answer within "
                + std::to_string(m_settings.requestTimeoutMs) + " ms (" + detail + ")";
        } else if (code == CURLE_WRITE_ERROR) {
            answer.error = "the answer of MusicBrainz is too big";
        } else {
            answer.error = "MusicBrainz cannot be reached: " + detail;
        }
        // The body is cleared on failure so a partial download is never parsed.
        answer.body.clear();
        return answer;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    // Only 200 and 404 carry meaning; any other status becomes a failure whose text includes the
    // code.
    if (answer.status == 200) {
        answer.kind = HttpAnswer::Kind::Ok;
    } else if (answer.status == 404) {
        answer.kind = HttpAnswer::Kind::NotFound;
    } else {
        answer.error = "MusicBrainz answered HTTP " + std::to_string(answer.status);
        if (answer.status == 503)
            answer.error += " (the service is busy or limits our requests)";
        else if (answer.status == 400)
            answer.error += " (the request was refused as invalid)";
        answer.body.clear();
    }
    return answer;
}

} // namespace platform
