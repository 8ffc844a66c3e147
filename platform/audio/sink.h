#pragma once

// Where decoded audio goes: a PulseAudio stream, a null device that consumes in real time, a
// capture device that writes what it plays into a WAV file (real time, so pauses are real),
// and a discarding device that consumes at once (for measuring decoding cost).
// A sink is opened for one run of playback with one format; it is used by one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/decoder.h"

namespace platform::audio {

class Sink
{
public:
    virtual ~Sink() = default;
    // Frames that can be written now without waiting.
    virtual size_t Writable() = 0;
    // Writes frames (at most Writable()); false when the device has failed.
    virtual bool Write(const int16_t* samples, size_t frames) = 0;
    // Waits at most maxMs for room to write (or for the device to move on).
    virtual void Wait(int maxMs) = 0;
    // A paused sink keeps what it holds and consumes nothing until resumed.
    virtual void SetPaused(bool paused) = 0;
    // Frames the device has consumed (played) since the sink was opened.
    virtual int64_t PlayedFrames() = 0;
    // Starts playing out what is buffered; true once everything written has been played.
    virtual bool Drained() = 0;
    virtual bool Failed() = 0;
    // Takes back up to frames of the frames written last that have not been played yet, so
    // that they are never heard; returns how many were taken back. A device that cannot take
    // data back replaces it with silence (it still plays out, but nothing of it is heard).
    virtual int64_t Unwrite(int64_t frames) = 0;
};

struct SinkChoice
{
    enum class Kind { Pulse, Null, Capture, Discard, Custom };
    Kind kind = Kind::Pulse;
    std::string captureFile; // UTF-8 path, for Capture
    // For Custom: opens the device (a program's own device, or a test's).
    std::function<std::unique_ptr<Sink>(Format)> open {};
};

// Reads RUVOBOX_AUDIO: "pulse" (also when unset or unknown), "null", "capture:<file>",
// "discard".
SinkChoice SinkChoiceFromEnvironment();

// Opens a sink for one run of playback. A PulseAudio sink that cannot reach its server plays
// silently at the real pace (said on standard error) and moves to the server as soon as it
// answers again; the result is never null.
std::unique_ptr<Sink> OpenSink(const SinkChoice& choice, Format format);

std::unique_ptr<Sink> OpenPulseSink(Format format, std::string* errorText);
// Underruns of this process's PulseAudio streams so far: times the server ran out of sound
// in the middle of a run and played silence (a dropout a listener hears).
int64_t PulseUnderrunCount();
std::unique_ptr<Sink> OpenNullSink(Format format);
std::unique_ptr<Sink> OpenDiscardSink(Format format);
// Appends to the capture file; every sink on the same path in this process shares the file,
// which is a valid WAV file after every write. A later sink with another format starts the
// file anew.
std::unique_ptr<Sink> OpenCaptureSink(Format format, const std::string& utf8Path);

} // namespace platform::audio
