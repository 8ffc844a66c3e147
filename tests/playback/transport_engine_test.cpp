// A whole queue played through the real media control layer and audio engine: song files made
// by the test, the real 500 ms tick on an event loop dispatcher, and the sound captured into a
// WAV file, which must hold every sample of the three songs, in queue order.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "fakehost.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/playback/transport.h"

using namespace ruvobox;
using platform::audio::SinkChoice;
using testaudio::TempFolder;
using testfakes::FakeHost;

namespace {

constexpr int kRate = 44100;
const std::string kNoPlayTime
    = ": \x89\x89\x91t\x8E\x9E\x8A\xD4\x82\xCC\x8E\xE6\x93\xBE\x82\xAA\x82\xC5\x82\xAB\x82"
      "\xDC\x82\xB9\x82\xF1"; // ": 演奏時間の取得ができません"

class TransportEngineTest : public ::testing::Test
{
protected:
    TransportEngineTest()
    {
        std::filesystem::create_directory(drive);
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ drive }, 'D'));
        mci = platform::mci::CreateMci(
            &dispatcher, SinkChoice { SinkChoice::Kind::Capture, capture });
        cdp = std::make_unique<TCDP>(*mci, dispatcher);
        cdp->Seconds = 30;
        cdp->SetFileState(cdpStopped);
        transport = std::make_unique<TTransport>(*cdp, *mci, host,
            TTransportState { cdMode, trackCount, playOrder, currentIndex, lastStartedTrack,
                lastShownTitle, spinnerFrames, spinnerIndex, discKey, isAudioCd, songJacketsReady,
                disc, tagTitle, tagArtist });
        host.onTick = [this] { transport->Timer1Timer(); };
    }
    ~TransportEngineTest() override
    {
        host.SetTickEnabled(false);
        transport.reset();
        cdp.reset();
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }

    // Runs the event loop (bounded) until the tick has switched itself off: the end of the
    // queue or of the CD order.
    bool RunUntilTheTickStops()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (host.tickEnabled && std::chrono::steady_clock::now() < deadline)
            dispatcher.ProcessEvents(100);
        return !host.tickEnabled;
    }

    TempFolder folder;
    const std::string drive = folder.File("drive");
    const std::string capture = folder.File("capture.wav");
    platform::EventLoopDispatcher dispatcher;
    platform::ScopedDispatcher scoped { dispatcher };
    std::unique_ptr<platform::mci::Mci> mci;
    std::unique_ptr<TCDP> cdp;
    FakeHost host { dispatcher };
    bool cdMode = false;
    int trackCount = 0;
    std::vector<std::string> playOrder;
    int currentIndex = 0, lastStartedTrack = 0, spinnerIndex = 0;
    std::string lastShownTitle, discKey, tagTitle, tagArtist;
    const std::vector<std::string> spinnerFrames = std::vector<std::string>(8, "-");
    bool isAudioCd = false, songJacketsReady = false;
    TLocalCDDB disc;
    std::unique_ptr<TTransport> transport;
};

TEST_F(TransportEngineTest, QueueOfThreeSongsIsHeardWholeAndInOrder)
{
    // Lengths with a fraction of a second close to 1: whole seconds reach the length long
    // before the song has been heard to its end.
    struct Song
    {
        std::string name;
        int64_t frames;
        bool mp3;
    };
    const Song songs[] = {
        { "first", kRate * 19 / 10, false },
        { "second", kRate * 23 / 10, true },
        { "third", kRate * 17 / 10, false },
    };
    std::vector<int16_t> expected;
    for (const Song& song : songs) {
        const std::string wav = folder.File(song.name + ".wav");
        ASSERT_TRUE(
            testaudio::WriteWav(wav, testaudio::MakeSignal(song.frames, kRate, 2), kRate, 2));
        std::string path = wav;
        if (song.mp3) {
            path = folder.File(song.name + ".mp3");
            ASSERT_TRUE(testaudio::EncodeMp3(wav, path, "-b 128"));
        }
        const auto samples = testaudio::DecodeWhole(path);
        ASSERT_TRUE(samples.has_value()) << path;
        expected.insert(expected.end(), samples->begin(), samples->end());
        // The row as the playlist leaves it once the play time has been measured.
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)]
            = { "", cdp->FileLength(path).text, song.name, path };
        ASSERT_EQ(host.rows[static_cast<size_t>(trackCount)][1],
            "000:0" + std::to_string(song.frames / kRate));
    }

    transport->btnPlayClick();
    ASSERT_TRUE(host.tickEnabled);
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(trackCount, 0);
    EXPECT_EQ(cdp->GetFileState(), cdpNotReady);

    const std::vector<int16_t> heard = testaudio::ReadWav(capture);
    EXPECT_EQ(heard.size(), expected.size());
    const size_t common = std::min(heard.size(), expected.size());
    const auto differ = std::mismatch(heard.begin(), heard.begin() + common, expected.begin());
    EXPECT_EQ(differ.first - heard.begin(), static_cast<std::ptrdiff_t>(common))
        << "first sample that differs";
}

TEST_F(TransportEngineTest, CdOrderIsPlayedTrackAfterTrackUntilItsEnd)
{
    // Track lengths in CD frames: 3 s 70, 3 s 65 and 2 s 70, none a whole number of seconds.
    const std::vector<int> tracks { 3 * 75 + 70, 3 * 75 + 65, 2 * 75 + 70 };
    const std::vector<int16_t> bin = testaudio::MakeVirtualDisc(drive, tracks);
    cdp->OpenDrive(0);
    ASSERT_NE(cdp->DeviceId, 0);
    for (int i = 0; i < 40 && !cdp->MediaPresent; ++i)
        dispatcher.ProcessEvents(100);
    ASSERT_TRUE(cdp->MediaPresent);
    // The disc as its loading leaves it: the order in the window, the first track current.
    cdMode = true;
    playOrder = { "2", "1", "3" };
    cdp->SetPlayList(playOrder);
    trackCount = 3;

    transport->btnPlayClick();
    ASSERT_TRUE(host.tickEnabled);
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(currentIndex, 0);
    EXPECT_EQ(cdp->Mode(), cdpStopped);
    // The display stands at the top of the order, where Play begins again.
    EXPECT_EQ(host.trackText, "T:02");
    EXPECT_EQ(host.time, "000:00/000:03");
    EXPECT_EQ(host.gauge, 0);

    // Each track of the order is heard whole, from its first sector to its last.
    const std::vector<int16_t> heard = testaudio::ReadWav(capture);
    size_t at = 0;
    for (int track : { 2, 1, 3 }) {
        SCOPED_TRACE(track);
        size_t start = 0;
        for (int t = 1; t < track; ++t)
            start += static_cast<size_t>(tracks[static_cast<size_t>(t - 1)]) * 588 * 2;
        const size_t length = static_cast<size_t>(tracks[static_cast<size_t>(track - 1)]) * 588 * 2;
        size_t same = 0;
        while (at + same < heard.size() && same < length && heard[at + same] == bin[start + same])
            ++same;
        EXPECT_EQ(same, length);
        at += same;
    }
    EXPECT_EQ(at, heard.size());
}

} // namespace

TEST_F(TransportEngineTest, SongsOfTheNewFormatsPlayInOrderAndBrokenOnesAreSkipped)
{
    platform::ScriptedAnswerer answerer;
    platform::ScopedDialogProvider scopedAnswerer { answerer };
    // Good songs, an Ogg file named like an M4A (its content decides), an M4A that holds only
    // pictures (no play time: skipped with the usual message) and a FLAC file cut in its
    // middle (heard up to the cut, then the queue goes on).
    struct Song
    {
        std::string name;
        const char* options;
        int64_t frames;
        enum { Whole, NoPlayTime, Cut } kind;
    };
    const Song songs[] = {
        { "first.flac", "-c:a flac", kRate * 13 / 10, Song::Whole },
        { "ogg in disguise.m4a", "-f ogg -c:a libvorbis", kRate * 11 / 10, Song::Whole },
        { "pictures only.m4a",
            "-f lavfi -i color=c=red:s=32x32:d=1 -map 1:v -c:v mpeg4", kRate, Song::NoPlayTime },
        { "cut.flac", "-c:a flac", kRate * 3, Song::Cut },
        { "last.m4a", "-c:a aac -b:a 128k", kRate * 12 / 10, Song::Whole },
    };
    std::vector<int16_t> before, after;
    for (const Song& song : songs) {
        const std::string wav = folder.File(song.name + ".wav");
        ASSERT_TRUE(
            testaudio::WriteWav(wav, testaudio::MakeSignal(song.frames, kRate, 2), kRate, 2));
        const std::string path = folder.File(song.name);
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, song.options)) << song.name;
        if (song.kind == Song::Cut)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        if (song.kind == Song::Whole) {
            const auto samples = testaudio::DecodeWhole(path);
            ASSERT_TRUE(samples.has_value()) << path;
            auto& part = song.name == "last.m4a" ? after : before;
            part.insert(part.end(), samples->begin(), samples->end());
        }
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)]
            = { "", cdp->FileLength(path).text, song.name, path };
        EXPECT_EQ(host.rows[static_cast<size_t>(trackCount)][1],
            song.kind == Song::NoPlayTime ? "000:00" : "000:0" + std::to_string(song.frames / kRate))
            << song.name;
    }

    transport->btnPlayClick();
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(trackCount, 0);

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, "pictures only.m4a" + kNoPlayTime);

    const std::vector<int16_t> heard = testaudio::ReadWav(capture);
    ASSERT_GE(heard.size(), before.size() + after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), heard.begin())) << "the first two songs";
    EXPECT_TRUE(std::equal(after.rbegin(), after.rend(), heard.rbegin())) << "the last song";
    // Of the cut song, at most what its file still holds.
    const size_t ofTheCutSong = heard.size() - before.size() - after.size();
    EXPECT_GT(ofTheCutSong, 0u);
    EXPECT_LT(ofTheCutSong, static_cast<size_t>(kRate * 3 * 2 / 2 + kRate / 2));
}
