#include "ruvobox/images/jacketloader.h"

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "ruvobox/images/artcache.h"
#include "ruvobox/images/embeddedart.h"

namespace ruvobox {

TSongArt ReadSongArt(const std::string& songPath, const std::string& cacheFolder)
{
    TSongArt art;
    const std::optional<TEmbeddedPicture> embedded = ReadEmbeddedPicture(songPath);
    if (!embedded)
        return art;
    art.picture = DecodeJacketBytes(embedded->bytes);
    if (art.picture.image.isNull() || cacheFolder.empty())
        return art;
    const std::string copy = CacheArtCopy(*embedded, cacheFolder);
    if (!copy.empty())
        art.cachedPath = platform::HostPathToAnsi(copy);
    return art;
}

void TInlineJacketLoader::Load(const std::string& path, TDone done)
{
    TJacketPicture picture = DecodeJacket(path);
    if (done)
        done(std::move(picture));
}

void TInlineJacketLoader::LoadSongArt(
    const std::string& songPath, const std::string& cacheFolder, TArtDone done)
{
    TSongArt art = ReadSongArt(songPath, cacheFolder);
    if (done)
        done(std::move(art));
}

TThreadJacketLoader::TThreadJacketLoader(platform::Dispatcher& dispatcher)
    : m_dispatcher(dispatcher)
{
    m_worker = std::thread([this]() { Run(); });
}

TThreadJacketLoader::~TThreadJacketLoader()
{
    *m_alive = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_next.reset();
        m_nextArt.reset();
    }
    m_wake.notify_all();
    m_worker.join();
}

void TThreadJacketLoader::Load(const std::string& path, TDone done)
{
    TRequest request { path, std::nullopt, std::move(done) };
    // The drive files are served on this thread only.
    if (platform::IsDrivePath(path))
        request.bytes = platform::ReadWholeFile(path).value_or(std::string());
    {
        std::lock_guard lock(m_mutex);
        m_next = std::move(request);
    }
    m_wake.notify_one();
}

void TThreadJacketLoader::LoadSongArt(
    const std::string& songPath, const std::string& cacheFolder, TArtDone done)
{
    {
        std::lock_guard lock(m_mutex);
        m_nextArt = TArtRequest { songPath, cacheFolder, std::move(done) };
    }
    m_wake.notify_one();
}

void TThreadJacketLoader::Run()
{
    for (;;) {
        std::optional<TRequest> request;
        std::optional<TArtRequest> artRequest;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock,
                [this]() { return m_stopping || m_next.has_value() || m_nextArt.has_value(); });
            if (m_stopping)
                return;
            // The picture asked for to be drawn now goes first.
            if (m_next) {
                request = std::move(m_next);
                m_next.reset();
            } else {
                artRequest = std::move(m_nextArt);
                m_nextArt.reset();
            }
        }
        if (request) {
            TJacketPicture picture = request->bytes ? DecodeJacketBytes(*request->bytes)
                                                    : DecodeJacket(request->path);
            m_dispatcher.Post([alive = m_alive, done = std::move(request->done),
                                  picture = std::move(picture)]() mutable {
                if (*alive && done)
                    done(std::move(picture));
            });
            continue;
        }
        TSongArt art = ReadSongArt(artRequest->songPath, artRequest->cacheFolder);
        m_dispatcher.Post(
            [alive = m_alive, done = std::move(artRequest->done), art = std::move(art)]() mutable {
                if (*alive && done)
                    done(std::move(art));
            });
    }
}

} // namespace ruvobox
