// WAV decoding through libsndfile. Sample formats other than 16-bit (8-bit, 24-bit, float,
// A-law, ...) are converted to 16 bits by the library.

#include "platform/audio/decoder.h"

#include <sndfile.h>

namespace platform::audio {
namespace {

    using SndfilePtr = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

    constexpr int kMaxChannels = 8;

    class WavDecoder final : public Decoder
    {
    public:
        WavDecoder(SndfilePtr file, Format format, int64_t length)
            : m_file(std::move(file))
            , m_format(format)
            , m_length(length)
        {
        }

        Format SampleFormat() const override { return m_format; }
        int64_t LengthFrames() const override { return m_length; }
        bool Failed() const override { return m_failed; }

        bool Seek(int64_t frame) override
        {
            if (m_failed)
                return false;
            if (frame < 0)
                frame = 0;
            if (frame > m_length)
                frame = m_length;
            if (sf_seek(m_file.get(), frame, SEEK_SET) < 0) {
                m_failed = true;
                return false;
            }
            return true;
        }

        size_t Read(int16_t* out, size_t maxFrames) override
        {
            if (m_failed)
                return 0;
            sf_count_t got = sf_readf_short(m_file.get(), out, static_cast<sf_count_t>(maxFrames));
            if (got < 0) {
                m_failed = true;
                return 0;
            }
            return static_cast<size_t>(got);
        }

    private:
        SndfilePtr m_file;
        Format m_format;
        int64_t m_length;
        bool m_failed = false;
    };

} // namespace

std::unique_ptr<Decoder> OpenWavDecoder(const std::string& utf8Path, OpenError* error)
{
    SF_INFO info {};
    SndfilePtr file(sf_open(utf8Path.c_str(), SFM_READ, &info), &sf_close);
    if (!file) {
        if (error)
            *error = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? OpenError::Unsupported
                                                                     : OpenError::NotAudio;
        return nullptr;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1000
        || info.samplerate > 384000 || info.frames < 0 || !info.seekable) {
        if (error)
            *error = OpenError::Unsupported;
        return nullptr;
    }
    Format format { info.samplerate, info.channels };
    return std::make_unique<WavDecoder>(std::move(file), format, static_cast<int64_t>(info.frames));
}

} // namespace platform::audio
