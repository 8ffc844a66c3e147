// The window side of the mixer over the in-memory mixer: what the three controls show at
// creation and after outside changes, what their handlers write, the MixerUpdating guard, and
// a jukebox without a usable mixer.

#include <memory>

#include <gtest/gtest.h>

#include "platform/dispatcher/manualdispatcher.h"
#include "platform/mixer/mixer_memory.h"
#include "ruvobox/playback/mixerpanel.h"

using namespace ruvobox;
namespace mx = platform::mixer;
using Memory = mx::MemoryMixerSystem;

namespace {

// Control ids of the in-memory speakers line: volume is 1 and mute is 2. Writes counts writes to
// these two only.
constexpr uint32_t kVolumeId = 1;
constexpr uint32_t kMuteId = 2;

// The three controls. Like the window's controls, a value set by the program can be made to
// call the control's change handler (a standard track bar and a check box report every
// change, whoever made it).
class FakeHost : public TMixerPanelHost
{
public:
    int VolumePosition() override { return volume; }
    // Each setter counts itself in shown. With echoes on, it also calls the panel's handler for
    // that control, as the window's controls would, so a display that writes values back can be
    // caught.
    void SetVolumePosition(int position) override
    {
        volume = position;
        ++shown;
        if (panel && echoes)
            panel->TrackBarVolumeChangedValue();
    }
    int BalancePosition() override { return balance; }
    void SetBalancePosition(int position) override
    {
        balance = position;
        ++shown;
        if (panel && echoes)
            panel->TrackBarBalanceChange();
    }
    bool MuteChecked() override { return mute; }
    void SetMuteChecked(bool checked) override
    {
        mute = checked;
        ++shown;
        if (panel && echoes)
            panel->CheckBoxMuteClick();
    }

    // The controls start at the panel's design values, which the no-mixer test expects them to
    // keep (30, 0, unchecked).
    int volume = kVolumeDesignValue;
    int balance = kBalanceDesignValue;
    bool mute = kMuteDesignValue;
    int shown = 0;
    // Off by default, so the only writes are the handler calls a test makes itself.
    bool echoes = false;
    TMixerPanel* panel = nullptr;
};

struct PanelFixture
{
    explicit PanelFixture(std::vector<uint32_t> volume, bool muted = false)
        : system(&dispatcher)
    {
        device = system.AddDevice(Memory::SpeakersDevice(std::move(volume), muted));
        Start();
    }
    explicit PanelFixture(Memory::DeviceSpec spec)
        : system(&dispatcher)
    {
        device = system.AddDevice(std::move(spec));
        Start();
    }
    PanelFixture()
        : system(&dispatcher)
    {
        Start();
    }
    // Every constructor adds its device, if it has one, before calling Start, so CreateMixer1
    // finds the device. host.panel is set last so that echoes reach the finished panel.
    void Start()
    {
        mixer = TMixerPanel::CreateMixer1(&system);
        panel = std::make_unique<TMixerPanel>(*mixer, host);
        host.panel = panel.get();
    }
    std::vector<uint32_t> Volume() const { return system.Values(device, kVolumeId); }
    // Balance has no control id of its own: it is written through the channel values of the volume
    // control, so these two counts cover every write.
    int Writes() const
    {
        return system.WriteCount(device, kVolumeId) + system.WriteCount(device, kMuteId);
    }

    platform::ManualDispatcher dispatcher;
    Memory system;
    uint32_t device = 0;
    FakeHost host;
    std::unique_ptr<TMixer> mixer;
    std::unique_ptr<TMixerPanel> panel;
};

} // namespace

TEST(MixerPanel, CreationShowsVolumeBalanceAndMute)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> levels;
        bool muted;
        int volume;
        int balance;
    };
    // 19660 of 65535 is 30 %. A left channel of 6553, a third of the right, shows as balance 75.
    // Equal channels show 50, a silent right shows 0, and all-zero levels show the centre, 50.
    const Case cases[] = {
        { "30 % leaning right", { 6553, 19660 }, true, 30, 75 },
        { "full centred", { 65535, 65535 }, false, 100, 50 },
        { "left only", { 32768, 0 }, false, 50, 0 },
        { "silent keeps the centre", { 0, 0 }, true, 0, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(c.levels, c.muted);
        f.panel->FormCreate();
        EXPECT_EQ(f.host.volume, c.volume);
        EXPECT_EQ(f.host.balance, c.balance);
        EXPECT_EQ(f.host.mute, c.muted);
        EXPECT_FALSE(f.panel->MixerUpdating);
        // Showing the values at creation writes nothing to the device.
        EXPECT_EQ(f.Writes(), 0);
    }
}

TEST(MixerPanel, HandlersWriteTheControlsValues)
{
    PanelFixture f(std::vector<uint32_t> { 0, 0 });
    f.panel->FormCreate();
    // The handlers read the host's positions, so each position is set first. Volume 30 gives 19660
    // on both channels, balance 75 then drops the left to a third (6553), and volume 100 keeps
    // that ratio at 21845 against 65535.
    f.host.volume = 30;
    f.panel->TrackBarVolumeChangedValue();
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 19660, 19660 }));
    f.host.balance = 75;
    f.panel->TrackBarBalanceChange();
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 6553, 19660 }));
    f.host.volume = 100;
    f.panel->TrackBarVolumeChangedValue();
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 21845, 65535 }));
    f.host.mute = true;
    f.panel->CheckBoxMuteClick();
    EXPECT_EQ(f.system.Values(f.device, kMuteId), (std::vector<uint32_t> { 1 }));
    f.host.mute = false;
    f.panel->CheckBoxMuteClick();
    EXPECT_EQ(f.system.Values(f.device, kMuteId), (std::vector<uint32_t> { 0 }));
}

TEST(MixerPanel, ShownValuesAreNotWrittenBack)
{
    // Levels that the controls' rounded positions would not give back: writing the shown
    // values back would move them.
    PanelFixture f(std::vector<uint32_t> { 1000, 40000 });
    // With echoes on, every Set* call made during FormCreate calls its handler; the MixerUpdating
    // guard must turn those calls into no writes.
    f.host.echoes = true;
    f.panel->FormCreate();
    // 40000 of 65535 rounds to 61 %, and 1000 against 40000 leans far enough right to show as 98.
    EXPECT_EQ(f.host.volume, 61);
    EXPECT_EQ(f.host.balance, 98);
    EXPECT_EQ(f.Writes(), 0);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 1000, 40000 }));
    EXPECT_FALSE(f.panel->MixerUpdating);

    // Outside the display the same calls do write.
    f.panel->TrackBarVolumeChangedValue();
    // Volume 61 is 39976 on the louder channel, and the left keeps its 1000-in-40000 share, 999:
    // these are not the levels the device had.
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 999, 39976 }));
}

TEST(MixerPanel, OutsideChangesMoveTheControls)
{
    PanelFixture f(std::vector<uint32_t> { 19660, 19660 });
    f.panel->FormCreate();
    // FollowChanges subscribes the panel to the mixer's change notices. Echoes are turned on after
    // FormCreate, so only the display of the notice is under test.
    f.panel->FollowChanges();
    f.host.echoes = true;
    const int shownBefore = f.host.shown;

    // 45875 is 70 % on the left, and a right channel a third of that reads as balance 25, the
    // mirror of 75.
    f.system.ChangeFromOutside(f.device, kVolumeId, { 45875, 15292 });
    EXPECT_EQ(f.host.shown, shownBefore); // only once the dispatcher delivers it
    f.dispatcher.RunPending();
    EXPECT_EQ(f.host.volume, 70);
    EXPECT_EQ(f.host.balance, 25);
    EXPECT_FALSE(f.host.mute);

    f.system.ChangeFromOutside(f.device, kMuteId, { 1 });
    f.dispatcher.RunPending();
    EXPECT_TRUE(f.host.mute);
    // Showing the notices wrote nothing back, even with echoes on, and the device keeps the
    // outside levels.
    EXPECT_EQ(f.Writes(), 0);
    EXPECT_EQ(f.Volume(), (std::vector<uint32_t> { 45875, 15292 }));
}

TEST(MixerPanel, WithoutAUsableMixerTheControlsKeepTheirDesignValues)
{
    struct Case
    {
        const char* name;
        bool hasDevice;
        mx::Result openResult;
    };
    // Three ways of having no usable mixer. In each, MainItem is null, and the panel must show
    // nothing and write nothing.
    const Case cases[] = {
        { "no device", false, mx::kOk },
        { "device without a driver", true, mx::kNoDriver },
        { "device that cannot be opened", true, mx::kBadDeviceId },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PanelFixture> f;
        if (c.hasDevice) {
            auto spec = Memory::SpeakersDevice({ 5, 5 }, false);
            spec.openResult = c.openResult;
            f = std::make_unique<PanelFixture>(spec);
        } else {
            f = std::make_unique<PanelFixture>();
        }
        EXPECT_EQ(f->mixer->MainItem(), nullptr);
        f->panel->FormCreate();
        f->panel->FollowChanges();
        EXPECT_EQ(f->host.volume, 30);
        EXPECT_EQ(f->host.balance, 0);
        EXPECT_FALSE(f->host.mute);
        // No Set* call at all: shown stays at 0.
        EXPECT_EQ(f->host.shown, 0);
        f->host.volume = 80;
        f->host.balance = 10;
        f->host.mute = true;
        EXPECT_NO_THROW(f->panel->TrackBarVolumeChangedValue());
        EXPECT_NO_THROW(f->panel->TrackBarBalanceChange());
        EXPECT_NO_THROW(f->panel->CheckBoxMuteClick());
        // With no device there are no write counters to read, so only the device cases check them.
        if (c.hasDevice) {
            EXPECT_EQ(f->Writes(), 0);
        }
    }
}

TEST(MixerPanel, MixerErrorsReachTheCallerAndClearTheGuard)
{
    PanelFixture f(std::vector<uint32_t> { 5, 5 });
    // The first control on the speakers line, the volume control, now fails with kInvalidLine.
    // Volume and balance both go through it; mute does not.
    f.system.Spec(f.device).destinations[0].line.controls[0].result = mx::kInvalidLine;
    EXPECT_THROW(f.panel->FormCreate(), EMixerError);
    // The error leaves FormCreate, yet the guard that was raised for the display is lowered again.
    EXPECT_FALSE(f.panel->MixerUpdating);
    f.host.volume = 50;
    EXPECT_THROW(f.panel->TrackBarVolumeChangedValue(), EMixerError);
    EXPECT_THROW(f.panel->TrackBarBalanceChange(), EMixerError);
    // The mute control still works.
    f.host.mute = true;
    f.panel->CheckBoxMuteClick();
    EXPECT_EQ(f.system.Values(f.device, kMuteId), (std::vector<uint32_t> { 1 }));
}

TEST(MixerPanel, ANoticeThatCannotBeReadIsDropped)
{
    PanelFixture f(std::vector<uint32_t> { 19660, 19660 });
    f.panel->FormCreate();
    f.panel->FollowChanges();
    f.system.ChangeFromOutside(f.device, kVolumeId, { 40000, 40000 });
    // The notice is queued before the control starts failing, so the read made when it is
    // delivered fails.
    f.system.Spec(f.device).destinations[0].line.controls[0].result = mx::kInvalidLine;
    EXPECT_NO_THROW(f.dispatcher.RunPending());
    // The dropped notice leaves the volume at its creation value, 30, and the guard down.
    EXPECT_EQ(f.host.volume, 30);
    EXPECT_FALSE(f.panel->MixerUpdating);
}

TEST(MixerPanel, MainWindowMixerTakesToneControlsToo)
{
    auto spec = Memory::SpeakersDevice({ 5, 5 }, false);
    Memory::Control bass;
    bass.info.controlId = 3;
    bass.info.kind = mx::kBass;
    Memory::Control loudness;
    loudness.info.controlId = 4;
    loudness.info.kind = mx::kLoudness;
    Memory::Control treble;
    treble.info.controlId = 5;
    treble.info.kind = mx::kTreble;
    // Bass, loudness and treble are added after volume and mute. The device takes all of them
    // except loudness, in the order volume, mute, bass, treble.
    spec.destinations[0].line.controls.push_back(bass);
    spec.destinations[0].line.controls.push_back(loudness);
    spec.destinations[0].line.controls.push_back(treble);
    PanelFixture f(spec);
    TMixerDev* dev = f.mixer->FirstDevice();
    ASSERT_NE(dev, nullptr);
    std::vector<TMixerControlType> types;
    for (int i = 0; i < dev->ControlCount; ++i)
        types.push_back(dev->Controls(i)->ControlType);
    EXPECT_EQ(types, (std::vector<TMixerControlType> { ctVolume, ctMute, ctBass, ctTreble }));
}

TEST(MixerPanel, APanelThatIsGoneGetsNoEvents)
{
    PanelFixture f(std::vector<uint32_t> { 19660, 19660 });
    f.panel->FollowChanges();
    f.system.ChangeFromOutside(f.device, kVolumeId, { 40000, 40000 });
    // A notice is still pending when the panel is destroyed; destroying it clears the mixer's
    // OnControlChange, so the later delivery reaches nothing.
    f.panel.reset();
    EXPECT_FALSE(f.mixer->OnControlChange);
    EXPECT_NO_THROW(f.dispatcher.RunPending());
    EXPECT_EQ(f.host.shown, 0);
}
