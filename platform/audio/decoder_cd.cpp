// Audio-CD sectors as a decoder: 2352 bytes a sector, 588 stereo frames of little-endian
// 16-bit samples. Sectors come from the drive provider in small batches, so a removed disc is
// noticed within a few milliseconds of audio.

#include "platform/audio/decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::audio {
namespace {

    constexpr int32_t kSectorBytes = 2352;
    constexpr int32_t kFramesPerSector = kSectorBytes / 4;
    constexpr int32_t kBatchSectors = 8;

    class CdDecoder final : public Decoder
    {
    public:
        CdDecoder(SectorReader read, int32_t firstLba, int32_t endLba)
            : m_read(std::move(read))
            , m_firstLba(firstLba)
            , m_endLba(std::max(firstLba, endLba))
            , m_buffer(static_cast<size_t>(kBatchSectors) * kSectorBytes)
        {
        }

        Format SampleFormat() const override { return Format { 44100, 2 }; }
        int64_t LengthFrames() const override
        {
            return static_cast<int64_t>(m_endLba - m_firstLba) * kFramesPerSector;
        }
        bool Failed() const override { return m_failed; }

        bool Seek(int64_t frame) override
        {
            if (m_failed)
                return false;
            m_position = std::clamp<int64_t>(frame, 0, LengthFrames());
            m_bufferLba = -1;
            return true;
        }

        size_t Read(int16_t* out, size_t maxFrames) override
        {
            size_t done = 0;
            while (done < maxFrames && !m_failed && m_position < LengthFrames()) {
                const int32_t lba
                    = m_firstLba + static_cast<int32_t>(m_position / kFramesPerSector);
                if (m_bufferLba < 0 || lba < m_bufferLba || lba >= m_bufferLba + m_bufferSectors) {
                    const int32_t count = std::min(kBatchSectors, m_endLba - lba);
                    if (!m_read || !m_read(lba, count, m_buffer.data())) {
                        m_failed = true;
                        break;
                    }
                    m_bufferLba = lba;
                    m_bufferSectors = count;
                }
                const int64_t bufferStartFrame
                    = static_cast<int64_t>(m_bufferLba - m_firstLba) * kFramesPerSector;
                const int64_t offset = m_position - bufferStartFrame;
                const int64_t available
                    = static_cast<int64_t>(m_bufferSectors) * kFramesPerSector - offset;
                const size_t take = static_cast<size_t>(
                    std::min<int64_t>(available, static_cast<int64_t>(maxFrames - done)));
                const uint8_t* src = m_buffer.data() + offset * 4;
                for (size_t i = 0; i < take * 2; ++i) {
                    out[done * 2 + i] = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i])
                        | (static_cast<uint16_t>(src[2 * i + 1]) << 8));
                }
                done += take;
                m_position += static_cast<int64_t>(take);
            }
            return done;
        }

    private:
        SectorReader m_read;
        int32_t m_firstLba;
        int32_t m_endLba;
        int64_t m_position = 0;
        std::vector<uint8_t> m_buffer;
        int32_t m_bufferLba = -1;
        int32_t m_bufferSectors = 0;
        bool m_failed = false;
    };

} // namespace

std::unique_ptr<Decoder> OpenCdDecoder(SectorReader read, int32_t firstLba, int32_t endLba)
{
    return std::make_unique<CdDecoder>(std::move(read), firstLba, endLba);
}

} // namespace platform::audio
