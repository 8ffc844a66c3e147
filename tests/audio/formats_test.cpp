/*
 * Checks that the file decoder opens FLAC, Vorbis, Opus, AAC and ALAC files produced with ffmpeg
 * from synthetic signals, and that it reports their exact length. Lossless sources must return the
 * source samples unchanged; lossy sources must line up with them to the frame. Further tests cover
 * seeking, mixing 5.1 down to stereo, refusing or failing on broken files, the MP4 length rules in
 * Mp4AudioTiming, and chained Vorbis streams. The helpers DecodeAll, Channel, Rms, Correlation and
 * BestLag turn decoded interleaved samples into per-channel measurements. MakeSource writes a WAV,
 * encodes it and keeps the samples to compare against.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/decoder.h"
#include "platform/audio/mp4timing.h"
#include "testaudio.h"

using namespace platform::audio;
using testaudio::TempFolder;

namespace {

// Reads the decoder to its end in chunks of 1000 frames and returns every interleaved sample in
// order.
std::vector<int16_t> DecodeAll(Decoder& decoder)
{
    // Read counts frames, so the buffer and each append are scaled by the channel count.
    const size_t channels = static_cast<size_t>(decoder.SampleFormat().channels);
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(1000 * channels);
    // The loop stops at the first Read that returns 0, whether at the end or after a failure;
    // callers check Failed() to tell the two apart.
    while (const size_t got = decoder.Read(chunk.data(), 1000))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got * channels));
    return all;
}

// One channel of interleaved samples as doubles.
std::vector<double> Channel(const std::vector<int16_t>& samples, int channels, int channel)
{
    // Takes every channels-th sample starting at index channel; for stereo, channel 1 gives
    // indices 1, 3, 5 and so on.
    std::vector<double> out;
    for (size_t i = static_cast<size_t>(channel); i < samples.size();
         i += static_cast<size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

double Rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    // An empty channel gives 0 instead of dividing by zero.
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Normalised correlation of b shifted by lag against a, over a's frames [from, from + count).
double Correlation(
    const std::vector<double>& a, const std::vector<double>& b, long lag, long from, long count)
{
    // ab, aa and bb sum only over the pairs where both indices fall inside their vectors, so lags
    // past either end simply shrink the overlap.
    double ab = 0, aa = 0, bb = 0;
    for (long i = from; i < from + count; ++i) {
        // A positive lag compares source frame i with decoded frame i + lag, meaning the decoded
        // sound arrives late.
        const long j = i + lag;
        if (i < 0 || j < 0 || i >= static_cast<long>(a.size()) || j >= static_cast<long>(b.size()))
            continue;
        ab += a[static_cast<size_t>(i)] * b[static_cast<size_t>(j)];
        aa += a[static_cast<size_t>(i)] * a[static_cast<size_t>(i)];
        bb += b[static_cast<size_t>(j)] * b[static_cast<size_t>(j)];
    }
    // If either side has no energy over the overlap, the result is 0 rather than a division by
    // zero; otherwise it lies between -1 and 1.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The shift (in frames) at which the decoded channel lines up best with the source: found
// roughly on a window (as far as two AAC blocks of priming), then to the frame over the whole
// signal, where the coding noise averages out.
long BestLag(const std::vector<double>& source, const std::vector<double>& decoded)
{
    // Returns the lag in [from, to] with the highest correlation over frames [start, start +
    // count). When lags tie, the first one found wins.
    auto best = [&](long from, long to, long start, long count) {
        long bestLag = from;
        // This starts below any possible correlation, so the first lag tried is always taken.
        double bestValue = -2;
        for (long lag = from; lag <= to; ++lag) {
            const double v = Correlation(source, decoded, lag, start, count);
            if (v > bestValue) {
                bestValue = v;
                bestLag = lag;
            }
        }
        return bestLag;
    };
    // The rough pass tries 4097 lags on source frames 4096 to 8191, a window away from the very
    // start of the signal.
    const long rough = best(-2048, 2048, 4096, 4096);
    // The fine pass checks only the seven lags around the rough result, but over the whole signal.
    // A rough result of 2, for example, leads to lags -1 to 5 being tried.
    return best(rough - 3, rough + 3, 0, static_cast<long>(source.size()));
}

// One encoding to test: how to make it and what the decoder must report for it.
struct FormatCase
{
    const char* name;
    const char* extension;
    // These options are passed to the testaudio encode helper; the cover-picture case also adds a
    // second, video input.
    const char* ffmpegOptions;
    int rate;
    int channels;
    // This is the exact length the decoder must report and return, in frames per channel.
    int64_t frames;
    // True means the decoded samples must equal the source exactly; false means they are checked
    // by alignment, correlation and level.
    bool lossless;
    // How far a sample after a seek may differ from the decode from the start: AAC fills
    // bands with noise (PNS) from a generator that runs through the whole file.
    int seekTolerance;
};

// Each rate and channel count becomes the expected SampleFormat, so a decoder that resamples or
// remixes these inputs fails.
const FormatCase kFormats[] = {
    { "flac_stereo_44k", "flac", "-c:a flac", 44100, 2, 66150 + 13, true, 0 },
    { "flac_mono_48k", "flac", "-c:a flac", 48000, 1, 48000 + 4097, true, 0 },
    { "flac_24bit", "flac", "-c:a flac -sample_fmt s32", 44100, 2, 44100 + 9, true, 0 },
    { "vorbis_stereo_44k", "ogg", "-c:a libvorbis -q:a 6", 44100, 2, 66150 + 13, false, 0 },
    { "vorbis_mono_22k", "ogg", "-c:a libvorbis", 22050, 1, 22050 + 101, false, 0 },
    { "opus_stereo_48k", "opus", "-c:a libopus -b:a 160k", 48000, 2, 72000 + 13, false, 0 },
    { "opus_mono_48k", "opus", "-c:a libopus -b:a 96k", 48000, 1, 48000 + 7, false, 0 },
    { "aac_stereo_44k", "m4a", "-c:a aac -b:a 192k", 44100, 2, 66150 + 13, false, 200 },
    { "aac_mono_48k", "m4a", "-c:a aac -b:a 128k", 48000, 1, 48000 + 1, false, 200 },
    { "alac_stereo_44k", "m4a", "-c:a alac", 44100, 2, 66150 + 13, true, 0 },
    { "alac_mono_96k", "m4a", "-c:a alac", 96000, 1, 96000 + 3, true, 0 },
    { "alac_24bit", "m4a", "-c:a alac -sample_fmt s32p", 44100, 2, 44100 + 9, true, 0 },
    { "alac_with_a_cover_picture", "m4a",
        "-f lavfi -i color=c=red:s=32x32:d=1 -map 0:a -map 1:v -frames:v 1 -c:v mjpeg "
        "-disposition:v attached_pic -c:a alac",
        44100, 2, 44100 + 9, true, 0 },
};

// The samples that were encoded, together with the path of the encoded file.
struct Source
{
    std::vector<int16_t> samples;
    std::string path;
};

// Uses EXPECT rather than ASSERT, so a failed write or encode is reported but the caller still
// goes on and opens the path.
Source MakeSource(const TempFolder& folder, const FormatCase& c)
{
    // The path is filled in after encoding, so it stays empty until the name and extension are
    // known.
    Source s { testaudio::MakeSignal(c.frames, c.rate, c.channels), {} };
    const std::string wav = folder.File(std::string(c.name) + ".wav");
    EXPECT_TRUE(testaudio::WriteWav(wav, s.samples, c.rate, c.channels));
    s.path = folder.File(std::string(c.name) + "." + c.extension);
    EXPECT_TRUE(testaudio::EncodeWithFfmpeg(wav, s.path, c.ffmpegOptions));
    return s;
}

TEST(DecoderFormats, LengthIsExactAndTheSamplesAreTheSource)
{
    TempFolder folder;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const Source source = MakeSource(folder, c);
        OpenError error = OpenError::None;
        auto decoder = OpenFileDecoder(source.path, &error);
        // When the open fails, the OpenError value is printed as a number.
        ASSERT_TRUE(decoder) << static_cast<int>(error);
        EXPECT_EQ(decoder->SampleFormat(), (Format { c.rate, c.channels }));
        // The length must be right before anything is decoded, not only after a full read.
        EXPECT_EQ(decoder->LengthFrames(), c.frames);
        const auto all = DecodeAll(*decoder);
        EXPECT_FALSE(decoder->Failed());
        // The sizes are asserted first, because the sample-by-sample checks below assume equal
        // sizes.
        ASSERT_EQ(all.size(), source.samples.size());
        if (c.lossless) {
            EXPECT_TRUE(all == source.samples);
            continue;
        }
        // Lossy: the decoded sound lines up with the source to the frame (encoder delay and
        // padding removed) and keeps its level.
        for (int ch = 0; ch < c.channels; ++ch) {
            SCOPED_TRACE(ch);
            const auto a = Channel(source.samples, c.channels, ch);
            const auto b = Channel(all, c.channels, ch);
            // A lag of 0 means the encoder delay and padding were removed exactly. Any leftover
            // priming would show up as a positive lag.
            EXPECT_EQ(BestLag(a, b), 0);
            // The threshold of 0.98 leaves room for coding noise while still catching a mismatched
            // or distorted channel.
            EXPECT_GT(Correlation(a, b, 0, 0, static_cast<long>(a.size())), 0.98);
            // The decoded level must stay within 10% of the source level.
            EXPECT_NEAR(Rms(b) / Rms(a), 1.0, 0.1);
        }
    }
}

// Each seek result is compared with the matching frames of a full decode from the start, so the
// full decode serves as the reference.
TEST(DecoderFormats, SeekLandsOnTheExactFrame)
{
    TempFolder folder;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        auto decoder = OpenFileDecoder(MakeSource(folder, c).path);
        ASSERT_TRUE(decoder);
        const auto all = DecodeAll(*decoder);
        // The targets below are measured from the decoder's own reported length, which the first
        // test checks against the case.
        const int64_t length = decoder->LengthFrames();
        // Backwards and forwards, near the start (inside the encoder delay of a lossy file)
        // and at the end.
        for (int64_t target : { length / 3 + 17, int64_t { 1 }, length - 5, int64_t { 2500 },
                 int64_t { 0 }, length / 2 + 1024, length }) {
            SCOPED_TRACE(target);
            // Seeking to the length itself must succeed, and it leaves nothing to read.
            ASSERT_TRUE(decoder->Seek(target));
            std::vector<int16_t> chunk(512 * static_cast<size_t>(c.channels));
            const size_t got = decoder->Read(chunk.data(), 512);
            // Near the end, the read is cut short: target length - 5 gives 5 frames, and target
            // length gives 0.
            ASSERT_EQ(got, static_cast<size_t>(std::min<int64_t>(512, length - target)));
            int maxDifference = 0;
            // Reference index: frame target times the channel count, plus the sample offset i
            // within the chunk.
            for (size_t i = 0; i < got * static_cast<size_t>(c.channels); ++i) {
                maxDifference = std::max(maxDifference,
                    std::abs(chunk[i] - all[static_cast<size_t>(target * c.channels) + i]));
            }
            // Lossless and non-AAC cases must match exactly, because their tolerance is 0.
            EXPECT_LE(maxDifference, c.seekTolerance);
        }
    }
}

// Reads a stored fixture from the test data folder instead of encoding one at run time.
TEST(DecoderFormats, AacWithAGaplessNoteAndNoEditListPlaysItsTrueLength)
{
    // Made by ffmpeg without an edit list, with an iTunSMPB item added (priming 1024, length
    // 11102), as iTunes writes: FFmpeg skips the priming, and the length must match.
    const std::string path
        = std::string(RUVOBOX_TEST_DATA_DIR) + "/audio/aac_itunsmpb_without_edit_list.m4a";
    // This equals the length in the note: 11025 + 77 = 11102.
    const int64_t frames = 11025 + 77;
    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->LengthFrames(), frames);
    const auto all = DecodeAll(*decoder);
    EXPECT_FALSE(decoder->Failed());
    ASSERT_EQ(static_cast<int64_t>(all.size()), frames);
    // The reference is MakeSignal at this length, mono, at 44100 Hz. The lag check below then
    // proves that the priming was skipped.
    const auto source = Channel(testaudio::MakeSignal(frames, 44100, 1), 1, 0);
    EXPECT_EQ(BestLag(source, Channel(all, 1, 0)), 0);
}

// Each of the six speakers is fed in turn and encoded in every container, giving 30 files in all.
TEST(DecoderFormats, SurroundIsMixedDownToStereo)
{
    // A 5.1 source with sound in one channel only: front and surround channels reach their
    // own side, the centre both sides alike, the LFE channel neither.
    struct Speaker
    {
        const char* name;
        bool left;
        bool right;
    };
    // Listed in interleaved channel order, so index k is also the speaker's sample slot within
    // each frame.
    const Speaker speakers[] = {
        { "front_left", true, false },
        { "front_right", false, true },
        { "centre", true, true },
        { "lfe", false, false },
        { "surround_left", true, false },
        { "surround_right", false, true },
    };
    struct Container
    {
        const char* name;
        const char* extension;
        const char* ffmpegOptions;
    };
    // Each container must decode its six channels to a stereo output.
    const Container containers[] = {
        { "flac", "flac", "-c:a flac" },
        { "vorbis", "ogg", "-c:a libvorbis" },
        { "opus", "opus", "-c:a libopus -b:a 256k" },
        { "aac", "m4a", "-c:a aac -b:a 384k" },
        { "alac", "m4a", "-c:a alac" },
    };
    const int rate = 48000;
    const int64_t frames = 12000;
    const auto mono = testaudio::MakeSignal(frames, rate, 1);
    // Both sides are measured relative to this level, so the thresholds below do not depend on the
    // signal's amplitude.
    const double sourceRms = Rms(Channel(mono, 1, 0));
    TempFolder folder;
    for (size_t k = 0; k < std::size(speakers); ++k) {
        const Speaker& speaker = speakers[k];
        // The buffer starts silent; only slot k of each six-sample frame receives the mono signal.
        std::vector<int16_t> six(static_cast<size_t>(frames) * 6, 0);
        for (int64_t i = 0; i < frames; ++i)
            six[static_cast<size_t>(i) * 6 + k] = mono[static_cast<size_t>(i)];
        const std::string wav = folder.File(std::string(speaker.name) + ".wav");
        ASSERT_TRUE(testaudio::WriteWav(wav, six, rate, 6));
        for (const Container& c : containers) {
            SCOPED_TRACE(std::string(speaker.name) + " " + c.name);
            const std::string path
                = folder.File(std::string(speaker.name) + "_" + c.name + "." + c.extension);
            ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, c.ffmpegOptions));
            auto decoder = OpenFileDecoder(path);
            ASSERT_TRUE(decoder);
            // The output is always two channels at the source rate, whatever the source has.
            ASSERT_EQ(decoder->SampleFormat(), (Format { rate, 2 }));
            EXPECT_EQ(decoder->LengthFrames(), frames);
            const auto all = DecodeAll(*decoder);
            const double left = Rms(Channel(all, 2, 0)) / sourceRms;
            const double right = Rms(Channel(all, 2, 1)) / sourceRms;
            // A side counts as reached above 0.2 of the source level.
            EXPECT_EQ(left > 0.2, speaker.left) << left;
            EXPECT_EQ(right > 0.2, speaker.right) << right;
            // A side that must not be reached has to stay below 0.05, so levels between the two
            // thresholds fail as well.
            if (!speaker.left) {
                EXPECT_LT(left, 0.05);
            }
            if (!speaker.right) {
                EXPECT_LT(right, 0.05);
            }
            if (speaker.left && speaker.right) {
                // The centre speaker must reach both sides within 0.05 of each other.
                EXPECT_NEAR(left, right, 0.05);
            }
        }
    }
}

} // namespace

namespace {

// Returns the whole file as bytes. A file that cannot be opened yields an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces the file at path with data.
void WriteBytes(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Each case is written under its own name and must either be refused at open, play all it reports,
// or end in Failed().
TEST(DecoderFormats, BrokenFilesAreRefusedOrEndInFailure)
{
    TempFolder folder;
    // Two seconds of stereo sound at 44100 Hz.
    const int64_t frames = 44100 * 2;
    const std::string wav = folder.File("good.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, 44100, 2), 44100, 2));
    // Encodes the good WAV with the given options and returns the encoded file's bytes.
    auto encode = [&](const std::string& name, const std::string& options) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, options));
        return ReadBytes(path);
    };
    const std::string flac = encode("good.flac", "-c:a flac");
    const std::string vorbis = encode("good.ogg", "-c:a libvorbis");
    const std::string opus = encode("good.opus", "-c:a libopus");
    const std::string aac = encode("good.m4a", "-c:a aac");
    // faststart puts the MP4 index before the sound, so half of this file still holds its index;
    // half of the plain aac file cuts off the index instead.
    const std::string aacMoovFirst = encode("faststart.m4a", "-c:a aac -movflags +faststart");
    const std::string alacMoovFirst
        = encode("faststart_alac.m4a", "-c:a alac -movflags +faststart");
    const std::string taggedFlac = folder.File("tagged.flac");
    WriteBytes(taggedFlac, flac);
    testaudio::PrependId3v2(taggedFlac, 3000);
    const std::string taggedAac = folder.File("tagged.m4a");
    WriteBytes(taggedAac, aacMoovFirst);
    testaudio::PrependId3v2(taggedAac, 3000);
    const std::string videoOnly = folder.File("video_only.m4a");
    // Makes an MP4 that holds only video frames and no audio track.
    ASSERT_EQ(testaudio::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "testsrc=d=0.5:s=32x32:r=5 -c:v mpeg4 -f mp4 "
                  + testaudio::ShellQuote(videoOnly)),
        0);
    // Keeps the first half of the bytes plus 77 more, so the cut lands partway through the data.
    auto half = [](const std::string& s) { return s.substr(0, s.size() / 2 + 77); };

    enum class Outcome { Refused, EndsInFailure, PlaysWhatItHolds };
    struct Case
    {
        const char* name;
        std::string content;
        Outcome outcome;
    };
    // The content is held as bytes and written under the case name, so a name's extension can
    // differ from what the bytes are.
    const Case cases[] = {
        { "flac.mp3", flac, Outcome::PlaysWhatItHolds }, // the content decides, not the name
        { "flac_behind_an_id3v2_tag.flac", ReadBytes(taggedFlac), Outcome::PlaysWhatItHolds },
        // FFmpeg finds the sound, but the chunk offsets of the file point into the tag.
        { "m4a_behind_an_id3v2_tag.m4a", ReadBytes(taggedAac), Outcome::EndsInFailure },
        { "flac_cut_in_the_middle.flac", half(flac), Outcome::EndsInFailure },
        // libsndfile decodes nothing of a Vorbis stream that ends inside a page.
        { "vorbis_cut_in_the_middle.ogg", half(vorbis), Outcome::Refused },
        { "opus_cut_in_the_middle.opus", half(opus), Outcome::PlaysWhatItHolds },
        { "m4a_cut_before_its_index.m4a", half(aac), Outcome::Refused },
        { "aac_cut_in_the_middle.m4a", half(aacMoovFirst), Outcome::EndsInFailure },
        { "alac_cut_in_the_middle.m4a", half(alacMoovFirst), Outcome::EndsInFailure },
        { "mp4_without_sound.m4a", ReadBytes(videoOnly), Outcome::Refused },
        { "flac_header_only.flac", flac.substr(0, 42), Outcome::EndsInFailure },
        { "flac_magic_then_noise.flac", "fLaC" + std::string(5000, '\x5a'), Outcome::Refused },
        { "ogg_magic_then_noise.ogg", "OggS" + std::string(5000, '\x5a'), Outcome::Refused },
        { "mp4_box_then_noise.m4a",
            std::string("\0\0\0\x20"
                        "ftypM4A ",
                12)
                + std::string(5000, '\x5a'),
            Outcome::Refused },
        { "mp4_box_larger_than_the_file.m4a",
            std::string("\0\0\0\x20"
                        "ftypM4A \0\0\0\0",
                16)
                + std::string("\xff\xff\xff\xf0moov", 8),
            Outcome::Refused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        WriteBytes(path, c.content);
        OpenError error = OpenError::None;
        auto decoder = OpenFileDecoder(path, &error);
        // A null decoder is accepted for Refused cases only; every other outcome must open.
        ASSERT_EQ(decoder == nullptr, c.outcome == Outcome::Refused);
        if (!decoder) {
            // A refusal must come with a reason.
            EXPECT_NE(error, OpenError::None);
            continue;
        }
        // Frames read are the interleaved samples divided by the channel count.
        const int64_t read
            = static_cast<int64_t>(DecodeAll(*decoder).size()) / decoder->SampleFormat().channels;
        // Even a broken file must never yield more frames than the length it reported.
        EXPECT_LE(read, decoder->LengthFrames());
        EXPECT_EQ(decoder->Failed(), c.outcome == Outcome::EndsInFailure);
        if (c.outcome == Outcome::PlaysWhatItHolds) {
            EXPECT_GT(read, 0);
            // For files that play what they hold, the reported length must match the frames
            // actually delivered.
            EXPECT_EQ(read, decoder->LengthFrames());
        }
        // A failed source stays failed and does not move.
        if (decoder->Failed()) {
            // After a failure, both Seek and Read must stay refused. The 64-frame buffer is sized
            // for two channels.
            EXPECT_FALSE(decoder->Seek(0));
            std::vector<int16_t> chunk(64 * 2);
            EXPECT_EQ(decoder->Read(chunk.data(), 64), 0u);
        }
    }
}

// Checks the frame count Mp4AudioTiming computes from the sample-table length, the edit list and
// the gapless note, with the media at 44100 Hz.
TEST(Mp4Timing, LengthComesFromTheSampleTableUnlessTheEditCutsMore)
{
    struct Case
    {
        const char* name;
        uint64_t sampleTicks; // stts
        bool hasEdit;
        int64_t priming; // edit media time
        uint64_t editDuration; // movie ticks
        uint32_t movieTimescale;
        int64_t expected;
        int64_t notePriming = 0; // iTunSMPB; 0: none
        int64_t noteFrames = 0;
    };
    // Traced examples: 67187 - 1024 = 66163. An edit of 500 ms at 1000 ticks per second gives
    // 22050 frames. An edit of 1500 ms (66150 frames) still gives 66163, because 66163 frames
    // round down to 1500 ms. A note of 2112 priming and 90000 frames is limited to 67187 - 2112 =
    // 65075.
    const Case cases[] = {
        { "no_edit_list", 67187, false, 0, 0, 1000, 67187 },
        { "edit_rounded_down_to_the_millisecond", 67187, true, 1024, 1500, 1000, 66163 },
        { "edit_that_cuts_a_second_off", 67187, true, 1024, 500, 1000, 22050 },
        { "edit_longer_than_the_media", 67187, true, 1024, 5000, 1000, 66163 },
        { "priming_beyond_the_media", 67187, true, 70000, 1500, 1000, 0 },
        { "edit_in_samples_cuts_to_the_sample", 67187, true, 1024, 66150, 44100, 66150 },
        { "movie_without_a_timescale", 67187, true, 1024, 1500, 0, 66163 },
        { "gapless_note_without_edit_list", 67187, false, 0, 0, 1000, 64000, 2112, 64000 },
        { "gapless_note_longer_than_the_media", 67187, false, 0, 0, 1000, 65075, 2112, 90000 },
        { "edit_list_wins_over_a_gapless_note", 67187, true, 1024, 1500, 1000, 66163, 2112, 500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field of the timing is set from the case, so nothing is left at its default.
        Mp4AudioTiming t;
        t.mediaTimescale = 44100;
        t.mediaDuration = c.sampleTicks;
        t.hasEdit = c.hasEdit;
        t.editMediaTime = c.priming;
        t.editDuration = c.editDuration;
        t.movieTimescale = c.movieTimescale;
        // A note counts as present only when it gives a positive frame count.
        t.hasGaplessNote = c.noteFrames > 0;
        t.notePriming = c.notePriming;
        t.noteFrames = c.noteFrames;
        EXPECT_EQ(t.PlayingTicks(), c.expected);
    }
}

} // namespace

// Two Vorbis files with the same format, joined byte for byte, must play as one song. A second
// stream with a different rate must not be joined.
TEST(DecoderFormats, ChainedVorbisStreamsOfOneFormatPlayAsOneSong)
{
    TempFolder folder;
    // Writes a stereo signal at the given rate and length, encodes it to Vorbis and returns the
    // Ogg path.
    auto part = [&](const std::string& name, int64_t frames, int rate) {
        const std::string wav = folder.File(name + ".wav");
        EXPECT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(frames, rate, 2), rate, 2));
        const std::string ogg = folder.File(name + ".ogg");
        EXPECT_TRUE(testaudio::EncodeWithFfmpeg(wav, ogg, "-c:a libvorbis"));
        return ogg;
    };
    const std::string first = part("first", 44100 + 17, 44100);
    const std::string second = part("second", 30000 + 5, 44100);
    const std::string other = part("other_rate", 24000, 48000);
    const std::string chained = folder.File("chained.ogg");
    // The chained file is simply the two files' bytes, one after the other.
    WriteBytes(chained, ReadBytes(first) + ReadBytes(second));
    const std::string mixed = folder.File("mixed.ogg");
    WriteBytes(mixed, ReadBytes(first) + ReadBytes(other));

    // Both streams, one after the other, sample for sample as each plays alone; seeks exact.
    std::vector<int16_t> expected = *testaudio::DecodeWhole(first);
    // DecodeWhole decodes a file alone; its result is dereferenced, so this test expects it to
    // succeed.
    const std::vector<int16_t> tail = *testaudio::DecodeWhole(second);
    expected.insert(expected.end(), tail.begin(), tail.end());
    auto decoder = OpenFileDecoder(chained);
    ASSERT_TRUE(decoder);
    // The expected length is 74122 frames: 44117 from the first stream plus 30005 from the second.
    EXPECT_EQ(decoder->LengthFrames(), 44100 + 17 + 30000 + 5);
    const std::vector<int16_t> all = DecodeAll(*decoder);
    EXPECT_EQ(all.size(), expected.size());
    int maxDifference = 0;
    for (size_t i = 0; i < std::min(all.size(), expected.size()); ++i)
        maxDifference = std::max(maxDifference, std::abs(all[i] - expected[i]));
    // Each sample may differ by at most 1 from the stream decoded on its own.
    EXPECT_LE(maxDifference, 1);
    // Target 45117 lies inside the second stream, 5 near the start, and 44110 seven frames before
    // the join, so its 256-frame read crosses into the second stream.
    for (int64_t target : { int64_t { 44100 + 17 + 1000 }, int64_t { 5 }, int64_t { 44100 + 10 } }) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->Seek(target));
        std::vector<int16_t> chunk(2 * 256);
        ASSERT_EQ(decoder->Read(chunk.data(), 256), 256u);
        // Seeks are compared with the chained decode itself, where the frame index times 2 gives
        // the stereo sample offset.
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), all.begin() + target * 2));
    }

    // A second stream of another rate cannot join the first: the first plays alone, whole.
    auto alone = OpenFileDecoder(mixed);
    ASSERT_TRUE(alone);
    // Only the first stream's 44117 frames are reported and decoded; the 48000 Hz stream is left
    // out.
    EXPECT_EQ(alone->LengthFrames(), 44100 + 17);
    EXPECT_EQ(DecodeAll(*alone).size(), size_t { (44100 + 17) * 2 });
}
