/*
 * Wraps the platform mixer API in a tree of objects and converts between raw channel levels and
 * the percent and balance values a window shows. TMixer::Scan opens every device the mixer system
 * reports and builds a TMixerDev for each. It fills the device's flat item (line) and control
 * arrays, filtered by Target. Each item's controls form one contiguous run in its device's control
 * array, starting at FirstControl. Every value accessor checks its control through PrepareDetails
 * before calling the device, and turns any non-OK result into an EMixerError. Change notices from
 * the open devices come back through GetCallbackWindow and are matched by handle and id to the
 * OnControlChange and OnLineChange events.
 */
#include "ruvobox/playback/mixers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/text/text.h"
#include "ruvobox/playback/mixertexts.h"

namespace ruvobox {

namespace mx = platform::mixer;

namespace {

    constexpr uint32_t kMaxLevel = 0xFFFF;
    constexpr float kOnlyRight = 131071.0f;
    constexpr uint32_t kInvalidParameter = mx::kInvalidParameter;

    // A text from a fixed-size field: up to the first NUL or the field's length, without the
    // lead byte of a double-byte character that the cut split.
    std::string FieldText(const std::string& text, size_t field)
    {
        // find gives npos when there is no NUL, so the min then cuts at the field length. The loop
        // walks whole characters: a lead byte and its trail are skipped together. A lead byte left
        // last by the cut is dropped. For example, with field 3, "ab" plus a lead byte ends the
        // loop at i=2 and returns "ab".
        std::string result = text.substr(0, std::min(text.find('\0'), field));
        size_t i = 0;
        while (i < result.size()) {
            if (platform::IsLeadByte(static_cast<unsigned char>(result[i]))) {
                if (i + 1 >= result.size()) {
                    result.pop_back();
                    break;
                }
                i += 2;
            } else {
                ++i;
            }
        }
        return result;
    }

    // Grows the capacity by a fixed step only when the vector is full, so the push_back that
    // follows never reallocates on its own.
    template <typename T> void GrowBy(std::vector<T>& array, size_t step)
    {
        if (array.size() == array.capacity())
            array.reserve(array.capacity() + step);
    }

} // namespace

// Uses floor rather than truncation, so negative values round the same way: -2.5 has floor -3 and
// fraction 0.5, -3 is odd, so the result is -2. 2.5 gives 2 and 3.5 gives 4.
int64_t RoundHalfEven(long double value)
{
    const long double floor = std::floor(value);
    const long double fraction = value - floor;
    auto whole = static_cast<int64_t>(floor);
    if (fraction > 0.5L || (fraction == 0.5L && (whole % 2) != 0))
        ++whole;
    return whole;
}

// Rounds half to even in integers, on the magnitude, then restores the sign; denominator must be
// positive. For 1966050/100 the quotient is 19660 and twice the remainder (100) equals the
// denominator. 19660 is even, so it stays.
int64_t RoundRatio(int64_t numerator, int64_t denominator)
{
    const bool isNegative = numerator < 0;
    const int64_t n = isNegative ? -numerator : numerator;
    int64_t quotient = n / denominator;
    const int64_t twice = 2 * (n % denominator);
    if (twice > denominator || (twice == denominator && quotient % 2 != 0))
        ++quotient;
    return isNegative ? -quotient : quotient;
}

// The source check runs first, so the destination branch only sees values outside the source
// range. Both mappings rely on the platform constants and the enumerations running in the same
// order.
TMixerLineType LineTypeOfComponent(uint32_t componentType)
{
    using namespace mx::component;
    if (componentType >= kSourceUndefined && componentType <= kSourceAnalog)
        return static_cast<TMixerLineType>(ltUndefined + (componentType - kSourceUndefined));
    if (componentType <= kDestVoiceIn)
        return static_cast<TMixerLineType>(dtUndefined + (componentType - kDestUndefined));
    return ltUnknown;
}

TMixerControlType ControlTypeOfKind(uint32_t kind)
{
    // Kinds inside the platform's custom..milli-time range map one to one by offset; anything else
    // becomes ctUnknown.
    if (kind >= mx::kCustom && kind <= mx::kMilliTime)
        return static_cast<TMixerControlType>(ctCustom + (kind - mx::kCustom));
    return ctUnknown;
}

// Decides which Get/Set pair accepts a control. ctCustom and ctUnknown get None, so every value
// accessor rejects them with kInvalidParameter.
TMixerValueClass ValueClassOf(TMixerControlType type)
{
    switch (type) {
    case ctMixer:
    case ctMultipleSelect:
    case ctMux:
    case ctSingleSelect:
    case ctBooleanMeter:
    case ctBoolean:
    case ctButton:
    case ctLoudness:
    case ctMono:
    case ctMute:
    case ctOnOff:
    case ctStereoEnh:
        return TMixerValueClass::Boolean;
    case ctPeakMeter:
    case ctSignedMeter:
    case ctDecibels:
    case ctSigned:
    case ctPan:
    case ctQsoundPan:
    case ctSlider:
        return TMixerValueClass::Signed;
    case ctBass:
    case ctEqualizer:
    case ctFader:
    case ctTreble:
    case ctVolume:
    case ctUnsignedMeter:
    case ctPercent:
    case ctUnsigned:
    case ctMicroTime:
    case ctMilliTime:
        return TMixerValueClass::Unsigned;
    case ctCustom:
    case ctUnknown:
        break;
    }
    return TMixerValueClass::None;
}

bool HasListTexts(TMixerControlType type)
{
    // The only types GetListTexts and ClearListTexts accept.
    return type == ctEqualizer || type == ctMixer || type == ctMultipleSelect || type == ctMux
        || type == ctSingleSelect;
}

std::string MixerErrorText(uint32_t code, const TMixerCtrl* ctrl)
{
    std::string text;
    switch (code) {
    case mx::kBadDeviceId:
        text = kMixerErrBadDeviceId;
        break;
    case mx::kInvalidHandle:
        text = kMixerErrInvalidHandle;
        break;
    case mx::kNoDriver:
        text = kMixerErrNoDriver;
        break;
    case mx::kNoMemory:
        text = kMixerErrNoMemory;
        break;
    case mx::kInvalidFlag:
        text = kMixerErrInvalidFlag;
        break;
    case mx::kInvalidParameter:
        text = kMixerErrInvalidParameter;
        break;
    case mx::kInvalidLine:
        text = kMixerErrInvalidLine;
        break;
    case mx::kInvalidControl:
        text = kMixerErrInvalidControl;
        break;
    default:
        // Unknown codes keep their number in the text, so different failures stay apart.
        text = std::string(kMixerErrUnknown) + std::to_string(code);
        break;
    }
    // The control's name is appended in parentheses when a control is given.
    if (ctrl)
        text += "(" + ctrl->Name + ")";
    return text;
}

// Keeps the control and the raw code beside the message, so handlers can tell which control failed
// and why.
EMixerError::EMixerError(uint32_t code, TMixerCtrl* ctrl)
    : std::runtime_error(MixerErrorText(code, ctrl))
    , Ctrl(ctrl)
    , Code(code)
{
}

// The options can blank either name or leave bounds and metrics at their defaults. Names are cut
// to 64 and short names to 16 bytes by FieldText.
TMixerCtrl::TMixerCtrl(TMixerItem* owner, const mx::ControlInfo& info, TMixerOptions options)
    : Item(owner)
    , ControlId(info.controlId)
    , ControlType(ControlTypeOfKind(info.kind))
    , MultipleItems(info.multipleItems)
    , Name(options.Contains(moNoControlName) ? std::string() : FieldText(info.name, 64))
    , ShortName(
          options.Contains(moNoControlShortName) ? std::string() : FieldText(info.shortName, 16))
{
    if (info.isDisabled)
        Flags.Include(mcfDisabled);
    if (info.isMultiple)
        Flags.Include(mcfMultiple);
    if (info.isUniform)
        Flags.Include(mcfUniform);
    if (!options.Contains(moNoControlBounds))
        Bounds = info.bounds;
    if (!options.Contains(moNoControlMetrics))
        Metrics = info.metrics;
}

// ScanDevice passes a null destination for destination lines and the line's destination item for
// its sources.
TMixerItem::TMixerItem(
    TMixerDev* owner, const mx::LineInfo& info, TMixerItem* destination, TMixerOptions options)
    : Owner(owner)
    , Channels(info.channels)
    , LineId(info.lineId)
    , LineType(LineTypeOfComponent(info.componentType))
    , Destination(destination)
    , DestinationNumber(info.destination)
    , Name(options.Contains(moNoLineName) ? std::string() : FieldText(info.name, 64))
    , ShortName(options.Contains(moNoLineShortName) ? std::string() : FieldText(info.shortName, 16))
    , TargetType(info.targetType)
    , TargetName(options.Contains(moNoTargetName) ? std::string() : FieldText(info.targetName, 32))
{
}

// Needs the owning device to still hold its handle; the handle is dereferenced without a check.
mx::Device& TMixerItem::Mixer() { return *Owner->Handle; }

TMixerLineType TMixerItem::DestinationType()
{
    // A source line reports the type of its destination; a destination line reports its own.
    return Destination ? Destination->LineType : LineType;
}

TMixerCtrl* TMixerItem::FindControl(TMixerControlTypes types, int from)
{
    if (FirstControl < 0)
        return nullptr;
    // Runs over the item's control run from FirstControl plus from, and stops at the first control
    // owned by another item. This relies on ScanDevice adding each item's controls in one unbroken
    // run.
    for (int i = FirstControl + from; i < Owner->ControlCount; ++i) {
        TMixerCtrl* ctrl = Owner->Controls(i);
        if (ctrl->Item != this)
            break;
        if (types.Contains(ctrl->ControlType))
            return ctrl;
    }
    return nullptr;
}

int TMixerItem::ValueCount(TMixerCtrl* ctrl)
{
    // A uniform control has one value for all channels. Multiple items multiply the count: a
    // stereo, non-uniform control with 3 items has 6 values.
    int count = ctrl->Flags.Contains(mcfUniform) ? 1 : static_cast<int>(Channels);
    if (ctrl->Flags.Contains(mcfMultiple))
        count *= static_cast<int>(ctrl->MultipleItems);
    return count;
}

// high is the last index of the caller's buffer, so the buffer must hold at least count values.
// With count 2 and high 0, 0+1 < 2 throws. The int64 cast keeps high+1 from overflowing. A null
// control throws without a control; the other failures name the control.
uint32_t TMixerItem::PrepareDetails(TMixerCtrl* ctrl, bool isAllowed, int high, uint32_t* channels)
{
    if (!ctrl)
        throw EMixerError(kInvalidParameter, nullptr);
    if (!isAllowed)
        throw EMixerError(kInvalidParameter, ctrl);
    *channels = ctrl->Flags.Contains(mcfUniform) ? 1 : Channels;
    if (ctrl->Item != this)
        throw EMixerError(kInvalidParameter, ctrl);
    const int count = ValueCount(ctrl);
    if (static_cast<int64_t>(high) + 1 < count)
        throw EMixerError(kInvalidParameter, ctrl);
    return static_cast<uint32_t>(count);
}

namespace {
    uint32_t ItemsOf(const TMixerCtrl* ctrl)
    {
        // Non-multiple controls pass 0 items to the device.
        return ctrl->Flags.Contains(mcfMultiple) ? ctrl->MultipleItems : 0;
    }
}

void TMixerItem::GetBooleanValues(TMixerCtrl* ctrl, int32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(ctrl,
        ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Boolean, high, &channels);
    // Zeroes the whole buffer first, so entries past count are 0 and a throw leaves no stale
    // values.
    std::fill(buffer, buffer + high + 1, 0);
    std::vector<uint32_t> values(count);
    const uint32_t result
        = Mixer().GetValues(ctrl->ControlId, channels, ItemsOf(ctrl), values.data(), count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
    std::transform(
        values.begin(), values.end(), buffer, [](uint32_t v) { return static_cast<int32_t>(v); });
}

void TMixerItem::SetBooleanValues(TMixerCtrl* ctrl, const int32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(ctrl,
        ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Boolean, high, &channels);
    // Only the first count entries of the buffer are sent; the rest are ignored.
    std::vector<uint32_t> values(buffer, buffer + count);
    const uint32_t result
        = Mixer().SetValues(ctrl->ControlId, channels, ItemsOf(ctrl), values.data(), count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
}

void TMixerItem::GetSignedValues(TMixerCtrl* ctrl, int32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(
        ctrl, ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Signed, high, &channels);
    std::fill(buffer, buffer + high + 1, 0);
    std::vector<uint32_t> values(count);
    const uint32_t result
        = Mixer().GetValues(ctrl->ControlId, channels, ItemsOf(ctrl), values.data(), count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
    std::transform(
        values.begin(), values.end(), buffer, [](uint32_t v) { return static_cast<int32_t>(v); });
}

void TMixerItem::SetSignedValues(TMixerCtrl* ctrl, const int32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(
        ctrl, ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Signed, high, &channels);
    std::vector<uint32_t> values(count);
    // The int32 to uint32 cast keeps the bit pattern, so negative values travel as their
    // two's-complement form.
    std::transform(
        buffer, buffer + count, values.begin(), [](int32_t v) { return static_cast<uint32_t>(v); });
    const uint32_t result
        = Mixer().SetValues(ctrl->ControlId, channels, ItemsOf(ctrl), values.data(), count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
}

void TMixerItem::GetUnsignedValues(TMixerCtrl* ctrl, uint32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(ctrl,
        ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Unsigned, high, &channels);
    std::fill(buffer, buffer + high + 1, 0u);
    // Unsigned values need no conversion, so the device writes straight into the caller's buffer.
    const uint32_t result
        = Mixer().GetValues(ctrl->ControlId, channels, ItemsOf(ctrl), buffer, count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
}

void TMixerItem::SetUnsignedValues(TMixerCtrl* ctrl, const uint32_t* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count = PrepareDetails(ctrl,
        ctrl && ValueClassOf(ctrl->ControlType) == TMixerValueClass::Unsigned, high, &channels);
    const uint32_t result
        = Mixer().SetValues(ctrl->ControlId, channels, ItemsOf(ctrl), buffer, count);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
}

void TMixerItem::GetListTexts(TMixerCtrl* ctrl, TMixerListText* buffer, int high)
{
    uint32_t channels = 0;
    const uint32_t count
        = PrepareDetails(ctrl, ctrl && HasListTexts(ctrl->ControlType), high, &channels);
    std::fill(buffer, buffer + high + 1, TMixerListText {});
    std::vector<mx::ListText> texts;
    const uint32_t result = Mixer().GetListTexts(ctrl->ControlId, channels, ItemsOf(ctrl), &texts);
    if (result != mx::kOk)
        throw EMixerError(result, ctrl);
    // Extra texts from the device are dropped, and missing ones leave default entries; names are
    // cut to 64 bytes.
    for (size_t i = 0; i < texts.size() && i < count; ++i)
        buffer[i]
            = TMixerListText { texts[i].param1, texts[i].param2, FieldText(texts[i].name, 64) };
}

// Only checks the control and buffer size as the other accessors do, then clears; the device is
// not asked.
void TMixerItem::ClearListTexts(TMixerCtrl* ctrl, TMixerListText* buffer, int high)
{
    uint32_t channels = 0;
    PrepareDetails(ctrl, ctrl && HasListTexts(ctrl->ControlType), high, &channels);
    std::fill(buffer, buffer + high + 1, TMixerListText {});
}

void TMixerItem::ReadVolumeValues(uint32_t& left, uint32_t& right)
{
    // Both levels stay 0 when there is no volume control or it has no values. A one-value control
    // leaves right at 0, and read errors propagate as EMixerError.
    left = 0;
    right = 0;
    TMixerCtrl* ctrl = VolumeControl();
    if (!ctrl)
        return;
    const int n = ValueCount(ctrl);
    if (n == 0)
        return;
    std::vector<uint32_t> values(n);
    GetUnsignedValues(ctrl, values.data(), n - 1);
    left = values[0];
    if (n >= 2)
        right = values[1];
}

void TMixerItem::WriteVolumeValues(uint32_t left, uint32_t right)
{
    TMixerCtrl* ctrl = VolumeControl();
    if (!ctrl)
        return;
    const int n = ValueCount(ctrl);
    if (n == 0)
        return;
    std::vector<uint32_t> values(n);
    // Channels beyond the first two keep their levels.
    if (n > 2)
        GetUnsignedValues(ctrl, values.data(), n - 1);
    // Levels above kMaxLevel are clamped. For a one-value (uniform or mono) control only left is
    // written.
    values[0] = std::min(left, kMaxLevel);
    if (n > 1)
        values[1] = std::min(right, kMaxLevel);
    SetUnsignedValues(ctrl, values.data(), n - 1);
}

float TMixerItem::BalanceFromValues(uint32_t left, uint32_t right) const
{
    // A mono line, or two levels summing to 2999 or less, keeps the stored ratio; this also covers
    // both levels being zero. Otherwise the ratio is right/left: left 40000 and right 20000 give
    // 0.5.
    if (Channels == 1 || static_cast<uint64_t>(left) + right <= 2999)
        return BalanceRatio;
    if (left != 0 && right != 0)
        return static_cast<float>(static_cast<long double>(right) / left);
    // Only the left channel sounding gives 0, only the right gives kOnlyRight.
    return left != 0 ? 0.0f : kOnlyRight;
}

void TMixerItem::RefreshBalanceFrom(uint32_t left, uint32_t right)
{
    const long double x = BalanceFromValues(left, right);
    const long double r = BalanceRatio;
    // Replaces the stored ratio only when it differs by more than 0.1 percent, so rounded levels
    // read back after ValuesFromVolume do not nudge it. A stored ratio of 0 gives a zero
    // tolerance.
    if (std::fabs(x - r) > 0.001L * r)
        BalanceRatio = static_cast<float>(x);
}

void TMixerItem::RefreshBalance()
{
    uint32_t left = 0;
    uint32_t right = 0;
    ReadVolumeValues(left, right);
    RefreshBalanceFrom(left, right);
}

// Returns -1 without a volume control. Otherwise it returns the louder channel as a percent: left
// 19660 and right 9830 give round(1966000/65535)=30. Reading also refreshes the balance unless the
// mixer's options contain moNoBalanceAutoUpdate.
int TMixerItem::GetVolume()
{
    if (!VolumeControl())
        return -1;
    uint32_t left = 0;
    uint32_t right = 0;
    ReadVolumeValues(left, right);
    if (!Owner->Owner->Options.Contains(moNoBalanceAutoUpdate))
        RefreshBalanceFrom(left, right);
    const int64_t m = std::max(left, right);
    return static_cast<int>(RoundRatio(m * 100, kMaxLevel));
}

void TMixerItem::ValuesFromVolume(int percent, uint32_t& left, uint32_t& right) const
{
    // Exact, so 30 % (19660.5) goes to the even 19660 on every machine.
    const auto v
        = static_cast<uint32_t>(RoundRatio(static_cast<int64_t>(percent) * kMaxLevel, 100));
    // The louder channel gets the full level and the other is scaled by the ratio. With v 19660, r
    // 0.5 gives right 9830; r 2 gives left 9830 and right 19660. A mono line always gets right 0.
    const long double r = BalanceRatio;
    if (Channels == 1) {
        left = v;
        right = 0;
    } else if (v == 0) {
        left = 0;
        right = 0;
    } else if (r > 1) {
        left = static_cast<uint32_t>(RoundHalfEven(v / r));
        right = v;
    } else {
        left = v;
        right = static_cast<uint32_t>(RoundHalfEven(v * r));
    }
}

void TMixerItem::SetVolume(int percent)
{
    // Out-of-range percents are clamped, and the device is written only when the computed levels
    // differ from the current ones.
    percent = std::clamp(percent, 0, 100);
    uint32_t left = 0;
    uint32_t right = 0;
    ValuesFromVolume(percent, left, right);
    uint32_t currentLeft = 0;
    uint32_t currentRight = 0;
    ReadVolumeValues(currentLeft, currentRight);
    if (left != currentLeft || right != currentRight)
        WriteVolumeValues(left, right);
}

int TMixerItem::GetBalance()
{
    const long double r = BalanceRatio;
    // Maps the right/left ratio onto 0..100: ratio 1 gives 50, 0.5 gives 33, 0 gives 0, and
    // kOnlyRight rounds to 100.
    return static_cast<int>(RoundHalfEven(r / (r + 1) * 100));
}

void TMixerItem::SetBalance(int percent)
{
    // Reads the volume before changing the ratio, so the louder channel keeps its level when
    // SetVolume reapplies it. 25 percent gives ratio 25/75. Without a volume control the ratio is
    // still stored and nothing is written.
    const int volume = GetVolume();
    if (percent <= 0)
        BalanceRatio = 0.0f;
    else if (percent >= 100)
        BalanceRatio = kOnlyRight;
    else
        BalanceRatio = static_cast<float>(static_cast<long double>(percent) / (100 - percent));
    SetVolume(volume);
}

bool TMixerItem::GetMute()
{
    TMixerCtrl* ctrl = MuteControl();
    if (!ctrl)
        return false;
    // At least one slot, so values[0] exists even when ValueCount is 0; only the first value
    // decides the answer.
    std::vector<int32_t> values(std::max(ValueCount(ctrl), 1));
    GetBooleanValues(ctrl, values.data(), static_cast<int>(values.size()) - 1);
    return values[0] != 0;
}

// Returns false when there is no mute control, otherwise the requested state. Nothing is written
// when the first value already matches; otherwise every value is set alike.
bool TMixerItem::SetMute(bool on)
{
    TMixerCtrl* ctrl = MuteControl();
    if (!ctrl)
        return false;
    std::vector<int32_t> values(std::max(ValueCount(ctrl), 1));
    GetBooleanValues(ctrl, values.data(), static_cast<int>(values.size()) - 1);
    if ((values[0] != 0) == on)
        return on;
    std::fill(values.begin(), values.end(), on ? 1 : 0);
    SetBooleanValues(ctrl, values.data(), static_cast<int>(values.size()) - 1);
    return on;
}

// Takes ownership of the open device handle; the name is cut to 32 bytes unless moNoDeviceName
// blanks it.
TMixerDev::TMixerDev(TMixer* owner, std::unique_ptr<mx::Device> handle, const mx::DeviceCaps& caps,
    TMixerOptions options)
    : Owner(owner)
    , Name(options.Contains(moNoDeviceName) ? std::string() : FieldText(caps.name, 32))
    , Handle(std::move(handle))
{
}

TMixerDev::~TMixerDev()
{
    // Items and controls go first, while the device handle is still open.
    ClearAll();
    Handle.reset();
}

TMixerItem* TMixerDev::Items(int index)
{
    // Out-of-range indexes give null instead of failing.
    return index >= 0 && index < ItemCount ? ItemArray[index].get() : nullptr;
}

void TMixerDev::ClearAll()
{
    // The counts are kept equal to the vector sizes, since the loops over items and controls use
    // them.
    ControlArray.clear();
    ItemArray.clear();
    ItemCount = 0;
    ControlCount = 0;
}

void TMixerDev::AddItem(std::unique_ptr<TMixerItem> item)
{
    GrowBy(ItemArray, 4);
    ItemArray.push_back(std::move(item));
    ItemCount = static_cast<int>(ItemArray.size());
}

void TMixerDev::RemoveItem(TMixerItem* item)
{
    // Destroys the owned item with that address; an unknown pointer changes nothing.
    std::erase_if(ItemArray, [item](const auto& owned) { return owned.get() == item; });
    ItemCount = static_cast<int>(ItemArray.size());
}

void TMixerDev::AddControl(std::unique_ptr<TMixerCtrl> ctrl)
{
    GrowBy(ControlArray, 8);
    ControlArray.push_back(std::move(ctrl));
    ControlCount = static_cast<int>(ControlArray.size());
}

// A null system selects the process's current mixer system.
TMixer::TMixer(mx::MixerSystem* system)
    : m_system(system ? system : &mx::CurrentMixerSystem())
{
}

TMixer::~TMixer() { ClearDevices(); }

TMixerDev* TMixer::Devices(int index)
{
    return index >= 0 && index < DeviceCount() ? m_devices[index].get() : nullptr;
}

TMixerDev* TMixer::FirstDevice() { return Devices(0); }

int TMixer::DeviceCount() { return static_cast<int>(m_devices.size()); }

TMixerDev* TMixer::AddDevice(
    std::unique_ptr<mx::Device> handle, const mx::DeviceCaps& caps, TMixerOptions options)
{
    // The returned pointer stays valid until ClearDevices, because the vector holds unique_ptrs
    // and growing it does not move the devices.
    m_devices.push_back(CreateDevice(std::move(handle), caps, options));
    return m_devices.back().get();
}

std::unique_ptr<TMixerDev> TMixer::CreateDevice(
    std::unique_ptr<mx::Device> handle, const mx::DeviceCaps& caps, TMixerOptions options)
{
    // The Create methods are the one place where objects are built during a scan. Items and
    // controls get the mixer's current Options.
    return std::make_unique<TMixerDev>(this, std::move(handle), caps, options);
}

std::unique_ptr<TMixerItem> TMixer::CreateItem(
    TMixerDev* dev, const mx::LineInfo& info, TMixerItem* destination)
{
    return std::make_unique<TMixerItem>(dev, info, destination, Options);
}

std::unique_ptr<TMixerCtrl> TMixer::CreateControl(TMixerItem* item, const mx::ControlInfo& info)
{
    return std::make_unique<TMixerCtrl>(item, info, Options);
}

TMixerDev* TMixer::DeviceByHandle(uint32_t mixerHandle)
{
    // Devices without a handle are skipped; the first handle with a matching number wins.
    for (const auto& dev : m_devices)
        if (dev->Handle && dev->Handle->Handle() == mixerHandle)
            return dev.get();
    return nullptr;
}

void TMixer::DoControlChange(uint32_t mixerHandle, uint32_t controlId)
{
    TMixerDev* dev = DeviceByHandle(mixerHandle);
    if (!dev)
        return;
    // Finds the first control with the id and raises at most one event. An unknown device, an
    // unknown id or an unset handler does nothing.
    for (int i = 0; i < dev->ControlCount; ++i) {
        TMixerCtrl* ctrl = dev->Controls(i);
        if (ctrl->ControlId == controlId) {
            if (OnControlChange)
                OnControlChange(this, dev, ctrl->Item, ctrl);
            return;
        }
    }
}

void TMixer::DoLineChange(uint32_t mixerHandle, uint32_t lineId)
{
    TMixerDev* dev = DeviceByHandle(mixerHandle);
    if (!dev)
        return;
    // Same lookup as DoControlChange, for lines and OnLineChange.
    for (int i = 0; i < dev->ItemCount; ++i) {
        TMixerItem* item = dev->Items(i);
        if (item->LineId == lineId) {
            if (OnLineChange)
                OnLineChange(this, dev, item);
            return;
        }
    }
}

mx::ChangeHandler TMixer::GetCallbackWindow()
{
    // Captures this, so the handler must not be used after the mixer is gone. Every kind other
    // than Control is treated as a line change.
    return [this](const mx::ChangeNotice& notice) {
        if (notice.kind == mx::ChangeKind::Control)
            DoControlChange(notice.mixer, notice.id);
        else
            DoLineChange(notice.mixer, notice.id);
    };
}

void TMixer::ClearDevices() { m_devices.clear(); }

void TMixer::Scan()
{
    // Rebuilds from scratch, so pointers from an earlier scan are invalid afterwards. Devices
    // whose caps or open fail are skipped, and every device opened gets the same handler.
    ClearDevices();
    const mx::ChangeHandler callback = GetCallbackWindow();
    const uint32_t count = m_system->DeviceCount();
    for (uint32_t index = 0; index < count; ++index) {
        mx::DeviceCaps caps;
        if (m_system->GetCaps(index, &caps) != mx::kOk)
            continue;
        std::unique_ptr<mx::Device> handle;
        if (m_system->Open(index, callback, &handle) != mx::kOk || !handle)
            continue;
        TMixerDev* dev = AddDevice(std::move(handle), caps, Options);
        ScanDevice(dev, caps.destinations);
    }
}

void TMixer::ScanDevice(TMixerDev* dev, uint32_t destinations)
{
    mx::Device& mixer = *dev->Handle;
    // Adds the line's controls that pass the filter; when they cannot be read the item stays
    // without controls.
    auto addControls = [&](TMixerItem* item, const mx::LineInfo& info) {
        std::vector<mx::ControlInfo> controls;
        if (mixer.LineControls(info.lineId, &controls) != mx::kOk)
            return;
        for (auto control : controls) {
            if (!Target.ControlType.Contains(ControlTypeOfKind(control.kind)))
                continue;
            // One mute switch for all channels.
            if (ControlTypeOfKind(control.kind) == ctMute)
                control.isUniform = true;
            dev->AddControl(CreateControl(item, control));
            if (item->FirstControl < 0)
                item->FirstControl = dev->ControlCount - 1;
        }
    };

    // A failed destination read ends the device's scan; a destination whose type fails the filter
    // skips it with all its sources.
    for (uint32_t d = 0; d < destinations; ++d) {
        mx::LineInfo destinationInfo;
        if (mixer.DestinationLine(d, &destinationInfo) != mx::kOk)
            break;
        if (!Target.LineType.Contains(LineTypeOfComponent(destinationInfo.componentType)))
            continue;
        TMixerItem* destinationItem = nullptr;
        int validSources = 0;
        // s = -1 reads the destination line itself, then s walks its sources; the int64 counter
        // lets -1 and every uint32 connection count fit.
        for (int64_t s = -1; s < static_cast<int64_t>(destinationInfo.connections); ++s) {
            mx::LineInfo info;
            const uint32_t result = s < 0 ? mixer.DestinationLine(d, &info)
                                          : mixer.SourceLine(d, static_cast<uint32_t>(s), &info);
            if (result != mx::kOk)
                continue;
            if (!Target.LineType.Contains(LineTypeOfComponent(info.componentType)))
                continue;
            // Sources that report no controls are dropped unless EnableInvalidItem is set.
            if (s >= 0 && info.controls == 0 && !EnableInvalidItem)
                continue;
            auto owned = CreateItem(dev, info, s < 0 ? nullptr : destinationItem);
            TMixerItem* item = owned.get();
            dev->AddItem(std::move(owned));
            if (s < 0)
                destinationItem = item;
            if (info.controls > 0)
                addControls(item, info);
            // A source whose controls all failed the type filter is removed again after adding;
            // the rest count as valid.
            if (s >= 0) {
                if (EnableInvalidItem || item->HasControls())
                    ++validSources;
                else
                    dev->RemoveItem(item);
            }
        }
        // A destination with no kept controls and no valid source is removed too, unless
        // EnableInvalidItem is set.
        if (!EnableInvalidItem && destinationItem && !destinationItem->HasControls()
            && validSources == 0)
            dev->RemoveItem(destinationItem);
    }
}

void TMixer::Loaded()
{
    // Nothing is scanned unless AutoScan is set; then the mixer stays empty until Scan is called.
    if (AutoScan)
        Scan();
}

TMixerItem* TMixer::MainItem()
{
    // Only the first device is searched; the main item is its first speakers line, or null if it
    // has none.
    TMixerDev* dev = FirstDevice();
    if (!dev)
        return nullptr;
    for (int i = 0; i < dev->ItemCount; ++i)
        if (dev->Items(i)->LineType == dtSpeakers)
            return dev->Items(i);
    return nullptr;
}

int TMixer::GetVolume()
{
    TMixerItem* item = MainItem();
    // Each of these three returns a neutral value without a main item: -1 volume, no change, and
    // not muted.
    return item ? item->GetVolume() : -1;
}

void TMixer::SetVolume(int percent)
{
    if (TMixerItem* item = MainItem())
        item->SetVolume(percent);
}

bool TMixer::GetMute()
{
    TMixerItem* item = MainItem();
    return item && item->GetMute();
}

} // namespace ruvobox
