// ReplayGain: the values read from the tags and headers of each song format, the texts that are
// and are not gains, and what the engine plays with each mode (through the media layer into
// the capture sink, so the real samples are checked).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/replaygain.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/mci/mci.h"
#include "testaudio.h"

using namespace platform::audio;
using testaudio::TempFolder;

namespace {

// Writes tags with mutagen (the system Python's, which scripts/setup installs). kind: id3v23,
// id3v24 (TXXX frames), vorbis (FLAC, Ogg Vorbis, Opus comments), mp4 (freeform atoms), and
// opushead: "gain=<Q7.8>" sets the output gain of an Opus file's identification header.
constexpr char kTagScript[] = R"(import sys
path, kind = sys.argv[1], sys.argv[2]
pairs = [a.split('=', 1) for a in sys.argv[3:]]
if kind in ('id3v23', 'id3v24'):
    from mutagen.id3 import ID3, TXXX
    tag = ID3()
    for k, v in pairs:
        tag.add(TXXX(encoding=1 if kind == 'id3v23' else 3, desc=k, text=[v]))
    tag.save(path, v2_version=3 if kind == 'id3v23' else 4)
elif kind == 'vorbis':
    import mutagen
    f = mutagen.File(path)
    for k, v in pairs:
        f[k] = [v]
    f.save()
elif kind == 'mp4':
    from mutagen.mp4 import MP4, MP4FreeForm
    f = MP4(path)
    for k, v in pairs:
        f['----:com.apple.iTunes:' + k] = [MP4FreeForm(v.encode())]
    f.save()
elif kind == 'opushead':
    import struct
    from mutagen.ogg import OggPage
    with open(path, 'r+b') as f:
        page = OggPage(f)
        head = bytearray(page.packets[0])
        head[16:18] = struct.pack('<h', int(dict(pairs)['gain']))
        page.packets[0] = bytes(head)
        f.seek(0)
        f.write(page.write())
)";

// Writes the tag script into the folder and runs it on path, with the kind and each "key=value"
// pair as its own shell-quoted argument. Returns true only when the script exits with status 0.
bool WriteTags(const TempFolder& folder, const std::string& path, const std::string& kind,
    const std::vector<std::string>& pairs)
{
    const std::string script = folder.File("tag.py");
    // The script is rewritten on every call. The temporary stream is flushed and closed at the end
    // of this statement, before the command runs.
    std::ofstream(script) << kTagScript;
    std::string command = "/usr/bin/python3 " + testaudio::ShellQuote(script) + " "
        + testaudio::ShellQuote(path) + " " + kind;
    for (const std::string& pair : pairs)
        command += " " + testaudio::ShellQuote(pair);
    return testaudio::Run(command) == 0;
}

// A short song of the test signal in the format the extension names; MP3 files without
// LAME's own ReplayGain unless lameOptions asks for it.
std::string MakeSong(const TempFolder& folder, const std::string& name, int64_t frames,
    const std::string& lameOptions = "--noreplaygain")
{
    // The source WAV is always written, since each encoder reads from it. Its ".source.wav" suffix
    // keeps it apart from the song's own path.
    const std::string wav = folder.File(name + ".source.wav");
    EXPECT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, 44100, 2), 44100, 2));
    const std::string path = folder.File(name);
    const std::string ext = name.substr(name.rfind('.') + 1);
    bool made = false;
    // A WAV song is the source file itself, with no encoding step.
    if (ext == "wav")
        return wav;
    // Only MP3 uses lameOptions. With the default "--noreplaygain" the LAME header carries no
    // gain, so what is read comes from the tags alone.
    if (ext == "mp3")
        made = testaudio::EncodeMp3(wav, path, "-b 192 " + lameOptions);
    else if (ext == "flac")
        made = testaudio::EncodeWithFfmpeg(wav, path, "-c:a flac");
    else if (ext == "ogg")
        made = testaudio::EncodeWithFfmpeg(wav, path, "-c:a libvorbis -q:a 4");
    else if (ext == "opus")
        made = testaudio::EncodeWithFfmpeg(wav, path, "-c:a libopus -b:a 96k");
    else if (ext == "m4a")
        made = testaudio::EncodeWithFfmpeg(wav, path, "-c:a aac -b:a 160k");
    // An unknown extension leaves made false and fails here. The path is still returned, so the
    // case goes on and fails again at the tag or read step.
    EXPECT_TRUE(made) << name;
    return path;
}

// Formats the four values for traces, with "-" for a value that is absent, e.g. "track -6.020000 /
// -, album - / -".
std::string Show(const GainValues& v)
{
    auto one
        = [](const std::optional<double>& x) { return x ? std::to_string(*x) : std::string("-"); };
    return "track " + one(v.trackGain) + " / " + one(v.trackPeak) + ", album " + one(v.albumGain)
        + " / " + one(v.albumPeak);
}

// Presence is compared first, and the value only when both sides have one. ASSERT_EQ returns from
// this helper on a presence mismatch, so *got is never read when empty.
void ExpectNear(
    const std::optional<double>& got, const std::optional<double>& want, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-6);
    }
}

// The trace shows every read value at once, so a failing field can be read against the rest.
void ExpectValues(const GainValues& got, const GainValues& want)
{
    SCOPED_TRACE(Show(got));
    ExpectNear(got.trackGain, want.trackGain, "track gain");
    ExpectNear(got.trackPeak, want.trackPeak, "track peak");
    ExpectNear(got.albumGain, want.albumGain, "album gain");
    ExpectNear(got.albumPeak, want.albumPeak, "album peak");
}

// Each text goes through all three parsers, so one row states what a text is and what it is not. A
// plain number such as "1.25" is both a gain and a peak. An integer is also an R128 Q7.8 value
// plus 5 dB: "-2560" gives -2560/256 + 5 = -5. "0" is a gain of 0 and an R128 of 5, but no peak.
// Decimal commas, suffixes other than dB, exponents, nan, inf and a fractional R128 value are all
// rejected.
TEST(ReplayGainText, GainsPeaksAndR128ValuesParseOrAreRejected)
{
    const struct
    {
        const char* text;
        std::optional<double> gain;
        std::optional<double> peak;
        std::optional<double> r128;
    } cases[] = {
        { "-6.02 dB", -6.02, std::nullopt, std::nullopt },
        { "+1.5 dB", 1.5, std::nullopt, std::nullopt },
        { " -0.5dB ", -0.5, std::nullopt, std::nullopt },
        { "3 DB", 3.0, std::nullopt, std::nullopt },
        { "0.988553", 0.988553, 0.988553, std::nullopt },
        { "1.25", 1.25, 1.25, std::nullopt },
        { "-2560", std::nullopt, std::nullopt, -5.0 },
        { "+256", std::nullopt, std::nullopt, 6.0 },
        { "0", 0.0, std::nullopt, 5.0 }, // a zero peak is "not measured"
        { "", std::nullopt, std::nullopt, std::nullopt },
        { "dB", std::nullopt, std::nullopt, std::nullopt },
        { "loud", std::nullopt, std::nullopt, std::nullopt },
        { "-6,02 dB", std::nullopt, std::nullopt, std::nullopt },
        { "-6.02 dBFS", std::nullopt, std::nullopt, std::nullopt },
        { "--1", std::nullopt, std::nullopt, std::nullopt },
        { "1e3", std::nullopt, std::nullopt, std::nullopt },
        { "nan", std::nullopt, std::nullopt, std::nullopt },
        { "inf", std::nullopt, std::nullopt, std::nullopt },
        { "-100 dB", std::nullopt, std::nullopt, std::nullopt },
        { "-0.5", -0.5, std::nullopt, std::nullopt },
        { "500", std::nullopt, std::nullopt, 500.0 / 256 + 5.0 },
        { "99999", std::nullopt, std::nullopt, std::nullopt },
        { "-2560.5", std::nullopt, std::nullopt, std::nullopt },
    };
    // The quotes make leading and trailing spaces visible in a failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        ExpectNear(ParseGainText(c.text), c.gain, "gain");
        ExpectNear(ParsePeakText(c.text), c.peak, "peak");
        ExpectNear(ParseR128Text(c.text), c.r128, "r128");
    }
}

// The peak caps the factor at 1/peak. +10 dB is about 3.16, and peak 0.5 cuts it to 2.0. Album
// gain 10 dB with album peak 0.4 gives 2.5. 20 dB (10 times) with only a track peak of 0.25 gives
// 4.0. A peak of 0.9 allows up to about 1.11, which is above the 0.5 of -6.02 dB, so it changes
// nothing.
TEST(ReplayGainFactor, ModeChoosesTheValuesAndThePeakLimitsTheFactor)
{
    // The exact factor of -6.02 dB lies just above 0.5. The 1e-9 tolerance needs this computed
    // value rather than 0.5.
    const double half = std::pow(10.0, -6.02 / 20);
    const struct
    {
        const char* name;
        GainValues values;
        GainMode mode;
        double factor;
    } cases[] = {
        { "off ignores every value", { -6.02, 0.5, -12.0, 0.5 }, GainMode::Off, 1.0 },
        { "no values", {}, GainMode::Track, 1.0 },
        { "track gain", { -6.02, {}, -12.0, {} }, GainMode::Track, half },
        { "album gain", { -12.0, {}, -6.02, {} }, GainMode::Album, half },
        { "album falls back to the track", { -6.02, {}, {}, {} }, GainMode::Album, half },
        { "track mode never takes the album's", { {}, {}, -6.02, {} }, GainMode::Track, 1.0 },
        { "+10 dB limited by peak 0.5", { 10.0, 0.5, {}, {} }, GainMode::Track, 2.0 },
        { "peak above the gain's reach changes nothing", { -6.02, 0.9, {}, {} }, GainMode::Track,
            half },
        { "album peak limits album gain", { 0.0, 0.25, 10.0, 0.4 }, GainMode::Album, 2.5 },
        { "without an album peak the song's own peak limits", { 0.0, 0.25, 20.0, {} },
            GainMode::Album, 4.0 },
        { "a peak alone is no gain", { {}, 0.5, {}, 0.5 }, GainMode::Album, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(GainFactor(c.values, c.mode), c.factor, 1e-9);
    }
}

// Products round to the nearest integer, with halves going to the even neighbour: 1003 * 0.5 =
// 501.5 gives 502. Results outside the 16-bit range saturate: 20000 * 2 = 40000 becomes 32767.
TEST(ReplayGainScaling, SamplesRoundToNearestAndClampTo16Bits)
{
    const struct
    {
        int16_t in;
        double factor;
        int16_t out;
    } cases[] = {
        { 1000, 0.5, 500 },
        { -1001, 0.5, -500 }, // -500.5 to the even neighbour
        { 1003, 0.5, 502 },
        { 12000, 2.0, 24000 },
        { 20000, 2.0, 32767 },
        { -20000, 2.0, -32768 },
        { 32767, 10.0, 32767 },
        { -32768, 1.0, -32768 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " * " << c.factor);
        int16_t sample = c.in;
        // ApplyGain works in place on a count of samples. Passing one sample at a time keeps each
        // case separate.
        ApplyGain(&sample, 1, c.factor);
        EXPECT_EQ(sample, c.out);
    }
}

// The gain LAME says it wrote (it prints "ReplayGain: -5.6dB"), encoding wav into mp3.
std::optional<double> EncodeWithLameGain(const std::string& wav, const std::string& mp3)
{
    // Both stdout and stderr go to the log, so the gain line is found whichever stream LAME prints
    // it on. A nonzero exit gives no value.
    const std::string log = mp3 + ".log";
    if (testaudio::Run("lame -b 192 --replaygain-accurate " + testaudio::ShellQuote(wav) + " "
            + testaudio::ShellQuote(mp3) + " > " + testaudio::ShellQuote(log) + " 2>&1")
        != 0)
        return std::nullopt;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    // The capture takes the optional sign and the digits before "dB". Without a match the gain is
    // unknown, and the caller's assertion fails.
    static const std::regex kGain("ReplayGain: ([-+]?[0-9.]+)dB");
    if (!std::regex_search(text, m, kGain))
        return std::nullopt;
    return std::stod(m[1]);
}

// Each case makes a quarter-second song (11025 frames at 44100 Hz), tags it with the given kind
// and reads it back. REPLAYGAIN tags in an Opus file give nothing. R128 tags turn into ReplayGain
// dB, e.g. 128/256 + 5 = 5.5 for the album. An unreadable text drops only its own field.
TEST(ReplayGainReader, ValuesOfEveryFormat)
{
    TempFolder folder;
    constexpr int64_t kFrames = 44100 / 4;
    const struct
    {
        const char* name; // file name: its extension picks the format
        const char* tagKind; // nullptr: no tags written
        std::vector<std::string> tags;
        GainValues expected;
        // Cases that name no options keep LAME's gain out of the header. txxx24 passes "", so LAME
        // writes its own gain, yet the expected values show the tags win and the header's peak
        // stays out.
        const char* lameOptions = "--noreplaygain";
    } cases[] = {
        { "txxx23.mp3", "id3v23",
            { "REPLAYGAIN_TRACK_GAIN=-6.02 dB", "REPLAYGAIN_TRACK_PEAK=0.988553",
                "REPLAYGAIN_ALBUM_GAIN=+1.5 dB", "REPLAYGAIN_ALBUM_PEAK=1.000000" },
            { -6.02, 0.988553, 1.5, 1.0 } },
        // Lower-case descriptions (as some taggers write them); LAME's own gain is not mixed in.
        { "txxx24.mp3", "id3v24",
            { "replaygain_track_gain=-3.10 dB", "replaygain_album_gain=-4.25 dB",
                "replaygain_album_peak=0.5" },
            { -3.1, std::nullopt, -4.25, 0.5 }, "" },
        { "untagged.mp3", nullptr, {}, {} },
        { "tags.flac", "vorbis",
            { "REPLAYGAIN_TRACK_GAIN=-7.5 dB", "REPLAYGAIN_TRACK_PEAK=0.75",
                "REPLAYGAIN_ALBUM_GAIN=-8.25 dB", "REPLAYGAIN_ALBUM_PEAK=0.8" },
            { -7.5, 0.75, -8.25, 0.8 } },
        { "untagged.flac", nullptr, {}, {} },
        { "tags.ogg", "vorbis", { "replaygain_track_gain=+2.00 dB", "replaygain_track_peak=0.45" },
            { 2.0, 0.45, std::nullopt, std::nullopt } },
        // Q7.8 dB towards -23 LUFS, 5 dB added for the ReplayGain reference.
        { "r128.opus", "vorbis", { "R128_TRACK_GAIN=-2560", "R128_ALBUM_GAIN=128" },
            { -5.0, std::nullopt, 5.5, std::nullopt } },
        { "replaygain-in.opus", "vorbis", { "REPLAYGAIN_TRACK_GAIN=-6.02 dB" }, {} },
        { "freeform.m4a", "mp4",
            { "replaygain_track_gain=-6.02 dB", "replaygain_track_peak=0.988553",
                "REPLAYGAIN_ALBUM_GAIN=-9.00 dB" },
            { -6.02, 0.988553, -9.0, std::nullopt } },
        { "untagged.m4a", nullptr, {}, {} },
        // Garbage next to a good value: only the good one counts.
        { "garbage.flac", "vorbis",
            { "REPLAYGAIN_TRACK_GAIN=loud", "REPLAYGAIN_TRACK_PEAK=-1",
                "REPLAYGAIN_ALBUM_GAIN=-3.5 dB", "REPLAYGAIN_ALBUM_PEAK=abc" },
            { std::nullopt, std::nullopt, -3.5, std::nullopt } },
        { "garbage.mp3", "id3v23",
            { "REPLAYGAIN_TRACK_GAIN=-6.02 dBish",
                "REPLAYGAIN_TRACK_PEAK=", "REPLAYGAIN_ALBUM_GAIN=1e400" },
            {} },
        { "garbage.m4a", "mp4", { "replaygain_track_gain=-999 dB" }, {} },
        { "plain.wav", nullptr, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeSong(folder, c.name, kFrames, c.lameOptions);
        // Untagged cases check that a plain file reads as all values absent.
        if (c.tagKind) {
            ASSERT_TRUE(WriteTags(folder, path, c.tagKind, c.tags));
        }
        ExpectValues(ReadGainValues(path), c.expected);
    }
    // A file that does not exist reads as empty values rather than failing.
    EXPECT_EQ(ReadGainValues(folder.File("missing.flac")), GainValues {});
}

// A full second of signal is encoded with LAME's accurate ReplayGain. The track gain read back
// must be within 0.05 dB of the one LAME printed.
TEST(ReplayGainReader, LameHeaderGivesTheTrackGainAndPeakWhenNoTagHasValues)
{
    TempFolder folder;
    const std::string wav = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(44100, 44100, 2), 44100, 2));
    const std::string mp3 = folder.File("song.mp3");
    const std::optional<double> lameGain = EncodeWithLameGain(wav, mp3);
    ASSERT_TRUE(lameGain);
    const GainValues values = ReadGainValues(mp3);
    ASSERT_TRUE(values.trackGain);
    EXPECT_NEAR(*values.trackGain, *lameGain, 0.05);
    EXPECT_FALSE(values.albumGain); // LAME never knows the album
    // The peak LAME measured is that of its own decode: close to what the decoder gives.
    const std::optional<std::vector<int16_t>> decoded = testaudio::DecodeWhole(mp3);
    ASSERT_TRUE(decoded);
    // The decoded peak in full-scale units is the largest absolute sample divided by 32768.
    // Widening to int keeps the absolute value of -32768 from overflowing int16_t.
    int highest = 0;
    for (int16_t s : *decoded)
        highest = std::max(highest, std::abs(static_cast<int>(s)));
    ASSERT_TRUE(values.trackPeak);
    EXPECT_NEAR(*values.trackPeak, highest / 32768.0, 0.02);

    // An ID3v2 tag with a gain wins over the header, and the header's peak does not join it.
    ASSERT_TRUE(WriteTags(folder, mp3, "id3v24", { "REPLAYGAIN_TRACK_GAIN=-1.00 dB" }));
    ExpectValues(ReadGainValues(mp3), { -1.0, std::nullopt, std::nullopt, std::nullopt });
}

// Plays songs through the media layer into a capture file.
class ReplayGainEngine : public ::testing::Test
{
protected:
    // Every sample the song plays with the mode set before it is opened, and changed to
    // whileOpen (when given) after.
    std::vector<int16_t> PlayWith(
        const std::string& path, GainMode mode, std::optional<GainMode> whileOpen = std::nullopt)
    {
        using platform::mci::kMciOk;
        // m_runs numbers each capture file, so several plays in one test never share one.
        const std::string capture = folder.File("capture" + std::to_string(++m_runs) + ".wav");
        platform::ManualDispatcher dispatcher;
        auto mci = platform::mci::CreateMci(
            &dispatcher, SinkChoice { SinkChoice::Kind::Capture, capture });
        // The mode set before open covers the song from its start. The one set after open checks
        // that a change reaches a song that is already open.
        mci->SetReplayGain(mode);
        EXPECT_EQ(mci->SendString("open \"" + path + "\" alias song", nullptr), kMciOk);
        if (whileOpen)
            mci->SetReplayGain(*whileOpen);
        // With "wait", play returns once the song has ended, so the capture holds every sample
        // before the song is closed.
        EXPECT_EQ(mci->SendString("play song wait", nullptr), kMciOk);
        EXPECT_EQ(mci->SendString("close song", nullptr), kMciOk);
        mci.reset();
        return testaudio::ReadWav(capture);
    }
    // A lossless song of the test signal with the given tags (FLAC decodes to the signal).
    std::string TaggedFlac(const std::string& name, const std::vector<std::string>& tags)
    {
        // FLAC ignores MakeSong's LAME options, so this is the plain signal. With no tags, nothing
        // is written to it.
        const std::string path = MakeSong(folder, name, kFrames);
        if (!tags.empty()) {
            EXPECT_TRUE(WriteTags(folder, path, "vorbis", tags));
        }
        return path;
    }
    // Whether every sample is within one of the signal's times factor.
    static ::testing::AssertionResult Scaled(
        const std::vector<int16_t>& heard, const std::vector<int16_t>& signal, double factor)
    {
        // What is heard must have as many samples as the song before any values are compared.
        if (heard.size() != signal.size())
            return ::testing::AssertionFailure()
                << heard.size() << " samples heard, " << signal.size() << " in the song";
        for (size_t i = 0; i < heard.size(); ++i)
            if (std::abs(heard[i] - signal[i] * factor) > 1.0)
                return ::testing::AssertionFailure() << "sample " << i << ": " << heard[i]
                                                     << " for " << signal[i] << " * " << factor;
        return ::testing::AssertionSuccess();
    }

    // A fifth of a second: 8820 frames, which with two channels gives 17640 samples.
    static constexpr int64_t kFrames = 44100 / 5;
    TempFolder folder;
    // Built from the same frame count each song is made with, so it is the exact reference for
    // lossless songs.
    const std::vector<int16_t> signal = testaudio::MakeSignal(kFrames, 44100, 2);
    int m_runs = 0;
};

// Each factor is checked on the real samples. -6.02 dB gives half, -12.04 dB a quarter, and +10 dB
// limited by peak 0.5 gives twice. The mode set while open decides the result, so Album changed to
// Track gives half, not a quarter.
TEST_F(ReplayGainEngine, TrackAndAlbumGainsScaleWhatIsHeard)
{
    const std::string both = TaggedFlac(
        "both.flac", { "REPLAYGAIN_TRACK_GAIN=-6.02 dB", "REPLAYGAIN_ALBUM_GAIN=-12.04 dB" });
    const std::string trackOnly = TaggedFlac("track.flac", { "REPLAYGAIN_TRACK_GAIN=-6.02 dB" });
    const std::string limited = TaggedFlac(
        "limited.flac", { "REPLAYGAIN_TRACK_GAIN=+10 dB", "REPLAYGAIN_TRACK_PEAK=0.5" });
    const struct
    {
        const char* name;
        std::string path;
        GainMode mode;
        std::optional<GainMode> whileOpen;
        double factor;
    } cases[] = {
        { "track gain -6.02 dB: half", both, GainMode::Track, {}, 0.5 },
        { "album gain -12.04 dB: a quarter", both, GainMode::Album, {}, 0.25 },
        { "album mode without an album gain takes the track's", trackOnly, GainMode::Album, {},
            0.5 },
        { "+10 dB with peak 0.5: twice", limited, GainMode::Track, {}, 2.0 },
        { "turned on while the song is open", both, GainMode::Off, GainMode::Track, 0.5 },
        { "album to track while open", both, GainMode::Album, GainMode::Track, 0.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Scaled(PlayWith(c.path, c.mode, c.whileOpen), signal, c.factor));
    }
}

// EXPECT_EQ demands the exact signal, so these paths must leave samples untouched rather than
// scale them by 1. A text such as "quiet" is no gain, so that song plays as if it had no tags.
TEST_F(ReplayGainEngine, OffOrNoValuesPlayBitForBit)
{
    const std::string tagged = TaggedFlac(
        "tagged.flac", { "REPLAYGAIN_TRACK_GAIN=-6.02 dB", "REPLAYGAIN_ALBUM_GAIN=-12.04 dB" });
    const std::string untagged = TaggedFlac("untagged.flac", {});
    const std::string garbage = TaggedFlac("garbage.flac", { "REPLAYGAIN_TRACK_GAIN=quiet" });
    const std::string wav = MakeSong(folder, "plain.wav", kFrames);
    const struct
    {
        const char* name;
        std::string path;
        GainMode mode;
        std::optional<GainMode> whileOpen;
    } cases[] = {
        { "off", tagged, GainMode::Off, {} },
        { "turned off while open", tagged, GainMode::Album, GainMode::Off },
        { "no values, track", untagged, GainMode::Track, {} },
        { "no values, album", untagged, GainMode::Album, {} },
        { "a garbage value", garbage, GainMode::Track, {} },
        { "a WAV file", wav, GainMode::Album, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlayWith(c.path, c.mode, c.whileOpen), signal);
    }
}

// The output gain in an Opus file's header is applied by the decoder (libsndfile hands it to
// libopus), so what the engine gets from the decoder already has it; the R128 gains count from
// there, as RFC 7845 defines them.
TEST_F(ReplayGainEngine, OpusHeaderGainIsTheDecodersAndR128ScalesOnTop)
{
    // Both songs get the same R128 track gain. Only louder also gets a header output gain of
    // 1541/256 dB.
    const std::string plain = MakeSong(folder, "plain.opus", kFrames);
    const std::string louder = MakeSong(folder, "louder.opus", kFrames);
    // R128 -2822/256 dB towards -23 LUFS: -6.02 dB towards the ReplayGain reference.
    for (const std::string& path : { plain, louder })
        ASSERT_TRUE(WriteTags(folder, path, "vorbis", { "R128_TRACK_GAIN=-2822" }));
    ASSERT_TRUE(WriteTags(folder, louder, "opushead", { "gain=1541" })); // +6.02 dB
    // Each decode becomes the reference for its song. If the decoder applies the header gain,
    // louder decodes at about twice plain's level; the ratio of absolute sums checks this within
    // 0.01.
    const auto plainSamples = testaudio::DecodeWhole(plain);
    const auto louderSamples = testaudio::DecodeWhole(louder);
    ASSERT_TRUE(plainSamples && louderSamples);
    // Equal lengths are needed for the pairwise sums.
    ASSERT_EQ(plainSamples->size(), louderSamples->size());
    double plainSum = 0, louderSum = 0;
    for (size_t i = 0; i < plainSamples->size(); ++i) {
        plainSum += std::abs((*plainSamples)[i]);
        louderSum += std::abs((*louderSamples)[i]);
    }
    // A silent plain decode would turn the ratio into a division by zero.
    ASSERT_GT(plainSum, 0.0);
    EXPECT_NEAR(louderSum / plainSum, 2.0, 0.01);

    // The R128 gain in ReplayGain terms: -2822/256 + 5 is about -6.02 dB, a factor of about 0.5.
    const double factor = std::pow(10.0, (-2822 / 256.0 + 5.0) / 20);
    // Each play is compared with its own decode, so the factor counts on top of the header gain.
    // Plain in Album mode has no album gain and falls back to its track gain.
    EXPECT_TRUE(Scaled(PlayWith(louder, GainMode::Track), *louderSamples, factor));
    EXPECT_TRUE(Scaled(PlayWith(plain, GainMode::Album), *plainSamples, factor));
}

} // namespace
