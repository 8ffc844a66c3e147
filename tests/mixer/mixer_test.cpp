// TMixer against the in-memory mixer: the volume, balance and mute arithmetic with its
// rounding, the scan's filtering, the value accessors' checks, the error texts and the change
// events.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "platform/dispatcher/manualdispatcher.h"
#include "platform/mixer/mixer_memory.h"
#include "ruvobox/playback/mixers.h"
#include "ruvobox/playback/mixertexts.h"

using namespace ruvobox;
namespace mx = platform::mixer;
using Memory = mx::MemoryMixerSystem;

namespace {

// Control ids that the tests use to read values and count writes on devices built by
// SpeakersDevice. On those devices the line's first control holds one level per channel and the
// second holds the single mute value.
constexpr uint32_t kVolumeId = 1;
constexpr uint32_t kMuteId = 2;

// A mixer scanned over one in-memory speakers device.
struct SpeakersFixture
{
    // Binding the system to the fixture's dispatcher keeps change notices queued until a test runs
    // them. Loaded() then scans right away, because AutoScan is on unless a test turns it off. The
    // defaults give a silent, unmuted stereo line; any extra levels passed in become further
    // channels.
    explicit SpeakersFixture(std::vector<uint32_t> volume = { 0, 0 }, bool muted = false)
        : system(&dispatcher)
    {
        device = system.AddDevice(Memory::SpeakersDevice(std::move(volume), muted));
        mixer = std::make_unique<TMixer>(&system);
        mixer->Loaded();
    }
    // Tests that call this expect the scan to have found a main item. EXPECT_NE records a failure
    // but lets the test run on.
    TMixerItem& Main()
    {
        TMixerItem* item = mixer->MainItem();
        EXPECT_NE(item, nullptr);
        return *item;
    }
    // Volume returns the raw stored levels, one per channel, so tests can compare them with exact
    // rounded numbers. Writes counts writes to a control, which shows whether an unchanged value
    // was written again.
    std::vector<uint32_t> Volume() const { return system.Values(device, kVolumeId); }
    int Writes(uint32_t control) const { return system.WriteCount(device, control); }

    // Members are constructed in this order and destroyed in reverse. The mixer therefore goes
    // before the system it was built on, and the system goes before the dispatcher it posts to.
    platform::ManualDispatcher dispatcher;
    Memory system;
    uint32_t device = 0;
    std::unique_ptr<TMixer> mixer;
};

// Every control made here starts with two zero values, matching the two channels that MakeLine
// gives each line.
Memory::Control MakeControl(uint32_t id, uint32_t kind, std::string name = "Control")
{
    Memory::Control c;
    c.info.controlId = id;
    c.info.kind = kind;
    c.info.name = std::move(name);
    c.values = { 0, 0 };
    return c;
}

// Each line made here is stereo. The component type decides whether the scan treats it as a
// destination or a source kind.
Memory::Line MakeLine(uint32_t id, uint32_t component, std::vector<Memory::Control> controls)
{
    Memory::Line line;
    line.info.lineId = id;
    line.info.componentType = component;
    line.info.channels = 2;
    line.controls = std::move(controls);
    return line;
}

} // namespace

// RoundRatio rounds numerator/denominator to the nearest integer, and exact halves go to the even
// neighbour. So 19660.5 gives 19660 and 32767.5 gives 32768, while 655.35 simply rounds down.
TEST(MixerRounding, HalvesGoToTheEvenNeighbour)
{
    struct Case
    {
        const char* name;
        int64_t numerator;
        int64_t denominator;
        int64_t expected;
    };
    // The negative half case shows that ties go to the even neighbour below zero too: -2.5 gives
    // -2, not -3.
    const Case cases[] = {
        { "30 % of 65535 is 19660.5", 30 * 65535, 100, 19660 },
        { "50 % of 65535 is 32767.5", 50 * 65535, 100, 32768 },
        { "10 % of 65535 is 6553.5", 10 * 65535, 100, 6554 },
        { "70 % of 65535 is 45874.5", 70 * 65535, 100, 45874 },
        { "1 % of 65535 is 655.35", 65535, 100, 655 },
        { "above a half", 31, 20, 2 },
        { "below a half", 29, 20, 1 },
        { "zero", 0, 7, 0 },
        { "whole", 65535 * 100, 65535, 100 },
        { "negative half", -5, 2, -2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundRatio(c.numerator, c.denominator), c.expected);
    }
    // RoundHalfEven applies the same tie rule to long doubles. Only exact halves are ties: 2.4999
    // and 2.5001 round the ordinary way, to 2 and 3.
    const struct
    {
        long double value;
        int64_t expected;
    } reals[] = { { 0.5L, 0 }, { 1.5L, 2 }, { 2.5L, 2 }, { 1638.5L, 1638 }, { 1639.5L, 1640 },
        { 2.4999L, 2 }, { 2.5001L, 3 }, { 0.49999L, 0 } };
    for (const auto& r : reals) {
        SCOPED_TRACE(static_cast<double>(r.value));
        EXPECT_EQ(RoundHalfEven(r.value), r.expected);
    }
}

// ValuesFromVolume gives the louder side percent × 65535 / 100, rounded half to even. The quieter
// side is that level scaled by BalanceRatio, so right = left × ratio below 1 and left = right /
// ratio above it.
TEST(MixerVolume, LevelsForVolumeAndRatio)
{
    struct Case
    {
        const char* name;
        uint32_t channels;
        float ratio;
        int percent;
        uint32_t left;
        uint32_t right;
    };
    // At ratio 0.25 and 10 %, the left level 6553.5 rounds to 6554. Then 6554 × 0.25 = 1638.5 ties
    // to 1638. At ratio 3 and 100 %, left is 65535 / 3 = 21845. The ratio 131071 stands for right
    // only. A mono line gets only its left level, and right is set to 0.
    const Case cases[] = {
        { "30 % centred", 2, 1.0f, 30, 19660, 19660 },
        { "50 % centred", 2, 1.0f, 50, 32768, 32768 },
        { "100 % centred", 2, 1.0f, 100, 65535, 65535 },
        { "0 % at any ratio", 2, 3.0f, 0, 0, 0 },
        { "ratio 3 at 100 %: right full", 2, 3.0f, 100, 21845, 65535 },
        { "ratio 0: right silent", 2, 0.0f, 80, 52428, 0 },
        { "right only: left 0 at 100 %", 2, 131071.0f, 100, 0, 65535 },
        { "right only: left 0 at 1 %", 2, 131071.0f, 1, 0, 655 },
        { "ratio 0.25 ties to even", 2, 0.25f, 10, 6554, 1638 },
        { "ratio 1.5", 2, 1.5f, 60, 26214, 39321 },
        { "mono line", 1, 3.0f, 30, 19660, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mx::LineInfo info;
        info.channels = c.channels;
        // The item gets no device or owner here. Only the channel count and BalanceRatio take part
        // in these calculations.
        TMixerItem item(nullptr, info, nullptr, {});
        item.BalanceRatio = c.ratio;
        // Both outputs start at 1, so each expected 0 shows the call wrote that side.
        uint32_t left = 1;
        uint32_t right = 1;
        item.ValuesFromVolume(c.percent, left, right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

// GetBalance turns the ratio into the right side's share, 100 × r / (1 + r), rounded. For example,
// 1.5 gives 150 / 2.5 = 60 and 3 gives 75. The right-only value 131071 comes out as 100.
TEST(MixerVolume, BalanceFromRatioAndRatioFromLevels)
{
    const struct
    {
        float ratio;
        int percent;
    } balances[] = { { 1.0f, 50 }, { 3.0f, 75 }, { 0.0f, 0 }, { 131071.0f, 100 },
        { 1.0f / 3.0f, 25 }, { 1.5f, 60 }, { 0.25f, 20 } };
    mx::LineInfo stereo;
    stereo.channels = 2;
    for (const auto& b : balances) {
        SCOPED_TRACE(b.percent);
        TMixerItem item(nullptr, stereo, nullptr, {});
        item.BalanceRatio = b.ratio;
        EXPECT_EQ(item.GetBalance(), b.percent);
    }

    // BalanceFromValues takes right / left as the new ratio, and a zero left level gives the
    // right-only value 131071. When the two levels sum to less than 3000, or the line is mono, the
    // stored ratio is returned unchanged. So 1499 + 1500 keeps 2.0, while 1500 + 1500 gives 1.0.
    struct Case
    {
        const char* name;
        uint32_t channels;
        uint32_t left;
        uint32_t right;
        float expected; // stored ratio 2.0 beforehand
    };
    const Case cases[] = {
        { "both sides", 2, 20000, 30000, 1.5f },
        { "left only", 2, 30000, 0, 0.0f },
        { "right only", 2, 0, 30000, 131071.0f },
        { "sum 2999 keeps the ratio", 2, 1499, 1500, 2.0f },
        { "sum 3000 takes it", 2, 1500, 1500, 1.0f },
        { "both at 1000 keeps it", 2, 1000, 1000, 2.0f },
        { "mono keeps it", 1, 30000, 0, 2.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mx::LineInfo info;
        info.channels = c.channels;
        TMixerItem item(nullptr, info, nullptr, {});
        item.BalanceRatio = 2.0f;
        EXPECT_FLOAT_EQ(item.BalanceFromValues(c.left, c.right), c.expected);
    }
}

// GetVolume rounds the louder level back to a percent, so the rounded write reads back as asked.
// 19660 / 65535 × 100 ≈ 29.9993 gives 30, and 32768 gives about 50.0008, which is 50.
TEST(MixerVolume, ThirtyPercentWritesBothChannelsAndReadsBack)
{
    SpeakersFixture f;
    f.mixer->SetVolume(30);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 19660, 19660 }));
    EXPECT_EQ(f.mixer->GetVolume(), 30);
    f.mixer->SetVolume(50);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 32768, 32768 }));
    EXPECT_EQ(f.mixer->GetVolume(), 50);
}

// Percents above 100 are treated as 100 and those below 0 as 0, giving full and silent levels.
TEST(MixerVolume, PercentOutsideTheRangeIsClamped)
{
    SpeakersFixture f;
    f.mixer->SetVolume(150);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 65535, 65535 }));
    f.mixer->SetVolume(-20);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 0, 0 }));
}

// SetBalance keeps the current volume on the louder side and scales the other side. For instance,
// 75 % becomes ratio 3, so at full volume left is 65535 / 3 = 21845. At 30 % with balance 25,
// right is 19660 / 3 ≈ 6553. Out-of-range balances are clamped, which is why GetVolume and
// GetBalance read back unchanged.
TEST(MixerVolume, BalanceKeepsTheVolumeOnTheLouderSide)
{
    struct Case
    {
        const char* name;
        int volume;
        int balance;
        std::vector<uint32_t> levels;
        int balanceShown;
    };
    const Case cases[] = {
        { "75 % at full volume", 100, 75, { 21845, 65535 }, 75 },
        { "0 % silences the right", 60, 0, { 39321, 0 }, 0 },
        { "100 % silences the left", 60, 100, { 0, 39321 }, 100 },
        { "50 % centres", 60, 50, { 39321, 39321 }, 50 },
        { "25 % at 30 %", 30, 25, { 19660, 6553 }, 25 },
        { "below 0 is 0", 40, -10, { 26214, 0 }, 0 },
        { "above 100 is 100", 40, 130, { 0, 26214 }, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakersFixture f;
        f.mixer->SetVolume(c.volume);
        f.Main().SetBalance(c.balance);
        EXPECT_EQ(f.Volume(), c.levels);
        EXPECT_EQ(f.mixer->GetVolume(), c.volume);
        EXPECT_EQ(f.Main().GetBalance(), c.balanceShown);
    }
}

// 1000 / 65535 × 100 ≈ 1.53 reads as volume 2. The levels sum to 2000, below the 3000 threshold,
// so reading leaves the stored ratio 3 and the balance of 75 in place.
TEST(MixerVolume, QuietLevelsLeaveTheStoredBalance)
{
    SpeakersFixture f({ 1000, 1000 });
    f.Main().BalanceRatio = 3.0f;
    EXPECT_EQ(f.mixer->GetVolume(), 2);
    EXPECT_FLOAT_EQ(f.Main().BalanceRatio, 3.0f);
    EXPECT_EQ(f.Main().GetBalance(), 75);
}

// Reading the volume takes right / left as the new ratio only when it differs from the stored one
// by more than 0.1 %. 30027 / 10000 is 0.09 % off 3 and is ignored, while 30033 / 10000 is 0.11 %
// off and is taken. The rounded levels 19660 / 6553 of ratio 3 also count as unchanged.
TEST(MixerVolume, ReadingTakesTheRatioOnlyWhenItMovedMoreThanATenthOfAPercent)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> levels;
        float expected; // stored 3.0 beforehand
    };
    const Case cases[] = {
        { "rounded levels of ratio 3 keep it", { 6553, 19660 }, 3.0f },
        { "0.09 % off keeps it", { 10000, 30027 }, 3.0f },
        { "0.11 % off takes it", { 10000, 30033 }, 3.0033f },
        { "centred takes 1", { 20000, 20000 }, 1.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakersFixture f(c.levels);
        f.Main().BalanceRatio = 3.0f;
        f.mixer->GetVolume();
        EXPECT_FLOAT_EQ(f.Main().BalanceRatio, c.expected);
    }

    // With moNoBalanceAutoUpdate the ratio is never taken from the levels. Centred levels leave
    // 3.0 in place, and the volume still reads 20000 / 65535 ≈ 30.5 %, shown as 31.
    SpeakersFixture fixed({ 20000, 20000 });
    fixed.mixer->Options.Include(moNoBalanceAutoUpdate);
    fixed.Main().BalanceRatio = 3.0f;
    EXPECT_EQ(fixed.mixer->GetVolume(), 31);
    EXPECT_FLOAT_EQ(fixed.Main().BalanceRatio, 3.0f);
}

// 19660 is already what 30 % gives, so nothing is written. The first 31 % write changes the level,
// and repeating it matches the stored level and is skipped.
TEST(MixerVolume, SettingTheVolumeThatIsSetWritesNothing)
{
    SpeakersFixture f({ 19660, 19660 });
    f.mixer->SetVolume(30);
    EXPECT_EQ(f.Writes(kVolumeId), 0);
    f.mixer->SetVolume(31);
    EXPECT_EQ(f.Writes(kVolumeId), 1);
    f.mixer->SetVolume(31);
    EXPECT_EQ(f.Writes(kVolumeId), 1);
}

// Only the first two channels are volume-managed. Levels on channels three and up are written back
// unchanged.
TEST(MixerVolume, FurtherChannelsKeepTheirLevels)
{
    SpeakersFixture f({ 100, 200, 300, 400, 500, 600 });
    f.mixer->SetVolume(30);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 19660, 19660, 300, 400, 500, 600 }));
}

// A uniform control stores one value for every channel. It reads as left only, with right 0, so
// 40000 / 65535 gives 61 %. Writing likewise stores a single value. The first device added here is
// addressed as device 0.
TEST(MixerVolume, UniformVolumeControlReadsAsLeftOnly)
{
    auto spec = Memory::SpeakersDevice({ 40000, 40000 }, false);
    spec.destinations[0].line.controls[0].info.isUniform = true;
    spec.destinations[0].line.controls[0].values = { 40000 };
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    system.AddDevice(spec);
    TMixer mixer(&system);
    mixer.Loaded();
    uint32_t left = 1;
    uint32_t right = 1;
    mixer.MainItem()->ReadVolumeValues(left, right);
    EXPECT_EQ(left, 40000u);
    EXPECT_EQ(right, 0u);
    EXPECT_EQ(mixer.GetVolume(), 61);
    mixer.SetVolume(30);
    EXPECT_EQ(system.Values(0, kVolumeId), (std::vector<uint32_t> { 19660 }));
}

// SetMute writes only when the requested state differs from the stored one. The mute value is
// stored as 0 or 1. In every call here the return value equals the state asked for.
TEST(MixerMute, SetsAndReadsAndWritesOnlyAChange)
{
    SpeakersFixture f({ 0, 0 }, true);
    EXPECT_TRUE(f.mixer->GetMute());
    EXPECT_TRUE(f.Main().SetMute(true));
    EXPECT_EQ(f.Writes(kMuteId), 0);
    EXPECT_FALSE(f.Main().SetMute(false));
    EXPECT_EQ(f.Writes(kMuteId), 1);
    EXPECT_EQ(f.system.Values(f.device, kMuteId), (std::vector<uint32_t> { 0 }));
    EXPECT_FALSE(f.mixer->GetMute());
    EXPECT_TRUE(f.Main().SetMute(true));
    EXPECT_TRUE(f.mixer->GetMute());
}

// With no devices, GetVolume answers -1, GetMute answers false, and SetVolume does nothing without
// raising.
TEST(MixerMain, WithoutDevicesOrSpeakersThereIsNothingToDo)
{
    platform::ManualDispatcher dispatcher;
    Memory empty(&dispatcher);
    TMixer none(&empty);
    none.Loaded();
    EXPECT_EQ(none.DeviceCount(), 0);
    EXPECT_EQ(none.MainItem(), nullptr);
    EXPECT_EQ(none.GetVolume(), -1);
    EXPECT_FALSE(none.GetMute());
    none.SetVolume(50);

    // Adding dtHeadphones to the target keeps the headphones line as an item. The main item is
    // still absent, because only a speakers destination becomes one.
    Memory headphones(&dispatcher);
    auto spec = Memory::SpeakersDevice({ 1, 1 }, false);
    spec.destinations[0].line.info.componentType = mx::component::kDestHeadphones;
    headphones.AddDevice(spec);
    TMixer mixer(&headphones);
    mixer.Target.LineType.Include(dtHeadphones);
    mixer.Loaded();
    ASSERT_EQ(mixer.DeviceCount(), 1);
    EXPECT_EQ(mixer.FirstDevice()->ItemCount, 1);
    EXPECT_EQ(mixer.MainItem(), nullptr);
    EXPECT_EQ(mixer.GetVolume(), -1);
}

// After the volume control is erased, the mute control is the line's only one. Volume calls then
// report -1 or do nothing, while mute still reads from the device.
TEST(MixerMain, ItemWithoutVolumeControl)
{
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    auto spec = Memory::SpeakersDevice({ 1, 1 }, true);
    spec.destinations[0].line.controls.erase(spec.destinations[0].line.controls.begin());
    system.AddDevice(spec);
    TMixer mixer(&system);
    mixer.Loaded();
    TMixerItem* item = mixer.MainItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->HasVolume());
    EXPECT_TRUE(item->HasMute());
    EXPECT_EQ(mixer.GetVolume(), -1);
    mixer.SetVolume(40);
    item->SetBalance(70);
    EXPECT_TRUE(mixer.GetMute());
}

// Component and control kinds outside the known ranges map to ltUnknown and ctUnknown. Set bits
// follow each enumerator's position in its enum, so dtSpeakers is bit 16 and ctMute is bit 25.
TEST(MixerScan, MapsComponentAndControlKinds)
{
    using namespace mx::component;
    const std::pair<uint32_t, TMixerLineType> lines[] = { { kSourceUndefined, ltUndefined },
        { kSourceCompactDisc, ltCompactDisk }, { kSourceWaveOut, ltWaveOut },
        { kSourceAnalog, ltAnalog }, { kSourceAnalog + 1, ltUnknown },
        { kDestUndefined, dtUndefined }, { kDestSpeakers, dtSpeakers }, { kDestVoiceIn, dtVoiceIn },
        { kDestVoiceIn + 1, ltUnknown }, { 0xFFFFFFFF, ltUnknown } };
    for (const auto& [component, type] : lines) {
        SCOPED_TRACE(component);
        EXPECT_EQ(LineTypeOfComponent(component), type);
    }
    const std::pair<uint32_t, TMixerControlType> controls[] = { { mx::kCustom, ctCustom },
        { mx::kVolume, ctVolume }, { mx::kMute, ctMute }, { mx::kStereoEnhance, ctStereoEnh },
        { mx::kMilliTime, ctMilliTime }, { 0, ctUnknown }, { mx::kMilliTime + 1, ctUnknown } };
    for (const auto& [kind, type] : controls) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(ControlTypeOfKind(kind), type);
    }
    EXPECT_EQ((TMixerLineTypes { ltUndefined, dtSpeakers }).Bits(), (1u << 0) | (1u << 16));
    EXPECT_EQ((TMixerControlTypes { ctVolume, ctMute }).Bits(), (1u << 5) | (1u << 25));
}

// The scan keeps only controls whose type is in Target.ControlType. It drops a source line left
// with no such control, and drops a destination only when neither it nor any of its sources kept
// one.
TEST(MixerScan, KeepsTheLinesAndControlsOfTheTarget)
{
    using namespace mx::component;
    Memory::DeviceSpec spec;
    spec.caps.name = "Card";
    Memory::Destination speakers;
    speakers.line = MakeLine(100, kDestSpeakers,
        { MakeControl(1, mx::kVolume, "Vol"), MakeControl(2, mx::kPeakMeter),
            MakeControl(3, mx::kMute, "Mute"), MakeControl(4, mx::kBass, "Bass") });
    speakers.sources = {
        MakeLine(101, kSourceWaveOut, { MakeControl(5, mx::kVolume, "Wave") }),
        MakeLine(102, kSourceMicrophone, { MakeControl(6, mx::kVolume, "Mic") }), // not targeted
        MakeLine(103, kSourceCompactDisc, {}), // no controls
        MakeLine(104, kSourceLine, { MakeControl(7, mx::kPeakMeter) }), // none targeted
    };
    Memory::Destination recording;
    recording.line = MakeLine(200, kDestWaveIn, {});
    recording.sources = { MakeLine(201, kSourceLine, { MakeControl(8, mx::kTreble) }) };
    Memory::Destination monitor; // not targeted
    monitor.line = MakeLine(300, kDestMonitor, { MakeControl(9, mx::kVolume) });
    Memory::Destination emptyDestination; // no controls, no sources left: dropped
    emptyDestination.line = MakeLine(400, kDestSpeakers, {});
    spec.destinations = { speakers, recording, monitor, emptyDestination };

    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    system.AddDevice(spec);
    TMixer mixer(&system);
    // Assigning the set replaces the default control types for this mixer; line types stay at
    // their defaults.
    mixer.Target.ControlType = { ctVolume, ctMute, ctBass, ctTreble };
    mixer.Loaded();
    ASSERT_EQ(mixer.DeviceCount(), 1);
    TMixerDev* dev = mixer.FirstDevice();
    EXPECT_EQ(dev->Name, "Card");

    // Items follow scan order: each destination, then its kept sources.
    std::vector<uint32_t> lineIds;
    for (int i = 0; i < dev->ItemCount; ++i)
        lineIds.push_back(dev->Items(i)->LineId);
    // The recording destination stays because one of its sources has a control.
    EXPECT_EQ(lineIds, (std::vector<uint32_t> { 100, 101, 200, 201 }));
    // Asking for an index one past the last item gives null rather than raising.
    EXPECT_EQ(dev->Items(dev->ItemCount), nullptr);

    // Controls form one list per device in item order. Each item's FirstControl indexes into it,
    // so main starts at 0 and wave at 3, after ids 1, 3 and 4.
    std::vector<uint32_t> controlIds;
    for (int i = 0; i < dev->ControlCount; ++i)
        controlIds.push_back(dev->Controls(i)->ControlId);
    EXPECT_EQ(controlIds, (std::vector<uint32_t> { 1, 3, 4, 5, 8 }));

    TMixerItem* main = mixer.MainItem();
    ASSERT_EQ(main, dev->Items(0));
    EXPECT_EQ(main->FirstControl, 0);
    // A destination item has no Destination pointer; each source item points at the destination it
    // belongs to.
    EXPECT_EQ(main->Destination, nullptr);
    EXPECT_EQ(main->DestinationType(), dtSpeakers);
    EXPECT_EQ(main->VolumeControl()->ControlId, 1u);
    EXPECT_EQ(main->MuteControl()->ControlId, 3u);
    EXPECT_TRUE(main->MuteControl()->Flags.Contains(mcfUniform));
    EXPECT_FALSE(main->VolumeControl()->Flags.Contains(mcfUniform));
    // FindControl searches only the item's own controls, starting at the given offset within them.
    // Volume is the item's first control, so a search from offset 1 misses it.
    EXPECT_EQ(main->FindControl({ ctBass }, 0)->ControlId, 4u);
    EXPECT_EQ(main->FindControl({ ctVolume }, 1), nullptr); // from the second control on
    EXPECT_EQ(main->FindControl({ ctTreble }, 0), nullptr); // 8 belongs to another item

    TMixerItem* wave = dev->Items(1);
    EXPECT_EQ(wave->Destination, main);
    EXPECT_EQ(wave->DestinationType(), dtSpeakers);
    EXPECT_EQ(wave->LineType, ltWaveOut);
    EXPECT_EQ(wave->FirstControl, 3);
    EXPECT_FALSE(wave->HasMute());
    TMixerItem* recordingItem = dev->Items(2);
    EXPECT_FALSE(recordingItem->HasControls());
    EXPECT_EQ(dev->Items(3)->DestinationType(), dtWaveIn);
    // DestinationNumber is the index of the destination among the device's destinations, and the
    // recording one is second.
    EXPECT_EQ(dev->Items(3)->DestinationNumber, 1u);
}

// A line with no controls at all is dropped unless EnableInvalidItem is set. With it, both lines
// stay, and the main item exists but answers -1 for the volume.
TEST(MixerScan, InvalidItemsAreKeptWhenAsked)
{
    using namespace mx::component;
    Memory::DeviceSpec spec;
    Memory::Destination speakers;
    speakers.line = MakeLine(100, kDestSpeakers, {});
    speakers.sources = { MakeLine(101, kSourceWaveOut, {}) };
    spec.destinations = { speakers };
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    system.AddDevice(spec);

    TMixer strict(&system);
    strict.Loaded();
    EXPECT_EQ(strict.FirstDevice()->ItemCount, 0);
    EXPECT_EQ(strict.MainItem(), nullptr);

    TMixer lenient(&system);
    lenient.EnableInvalidItem = true;
    lenient.Loaded();
    EXPECT_EQ(lenient.FirstDevice()->ItemCount, 2);
    ASSERT_NE(lenient.MainItem(), nullptr);
    EXPECT_FALSE(lenient.MainItem()->HasControls());
    EXPECT_EQ(lenient.GetVolume(), -1);
}

// A failing device or line call makes the scan skip what that call concerns without raising. A
// caps or open failure leaves the device out and unopened. A failure on the destination's info or
// controls keeps the device open but gives it no main item.
TEST(MixerScan, FailingCallsSkipWhatTheyConcern)
{
    using namespace mx::component;
    struct Case
    {
        const char* name;
        void (*spoil)(Memory::DeviceSpec&);
        int devices;
        bool hasMain;
        bool mainHasControls;
    };
    const Case cases[] = {
        { "caps", [](Memory::DeviceSpec& s) { s.capsResult = mx::kNoDriver; }, 0, false, false },
        { "open", [](Memory::DeviceSpec& s) { s.openResult = mx::kNoMemory; }, 0, false, false },
        { "destination",
            [](Memory::DeviceSpec& s) { s.destinations[0].line.infoResult = mx::kInvalidLine; }, 1,
            false, false },
        { "controls of the destination",
            [](Memory::DeviceSpec& s) { s.destinations[0].line.controlsResult = mx::kInvalidLine; },
            1, false, false },
        { "nothing", [](Memory::DeviceSpec&) {}, 1, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualDispatcher dispatcher;
        Memory system(&dispatcher);
        auto spec = Memory::SpeakersDevice({ 5, 5 }, false);
        c.spoil(spec);
        system.AddDevice(spec);
        TMixer mixer(&system);
        EXPECT_NO_THROW(mixer.Loaded());
        EXPECT_EQ(mixer.DeviceCount(), c.devices);
        EXPECT_EQ(mixer.MainItem() != nullptr, c.hasMain);
        if (mixer.MainItem()) {
            EXPECT_EQ(mixer.MainItem()->HasControls(), c.mainHasControls);
        }
        // OpenCount matches the device count, so each kept device stays open after the scan.
        EXPECT_EQ(system.OpenCount(), c.devices);
    }
}

// With AutoScan off, Loaded leaves the device list empty until Scan is called. A second Scan
// closes the devices before reopening them, so two stay open, not four. Destroying the mixer
// closes them all.
TEST(MixerScan, RescanAndDestructionCloseTheDevices)
{
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    system.AddDevice(Memory::SpeakersDevice({ 5, 5 }, false));
    system.AddDevice(Memory::SpeakersDevice({ 7, 7 }, false));
    {
        TMixer mixer(&system);
        mixer.AutoScan = false;
        mixer.Loaded();
        EXPECT_EQ(mixer.DeviceCount(), 0);
        mixer.Scan();
        EXPECT_EQ(system.OpenCount(), 2);
        mixer.Scan();
        EXPECT_EQ(system.OpenCount(), 2);
        EXPECT_EQ(mixer.DeviceCount(), 2);
        EXPECT_EQ(mixer.Devices(2), nullptr);
        // The main item is the first device's.
        EXPECT_EQ(mixer.MainItem()->Owner, mixer.FirstDevice());
    }
    EXPECT_EQ(system.OpenCount(), 0);
}

// Short names are cut to the 16-byte field. A double-byte character whose second byte would fall
// past the field is dropped whole, and a name also ends at its first NUL.
TEST(MixerScan, NamesAreCutToTheirFieldsWithoutHalfCharacters)
{
    // "音量" is 0x89 0xB9 0x97 0xCA: a cut after 0x89 must drop it.
    const std::string kanji = "\x89\xB9\x97\xCA";
    struct Case
    {
        const char* name;
        std::string text;
        std::string shortExpected; // a 16-byte field
    };
    // In the look-alike case, bytes 15 and 16 form one character. Pairing must run from the start
    // of the name, because the 16th byte alone would look like a lead byte.
    const Case cases[] = {
        { "short", "Vol", "Vol" },
        { "cut at 16", "0123456789abcdefXYZ", "0123456789abcdef" },
        { "double byte split", "012345678901234" + kanji, "012345678901234" },
        { "double byte whole", "0123456789abcd" + kanji, "0123456789abcd\x89\xB9" },
        { "trail byte that looks like a lead byte", "01234567890123\x83\x83" + kanji,
            "01234567890123\x83\x83" },
        { "up to the first NUL", std::string("ab\0cd", 5), "ab" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualDispatcher dispatcher;
        Memory system(&dispatcher);
        auto spec = Memory::SpeakersDevice({ 5, 5 }, false);
        spec.destinations[0].line.info.shortName = c.text;
        spec.destinations[0].line.controls[0].info.shortName = c.text;
        system.AddDevice(spec);
        TMixer mixer(&system);
        mixer.Loaded();
        EXPECT_EQ(mixer.MainItem()->ShortName, c.shortExpected);
        EXPECT_EQ(mixer.MainItem()->VolumeControl()->ShortName, c.shortExpected);
    }
}

// Each moNo option leaves its name empty, or leaves Bounds or Metrics without a value. Without
// options, the volume control's upper bound is 0xFFFF.
TEST(MixerScan, OptionsLeaveNamesBoundsAndMetricsOut)
{
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    auto spec = Memory::SpeakersDevice({ 5, 5 }, false);
    spec.destinations[0].line.info.targetName = "Target";
    system.AddDevice(spec);

    TMixer plain(&system);
    plain.Loaded();
    TMixerItem* item = plain.MainItem();
    EXPECT_EQ(plain.FirstDevice()->Name, "Memory Mixer");
    EXPECT_EQ(item->Name, "Speakers");
    EXPECT_EQ(item->TargetName, "Target");
    EXPECT_EQ(item->VolumeControl()->Name, "Master Volume");
    ASSERT_TRUE(item->VolumeControl()->Bounds.has_value());
    EXPECT_EQ((*item->VolumeControl()->Bounds)[1], 0xFFFFu);
    EXPECT_TRUE(item->VolumeControl()->Metrics.has_value());

    TMixer bare(&system);
    // Assigning the option set replaces any options held before.
    bare.Options = { moNoDeviceName, moNoLineName, moNoLineShortName, moNoControlName,
        moNoControlShortName, moNoTargetName, moNoControlBounds, moNoControlMetrics };
    bare.Loaded();
    item = bare.MainItem();
    EXPECT_EQ(bare.FirstDevice()->Name, "");
    EXPECT_EQ(item->Name, "");
    EXPECT_EQ(item->ShortName, "");
    EXPECT_EQ(item->TargetName, "");
    EXPECT_EQ(item->VolumeControl()->Name, "");
    EXPECT_EQ(item->VolumeControl()->ShortName, "");
    EXPECT_FALSE(item->VolumeControl()->Bounds.has_value());
    EXPECT_FALSE(item->VolumeControl()->Metrics.has_value());
}

// Known codes map to fixed texts. Any other code gives the unknown text followed by the code in
// decimal, up to the largest 32-bit value. EMixerError carries the same text as MixerErrorText
// when no control is given.
TEST(MixerErrors, MessageForEachCode)
{
    const std::pair<uint32_t, std::string> cases[] = {
        { 2, kMixerErrBadDeviceId },
        { 5, kMixerErrInvalidHandle },
        { 6, kMixerErrNoDriver },
        { 7, kMixerErrNoMemory },
        { 10, kMixerErrInvalidFlag },
        { 11, kMixerErrInvalidParameter },
        { 1024, kMixerErrInvalidLine },
        { 1025, kMixerErrInvalidControl },
        { 1, std::string(kMixerErrUnknown) + "1" },
        { 4294967295u, std::string(kMixerErrUnknown) + "4294967295" },
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(MixerErrorText(code, nullptr), text);
        EXPECT_EQ(EMixerError(code, nullptr).what(), text);
    }
}

// A failing control call raises EMixerError with the failure code and the control. The control's
// name is added to the message in parentheses, unlike the silent -1 when a control is absent.
// GetVolume and SetBalance raise too, since both read the volume levels.
TEST(MixerErrors, DeviceFailuresRaiseWithTheControlsName)
{
    SpeakersFixture f({ 5, 5 });
    f.system.Spec(f.device).destinations[0].line.controls[0].result = mx::kNoDriver;
    try {
        f.mixer->SetVolume(40);
        FAIL() << "no error raised";
    } catch (const EMixerError& e) {
        EXPECT_EQ(e.Code, 6u);
        EXPECT_EQ(e.Ctrl, f.Main().VolumeControl());
        EXPECT_EQ(std::string(e.what()), std::string(kMixerErrNoDriver) + "(Master Volume)");
    }
    EXPECT_THROW(f.mixer->GetVolume(), EMixerError);
    EXPECT_THROW(f.Main().SetBalance(20), EMixerError);
    // An unrecognised result such as 77 still raises, using the unknown text and the number.
    f.system.Spec(f.device).destinations[0].line.controls[1].result = static_cast<mx::Result>(77);
    try {
        f.mixer->GetMute();
        FAIL() << "no error raised";
    } catch (const EMixerError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(kMixerErrUnknown) + "77(Master Mute)");
    }
}

// Each value accessor checks its request before touching the device, and raises code 11 naming the
// control on a mismatch. Mismatches include the wrong value kind, list texts on a non-list
// control, a buffer too small for the values, and a control from another line. The count argument
// is the highest index, so 0 means one slot and -1 none.
TEST(MixerAccessors, ChecksRaiseInvalidParameter)
{
    SpeakersFixture f({ 5, 6 });
    using namespace mx::component;
    f.system.Spec(f.device).destinations[0].sources
        = { MakeLine(9, kSourceWaveOut, { MakeControl(7, mx::kVolume, "Wave") }) };
    // The rescan rebuilds the items, so the item and control pointers are taken only after it.
    f.mixer->Scan();
    TMixerItem& main = f.Main();
    TMixerCtrl* volume = main.VolumeControl();
    TMixerCtrl* mute = main.MuteControl();
    TMixerCtrl* wave = f.mixer->FirstDevice()->Items(1)->VolumeControl();
    ASSERT_NE(wave, nullptr);
    uint32_t u[4] = {};
    int32_t s[4] = {};
    TMixerListText texts[2];
    struct Case
    {
        const char* name;
        std::function<void()> call;
        TMixerCtrl* ctrl;
    };
    const Case cases[] = {
        { "boolean getter on volume", [&] { main.GetBooleanValues(volume, s, 3); }, volume },
        { "signed getter on volume", [&] { main.GetSignedValues(volume, s, 3); }, volume },
        { "signed setter on mute", [&] { main.SetSignedValues(mute, s, 3); }, mute },
        { "unsigned setter on mute", [&] { main.SetUnsignedValues(mute, u, 3); }, mute },
        { "list texts of volume", [&] { main.GetListTexts(volume, texts, 1); }, volume },
        { "clearing list texts of mute", [&] { main.ClearListTexts(mute, texts, 1); }, mute },
        { "buffer of one for two channels", [&] { main.GetUnsignedValues(volume, u, 0); }, volume },
        { "empty buffer", [&] { main.GetBooleanValues(mute, s, -1); }, mute },
        { "control of another line", [&] { main.GetUnsignedValues(wave, u, 3); }, wave },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error raised";
        } catch (const EMixerError& e) {
            EXPECT_EQ(e.Code, 11u);
            EXPECT_EQ(e.Ctrl, c.ctrl);
            EXPECT_EQ(std::string(e.what()),
                std::string(kMixerErrInvalidParameter) + "(" + c.ctrl->Name + ")");
        }
    }
    // No rejected call wrote anything to the device.
    EXPECT_EQ(f.Writes(kVolumeId), 0);
    EXPECT_EQ(f.Writes(kMuteId), 0);

    // A larger buffer is cleared past the values read.
    uint32_t big[4] = { 9, 9, 9, 9 };
    // The highest index 3 gives four slots. The two channel levels fill the first two, and the
    // rest are set to 0.
    main.GetUnsignedValues(volume, big, 3);
    EXPECT_EQ(std::vector<uint32_t>(big, big + 4), (std::vector<uint32_t> { 5, 6, 0, 0 }));
    EXPECT_EQ(main.ValueCount(volume), 2);
    EXPECT_EQ(main.ValueCount(mute), 1);
}

// For a multiple-item list control, ValueCount is multipleItems, here 3, and the boolean accessors
// read and write one value per list entry. Each list text carries its name and a Param1 value.
// ClearListTexts empties the names in the given range.
TEST(MixerAccessors, MultipleListControlReadsItsTexts)
{
    using namespace mx::component;
    Memory::Control mux = MakeControl(5, mx::kMux, "Source");
    mux.info.isMultiple = true;
    mux.info.isUniform = true;
    mux.info.multipleItems = 3;
    mux.values = { 0, 1, 0 };
    mux.texts = { { 1, 0, "Line" }, { 2, 0, "Mic" }, { 3, 0, "CD" } };
    Memory::DeviceSpec spec;
    Memory::Destination in;
    in.line = MakeLine(100, kDestWaveIn, { mux });
    spec.destinations = { in };
    platform::ManualDispatcher dispatcher;
    Memory system(&dispatcher);
    system.AddDevice(spec);
    TMixer mixer(&system);
    // Only the list type is targeted, so the list control is the line's only control and the line
    // is kept as item 0.
    mixer.Target.ControlType = { ctMux };
    mixer.Loaded();
    TMixerItem* item = mixer.FirstDevice()->Items(0);
    TMixerCtrl* ctrl = item->FindControl({ ctMux }, 0);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(item->ValueCount(ctrl), 3);
    int32_t selected[3] = {};
    item->GetBooleanValues(ctrl, selected, 2);
    EXPECT_EQ(std::vector<int32_t>(selected, selected + 3), (std::vector<int32_t> { 0, 1, 0 }));
    TMixerListText texts[3];
    item->GetListTexts(ctrl, texts, 2);
    EXPECT_EQ(texts[1].Name, "Mic");
    EXPECT_EQ(texts[2].Param1, 3u);
    item->ClearListTexts(ctrl, texts, 2);
    EXPECT_EQ(texts[1].Name, "");
    const int32_t choose[3] = { 0, 0, 1 };
    item->SetBooleanValues(ctrl, choose, 2);
    EXPECT_EQ(system.Values(0, 5), (std::vector<uint32_t> { 0, 0, 1 }));
}

// A TMixer built without a system uses the process's current mixer system. With the variable set
// to "null", that system has no devices, so there is no main item and the volume reads -1.
// InstallMixerSystem replaces it for mixers built afterwards, and passing nullptr brings back the
// empty default.
TEST(MixerMain, PlaybackAwayFromTheServerLeavesTheServerAlone)
{
    // The first use of the process's mixer system in this program.
    setenv("RUVOBOX_AUDIO", "null", 1);
    EXPECT_EQ(mx::CurrentMixerSystem().DeviceCount(), 0u);
    TMixer mixer;
    mixer.Loaded();
    EXPECT_EQ(mixer.MainItem(), nullptr);
    EXPECT_EQ(mixer.GetVolume(), -1);

    Memory installed;
    installed.AddDevice(Memory::SpeakersDevice({ 5, 5 }, false));
    mx::InstallMixerSystem(&installed);
    EXPECT_EQ(&mx::CurrentMixerSystem(), &installed);
    TMixer other;
    other.Loaded();
    EXPECT_NE(other.MainItem(), nullptr);
    mx::InstallMixerSystem(nullptr);
    EXPECT_EQ(mx::CurrentMixerSystem().DeviceCount(), 0u);
    unsetenv("RUVOBOX_AUDIO");
}

// Outside changes reach the mixer only when the dispatcher runs its pending work. A control change
// then becomes OnControlChange with the mixer, device, item and control. A line change becomes
// OnLineChange for the matching item, and an id that matches no item raises no event.
TEST(MixerEvents, ChangesArriveOnTheDispatcherAsControlAndLineEvents)
{
    SpeakersFixture f({ 5, 5 });
    std::vector<std::pair<TMixerItem*, TMixerCtrl*>> controls;
    std::vector<TMixerItem*> lines;
    f.mixer->OnControlChange
        = [&](TMixer* sender, TMixerDev* dev, TMixerItem* item, TMixerCtrl* ctrl) {
              EXPECT_EQ(sender, f.mixer.get());
              EXPECT_EQ(dev, f.mixer->FirstDevice());
              controls.emplace_back(item, ctrl);
          };
    f.mixer->OnLineChange = [&](TMixer*, TMixerDev*, TMixerItem* item) { lines.push_back(item); };
    f.system.ChangeFromOutside(f.device, kMuteId, { 1 });
    f.system.NotifyLineChange(f.device, 0xFFFF0000);
    f.system.NotifyLineChange(f.device, 12345); // no such line
    EXPECT_TRUE(controls.empty()); // not before the dispatcher runs them
    f.dispatcher.RunPending();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].first, &f.Main());
    EXPECT_EQ(controls[0].second, f.Main().MuteControl());
    EXPECT_EQ(lines, (std::vector<TMixerItem*> { &f.Main() }));
}

// A notice already queued for a mixer that has since been destroyed is discarded when the
// dispatcher runs it, so no handler is called.
TEST(MixerEvents, NoticesQueuedForAMixerThatIsGoneAreDropped)
{
    SpeakersFixture f({ 5, 5 });
    int calls = 0;
    f.mixer->OnControlChange = [&](TMixer*, TMixerDev*, TMixerItem*, TMixerCtrl*) { ++calls; };
    f.system.ChangeFromOutside(f.device, kVolumeId, { 9, 9 });
    ASSERT_EQ(f.dispatcher.PendingCount(), 1u);
    f.mixer.reset();
    f.dispatcher.RunPending();
    EXPECT_EQ(calls, 0);
}
