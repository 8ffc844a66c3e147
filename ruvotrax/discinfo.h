#pragma once

// What one RuvoTrax run reads from a disc, and the two parsers that fill it from the answers
// of READ TOC/PMA/ATIP: the table of contents (format 0, MSF) and the CD-Text (format 5).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruvotrax {

constexpr size_t kTocBufferBytes = 804; // 4-byte header + 100 descriptors of 8 bytes
constexpr size_t kCdTextBufferBytes = 5000;

// Minutes, seconds, frames; minutes kept in 8 bits.
struct TrackMsf
{
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
};

// frames = (minutes * 60 + seconds) * 75 + frames
int32_t FramesOf(uint8_t minutes, uint8_t seconds, uint8_t frames);
TrackMsf MsfOf(int32_t frames);

struct TrackEntry
{
    int Number = 0;
    std::string Title; // empty unless CD-Text gives one
    TrackMsf Length;
    TrackMsf Start; // absolute, lead-in included
    bool IsAudio = false;
};

struct DiscInfo
{
    std::string Artist = "?";
    std::string Title = "?";
    std::string Info; // every CD-Text message string, joined without separator
    int LastTrack = 0;
    int32_t LeadOut = 0; // frames
    std::vector<TrackEntry> Entries; // by track number; index 0 unused
};

// Fills Entries, LastTrack and LeadOut from a TOC answer whose first track number (byte 2)
// is 1. Every track runs to the next track's start, the last to the lead-out. A last track
// number whose descriptors do not fit in the buffer is ignored, and a track that would end
// before it starts gets the length 0.
void ParseToc(DiscInfo& disc, const uint8_t* buffer, size_t size);

// Fills Artist, Title, Info and the entries' titles from a CD-Text answer (4-byte header,
// then packs): block 0 only, packs read in order until a sequence number is out of step or
// 255 packs were read; a string is kept to its first 255 bytes. A track whose CD-Text
// performer differs from the disc's gets "performer / title".
void ParseCdText(DiscInfo& disc, const uint8_t* buffer, size_t size);

} // namespace ruvotrax
