#pragma once

// Decoding jacket pictures for the slide show. A large picture takes a noticeable time to
// decode (a 50-megapixel JPEG well over 100 ms even at its reduced size), so the window's
// loader decodes on a worker thread and hands the result back on the dispatcher's thread.
// The same loader reads the picture a song file carries in its tags, for a song that has none
// in the jacket folder.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/dispatcher/dispatcher.h"
#include "ruvobox/images/jacketpicture.h"

namespace ruvobox {

// The picture a song file carries, ready for the jacket square and for the desktop.
struct TSongArt
{
    TJacketPicture picture; // null image: the song carries no picture that decodes
    std::string cachedPath; // ANSI path of the copy in the art cache; "" when none was made
};

// ReadSongArt's work: the song's picture (ANSI path) read, decoded, and, when it decodes and
// cacheFolder (host path) is not empty, copied there by CacheArtCopy.
TSongArt ReadSongArt(const std::string& songPath, const std::string& cacheFolder);

class TJacketLoader
{
public:
    using TDone = std::function<void(TJacketPicture)>;
    using TArtDone = std::function<void(TSongArt)>;
    virtual ~TJacketLoader() = default;
    // Decodes the picture at path (ANSI) and calls done with it on the dispatcher's thread.
    // A request that has not started when the next one comes is dropped: only the newest
    // picture is worth showing. done is never called after the loader is destroyed.
    virtual void Load(const std::string& path, TDone done) = 0;
    // ReadSongArt(songPath, cacheFolder), done called with the result as Load's is. Song
    // requests are queued apart from pictures: a picture asked for meanwhile does not drop
    // one, only a newer song request does.
    virtual void LoadSongArt(const std::string& songPath, const std::string& cacheFolder,
        TArtDone done) = 0;
};

// Decodes in the caller and calls done before returning.
class TInlineJacketLoader : public TJacketLoader
{
public:
    void Load(const std::string& path, TDone done) override;
    void LoadSongArt(
        const std::string& songPath, const std::string& cacheFolder, TArtDone done) override;
};

// One worker thread; done is posted to the dispatcher given at construction.
class TThreadJacketLoader : public TJacketLoader
{
public:
    explicit TThreadJacketLoader(platform::Dispatcher& dispatcher);
    ~TThreadJacketLoader() override;
    TThreadJacketLoader(const TThreadJacketLoader&) = delete;
    TThreadJacketLoader& operator=(const TThreadJacketLoader&) = delete;

    void Load(const std::string& path, TDone done) override;
    void LoadSongArt(
        const std::string& songPath, const std::string& cacheFolder, TArtDone done) override;

private:
    struct TRequest
    {
        std::string path;
        std::optional<std::string> bytes; // read beforehand for a drive path
        TDone done;
    };
    struct TArtRequest
    {
        std::string songPath;
        std::string cacheFolder;
        TArtDone done;
    };

    void Run();

    platform::Dispatcher& m_dispatcher;
    // Cleared on the dispatcher's thread when the loader goes, so a result already posted is
    // dropped instead of reaching an owner that no longer exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<TRequest> m_next;
    std::optional<TArtRequest> m_nextArt;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace ruvobox
