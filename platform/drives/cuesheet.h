#pragma once

// Cue sheets of virtual drives: the parser, and the layout of the disc that a sheet and the
// sizes of its files describe (table of contents plus where every frame's bytes come from).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/drives.h"

namespace platform {

// BINARY: raw little-endian sectors; MOTOROLA: raw big-endian audio; WAVE: a RIFF WAVE
// file of 16-bit stereo 44.1 kHz PCM whose data chunk holds the sectors.
enum class CueFileType { Binary, Motorola, Wave };
enum class CueTrackMode { Audio, Mode1Raw, Mode1Cooked, Mode2Raw };

// Bytes one sector of the mode takes in the file (2352 or 2048).
int CueSectorBytes(CueTrackMode mode);

struct CueFile
{
    std::string name; // as written in the sheet (ANSI)
    CueFileType type = CueFileType::Binary;
};

// The CD-Text strings of the album or of one track, UTF-8.
struct CueText
{
    std::string title;
    std::string performer;
    std::string songwriter;
    std::string composer;
    std::string arranger;
    std::string message;
};

struct CueTrack
{
    int number = 0;
    CueTrackMode mode = CueTrackMode::Audio;
    int fileIndex = 0; // into CueSheet::files
    int32_t index0 = -1; // INDEX 00, frames from the file's start; -1 when absent
    int32_t index1 = -1; // INDEX 01, frames from the file's start
    int32_t pregap = 0; // PREGAP silence not in the file, frames
    int32_t postgap = 0; // POSTGAP silence not in the file, frames
    uint8_t flags = 0; // control bits from FLAGS (DCP 0x02, PRE 0x01, 4CH 0x08)
    std::string isrc;
    CueText text;
};

struct CueSheet
{
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    CueText text; // album
    std::string catalog;
    std::string cdTextFile; // CDTEXTFILE, ANSI, "" when absent
};

// Parses a cue sheet. Text is CP932, or UTF-8 when the sheet begins with a byte order mark;
// CD-Text strings are returned as UTF-8. Returns nullopt with a reason in error (line number
// included) for a sheet that cannot describe a disc: no tracks, a track before any FILE,
// track numbers that do not count up by one, a track without INDEX 01, indexes out of
// order, addresses that are not minutes:seconds:frames, an unknown track mode.
std::optional<CueSheet> ParseCueSheet(std::string_view bytes, std::string* error = nullptr);

// Where a run of frames of the disc comes from.
struct DiscSegment
{
    int32_t startLba = 0;
    int32_t frames = 0;
    int fileIndex = -1; // -1: silence (PREGAP, POSTGAP)
    int64_t fileOffset = 0; // byte offset of the first frame in the file's sector data
    int sectorBytes = kRawSectorBytes;
    bool swapBytes = false; // MOTOROLA files hold big-endian samples
};

struct DiscLayout
{
    DiscToc toc;
    std::vector<DiscSegment> segments; // in LBA order, back to back from LBA 0
};

// Lays out the disc from the sheet and the byte sizes of its files' sector data (same order
// as sheet.files; for a WAVE file the size of its data chunk). Fails when an index lies beyond its file's end, a file mixes sector sizes,
// or the disc would be longer than 99:59:74.
std::optional<DiscLayout> LayOutDisc(
    const CueSheet& sheet, const std::vector<int64_t>& fileSizes, std::string* error = nullptr);

// Where the sector data of a WAVE file lies: the data chunk of a RIFF WAVE file of 16-bit
// stereo 44.1 kHz PCM. header holds the file's first bytes (at least up to the data chunk's
// header), fileSize its whole size. nullopt for any other file.
struct WaveData
{
    int64_t offset = 0;
    int64_t size = 0;
};
std::optional<WaveData> FindWaveData(std::string_view header, int64_t fileSize);

} // namespace platform
