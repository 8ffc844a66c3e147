#pragma once

// A device without hardware: it consumes what is written either at the rate of a real clock
// (null, capture) or at once (discard), and hands each consumed frame to Consumed in order.
// Internal to the sinks.

#include <chrono>
#include <deque>

#include "platform/audio/sink.h"

namespace platform::audio {

class PacedSink : public Sink
{
public:
    PacedSink(Format format, bool realTime, bool keepSamples);

    size_t Writable() override;
    bool Write(const int16_t* samples, size_t frames) override;
    void Wait(int maxMs) override;
    void SetPaused(bool paused) override;
    int64_t PlayedFrames() override;
    bool Drained() override;
    bool Failed() override { return m_failed; }
    int64_t Unwrite(int64_t frames) override;

protected:
    // Called with frames as the device plays them.
    virtual void Consumed(const int16_t* samples, size_t frames) = 0;
    void MarkFailed() { m_failed = true; }

private:
    using Clock = std::chrono::steady_clock;
    void Advance();

    Format m_format;
    bool m_realTime;
    bool m_keepSamples;
    size_t m_capacity; // frames the device holds, about 100 ms
    std::deque<int16_t> m_pending;
    int64_t m_written = 0;
    int64_t m_played = 0;
    int64_t m_anchorPlayed = 0;
    Clock::time_point m_anchorTime;
    bool m_paused = false;
    bool m_failed = false;
};

} // namespace platform::audio
