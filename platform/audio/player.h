#pragma once

// Plays one decoder into a sink on a worker thread of its own. The controlling calls come
// from one thread (the MCI layer); the end of a run is reported from the worker thread.
// Positions are frames of the decoder, taken from what the sink has consumed.
//
// Gapless play: a run can be given what follows it (Cue), frames of another decoder of the
// same format or another range of its own. When the run's source is read to its end the
// worker goes on reading the cued frames into the same sink, so the device plays them right
// after the last frame of the run; when the first of them is heard the player becomes theirs
// (decoder, length, gain, position) and says so through the cue's handler.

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
    // Called on the worker thread, under the same rules, when the first cued frame is heard.
    using JoinHandler = std::function<void()>;

    Player(std::unique_ptr<Decoder> decoder, SinkChoice sink);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    Format SampleFormat() const { return m_format; }
    int64_t LengthFrames() const { return m_length.load(); }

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

    // What the current run goes on with when it reaches its end: frames [from, to) of next
    // (null: of this player's own decoder), scaled by gain. False, and nothing cued, when next
    // has another sample format or the frames of an earlier cue are already on their way to
    // the device. A cue replaces one that is not yet being played; Play, Stop and SeekTo drop
    // it. A cue must come before the run's source is read to its end (about a second, the
    // device's buffer, before the run's end is heard); a later one is not joined.
    bool Cue(std::unique_ptr<Decoder> next, int64_t from, int64_t to, double gain,
        JoinHandler onJoined);
    // The cued frames' factor, for a gain mode changed while they wait.
    void SetCueGain(double factor) { m_cueGain = factor; }
    // Takes the cue back: true when none of it will be heard (also when nothing is cued),
    // false when its first frame has been heard already (its join is reported). Frames of it
    // already handed to the device are taken back, and the run then ends where they began.
    bool DropCue();

    int64_t Position() const { return m_position.load(); }
    State CurrentState();
    // True once a run ended because the source or the device failed.
    bool Failed() const { return m_failed.load(); }

private:
    enum class CueState { None, Waiting, Feeding, Joined };
    struct CueRequest
    {
        std::unique_ptr<Decoder> decoder; // null: the player's own
        int64_t from = 0;
        int64_t to = 0;
        JoinHandler onJoined;
    };

    void Run(int64_t from, int64_t to, EndHandler onEnd);
    void JoinWorker();

    std::unique_ptr<Decoder> m_decoder;
    SinkChoice m_sinkChoice;
    Format m_format;
    std::atomic<int64_t> m_length;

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

    // Under m_mutex.
    CueState m_cueState = CueState::None;
    CueRequest m_cue; // while Waiting
    bool m_dropRequested = false;
    std::atomic<double> m_cueGain { 1.0 };
};

} // namespace platform::audio
