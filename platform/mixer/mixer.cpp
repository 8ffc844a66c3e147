#include "platform/mixer/mixer.h"

#include <atomic>

namespace platform::mixer {

namespace {
    std::atomic<MixerSystem*> g_installed { nullptr };
}

MixerSystem& CurrentMixerSystem()
{
    if (MixerSystem* installed = g_installed.load())
        return *installed;
    static std::unique_ptr<MixerSystem> pulse = CreatePulseMixerSystem(nullptr);
    return *pulse;
}

void InstallMixerSystem(MixerSystem* system) { g_installed.store(system); }

} // namespace platform::mixer
