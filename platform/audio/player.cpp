#include "platform/audio/player.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/audio/replaygain.h"

namespace platform::audio {
namespace {

    constexpr size_t kChunkFrames = 2048;
    // The longest sleep of the worker while the device is full: it bounds how late a stop or
    // pause request is seen, and sets how often a playing device wakes the worker.
    constexpr int kPollMs = 40;

} // namespace

Player::Player(std::unique_ptr<Decoder> decoder, SinkChoice sink)
    : m_decoder(std::move(decoder))
    , m_sinkChoice(std::move(sink))
    , m_format(m_decoder->SampleFormat())
    , m_length(m_decoder->LengthFrames())
{
}

Player::~Player() { JoinWorker(); }

void Player::JoinWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
}

void Player::Play(int64_t from, int64_t to, EndHandler onEnd)
{
    JoinWorker();
    from = std::clamp<int64_t>(from, 0, m_length);
    to = std::clamp<int64_t>(to, from, m_length);
    m_position = from;
    m_failed = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
        m_pauseRequested = false;
        m_pauseApplied = false;
    }
    m_running = true;
    m_worker = std::thread(&Player::Run, this, from, to, std::move(onEnd));
}

void Player::Pause()
{
    std::unique_lock lock(m_mutex);
    m_pauseRequested = true;
    m_wake.notify_all();
    // The pause is in force when this returns: the position no longer moves.
    m_applied.wait_for(
        lock, std::chrono::seconds(2), [this] { return m_pauseApplied || !m_running.load(); });
}

void Player::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_pauseRequested = false;
    }
    m_wake.notify_all();
}

void Player::Stop() { JoinWorker(); }

void Player::SeekTo(int64_t frame)
{
    JoinWorker();
    m_position = std::clamp<int64_t>(frame, 0, m_length);
}

Player::State Player::CurrentState()
{
    std::lock_guard lock(m_mutex);
    if (!m_running.load())
        return State::Stopped;
    return m_pauseRequested ? State::Paused : State::Playing;
}

void Player::Run(int64_t from, int64_t to, EndHandler onEnd)
{
    auto finish = [&](End end) {
        {
            // The end is reported and the state turned to stopped under one lock: whoever sees
            // the run stopped (CurrentState takes the lock) finds its report already made, and
            // whoever got the report finds the run stopped.
            std::lock_guard lock(m_mutex);
            if (end == End::Failed)
                m_failed = true;
            if (onEnd)
                onEnd(end);
            m_running = false;
        }
        m_applied.notify_all();
    };
    std::unique_ptr<Sink> sink = OpenSink(m_sinkChoice, m_format);
    if (!m_decoder->Seek(from)) {
        finish(End::Failed);
        return;
    }
    std::vector<int16_t> buffer(kChunkFrames * static_cast<size_t>(m_format.channels));
    int64_t written = from;
    bool sourceDone = from >= to;
    bool sinkPaused = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_stopRequested)
                break;
            if (m_pauseRequested != sinkPaused) {
                sinkPaused = m_pauseRequested;
                if (!sinkPaused && sink->Failed()) {
                    // The device went away while the run was paused (a sound server that was
                    // restarted): the run goes on from what was heard, on a device opened anew
                    // (the server again, or silence until it is back).
                    const int64_t heard = m_position.load();
                    sink = OpenSink(m_sinkChoice, m_format);
                    if (!m_decoder->Seek(heard)) {
                        lock.unlock();
                        finish(End::Failed);
                        return;
                    }
                    from = heard;
                    written = heard;
                    sourceDone = heard >= to;
                }
                sink->SetPaused(sinkPaused);
                m_position = std::min(to, from + sink->PlayedFrames());
                m_pauseApplied = sinkPaused;
                m_applied.notify_all();
            }
            if (sinkPaused) {
                m_wake.wait(lock, [this] { return m_stopRequested || !m_pauseRequested; });
                continue;
            }
        }
        if (sink->Failed()) {
            finish(End::Failed);
            return;
        }
        m_position = std::min(to, from + sink->PlayedFrames());
        if (sourceDone) {
            if (sink->Drained()) {
                m_position = written;
                finish(End::Completed);
                return;
            }
            sink->Wait(kPollMs);
            continue;
        }
        size_t room = sink->Writable();
        if (room == 0) {
            sink->Wait(kPollMs);
            continue;
        }
        const size_t want = static_cast<size_t>(std::min<int64_t>(
            { static_cast<int64_t>(room), static_cast<int64_t>(kChunkFrames), to - written }));
        const size_t got = m_decoder->Read(buffer.data(), want);
        if (got == 0) {
            if (m_decoder->Failed()) {
                m_position = from + sink->PlayedFrames();
                finish(End::Failed);
                return;
            }
            // The source ended before its announced length (a truncated file): play out
            // what there is.
            sourceDone = true;
            continue;
        }
        // Scaled here, after decoding, so positions and lengths stay those of the source.
        if (const double gain = m_gain.load(); gain != 1.0)
            ApplyGain(buffer.data(), got * static_cast<size_t>(m_format.channels), gain);
        if (!sink->Write(buffer.data(), got)) {
            finish(End::Failed);
            return;
        }
        written += static_cast<int64_t>(got);
        if (written >= to)
            sourceDone = true;
    }
    // Stopped from outside: the position is what was heard; the rest of the buffer is dropped.
    m_position = std::min(to, from + sink->PlayedFrames());
}

} // namespace platform::audio
