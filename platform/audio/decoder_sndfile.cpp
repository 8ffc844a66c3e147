// Decoding through libsndfile: WAV (every sample format converted to 16 bits by the library),
// FLAC, Ogg Vorbis and Ogg Opus. Ogg Vorbis, once libsndfile has taken the file, is read and
// moved in through libvorbisfile, whose seeking lands on the exact frame at once (libsndfile's
// does not). Sources with more than two channels are mixed down to stereo here; the sample rate
// is passed on unchanged (the sinks take any rate).

#include "platform/audio/decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

namespace platform::audio {
namespace {

    using SndfilePtr = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

    struct VorbisFileClose
    {
        void operator()(OggVorbis_File* file) const
        {
            ov_clear(file);
            delete file;
        }
    };
    using VorbisFilePtr = std::unique_ptr<OggVorbis_File, VorbisFileClose>;

    // The Vorbis streams of an Ogg file through libvorbisfile, with their frames in all;
    // null when it cannot be opened there, cannot seek, or its streams do not all have the
    // rate and channels libsndfile found in the first one. Streams chained one after another
    // in one file (libsndfile plays only the first) play as one song.
    VorbisFilePtr OpenVorbisFile(const std::string& utf8Path, int rate, int channels, int64_t* frames)
    {
        VorbisFilePtr file(new OggVorbis_File {});
        if (ov_fopen(utf8Path.c_str(), file.get()) != 0) {
            delete file.release(); // ov_fopen cleared it already
            return nullptr;
        }
        if (!ov_seekable(file.get()))
            return nullptr;
        for (int link = 0; link < ov_streams(file.get()); ++link) {
            const vorbis_info* info = ov_info(file.get(), link);
            if (!info || info->rate != rate || info->channels != channels)
                return nullptr;
        }
        const ogg_int64_t total = ov_pcm_total(file.get(), -1);
        // Opening a chained file leaves the reader in its last stream: it starts at the start.
        if (total < *frames || ov_pcm_seek(file.get(), 0) != 0)
            return nullptr;
        *frames = total;
        return file;
    }

    constexpr int kMaxChannels = 8;
    constexpr size_t kMixChunkFrames = 1024;

    enum Speaker { kLeft, kRight, kCenter, kLfe, kSideLeft, kSideRight, kBackCenter };

    // Speaker of each channel by channel count (index = count - 3). WAV and FLAC order the
    // channels one way, Vorbis and Opus (mapping family 1) another.
    constexpr std::array<std::array<Speaker, kMaxChannels>, 6> kWaveOrder { {
        { kLeft, kRight, kCenter },
        { kLeft, kRight, kSideLeft, kSideRight },
        { kLeft, kRight, kCenter, kSideLeft, kSideRight },
        { kLeft, kRight, kCenter, kLfe, kSideLeft, kSideRight },
        { kLeft, kRight, kCenter, kLfe, kBackCenter, kSideLeft, kSideRight },
        { kLeft, kRight, kCenter, kLfe, kSideLeft, kSideRight, kSideLeft, kSideRight },
    } };
    constexpr std::array<std::array<Speaker, kMaxChannels>, 6> kVorbisOrder { {
        { kLeft, kCenter, kRight },
        { kLeft, kRight, kSideLeft, kSideRight },
        { kLeft, kCenter, kRight, kSideLeft, kSideRight },
        { kLeft, kCenter, kRight, kSideLeft, kSideRight, kLfe },
        { kLeft, kCenter, kRight, kSideLeft, kSideRight, kBackCenter, kLfe },
        { kLeft, kCenter, kRight, kSideLeft, kSideRight, kSideLeft, kSideRight, kLfe },
    } };

    // Gains of every source channel into the left and right output. Centre and surround
    // channels enter at -3 dB, the LFE channel is left out, and each side is scaled so that
    // full-scale input on every channel cannot clip.
    struct MixMatrix
    {
        std::array<float, kMaxChannels> left {};
        std::array<float, kMaxChannels> right {};
    };

    MixMatrix MakeMixMatrix(int channels, bool vorbisOrder)
    {
        const auto& order = (vorbisOrder ? kVorbisOrder : kWaveOrder)[channels - 3];
        constexpr float kHalfPower = 0.70710678f;
        MixMatrix m;
        for (int c = 0; c < channels; ++c) {
            switch (order[c]) {
            case kLeft:
                m.left[c] = 1.0f;
                break;
            case kRight:
                m.right[c] = 1.0f;
                break;
            case kCenter:
                m.left[c] = m.right[c] = kHalfPower;
                break;
            case kSideLeft:
                m.left[c] = kHalfPower;
                break;
            case kSideRight:
                m.right[c] = kHalfPower;
                break;
            case kBackCenter:
                m.left[c] = m.right[c] = 0.5f * kHalfPower;
                break;
            case kLfe:
                break;
            }
        }
        float sumLeft = 0, sumRight = 0;
        for (int c = 0; c < channels; ++c) {
            sumLeft += m.left[c];
            sumRight += m.right[c];
        }
        const float scale = 1.0f / std::max({ sumLeft, sumRight, 1.0f });
        for (int c = 0; c < channels; ++c) {
            m.left[c] *= scale;
            m.right[c] *= scale;
        }
        return m;
    }

    int16_t ToSample(float v)
    {
        return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }

    class SndfileDecoder final : public Decoder
    {
    public:
        SndfileDecoder(SndfilePtr file, VorbisFilePtr vorbis, int rate, int fileChannels,
            int64_t length, bool vorbisOrder, bool seeksByReading)
            : m_file(std::move(file))
            , m_vorbis(std::move(vorbis))
            , m_fileChannels(fileChannels)
            , m_format { rate, std::min(fileChannels, 2) }
            , m_length(length)
            , m_seeksByReading(seeksByReading)
        {
            if (fileChannels > 2) {
                m_mix = MakeMixMatrix(fileChannels, vorbisOrder);
                m_mixBuffer.resize(kMixChunkFrames * static_cast<size_t>(fileChannels));
            }
        }

        Format SampleFormat() const override { return m_format; }
        int64_t LengthFrames() const override { return m_length; }
        bool Failed() const override { return m_failed; }

        bool Seek(int64_t frame) override
        {
            if (m_failed)
                return false;
            frame = std::clamp<int64_t>(frame, 0, m_length);
            if (m_vorbis) {
                if (ov_pcm_seek(m_vorbis.get(), frame) != 0) {
                    m_failed = true;
                    return false;
                }
                m_position = frame;
                return true;
            }
            if (!m_seeksByReading) {
                if (sf_seek(m_file.get(), frame, SEEK_SET) < 0) {
                    m_failed = true;
                    return false;
                }
                m_position = frame;
                return true;
            }
            // libsndfile 1.2.0 lands Ogg Vorbis seeks up to a few thousand frames off the
            // target; only its start and reading onward are exact, so seeking reads forward.
            if (frame < m_position) {
                if (sf_seek(m_file.get(), 0, SEEK_SET) < 0) {
                    m_failed = true;
                    return false;
                }
                m_position = 0;
            }
            std::vector<short> skip(kMixChunkFrames * static_cast<size_t>(m_fileChannels));
            while (m_position < frame) {
                const sf_count_t want = std::min<int64_t>(kMixChunkFrames, frame - m_position);
                const sf_count_t got = sf_readf_short(m_file.get(), skip.data(), want);
                if (got <= 0) {
                    m_failed = true;
                    return false;
                }
                m_position += got;
            }
            return true;
        }

        size_t Read(int16_t* out, size_t maxFrames) override
        {
            if (m_failed)
                return 0;
            maxFrames = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(maxFrames), m_length - m_position));
            if (maxFrames == 0)
                return 0;
            const size_t got
                = m_mixBuffer.empty() ? ReadFile(out, maxFrames) : ReadMixed(out, maxFrames);
            m_position += static_cast<int64_t>(got);
            return got;
        }

    private:
        size_t ReadFile(int16_t* out, size_t frames)
        {
            if (m_vorbis)
                return ReadVorbis(out, frames);
            const sf_count_t got
                = sf_readf_short(m_file.get(), out, static_cast<sf_count_t>(frames));
            // The header promised more frames than the file holds: it was cut short.
            if (got <= 0) {
                m_failed = true;
                return 0;
            }
            return static_cast<size_t>(got);
        }

        // Frames through libvorbisfile, which hands out at most one packet's frames per call.
        size_t ReadVorbis(int16_t* out, size_t frames)
        {
            const size_t frameBytes = 2 * static_cast<size_t>(m_fileChannels);
            size_t done = 0;
            while (done < frames) {
                int section = 0;
                const long got = ov_read(m_vorbis.get(), reinterpret_cast<char*>(out) + done * frameBytes,
                    static_cast<int>(std::min<size_t>((frames - done) * frameBytes, 1 << 20)),
                    kHostIsBigEndian, 2, 1, &section);
                if (got == OV_HOLE)
                    continue; // a gap in the stream: its next packet follows
                if (got <= 0)
                    break;
                done += static_cast<size_t>(got) / frameBytes;
            }
            // The length promised more frames than the stream gives: it was cut short or is bad.
            if (done == 0)
                m_failed = true;
            return done;
        }

        size_t ReadMixed(int16_t* out, size_t frames)
        {
            const size_t got = ReadFile(m_mixBuffer.data(), std::min(frames, kMixChunkFrames));
            for (size_t f = 0; f < got; ++f) {
                const int16_t* in = m_mixBuffer.data() + f * static_cast<size_t>(m_fileChannels);
                float left = 0, right = 0;
                for (int c = 0; c < m_fileChannels; ++c) {
                    left += m_mix.left[c] * in[c];
                    right += m_mix.right[c] * in[c];
                }
                out[2 * f] = ToSample(left);
                out[2 * f + 1] = ToSample(right);
            }
            return got;
        }

        static constexpr int kHostIsBigEndian = std::endian::native == std::endian::big ? 1 : 0;

        SndfilePtr m_file;
        VorbisFilePtr m_vorbis; // reads and seeks an Ogg Vorbis file instead of m_file
        int m_fileChannels;
        Format m_format;
        int64_t m_length;
        bool m_seeksByReading;
        int64_t m_position = 0;
        MixMatrix m_mix;
        std::vector<int16_t> m_mixBuffer;
        bool m_failed = false;
    };

    // Frames the file gives when read to its end; 0 when it gives none or fails at once.
    int64_t CountFramesByReading(SNDFILE* file, int channels)
    {
        std::vector<short> chunk(kMixChunkFrames * static_cast<size_t>(channels));
        int64_t total = 0;
        for (;;) {
            const sf_count_t got
                = sf_readf_short(file, chunk.data(), static_cast<sf_count_t>(kMixChunkFrames));
            if (got <= 0)
                return total;
            total += got;
        }
    }

} // namespace

std::unique_ptr<Decoder> OpenSndfileDecoder(const std::string& utf8Path, OpenError* error)
{
    SF_INFO info {};
    SndfilePtr file(sf_open(utf8Path.c_str(), SFM_READ, &info), &sf_close);
    if (!file) {
        if (error)
            *error = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? OpenError::Unsupported
                                                                     : OpenError::NotAudio;
        return nullptr;
    }
    if (info.frames == SF_COUNT_MAX && info.channels >= 1 && info.channels <= kMaxChannels) {
        // An Ogg file cut inside a page has no last granule position to measure it by: it
        // plays what it holds, counted once here.
        const int64_t frames = CountFramesByReading(file.get(), info.channels);
        file.reset(sf_open(utf8Path.c_str(), SFM_READ, &info));
        if (!file || frames == 0) {
            if (error)
                *error = OpenError::NotAudio;
            return nullptr;
        }
        info.frames = frames;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1000
        || info.samplerate > 384000 || info.frames < 0 || !info.seekable) {
        if (error)
            *error = OpenError::Unsupported;
        return nullptr;
    }
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int codec = info.format & SF_FORMAT_SUBMASK;
    const bool vorbisOrder = container == SF_FORMAT_OGG && codec != SF_FORMAT_FLAC;
    const bool isVorbis = container == SF_FORMAT_OGG && codec == SF_FORMAT_VORBIS;
    int64_t frames = static_cast<int64_t>(info.frames);
    VorbisFilePtr vorbis = isVorbis ? OpenVorbisFile(utf8Path, info.samplerate, info.channels, &frames) : nullptr;
    // A Vorbis file libvorbisfile does not take is read by libsndfile, whose seeks are inexact.
    const bool seeksByReading = isVorbis && !vorbis;
    return std::make_unique<SndfileDecoder>(std::move(file), std::move(vorbis), info.samplerate,
        info.channels, frames, vorbisOrder, seeksByReading);
}

} // namespace platform::audio
