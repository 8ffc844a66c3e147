/*
 * Picks and opens the device for a run of playback. SinkChoiceFromEnvironment turns RUVOBOX_AUDIO
 * into a SinkChoice, and OpenSink maps the choice to a concrete sink, with PulseAudio as the
 * default. When the server cannot be reached, OpenSink hands back a ServerWaitingSink: it plays
 * through a real-time null sink, retries the server from Writable, and once connected forwards
 * every call to the server. A process-wide flag pairs the "playing silently" and "server is back"
 * messages, one of each per outage.
 */
#include "platform/audio/sink.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::audio {

SinkChoice SinkChoiceFromEnvironment()
{
    SinkChoice choice;
    const char* env = std::getenv("RUVOBOX_AUDIO");
    if (!env)
        return choice;
    // Only exact texts are matched: "capture:heard.wav" gives Capture with captureFile
    // "heard.wav", while a bare "capture:", "pulse" or any other text stays Pulse.
    std::string_view value(env);
    if (value == "null")
        choice.kind = SinkChoice::Kind::Null;
    else if (value == "discard")
        choice.kind = SinkChoice::Kind::Discard;
    else if (value.substr(0, 8) == "capture:" && value.size() > 8) {
        choice.kind = SinkChoice::Kind::Capture;
        choice.captureFile = std::string(value.substr(8));
    }
    return choice;
}

namespace {

    // OpenSink sets this and prints only if it was false; a sink that reaches the server clears it
    // and prints only if it was true.
    std::atomic<bool> g_silentTold { false };

    // Plays in silence, at the real pace, while the sound server is away, and looks for it
    // every two seconds; once it answers, the rest of the run goes to it. The frames written
    // into the silence count as played, so positions go on from where the silence left them.
    class ServerWaitingSink final : public Sink
    {
    public:
        explicit ServerWaitingSink(Format format)
            : m_format(format)
            , m_silence(OpenNullSink(format))
            , m_nextTry(Clock::now() + kRetry)
        {
        }

        size_t Writable() override
        {
            LookForServer();
            return Active().Writable();
        }
        bool Write(const int16_t* samples, size_t frames) override
        {
            // Counted only while silent, so PlayedFrames can add them to the server's count after
            // the switch.
            if (!m_server)
                m_writtenToSilence += static_cast<int64_t>(frames);
            return Active().Write(samples, frames);
        }
        void Wait(int maxMs) override { Active().Wait(maxMs); }
        void SetPaused(bool paused) override
        {
            m_paused = paused;
            Active().SetPaused(paused);
        }
        int64_t PlayedFrames() override
        {
            if (!m_server)
                return m_silence->PlayedFrames();
            // Example: 88200 frames written into silence and 4410 played since by the server give
            // 92610.
            return m_writtenToSilence + m_server->PlayedFrames();
        }
        bool Drained() override { return Active().Drained(); }
        bool Failed() override { return Active().Failed(); }
        int64_t Unwrite(int64_t frames) override
        {
            const int64_t taken = Active().Unwrite(frames);
            if (!m_server)
                m_writtenToSilence -= taken;
            return taken;
        }

    private:
        using Clock = std::chrono::steady_clock;
        static constexpr auto kRetry = std::chrono::seconds(2);

        Sink& Active() { return m_server ? *m_server : *m_silence; }

        void LookForServer()
        {
            // Not tried while paused, so a resume finds the sink it paused; the retry time moves
            // on after every attempt.
            if (m_server || m_paused || Clock::now() < m_nextTry)
                return;
            std::string error;
            m_server = OpenPulseSink(m_format, &error);
            m_nextTry = Clock::now() + kRetry;
            if (!m_server)
                return;
            // What the silence still held was never heard; it is dropped.
            m_silence.reset();
            if (g_silentTold.exchange(false))
                std::fprintf(stderr, "Ruvobox: the sound server is back; playing on it\n");
        }

        Format m_format;
        std::unique_ptr<Sink> m_silence;
        std::unique_ptr<Sink> m_server;
        Clock::time_point m_nextTry;
        int64_t m_writtenToSilence = 0;
        bool m_paused = false;
    };

} // namespace

// Custom falls back to a real-time null sink when it has no opener or the opener returns null;
// Pulse leaves the switch for the code below.
std::unique_ptr<Sink> OpenSink(const SinkChoice& choice, Format format)
{
    switch (choice.kind) {
    case SinkChoice::Kind::Null:
        return OpenNullSink(format);
    case SinkChoice::Kind::Discard:
        return OpenDiscardSink(format);
    case SinkChoice::Kind::Capture:
        return OpenCaptureSink(format, choice.captureFile);
    case SinkChoice::Kind::Custom:
        if (choice.open)
            if (auto sink = choice.open(format))
                return sink;
        return OpenNullSink(format);
    case SinkChoice::Kind::Pulse:
        break;
    }
    std::string error;
    if (auto sink = OpenPulseSink(format, &error))
        return sink;
    if (!g_silentTold.exchange(true))
        std::fprintf(stderr, "Ruvobox: no sound server (%s); playing silently\n", error.c_str());
    return std::make_unique<ServerWaitingSink>(format);
}

} // namespace platform::audio
