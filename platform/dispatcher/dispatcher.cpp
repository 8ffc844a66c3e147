#include "platform/dispatcher/dispatcher.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dispatcher/eventloopdispatcher.h"

namespace platform {
namespace {

    std::atomic<Dispatcher*> g_installed { nullptr };

    Dispatcher& DefaultDispatcher()
    {
        static EventLoopDispatcher dispatcher;
        return dispatcher;
    }

} // namespace

Dispatcher& CurrentDispatcher()
{
    Dispatcher* installed = g_installed.load();
    return installed != nullptr ? *installed : DefaultDispatcher();
}

void InstallDispatcher(Dispatcher* dispatcher)
{
    g_installed.store(dispatcher);
}

ScopedDispatcher::ScopedDispatcher(Dispatcher& dispatcher)
    : m_previous(g_installed.exchange(&dispatcher))
{
}

ScopedDispatcher::~ScopedDispatcher()
{
    g_installed.store(m_previous);
}

} // namespace platform
