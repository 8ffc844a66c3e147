#pragma once

// ReplayGain of song files: the loudness corrections a tagger or encoder stored in the file
// (gains in dB towards the -18 LUFS reference, peaks as a fraction of full scale), and how the
// engine turns them into a factor on the samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::audio {

enum class GainMode { Off, Track, Album };

struct GainValues
{
    std::optional<double> trackGain; // dB
    std::optional<double> trackPeak; // 1.0 = full scale
    std::optional<double> albumGain;
    std::optional<double> albumPeak;
    bool operator==(const GainValues&) const = default;
};

// The values stored in a song file (host path, UTF-8), told by its content as the decoders
// tell it: ID3v2 TXXX frames of an MP3 file, else its LAME header's fields (radio gain = track,
// audiophile gain = album; the LAME peak is the track's); Vorbis comments of FLAC and Ogg Vorbis
// files; the R128 gains of an Opus file, moved to the ReplayGain reference; the freeform atoms
// of an MP4 file. Values that do not read as numbers are left out; nothing for WAV files.
GainValues ReadGainValues(const std::string& utf8Path);

// A gain text: "-6.02 dB", "+1.5 dB", "3" (the unit optional, any case). nullopt for anything
// else, and for values no tagger writes (beyond +-64 dB).
std::optional<double> ParseGainText(std::string_view text);
// A peak text: "0.988553", a positive number up to 100 (files decoded with overshoot have
// peaks above 1).
std::optional<double> ParsePeakText(std::string_view text);
// An Opus R128 gain: a signed integer in 1/256 dB relative to -23 LUFS, returned as a
// ReplayGain value (5 dB louder reference).
std::optional<double> ParseR128Text(std::string_view text);

// The factor the samples are multiplied with: 10^(gain/20) of the mode's gain (album falling
// back to track), at most 1/peak of the same values when their peak is known; exactly 1.0 when
// the mode is off or the song has no gain.
double GainFactor(const GainValues& values, GainMode mode);

// Multiplies count 16-bit samples by factor, rounding to nearest and clamping to the range.
void ApplyGain(int16_t* samples, size_t count, double factor);

} // namespace platform::audio
