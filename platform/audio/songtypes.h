#pragma once

// The kinds of song file the engine plays, as names and MIME types give them. The engine
// itself opens a file by its content; these lists decide which files are offered to it (a
// folder scan, a drop, the open dialog, the desktop's open request).

#include <array>
#include <string_view>

namespace platform::audio {

struct SongFileType
{
    std::string_view suffix; // lower case, without the dot
    std::string_view mimeTypes; // ';'-separated, as desktop entries list them
};

inline constexpr std::array<SongFileType, 6> kSongFileTypes { {
    { "mp3", "audio/mpeg;audio/mp3;audio/x-mp3" },
    { "wav", "audio/x-wav;audio/wav;audio/vnd.wave" },
    { "flac", "audio/flac;audio/x-flac" },
    { "ogg", "audio/ogg;audio/x-vorbis+ogg;audio/vorbis" },
    { "opus", "audio/x-opus+ogg;audio/opus" },
    { "m4a", "audio/mp4;audio/x-m4a;audio/m4a" },
} };

// Whether a file name's suffix (without the dot, any case) is one of a song file.
constexpr bool IsSongFileSuffix(std::string_view suffix)
{
    for (const SongFileType& type : kSongFileTypes) {
        if (suffix.size() != type.suffix.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < suffix.size() && same; ++i) {
            char c = suffix[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == type.suffix[i];
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace platform::audio
