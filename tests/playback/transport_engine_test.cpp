// A whole queue played through the real media control layer and audio engine: song files made
// by the test, the real 500 ms tick on an event loop dispatcher, and the sound captured into a
// WAV file, which must hold every sample of the three songs, in queue order.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "../mixer/privatepulse.h"
#include "fakehost.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/playback/transport.h"
#include "ruvobox/shell/shelltexts.h"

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
        Build(SinkChoice { SinkChoice::Kind::Capture, capture });
        host.onTick = [this] { transport->Timer1Timer(); };
    }
    // The player parts over the given sound device.
    void Build(const SinkChoice& sink)
    {
        transport.reset();
        cdp.reset();
        mci = platform::mci::CreateMci(&dispatcher, sink);
        cdp = std::make_unique<TCDP>(*mci, dispatcher);
        cdp->Seconds = 30;
        cdp->SetFileState(cdpStopped);
        transport = std::make_unique<TTransport>(*cdp, *mci, host,
            TTransportState { cdMode, trackCount, playOrder, currentIndex, lastStartedTrack,
                lastShownTitle, spinnerFrames, spinnerIndex, discKey, isAudioCd, songJacketsReady,
                disc, tagTitle, tagArtist });
    }
    ~TransportEngineTest() override
    {
        host.SetTickEnabled(false);
        transport.reset();
        cdp.reset();
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }

    // Makes a virtual disc of the tracks (CD frames each), opens its drive, waits for the
    // disc and leaves it as its loading would: in CD mode with the given order. Returns the
    // disc's samples.
    std::vector<int16_t> LoadDisc(
        const std::vector<int>& tracks, const std::vector<std::string>& order)
    {
        std::vector<int16_t> bin = testaudio::MakeVirtualDisc(drive, tracks);
        cdp->OpenDrive(0);
        EXPECT_NE(cdp->DeviceId, 0);
        for (int i = 0; i < 40 && !cdp->MediaPresent; ++i)
            dispatcher.ProcessEvents(100);
        EXPECT_TRUE(cdp->MediaPresent);
        cdMode = true;
        playOrder = order;
        cdp->SetPlayList(playOrder);
        trackCount = static_cast<int>(order.size());
        return bin;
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
    // The disc as its loading leaves it: the order in the window, the first track current.
    const std::vector<int16_t> bin = LoadDisc(tracks, { "2", "1", "3" });
    ASSERT_TRUE(cdp->MediaPresent);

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

namespace {

std::vector<int16_t> Part(const std::vector<int16_t>& whole, int64_t from, int64_t to)
{
    return { whole.begin() + from * 2, whole.begin() + to * 2 };
}

} // namespace

class GaplessEngineTest : public TransportEngineTest
{
protected:
    GaplessEngineTest() { host.gapless = true; }

    // Builds the player parts anew over a capture file of their own (a capture file stays open
    // for the whole process); returns its path.
    std::string NewCapture(const std::string& name)
    {
        const std::string path = folder.File(name + ".wav");
        Build(SinkChoice { SinkChoice::Kind::Capture, path });
        return path;
    }

    // Cuts samples into songs of the given frame counts (MP3s by LAME when mp3), lists them
    // in the queue and returns what the player's own decoder gives for each.
    std::vector<std::vector<int16_t>> ListCut(
        const std::vector<int16_t>& whole, const std::vector<int64_t>& frames, bool mp3)
    {
        std::vector<std::vector<int16_t>> decoded;
        int64_t at = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string name = "part" + std::to_string(i + 1);
            const std::string wav = folder.File(name + ".wav");
            EXPECT_TRUE(testaudio::WriteWav(wav, Part(whole, at, at + frames[i]), kRate, 2));
            at += frames[i];
            std::string path = wav;
            if (mp3) {
                path = folder.File(name + ".mp3");
                EXPECT_TRUE(testaudio::EncodeMp3(wav, path, "-b 320"));
            }
            decoded.push_back(testaudio::DecodeWhole(path).value_or(std::vector<int16_t> {}));
            ++trackCount;
            host.rows[static_cast<size_t>(trackCount)]
                = { "", cdp->FileLength(path).text, name, path };
        }
        return decoded;
    }
    static std::vector<int16_t> Joined(const std::vector<std::vector<int16_t>>& parts)
    {
        std::vector<int16_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // Runs the event loop (bounded) until what is cued is cond.
    bool RunUntil(const std::function<bool()>& cond)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cond() && std::chrono::steady_clock::now() < deadline)
            dispatcher.ProcessEvents(20);
        return cond();
    }
    int EndSteps() const
    {
        return static_cast<int>(
            std::count(host.letters.begin(), host.letters.end(), std::string(kLetterSongEnded)));
    }
};

TEST_F(GaplessEngineTest, CutSongsFollowEachOtherSampleForSampleAndTheQueueMovesAtEachJoin)
{
    const auto whole = testaudio::Sine(kRate * 4, 16000);
    for (const bool mp3 : { false, true }) {
        SCOPED_TRACE(mp3 ? "mp3" : "wav");
        const std::string capture = NewCapture(mp3 ? "mp3" : "wav");
        host.letters.clear();
        const int movesBefore = host.movedOn;
        const auto parts
            = ListCut(whole, { kRate * 13 / 10 + 37, kRate * 17 / 10, kRate * 11 / 10 }, mp3);
        // LAME's delay and padding are gone: every part is as long as the samples it was made of.
        ASSERT_EQ(parts[0].size(), size_t { (kRate * 13 / 10 + 37) * 2 });
        ASSERT_EQ(parts[2].size(), size_t { kRate * 11 / 10 * 2 });

        transport->btnPlayClick();
        ASSERT_TRUE(RunUntil([&] { return trackCount == 2; }));
        // The second song is heard: it is the head of the queue, named everywhere, and the
        // step of a song's end (its pause and its letter) was not taken.
        EXPECT_EQ(host.rows[1][2], "part2");
        EXPECT_EQ(host.status, "part2");
        EXPECT_EQ(cdp->Filename(), host.rows[1][3]);
        EXPECT_EQ(EndSteps(), 0);
        EXPECT_GT(host.movedOn, movesBefore);
        ASSERT_TRUE(RunUntilTheTickStops());
        EXPECT_EQ(trackCount, 0);
        EXPECT_EQ(EndSteps(), 1); // the last song's end only

        const auto heard = testaudio::ReadWav(capture);
        const auto expected = Joined(parts);
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected);
    }
}

TEST_F(GaplessEngineTest, AQueueChangedWhileTheNextSongIsOpenedIsHonoured)
{
    // Three short songs: the second is opened as soon as the first plays.
    const std::vector<int16_t> a = testaudio::MakeSignal(kRate * 2, kRate, 2);
    const std::vector<int16_t> b = testaudio::Sine(kRate, 8000);
    const std::vector<int16_t> c = testaudio::Sine(kRate, 4000);
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<std::vector<int16_t>> heard; // whole songs, in order
        int left; // songs in the queue at the end
    };
    const Case cases[] = {
        { "rows 2 and 3 swapped",
            [this] { std::swap(host.rows[2], host.rows[3]); },
            { a, c, b }, 0 },
        { "row 2 deleted",
            [this] {
                host.rows[2] = host.rows[3];
                host.rows[3] = {};
                trackCount = 2;
            },
            { a, c }, 0 },
        { "gapless switched off", [this] { host.gapless = false; },
            { a, b, c }, 0 },
    };
    for (const Case& kase : cases) {
        SCOPED_TRACE(kase.name);
        const std::string capture = NewCapture(kase.name);
        host.gapless = true;
        trackCount = 0;
        const std::pair<const char*, const std::vector<int16_t>*> songs[]
            = { { "a", &a }, { "b", &b }, { "c", &c } };
        for (const auto& [name, samples] : songs) {
            const std::string path = folder.File(std::string(name) + ".wav");
            ASSERT_TRUE(testaudio::WriteWav(path, *samples, kRate, 2));
            ++trackCount;
            host.rows[static_cast<size_t>(trackCount)]
                = { "", cdp->FileLength(path).text, name, path };
        }
        transport->btnPlayClick();
        ASSERT_EQ(cdp->CuedFile(), folder.File("b.wav"));
        // What the window does after the change: the transport checks its cue.
        kase.change();
        transport->UpdateCue();
        ASSERT_TRUE(RunUntilTheTickStops());
        EXPECT_EQ(trackCount, kase.left);
        EXPECT_TRUE(testaudio::ReadWav(capture) == Joined(kase.heard));
    }
}

TEST_F(GaplessEngineTest, StopWhileTheNextSongIsOpenedDropsItAndPlayStartsItFromItsBeginning)
{
    const std::vector<int16_t> a = testaudio::MakeSignal(kRate * 3, kRate, 2);
    const std::vector<int16_t> b = testaudio::Sine(kRate, 8000);
    for (const auto& [name, samples] : { std::pair { "a", &a }, std::pair { "b", &b } }) {
        const std::string path = folder.File(std::string(name) + ".wav");
        ASSERT_TRUE(testaudio::WriteWav(path, *samples, kRate, 2));
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)] = { "", cdp->FileLength(path).text, name, path };
    }
    transport->btnPlayClick();
    ASSERT_EQ(cdp->CuedFile(), folder.File("b.wav"));
    ASSERT_TRUE(RunUntil([&] { return cdp->FilePosition().milliseconds >= 500; }));
    transport->btnStopClick();
    EXPECT_EQ(cdp->CuedFile(), "");
    EXPECT_EQ(trackCount, 1);
    EXPECT_EQ(host.rows[1][2], "b");
    const size_t stoppedAt = testaudio::ReadWav(capture).size();
    EXPECT_LT(stoppedAt, a.size());
    // Nothing more is heard while the player stands stopped.
    dispatcher.ProcessEvents(1500);
    EXPECT_EQ(testaudio::ReadWav(capture).size(), stoppedAt);

    transport->btnPlayClick();
    ASSERT_TRUE(RunUntilTheTickStops());
    const auto heard = testaudio::ReadWav(capture);
    ASSERT_EQ(heard.size(), stoppedAt + b.size());
    EXPECT_TRUE(std::equal(b.begin(), b.end(), heard.begin() + static_cast<long>(stoppedAt)));
}

TEST_F(GaplessEngineTest, TracksOfTheCdOrderJoinSampleForSample)
{
    const std::vector<int> tracks { 3 * 75 + 70, 2 * 75 + 65, 2 * 75 + 70 };
    const std::vector<int16_t> bin = LoadDisc(tracks, { "2", "1", "3" });
    ASSERT_TRUE(cdp->MediaPresent);

    transport->btnPlayClick();
    ASSERT_TRUE(RunUntil([&] { return currentIndex == 1; }));
    EXPECT_EQ(host.trackText, "T:01");
    EXPECT_EQ(EndSteps(), 0);
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(EndSteps(), 1); // the end of the order only

    std::vector<int16_t> expected;
    for (int track : { 2, 1, 3 }) {
        size_t start = 0;
        for (int t = 1; t < track; ++t)
            start += static_cast<size_t>(tracks[static_cast<size_t>(t - 1)]) * 588 * 2;
        const size_t length = static_cast<size_t>(tracks[static_cast<size_t>(track - 1)]) * 588 * 2;
        expected.insert(expected.end(), bin.begin() + static_cast<long>(start),
            bin.begin() + static_cast<long>(start + length));
    }
    const auto heard = testaudio::ReadWav(capture);
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected);
}

// What the sound server plays, recorded from its sink's monitor in real time: unlike the
// capture device, this hears gaps.
class ServerMonitorTest : public GaplessEngineTest
{
protected:
    void SetUp() override
    {
        server = testpulse::StartServer(folder.Path());
        ASSERT_GT(server, 0) << "see " << folder.Path() << "/pulse.log";
        Build(SinkChoice {});
    }
    void TearDown() override
    {
        transport.reset();
        cdp.reset();
        mci.reset();
        testpulse::StopProcess(recorder, SIGINT);
        testpulse::StopProcess(server, SIGKILL);
    }
    // Plays the queue to its end while recording; returns the recorded samples.
    std::vector<int16_t> PlayAndRecord()
    {
        const std::string raw = folder.File("monitor-" + std::to_string(++recordings) + ".raw");
        recorder = testpulse::StartRecording(raw);
        EXPECT_GT(recorder, 0);
        transport->btnPlayClick();
        EXPECT_TRUE(RunUntilTheTickStops());
        const pid_t done = recorder;
        recorder = -1;
        return testpulse::FinishRecording(done, raw);
    }

    testpulse::ServerEnvironment environment;
    pid_t server = -1;
    pid_t recorder = -1;
    int recordings = 0;
};

TEST_F(ServerMonitorTest, TheServerPlaysCutSongsAsOneToneWithoutGapOrStep)
{
    constexpr double kAmplitude = 16000;
    // The sine's own largest step from one sample to the next.
    const int slope = static_cast<int>(std::ceil(kAmplitude * 2 * M_PI / 100));
    const int64_t first = kRate * 3 / 2 + 37, second = kRate * 2;
    const auto whole = testaudio::Sine(first + second, kAmplitude);
    struct Case
    {
        const char* name;
        bool gapless;
        bool mp3;
    };
    for (const Case c : { Case { "wav", true, false }, Case { "mp3", true, true },
             Case { "wav, gapless off", false, false } }) {
        SCOPED_TRACE(c.name);
        host.gapless = c.gapless;
        trackCount = 0;
        const auto parts = ListCut(whole, { first, second }, c.mp3);
        // The songs' own samples where they meet: for WAVs the sine's; MP3s encoded one by
        // one carry the codec's error at their edges (LAME at 320 kbit/s: some hundreds).
        int own = slope;
        const auto joined = Joined(parts);
        for (size_t i = 0; i + 2 < joined.size(); i += 2)
            own = std::max(own, std::abs(joined[i + 2] - joined[i]));
        const testaudio::ToneHeard h = testaudio::MeasureTone(PlayAndRecord());
        if (c.gapless) {
            // The whole tone, to the frame (the first and last loud samples lie within a
            // period of the ends), with no silence and no step steeper than the sine or than
            // the songs' own samples where they meet.
            EXPECT_NEAR(h.frames, first + second, 100);
            EXPECT_LE(h.longestSilence, 2);
            EXPECT_LE(h.largestStep, own);
        } else {
            // Without the option the pause between songs is heard.
            EXPECT_GT(h.frames, first + second + kRate / 4);
            EXPECT_GT(h.longestSilence, kRate / 4);
        }
    }
}

TEST_F(ServerMonitorTest, ReplayGainScalesWhatTheServerPlaysAndThePeakPreventsClipping)
{
    using platform::audio::GainMode;
    host.gapless = false;
    const std::string wav = folder.File("tone.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::Sine(kRate * 2, 16000), kRate, 2));
    const struct
    {
        const char* name;
        const char* tags;
        GainMode mode;
        int loudest;
    } cases[] = {
        { "off", "-metadata REPLAYGAIN_TRACK_GAIN='-6.02 dB'", GainMode::Off, 16000 },
        { "track gain -6.02 dB: half",
            "-metadata REPLAYGAIN_TRACK_GAIN='-6.02 dB' -metadata REPLAYGAIN_ALBUM_GAIN='-12.04 dB'",
            GainMode::Track, 8000 },
        { "album gain -12.04 dB: a quarter",
            "-metadata REPLAYGAIN_TRACK_GAIN='-6.02 dB' -metadata REPLAYGAIN_ALBUM_GAIN='-12.04 dB'",
            GainMode::Album, 4000 },
        { "+12 dB held by the peak 0.8 to 1.25 times",
            "-metadata REPLAYGAIN_TRACK_GAIN='+12 dB' -metadata REPLAYGAIN_TRACK_PEAK=0.8",
            GainMode::Track, 20000 },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("tone" + std::to_string(++n) + ".flac");
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, std::string("-c:a flac ") + c.tags));
        mci->SetReplayGain(c.mode);
        trackCount = 1;
        host.rows[1] = { "", cdp->FileLength(path).text, "tone", path };
        const auto heard = PlayAndRecord();
        int loudest = 0;
        for (int16_t v : heard)
            loudest = std::max(loudest, std::abs(int { v }));
        EXPECT_NEAR(loudest, c.loudest, 2);
    }
}

TEST_F(GaplessEngineTest, ASongOfAnotherSampleRateFollowsAfterTheUsualStep)
{
    const std::string capture = NewCapture("rates");
    const std::vector<int16_t> a = testaudio::Sine(kRate * 3 / 2, 8000);
    const std::vector<int16_t> b = testaudio::MakeSignal(48000 * 3 / 2, 48000, 2);
    const std::pair<const char*, int> songs[] = { { "a", kRate }, { "b", 48000 } };
    for (const auto& [name, rate] : songs) {
        const std::string path = folder.File(std::string(name) + ".wav");
        ASSERT_TRUE(testaudio::WriteWav(path, rate == kRate ? a : b, rate, 2));
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)] = { "", cdp->FileLength(path).text, name, path };
    }
    transport->btnPlayClick();
    EXPECT_EQ(cdp->CuedFile(), "");
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(EndSteps(), 2);
    EXPECT_TRUE(testaudio::ReadWav(capture) == a);
    EXPECT_TRUE(testaudio::ReadWav(folder.File("rates-2.wav")) == b);
}

TEST_F(ServerMonitorTest, OnADeviceThatCanRewindTheQueuePlaysToItsEndAfterSongsThatCannotJoin)
{
    // A desktop's sound card: its server keeps the last part of a stream until it is told to
    // drain it. The song after the first cannot follow in the same stream (48 kHz); the
    // last song has nothing after it.
    testpulse::StopProcess(server, SIGKILL);
    server = testpulse::StartServer(folder.Path(), true);
    ASSERT_GT(server, 0);
    Build(SinkChoice {});
    host.gapless = true;
    const std::pair<const char*, int> songs[] = { { "a", kRate }, { "b", 48000 }, { "c", kRate } };
    for (const auto& [name, rate] : songs) {
        const std::string path = folder.File(std::string(name) + ".wav");
        ASSERT_TRUE(testaudio::WriteWav(path, testaudio::Sine(rate * 3 / 2, 8000), rate, 2));
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)] = { "", cdp->FileLength(path).text, name, path };
    }
    transport->btnPlayClick();
    ASSERT_TRUE(RunUntilTheTickStops());
    EXPECT_EQ(trackCount, 0);
}
