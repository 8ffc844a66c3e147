#pragma once

// Sources of PCM audio for the engine: MP3 files (libmpg123), WAV, FLAC, Ogg Vorbis and Opus
// files (libsndfile), M4A files with AAC or ALAC (FFmpeg) and audio-CD sectors. Every decoder hands
// out signed 16-bit interleaved frames and knows its exact length in frames; positions are frame
// counts from the start of the source.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

struct Format
{
    int rate = 44100; // frames per second
    int channels = 2;
    bool operator==(const Format&) const = default;
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    virtual Format SampleFormat() const = 0;
    // Exact number of frames the source plays from start to end.
    virtual int64_t LengthFrames() const = 0;
    // Moves the read position to frame (clamped to the length); false when the source failed.
    virtual bool Seek(int64_t frame) = 0;
    // Reads up to maxFrames frames into out (maxFrames * channels samples). Returns the number
    // of frames read; 0 at the end of the source or when it failed (see Failed).
    virtual size_t Read(int16_t* out, size_t maxFrames) = 0;
    // True once reading has failed (file gone bad, disc removed); reading then stays at 0.
    virtual bool Failed() const = 0;
};

enum class OpenError { None, NotFound, NotAudio, Unsupported };

// Opens a song file (host path, UTF-8) by its content, looking past an ID3v2 tag: RIFF/RF64,
// FLAC and Ogg files through libsndfile, MP4 files through FFmpeg, everything else through
// libmpg123. Null with error set
// when the file cannot be played. Files with more than two channels come out as stereo; the
// sample rate is the file's own.
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& utf8Path, OpenError* error = nullptr);

std::unique_ptr<Decoder> OpenMp3Decoder(const std::string& utf8Path, OpenError* error);
std::unique_ptr<Decoder> OpenSndfileDecoder(const std::string& utf8Path, OpenError* error);
std::unique_ptr<Decoder> OpenFfmpegDecoder(const std::string& utf8Path, OpenError* error);

// Reads count raw 2352-byte sectors starting at lba into out; false when they cannot be read.
using SectorReader = std::function<bool(int32_t lba, int32_t count, uint8_t* out)>;

// Audio-CD sectors from firstLba up to (not including) endLba, 44.1 kHz stereo, frame 0 being
// firstLba. Sectors are fetched through read in small batches.
std::unique_ptr<Decoder> OpenCdDecoder(SectorReader read, int32_t firstLba, int32_t endLba);

} // namespace platform::audio
