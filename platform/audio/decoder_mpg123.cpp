// MP3 decoding through libmpg123. The length is exact: a file with a LAME/Info header gives it
// from that header (frames less encoder delay and padding) after reading only its start; any
// other file is scanned whole once on opening, since its length would otherwise be an estimate
// from the bit rate. Seeking lands on the exact sample.

#include "platform/audio/decoder.h"

#include <mutex>

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

namespace platform::audio {
namespace {

    using Mpg123Ptr = std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)>;

    void InitLibraryOnce()
    {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
    }

    class Mp3Decoder final : public Decoder
    {
    public:
        Mp3Decoder(Mpg123Ptr handle, int fd, Format format, int64_t length)
            : m_handle(std::move(handle))
            , m_fd(fd)
            , m_format(format)
            , m_length(length)
        {
        }
        ~Mp3Decoder() override
        {
            m_handle.reset();
            ::close(m_fd);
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
            if (mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET) < 0) {
                m_failed = true;
                return false;
            }
            m_done = false;
            return true;
        }

        size_t Read(int16_t* out, size_t maxFrames) override
        {
            if (m_failed || m_done)
                return 0;
            const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(m_format.channels);
            unsigned char* dest = reinterpret_cast<unsigned char*>(out);
            size_t filled = 0;
            const size_t wanted = maxFrames * frameBytes;
            while (filled < wanted) {
                size_t got = 0;
                int rc = mpg123_read(m_handle.get(), dest + filled, wanted - filled, &got);
                filled += got;
                if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)
                    continue;
                if (rc == MPG123_DONE) {
                    // The last chunk comes together with DONE; it has been counted above.
                    m_done = true;
                    break;
                }
                // A damaged or truncated stream ends here; what was decoded still plays.
                m_done = true;
                break;
            }
            return filled / frameBytes;
        }

    private:
        Mpg123Ptr m_handle;
        int m_fd;
        Format m_format;
        int64_t m_length;
        bool m_failed = false;
        bool m_done = false;
    };

} // namespace

std::unique_ptr<Decoder> OpenMp3Decoder(const std::string& utf8Path, OpenError* error)
{
    auto fail = [error](OpenError e) -> std::unique_ptr<Decoder> {
        if (error)
            *error = e;
        return nullptr;
    };
    InitLibraryOnce();
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(OpenError::NotFound);
    int err = MPG123_OK;
    Mpg123Ptr handle(mpg123_new(nullptr, &err), &mpg123_delete);
    if (!handle) {
        ::close(fd);
        return fail(OpenError::Unsupported);
    }
    // ID3v2 tags are read by the tag reader; here a tag (pictures and all) is skipped over
    // instead of read, so a tagged file costs no more to open than an untagged one.
    mpg123_param(
        handle.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
    // Junk before the first frame is tolerated only up to this many bytes; a file that is not
    // MP3 at all then fails instead of being "decoded" from a chance sync word far inside.
    mpg123_param(handle.get(), MPG123_RESYNC_LIMIT, 64 * 1024, 0.0);
    mpg123_format_none(handle.get());
    for (long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
        mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_fd(handle.get(), fd) != MPG123_OK) {
        ::close(fd);
        return fail(OpenError::NotAudio);
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0
        || channels <= 0) {
        handle.reset();
        ::close(fd);
        return fail(OpenError::NotAudio);
    }
    // Lock the output format: a stream that changes it later is read as it started.
    mpg123_format_none(handle.get());
    mpg123_format(handle.get(), rate, channels, MPG123_ENC_SIGNED_16);
    // The encoder delay and padding are known only from a LAME header, which also carries the
    // frame count; with them the length mpg123 reports is what a full decode gives.
    long delay = -1;
    long padding = -1;
    double unused = 0.0;
    if (mpg123_getstate(handle.get(), MPG123_ENC_DELAY, &delay, &unused) != MPG123_OK)
        delay = -1;
    if (mpg123_getstate(handle.get(), MPG123_ENC_PADDING, &padding, &unused) != MPG123_OK)
        padding = -1;
    const bool lengthFromHeader = delay >= 0 && padding >= 0;
    if (!lengthFromHeader && mpg123_scan(handle.get()) != MPG123_OK) {
        handle.reset();
        ::close(fd);
        return fail(OpenError::NotAudio);
    }
    off_t length = mpg123_length(handle.get());
    if (length <= 0) {
        handle.reset();
        ::close(fd);
        return fail(OpenError::NotAudio);
    }
    if (mpg123_seek(handle.get(), 0, SEEK_SET) < 0) {
        handle.reset();
        ::close(fd);
        return fail(OpenError::NotAudio);
    }
    Format format { static_cast<int>(rate), channels };
    return std::make_unique<Mp3Decoder>(
        std::move(handle), fd, format, static_cast<int64_t>(length));
}

} // namespace platform::audio
