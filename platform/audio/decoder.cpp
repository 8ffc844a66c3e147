#include "platform/audio/decoder.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::audio {

std::unique_ptr<Decoder> OpenFileDecoder(const std::string& utf8Path, OpenError* error)
{
    if (error)
        *error = OpenError::None;
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = OpenError::NotFound;
        return nullptr;
    }
    // Some taggers put an ID3v2 tag before any kind of file: the container is told by the
    // bytes after it.
    char magic[12] = {};
    ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    if (got >= 10 && std::memcmp(magic, "ID3", 3) == 0
        && static_cast<unsigned char>(magic[3]) < 0xFF) {
        int64_t tagBytes = 10;
        for (int i = 6; i < 10; ++i)
            tagBytes += int64_t { static_cast<unsigned char>(magic[i]) & 0x7F } << (7 * (9 - i));
        if (magic[5] & 0x10)
            tagBytes += 10; // footer
        got = ::pread(fd, magic, sizeof magic, static_cast<off_t>(tagBytes));
    }
    ::close(fd);
    auto has = [&](size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return got >= static_cast<ssize_t>(at + n) && std::memcmp(magic + at, text, n) == 0;
    };
    // A file in a container we know is never read as MP3, so an unreadable one is reported as
    // such instead of turning into noise from a chance frame sync inside it.
    if (has(0, "RIFF") || has(0, "RIFX") || has(0, "RF64") || has(0, "fLaC") || has(0, "OggS"))
        return OpenSndfileDecoder(utf8Path, error);
    if (has(4, "ftyp"))
        return OpenFfmpegDecoder(utf8Path, error);
    return OpenMp3Decoder(utf8Path, error);
}

} // namespace platform::audio
