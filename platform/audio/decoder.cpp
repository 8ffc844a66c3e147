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
    char magic[4] = {};
    ssize_t got = ::read(fd, magic, sizeof magic);
    ::close(fd);
    const bool riff = got == 4
        && (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RIFX", 4) == 0
            || std::memcmp(magic, "RF64", 4) == 0);
    // A RIFF file is never read as MP3, so an unreadable wave format is reported as such
    // instead of turning into noise from a chance frame sync inside it.
    return riff ? OpenWavDecoder(utf8Path, error) : OpenMp3Decoder(utf8Path, error);
}

} // namespace platform::audio
