// The null and discard sinks, and the real-time pacing that the null and capture sinks share.

#include "platform/audio/pacedsink.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace platform::audio {

// The device holds a tenth of a second: 4410 frames at 44100 Hz, at least one frame at any rate.
PacedSink::PacedSink(Format format, bool realTime, bool keepSamples)
    : m_format(format)
    , m_realTime(realTime)
    , m_keepSamples(keepSamples)
    , m_capacity(static_cast<size_t>(std::max(1, format.rate / 10)))
    , m_anchorTime(Clock::now())
{
}

// Moves the played position to what the clock says has played since the anchor, never past what
// was written. At 44100 Hz, 50 ms after the anchor the target is m_anchorPlayed + 2205. Kept
// samples for those frames leave the front of m_pending, in order, through Consumed.
void PacedSink::Advance()
{
    if (!m_realTime || m_paused)
        return;
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_anchorTime).count();
    int64_t target = m_anchorPlayed + elapsed * m_format.rate / 1000000000;
    target = std::min(target, m_written);
    if (target <= m_played)
        return;
    const size_t frames = static_cast<size_t>(target - m_played);
    if (m_keepSamples) {
        const size_t count = frames * static_cast<size_t>(m_format.channels);
        std::vector<int16_t> chunk(m_pending.begin(), m_pending.begin() + static_cast<long>(count));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(count));
        Consumed(chunk.data(), frames);
    }
    m_played = target;
}

// Without pacing, Write consumes at once, so the whole capacity is always free.
size_t PacedSink::Writable()
{
    if (!m_realTime)
        return m_capacity;
    Advance();
    const int64_t held = m_written - m_played;
    return held >= static_cast<int64_t>(m_capacity) ? 0 : m_capacity - static_cast<size_t>(held);
}

bool PacedSink::Write(const int16_t* samples, size_t frames)
{
    if (m_failed)
        return false;
    if (!m_realTime) {
        m_written += static_cast<int64_t>(frames);
        m_played = m_written;
        Consumed(samples, frames);
        return !m_failed;
    }
    Advance();
    if (m_played == m_written && !m_paused) {
        // The device ran dry (or is just starting): its clock starts again with this data.
        m_anchorPlayed = m_played;
        m_anchorTime = Clock::now();
    }
    if (m_keepSamples)
        m_pending.insert(
            m_pending.end(), samples, samples + frames * static_cast<size_t>(m_format.channels));
    m_written += static_cast<int64_t>(frames);
    return true;
}

void PacedSink::Wait(int maxMs)
{
    // A paused sink sleeps the whole maxMs, since nothing is consumed meanwhile.
    if (!m_realTime || maxMs <= 0)
        return;
    int waitMs = maxMs;
    if (!m_paused) {
        Advance();
        // Sleeps until half the device is free (or, below that, until it has played out), so
        // that the writer fills it in large chunks instead of waking every millisecond for the
        // few frames played meanwhile.
        const int64_t held = m_written - m_played;
        const int64_t half = static_cast<int64_t>(m_capacity / 2);
        const int64_t frames = held > half ? held - half : held;
        if (frames <= 0)
            return;
        // Example at 44100 Hz: 4000 held, half 2205, so 1795 frames, 40 ms plus 1 to round up, at
        // most maxMs.
        waitMs = std::min<int64_t>(maxMs, frames * 1000 / m_format.rate + 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

void PacedSink::SetPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Pausing advances first so frames played until now count; resuming re-anchors so paused time
    // never counts as playing.
    if (paused) {
        Advance();
        m_paused = true;
    } else {
        m_paused = false;
        m_anchorPlayed = m_played;
        m_anchorTime = Clock::now();
    }
}

int64_t PacedSink::PlayedFrames()
{
    Advance();
    return m_played;
}

bool PacedSink::Drained()
{
    Advance();
    return m_played == m_written;
}

int64_t PacedSink::Unwrite(int64_t frames)
{
    Advance();
    // Only unplayed frames can be taken back, negative requests take none; their samples come off
    // the tail of m_pending, which holds exactly the unplayed frames.
    const int64_t taken = std::clamp<int64_t>(frames, 0, m_written - m_played);
    if (m_keepSamples)
        m_pending.erase(m_pending.end() - static_cast<long>(taken * m_format.channels),
            m_pending.end());
    m_written -= taken;
    return taken;
}

namespace {

    // Null (paced) and discard (unpaced) differ only in pacing; neither keeps samples, and
    // Consumed drops whatever the unpaced Write passes it.
    class NullSink final : public PacedSink
    {
    public:
        NullSink(Format format, bool realTime)
            : PacedSink(format, realTime, false)
        {
        }

    protected:
        void Consumed(const int16_t*, size_t) override { }
    };

} // namespace

std::unique_ptr<Sink> OpenNullSink(Format format)
{
    return std::make_unique<NullSink>(format, true);
}

std::unique_ptr<Sink> OpenDiscardSink(Format format)
{
    return std::make_unique<NullSink>(format, false);
}

} // namespace platform::audio
