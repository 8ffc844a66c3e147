#pragma once

// The timing boxes of an MP4 audio track (.m4a), read straight from the file: FFmpeg gives the
// edit list's duration only in the movie's time scale (milliseconds in most files), which is
// too coarse for a length in samples.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::audio {

struct Mp4AudioTiming
{
    uint32_t trackId = 0;
    uint32_t mediaTimescale = 0; // ticks per second of the track (mdhd), usually the rate
    uint64_t mediaDuration = 0; // sum of the sample durations (stts), in media ticks
    bool hasEdit = false;
    int64_t editMediaTime = 0; // where the edit starts in the media (encoder priming), in ticks
    uint64_t editDuration = 0; // how long the edit plays, in movie ticks
    uint32_t movieTimescale = 0; // ticks per second of the movie (mvhd)
    // iTunes' gapless note (the "iTunSMPB" tag), which files without an edit list may carry:
    // priming and length in samples. FFmpeg skips the priming it gives.
    bool hasGaplessNote = false;
    int64_t notePriming = 0;
    int64_t noteFrames = 0;

    // Exact playing length in media ticks: the edit list's duration when it cuts off more than
    // its own rounding to movie ticks, else the samples after the priming; without an edit
    // list, the length the gapless note gives.
    int64_t PlayingTicks() const;
};

// The timing of the sound track with the given track id, or of the first sound track when
// trackId is 0. nullopt when the file has no readable one. Box sizes are checked against the
// file and the moov box is read only up to a fixed size.
std::optional<Mp4AudioTiming> ReadMp4AudioTiming(const std::string& utf8Path, uint32_t trackId = 0);

// The same from the body of a moov box (the bytes after its 8- or 16-byte header).
std::optional<Mp4AudioTiming> ParseMp4Moov(std::string_view moovBody, uint32_t trackId = 0);

} // namespace platform::audio
