#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/decoder.h"
#include "platform/audio/player.h"
#include "platform/audio/sink.h"
#include "testaudio.h"

using namespace platform::audio;
using testaudio::TempFolder;

namespace {

std::vector<int16_t> DecodeAll(Decoder& decoder)
{
    const int channels = decoder.SampleFormat().channels;
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(1000 * static_cast<size_t>(channels));
    for (;;) {
        size_t got = decoder.Read(chunk.data(), 1000);
        if (got == 0)
            break;
        all.insert(all.end(), chunk.begin(),
            chunk.begin() + static_cast<long>(got * static_cast<size_t>(channels)));
    }
    return all;
}

struct SourceCase
{
    const char* name;
    int rate;
    int channels;
    int64_t frames;
    const char* lameOptions; // nullptr: a WAV file
    bool lengthFromMpg123; // true: no header says the padding, the full decode is the truth
};

const SourceCase kSources[] = {
    { "wav_stereo_44k", 44100, 2, 66150, nullptr, false },
    { "wav_mono_22k", 22050, 1, 22050 + 7, nullptr, false },
    { "mp3_cbr_lame_tag", 44100, 2, 132300, "-b 128", false },
    { "mp3_cbr_without_lame_tag", 44100, 2, 132300 + 5, "-b 128 -t", true },
    { "mp3_vbr_xing", 44100, 2, 132300, "-V 2", false },
    { "mp3_vbr_without_xing", 44100, 2, 132300, "-V 2 -t", true },
    { "mp3_abr_lame_tag", 44100, 2, 88200 + 999, "--abr 160", false },
    { "mp3_vbr_48k", 48000, 2, 96000 + 1, "-V 4", false },
    { "mp3_vbr_48k_without_xing", 48000, 2, 96000 + 1, "-V 4 -t", true },
    { "mp3_mono_32k", 32000, 1, 64000, "-b 64", false },
    { "mp3_mono_22k_vbr", 22050, 1, 44100 + 3, "-V 5", false }, // MPEG-2: 576 per frame
};

std::string MakeSource(const TempFolder& folder, const SourceCase& c)
{
    const std::string wav = folder.File(std::string(c.name) + ".wav");
    EXPECT_TRUE(testaudio::WriteWav(
        wav, testaudio::MakeSignal(c.frames, c.rate, c.channels), c.rate, c.channels));
    if (!c.lameOptions)
        return wav;
    const std::string mp3 = folder.File(std::string(c.name) + ".mp3");
    EXPECT_TRUE(testaudio::EncodeMp3(wav, mp3, c.lameOptions));
    return mp3;
}

TEST(Decoder, LengthIsExactAndEqualsWhatIsRead)
{
    TempFolder folder;
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeSource(folder, c);
        OpenError error = OpenError::None;
        auto decoder = OpenFileDecoder(path, &error);
        ASSERT_TRUE(decoder) << static_cast<int>(error);
        EXPECT_EQ(decoder->SampleFormat(), (Format { c.rate, c.channels }));
        const int64_t expected
            = c.lengthFromMpg123 ? testaudio::Mpg123DecodedFrames(path, folder.Path()) : c.frames;
        EXPECT_EQ(decoder->LengthFrames(), expected);
        const auto all = DecodeAll(*decoder);
        EXPECT_EQ(static_cast<int64_t>(all.size()) / c.channels, decoder->LengthFrames());
        EXPECT_FALSE(decoder->Failed());
    }
}

TEST(Decoder, Mp3WithALameHeaderIsMeasuredFromItsStart)
{
    // A long list shows the play time of every song: with a LAME header the exact length is
    // there in the first frame, so only the start of the file is read, even behind a large
    // tag (a cover picture).
    struct Case
    {
        const char* name;
        const char* lameOptions;
        uint32_t tagBytes; // an ID3v2 tag of this size in front; 0: none
    };
    const Case cases[] = {
        { "cbr", "-b 256", 0 },
        { "vbr", "-V 0", 0 },
        { "abr", "--abr 192", 0 },
        { "vbr_behind_a_large_tag", "-V 0", 600000 },
    };
    TempFolder folder;
    const int64_t frames = 44100 * 20 + 321;
    const std::string wav = folder.File("long.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, 44100, 2), 44100, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = folder.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, c.lameOptions));
        if (c.tagBytes)
            testaudio::PrependId3v2(mp3, c.tagBytes);
        const auto fileBytes = std::filesystem::file_size(mp3);
        ASSERT_GT(fileBytes, 300000u);
        int64_t length = -1;
        const int64_t read = testaudio::BytesReadWhile([&] {
            if (auto decoder = OpenFileDecoder(mp3))
                length = decoder->LengthFrames();
        });
        ASSERT_GE(read, 0) << "this system does not count the bytes a process reads";
        EXPECT_EQ(length, frames);
        EXPECT_LT(read, 16 * 1024) << "of " << fileBytes << " bytes";
    }
}

TEST(Decoder, SeekLandsOnTheExactFrame)
{
    TempFolder folder;
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        auto decoder = OpenFileDecoder(MakeSource(folder, c));
        ASSERT_TRUE(decoder);
        const auto all = DecodeAll(*decoder);
        const int64_t length = decoder->LengthFrames();
        for (int64_t target :
            { int64_t { 0 }, int64_t { 1 }, length / 3 + 17, length - 5, length }) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(decoder->Seek(target));
            std::vector<int16_t> chunk(512 * static_cast<size_t>(c.channels));
            const size_t got = decoder->Read(chunk.data(), 512);
            const size_t expected = static_cast<size_t>(std::min<int64_t>(512, length - target));
            ASSERT_EQ(got, expected);
            EXPECT_TRUE(std::equal(chunk.begin(),
                chunk.begin() + static_cast<long>(got * static_cast<size_t>(c.channels)),
                all.begin() + static_cast<long>(target * c.channels)));
        }
    }
}

TEST(Decoder, BadFilesAreRefusedOrPlayWhatTheyHold)
{
    TempFolder folder;
    const auto signal = testaudio::MakeSignal(44100, 44100, 2);
    const std::string wav = folder.File("good.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, signal, 44100, 2));
    const std::string mp3 = folder.File("good.mp3");
    ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, "-b 128"));

    auto readFile = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    auto writeFile = [](const std::string& p, const std::string& data) {
        std::ofstream(p, std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    std::string unknownFormat = readFile(wav);
    unknownFormat[20] = 0x34; // format tag 0x1234
    unknownFormat[21] = 0x12;
    const std::string mp3Bytes = readFile(mp3);
    std::string noise(20000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);

    struct Case
    {
        const char* name;
        std::string content;
        bool opens;
    };
    const Case cases[] = {
        { "text_file", "This is not audio at all.\n", false },
        { "empty_file", "", false },
        { "wav_unknown_format_tag", unknownFormat, false },
        { "riff_header_only", readFile(wav).substr(0, 30), false },
        { "random_bytes", noise, false },
        { "mp3_truncated_in_the_middle", mp3Bytes.substr(0, mp3Bytes.size() / 2 + 77), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(std::string(c.name) + ".bin");
        writeFile(path, c.content);
        OpenError error = OpenError::None;
        auto decoder = OpenFileDecoder(path, &error);
        ASSERT_EQ(decoder != nullptr, c.opens);
        if (!decoder) {
            EXPECT_NE(error, OpenError::None);
            continue;
        }
        const auto all = DecodeAll(*decoder);
        EXPECT_GT(all.size(), 0u);
        EXPECT_LE(static_cast<int64_t>(all.size()) / 2, decoder->LengthFrames());
    }
    OpenError error = OpenError::None;
    EXPECT_FALSE(OpenFileDecoder(folder.File("missing.mp3"), &error));
    EXPECT_EQ(error, OpenError::NotFound);
}

TEST(Decoder, CdSectorsAreReadInOrderAndAFailingDriveStopsReading)
{
    std::vector<uint8_t> disc(20 * 2352);
    for (size_t i = 0; i < disc.size(); ++i)
        disc[i] = static_cast<uint8_t>(i * 7 + i / 2352);
    bool removed = false;
    auto reader = [&](int32_t lba, int32_t count, uint8_t* out) {
        if (removed || lba < 100 || lba + count > 120)
            return false;
        std::copy_n(disc.begin() + (lba - 100) * 2352, count * 2352, out);
        return true;
    };
    auto decoder = OpenCdDecoder(reader, 103, 117);
    EXPECT_EQ(decoder->LengthFrames(), 14 * 588);
    ASSERT_TRUE(decoder->Seek(588 + 5));
    std::vector<int16_t> samples(2 * 588 * 3);
    ASSERT_EQ(decoder->Read(samples.data(), 588 * 3), 588u * 3);
    const size_t byteStart = (4 * 2352) + 5 * 4;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto expected
            = static_cast<int16_t>(disc[byteStart + 2 * i] | (disc[byteStart + 2 * i + 1] << 8));
        ASSERT_EQ(samples[i], expected) << i;
    }
    removed = true;
    decoder->Seek(0);
    EXPECT_EQ(decoder->Read(samples.data(), 588), 0u);
    EXPECT_TRUE(decoder->Failed());
}

TEST(SinkChoice, ReadsTheEnvironment)
{
    struct Case
    {
        const char* value;
        SinkChoice::Kind kind;
        const char* file;
    };
    const Case cases[] = {
        { nullptr, SinkChoice::Kind::Pulse, "" },
        { "pulse", SinkChoice::Kind::Pulse, "" },
        { "null", SinkChoice::Kind::Null, "" },
        { "discard", SinkChoice::Kind::Discard, "" },
        { "capture:/tmp/x y.wav", SinkChoice::Kind::Capture, "/tmp/x y.wav" },
        { "capture:", SinkChoice::Kind::Pulse, "" },
        { "speakers", SinkChoice::Kind::Pulse, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("RUVOBOX_AUDIO", c.value, 1);
        else
            unsetenv("RUVOBOX_AUDIO");
        const SinkChoice choice = SinkChoiceFromEnvironment();
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.captureFile, c.file);
    }
    unsetenv("RUVOBOX_AUDIO");
}

TEST(Sink, PulseWithoutServerFallsBackToNull)
{
    TempFolder folder;
    setenv("PULSE_SERVER", ("unix:" + folder.File("no-such-socket")).c_str(), 1);
    auto sink = OpenSink(SinkChoice {}, Format { 44100, 2 });
    unsetenv("PULSE_SERVER");
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->Failed());
    EXPECT_GT(sink->Writable(), 0u);
}

// Playback into the capture sink (real time, so keep the sounds short).
class PlayerCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal = testaudio::MakeSignal(kFrames, 44100, 2);
        path = folder.File("song.wav");
        ASSERT_TRUE(testaudio::WriteWav(path, signal, 44100, 2));
    }
    std::unique_ptr<Player> MakePlayer(const std::string& captureName)
    {
        capture = folder.File(captureName);
        SinkChoice choice { SinkChoice::Kind::Capture, capture };
        return std::make_unique<Player>(OpenFileDecoder(path), choice);
    }
    // Waits (bounded) for the run to end by itself.
    static bool WaitEnd(std::future<Player::End>& done, Player::End* end)
    {
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return false;
        *end = done.get();
        return true;
    }
    // Waits (bounded) until the sink has played at least frames.
    static bool WaitHeard(Player& player, int64_t frames)
    {
        for (int i = 0; i < 2000 && player.Position() < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return player.Position() >= frames;
    }
    std::vector<int16_t> Slice(int64_t from, int64_t to) const
    {
        return { signal.begin() + from * 2, signal.begin() + to * 2 };
    }

    static constexpr int64_t kFrames = 44100 * 3 / 2;
    TempFolder folder;
    std::vector<int16_t> signal;
    std::string path;
    std::string capture;
};

TEST_F(PlayerCapture, PlaysARangeExactly)
{
    auto player = MakePlayer("range.wav");
    std::promise<Player::End> promise;
    auto done = promise.get_future();
    player->Play(22050, 44100 + 123, [&](Player::End e) { promise.set_value(e); });
    Player::End end {};
    ASSERT_TRUE(WaitEnd(done, &end));
    EXPECT_EQ(end, Player::End::Completed);
    EXPECT_EQ(player->Position(), 44100 + 123);
    EXPECT_EQ(player->CurrentState(), Player::State::Stopped);
    EXPECT_EQ(testaudio::ReadWav(capture), Slice(22050, 44100 + 123));
}

TEST_F(PlayerCapture, ARunShowsStoppedOnlyOnceItsEndIsReported)
{
    // The end handler posts a notice; one that takes its time (a busy queue) must still be
    // done before anyone can see the run stopped, or a reader of the state misses the notice.
    auto player = MakePlayer("end.wav");
    std::atomic<bool> reported { false };
    player->Play(0, 4410, [&](Player::End) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reported = true;
    });
    for (int i = 0; i < 4000 && player->CurrentState() != Player::State::Stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(player->CurrentState(), Player::State::Stopped);
    EXPECT_TRUE(reported);
}

TEST_F(PlayerCapture, PauseAndResumeLoseNoSamples)
{
    auto player = MakePlayer("paused.wav");
    std::promise<Player::End> promise;
    auto done = promise.get_future();
    player->Play(0, kFrames, [&](Player::End e) { promise.set_value(e); });
    ASSERT_TRUE(WaitHeard(*player, 8000));
    player->Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(player->CurrentState(), Player::State::Paused);
    const int64_t pausedAt = player->Position();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(player->Position(), pausedAt);
    EXPECT_GT(pausedAt, 0);
    EXPECT_LT(pausedAt, kFrames);
    player->Resume();
    Player::End end {};
    ASSERT_TRUE(WaitEnd(done, &end));
    EXPECT_EQ(end, Player::End::Completed);
    EXPECT_EQ(testaudio::ReadWav(capture), signal);
}

TEST_F(PlayerCapture, StopKeepsThePositionOfWhatWasHeardAndPlayGoesOnFromThere)
{
    auto player = MakePlayer("stopped.wav");
    player->Play(0, kFrames, nullptr);
    ASSERT_TRUE(WaitHeard(*player, 8000));
    player->Stop();
    const int64_t heard = player->Position();
    EXPECT_GT(heard, 0);
    EXPECT_EQ(static_cast<int64_t>(testaudio::ReadWav(capture).size()) / 2, heard);

    std::promise<Player::End> promise;
    auto done = promise.get_future();
    player->Play(heard, kFrames, [&](Player::End e) { promise.set_value(e); });
    Player::End end {};
    ASSERT_TRUE(WaitEnd(done, &end));
    EXPECT_EQ(testaudio::ReadWav(capture), signal);
}

} // namespace
