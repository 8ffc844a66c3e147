#pragma once

// The tag reader and writer of song files. Reads the RIFF INFO list of WAV files (within the
// last 256 bytes), ID3v2.3 tags (seven text frames) and ID3v1 tags into ANSI text fields, and
// writes edited fields back: an ID3v2.3 tag in front of MP3 data, a LIST/INFO list at the end
// of a RIFF file. Extra attributes travel in the comment as the info key string
// ("L=... C=... A=... B=... ID=... T=... M=..."). FLAC, Ogg Vorbis, Opus and MP4 files keep
// their own tags (see unicodetags.h).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "ruvobox/songinfo/unicodetags.h"

namespace ruvobox {

// Frame identifiers of the seven text values of a tag, in reading and writing order.
inline constexpr std::array<std::string_view, 7> Id3FrameIds
    = { "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM" };

// Size of the buffer one frame's data is read into; longer frames yield their first bytes.
inline constexpr size_t kFrameBufferSize = 250;

// The working record of one ID3v2 tag.
struct TagInfo
{
    std::array<uint8_t, 10> header {}; // "ID3", major version, revision, flags, 4 size bytes
    int64_t fileLength = 0; // bytes of the whole file
    std::array<std::string, 7> values; // frame values, in the order of Id3FrameIds
};

// The fields of an ID3v1 block (texts trimmed).
struct TID3v1
{
    std::string title;
    std::string artist;
    std::string album;
    std::string yearText; // 30 bytes from the year on: year and the start of the comment
    std::string comment;
    uint8_t byte126 = 0;
    uint8_t byte127 = 0;
};

// The texts of the RIFF INFO chunks, as collected (not trimmed).
struct TID3rif
{
    std::string name; // INAM
    std::string artist; // IART
    std::string album; // IPRD
    std::string year; // ICRD
    std::string comment; // ICMT
    std::string genre; // IGNR
};

// A song file that could not be opened where the reader does not expect that; the message
// names the file and the system's reason.
class EFileOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Read-only access to the bytes of one song file, on disk or in memory. Opening never
// throws: a failure is kept and reported by IsOpen and ErrorText.
class TTagFile
{
public:
    // Opens a file (ANSI path) for reading. Only regular files open; a folder or a device
    // named like a song does not. Paths on a CD drive are read through the drive provider.
    static TTagFile Open(std::string_view fileName);
    // A file whose content is the given bytes.
    static TTagFile FromBytes(std::string bytes);

    TTagFile(TTagFile&&) noexcept;
    TTagFile& operator=(TTagFile&&) noexcept;
    ~TTagFile();

    bool IsOpen() const;
    const std::string& ErrorText() const; // why it is not open (strerror text)
    int64_t Length() const; // bytes; 0 when not open
    // Copies up to size bytes from offset into buffer. Returns the count copied, which is
    // short only at the end of the file, or -1 on a read error or when not open.
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) const;

private:
    TTagFile();
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// Removes every byte from 0x00 to 0x20 at both ends (blanks, control bytes, NUL bytes).
std::string TrimTagText(std::string_view text);
// Removes the bytes from 0x00 to 0x20 at the end only.
std::string TrimTagTextRight(std::string_view text);

// Reads the first 10 bytes into info.header and stores the file's length; true when 10
// bytes could be read. Any failure (missing, unreadable, too short) gives false.
bool ReadTagHeader(std::string_view fileName, TagInfo& info);
bool ReadTagHeader(const TTagFile& file, TagInfo& info);

// The tag's length with its header from the four size bytes (7-bit groups) plus 10; 0 when
// that exceeds the file's length.
int Id3v2TagSize(const TagInfo& info);

// The track number of a text like " 3/12": the part before "/", trimmed text; 0 when it is
// not a decimal number.
int ParseTrackNumber(std::string_view text);

// Reads the frames of an ID3v2.3 tag into info.values. Each value is the first 250 bytes of
// the frame's data followed by NUL bytes (a double-byte character cut at the 250th byte
// loses its lead byte); frames in UTF-16 or UTF-8 are converted to ANSI text in the same
// layout (encoding byte 0). Of several comments, the one the writer writes over (language
// "eng", no description) is taken; without one, the last. Stops silently at padding, at a bad
// frame size or at the end of the file; values read so far stay.
void ReadId3v23Frames(std::string_view fileName, TagInfo& info);
void ReadId3v23Frames(const TTagFile& file, TagInfo& info);

// Collects the INFO chunk texts found in the last 256 bytes of the file.
// Throws EFileOpenError when the file cannot be opened.
TID3rif ReadRiffInfo(std::string_view fileName);
TID3rif ReadRiffInfo(const TTagFile& file);

// Reads the ID3v1 block of the file's last 128 bytes; empty texts when there is none.
// Throws EFileOpenError when the file cannot be opened.
TID3v1 ReadId3v1(std::string_view fileName);
TID3v1 ReadId3v1(const TTagFile& file);

// Sets info.header for a version 3 tag that holds the non-empty values of info as frames
// with encoding byte 0. False when the frames would not fit a syncsafe size (256 MB).
bool BuildId3v2Header(TagInfo& info);

// Per value of Id3FrameIds: whether a new tag takes over the old tag's frames of that value.
using TKeptValues = std::array<bool, 7>;

// The frames of the file's ID3v2.3 or ID3v2.4 tag that a new tag keeps, as ID3v2.3 frames in
// their old order: every frame except the six text frames TIT2, TPE1, TALB, TRCK, TYER and
// TCON and the comment the reader shows (COMM in language "eng" with an empty description, the
// writer's own; in an ID3v2.3 tag without one, the last comment), and except frames marked to
// be discarded when the tag is altered. The values marked in keepValues keep their frames too
// (for the comment: every comment); *kept then tells which of them the old tag had. ID3v2.3 frames
// are kept byte for byte (after undoing the tag's unsynchronisation). ID3v2.4 frames get a plain
// size and their status flags moved to the 2.3 places; frames that exist only in 2.4 or whose 2.4
// format flags change their layout are dropped, and text in UTF-8 or UTF-16BE (not valid in
// 2.3) becomes UTF-16 with a byte order mark where the frame's layout is known, else the frame
// is dropped. Any other tag (2.2, none, damaged header) keeps nothing; a damaged frame ends the
// frames kept. nullopt only when the file cannot be read.
std::optional<std::string> KeptId3v2Frames(
    const TTagFile& file, const TKeptValues& keepValues = {}, TKeptValues* kept = nullptr);

// Replaces the ID3v2 tag at the start of the file (or puts one in front) by newTag. The new
// file is written beside the old one under the name followed by "~", flushed and renamed over
// it; on any failure the file is unchanged and the temporary file removed. A read-only file
// is made writable first. The footer of an ID3v2.4 tag goes with the tag.
bool ReplaceId3v2Tag(std::string_view fileName, std::string_view newTag);

// Where a LIST/INFO list goes in a RIFF file: the list replaces the bytes from cutOffset to
// the end (an INFO list that is already the last chunk, or nothing), after padBytes zero bytes
// that even out an odd last chunk.
struct TRiffInfoPlace
{
    int64_t cutOffset = 0;
    int padBytes = 0;
};
// Walks the chunks of a RIFF file; nullopt when it is not a whole, well-formed RIFF file
// (truncated chunk, stray bytes at the end), which is then left alone.
std::optional<TRiffInfoPlace> FindRiffInfoPlace(const TTagFile& file);
// A LIST/INFO list with the non-empty texts (INAM, IART, IPRD, ICRD, IGNR, ICMT), each
// NUL-terminated and padded to an even length; empty when every text is empty.
std::string BuildRiffInfoList(const TID3rif& info);
// Writes the list at the end of the RIFF file (replacing such a list that is already last)
// and fixes the RIFF size, with the same safe replacement as ReplaceId3v2Tag.
bool ReplaceRiffInfoList(std::string_view fileName, const TID3rif& info);

// Test hook for the replacement steps (open of the temporary file, each write, flush,
// rename): when set, called before each step; returning false makes that step fail.
void SetTagReplaceFaultHook(std::function<bool(platform::ReplaceStep)> hook);

// The song information of one file.
class TID3v2
{
public:
    uint8_t HasId3v2 = 0; // 1 when the file begins with an ID3v2 header
    uint8_t TagVersion = 0; // ID3v2 major version; 0 after a RIFF read, 1 after ID3v1
    int32_t TagSize = 0; // ID3v2 tag length with header; 0 after RIFF, 256 after ID3v1
    std::string Title;
    std::string Artist;
    std::string Album;
    uint8_t Track = 0;
    std::string Year;
    std::string Genre;
    std::string Comment; // after BuildCommentKeys: the info key string
    std::string Lyricist; // "L="
    std::string Composer; // "C="
    std::string Arranger; // "A="
    std::string Band; // "B="
    std::string AlbumId; // "ID="
    std::string Memo; // "M=": the free comment text
    // A setting, not a field (Clear keeps it): the ID3v2.3 text frames the writer writes are in
    // UTF-16 with a byte order mark (encoding 1) instead of CP932 bytes.
    bool UnicodeFrames = false;

    // Empties every text and sets HasId3v2, TagVersion, TagSize and Track to 0.
    void Clear();
    // Fills the object from the file; true when a tag source was found. Throws
    // EFileOpenError when a file without an ID3v2 or RIFF header cannot be opened.
    // A FLAC, Ogg Vorbis, Opus or MP4 file (by its content) is read from its own tag: title,
    // artist, album, track, year, genre, lyricist and composer from their fields; a comment
    // that holds info keys is read as the info key string, any other comment is the free
    // comment text (Memo) as a whole. True when the tag holds any of these fields.
    bool ReadTags(std::string_view fileName);
    // The same on an already opened file; fileName gives the title of an untagged file.
    bool ReadTags(const TTagFile& file, std::string_view fileName);
    // Writes the fields into the file: an ID3v2.3 tag, or a LIST/INFO list for a RIFF file.
    // The new tag holds the frames of the old tag that KeptId3v2Frames keeps, in their order,
    // followed by the frames of the fields. Into the file last read (or written), a field that
    // still holds what was read is not written again: its frames stay as they were (whole, in
    // their encoding), and the comment is rebuilt only when a field it carries changed, then
    // replacing the comment the reader showed. When nothing changes, the file is not touched.
    // A FLAC, Ogg Vorbis, Opus or MP4 file never gets an ID3v2 tag: the fields changed since the
    // read go into its own tag through TagLib (on a copy that replaces the file as above), the
    // comment only when Arranger, Band, AlbumId or Memo changed: then the Memo alone while the
    // other three are empty, else the info key string of the four. False when TagLib cannot
    // read the file (a damaged one stays as it is) or the content is another Ogg codec.
    bool WriteTags(std::string_view fileName);
    // The current fields count as read from the file last read: stand-ins shown for a tag the
    // reader does not read (the song's name) leave that tag's frames alone while unchanged.
    void TakeFieldsAsRead();

    // Store the value without trailing blanks.
    void SetTitle(std::string_view value);
    void SetArtist(std::string_view value);
    void SetAlbum(std::string_view value);
    void SetYear(std::string_view value);
    void SetGenre(std::string_view value);
    // Store the value without blanks at both ends, then rebuild the comment.
    void SetLyricist(std::string_view value);
    void SetComposer(std::string_view value);
    void SetArranger(std::string_view value);
    void SetBand(std::string_view value);
    void SetAlbumId(std::string_view value);

    // Reads the info key string in Comment into the fields it names; the first occurrence
    // of a key wins.
    void ParseCommentKeys();
    // Replaces Comment by the info key string made from the fields.
    void BuildCommentKeys();

private:
    // The fields as they were read from (or last written to) a file.
    struct TFileFields
    {
        std::string fileName;
        std::string Title;
        std::string Artist;
        std::string Album;
        uint8_t Track = 0;
        std::string Year;
        std::string Genre;
        std::string Comment; // the comment as read, before any rebuilding
        std::string Lyricist;
        std::string Composer;
        std::string Arranger;
        std::string Band;
        std::string AlbumId;
        std::string Memo;
    };
    TFileFields CurrentFields(std::string_view fileName) const;
    bool ReadUnicodeFields(const TTagFile& file, TUnicodeTagFormat format);
    bool WriteUnicodeFields(std::string_view fileName, TUnicodeTagFormat format);
    // Which values still hold what was read from fileName; none for another file.
    TKeptValues UnchangedValues(std::string_view fileName) const;

    std::optional<TFileFields> m_read;
    // The own fields of the FLAC, Ogg or MP4 tag last read (or written), trimmed ANSI text.
    std::optional<TUnicodeTexts> m_unicodeRead;
};

} // namespace ruvobox
