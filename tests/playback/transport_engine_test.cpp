// A whole queue played through the real media control layer and audio engine: song files made
// by the test, the real 500 ms tick on an event loop dispatcher, and the sound captured into a
// WAV file, which must hold every sample of the three songs, in queue order.

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "fakehost.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/drives/drives.h"
#include "ruvobox/playback/transport.h"

using namespace ruvobox;
using platform::audio::SinkChoice;
using testaudio::TempFolder;
using testfakes::FakeHost;

namespace {

constexpr int kRate = 44100;

TEST(TransportEngineTest, QueueOfThreeSongsIsHeardWholeAndInOrder)
{
    TempFolder folder;
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({}, 'D'));
    platform::EventLoopDispatcher dispatcher;
    platform::ScopedDispatcher scoped(dispatcher);
    const std::string capture = folder.File("capture.wav");
    auto mci
        = platform::mci::CreateMci(&dispatcher, SinkChoice { SinkChoice::Kind::Capture, capture });
    TCDP cdp(*mci, dispatcher);
    cdp.Seconds = 30;
    cdp.SetFileState(cdpStopped);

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
    FakeHost host(dispatcher);
    bool cdMode = false;
    int trackCount = 0;
    std::vector<std::string> playOrder;
    int currentIndex = 0, lastStartedTrack = 0, spinnerIndex = 0;
    std::string lastShownTitle, discKey, tagTitle, tagArtist;
    const std::vector<std::string> spinnerFrames(8, "-");
    bool isAudioCd = false, songJacketsReady = false;
    TLocalCDDB disc;
    TTransport transport(cdp, *mci, host,
        TTransportState { cdMode, trackCount, playOrder, currentIndex, lastStartedTrack,
            lastShownTitle, spinnerFrames, spinnerIndex, discKey, isAudioCd, songJacketsReady, disc,
            tagTitle, tagArtist });
    host.onTick = [&] { transport.Timer1Timer(); };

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
            = { "", cdp.FileLength(path).text, song.name, path };
        ASSERT_EQ(host.rows[static_cast<size_t>(trackCount)][1],
            "000:0" + std::to_string(song.frames / kRate));
    }

    transport.btnPlayClick();
    ASSERT_TRUE(host.tickEnabled);
    // The tick switches itself off when the last song has ended and left the list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((trackCount > 0 || host.tickEnabled) && std::chrono::steady_clock::now() < deadline)
        dispatcher.ProcessEvents(100);
    ASSERT_EQ(trackCount, 0);
    ASSERT_FALSE(host.tickEnabled);
    EXPECT_EQ(cdp.GetFileState(), cdpNotReady);

    const std::vector<int16_t> heard = testaudio::ReadWav(capture);
    EXPECT_EQ(heard.size(), expected.size());
    const size_t common = std::min(heard.size(), expected.size());
    const auto differ = std::mismatch(heard.begin(), heard.begin() + common, expected.begin());
    EXPECT_EQ(differ.first - heard.begin(), static_cast<std::ptrdiff_t>(common))
        << "first sample that differs";
    platform::InstallDriveTable(nullptr);
}

} // namespace
