#pragma once

// Looking a disc up in the MusicBrainz web service: the disc id and TOC from libdiscid, one
// GET of /ws/2/discid/<id> with libcurl, the answer mapped to a playlist (musicbrainzanswer.h).
// Answers are cached per disc id, and requests are kept at least a second apart, also across
// processes, as the service asks of its clients.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/drives/drives.h"
#include "platform/mediaplayer/discid.h"
#include "platform/mediaplayer/mediaplayer.h"

namespace platform {

inline constexpr char kMusicBrainzDefaultServer[] = "https://musicbrainz.org";

struct MusicBrainzSettings
{
    std::string serverUrl = kMusicBrainzDefaultServer; // scheme and host, no trailing "/"
    std::string userAgent; // "Ruvobox/<version> ( <homepage> )"
    long connectTimeoutMs = 5000;
    long requestTimeoutMs = 15000; // the whole request, connection included
    // Host path of the cache ("<...>/Ruvobox/", with "/"); empty: no cache and no pacing
    // across processes.
    std::string cacheFolder;

    // The defaults, with the User-Agent made from the program's version table, the cache
    // under $XDG_CACHE_HOME/Ruvobox/ (~/.cache/Ruvobox/ without it), and two overrides:
    // RUVOBOX_MUSICBRAINZ_URL (another server, e.g. a local one) and
    // RUVOBOX_MUSICBRAINZ_TIMEOUT_MS (a shorter whole-request limit).
    static MusicBrainzSettings FromEnvironment();
};

// Makes each caller wait until at least a second has passed since the previous request of
// any process sharing the stamp file (which holds the time of the last request in
// milliseconds since the epoch, and is locked while it is read and written).
class RequestPacer
{
public:
    using Clock = std::function<int64_t()>; // milliseconds since the epoch
    using Sleeper = std::function<void(int64_t milliseconds)>;

    static constexpr int64_t kIntervalMs = 1000;

    // The real clock and sleep. An empty stampPath paces this process only.
    explicit RequestPacer(std::string stampPath);
    RequestPacer(std::string stampPath, Clock clock, Sleeper sleeper);

    // Waits for the turn (never longer than kIntervalMs) and records the request's time.
    void WaitForTurn();

private:
    std::string m_stampPath;
    Clock m_clock;
    Sleeper m_sleeper;
    int64_t m_lastRequest = 0; // this process's last request, when there is no stamp file
};

// What a GET gave.
struct HttpAnswer
{
    enum class Kind { Ok, NotFound, Failed };
    Kind kind = Kind::Failed;
    long status = 0; // HTTP status; 0 when no answer came
    std::string body;
    std::string error; // for Failed: one line saying what went wrong
};

class MusicBrainzClient
{
public:
    explicit MusicBrainzClient(MusicBrainzSettings settings);

    // The playlist of the disc with this table of contents: from the cache, else from the
    // server. An unknown disc (404, or no medium that fits) gets UnknownDiscPlaylist; a
    // failure (no connection, time-out, an HTTP error, an answer that is not the expected
    // JSON) gives no playlist and the reason.
    PlaylistResult LookupDisc(const DiscToc& toc);
    PlaylistResult Lookup(const DiscIdentity& disc);

    // The address asked for disc.
    std::string RequestUrl(const DiscIdentity& disc) const;

    const MusicBrainzSettings& Settings() const { return m_settings; }

private:
    MusicBrainzSettings m_settings;
    RequestPacer m_pacer;

    HttpAnswer Get(const std::string& url) const;
    std::string CachePath(const DiscIdentity& disc, const char* suffix) const;
    void StoreInCache(const std::string& path, const std::string& content) const;
};

} // namespace platform
