#pragma once

// The playlist of a disc from the MusicBrainz web service's answer to a disc id lookup
// (/ws/2/discid/<id>?inc=recordings+artist-credits+labels&fmt=json).

#include <optional>
#include <string>
#include <string_view>

#include "platform/mediaplayer/discid.h"
#include "platform/mediaplayer/mediaplayer.h"

namespace platform {

// The attribute names an item carries (the metadata program picks them by these names).
inline constexpr char kAttributeArtist[] = "Artist";
inline constexpr char kAttributeGenre[] = "Genre";
inline constexpr char kAttributeReleaseDate[] = "ReleaseDate";
inline constexpr char kAttributeReleasedBy[] = "ReleasedBy";
inline constexpr char kAttributeOriginalIndex[] = "OriginalIndex";
inline constexpr char kAttributeContentId[] = "WMContentID";
inline constexpr char kAttributeToc[] = "TOC";

// The playlist name of a disc nobody knows.
inline constexpr char kUnknownAlbumName[]
    = "\x83\x41\x83\x8B\x83\x6F\x83\x80\x8F\xEE\x95\xF1\x82\xC8\x82\xB5"; // アルバム情報なし

// The playlist of the medium of answer that is disc: the first release (in answer order) with
// a medium whose discs list disc's id; without one (a fuzzy answer to the TOC), the first
// medium with as many tracks as the disc whose every track length is within 2 seconds of the
// disc's (a track without a length fails); without that, UnknownDiscPlaylist. One item per
// audio track of the disc, in track order, named by the track titles; a track the medium does
// not list, or whose title is blank, is named "トラック N" like the unknown disc's, and tracks
// listed beyond the disc's are left out. Attributes: Artist (the track's artist credit),
// Genre (only when the answer names one), ReleaseDate, ReleasedBy (the first label),
// OriginalIndex (the track's position), WMContentID (the recording id) and TOC. Texts are
// converted to ANSI ("?" for what CP932 lacks), control characters (line breaks, tabs) to
// blanks. Missing or mistyped fields read as empty.
// nullopt, with error set, when json is not an answer of that shape (not JSON, no release
// list).
std::optional<MediaPlaylist> PlaylistFromAnswer(
    std::string_view json, const DiscIdentity& disc, std::string* error = nullptr);

// The playlist of an unknown disc: kUnknownAlbumName with one item per audio track, named
// "トラック N" (N from 1) and carrying only the TOC attribute.
MediaPlaylist UnknownDiscPlaylist(const DiscIdentity& disc);

} // namespace platform
