#pragma once

// The tags of FLAC, Ogg Vorbis, Opus and MP4 (M4A) files, read and written through TagLib. Their
// texts are UTF-8 in the file and ANSI text here. Which kind a file is comes from its content,
// never from its name.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace ruvobox {

class TTagFile;

// The kinds of content whose tags live in a Unicode tag of their own. OtherOgg is an Ogg stream
// of another codec: no ID3 tag may go in front of it, and its tags are not handled.
enum class TUnicodeTagFormat { None, Flac, OggVorbis, OggOpus, OtherOgg, Mp4 };

// The kind of the file's content from its first bytes: "fLaC" (possibly behind an ID3v2 tag),
// "OggS" with the head packet of Vorbis or Opus in the first page, "ftyp" at offset 4.
TUnicodeTagFormat UnicodeTagFormatOf(const TTagFile& file);

// The fields the song information shows, in the order of the texts.
enum TUnicodeField : size_t {
    kUnicodeTitle,
    kUnicodeArtist,
    kUnicodeAlbum,
    kUnicodeTrack, // the track number as text, "3" or "3/12"
    kUnicodeYear, // Vorbis DATE, MP4 ©day
    kUnicodeGenre,
    kUnicodeComment,
    kUnicodeLyricist, // Vorbis LYRICIST, MP4 ----:com.apple.iTunes:LYRICIST
    kUnicodeComposer, // Vorbis COMPOSER, MP4 ©wrt
    kUnicodeFieldCount
};
using TUnicodeTexts = std::array<std::string, kUnicodeFieldCount>;
// Per field: the new ANSI text, empty to remove the field, nullopt to leave it as it is.
using TUnicodeEdits = std::array<std::optional<std::string>, kUnicodeFieldCount>;

// The fields of the file's tag as ANSI text (several values of one field joined by "; ");
// nullopt when TagLib cannot read the file as the given kind.
std::optional<TUnicodeTexts> ReadUnicodeTags(const TTagFile& file, TUnicodeTagFormat format);

// Changes the fields named in edits in the file at hostPath (a host path) in place; every other
// key, picture and the audio data stay. False when TagLib cannot read or save the file.
bool EditUnicodeTags(const std::string& hostPath, TUnicodeTagFormat format, const TUnicodeEdits& edits);

} // namespace ruvobox
