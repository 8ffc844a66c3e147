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
    std::lock_guard lock(m_mutex);
    m_cueState = CueState::None;
    m_cue = {};
    m_dropRequested = false;
}

bool Player::Cue(
    std::unique_ptr<Decoder> next, int64_t from, int64_t to, double gain, JoinHandler onJoined)
{
    if (next && !(next->SampleFormat() == m_format))
        return false;
    const int64_t length = next ? next->LengthFrames() : m_decoder->LengthFrames();
    from = std::clamp<int64_t>(from, 0, length);
    to = std::clamp<int64_t>(to, from, length);
    std::lock_guard lock(m_mutex);
    if (m_cueState == CueState::Feeding)
        return false;
    m_cue = CueRequest { std::move(next), from, to, std::move(onJoined) };
    m_cueGain = gain;
    m_cueState = CueState::Waiting;
    return true;
}

bool Player::DropCue()
{
    std::unique_lock lock(m_mutex);
    switch (m_cueState) {
    case CueState::None:
        return true;
    case CueState::Joined:
        return false;
    case CueState::Waiting:
        m_cue = {};
        m_cueState = CueState::None;
        return true;
    case CueState::Feeding:
        break;
    }
    // The worker takes back what it has written of the cue, unless it is being heard already.
    m_dropRequested = true;
    m_wake.notify_all();
    m_applied.wait(lock, [this] { return !m_dropRequested || !m_running.load(); });
    return m_cueState != CueState::Joined;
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
            if (m_cueState == CueState::Feeding)
                m_cueState = CueState::None;
            m_dropRequested = false;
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

    // The frames being heard: [heardFrom, heardTo) of m_decoder, the first of them being the
    // sink's frame heardBase.
    int64_t heardFrom = from;
    int64_t heardTo = to;
    int64_t heardBase = 0;
    // The frames being read: the next one is `written` of `reading`, up to readTo.
    Decoder* reading = m_decoder.get();
    int64_t written = from;
    int64_t readTo = to;
    int64_t sinkWritten = 0; // frames handed to the sink
    bool sourceDone = from >= to;
    bool readFailed = false;
    bool sinkPaused = false;
    // The cued frames once they are being read: [joinFrom, joinTo) of nextDecoder (or of
    // m_decoder), starting at the sink's frame joinBase.
    bool joining = false;
    std::unique_ptr<Decoder> nextDecoder;
    int64_t joinFrom = 0, joinTo = 0, joinBase = 0;
    JoinHandler onJoined;
    // Where a run whose cued frames were taken back ends (they may still be in the device as
    // silence).
    int64_t endAt = -1; // none
    // The run's end is being played out: a cue that comes now is not joined (the sound server
    // may already have been told to drain).
    bool draining = false;

    auto heardPosition
        = [&](int64_t played) { return std::min(heardTo, heardFrom + played - heardBase); };
    // Under the lock: the first cued frame has been heard.
    auto join = [&] {
        if (nextDecoder)
            m_decoder = std::move(nextDecoder);
        m_length = m_decoder->LengthFrames();
        heardFrom = joinFrom;
        heardTo = joinTo;
        heardBase = joinBase;
        m_gain = m_cueGain.load();
        joining = false;
        m_cueState = CueState::Joined;
        if (onJoined)
            onJoined();
        onJoined = nullptr;
    };
    // Under the lock: the cued frames are given up before they are heard.
    auto abandonJoin = [&] {
        joining = false;
        nextDecoder.reset();
        onJoined = nullptr;
        reading = m_decoder.get();
        m_cueState = CueState::None;
    };

    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_stopRequested)
                break;
            if (m_dropRequested) {
                m_dropRequested = false;
                if (joining) {
                    if (sink->PlayedFrames() >= joinBase) {
                        join(); // too late: it is being heard
                    } else {
                        sinkWritten -= sink->Unwrite(sinkWritten - joinBase);
                        abandonJoin();
                        endAt = joinBase;
                        written = readTo = heardTo;
                        sourceDone = true;
                    }
                }
                m_applied.notify_all();
            }
            if (m_pauseRequested != sinkPaused) {
                sinkPaused = m_pauseRequested;
                if (!sinkPaused && sink->Failed()) {
                    // The device went away while the run was paused (a sound server that was
                    // restarted): the run goes on from what was heard, on a device opened anew
                    // (the server again, or silence until it is back). Cued frames that were
                    // on their way are given up: the next song follows after the usual step.
                    const int64_t heard = m_position.load();
                    if (joining)
                        abandonJoin();
                    endAt = -1;
                    sink = OpenSink(m_sinkChoice, m_format);
                    if (!m_decoder->Seek(heard)) {
                        lock.unlock();
                        finish(End::Failed);
                        return;
                    }
                    heardFrom = heard;
                    heardBase = 0;
                    written = heard;
                    readTo = heardTo;
                    sinkWritten = 0;
                    sourceDone = heard >= heardTo;
                    draining = false;
                }
                sink->SetPaused(sinkPaused);
                m_position = heardPosition(sink->PlayedFrames());
                m_pauseApplied = sinkPaused;
                m_applied.notify_all();
            }
            if (sinkPaused) {
                m_wake.wait(lock, [this] {
                    return m_stopRequested || !m_pauseRequested || m_dropRequested;
                });
                continue;
            }
        }
        if (sink->Failed()) {
            finish(End::Failed);
            return;
        }
        int64_t played = sink->PlayedFrames();
        if (joining && played >= joinBase) {
            std::lock_guard lock(m_mutex);
            join();
        }
        m_position = heardPosition(played);
        if (sourceDone) {
            if (!joining && !draining && endAt < 0) {
                std::lock_guard lock(m_mutex);
                if (m_cueState == CueState::Waiting) {
                    Decoder* next = m_cue.decoder ? m_cue.decoder.get() : m_decoder.get();
                    if (next->Seek(m_cue.from)) {
                        nextDecoder = std::move(m_cue.decoder);
                        joinFrom = m_cue.from;
                        joinTo = m_cue.to;
                        joinBase = sinkWritten;
                        onJoined = std::move(m_cue.onJoined);
                        joining = true;
                        reading = next;
                        written = joinFrom;
                        readTo = joinTo;
                        sourceDone = joinFrom >= joinTo;
                        m_cueState = CueState::Feeding;
                        m_cue = {};
                        continue;
                    }
                    // Cued frames that cannot be read are not joined: the run ends.
                    m_cue = {};
                    m_cueState = CueState::None;
                }
            }
            if (joining) {
                // Everything cued is written: the device plays on into it.
                sink->Wait(kPollMs);
                continue;
            }
            if (endAt >= 0) {
                if (played >= endAt) {
                    m_position = heardTo;
                    finish(End::Completed);
                    return;
                }
                sink->Wait(kPollMs);
                continue;
            }
            draining = true;
            if (sink->Drained()) {
                m_position = written;
                finish(readFailed ? End::Failed : End::Completed);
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
            { static_cast<int64_t>(room), static_cast<int64_t>(kChunkFrames), readTo - written }));
        const size_t got = reading->Read(buffer.data(), want);
        if (got == 0) {
            if (reading->Failed()) {
                if (!joining) {
                    m_position = heardPosition(sink->PlayedFrames());
                    finish(End::Failed);
                    return;
                }
                // The cued source failed while the run's end is still to be heard: that end
                // and what was read of the cued frames are played, then the run fails.
                readFailed = true;
            }
            // The source ended before its announced length (a truncated file): play out
            // what there is.
            sourceDone = true;
            continue;
        }
        // Scaled here, after decoding, so positions and lengths stay those of the source.
        if (const double gain = joining ? m_cueGain.load() : m_gain.load(); gain != 1.0)
            ApplyGain(buffer.data(), got * static_cast<size_t>(m_format.channels), gain);
        if (!sink->Write(buffer.data(), got)) {
            finish(End::Failed);
            return;
        }
        written += static_cast<int64_t>(got);
        sinkWritten += static_cast<int64_t>(got);
        if (written >= readTo)
            sourceDone = true;
    }
    // Stopped from outside: the position is what was heard; the rest of the buffer is dropped.
    const int64_t played = sink->PlayedFrames();
    std::lock_guard lock(m_mutex);
    if (joining && played >= joinBase)
        join();
    m_position = heardPosition(played);
}

} // namespace platform::audio
