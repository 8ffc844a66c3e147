#pragma once

// The sound system's mixers as the jukebox sees them: devices, each with destination lines
// (outputs) and the source lines connected to them, each line with controls whose values are
// 32-bit numbers per channel. Calls are synchronous and return a result code. A device opened
// with a change handler reports changes of its lines and controls, including those made by
// other programs; the handler always runs on the dispatcher's thread, never after the device
// was destroyed.
//
// Backends: PulseAudio (mixer_pulse.cpp: one device whose one destination, "speakers", is the
// server's default sink, with a volume and a mute control) and an in-memory double
// (mixer_memory.h) for tests.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Dispatcher;
}

namespace platform::mixer {

// Result codes of every call.
enum Result : uint32_t {
    kOk = 0,
    kBadDeviceId = 2,
    kInvalidHandle = 5,
    kNoDriver = 6,
    kNoMemory = 7,
    kInvalidFlag = 10,
    kInvalidParameter = 11,
    kInvalidLine = 1024,
    kInvalidControl = 1025,
};

// Kinds of line. Source kinds first, then destination kinds; values outside both ranges may
// come from a backend and mean "unknown".
namespace component {
    constexpr uint32_t kSourceUndefined = 0x1000;
    constexpr uint32_t kSourceDigital = 0x1001;
    constexpr uint32_t kSourceLine = 0x1002;
    constexpr uint32_t kSourceMicrophone = 0x1003;
    constexpr uint32_t kSourceSynthesizer = 0x1004;
    constexpr uint32_t kSourceCompactDisc = 0x1005;
    constexpr uint32_t kSourceTelephone = 0x1006;
    constexpr uint32_t kSourcePcSpeaker = 0x1007;
    constexpr uint32_t kSourceWaveOut = 0x1008;
    constexpr uint32_t kSourceAuxiliary = 0x1009;
    constexpr uint32_t kSourceAnalog = 0x100A;
    constexpr uint32_t kDestUndefined = 0x0000;
    constexpr uint32_t kDestDigital = 0x0001;
    constexpr uint32_t kDestLine = 0x0002;
    constexpr uint32_t kDestMonitor = 0x0003;
    constexpr uint32_t kDestSpeakers = 0x0004;
    constexpr uint32_t kDestHeadphones = 0x0005;
    constexpr uint32_t kDestTelephone = 0x0006;
    constexpr uint32_t kDestWaveIn = 0x0007;
    constexpr uint32_t kDestVoiceIn = 0x0008;
}

// Kinds of control, in the order the jukebox names them; other values mean "unknown".
enum ControlKind : uint32_t {
    kCustom = 1,
    kBass,
    kEqualizer,
    kFader,
    kTreble,
    kVolume,
    kMixer,
    kMultipleSelect,
    kMux,
    kSingleSelect,
    kBooleanMeter,
    kPeakMeter,
    kSignedMeter,
    kUnsignedMeter,
    kDecibels,
    kPercent,
    kSigned,
    kUnsigned,
    kPan,
    kQsoundPan,
    kSlider,
    kBoolean,
    kButton,
    kLoudness,
    kMono,
    kMute,
    kOnOff,
    kStereoEnhance,
    kMicroTime,
    kMilliTime,
};

struct DeviceCaps
{
    std::string name; // ANSI
    uint32_t destinations = 0;
};

struct LineInfo
{
    uint32_t destination = 0; // index of the destination the line belongs to
    uint32_t source = 0; // index among the destination's sources (0 for a destination)
    uint32_t lineId = 0;
    uint32_t componentType = 0; // component::k...
    uint32_t channels = 1;
    uint32_t connections = 0; // sources of a destination
    uint32_t controls = 0;
    std::string name; // ANSI
    std::string shortName; // ANSI
    uint32_t targetType = 0;
    std::string targetName; // ANSI
};

struct ControlInfo
{
    uint32_t controlId = 0;
    uint32_t kind = 0; // ControlKind
    bool isDisabled = false;
    bool isMultiple = false;
    bool isUniform = false; // one value for all channels
    uint32_t multipleItems = 0;
    std::string name; // ANSI
    std::string shortName; // ANSI
    std::array<uint32_t, 6> bounds {}; // minimum and maximum first
    std::array<uint32_t, 6> metrics {}; // number of steps first
};

// One entry of a list control (equalizer bands, mux inputs...).
struct ListText
{
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    std::string name; // ANSI
};

enum class ChangeKind { Line, Control };

struct ChangeNotice
{
    ChangeKind kind = ChangeKind::Control;
    uint32_t mixer = 0; // Device::Handle() of the reporting device
    uint32_t id = 0; // the line or control identifier
};

using ChangeHandler = std::function<void(const ChangeNotice&)>;

// An open mixer device.
class Device
{
public:
    virtual ~Device() = default;

    // A number that names this open device in its change notices; never 0.
    virtual uint32_t Handle() const = 0;

    virtual Result DestinationLine(uint32_t destination, LineInfo* info) = 0;
    virtual Result SourceLine(uint32_t destination, uint32_t source, LineInfo* info) = 0;
    virtual Result LineControls(uint32_t lineId, std::vector<ControlInfo>* controls) = 0;

    // Values of a control: channels × max(items, 1) 32-bit values, channel by channel within
    // each item. count must be that product.
    virtual Result GetValues(
        uint32_t controlId, uint32_t channels, uint32_t items, uint32_t* values, size_t count)
        = 0;
    virtual Result SetValues(
        uint32_t controlId, uint32_t channels, uint32_t items, const uint32_t* values, size_t count)
        = 0;
    // The entries of a list control: channels × items texts.
    virtual Result GetListTexts(
        uint32_t controlId, uint32_t channels, uint32_t items, std::vector<ListText>* texts)
        = 0;
};

class MixerSystem
{
public:
    virtual ~MixerSystem() = default;

    virtual uint32_t DeviceCount() = 0;
    virtual Result GetCaps(uint32_t index, DeviceCaps* caps) = 0;
    // Opens a device. onChange (may be empty) receives its change notices on the dispatcher's
    // thread until the device is destroyed.
    virtual Result Open(uint32_t index, ChangeHandler onChange, std::unique_ptr<Device>* device)
        = 0;
};

// The PulseAudio mixer; notices go through dispatcher (CurrentDispatcher() when null).
std::unique_ptr<MixerSystem> CreatePulseMixerSystem(Dispatcher* dispatcher = nullptr);

// The mixer system of this process: the one installed, else PulseAudio on CurrentDispatcher(),
// or a system without devices when RUVOBOX_AUDIO sends playback elsewhere (null, capture).
MixerSystem& CurrentMixerSystem();
// Installs a mixer system (not owned); nullptr puts the default back.
void InstallMixerSystem(MixerSystem* system);

} // namespace platform::mixer
