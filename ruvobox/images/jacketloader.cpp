#include "ruvobox/images/jacketloader.h"

#include "platform/fs/fs.h"

namespace ruvobox {

void TInlineJacketLoader::Load(const std::string& path, TDone done)
{
    TJacketPicture picture = DecodeJacket(path);
    if (done)
        done(std::move(picture));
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

void TThreadJacketLoader::Run()
{
    for (;;) {
        TRequest request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this]() { return m_stopping || m_next.has_value(); });
            if (m_stopping)
                return;
            request = std::move(*m_next);
            m_next.reset();
        }
        TJacketPicture picture
            = request.bytes ? DecodeJacketBytes(*request.bytes) : DecodeJacket(request.path);
        m_dispatcher.Post([alive = m_alive, done = std::move(request.done),
                              picture = std::move(picture)]() mutable {
            if (*alive && done)
                done(std::move(picture));
        });
    }
}

} // namespace ruvobox
