#pragma once

// Plays one decoder into a sink on a worker thread of its own. The controlling calls come
// from one thread (the MCI layer); the end of a run is reported from the worker thread.
// Positions are frames of the decoder, taken from what the sink has consumed.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/decoder.h"
#include "platform/audio/sink.h"

namespace platform::audio {

class Player
{
public:
    enum class State { Stopped, Playing, Paused };
    enum class End { Completed, Failed };
    // Called on the worker thread when a run ends by itself (never after Stop or a new Play),
    // with the player's lock held and just before the state turns to Stopped, so a report it
    // posts is there for anyone who sees the run stopped. It must not call the player.
    using EndHandler = std::function<void(End)>;

    Player(std::unique_ptr<Decoder> decoder, SinkChoice sink);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    Format SampleFormat() const { return m_format; }
    int64_t LengthFrames() const { return m_length; }

    // Plays frames [from, to) (to clamped to the length). A run in progress is stopped first.
    void Play(int64_t from, int64_t to, EndHandler onEnd);
    void Pause();
    void Resume();
    // Ends the run; the position stays at what was heard.
    void Stop();
    // Stops and moves the position.
    void SeekTo(int64_t frame);

    // The factor the decoded samples are multiplied with before they reach the device (the
    // song's ReplayGain); 1.0, the start value, leaves them untouched. Takes effect with the
    // next block read, so a playing run changes as soon as the device's buffer has played out.
    void SetGain(double factor) { m_gain = factor; }

    int64_t Position() const { return m_position.load(); }
    State CurrentState();
    // True once a run ended because the source or the device failed.
    bool Failed() const { return m_failed.load(); }

private:
    void Run(int64_t from, int64_t to, EndHandler onEnd);
    void JoinWorker();

    std::unique_ptr<Decoder> m_decoder;
    SinkChoice m_sinkChoice;
    Format m_format;
    int64_t m_length;

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_pauseRequested = false;
    bool m_pauseApplied = false; // the worker has paused the sink
    std::condition_variable m_applied;
    std::atomic<bool> m_running { false };
    std::atomic<int64_t> m_position { 0 };
    std::atomic<bool> m_failed { false };
    std::atomic<double> m_gain { 1.0 };
};

} // namespace platform::audio
