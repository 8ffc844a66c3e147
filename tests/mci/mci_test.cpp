/*
 * Runs the MCI engine end to end through its command-string and binary-message interfaces. Each
 * MciTest builds an engine on a ManualDispatcher with a capture sink. Played samples land in a WAV
 * file that is compared with the source decoded independently. Notify handlers run only when the
 * test calls RunPending on its own thread. Helpers wrap command strings, status queries, bounded
 * polling waits, and CD open and status messages. MciCdTest adds a virtual drive D: holding a
 * generated three-track disc, and TearDown destroys the engine before it clears the drive table.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "platform/audio/decoder.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/mci/commandstring.h"
#include "platform/mci/mci.h"
#include "platform/text/text.h"

using namespace platform::mci;
using platform::audio::SinkChoice;
using testaudio::TempFolder;

namespace {

// One delivered notification, stored with the tag of the handler that got it, so a test can tell
// which request ended and how.
struct Notice
{
    DeviceId device;
    NotifyCode code;
    int tag;
};

class MciTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test engine writes what it plays into this WAV file rather than to a sound device.
        capture = folder.File("capture.wav");
        mci = CreateMci(&dispatcher, SinkChoice { SinkChoice::Kind::Capture, capture });
    }
    void TearDown() override
    {
        // The engine goes first, while the dispatcher and the drive table it may still use are in
        // place. Clearing the drive table then keeps a virtual drive from leaking into the next
        // test.
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }

    std::string MakeWav(const std::string& name, int64_t frames)
    {
        // Kept in signal so tests can compare the capture with exactly what was written, stereo at
        // 44100 Hz.
        signal = testaudio::MakeSignal(frames, 44100, 2);
        const std::string path = folder.File(name);
        EXPECT_TRUE(testaudio::WriteWav(path, signal, 44100, 2));
        return path;
    }
    MciError Send(const std::string& command, std::string* answer = nullptr)
    {
        // No answer buffer is passed by default, so any reply text is discarded and only the error
        // code is checked.
        return mci->SendString(command, answer);
    }
    std::string Status(const std::string& device, const std::string& item)
    {
        std::string answer;
        // Fails the test on any error and still returns whatever answer was written, so the
        // caller's comparison then fails too.
        EXPECT_EQ(Send("status " + device + " " + item, &answer), kMciOk) << item;
        return answer;
    }
    NotifyHandler Tagged(int tag)
    {
        // Captures this, so the handler must not outlive the fixture. Each call records the
        // device, the code and the tag.
        return [this, tag](DeviceId device, NotifyCode code) {
            notices.push_back({ device, code, tag });
        };
    }
    // Waits (bounded) until the file device has stopped playing.
    bool WaitFileStopped(const std::string& device)
    {
        // Bounded at 4000 polls of 5 ms, about 20 s. A failing status, as for a closed device,
        // also counts as stopped.
        for (int i = 0; i < 4000; ++i) {
            std::string mode;
            if (Send("status " + device + " mode", &mode) != kMciOk || mode != "playing")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Delivers what the engine posts until count notices have arrived (bounded).
    bool WaitNotices(size_t count)
    {
        for (int i = 0; i < 4000; ++i) {
            // Handlers run only inside RunPending, so without this call notices would sit in the
            // queue and never be counted.
            dispatcher.RunPending();
            if (notices.size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    uint32_t CdStatus(DeviceId id, uint32_t item, int track = 0, MciError* error = nullptr)
    {
        Params p;
        p.item = item;
        p.track = static_cast<uint32_t>(track);
        // The track flag is added only for a nonzero track, so track 0 asks about the disc or the
        // current position.
        MciError e = mci->SendCommand(id, Message::Status, kStatusItem | (track ? kTrack : 0), p);
        if (error)
            *error = e;
        // Returned even when the command failed. Callers that care pass error and check it.
        return p.returnValue;
    }
    // Opens a CD device on the given drive element and switches it to TMSF time, so positions are
    // track/minute/second/frame. The new id comes back in the open's deviceId.
    DeviceId OpenCd(const std::string& element)
    {
        Params p;
        p.deviceType = kDeviceTypeCdAudio;
        p.element = element;
        EXPECT_EQ(
            mci->SendCommand(0, Message::Open, kWait | kOpenType | kOpenTypeId | kOpenElement, p),
            kMciOk);
        Params f;
        f.timeFormat = kFormatTmsf;
        EXPECT_EQ(mci->SendCommand(p.deviceId, Message::Set, kWait | kSetTimeFormat, f), kMciOk);
        return p.deviceId;
    }
    std::vector<int16_t> Slice(const std::vector<int16_t>& s, int64_t fromFrame, int64_t toFrame)
    {
        // Samples are interleaved stereo, so frame f starts at sample 2f. For example, frames
        // 88200 up to the end give the sound after 2 s at 44100 Hz.
        return { s.begin() + fromFrame * 2, s.begin() + toFrame * 2 };
    }

    TempFolder folder;
    platform::ManualDispatcher dispatcher;
    std::string capture;
    std::unique_ptr<Mci> mci;
    std::vector<int16_t> signal;
    std::vector<Notice> notices;
};

// Table-driven check of the splitter. A failing case only asserts the false result, and its
// expected words are not compared.
TEST(CommandString, SplitsWordsAndQuotedNames)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        { "plain", "play music", true, { "play", "music" } },
        { "blanks_around", "  seek\tmusic  to 2000 ", true, { "seek", "music", "to", "2000" } },
        { "quoted_path", "open \"/a b/c.mp3\" alias music", true,
            { "open", "/a b/c.mp3", "alias", "music" } },
        { "doubled_quote", "open \"x\"\" alias y\" alias music", true,
            { "open", "x\" alias y", "alias", "music" } },
        { "empty_quoted", "status \"\" length", true, { "status", "", "length" } },
        { "unclosed", "open \"/a b/c.mp3 alias music", false, {} },
        { "quote_glued_to_word", "open \"a\"b", false, {} },
        { "empty", "", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CommandWord> words;
        // ASSERT stops at the first case whose success flag differs, so the word comparison never
        // runs on a failed split.
        ASSERT_EQ(SplitCommandString(c.text, &words), c.ok);
        if (!c.ok)
            continue;
        std::vector<std::string> texts;
        for (const auto& w : words)
            texts.push_back(w.text);
        EXPECT_EQ(texts, c.words);
    }
    // Quoting wraps the name in quotes and doubles each inner quote, which is the inverse of the
    // doubled_quote case above.
    EXPECT_EQ(QuoteMciName("a\"b"), "\"a\"\"b\"");
}

TEST_F(MciTest, BadCommandsGiveErrorCodes)
{
    const std::string song = MakeWav("song.wav", 44100);
    const std::string other = MakeWav("other.wav", 4410);
    const std::string text = folder.File("notes.txt");
    std::ofstream(text) << "not audio\n";

    struct Case
    {
        const char* name;
        std::string command;
        MciError error;
    };
    // No device is open yet, so every command naming music fails on the name before any keyword is
    // checked.
    const Case closed[] = {
        { "empty", "", kErrMissingCommandString },
        { "unknown_verb", "dance music", kErrUnrecognizedCommand },
        { "no_device", "play", kErrMissingDeviceName },
        { "not_open_play", "play music", kErrInvalidDeviceName },
        { "not_open_stop", "stop music", kErrInvalidDeviceName },
        { "not_open_close", "close music", kErrInvalidDeviceName },
        { "not_open_status", "status music position", kErrInvalidDeviceName },
        { "missing_file", "open " + QuoteMciName(folder.File("gone.mp3")) + " alias x",
            kErrFileNotFound },
        { "not_audio", "open " + QuoteMciName(text) + " alias x", kErrInvalidFile },
        { "no_closing_quote", "open \"" + song + " alias x", kErrNoClosingQuote },
        { "alias_without_name", "open " + QuoteMciName(song) + " alias", kErrMissingParameter },
    };
    for (const Case& c : closed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.command), c.error);
    }
    // From here the 1 s song is open as music, so the errors below come from parsing arguments
    // against a real device.
    ASSERT_EQ(Send("open " + QuoteMciName(song) + " alias music"), kMciOk);
    const Case open[] = {
        { "duplicate_alias", "open " + QuoteMciName(other) + " alias MUSIC", kErrDuplicateAlias },
        { "seek_past_end", "seek music to 1001", kErrOutOfRange },
        { "seek_not_number", "seek music to 2s", kErrBadInteger },
        { "seek_without_target", "seek music", kErrMissingParameter },
        { "play_from_past_end", "play music from 5000", kErrOutOfRange },
        { "status_without_item", "status music", kErrMissingParameter },
        { "status_unknown_item", "status music volume", kErrUnrecognizedKeyword },
        { "play_unknown_keyword", "play music sideways", kErrUnrecognizedKeyword },
        { "bad_time_format", "set music time format frames", kErrBadTimeFormat },
        { "notify_without_callback", "play music notify", kErrMissingParameter },
    };
    for (const Case& c : open) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.command), c.error);
    }
    // None of the failing commands started playback or left the device in another mode.
    EXPECT_EQ(Status("music", "mode"), "stopped");
    EXPECT_EQ(Send("close music"), kMciOk);
    // After a close the alias is free, so naming it again is an unknown device.
    EXPECT_EQ(Send("close music"), kErrInvalidDeviceName);
}

TEST_F(MciTest, DeviceNamedByItsQuotedPath)
{
    // The name holds blanks and a double quote: quoting keeps it one name.
    const std::string path = MakeWav("my \"best\" alias x.wav", 44100 * 3 / 2 + 50);
    const std::string q = QuoteMciName(path);
    ASSERT_EQ(Send("open " + q), kMciOk);
    // The file has 66200 frames, and 66200 × 1000 / 44100 = 1501.1, which rounds down to 1501.
    EXPECT_EQ(Status(q, "length"), "1501");
    EXPECT_EQ(Status(q, "position"), "0");
    // The quoted path is the device name, so a second open of the same path is refused.
    EXPECT_EQ(Send("open " + q), kErrDeviceOpen);
    // Had the quotes not kept the name whole, the text alias x inside the file name would have
    // made x a device.
    EXPECT_EQ(Send("status x length"), kErrInvalidDeviceName);
    EXPECT_EQ(Send("close " + q), kMciOk);
    EXPECT_EQ(Send("status " + q + " length"), kErrInvalidDeviceName);
}

TEST_F(MciTest, PathsAreAnsiTextAndReachTheFileSystemAsUtf8)
{
    const std::string utf8Name
        = "\xe6\x9c\x9d\xe3\x81\xae\xe8\xa1\xa8\xe9\x80\x9a\xe3\x82\x8a.wav"; // 朝の表通り.wav
    MakeWav(utf8Name, 4410);
    const std::string ansiPath = platform::Utf8ToAnsi(folder.File(utf8Name));
    // Guards that the conversion changed the bytes, so the open below really goes through the
    // ANSI-to-UTF-8 path.
    ASSERT_NE(ansiPath, folder.File(utf8Name));
    const std::string q = QuoteMciName(ansiPath);
    ASSERT_EQ(Send("open " + q), kMciOk);
    // 4410 frames at 44100 Hz is 100 ms.
    EXPECT_EQ(Status(q, "length"), "100");
    EXPECT_EQ(Send("close " + q), kMciOk);
}

TEST_F(MciTest, FilesPlayWholeAndNotifySuccess)
{
    // 26460 frames, 0.6 s, used as the source for every encoded format.
    const std::string wav = MakeWav("song.wav", 44100 * 6 / 10);
    const std::string mp3 = folder.File("song.mp3");
    ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, "-V 3"));
    std::vector<std::string> paths { wav, mp3 };
    for (const auto& [name, options] : { std::pair { "song.flac", "-c:a flac" },
             { "song.ogg", "-c:a libvorbis" }, { "song.opus", "-c:a libopus" },
             { "song_aac.m4a", "-c:a aac" }, { "song_alac.m4a", "-c:a alac" } }) {
        paths.push_back(folder.File(name));
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, paths.back(), options));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The reference for each format is that file decoded independently of the engine, so lossy
        // codecs are judged against their own decoding.
        const auto decoded = testaudio::DecodeWhole(path);
        ASSERT_TRUE(decoded);
        const std::vector<int16_t>& all = *decoded;
        const std::string cap
            = folder.File("whole-" + std::filesystem::path(path).filename().string() + ".wav");
        // A fresh engine per format gives each its own capture file. Assigning it destroys the
        // previous engine.
        mci = CreateMci(&dispatcher, SinkChoice { SinkChoice::Kind::Capture, cap });
        notices.clear();

        ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
        ASSERT_EQ(mci->SendString("play music notify", nullptr, Tagged(1)), kMciOk);
        ASSERT_TRUE(WaitNotices(1));
        EXPECT_EQ(notices[0].code, NotifyCode::Successful);
        // Once the notice is there the device shows the end.
        EXPECT_EQ(Status("music", "mode"), "stopped");
        EXPECT_EQ(Status("music", "position"), Status("music", "length"));
        // A second delivery round must not produce another notice for the same play.
        dispatcher.RunPending();
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(testaudio::ReadWav(cap), all);
        // Only WAV, FLAC and ALAC are lossless, so only their decoding must equal the generated
        // signal exactly.
        if (path == wav || path.ends_with(".flac") || path.ends_with("_alac.m4a")) {
            EXPECT_EQ(all, signal);
        }
    }
}

TEST_F(MciTest, SeekToTwoSecondsStartsTheSoundThere)
{
    // 110250 frames, 2.5 s, so a seek to 2000 ms leaves 0.5 s to play.
    const std::string wav = MakeWav("song.wav", 44100 * 5 / 2);
    const std::string mp3 = folder.File("song.mp3");
    ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, "-b 160"));
    for (const std::string& path : { wav, mp3 }) {
        SCOPED_TRACE(path);
        const std::string cap = folder.File(
            "seek-" + std::filesystem::path(path).extension().string().substr(1) + ".wav");
        mci = CreateMci(&dispatcher, SinkChoice { SinkChoice::Kind::Capture, cap });
        const auto decoded = testaudio::DecodeWhole(path);
        ASSERT_TRUE(decoded);
        const std::vector<int16_t>& all = *decoded;

        ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
        ASSERT_EQ(Send("seek music to 2000"), kMciOk);
        EXPECT_EQ(Status("music", "position"), "2000");
        ASSERT_EQ(Send("play music"), kMciOk);
        ASSERT_TRUE(WaitFileStopped("music"));
        // 2000 ms is frame 88200, and all.size() / 2 is the frame count of interleaved stereo.
        EXPECT_EQ(testaudio::ReadWav(cap), Slice(all, 88200, int64_t(all.size() / 2)));
        EXPECT_EQ(Send("close music"), kMciOk);
    }
}

// Each notify request must get exactly one notice: the first is superseded by the next play, and
// the stop, pause and close abort the others in turn.
TEST_F(MciTest, EveryNotifyRequestEndsOnceSupersededOrAborted)
{
    const std::string path = MakeWav("song.wav", 44100 * 2);
    ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
    ASSERT_EQ(mci->SendString("play music notify", nullptr, Tagged(1)), kMciOk);
    ASSERT_EQ(mci->SendString("play music from 500 notify", nullptr, Tagged(2)), kMciOk);
    ASSERT_EQ(Send("stop music"), kMciOk);
    ASSERT_EQ(mci->SendString("play music from 0 to 1900 notify", nullptr, Tagged(3)), kMciOk);
    ASSERT_EQ(Send("pause music"), kMciOk);
    ASSERT_EQ(mci->SendString("play music notify", nullptr, Tagged(4)), kMciOk);
    ASSERT_EQ(Send("close music"), kMciOk);
    // Nothing has been delivered until now, so all four notices arrive in this single round, in
    // the order they were ended.
    dispatcher.RunPending();
    ASSERT_EQ(notices.size(), 4u);
    const NotifyCode expected[]
        = { NotifyCode::Superseded, NotifyCode::Aborted, NotifyCode::Aborted, NotifyCode::Aborted };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notices[i].tag, static_cast<int>(i) + 1);
        EXPECT_EQ(notices[i].code, expected[i]);
    }
}

TEST_F(MciTest, PausedFileResumesWhereItWas)
{
    const std::string path = MakeWav("song.wav", 44100);
    ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
    ASSERT_EQ(Send("play music"), kMciOk);
    // Waits until at least 100 ms have played, bounded at about 10 s, so the pause lands mid-song.
    for (int i = 0; i < 2000 && std::stoi(Status("music", "position")) < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Send("pause music"), kMciOk);
    EXPECT_EQ(Status("music", "mode"), "paused");
    const std::string at = Status("music", "position");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While paused, the position must not move during 100 ms.
    EXPECT_EQ(Status("music", "position"), at);
    ASSERT_EQ(Send("resume music"), kMciOk);
    ASSERT_TRUE(WaitFileStopped("music"));
    // The whole signal with nothing lost or repeated shows that resume continues at the exact
    // paused frame.
    EXPECT_EQ(testaudio::ReadWav(capture), signal);
}

TEST_F(MciTest, FileDeletedWhilePlayingEndsNormally)
{
    const std::string path = MakeWav("song.wav", 44100 / 2);
    ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
    ASSERT_EQ(mci->SendString("play music notify", nullptr, Tagged(1)), kMciOk);
    std::filesystem::remove(path);
    ASSERT_TRUE(WaitNotices(1));
    // The test expects the play to run to its end normally although the path no longer exists.
    EXPECT_EQ(notices[0].code, NotifyCode::Successful);
    EXPECT_EQ(Status("music", "mode"), "stopped");
    EXPECT_EQ(Send("close music"), kMciOk);
    // The path is gone, so a new open fails the way any missing file does.
    EXPECT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kErrFileNotFound);
}

// A dispatcher whose posting takes a while, as when the main thread's queue is busy.
class SlowPostingDispatcher : public platform::ManualDispatcher
{
public:
    void Post(std::function<void()> fn) override
    {
        // A notice posted from the playback thread reaches the queue only 100 ms after Post
        // starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ManualDispatcher::Post(std::move(fn));
    }
};

TEST_F(MciTest, APlayShowsStoppedOnlyOnceItsNoticeIsQueued)
{
    // The playback tick reads the mode and then runs what is posted: a device that showed
    // "stopped" before its notice was queued made it miss the end of the song.
    SlowPostingDispatcher slow;
    // The null sink discards sound, since only the ordering of mode and notice matters here.
    mci = CreateMci(&slow, SinkChoice { SinkChoice::Kind::Null, "" });
    struct CloseFirst
    {
        std::unique_ptr<Mci>& mci;
        ~CloseFirst() { mci.reset(); } // before the dispatcher it posts to is gone
    } closeFirst { mci };
    const std::string path = MakeWav("song.wav", 44100 / 5);
    ASSERT_EQ(Send("open " + QuoteMciName(path) + " alias music"), kMciOk);
    ASSERT_EQ(mci->SendString("play music notify", nullptr, Tagged(1)), kMciOk);
    ASSERT_TRUE(WaitFileStopped("music"));
    // When the mode first reads as stopped, the notice must already be queued, despite the 100 ms
    // delay inside Post.
    EXPECT_EQ(slow.PendingCount(), 1u);
    slow.RunPending();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, NotifyCode::Successful);
    EXPECT_EQ(Send("close music"), kMciOk);
}

TEST_F(MciTest, VbrWithoutXingHeaderLengthIsExactToTheMillisecond)
{
    // 89434 frames, not a whole number of milliseconds.
    const std::string wav = MakeWav("song.wav", 44100 * 2 + 1234);
    const std::string mp3 = folder.File("noxing.mp3");
    ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, "-V 4 -t"));
    // mpg123's own decoded frame count is the reference, since the encoder adds padding and the
    // mp3 carries no header that stores the length.
    const int64_t frames = testaudio::Mpg123DecodedFrames(mp3, folder.Path());
    ASSERT_GT(frames, 0);
    const std::string q = QuoteMciName(mp3);
    ASSERT_EQ(Send("open " + q), kMciOk);
    // The length is frames × 1000 / 44100, rounded down by integer division.
    EXPECT_EQ(Status(q, "length"), std::to_string(frames * 1000 / 44100));
}

TEST_F(MciTest, LengthsOfEveryFileTypeAreExactToTheMillisecond)
{
    struct Case
    {
        const char* name;
        const char* ffmpegOptions;
        int rate;
    };
    const Case cases[] = {
        { "song.flac", "-c:a flac", 44100 },
        { "song.ogg", "-c:a libvorbis", 44100 },
        { "song.opus", "-c:a libopus", 48000 },
        { "song_aac.m4a", "-c:a aac", 44100 },
        { "song_alac.m4a", "-c:a alac", 44100 },
        { "song_aac_48k.m4a", "-c:a aac", 48000 },
    };
    const int64_t seconds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not a whole number of milliseconds: the answer is the frames, rounded down.
        const int64_t frames = seconds * c.rate + 789;
        const std::string wav = folder.File(std::string(c.name) + ".wav");
        ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, c.rate, 2), c.rate, 2));
        const std::string path = folder.File(c.name);
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, c.ffmpegOptions));
        const std::string q = QuoteMciName(path);
        ASSERT_EQ(Send("open " + q), kMciOk);
        // For 44100 Hz, 133089 frames give 3017 ms. For 48000 Hz, 144789 frames give 3016 ms.
        EXPECT_EQ(Status(q, "length"), std::to_string(frames * 1000 / c.rate));
        EXPECT_EQ(Send("close " + q), kMciOk);
    }
}

// CD audio devices on a virtual drive made by the test.
class MciCdTest : public MciTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first so folder and the capture engine exist before the disc is made
        // inside folder.
        MciTest::SetUp();
        discFolder = folder.File("drive");
        std::filesystem::create_directory(discFolder);
        // Holds the disc's samples, the reference that played track ranges are sliced from.
        disc = testaudio::MakeVirtualDisc(discFolder, kTracks);
        // The disc folder becomes drive D:, which OpenCd reaches by its drive element.
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ discFolder }, 'D'));
    }
    // Sample-frame offset of a track's start: 588 frames per CD frame (44100 / 75). Track 3 starts
    // at (90 + 112) × 588 = 118776.
    int64_t TrackStartFrame(int track) const
    {
        int64_t frames = 0;
        for (int i = 1; i < track; ++i)
            frames += kTracks[static_cast<size_t>(i - 1)];
        return frames * 588;
    }

    const std::vector<int> kTracks { 90, 112, 60 }; // CD frames: 1.2 s, 1.49 s, 0.8 s
    std::string discFolder;
    std::vector<int16_t> disc;
};

TEST_F(MciCdTest, StatusDescribesTheDisc)
{
    DeviceId id = OpenCd("D:");
    ASSERT_NE(id, 0);
    EXPECT_EQ(CdStatus(id, kStatusReady), 1u);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModeStop);
    EXPECT_EQ(CdStatus(id, kStatusNumberOfTracks), 3u);
    EXPECT_EQ(CdStatus(id, kStatusPosition), MakeTmsf(1, 0, 0, 0));
    EXPECT_EQ(CdStatus(id, kStatusPosition, 2), MakeTmsf(2, 0, 0, 0));
    // Track 2 is 112 CD frames, which is 1 second and 37 frames at 75 per second.
    EXPECT_EQ(CdStatus(id, kStatusLength, 2), MakeMsf(0, 1, 37));
    EXPECT_EQ(CdStatus(id, kStatusLength, 3), MakeMsf(0, 0, 60));
    MciError error = kMciOk;
    // The disc has three tracks, so track 4 is out of range.
    CdStatus(id, kStatusLength, 4, &error);
    EXPECT_EQ(error, kErrOutOfRange);

    Params seek;
    seek.to = MakeTmsf(2, 0, 1, 5);
    ASSERT_EQ(mci->SendCommand(id, Message::Seek, kWait | kTo, seek), kMciOk);
    EXPECT_EQ(CdStatus(id, kStatusPosition), MakeTmsf(2, 0, 1, 5));
    // A seek inside track 2 makes it the current track.
    EXPECT_EQ(CdStatus(id, kStatusCurrentTrack), 2u);
}

TEST_F(MciCdTest, PlayFromToPlaysExactlyTheTrackFrames)
{
    DeviceId id = OpenCd("D:");
    Params play;
    play.from = MakeTmsf(2, 0, 0, 0);
    // Minute 0, second 1, frame 37 is track 2's own length, so the play covers exactly that track.
    play.to = MakeTmsf(2, 0, 1, 37);
    play.callback = Tagged(7);
    ASSERT_EQ(mci->SendCommand(id, Message::Play, kNotify | kFrom | kTo, play), kMciOk);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModePlay);
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(notices[0].code, NotifyCode::Successful);
    EXPECT_EQ(notices[0].device, id);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModeStop);
    // Playing to the end of track 2 leaves the position at the start of track 3.
    EXPECT_EQ(CdStatus(id, kStatusPosition), MakeTmsf(3, 0, 0, 0));
    // From frame 52920 to 118776: every sample of track 2 and nothing else.
    EXPECT_EQ(testaudio::ReadWav(capture), Slice(disc, TrackStartFrame(2), TrackStartFrame(3)));
}

TEST_F(MciTest, DemoDiscTrackPlaysExactlyItsFrames)
{
    // A shipped cue/bin disc whose location comes from the build.
    const std::string demo = RUVOBOX_DEMODISC_DIR;
    ASSERT_TRUE(std::filesystem::exists(demo + "/demo.cue")) << demo;
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ demo }, 'D'));
    const auto toc = platform::FindDrive("D:")->ReadToc();
    ASSERT_TRUE(toc);
    ASSERT_GE(toc->tracks.size(), 3u);
    // Track 2 runs up to the start of track 3 (whose pregap belongs to track 2).
    const int32_t first = toc->tracks[1].startLba;
    const int32_t end = toc->tracks[2].startLba;
    std::ifstream bin(demo + "/demo.bin", std::ios::binary);
    // Raw CD audio sectors are 2352 bytes, and an LBA counts sectors from the start of the bin.
    bin.seekg(int64_t { first } * 2352);
    std::vector<char> bytes(static_cast<size_t>(end - first) * 2352);
    bin.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(bin);
    std::vector<int16_t> expected(bytes.size() / 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int16_t>(
            static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));

    const DeviceId id = OpenCd("D:");
    const uint32_t length = CdStatus(id, kStatusLength, 2);
    EXPECT_EQ(
        int32_t((MsfMinute(length) * 60 + MsfSecond(length)) * 75 + MsfFrame(length)), end - first);
    Params play;
    play.from = MakeTmsf(2, 0, 0, 0);
    // Reuses the reported length as the end offset within track 2, so the play ends where track 3
    // begins.
    play.to = MakeTmsf(2, MsfMinute(length), MsfSecond(length), MsfFrame(length));
    play.callback = Tagged(1);
    ASSERT_EQ(mci->SendCommand(id, Message::Play, kNotify | kFrom | kTo, play), kMciOk);
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(notices[0].code, NotifyCode::Successful);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModeStop);
    EXPECT_EQ(testaudio::ReadWav(capture), expected);
}

TEST_F(MciCdTest, DoorOpenAndDiscRemovalStopPlaybackAndAbortTheRequest)
{
    // The drive letter is given in lower case and still resolves to D:.
    DeviceId id = OpenCd("d:");
    Params play;
    play.from = MakeTmsf(1, 0, 0, 0);
    play.callback = Tagged(1);
    ASSERT_EQ(mci->SendCommand(id, Message::Play, kNotify | kFrom, play), kMciOk);
    Params door;
    ASSERT_EQ(mci->SendCommand(id, Message::Set, kWait | kSetDoorOpen, door), kMciOk);
    // On the virtual drive an open tray shows up as a marker file in the disc folder.
    EXPECT_TRUE(std::filesystem::exists(discFolder + "/.tray-open"));
    EXPECT_EQ(CdStatus(id, kStatusMode), kModeOpen);
    EXPECT_EQ(CdStatus(id, kStatusReady), 0u);
    Params again;
    again.from = MakeTmsf(1, 0, 0, 0);
    // With the door open a play is refused outright.
    EXPECT_EQ(mci->SendCommand(id, Message::Play, kFrom, again), kErrDeviceNotReady);
    ASSERT_EQ(mci->SendCommand(id, Message::Set, kWait | kSetDoorClosed, door), kMciOk);
    EXPECT_EQ(CdStatus(id, kStatusReady), 1u);

    // The disc taken away by hand while it plays.
    play.callback = Tagged(2);
    ASSERT_EQ(mci->SendCommand(id, Message::Play, kNotify | kFrom, play), kMciOk);
    // Moving the cue sheet away takes the disc out without any command to the device.
    std::filesystem::rename(discFolder + "/disc.cue", folder.File("disc.cue"));
    EXPECT_EQ(CdStatus(id, kStatusReady), 0u);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModeNotReady);
    MciError error = kMciOk;
    // Any disc query now fails, not just playback.
    CdStatus(id, kStatusNumberOfTracks, 0, &error);
    EXPECT_EQ(error, kErrDeviceNotReady);
    // The first notice was aborted by the door opening, the second by the disc vanishing. Both
    // stayed queued until this round.
    dispatcher.RunPending();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, NotifyCode::Aborted);
    EXPECT_EQ(notices[1].code, NotifyCode::Aborted);
}

TEST_F(MciCdTest, AnOpenDriveCannotBeOpenedAgainUntilClosed)
{
    const DeviceId id = OpenCd("D:");
    Params play;
    play.from = MakeTmsf(1, 0, 0, 0);
    play.callback = Tagged(1);
    ASSERT_EQ(mci->SendCommand(id, Message::Play, kNotify | kFrom, play), kMciOk);
    // A second device on the same drive would play the disc a second time over the first.
    Params again;
    again.deviceType = kDeviceTypeCdAudio;
    again.element = "d:";
    EXPECT_EQ(
        mci->SendCommand(0, Message::Open, kWait | kOpenType | kOpenTypeId | kOpenElement, again),
        kErrDeviceOpen);
    EXPECT_EQ(CdStatus(id, kStatusMode), kModePlay);
    Params close;
    ASSERT_EQ(mci->SendCommand(id, Message::Close, kWait, close), kMciOk);
    // Cleared so the check below proves the second open wrote a new id.
    again.deviceId = 0;
    EXPECT_EQ(
        mci->SendCommand(0, Message::Open, kWait | kOpenType | kOpenTypeId | kOpenElement, again),
        kMciOk);
    EXPECT_NE(again.deviceId, 0);
}

TEST_F(MciCdTest, CommandsForADeviceThatIsNotOpen)
{
    Params p;
    // No device 42 was ever opened.
    EXPECT_EQ(mci->SendCommand(42, Message::Stop, kWait, p), kErrInvalidDeviceId);
    p.deviceType = kDeviceTypeCdAudio;
    // The virtual drive table holds only D:, so Q: is no drive.
    p.element = "Q:";
    EXPECT_EQ(mci->SendCommand(0, Message::Open, kWait | kOpenType | kOpenTypeId | kOpenElement, p),
        kErrInvalidDeviceName);
    DeviceId id = OpenCd("D:");
    Params close;
    EXPECT_EQ(mci->SendCommand(id, Message::Close, kWait, close), kMciOk);
    EXPECT_EQ(mci->SendCommand(id, Message::Close, kWait, close), kErrInvalidDeviceId);
    Params format;
    // 77 is not one of the known time formats.
    format.timeFormat = 77;
    id = OpenCd("D:");
    EXPECT_EQ(
        mci->SendCommand(id, Message::Set, kWait | kSetTimeFormat, format), kErrBadTimeFormat);
}

} // namespace
