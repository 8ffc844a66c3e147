#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/decoder.h"
#include "testaudio.h"

using namespace platform::audio;
using testaudio::TempFolder;

namespace {

std::vector<int16_t> DecodeAll(Decoder& decoder)
{
    const size_t channels = static_cast<size_t>(decoder.SampleFormat().channels);
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(1000 * channels);
    while (const size_t got = decoder.Read(chunk.data(), 1000))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got * channels));
    return all;
}

// One channel of interleaved samples as doubles.
std::vector<double> Channel(const std::vector<int16_t>& samples, int channels, int channel)
{
    std::vector<double> out;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

double Rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Normalised correlation of b shifted by lag against a, over a's frames [from, from + count).
double Correlation(const std::vector<double>& a, const std::vector<double>& b, long lag, long from, long count)
{
    double ab = 0, aa = 0, bb = 0;
    for (long i = from; i < from + count; ++i) {
        const long j = i + lag;
        if (i < 0 || j < 0 || i >= static_cast<long>(a.size()) || j >= static_cast<long>(b.size()))
            continue;
        ab += a[static_cast<size_t>(i)] * b[static_cast<size_t>(j)];
        aa += a[static_cast<size_t>(i)] * a[static_cast<size_t>(i)];
        bb += b[static_cast<size_t>(j)] * b[static_cast<size_t>(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The shift (in frames) at which the decoded channel lines up best with the source: found
// roughly on a window (as far as two AAC blocks of priming), then to the frame over the whole
// signal, where the coding noise averages out.
long BestLag(const std::vector<double>& source, const std::vector<double>& decoded)
{
    auto best = [&](long from, long to, long start, long count) {
        long bestLag = from;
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
    const long rough = best(-2048, 2048, 4096, 4096);
    return best(rough - 3, rough + 3, 0, static_cast<long>(source.size()));
}

struct FormatCase
{
    const char* name;
    const char* extension;
    const char* ffmpegOptions;
    int rate;
    int channels;
    int64_t frames;
    bool lossless;
    // How far a sample after a seek may differ from the decode from the start: AAC fills
    // bands with noise (PNS) from a generator that runs through the whole file.
    int seekTolerance;
};

const FormatCase kFormats[] = {
    { "flac_stereo_44k", "flac", "-c:a flac", 44100, 2, 66150 + 13, true, 0 },
    { "flac_mono_48k", "flac", "-c:a flac", 48000, 1, 48000 + 4097, true, 0 },
    { "vorbis_stereo_44k", "ogg", "-c:a libvorbis -q:a 6", 44100, 2, 66150 + 13, false, 0 },
    { "vorbis_mono_22k", "ogg", "-c:a libvorbis", 22050, 1, 22050 + 101, false, 0 },
    { "opus_stereo_48k", "opus", "-c:a libopus -b:a 160k", 48000, 2, 72000 + 13, false, 0 },
    { "opus_mono_48k", "opus", "-c:a libopus -b:a 96k", 48000, 1, 48000 + 7, false, 0 },
    { "aac_stereo_44k", "m4a", "-c:a aac -b:a 192k", 44100, 2, 66150 + 13, false, 200 },
    { "aac_mono_48k", "m4a", "-c:a aac -b:a 128k", 48000, 1, 48000 + 1, false, 200 },
    { "alac_stereo_44k", "m4a", "-c:a alac", 44100, 2, 66150 + 13, true, 0 },
    { "alac_mono_96k", "m4a", "-c:a alac", 96000, 1, 96000 + 3, true, 0 },
};

struct Source
{
    std::vector<int16_t> samples;
    std::string path;
};

Source MakeSource(const TempFolder& folder, const FormatCase& c)
{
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
        ASSERT_TRUE(decoder) << static_cast<int>(error);
        EXPECT_EQ(decoder->SampleFormat(), (Format { c.rate, c.channels }));
        EXPECT_EQ(decoder->LengthFrames(), c.frames);
        const auto all = DecodeAll(*decoder);
        EXPECT_FALSE(decoder->Failed());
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
            EXPECT_EQ(BestLag(a, b), 0);
            EXPECT_GT(Correlation(a, b, 0, 0, static_cast<long>(a.size())), 0.98);
            EXPECT_NEAR(Rms(b) / Rms(a), 1.0, 0.1);
        }
    }
}

TEST(DecoderFormats, SeekLandsOnTheExactFrame)
{
    TempFolder folder;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        auto decoder = OpenFileDecoder(MakeSource(folder, c).path);
        ASSERT_TRUE(decoder);
        const auto all = DecodeAll(*decoder);
        const int64_t length = decoder->LengthFrames();
        // Backwards and forwards, near the start (inside the encoder delay of a lossy file)
        // and at the end.
        for (int64_t target : { length / 3 + 17, int64_t { 1 }, length - 5, int64_t { 2500 },
                 int64_t { 0 }, length / 2 + 1024, length }) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(decoder->Seek(target));
            std::vector<int16_t> chunk(512 * static_cast<size_t>(c.channels));
            const size_t got = decoder->Read(chunk.data(), 512);
            ASSERT_EQ(got, static_cast<size_t>(std::min<int64_t>(512, length - target)));
            int maxDifference = 0;
            for (size_t i = 0; i < got * static_cast<size_t>(c.channels); ++i) {
                maxDifference = std::max(maxDifference,
                    std::abs(chunk[i] - all[static_cast<size_t>(target * c.channels) + i]));
            }
            EXPECT_LE(maxDifference, c.seekTolerance);
        }
    }
}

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
    const double sourceRms = Rms(Channel(mono, 1, 0));
    TempFolder folder;
    for (size_t k = 0; k < std::size(speakers); ++k) {
        const Speaker& speaker = speakers[k];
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
            ASSERT_EQ(decoder->SampleFormat(), (Format { rate, 2 }));
            EXPECT_EQ(decoder->LengthFrames(), frames);
            const auto all = DecodeAll(*decoder);
            const double left = Rms(Channel(all, 2, 0)) / sourceRms;
            const double right = Rms(Channel(all, 2, 1)) / sourceRms;
            EXPECT_EQ(left > 0.2, speaker.left) << left;
            EXPECT_EQ(right > 0.2, speaker.right) << right;
            if (!speaker.left) {
                EXPECT_LT(left, 0.05);
            }
            if (!speaker.right) {
                EXPECT_LT(right, 0.05);
            }
            if (speaker.left && speaker.right) {
                EXPECT_NEAR(left, right, 0.05);
            }
        }
    }
}

} // namespace
