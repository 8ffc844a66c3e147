#pragma once

// The media control layer: command strings for song files ("open "x.mp3" alias music",
// "play music", "status music position", ...) and command messages for the CD audio device of
// a drive letter, with completion notifications delivered on the dispatcher's thread. Error
// results are MCI-style codes (0 = success). Times of files are milliseconds; CD times follow
// the device's time format (TMSF, MSF or milliseconds).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio/replaygain.h"

namespace platform {
class Dispatcher;
}
namespace platform::audio {
struct SinkChoice;
}

namespace platform::mci {

using DeviceId = uint16_t;
using MciError = uint32_t;

// Error codes (the values the Windows multimedia interface uses).
constexpr MciError kMciOk = 0;
constexpr MciError kErrInvalidDeviceId = 257;
constexpr MciError kErrUnrecognizedKeyword = 259;
constexpr MciError kErrUnrecognizedCommand = 261;
constexpr MciError kErrHardware = 262;
constexpr MciError kErrInvalidDeviceName = 263;
constexpr MciError kErrDeviceOpen = 265;
constexpr MciError kErrMissingCommandString = 267;
constexpr MciError kErrBadInteger = 270;
constexpr MciError kErrMissingParameter = 273;
constexpr MciError kErrUnsupportedFunction = 274;
constexpr MciError kErrFileNotFound = 275;
constexpr MciError kErrDeviceNotReady = 276;
constexpr MciError kErrOutOfRange = 282;
constexpr MciError kErrFlagsNotCompatible = 284;
constexpr MciError kErrDuplicateAlias = 289;
constexpr MciError kErrMissingDeviceName = 292;
constexpr MciError kErrBadTimeFormat = 293;
constexpr MciError kErrNoClosingQuote = 294;
constexpr MciError kErrInvalidFile = 296;
constexpr MciError kErrCannotUseAll = 279;

// Completion codes of a command sent with notify.
enum class NotifyCode : uint32_t { Successful = 1, Superseded = 2, Aborted = 4, Failure = 8 };
using NotifyHandler = std::function<void(DeviceId device, NotifyCode code)>;

// Command messages for the CD audio device.
enum class Message { Open, Close, Play, Seek, Stop, Pause, Set, Status };

// Flags of a command message.
constexpr uint32_t kNotify = 0x0001;
constexpr uint32_t kWait = 0x0002;
constexpr uint32_t kFrom = 0x0004;
constexpr uint32_t kTo = 0x0008;
constexpr uint32_t kTrack = 0x0010;
constexpr uint32_t kOpenType = 0x0100;
constexpr uint32_t kOpenTypeId = 0x0200;
constexpr uint32_t kOpenElement = 0x0400;
constexpr uint32_t kSetTimeFormat = 0x0800;
constexpr uint32_t kSetDoorOpen = 0x1000;
constexpr uint32_t kSetDoorClosed = 0x2000;
constexpr uint32_t kStatusItem = 0x4000;
constexpr uint32_t kSeekToStart = 0x8000;

constexpr uint32_t kDeviceTypeCdAudio = 516;

constexpr uint32_t kFormatMilliseconds = 0;
constexpr uint32_t kFormatMsf = 2;
constexpr uint32_t kFormatTmsf = 10;

// Status items.
constexpr uint32_t kStatusLength = 1;
constexpr uint32_t kStatusPosition = 2;
constexpr uint32_t kStatusNumberOfTracks = 3;
constexpr uint32_t kStatusMode = 4;
constexpr uint32_t kStatusMediaPresent = 5;
constexpr uint32_t kStatusTimeFormat = 6;
constexpr uint32_t kStatusReady = 7;
constexpr uint32_t kStatusCurrentTrack = 8;

// Device modes reported for kStatusMode.
constexpr uint32_t kModeNotReady = 524;
constexpr uint32_t kModeStop = 525;
constexpr uint32_t kModePlay = 526;
constexpr uint32_t kModeRecord = 527;
constexpr uint32_t kModeSeek = 528;
constexpr uint32_t kModePause = 529;
constexpr uint32_t kModeOpen = 530;

// The parameter block of a command message; which fields count depends on the flags.
struct Params
{
    NotifyHandler callback; // kNotify
    DeviceId deviceId = 0; // Open: the new device
    uint32_t deviceType = 0; // Open with kOpenType | kOpenTypeId
    std::string element; // Open with kOpenElement: the drive, "D:"
    uint32_t from = 0; // Play with kFrom
    uint32_t to = 0; // Play, Seek with kTo
    uint32_t timeFormat = 0; // Set with kSetTimeFormat
    uint32_t item = 0; // Status with kStatusItem
    uint32_t track = 0; // Status with kTrack
    uint32_t returnValue = 0; // Status: the answer
};

// TMSF: track in the lowest byte, then minutes, seconds, frames. MSF: minutes lowest.
constexpr uint32_t MakeTmsf(uint32_t t, uint32_t m, uint32_t s, uint32_t f)
{
    return (t & 0xFF) | ((m & 0xFF) << 8) | ((s & 0xFF) << 16) | ((f & 0xFF) << 24);
}
constexpr uint32_t TmsfTrack(uint32_t v) { return v & 0xFF; }
constexpr uint32_t TmsfMinute(uint32_t v) { return (v >> 8) & 0xFF; }
constexpr uint32_t TmsfSecond(uint32_t v) { return (v >> 16) & 0xFF; }
constexpr uint32_t TmsfFrame(uint32_t v) { return (v >> 24) & 0xFF; }
constexpr uint32_t MakeMsf(uint32_t m, uint32_t s, uint32_t f)
{
    return (m & 0xFF) | ((s & 0xFF) << 8) | ((f & 0xFF) << 16);
}
constexpr uint32_t MsfMinute(uint32_t v) { return v & 0xFF; }
constexpr uint32_t MsfSecond(uint32_t v) { return (v >> 8) & 0xFF; }
constexpr uint32_t MsfFrame(uint32_t v) { return (v >> 16) & 0xFF; }

class Mci
{
public:
    virtual ~Mci() = default;
    // Runs a command string. answer receives the text result of a status command ("" else).
    // callback is used when the command says "notify".
    virtual MciError SendString(
        std::string_view command, std::string* answer, NotifyHandler callback = {})
        = 0;
    // Sends a command message to the CD audio device (Open: device is ignored).
    virtual MciError SendCommand(DeviceId device, Message message, uint32_t flags, Params& params)
        = 0;
    // Which ReplayGain of song files scales what they play (off at start), for the files open
    // now and those opened later. CD audio is never scaled. A layer without an engine ignores it.
    virtual void SetReplayGain(audio::GainMode) { }
    virtual audio::GainMode ReplayGain() const { return audio::GainMode::Off; }

    // Gapless play. What the song file device goes on with, sample for sample, when its run
    // reaches its end: the file (a name as "open" takes it). When the file's first sample is
    // heard, the device is the file's (position, length and mode answer for it, its
    // ReplayGain applies) and joined is posted with Successful. A cue must come before the
    // run's source is read to its end (a second or so before its end is heard). A cue
    // replaces one not yet being played; stop, seek, close and a play with from or to drop
    // it, pause keeps it. kErrUnsupportedFunction for a file of another sample format (it can
    // only follow after a pause), kErrDeviceNotReady while the frames of an earlier cue are
    // on their way to the device.
    virtual MciError CueFile(std::string_view, std::string_view, NotifyHandler)
    {
        return kErrUnsupportedFunction;
    }
    // The same for the CD audio device: its play goes on with from..to (the device's time
    // format; the play's notify then reports the end of that range).
    virtual MciError CueCdPlay(DeviceId, uint32_t, uint32_t, NotifyHandler)
    {
        return kErrUnsupportedFunction;
    }
    // Takes a cue back. True when none of it will be heard (or nothing is cued); false when
    // its first sample has been heard already (its joined notice is posted).
    virtual bool DropFileCue(std::string_view) { return true; }
    virtual bool DropCdCue(DeviceId) { return true; }
};

// The media control layer over the audio engine. Notifications are posted to dispatcher
// (CurrentDispatcher() when null); CD devices come from the drive table of the process.
std::unique_ptr<Mci> CreateMci(Dispatcher* dispatcher, const audio::SinkChoice& sink);

// The media control layer of this process, created on first use (sink chosen by RUVOBOX_AUDIO).
Mci& CurrentMci();

// A short English text for an error code.
std::string MciErrorText(MciError error);

} // namespace platform::mci
