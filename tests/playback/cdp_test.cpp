#include "ruvobox/playback/cdp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "fakemci.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"

using namespace ruvobox;
using namespace platform::mci;
using testaudio::TempFolder;
using testfakes::FakeMci;

namespace {

constexpr int kSecond = 75; // CD frames

class CdpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder.File("d"));
        std::filesystem::create_directory(folder.File("e"));
        platform::InstallDriveTable(
            platform::DriveTable::CreateVirtual({ folder.File("d"), folder.File("e") }, 'D'));
        cdp = std::make_unique<TCDP>(mci, dispatcher);
        cdp->OnCDInsert = [this](TCDP*) { events.push_back("insert"); };
        cdp->OnCDExit = [this](TCDP*) { events.push_back("exit"); };
        cdp->OnSongChange = [this](TCDP* sender) {
            events.push_back("song " + std::to_string(sender->CurrentTrack));
        };
        cdp->OnTime = [this](TCDP*) { events.push_back("time"); };
    }
    void TearDown() override
    {
        cdp.reset();
        platform::InstallDriveTable(nullptr);
    }
    // Opens drive D: with a disc of the given track lengths (seconds) and lets the poll see it.
    void LoadDisc(const std::vector<int>& seconds)
    {
        for (int s : seconds)
            mci.trackFrames.push_back(s * kSecond);
        cdp->OpenDrive(0);
        dispatcher.Advance(1200);
        ASSERT_TRUE(cdp->MediaPresent);
        events.clear();
        mci.commands.clear();
    }
    std::vector<FakeMci::CommandCall> Plays() const { return mci.Calls(Message::Play); }

    TempFolder folder;
    FakeMci mci;
    platform::ManualDispatcher dispatcher;
    std::unique_ptr<TCDP> cdp;
    std::vector<std::string> events;
};

TEST_F(CdpTest, ConstructionListsTheCdDrivesAndSetsDefaults)
{
    EXPECT_EQ(cdp->DriveList(), (std::vector<std::string> { "D:", "E:" }));
    EXPECT_EQ(cdp->Seconds, 3);
    EXPECT_EQ(cdp->IntroTime, 10);
    EXPECT_EQ(cdp->CurrentTrack, 1);
    EXPECT_EQ(cdp->TimeFormat, "%.2d:%.2d");
    EXPECT_TRUE(cdp->IsCdMode);
    EXPECT_EQ(cdp->DeviceId, 0);
    EXPECT_EQ(dispatcher.TimerCount(), 1u);
    // Without a device every query answers "nothing".
    EXPECT_EQ(cdp->Mode(), cdpNotReady);
    EXPECT_FALSE(cdp->IsReady());
    EXPECT_EQ(cdp->CurrentTrackOrZero(), 0);
    EXPECT_EQ(cdp->FirstInOrder(), 0);
    cdp->Play();
    cdp->SkipForward();
    EXPECT_TRUE(mci.commands.empty());
}

TEST_F(CdpTest, WithoutADeviceCdOperationsSendNothingAndChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(TCDP&)> call;
    };
    const Case cases[] = {
        { "play_from", [](TCDP& c) { c.PlayFrom(MakeTmsf(2, 0, 10, 0)); } },
        { "seek_to", [](TCDP& c) { c.SeekTo(MakeTmsf(3, 0, 0, 0)); } },
        { "shuffle", [](TCDP& c) { c.Shuffle(); } },
        { "stop_device", [](TCDP& c) { c.StopDevice(); } },
        { "pause_device", [](TCDP& c) { c.PauseDevice(); } },
        { "set_time_format", [](TCDP& c) { c.SetTimeFormat(kFormatTmsf); } },
        { "set_door", [](TCDP& c) { c.SetDoor(true); } },
        { "close_device", [](TCDP& c) { c.CloseDevice(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdp->SetPlayList({ "2", "1", "3" });
        cdp->CurrentTrack = 1;
        cdp->LastError = 0;
        mci.commands.clear();
        c.call(*cdp);
        EXPECT_TRUE(mci.commands.empty());
        EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "2", "1", "3" }));
        EXPECT_EQ(cdp->CurrentTrack, 1);
        EXPECT_EQ(cdp->LastError, kMciOk);
        EXPECT_TRUE(events.empty());
    }
    // The order is not read without a device either.
    cdp->OrderIndex = 1;
    EXPECT_EQ(cdp->NextInOrder(), 0);
    EXPECT_EQ(cdp->PreviousInOrder(), 0);
}

TEST_F(CdpTest, OpenDriveOpensTheCdAudioDeviceInTmsf)
{
    cdp->OpenDrive(1);
    ASSERT_EQ(mci.commands.size(), 2u);
    const auto& open = mci.commands[0];
    EXPECT_EQ(open.message, Message::Open);
    EXPECT_EQ(open.flags, kWait | kOpenElement | kOpenType | kOpenTypeId);
    EXPECT_EQ(open.params.deviceType, kDeviceTypeCdAudio);
    EXPECT_EQ(open.params.element, "E:");
    EXPECT_EQ(mci.commands[1].message, Message::Set);
    EXPECT_EQ(mci.commands[1].params.timeFormat, kFormatTmsf);
    EXPECT_EQ(cdp->DeviceId, 7);

    // A failed open keeps the device that was open.
    mci.openFails = true;
    mci.nextId = 9;
    cdp->OpenDevice(0);
    EXPECT_EQ(cdp->DeviceId, 7);
    EXPECT_EQ(cdp->LastError, kErrInvalidDeviceName);
}

TEST_F(CdpTest, PlayFromPlaysToTheEndOfTheTrackExceptOnTheLastTrack)
{
    LoadDisc({ 200, 100, 50 });
    cdp->PlayFrom(MakeTmsf(2, 0, 10, 0));
    cdp->PlayFrom(MakeTmsf(3, 0, 0, 0));
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].flags, kNotify | kFrom | kTo);
    EXPECT_EQ(plays[0].params.from, MakeTmsf(2, 0, 10, 0));
    EXPECT_EQ(plays[0].params.to, MakeTmsf(2, 1, 40, 0));
    EXPECT_EQ(plays[1].flags, kNotify | kFrom);
    EXPECT_EQ(events, (std::vector<std::string> { "song 2", "song 3" }));
}

TEST_F(CdpTest, ModeFollowsTheDeviceUnlessOwnPauseIsSet)
{
    LoadDisc({ 60 });
    struct Case
    {
        uint32_t deviceMode;
        TCDPMode expected;
    };
    const Case cases[] = {
        { kModePlay, cdpPlaying },
        { kModeStop, cdpStopped },
        { kModeSeek, cdpSeeking },
        { kModeOpen, cdpDoorOpen },
        { kModePause, cdpNotReady },
        { kModeRecord, cdpNotReady },
        { kModeNotReady, cdpNotReady },
        { 9999, cdpNotReady },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceMode);
        mci.mode = c.deviceMode;
        EXPECT_EQ(cdp->Mode(), c.expected);
    }
    mci.doorOpen = true;
    EXPECT_EQ(cdp->Mode(), cdpDoorOpen);
    mci.doorOpen = false;
    mci.mode = kModePlay;
    cdp->PauseToggle();
    EXPECT_TRUE(cdp->Paused);
    EXPECT_EQ(mci.Calls(Message::Pause).size(), 1u);
    mci.mode = kModePlay;
    EXPECT_EQ(cdp->Mode(), cdpPaused);
}

TEST_F(CdpTest, PauseToggleResumesWherePlaybackWas)
{
    LoadDisc({ 200, 100 });
    cdp->PlayTrack(1);
    mci.PlaceAt(1, 1, 7);
    cdp->PauseToggle();
    cdp->PauseToggle();
    EXPECT_FALSE(cdp->Paused);
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].params.from, MakeTmsf(1, 1, 7, 0));
    // Play after a pause also resumes; Play otherwise starts the current track.
    cdp->PauseToggle();
    cdp->Play();
    cdp->Play();
    const auto later = Plays();
    EXPECT_EQ(later[2].params.from, MakeTmsf(1, 1, 7, 0));
    EXPECT_EQ(later[3].params.from, MakeTmsf(1, 0, 0, 0));
}

TEST_F(CdpTest, TrackElapsedByTheTrackThePositionIsIn)
{
    LoadDisc({ 200, 100, 50 });
    cdp->PlayTrack(2);
    struct Case
    {
        const char* name;
        int track, minutes, seconds;
        int expected;
    };
    const Case cases[] = {
        { "same_track", 2, 1, 5, 65 },
        { "earlier_track", 1, 3, 0, 0 },
        // In a later track: the current track's length minus the position's seconds.
        { "later_track", 3, 0, 2, 98 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mci.PlaceAt(c.track, c.minutes, c.seconds);
        EXPECT_EQ(cdp->TrackElapsed(), c.expected);
    }
}

TEST_F(CdpTest, SkipForwardWithinTrackIntoNextOrKeepsPlaying)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> order;
        int playing; // track
        int elapsed; // seconds
        uint32_t expectedFrom;
    };
    const Case cases[] = {
        { "within_track", { "1", "2", "3" }, 1, 60, MakeTmsf(1, 1, 30, 0) },
        { "past_end_moves_to_next_in_order", { "1", "3", "2" }, 1, 185, MakeTmsf(3, 0, 0, 0) },
        { "last_in_order_keeps_playing", { "2", "3", "1" }, 1, 185, MakeTmsf(1, 3, 5, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LoadDisc({ 200, 100, 50 }); // track 1 is 3:20
        cdp->Seconds = 30;
        cdp->SetPlayList(c.order);
        cdp->PlayTrack(c.playing);
        mci.PlaceAt(c.playing, c.elapsed / 60, c.elapsed % 60);
        cdp->SkipForward();
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(plays[1].params.from, c.expectedFrom);
        TearDown();
    }
}

TEST_F(CdpTest, SkipBackCountsOnFromTheEndOfThePreviousTrack)
{
    struct Case
    {
        const char* name;
        int orderIndex; // of the playing track in order 3, 1, 2
        int elapsed;
        bool intro;
        uint32_t expectedFrom;
        int expectedOrderIndex;
    };
    // Order 3, 1, 2; lengths: track 1 3:20, track 2 0:15, track 3 0:50.
    const Case cases[] = {
        { "within_track", 1, 100, false, MakeTmsf(1, 1, 10, 0), 1 },
        { "third_of_order_at_0_10", 2, 10, false, MakeTmsf(1, 3, 0, 0), 1 },
        { "first_of_order_starts_first_track", 0, 10, false, MakeTmsf(3, 0, 0, 0), 0 },
        { "intro_play_counts_from_intro_end", 2, 10, true, MakeTmsf(1, 0, 0, 0), 1 },
        { "shorter_previous_starts_at_its_beginning", 1, 5, false, MakeTmsf(3, 0, 25, 0), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LoadDisc({ 200, 15, 50 });
        cdp->Seconds = 30;
        cdp->IntroPlay = c.intro;
        cdp->IntroTime = 20;
        cdp->SetPlayList({ "3", "1", "2" });
        const int track = std::stoi(cdp->PlayList()[static_cast<size_t>(c.orderIndex)]);
        cdp->PlayTrack(track);
        mci.PlaceAt(track, c.elapsed / 60, c.elapsed % 60);
        cdp->SkipBack();
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(plays[1].params.from, c.expectedFrom);
        EXPECT_EQ(cdp->OrderIndex, c.expectedOrderIndex);
        TearDown();
    }
}

TEST_F(CdpTest, SkipBackIntoAPreviousTrackShorterThanTheStepStartsItFromTheBeginning)
{
    LoadDisc({ 200, 15, 50 });
    cdp->Seconds = 30;
    cdp->SetPlayList({ "2", "1" });
    cdp->PlayTrack(1);
    mci.PlaceAt(1, 0, 4); // 26 s left of the step, track 2 is 15 s long
    cdp->SkipBack();
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].params.from, MakeTmsf(2, 0, 0, 0));
}

TEST_F(CdpTest, ShuffleFollowsItsSwapRule)
{
    LoadDisc({ 10, 10, 10, 10, 10 });
    std::vector<int> ranges;
    std::vector<int> draws { 2, 1, 0 };
    cdp->SetRandomSource([&](int n) {
        ranges.push_back(n);
        int r = draws[ranges.size() - 1];
        return r;
    });
    cdp->Shuffle();
    // i = 4, 3, 2 draw from 0..i-2; i = 1 draws nothing and swaps the first two.
    EXPECT_EQ(ranges, (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "4", "5", "1", "2", "3" }));

    // Whatever is drawn, the last step exchanges the first two entries and no entry at
    // position i >= 2 stays or is swapped with i - 1.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 2; ++b) {
            std::vector<int> seq { a, b, 0 };
            size_t k = 0;
            std::vector<std::pair<int, int>> swaps;
            cdp->SetRandomSource([&](int n) {
                EXPECT_LT(seq[k], n);
                return seq[k++];
            });
            cdp->Shuffle();
            std::vector<std::string> list = cdp->PlayList();
            ASSERT_EQ(list.size(), 5u);
            // Rebuild the swaps: i=4 with a, i=3 with b, i=2 with 0, i=1 with 0.
            std::vector<std::string> expected { "1", "2", "3", "4", "5" };
            std::swap(expected[4], expected[static_cast<size_t>(a)]);
            std::swap(expected[3], expected[static_cast<size_t>(b)]);
            std::swap(expected[2], expected[0]);
            std::swap(expected[1], expected[0]);
            EXPECT_EQ(list, expected);
            EXPECT_NE(list[4], "5");
        }

    // The clock-seeded generator keeps the same rule.
    cdp->SetRandomSource(nullptr);
    for (int round = 0; round < 20; ++round) {
        cdp->Shuffle();
        std::vector<std::string> list = cdp->PlayList();
        EXPECT_NE(list[4], "5");
        EXPECT_NE(list[3], "4");
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, (std::vector<std::string> { "1", "2", "3", "4", "5" }));
    }
}

TEST_F(CdpTest, PollNoticesRemovalAtOnceAndArrivalWithinSixTicks)
{
    LoadDisc({ 30, 30, 30 });
    EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "1", "2", "3" }));
    mci.trackFrames.clear();
    dispatcher.Advance(200);
    EXPECT_EQ(events, (std::vector<std::string> { "exit" }));
    EXPECT_TRUE(cdp->PlayList().empty());
    EXPECT_FALSE(cdp->MediaPresent);

    // Without a disc only every sixth tick asks the drive.
    mci.readyQueries = 0;
    dispatcher.Advance(1200);
    EXPECT_EQ(mci.readyQueries, 1);
    mci.trackFrames = { 10 * kSecond, 20 * kSecond };
    dispatcher.Advance(1000);
    EXPECT_EQ(events.size(), 1u);
    dispatcher.Advance(200);
    EXPECT_EQ(events, (std::vector<std::string> { "exit", "insert" }));
    EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "1", "2" }));
}

TEST_F(CdpTest, SuccessfulNotificationMovesOnOthersAreDropped)
{
    LoadDisc({ 30, 30, 30 });
    cdp->SetPlayList({ "3", "1", "2" });
    cdp->PlayTrack(1);
    mci.EndPlay(NotifyCode::Superseded);
    mci.EndPlay(NotifyCode::Aborted);
    EXPECT_EQ(Plays().size(), 1u);
    // Re-arm: a play with notify is pending again.
    cdp->PlayTrack(1);
    mci.EndPlay(NotifyCode::Successful);
    auto plays = Plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[2].params.from, MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(cdp->OrderIndex, 2);

    // End of the order: back to the first track, stopped, or playing it with RepeatPlay.
    mci.commands.clear();
    mci.EndPlay(NotifyCode::Successful);
    EXPECT_EQ(cdp->OrderIndex, 0);
    EXPECT_EQ(cdp->CurrentTrack, 3);
    EXPECT_TRUE(Plays().empty());
    EXPECT_EQ(mci.commands.back().message, Message::Stop);

    cdp->RepeatPlay = true;
    cdp->PlayTrack(2);
    mci.commands.clear();
    mci.EndPlay(NotifyCode::Successful);
    plays = Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].params.from, MakeTmsf(3, 0, 0, 0));
}

TEST_F(CdpTest, IntroPlayEndsATrackAfterIntroTime)
{
    LoadDisc({ 60, 60 });
    cdp->IntroPlay = true;
    cdp->IntroTime = 10;
    cdp->PlayTrack(1);
    mci.PlaceAt(1, 0, 10);
    dispatcher.Advance(200);
    EXPECT_EQ(Plays().size(), 1u);
    mci.PlaceAt(1, 0, 11);
    dispatcher.Advance(200);
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].params.from, MakeTmsf(2, 0, 0, 0));
}

TEST_F(CdpTest, OnTimeFiresOncePerArming)
{
    LoadDisc({ 60 });
    cdp->SetNotifyAt(5);
    cdp->PlayTrack(1);
    mci.PlaceAt(1, 0, 4);
    dispatcher.Advance(200);
    EXPECT_TRUE(events.empty());
    mci.PlaceAt(1, 0, 5);
    dispatcher.Advance(600);
    EXPECT_EQ(events, (std::vector<std::string> { "time" }));
    cdp->SetNotifyAt(5);
    dispatcher.Advance(200);
    EXPECT_EQ(events, (std::vector<std::string> { "time", "time" }));
}

TEST_F(CdpTest, TracksOutsideTheOrderAreNotPlayed)
{
    LoadDisc({ 30, 30, 30 });
    cdp->SetPlayList({ "1", "3" });
    cdp->PlayTrack(2);
    EXPECT_EQ(cdp->OrderIndex, -1);
    cdp->SelectTrack(2);
    EXPECT_EQ(cdp->OrderIndex, -1);
    EXPECT_TRUE(mci.commands.empty());
    cdp->SelectTrack(3);
    EXPECT_EQ(cdp->OrderIndex, 1);
    EXPECT_EQ(cdp->CurrentTrack, 3);
    EXPECT_EQ(mci.commands.back().message, Message::Stop);
    EXPECT_TRUE(Plays().empty());
}

TEST_F(CdpTest, SeekToGivesUpAfterThreeSeeks)
{
    LoadDisc({ 30, 30 });
    mci.seekIgnored = true;
    cdp->SeekTo(MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(mci.Calls(Message::Seek).size(), 3u);
    mci.seekIgnored = false;
    mci.commands.clear();
    cdp->SeekTo(MakeTmsf(1, 0, 3, 0));
    EXPECT_EQ(mci.Calls(Message::Seek).size(), 1u);
}

TEST_F(CdpTest, SetShufflePlayNeedsADevice)
{
    cdp->SetShufflePlay(true);
    EXPECT_FALSE(cdp->ShufflePlay());
    LoadDisc({ 30, 30, 30 });
    cdp->SetPlayList({ "3", "2", "1" });
    cdp->SetShufflePlay(true);
    EXPECT_TRUE(cdp->ShufflePlay());
    EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "3", "2", "1" }));
    cdp->SetShufflePlay(false);
    EXPECT_EQ(cdp->PlayList(), (std::vector<std::string> { "1", "2", "3" }));
}

TEST_F(CdpTest, DestructionClosesTheCdDevice)
{
    LoadDisc({ 30 });
    cdp.reset();
    ASSERT_FALSE(mci.commands.empty());
    EXPECT_EQ(mci.commands.back().message, Message::Close);
    EXPECT_EQ(dispatcher.TimerCount(), 0u);
    // A notification arriving after destruction is ignored.
    mci.EndPlay(NotifyCode::Successful);
}

// Files

TEST_F(CdpTest, FileOperationsSendTheirCommandStrings)
{
    const std::string song = "/music/My Song \"live\".mp3";
    const std::string q = "\"/music/My Song \"\"live\"\".mp3\"";
    struct Case
    {
        const char* name;
        TCDPMode stateBefore;
        std::function<void(TCDP&)> action;
        std::vector<std::string> strings;
        TCDPMode stateAfter;
    };
    const Case cases[] = {
        { "play_file", cdpStopped, [&](TCDP& c) { c.PlayFile(song); },
            { "open " + q + " alias music", "play music" }, cdpPlaying },
        { "stop_file", cdpPlaying, [](TCDP& c) { c.StopFile(); }, { "stop music", "close music" },
            cdpNotReady },
        { "pause", cdpPlaying, [](TCDP& c) { c.PauseResumeFile(); }, { "pause music" }, cdpPaused },
        { "resume", cdpPaused, [](TCDP& c) { c.PauseResumeFile(); }, { "resume music" },
            cdpPlaying },
        { "pause_when_stopped", cdpStopped, [](TCDP& c) { c.PauseResumeFile(); }, {}, cdpStopped },
        { "pause_when_closed", cdpNotReady, [](TCDP& c) { c.PauseResumeFile(); }, {}, cdpNotReady },
        { "restart_playing", cdpPlaying, [](TCDP& c) { c.RestartFile(); },
            { "stop music", "seek music to start", "play music" }, cdpPlaying },
        { "restart_stopped", cdpStopped, [](TCDP& c) { c.RestartFile(); },
            { "seek music to start", "play music" }, cdpPlaying },
        // Position 95 s of a 105 s song: 6 s before the end.
        { "forward_near_end", cdpPlaying, [](TCDP& c) { c.ForwardFile(105); },
            { "pause music", "status music position", "seek music to 99000", "play music" },
            cdpPlaying },
        { "forward", cdpPlaying, [](TCDP& c) { c.ForwardFile(300); },
            { "pause music", "status music position", "seek music to 125000", "play music" },
            cdpPlaying },
        { "back", cdpPlaying, [](TCDP& c) { c.BackFile(); },
            { "pause music", "status music position", "seek music to 65000", "play music" },
            cdpPlaying },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mci.strings.clear();
        mci.answers["status music position"] = "95400";
        cdp->SetFileState(c.stateBefore);
        c.action(*cdp);
        EXPECT_EQ(mci.strings, c.strings);
        EXPECT_EQ(cdp->GetFileState(), c.stateAfter);
    }
    EXPECT_EQ(cdp->Filename(), song);

    mci.strings.clear();
    mci.answers["status music position"] = "29999";
    cdp->BackFile();
    EXPECT_EQ(mci.strings[2], "seek music to start");

    // A failed open is recorded and the state says playing all the same.
    mci.results["open \"/x.mp3\" alias music"] = kErrDuplicateAlias;
    cdp->SetFileState(cdpStopped);
    cdp->PlayFile("/x.mp3");
    EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
    EXPECT_EQ(cdp->LastError, kMciOk); // of "play music", the last command
}

TEST_F(CdpTest, FilePositionAndLengthAreFormatted)
{
    struct Case
    {
        const char* answer;
        int seconds;
        const char* text;
    };
    const Case cases[] = {
        { "0", 0, "000:00" },
        { "754321", 754, "012:34" },
        { "59999", 59, "000:59" },
        { "6000000", 6000, "100:00" },
        { "", 0, "000:00" },
        { "12a", 0, "000:00" },
        { " 5000", 0, "000:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        mci.answers["status music position"] = c.answer;
        const TFileTime time = cdp->FilePosition();
        EXPECT_EQ(time.seconds, c.seconds);
        EXPECT_EQ(time.text, c.text);
    }

    const std::string song = folder.File("a b.mp3");
    std::ofstream(song) << "x";
    const std::string q = "\"" + song + "\"";
    mci.strings.clear();
    mci.answers["status " + q + " length"] = "183500";
    TFileTime length = cdp->FileLength(song);
    EXPECT_EQ(length.seconds, 183);
    EXPECT_EQ(length.text, "003:03");
    EXPECT_EQ(mci.strings,
        (std::vector<std::string> { "open " + q, "status " + q + " length", "close " + q }));

    // A file the devices cannot open measures 0.
    mci.results["open " + q] = kErrInvalidFile;
    mci.results["status " + q + " length"] = kErrInvalidDeviceName;
    mci.answers.erase("status " + q + " length");
    length = cdp->FileLength(song);
    EXPECT_EQ(length.seconds, 0);
    EXPECT_EQ(length.text, "000:00");

    // A missing file: nothing is sent.
    mci.strings.clear();
    length = cdp->FileLength(folder.File("gone.mp3"));
    EXPECT_EQ(length.seconds, 0);
    EXPECT_EQ(length.text, "");
    EXPECT_TRUE(mci.strings.empty());
}

} // namespace
