#pragma once

// TMixer: the sound system's mixers as a tree of devices (TMixerDev), their lines (TMixerItem)
// and the lines' controls (TMixerCtrl), filtered by line and control type; volume and balance
// in percent and mute on a line. The main window uses the first speakers line (MainItem).
// Failing mixer calls raise EMixerError with a Japanese message, except during Scan, which
// skips what it cannot read. All calls and change events run on the dispatcher's thread.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"

namespace ruvobox {

enum TMixerLineType {
    ltUndefined,
    ltDigital,
    ltLine,
    ltMicrophone,
    ltSynthesizer,
    ltCompactDisk,
    ltTelephone,
    ltPcSpeaker,
    ltWaveOut,
    ltAuxiliary,
    ltAnalog,
    ltUnknown,
    dtUndefined,
    dtDigital,
    dtLine,
    dtMonitor,
    dtSpeakers,
    dtHeadphones,
    dtTelephone,
    dtWaveIn,
    dtVoiceIn,
};

enum TMixerControlType {
    ctCustom,
    ctBass,
    ctEqualizer,
    ctFader,
    ctTreble,
    ctVolume,
    ctMixer,
    ctMultipleSelect,
    ctMux,
    ctSingleSelect,
    ctBooleanMeter,
    ctPeakMeter,
    ctSignedMeter,
    ctUnsignedMeter,
    ctDecibels,
    ctPercent,
    ctSigned,
    ctUnsigned,
    ctPan,
    ctQsoundPan,
    ctSlider,
    ctBoolean,
    ctButton,
    ctLoudness,
    ctMono,
    ctMute,
    ctOnOff,
    ctStereoEnh,
    ctMicroTime,
    ctMilliTime,
    ctUnknown,
};

enum TMixerOption {
    moNoDeviceName,
    moNoLineName,
    moNoLineShortName,
    moNoControlName,
    moNoControlShortName,
    moNoTargetName,
    moNoControlBounds,
    moNoControlMetrics,
    moNoBalanceAutoUpdate,
};

enum TMixerCtrlFlag { mcfDisabled, mcfMultiple, mcfUniform };

// A set of enumeration members held as a 32-bit mask (bit n = member n).
template <typename E> class TMixerSet
{
public:
    constexpr TMixerSet() = default;
    constexpr TMixerSet(std::initializer_list<E> members)
    {
        for (E e : members)
            m_bits |= uint32_t { 1 } << e;
    }
    static constexpr TMixerSet FromBits(uint32_t bits)
    {
        TMixerSet set;
        set.m_bits = bits;
        return set;
    }
    constexpr bool Contains(E e) const { return ((m_bits >> e) & 1u) != 0; }
    constexpr void Include(E e) { m_bits |= uint32_t { 1 } << e; }
    constexpr void Exclude(E e) { m_bits &= ~(uint32_t { 1 } << e); }
    constexpr uint32_t Bits() const { return m_bits; }
    constexpr bool operator==(const TMixerSet&) const = default;

private:
    uint32_t m_bits = 0;
};

using TMixerLineTypes = TMixerSet<TMixerLineType>;
using TMixerControlTypes = TMixerSet<TMixerControlType>;
using TMixerOptions = TMixerSet<TMixerOption>;
using TMixerCtrlFlags = TMixerSet<TMixerCtrlFlag>;

// The member for a line's component type (ltUnknown for a value outside both ranges).
TMixerLineType LineTypeOfComponent(uint32_t componentType);
// The member for a control's kind (ctUnknown for any other value).
TMixerControlType ControlTypeOfKind(uint32_t kind);

// Which values a control type has, and so which accessors may be used on it.
enum class TMixerValueClass { None, Boolean, Signed, Unsigned };
TMixerValueClass ValueClassOf(TMixerControlType type);
bool HasListTexts(TMixerControlType type);

// Rounding used by the volume and balance arithmetic: to the nearest, halves to even.
int64_t RoundHalfEven(long double value);
// round(numerator / denominator) exactly, halves to even (denominator > 0).
int64_t RoundRatio(int64_t numerator, int64_t denominator);

class TMixer;
class TMixerDev;
class TMixerItem;
class TMixerCtrl;

// A mixer error: the message (ANSI), the control concerned (may be null) and the error code.
class EMixerError : public std::runtime_error
{
public:
    EMixerError(uint32_t code, TMixerCtrl* ctrl);
    TMixerCtrl* Ctrl;
    uint32_t Code;
};

// The message for an error code, with "(" control name ")" when a control is concerned.
std::string MixerErrorText(uint32_t code, const TMixerCtrl* ctrl);

// The filter of the scan.
class TMixerTarget
{
public:
    TMixerLineTypes LineType { ltLine, ltSynthesizer, ltCompactDisk, ltWaveOut, dtSpeakers,
        dtWaveIn };
    TMixerControlTypes ControlType { ctVolume, ctMute };
};

// One control of a line.
class TMixerCtrl
{
public:
    TMixerCtrl(TMixerItem* owner, const platform::mixer::ControlInfo& info, TMixerOptions options);
    virtual ~TMixerCtrl() = default;

    TMixerItem* Item;
    uint32_t ControlId;
    TMixerControlType ControlType;
    TMixerCtrlFlags Flags;
    uint32_t MultipleItems;
    std::string Name; // at most 64 bytes
    std::string ShortName; // at most 16 bytes
    std::optional<std::array<uint32_t, 6>> Bounds; // 24 bytes; absent under moNoControlBounds
    std::optional<std::array<uint32_t, 6>> Metrics; // 24 bytes; absent under moNoControlMetrics
};

// One entry of a list control's texts.
struct TMixerListText
{
    uint32_t Param1 = 0;
    uint32_t Param2 = 0;
    std::string Name; // ANSI
};

// One mixer line.
class TMixerItem
{
public:
    TMixerItem(TMixerDev* owner, const platform::mixer::LineInfo& info, TMixerItem* destination,
        TMixerOptions options);
    virtual ~TMixerItem() = default;

    TMixerDev* Owner;
    int FirstControl = -1; // index in the device's control array; -1: none
    uint32_t Channels; // 1 = mono
    uint32_t LineId;
    TMixerLineType LineType;
    TMixerItem* Destination; // null for a destination line
    uint32_t DestinationNumber;
    std::string Name; // at most 64 bytes
    std::string ShortName; // at most 16 bytes
    uint32_t TargetType;
    std::string TargetName; // at most 32 bytes
    float BalanceRatio = 1.0f; // right level / left level

    virtual TMixerLineType DestinationType();
    virtual void ReadVolumeValues(uint32_t& left, uint32_t& right);
    virtual void WriteVolumeValues(uint32_t left, uint32_t right);
    virtual int GetVolume();
    virtual void SetVolume(int percent);
    virtual bool GetMute();
    virtual bool SetMute(bool on);
    virtual int GetBalance();
    virtual void SetBalance(int percent);
    virtual int ValueCount(TMixerCtrl* ctrl);
    // Value accessors: a control of this item, a buffer, and the buffer's highest index.
    virtual void GetBooleanValues(TMixerCtrl* ctrl, int32_t* buffer, int high);
    virtual void SetBooleanValues(TMixerCtrl* ctrl, const int32_t* buffer, int high);
    virtual void GetSignedValues(TMixerCtrl* ctrl, int32_t* buffer, int high);
    virtual void SetSignedValues(TMixerCtrl* ctrl, const int32_t* buffer, int high);
    virtual void GetUnsignedValues(TMixerCtrl* ctrl, uint32_t* buffer, int high);
    virtual void SetUnsignedValues(TMixerCtrl* ctrl, const uint32_t* buffer, int high);
    virtual void GetListTexts(TMixerCtrl* ctrl, TMixerListText* buffer, int high);
    virtual void ClearListTexts(TMixerCtrl* ctrl, TMixerListText* buffer, int high);

    bool HasControls() const { return FirstControl >= 0; }
    TMixerCtrl* FindControl(TMixerControlTypes types, int from);
    TMixerCtrl* VolumeControl() { return FindControl({ ctVolume }, 0); }
    TMixerCtrl* MuteControl() { return FindControl({ ctMute }, 0); }
    bool HasVolume() { return VolumeControl() != nullptr; }
    bool HasMute() { return MuteControl() != nullptr; }

    // The ratio for a pair of levels (the stored one when they say nothing about it).
    float BalanceFromValues(uint32_t left, uint32_t right) const;
    // Reads the levels and takes their ratio when it moved by more than 0.1 %.
    void RefreshBalance();
    // The levels for a volume at the stored ratio; the louder side gets the full level.
    void ValuesFromVolume(int percent, uint32_t& left, uint32_t& right) const;

private:
    // Checks the accessor's class, the control's owner and the buffer's size; the number of
    // values and the channel count to ask for.
    uint32_t PrepareDetails(TMixerCtrl* ctrl, bool isAllowed, int high, uint32_t* channels);
    void RefreshBalanceFrom(uint32_t left, uint32_t right);
    platform::mixer::Device& Mixer();
};

// One open mixer device with its items and controls.
class TMixerDev
{
public:
    TMixerDev(TMixer* owner, std::unique_ptr<platform::mixer::Device> handle,
        const platform::mixer::DeviceCaps& caps, TMixerOptions options);
    virtual ~TMixerDev();

    virtual TMixerItem* Items(int index);
    virtual void ClearAll();

    TMixer* Owner;
    std::string Name; // at most 32 bytes
    std::unique_ptr<platform::mixer::Device> Handle;
    int ItemCount = 0;
    int ControlCount = 0;
    std::vector<std::unique_ptr<TMixerItem>> ItemArray; // grows by 4
    std::vector<std::unique_ptr<TMixerCtrl>> ControlArray; // grows by 8

    TMixerCtrl* Controls(int index)
    {
        return index >= 0 && index < ControlCount ? ControlArray[index].get() : nullptr;
    }
    void AddItem(std::unique_ptr<TMixerItem> item);
    void RemoveItem(TMixerItem* item);
    void AddControl(std::unique_ptr<TMixerCtrl> ctrl);
};

using TMixerControlChangeEvent
    = std::function<void(TMixer* sender, TMixerDev* dev, TMixerItem* item, TMixerCtrl* ctrl)>;
using TMixerLineChangeEvent = std::function<void(TMixer* sender, TMixerDev* dev, TMixerItem* item)>;

class TMixer
{
public:
    // system: where the devices come from (platform::mixer::CurrentMixerSystem() when null).
    explicit TMixer(platform::mixer::MixerSystem* system = nullptr);
    virtual ~TMixer();
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    bool AutoScan = true;
    bool EnableInvalidItem = false;
    TMixerTarget Target;
    TMixerOptions Options;
    TMixerControlChangeEvent OnControlChange;
    TMixerLineChangeEvent OnLineChange;

    virtual TMixerDev* Devices(int index);
    virtual TMixerDev* FirstDevice();
    virtual int DeviceCount();

    virtual TMixerDev* AddDevice(std::unique_ptr<platform::mixer::Device> handle,
        const platform::mixer::DeviceCaps& caps, TMixerOptions options);
    virtual void DoControlChange(uint32_t mixerHandle, uint32_t controlId);
    virtual void DoLineChange(uint32_t mixerHandle, uint32_t lineId);
    // The receiver of the devices' change notices (they arrive on the dispatcher's thread).
    virtual platform::mixer::ChangeHandler GetCallbackWindow();
    virtual std::unique_ptr<TMixerItem> CreateItem(
        TMixerDev* dev, const platform::mixer::LineInfo& info, TMixerItem* destination);
    virtual std::unique_ptr<TMixerDev> CreateDevice(std::unique_ptr<platform::mixer::Device> handle,
        const platform::mixer::DeviceCaps& caps, TMixerOptions options);
    virtual std::unique_ptr<TMixerCtrl> CreateControl(
        TMixerItem* item, const platform::mixer::ControlInfo& info);
    virtual void Scan();
    // Called once the owner has set the properties: scans when AutoScan is on.
    virtual void Loaded();

    // The first speakers line of the first device; null without one.
    TMixerItem* MainItem();
    int GetVolume();
    void SetVolume(int percent);
    bool GetMute();

    void ClearDevices();

private:
    TMixerDev* DeviceByHandle(uint32_t mixerHandle);
    void ScanDevice(TMixerDev* dev, uint32_t destinations);

    platform::mixer::MixerSystem* m_system;
    std::vector<std::unique_ptr<TMixerDev>> m_devices;
};

} // namespace ruvobox
