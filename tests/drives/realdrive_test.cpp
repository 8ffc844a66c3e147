#include "platform/drives/realdrive.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/mci/mci.h"
#include "tests/drives/fakecddevice.h"

using namespace platform;

namespace {

// Audio tracks of minutes each, from LBA 0 on; with a data track first when mixed.
DiscToc MakeToc(std::vector<int> minutes, bool dataFirst = false)
{
    DiscToc toc;
    toc.firstTrack = 1;
    int32_t lba = 0;
    for (size_t i = 0; i < minutes.size(); ++i) {
        TocTrack t;
        t.number = static_cast<int>(i + 1);
        t.startLba = lba;
        t.isAudio = !(dataFirst && i == 0);
        t.control = t.isAudio ? 0x00 : 0x04;
        toc.tracks.push_back(t);
        lba += minutes[i] * 60 * kFramesPerSecond;
    }
    toc.lastTrack = static_cast<int>(minutes.size());
    toc.leadOutLba = lba;
    return toc;
}

// An ISO 9660 primary volume descriptor with the given volume id.
std::string Descriptor(const std::string& label)
{
    std::string d(2048, '\0');
    d[0] = 1;
    d.replace(1, 5, "CD001");
    d[6] = 1;
    std::string id = label;
    id.resize(32, ' ');
    d.replace(40, 32, id);
    return d;
}

// A real drive over a fake device, with a clock the test moves.
struct FakeDrive
{
    FakeDrive()
    {
        auto device = std::make_unique<FakeCdDevice>();
        fake = device.get();
        drive = std::make_unique<RealDrive>('D', std::move(device), [this] { return now; });
    }
    uint64_t now = 0;
    FakeCdDevice* fake = nullptr;
    std::unique_ptr<RealDrive> drive;
};

TEST(RealDriveTest, TheTocIsReadOncePerMediumAndOnlyDefiniteAnswersOrLastingFailuresRemoveIt)
{
    using S = DriveStatus;
    const DiscToc discA = MakeToc({ 5, 5, 5 });
    const DiscToc discB = MakeToc({ 4, 6 });
    struct Step
    {
        uint64_t atMs;
        std::function<void(FakeCdDevice&)> change; // before the query
        DriveStatus expected;
        int tocReads; // in all, so far
    };
    auto nothing = [](FakeCdDevice&) {};
    auto failNext = [](int n) {
        return
            [n](FakeCdDevice& f) { f.queuedAnswers.assign(static_cast<size_t>(n), S::NotReady); };
    };
    auto setStatus = [](DriveStatus s) { return [s](FakeCdDevice& f) { f.status = s; }; };
    auto insert = [](const DiscToc& toc) { return [toc](FakeCdDevice& f) { f.InsertDisc(toc); }; };
    struct Case
    {
        const char* name;
        std::function<void(FakeCdDevice&)> setUp;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        { "a disc that stays is read once", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 }, { 100, nothing, S::DiscPresent, 1 },
                { 200, nothing, S::DiscPresent, 1 }, { 2900, nothing, S::DiscPresent, 1 },
                { 5800, nothing, S::DiscPresent, 1 } } },
        { "one not-ready answer keeps the medium", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 }, { 200, failNext(1), S::DiscPresent, 1 },
                { 400, nothing, S::DiscPresent, 1 } } },
        { "many failed answers within less than a second keep the medium", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 }, { 100, failNext(8), S::DiscPresent, 1 },
                { 200, nothing, S::DiscPresent, 1 }, { 300, nothing, S::DiscPresent, 1 },
                { 400, nothing, S::DiscPresent, 1 }, { 500, nothing, S::DiscPresent, 1 },
                { 600, nothing, S::DiscPresent, 1 }, { 700, nothing, S::DiscPresent, 1 },
                { 800, nothing, S::DiscPresent, 1 }, { 900, nothing, S::DiscPresent, 1 } } },
        { "three failed answers over a second remove the medium; it is read again on return",
            insert(discA),
            { { 0, nothing, S::DiscPresent, 1 }, { 200, setStatus(S::NotReady), S::DiscPresent, 1 },
                { 700, nothing, S::DiscPresent, 1 }, { 1100, nothing, S::DiscPresent, 1 },
                { 1300, nothing, S::NotReady, 1 },
                { 1500, setStatus(S::DiscPresent), S::DiscPresent, 2 } } },
        { "two failed answers a second apart keep the medium", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 }, { 200, failNext(1), S::DiscPresent, 1 },
                { 1200, failNext(1), S::DiscPresent, 1 }, { 1400, nothing, S::DiscPresent, 1 } } },
        { "an open tray removes the medium at once; the next disc is read", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 },
                { 200, [](FakeCdDevice& f) { f.RemoveDisc(S::TrayOpen); }, S::TrayOpen, 1 },
                { 400, insert(discB), S::DiscPresent, 2 }, { 600, nothing, S::DiscPresent, 2 } } },
        { "an empty drive removes the medium at once", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 },
                { 200, [](FakeCdDevice& f) { f.RemoveDisc(S::NoDisc); }, S::NoDisc, 1 },
                { 400, nothing, S::NoDisc, 1 } } },
        { "a media change is read again and the same disc kept", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 },
                { 200, [](FakeCdDevice& f) { f.mediaChangedFlag = true; }, S::DiscPresent, 2 },
                { 400, nothing, S::DiscPresent, 2 } } },
        { "a failed read after a media change is retried while the medium is kept", insert(discA),
            { { 0, nothing, S::DiscPresent, 1 },
                { 200,
                    [](FakeCdDevice& f) {
                        f.mediaChangedFlag = true;
                        f.tocReadsToFail = 1;
                    },
                    S::DiscPresent, 2 },
                { 400, nothing, S::DiscPresent, 3 }, { 600, nothing, S::DiscPresent, 3 } } },
        { "a new disc whose TOC fails is not ready until a read succeeds",
            [&](FakeCdDevice& f) {
                f.InsertDisc(discA);
                f.tocReadsToFail = 2;
            },
            { { 0, nothing, S::NotReady, 1 }, { 200, nothing, S::NotReady, 2 },
                { 400, nothing, S::DiscPresent, 3 }, { 600, nothing, S::DiscPresent, 3 } } },
        { "left unwatched for three seconds, the disc is read again",
            [&](FakeCdDevice& f) {
                f.InsertDisc(discA);
                f.canTellMediaChange = false;
            },
            { { 0, nothing, S::DiscPresent, 1 }, { 2999, nothing, S::DiscPresent, 1 },
                { 5998, nothing, S::DiscPresent, 1 }, { 8998, nothing, S::DiscPresent, 2 } } },
        { "no disc: nothing is read", nothing,
            { { 0, nothing, S::NoDisc, 0 }, { 200, nothing, S::NoDisc, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive d;
        c.setUp(*d.fake);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.atMs);
            d.now = step.atMs;
            step.change(*d.fake);
            EXPECT_EQ(d.drive->Status(), step.expected);
            EXPECT_EQ(d.fake->tocReads, step.tocReads);
        }
    }
}

TEST(RealDriveTest, QueriesCloseTogetherShareOneAnswerOfTheDrive)
{
    FakeDrive d;
    d.fake->InsertDisc(MakeToc({ 5, 5 }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.drive->Status(), DriveStatus::DiscPresent);
        EXPECT_TRUE(d.drive->ReadToc());
        EXPECT_TRUE(d.drive->Volume());
    }
    EXPECT_EQ(d.fake->statusQueries, 1);
    d.now = RealDrive::kAnswerReuseMs;
    d.fake->RemoveDisc(DriveStatus::NoDisc);
    EXPECT_EQ(d.drive->Status(), DriveStatus::NoDisc);
    EXPECT_EQ(d.fake->statusQueries, 2);
    // Our own tray commands are answered afresh at once.
    EXPECT_TRUE(d.drive->OpenTray());
    EXPECT_EQ(d.drive->Status(), DriveStatus::TrayOpen);
    EXPECT_EQ(d.fake->statusQueries, 3);
}

TEST(RealDriveTest, ADiscSwappedUnseenIsFoundOnceTheDriveWasLeftUnwatched)
{
    // Another program took the drive's media-change flag, and no query saw the tray open.
    FakeDrive d;
    d.fake->InsertDisc(MakeToc({ 5, 5, 5 }));
    ASSERT_TRUE(d.drive->ReadToc());
    d.fake->disc = MakeToc({ 4, 6 });
    d.now = RealDrive::kUnwatchedMs;
    auto toc = d.drive->ReadToc();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->leadOutLba, 10 * 60 * kFramesPerSecond);
}

TEST(RealDriveTest, VolumeAndCdTextAreReadOncePerMedium)
{
    FakeDrive d;
    const DiscToc audio = MakeToc({ 3, 4, 5 });
    d.fake->InsertDisc(audio);
    d.fake->cdText = std::string(18, 'x');
    for (int i = 0; i < 3; ++i) {
        auto volume = d.drive->Volume();
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->label, "AUDIO CD");
        EXPECT_TRUE(volume->isAudioCd);
        EXPECT_EQ(volume->serialNumber, AudioCdSerialNumber(audio));
        EXPECT_EQ(d.drive->CdTextPacks(), std::string(18, 'x'));
    }
    EXPECT_EQ(d.fake->dataSectorReads, 0);
    EXPECT_EQ(d.fake->cdTextReads, 1);

    // A mixed-mode disc: the volume is the data track's file system.
    d.now += 1000;
    d.fake->RemoveDisc();
    EXPECT_FALSE(d.drive->Volume());
    const DiscToc mixed = MakeToc({ 2, 3, 4 }, true);
    d.now += 1000;
    d.fake->InsertDisc(mixed);
    d.fake->dataSectors[16] = Descriptor("MIXED_DISC");
    for (int i = 0; i < 3; ++i) {
        auto volume = d.drive->Volume();
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->label, "MIXED_DISC");
        EXPECT_FALSE(volume->isAudioCd);
    }
    EXPECT_EQ(d.fake->dataSectorReads, 1);
    EXPECT_EQ(d.fake->tocReads, 2);

    // A data track without a file system the volume can be named from: no volume, and its
    // sector is not read again on every question.
    d.now += 1000;
    d.fake->RemoveDisc();
    EXPECT_FALSE(d.drive->Volume());
    d.now += 1000;
    d.fake->InsertDisc(MakeToc({ 2, 3 }, true));
    d.fake->dataSectors[16] = std::string(2048, '\0');
    EXPECT_FALSE(d.drive->Volume());
    EXPECT_FALSE(d.drive->Volume());
    EXPECT_EQ(d.fake->dataSectorReads, 2);
    // Opening the tray lets go of the drive.
    const int releases = d.fake->releases;
    EXPECT_TRUE(d.drive->OpenTray());
    EXPECT_GT(d.fake->releases, releases);
    EXPECT_EQ(d.drive->Status(), DriveStatus::TrayOpen);
}

TEST(RealDriveTest, StubsAreShownOnlyOnTheAudioCdVolume)
{
    struct Case
    {
        const char* name;
        DiscToc toc;
        const char* label;
        std::vector<std::string> stubs;
    };
    const Case cases[] = {
        { "audio CD", MakeToc({ 3, 4, 5 }), "AUDIO CD",
            { "Track01.cda", "Track02.cda", "Track03.cda" } },
        { "mixed-mode disc", MakeToc({ 2, 3, 4 }, true), "MIXED_DISC", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<FakeCdDevice>();
        device->InsertDisc(c.toc);
        device->dataSectors[16] = Descriptor("MIXED_DISC");
        std::vector<std::unique_ptr<CdDrive>> drives;
        drives.push_back(std::make_unique<RealDrive>('D', std::move(device)));
        DriveTable table(std::move(drives));
        auto volume = table.VolumeOf("D:\\");
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->label, c.label);
        auto entries = table.ListFolder("D:\\*.cda");
        ASSERT_TRUE(entries);
        std::vector<std::string> names;
        for (const DirEntry& e : *entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.stubs);
        EXPECT_EQ(table.FileExists("D:\\Track02.cda"), !c.stubs.empty());
        EXPECT_EQ(table.ReadFile("D:\\Track02.cda").has_value(), !c.stubs.empty());
    }
}

// A minute of CD play through the media control layer, with the status queries of the
// player's 200 ms poll and the 500 ms playback tick, over a fake drive.
class RealDriveUnderPlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto device = std::make_unique<FakeCdDevice>();
        fake = device.get();
        fake->InsertDisc(MakeToc({ 20, 20, 20 }));
        std::vector<std::unique_ptr<CdDrive>> drives;
        drives.push_back(std::make_unique<RealDrive>(
            'D', std::move(device), [this] { return dispatcher.Now(); }));
        InstallDriveTable(std::make_unique<DriveTable>(std::move(drives)));
        mci = mci::CreateMci(&dispatcher, audio::SinkChoice { audio::SinkChoice::Kind::Null, {} });
    }
    void TearDown() override
    {
        mci.reset();
        InstallDriveTable(nullptr);
    }

    uint32_t CdStatus(uint32_t item)
    {
        mci::Params params;
        params.item = item;
        mci->SendCommand(id, mci::Message::Status, mci::kStatusItem, params);
        return params.returnValue;
    }

    // Opens D:, plays from track 1 with notify and runs the poll and tick for one minute,
    // calling atHalfTime after 30 s. Every mode answer from then on is kept.
    void PlayOneMinute(const std::function<void(FakeCdDevice&)>& atHalfTime)
    {
        mci::Params open;
        open.deviceType = mci::kDeviceTypeCdAudio;
        open.element = "D:";
        ASSERT_EQ(mci->SendCommand(0, mci::Message::Open,
                      mci::kOpenType | mci::kOpenTypeId | mci::kOpenElement, open),
            mci::kMciOk);
        id = open.deviceId;
        mci::Params format;
        format.timeFormat = mci::kFormatTmsf;
        ASSERT_EQ(
            mci->SendCommand(id, mci::Message::Set, mci::kSetTimeFormat, format), mci::kMciOk);
        mci::Params play;
        play.from = mci::MakeTmsf(1, 0, 0, 0);
        play.callback = [this](mci::DeviceId, mci::NotifyCode code) { notices.push_back(code); };
        ASSERT_EQ(
            mci->SendCommand(id, mci::Message::Play, mci::kNotify | mci::kFrom, play), mci::kMciOk);

        bool late = false;
        auto poll = dispatcher.StartTimer(200, [&] {
            CdStatus(mci::kStatusReady);
            uint32_t mode = CdStatus(mci::kStatusMode);
            CdStatus(mci::kStatusPosition);
            if (late)
                modes.push_back(mode);
        });
        auto tick = dispatcher.StartTimer(500, [&] {
            uint32_t mode = CdStatus(mci::kStatusMode);
            CdStatus(mci::kStatusPosition);
            CdStatus(mci::kStatusCurrentTrack);
            if (late)
                modes.push_back(mode);
        });
        dispatcher.Advance(30000);
        atHalfTime(*fake);
        late = true;
        dispatcher.Advance(30000);
        dispatcher.StopTimer(poll);
        dispatcher.StopTimer(tick);
        dispatcher.RunPending();
    }

    ManualDispatcher dispatcher;
    std::unique_ptr<mci::Mci> mci;
    FakeCdDevice* fake = nullptr;
    mci::DeviceId id = 0;
    std::vector<mci::NotifyCode> notices;
    std::vector<uint32_t> modes;
};

TEST_F(RealDriveUnderPlayTest, AMinuteOfPlayReadsTheTocOnceAndARetriedFailureKeepsPlaying)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeCdDevice&)> atHalfTime;
        int tocReads; // in the minute, the first read included
    };
    // The poll and the tick fire at 360 moments of the minute (300 + 120, 60 of them
    // together), and the drive is asked once at each and once at the start.
    constexpr int kStateAnswers = 361;
    const Case cases[] = {
        { "steady play", [](FakeCdDevice&) {}, 1 },
        { "one failed state answer",
            [](FakeCdDevice& f) { f.queuedAnswers = { DriveStatus::NotReady }; }, 1 },
        { "two failed state answers in a row",
            [](FakeCdDevice& f) {
                f.queuedAnswers = { DriveStatus::NotReady, DriveStatus::NotReady };
            },
            1 },
        { "a media change whose first TOC read fails",
            [](FakeCdDevice& f) {
                f.mediaChangedFlag = true;
                f.tocReadsToFail = 1;
            },
            3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        notices.clear();
        modes.clear();
        PlayOneMinute(c.atHalfTime);
        EXPECT_EQ(fake->tocReads, c.tocReads);
        EXPECT_EQ(fake->statusQueries, kStateAnswers);
        ASSERT_FALSE(modes.empty());
        for (uint32_t mode : modes)
            EXPECT_EQ(mode, mci::kModePlay);
        EXPECT_TRUE(notices.empty()); // the play request is still running
    }
}

TEST_F(RealDriveUnderPlayTest, ADriveThatStopsAnsweringOrOpensEndsThePlay)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeCdDevice&)> atHalfTime;
        uint32_t lastMode;
    };
    const Case cases[] = {
        { "no answer any more", [](FakeCdDevice& f) { f.status = DriveStatus::NotReady; },
            mci::kModeNotReady },
        { "tray opened by hand", [](FakeCdDevice& f) { f.RemoveDisc(DriveStatus::TrayOpen); },
            mci::kModeOpen },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        notices.clear();
        modes.clear();
        PlayOneMinute(c.atHalfTime);
        EXPECT_EQ(fake->tocReads, 1);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.back(), c.lastMode);
        EXPECT_EQ(notices, std::vector<mci::NotifyCode> { mci::NotifyCode::Aborted });
    }
}

} // namespace
