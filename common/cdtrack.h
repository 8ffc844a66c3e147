#pragma once

// The records in which a disc and its tracks are described, the song identifier that names a
// song independently of its medium, and the info key string that carries extra song
// attributes in one text. All texts are ANSI (CP932 bytes).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One track of a disc. Every field but Duration is text; an absent value is empty.
struct TCdTrack
{
    std::string Title;
    std::string Artist; // performer
    std::string Composer;
    std::string Arranger;
    std::string Lyricist;
    std::string Band; // accompanying band or orchestra
    std::string Comment;
    std::string Year; // empty: the disc's Year is shown instead
    std::string Genre; // empty: the disc's Genre is shown instead
    int32_t Duration = 0; // playing time in whole seconds
    std::string SongId; // MakeSongId of Title
};

// One disc (or, in the local database, one single song).
// Invariant: Tracks has NumTracks elements, except that a disc without tracks has NumTracks 0
// and exactly one empty element in Tracks (readers index Tracks[0] without checking).
struct TLocalCDDB
{
    std::string Album; // info key "T="
    std::string Title; // disc title; for a database entry the stored "title"
    std::string Artist;
    std::string Year;
    std::string Composer; // "C="
    std::string Arranger; // "A="
    std::string Lyricist; // "L="
    std::string Band; // "B="
    std::string AlbumId; // "ID="
    std::string Comment; // "M="
    std::string Genre;
    int32_t TotalSeconds = 0;
    int32_t NumTracks = 0;
    std::vector<TCdTrack> Tracks { TCdTrack {} };
};

// Sets NumTracks and resizes Tracks to match, keeping the invariant of one empty element when
// count is 0 or less (NumTracks is then 0). Existing elements keep their fields.
void SetTrackCount(TLocalCDDB& disc, int32_t count);

// The song identifier of text: "N", the first UTF-16 code unit (4+ hex digits), the sum of all
// code units (6+), the last code unit (4+) and n modulo 256 (2+), computed after folding width
// and letter case, so "abc", "ABC" and their full-width forms give the same identifier.
// Empty for an empty text. Every caller passes n = 0.
std::string MakeSongId(std::string_view text, int32_t n = 0);

// The seven values of an info key string ("ID=x L=y C=z ..."); keys in any order and case;
// the first occurrence of a key wins; a missing key gives an empty value.
struct TInfoKeys
{
    std::string AlbumId; // "ID="
    std::string Lyricist; // "L="
    std::string Composer; // "C="
    std::string Arranger; // "A="
    std::string Band; // "B="
    std::string Album; // "T="
    std::string Comment; // "M="
};
TInfoKeys ParseInfoKeys(std::string_view s);

// The same with the spelled-out outputs (each is cleared first).
void ParseInfoKeys(std::string_view s, std::string& albumId, std::string& lyricist,
    std::string& composer, std::string& arranger, std::string& band, std::string& album,
    std::string& comment);
