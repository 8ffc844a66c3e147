#pragma once

// The cover picture a song file carries in its own tags: ID3v2 APIC frames (MP3, and WAV with
// an "id3 " chunk), FLAC PICTURE blocks, METADATA_BLOCK_PICTURE of Ogg Vorbis, Opus and Ogg
// FLAC comments, and the MP4 "covr" item. Read with TagLib; the file's kind is told from its
// content, never from its name.

#include <optional>
#include <string>
#include <string_view>

namespace ruvobox {

// One picture as the file holds it.
struct TEmbeddedPicture
{
    std::string bytes; // the picture file's bytes (JPEG, PNG, ...), never empty
    std::string mimeType; // "image/jpeg", "image/png", "image/bmp", "image/gif", or as declared
};

// The front cover (picture type 3) when the file has one, else its first picture. nullopt for
// a file without a picture, one that cannot be read, and one whose tags are damaged beyond
// what TagLib accepts. path is ANSI; a drive path (a CD's files) has no pictures. Safe to call
// on any thread.
std::optional<TEmbeddedPicture> ReadEmbeddedPicture(const std::string& path);
// The same from the whole file's bytes.
std::optional<TEmbeddedPicture> ReadEmbeddedPictureBytes(std::string_view bytes);

// The MIME type of picture bytes from their first bytes (JPEG, PNG, GIF, BMP, WebP); "" when
// they are none of these.
std::string SniffPictureType(std::string_view bytes);
// The file extension for a MIME type, with its dot (".jpg", ".png", ...); ".img" for others.
std::string PictureExtension(std::string_view mimeType);

} // namespace ruvobox
