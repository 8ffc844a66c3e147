#include "platform/mixer/mixer.h"

#include <atomic>

#include "platform/audio/sink.h"
#include "platform/mixer/mixer_memory.h"

namespace platform::mixer {

namespace {
    std::atomic<MixerSystem*> g_installed { nullptr };

    // Playback that does not go to the sound server (RUVOBOX_AUDIO=null, capture:...) has no
    // server volume to act on: the mixer then has no devices, and the server, which may be the
    // user's own, is left alone.
    std::unique_ptr<MixerSystem> CreateDefaultSystem()
    {
        if (audio::SinkChoiceFromEnvironment().kind != audio::SinkChoice::Kind::Pulse)
            return std::make_unique<MemoryMixerSystem>();
        return CreatePulseMixerSystem(nullptr);
    }
}

MixerSystem& CurrentMixerSystem()
{
    if (MixerSystem* installed = g_installed.load())
        return *installed;
    static std::unique_ptr<MixerSystem> system = CreateDefaultSystem();
    return *system;
}

void InstallMixerSystem(MixerSystem* system) { g_installed.store(system); }

} // namespace platform::mixer
