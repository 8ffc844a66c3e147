#pragma once

// The CD-Text a drive reads from a disc's lead-in, made from text: 18-byte packs with
// sequence numbers, character positions, size information and CRC, one block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr int kCdTextPackBytes = 18;

// Pack types.
enum CdTextPackType : uint8_t {
    kPackTitle = 0x80,
    kPackPerformer = 0x81,
    kPackSongwriter = 0x82,
    kPackComposer = 0x83,
    kPackArranger = 0x84,
    kPackMessage = 0x85,
    kPackUpcIsrc = 0x8E,
    kPackSizeInfo = 0x8F,
};

// Character codes of the size information.
enum class CdTextCharset : uint8_t { Latin1 = 0x00, Ascii = 0x01, MsJis = 0x80 };

// The text of one disc. For each text type, strings[type - 0x80] holds the album's string
// followed by one per track (firstTrack...lastTrack), in UTF-8; an empty vector leaves the
// type out. kPackUpcIsrc holds the catalog number and the ISRCs (ASCII).
struct CdTextContent
{
    int firstTrack = 1;
    int lastTrack = 0;
    std::array<std::vector<std::string>, 16> strings;
};

// Encodes the packs (without the 4-byte header of a READ TOC answer). The block is ISO-8859-1
// when every character fits, else MS-JIS (CP932 bytes; a character CP932 lacks becomes "?").
// The double-byte flag stays clear: the text is one byte stream with single NUL terminators,
// which is how MS-JIS text with ASCII in it can be read. Fails (nullopt, error set) when the
// text needs more packs than a block holds.
std::optional<std::string> EncodeCdText(const CdTextContent& content, std::string* error = nullptr);

// The CRC-16 (polynomial 0x11021, initial 0, inverted) of a pack's first 16 bytes.
uint16_t CdTextPackCrc(const uint8_t* pack);

} // namespace platform
