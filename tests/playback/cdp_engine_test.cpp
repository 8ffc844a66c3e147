// The player component on the real media control layer and audio engine: a virtual disc made
// by the test, sound captured into a WAV file, notifications through a manual dispatcher.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "ruvobox/playback/cdp.h"

using namespace ruvobox;
using platform::audio::SinkChoice;
using testaudio::TempFolder;

namespace {

class CdpEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        drive = folder.File("drive");
        std::filesystem::create_directory(drive);
        disc = testaudio::MakeVirtualDisc(drive, kTracks);
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ drive }, 'D'));
        capture = folder.File("capture.wav");
        mci = platform::mci::CreateMci(
            &dispatcher, SinkChoice { SinkChoice::Kind::Capture, capture });
        cdp = std::make_unique<TCDP>(*mci, dispatcher);
    }
    void TearDown() override
    {
        cdp.reset();
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }
    // Delivers what the engine posts until done() holds (bounded).
    bool RunUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 4000; ++i) {
            dispatcher.RunPending();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool TrackIs(int track) const { return cdp->CurrentTrack == track; }
    // The end of the play order: its notice took the device back to the first entry.
    bool OrderEnded() const { return cdp->OrderIndex == 0 && cdp->Mode() == cdpStopped; }
    std::vector<int16_t> Tracks(int first, int last) const
    {
        int64_t from = 0, to = 0;
        for (int t = 1; t <= last; ++t) {
            if (t < first)
                from += kTracks[static_cast<size_t>(t - 1)];
            to += kTracks[static_cast<size_t>(t - 1)];
        }
        return { disc.begin() + from * 588 * 2, disc.begin() + to * 588 * 2 };
    }

    const std::vector<int> kTracks { 40, 3 * 75 + 11, 60 };
    TempFolder folder;
    std::string drive;
    std::vector<int16_t> disc;
    std::string capture;
    platform::ManualDispatcher dispatcher;
    std::unique_ptr<platform::mci::Mci> mci;
    std::unique_ptr<TCDP> cdp;
};

TEST_F(CdpEngineTest, TracksPlayInOrderToTheEndOfTheOrder)
{
    cdp->OpenDrive(0);
    ASSERT_NE(cdp->DeviceId, 0);
    dispatcher.Advance(1200);
    ASSERT_TRUE(cdp->MediaPresent);
    ASSERT_EQ(cdp->PlayList(), (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(cdp->TrackLengthMsf(2), platform::mci::MakeMsf(0, 3, 11));

    cdp->PlayTrack(2);
    EXPECT_EQ(cdp->LastError, 0u);
    EXPECT_EQ(cdp->OrderIndex, 1);
    // Track 2 ends; its notification starts track 3.
    ASSERT_TRUE(RunUntil([&] { return TrackIs(3); }));
    EXPECT_EQ(cdp->OrderIndex, 2);
    // Track 3 ends the order: first track, stopped.
    ASSERT_TRUE(RunUntil([&] { return OrderEnded(); }));
    EXPECT_EQ(cdp->CurrentTrack, 1);
    EXPECT_EQ(cdp->Position(), platform::mci::MakeTmsf(1, 0, 0, 0));
    EXPECT_EQ(testaudio::ReadWav(capture), Tracks(2, 3));
}

TEST_F(CdpEngineTest, PauseAndResumeOfATrackLoseAndRepeatNothing)
{
    cdp->OpenDrive(0);
    dispatcher.Advance(1200);
    cdp->SetPlayList({ "2" });
    cdp->PlayTrack(2);
    for (int i = 0; i < 2000 && platform::mci::TmsfSecond(cdp->Position()) == 0
         && platform::mci::TmsfFrame(cdp->Position()) < 20;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cdp->PauseToggle();
    EXPECT_EQ(cdp->Mode(), cdpPaused);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cdp->PauseToggle();
    ASSERT_TRUE(RunUntil([&] { return cdp->Mode() == cdpStopped; }));
    EXPECT_EQ(testaudio::ReadWav(capture), Tracks(2, 2));
}

TEST_F(CdpEngineTest, OpeningTheOpenDriveAgainKeepsTheDeviceThatPlays)
{
    cdp->OpenDrive(0);
    dispatcher.Advance(1200);
    const platform::mci::DeviceId id = cdp->DeviceId;
    cdp->PlayTrack(2);
    // Reloading the disc opens the drive again: that open fails and the playing device stays.
    cdp->OpenDrive(0);
    EXPECT_EQ(cdp->DeviceId, id);
    EXPECT_EQ(cdp->LastError, 0u); // the time format was set on the device that is open
    EXPECT_EQ(cdp->Mode(), cdpPlaying);
    ASSERT_TRUE(RunUntil([&] { return TrackIs(3); }));
    ASSERT_TRUE(RunUntil([&] { return OrderEnded(); }));
    EXPECT_EQ(testaudio::ReadWav(capture), Tracks(2, 3));
}

TEST_F(CdpEngineTest, DiscRemovedWhilePlayingIsNoticedByThePoll)
{
    int exits = 0;
    cdp->OnCDExit = [&](TCDP*) { ++exits; };
    cdp->OpenDrive(0);
    dispatcher.Advance(1200);
    cdp->PlayTrack(1);
    std::filesystem::remove(drive + "/disc.cue");
    dispatcher.Advance(200);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(cdp->PlayList().empty());
    EXPECT_EQ(cdp->Mode(), cdpNotReady);
}

TEST_F(CdpEngineTest, FileLengthAndPlaybackOfSongFiles)
{
    const auto signal = testaudio::MakeSignal(44100 * 3 / 4, 44100, 2);
    const std::string wav = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, signal, 44100, 2));
    const TFileTime length = cdp->FileLength(wav);
    EXPECT_EQ(length.seconds, 0);
    EXPECT_EQ(length.text, "000:00");
    const std::string text = folder.File("readme.mp3");
    testaudio::Run("echo not music > " + testaudio::ShellQuote(text));
    EXPECT_EQ(cdp->FileLength(text).text, "000:00");
    EXPECT_EQ(
        cdp->LastError, platform::mci::kErrInvalidDeviceName); // close of a device never opened

    cdp->PlayFile(wav);
    EXPECT_EQ(cdp->LastError, 0u);
    for (int i = 0; i < 4000 && cdp->FilePosition().seconds == 0; ++i) {
        std::string mode;
        mci->SendString("status music mode", &mode);
        if (mode != "playing")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string position;
    mci->SendString("status music position", &position);
    EXPECT_EQ(position, "750");
    cdp->StopFile();
    EXPECT_EQ(cdp->GetFileState(), cdpNotReady);
    EXPECT_EQ(testaudio::ReadWav(capture), signal);
}

TEST_F(CdpEngineTest, FileLengthOfAnMp3IsItsExactPlayTime)
{
    // 4.997 s of sound: a length from the bit rate, or with the encoder's delay and padding
    // left in, shows 5 seconds instead of 4. Without a LAME header the file holds the delay and
    // padding as sound, so the truth is what a full decode gives.
    struct Case
    {
        const char* name;
        const char* lameOptions;
        bool hasLameHeader;
    };
    const Case cases[] = {
        { "cbr_lame_header", "-b 128", true },
        { "vbr_lame_header", "-V 4", true },
        { "cbr_without_header", "-b 128 -t", false },
        { "vbr_without_header", "-V 4 -t", false },
    };
    const int64_t frames = 44100 * 5 - 100;
    const std::string wav = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, 44100, 2), 44100, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = folder.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, c.lameOptions));
        const int64_t truth
            = c.hasLameHeader ? frames : testaudio::Mpg123DecodedFrames(mp3, folder.Path());
        ASSERT_GT(truth, 0);
        const int seconds = static_cast<int>(truth / 44100);
        const TFileTime length = cdp->FileLength(mp3);
        EXPECT_EQ(length.seconds, seconds);
        EXPECT_EQ(length.text, "000:0" + std::to_string(seconds));
        EXPECT_EQ(cdp->LastError, 0u);
    }
}

} // namespace
