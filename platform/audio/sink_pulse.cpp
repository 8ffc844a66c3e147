// The PulseAudio sink: one playback stream on its own threaded main loop. The server holds a
// second of sound ahead: a machine busy building or indexing can keep the worker from running
// for some hundred milliseconds, and a shorter buffer (200 ms was too short on two busy cores)
// then runs dry and the listener hears a gap. Start, stop and pause still take effect at once
// (the stream is filled within milliseconds, dropped on stop and corked on pause), and the
// played position is the stream's time as the server reports it, that is, what has left the
// sink's buffer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio/sink.h"

namespace platform::audio {
namespace {

    using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, decltype(&pa_threaded_mainloop_free)>;
    using ContextPtr = std::unique_ptr<pa_context, decltype(&pa_context_unref)>;
    using StreamPtr = std::unique_ptr<pa_stream, decltype(&pa_stream_unref)>;
    using OperationPtr = std::unique_ptr<pa_operation, decltype(&pa_operation_unref)>;

    // How long Open waits for the context, and then for the stream, to become ready.
    constexpr int kConnectTimeoutMs = 3000;
    // Shared by every PulseSink of the process; read by PulseUnderrunCount.
    std::atomic<int64_t> g_underruns { 0 };
    constexpr int kBufferMs = 1000;

    // Holds the threaded main loop's lock for a scope; calls into the context or stream made while
    // the loop thread runs go through it.
    class Lock
    {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : m_loop(loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }

    private:
        pa_threaded_mainloop* m_loop;
    };

    class PulseSink final : public Sink
    {
    public:
        explicit PulseSink(Format format)
            : m_format(format)
            , m_frameBytes(static_cast<size_t>(format.channels) * 2)
        {
        }

        // Stops the loop thread first so no callback runs during teardown, then drops the drain
        // operation, unhooks the callbacks pointing at this object and disconnects stream and
        // context before releasing them. Nothing to do when no loop was created.
        ~PulseSink() override
        {
            if (!m_loop)
                return;
            pa_threaded_mainloop_stop(m_loop.get());
            m_drain.reset();
            if (m_stream) {
                pa_stream_set_write_callback(m_stream.get(), nullptr, nullptr);
                pa_stream_set_underflow_callback(m_stream.get(), nullptr, nullptr);
                pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
                pa_stream_disconnect(m_stream.get());
                m_stream.reset();
            }
            if (m_context) {
                pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
                pa_context_disconnect(m_context.get());
                m_context.reset();
            }
        }

        // In order: the loop, the context and its callback, a connection that never spawns a
        // server, the loop thread, then up to three seconds for the context; then the stream with
        // its buffer and callbacks, and another wait. Any failure returns false with the reason in
        // errorText.
        bool Open(std::string* errorText)
        {
            m_loop.reset(pa_threaded_mainloop_new());
            if (!m_loop)
                return Fail(errorText, "cannot create a main loop");
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
            m_context.reset(pa_context_new(api, "Ruvobox"));
            if (!m_context)
                return Fail(errorText, "cannot create a context");
            pa_context_set_state_callback(m_context.get(), &PulseSink::OnChange, this);
            if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return Fail(errorText, pa_strerror(pa_context_errno(m_context.get())));
            if (pa_threaded_mainloop_start(m_loop.get()) < 0)
                return Fail(errorText, "cannot start the main loop");

            // Stops on READY or on any failed state; the second test tells which.
            if (!WaitFor([this] {
                    auto state = pa_context_get_state(m_context.get());
                    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                })
                || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
                Lock lock(m_loop.get());
                return Fail(errorText, pa_strerror(pa_context_errno(m_context.get())));
            }

            {
                Lock lock(m_loop.get());
                pa_sample_spec spec { PA_SAMPLE_S16LE, static_cast<uint32_t>(m_format.rate),
                    static_cast<uint8_t>(m_format.channels) };
                if (!pa_sample_spec_valid(&spec))
                    return Fail(errorText, "invalid sample format");
                m_stream.reset(pa_stream_new(m_context.get(), "Ruvobox", &spec, nullptr));
                if (!m_stream)
                    return Fail(errorText, pa_strerror(pa_context_errno(m_context.get())));
                pa_stream_set_state_callback(m_stream.get(), &PulseSink::OnChange, this);
                pa_stream_set_write_callback(m_stream.get(), &PulseSink::OnWritable, this);
                pa_stream_set_underflow_callback(m_stream.get(), &PulseSink::OnUnderflow, this);
                pa_buffer_attr attr;
                // -1 leaves maxlength, prebuf and fragsize to the server; tlength asks for
                // kBufferMs of sound, 176400 bytes at 44100 Hz stereo.
                attr.maxlength = static_cast<uint32_t>(-1);
                attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
                attr.prebuf = static_cast<uint32_t>(-1);
                // The server asks for data in pieces of a fifth of the buffer, so a playing stream
                // wakes the writer a few times a second, never close to running dry.
                attr.minreq = attr.tlength / 5;
                attr.fragsize = static_cast<uint32_t>(-1);
                // ADJUST_LATENCY makes tlength the overall latency; the timing flags let
                // pa_stream_get_time interpolate between server updates, which PlayedLocked relies
                // on.
                auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY
                    | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
                if (pa_stream_connect_playback(
                        m_stream.get(), nullptr, &attr, flags, nullptr, nullptr)
                    < 0)
                    return Fail(errorText, pa_strerror(pa_context_errno(m_context.get())));
            }
            if (!WaitFor([this] {
                    auto state = pa_stream_get_state(m_stream.get());
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                })
                || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY) {
                Lock lock(m_loop.get());
                return Fail(errorText, pa_strerror(pa_context_errno(m_context.get())));
            }
            return true;
        }

        size_t Writable() override
        {
            Lock lock(m_loop.get());
            if (!StreamGood())
                return 0;
            size_t bytes = pa_stream_writable_size(m_stream.get());
            // (size_t)-1 is the error result; it reads as no room.
            if (bytes == static_cast<size_t>(-1))
                return 0;
            return bytes / m_frameBytes;
        }

        bool Write(const int16_t* samples, size_t frames) override
        {
            Lock lock(m_loop.get());
            if (!StreamGood())
                return false;
            // m_written caps the position in PlayedLocked and bounds Unwrite.
            m_written += static_cast<int64_t>(frames);
            return pa_stream_write(
                       m_stream.get(), samples, frames * m_frameBytes, nullptr, 0, PA_SEEK_RELATIVE)
                == 0;
        }

        void Wait(int maxMs) override
        {
            // Wakes on a callback's signal (a state change or the server asking for data) or after
            // maxMs, then clears the flag; a signal left from before returns at once.
            std::unique_lock lock(m_signalMutex);
            m_signal.wait_for(
                lock, std::chrono::milliseconds(maxMs), [this] { return m_signalled; });
            m_signalled = false;
        }

        void SetPaused(bool paused) override
        {
            Lock lock(m_loop.get());
            if (!StreamGood())
                return;
            // The cork operation is released at once, not waited for.
            OperationPtr op(pa_stream_cork(m_stream.get(), paused ? 1 : 0, nullptr, nullptr),
                &pa_operation_unref);
            m_paused = paused;
        }

        int64_t PlayedFrames() override
        {
            Lock lock(m_loop.get());
            // A dead stream reports the last position seen, so positions never fall back to zero.
            if (!StreamGood())
                return m_lastPlayed;
            return PlayedLocked();
        }

    private:
        // Caller holds the loop lock. 500000 us at 44100 Hz gives 22050 frames; the result never
        // goes backwards, since m_lastPlayed only grows.
        int64_t PlayedLocked()
        {
            pa_usec_t usec = 0;
            if (pa_stream_get_time(m_stream.get(), &usec) == 0) {
                int64_t played
                    = static_cast<int64_t>(usec * static_cast<pa_usec_t>(m_format.rate) / 1000000);
                // The interpolated clock may run a little ahead at the very end.
                if (played > m_written)
                    played = m_written;
                if (played > m_lastPlayed)
                    m_lastPlayed = played;
            }
            return m_lastPlayed;
        }

    public:
        bool Drained() override
        {
            Lock lock(m_loop.get());
            // A failed stream counts as drained, so a caller waiting for the end is not held
            // forever.
            if (!StreamGood())
                return true;
            // The first call starts the drain; later calls poll the same operation until it stops
            // running.
            if (!m_drain) {
                // A stream shorter than the prebuffer would wait for more data; start it.
                OperationPtr trigger(
                    pa_stream_trigger(m_stream.get(), nullptr, nullptr), &pa_operation_unref);
                m_drain.reset(pa_stream_drain(m_stream.get(), nullptr, nullptr));
                // A drain that cannot be started is treated as done.
                if (!m_drain)
                    return true;
            }
            if (pa_operation_get_state(m_drain.get()) == PA_OPERATION_RUNNING)
                return false;
            // Once drained, every written frame counts as played, whatever the interpolated clock
            // said.
            m_lastPlayed = m_written;
            return true;
        }

        bool Failed() override
        {
            Lock lock(m_loop.get());
            return !StreamGood();
        }

        // The server cannot shorten what it was given: the frames are overwritten with
        // silence in place (the server rewinds what it had already mixed of them), and the
        // caller ends the run where the taken-back frames began.
        int64_t Unwrite(int64_t frames) override
        {
            Lock lock(m_loop.get());
            if (!StreamGood() || frames <= 0)
                return 0;
            const int64_t played = PlayedLocked();
            // Only frames not yet played can be overwritten.
            const int64_t taken = std::min(frames, m_written - played);
            if (taken <= 0)
                return 0;
            const size_t bytes = static_cast<size_t>(taken) * m_frameBytes;
            std::vector<uint8_t> silence(bytes, 0);
            // The offset is relative to the write index, so the silence starts where the
            // taken-back frames began: 4410 stereo frames are 17640 bytes written at -17640.
            if (pa_stream_write(m_stream.get(), silence.data(), bytes, nullptr,
                    -static_cast<int64_t>(bytes), PA_SEEK_RELATIVE)
                != 0)
                return 0;
            return taken;
        }

    private:
        bool StreamGood()
        {
            // Good only while both the stream and its context are in good states; a missing stream
            // is never good.
            return m_stream && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()))
                && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
        }

        // Tests done under the loop lock and sleeps on the signal between tests, at most 10 ms
        // each, so loop callbacks wake it early; false once the deadline passes.
        template <typename Pred> bool WaitFor(Pred done)
        {
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
            for (;;) {
                {
                    Lock lock(m_loop.get());
                    if (done())
                        return true;
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                Wait(10);
            }
        }

        bool Fail(std::string* errorText, const char* text)
        {
            if (errorText)
                *errorText = text;
            return false;
        }

        void Signal()
        {
            {
                std::lock_guard lock(m_signalMutex);
                m_signalled = true;
            }
            m_signal.notify_all();
        }

        // Overloads for the context and stream state callbacks, whose signatures differ; both wake
        // Wait.
        static void OnChange(pa_context*, void* self) { static_cast<PulseSink*>(self)->Signal(); }
        static void OnChange(pa_stream*, void* self) { static_cast<PulseSink*>(self)->Signal(); }
        // The server asks for more data; wakes a writer sleeping in Wait.
        static void OnWritable(pa_stream*, size_t, void* self)
        {
            static_cast<PulseSink*>(self)->Signal();
        }
        // Called on the main loop's thread with its lock held.
        static void OnUnderflow(pa_stream*, void* self)
        {
            // Once the end is being drained the buffer runs dry by design.
            if (!static_cast<PulseSink*>(self)->m_drain)
                ++g_underruns;
        }

        Format m_format;
        size_t m_frameBytes;
        MainloopPtr m_loop { nullptr, &pa_threaded_mainloop_free };
        ContextPtr m_context { nullptr, &pa_context_unref };
        StreamPtr m_stream { nullptr, &pa_stream_unref };
        OperationPtr m_drain { nullptr, &pa_operation_unref };
        std::mutex m_signalMutex;
        std::condition_variable m_signal;
        // Set by Signal under m_signalMutex, cleared by Wait.
        bool m_signalled = false;
        bool m_paused = false;
        int64_t m_written = 0;
        int64_t m_lastPlayed = 0;
    };

} // namespace

int64_t PulseUnderrunCount() { return g_underruns.load(); }

// Null when Open fails, with errorText filled; OpenSink then falls back to playing silently.
std::unique_ptr<Sink> OpenPulseSink(Format format, std::string* errorText)
{
    auto sink = std::make_unique<PulseSink>(format);
    if (!sink->Open(errorText))
        return nullptr;
    return sink;
}

} // namespace platform::audio
