/*
 * Checks how TID3v2 reads tags from MP3 and WAVE bytes: ID3v2.3 and 2.4 frames, ID3v1 trailers and
 * RIFF INFO lists, along with the comment-key fields, the setters and track-number parsing.
 * ReadCases builds a table of files. Each file is written to a temporary folder and read twice,
 * once by path and once from the same bytes through TTagFile::FromBytes, and ExpectFields compares
 * both results with one TExpected. The bytes come from the tagfiles helpers (Id3v2Tag, Frame,
 * TextFrame, Id3v1Block, RiffChunk, WaveFile). Further tests cover files that cannot be opened, a
 * drive source installed with platform::SetDriveFileSource, and key parsing of Comment on its own.
 */
#include "ruvobox/songinfo/myid3v2.h"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tagfiles.h"

using namespace ruvobox;
using namespace tagtest;
using namespace std::string_literals;

namespace {

// Shift-JIS texts whose second bytes include 0x5C, as Japanese Windows writes them.
const std::string kSjisTitle = "\x96\xe9\x8b\xf3\x82\xcc\x83\x5c\x83\x69\x83\x5e"; // 夜空のソナタ
const std::string kSjisArtist = "\x95\x5c\x8c\xbb\x8e\xd2"; // 表現者
const std::string kSjisComment = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x52\x83\x81\x83\x93\x83\x67";

// Writes each UTF-16 unit low byte first, after an FF FE byte order mark unless bom is false, so
// Utf16Le(u"AB") gives FF FE 41 00 42 00. No terminator is added, so cases append "\0\0"
// themselves where they need one.
std::string Utf16Le(std::u16string_view text, bool bom = true)
{
    std::string out = bom ? "\xFF\xFE"s : ""s;
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// Same as Utf16Le, but high byte first and never with a byte order mark; a case that wants FE FF
// prepends it itself.
std::string Utf16Be(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// Expected result of one read. found is the return value of ReadTags, and the strings are compared
// byte for byte. tagVersion and tagSize are 0 where the case expects no ID3v2 tag, and 1 and 256
// for the ID3v1 cases.
struct TExpected
{
    bool found = false;
    std::string title;
    std::string artist;
    std::string album;
    int track = 0;
    std::string year;
    std::string genre;
    std::string comment;
    int tagVersion = 0;
    int tagSize = 0;
};

// name labels the SCOPED_TRACE. fileName may include a folder, and its stem is the title the
// reader is expected to fall back to.
struct TReadCase
{
    const char* name;
    const char* fileName;
    std::string bytes;
    TExpected expected;
};

// Stands in as audio after a tag: the bytes count down from 0xFF to 0x38 and repeat every 200, so
// none of them is zero.
std::string Audio(size_t n = 600)
{
    std::string audio(n, '\0');
    for (size_t i = 0; i < n; ++i)
        audio[i] = static_cast<char>(0xFF - (i % 200));
    return audio;
}

// Covers every field the reader maps. TCON "(13)" is expected back exactly as stored. The COMM
// data is encoding 0, language "eng", an empty description ended by a NUL, and then "hello".
std::string BasicFrames()
{
    return TextFrame("TIT2", "Title") + TextFrame("TPE1", "Artist") + TextFrame("TALB", "Album")
        + TextFrame("TRCK", "3/12") + TextFrame("TYER", "2001") + TextFrame("TCON", "(13)")
        + Frame("COMM", "\0eng\0hello"s);
}

std::vector<TReadCase> ReadCases()
{
    std::vector<TReadCase> cases;
    // The expected TagSize is the whole built tag, header included, taken from basic.size() rather
    // than counted by hand.
    const std::string basic = Id3v2Tag(3, BasicFrames(), 64);
    cases.push_back({ "Id3v23AllFrames", "song.mp3", basic + Audio(),
        { true, "Title", "Artist", "Album", 3, "2001", "(13)", "hello", 3,
            static_cast<int>(basic.size()) } });

    // TRCK "300" is expected as track 44. ParseTrackNumber gives 300 (see TrackNumberText), and
    // the stored track keeps 300 & 0xFF = 300 - 256 = 44.
    std::string t300 = Id3v2Tag(3, TextFrame("TIT2", "x") + TextFrame("TRCK", "300"));
    cases.push_back({ "TrackTakesLowEightBits", "song.mp3", t300 + Audio(),
        { true, "x", "", "", 44, "", "", "", 3, static_cast<int>(t300.size()) } });

    // Blanks around the track number are skipped. With no TIT2 frame the title is the file name's
    // stem, without folder or extension, and found is still true because other frames were read.
    std::string trackText = Id3v2Tag(3, TextFrame("TRCK", " 7 ") + TextFrame("TPE1", "a"));
    cases.push_back(
        { "TrackWithBlanksAndNoTitleKeepsFileName", "dir/My Song.mp3", trackText + Audio(),
            { true, "My Song", "a", "", 7, "", "", "", 3, static_cast<int>(trackText.size()) } });

    // The text must begin with a number, so "A3" gives track 0; the read itself still succeeds.
    std::string trackBad = Id3v2Tag(3, TextFrame("TIT2", "x") + TextFrame("TRCK", "A3"));
    cases.push_back({ "TrackNotANumberIsZero", "song.mp3", trackBad + Audio(),
        { true, "x", "", "", 0, "", "", "", 3, static_cast<int>(trackBad.size()) } });

    // The ID3v2.4 header has its version and size recorded, but none of its frames are taken.
    // found stays false although an ID3v1 block follows. The title "x.y" shows that only the last
    // extension is cut from the file name.
    std::string v24 = Id3v2Tag(4, TextFrame("TIT2", "Four"));
    cases.push_back({ "Id3v24WithId3v1IsNotRead", "x.y.mp3",
        v24 + Audio() + Id3v1Block("V1 title", "a", "b", "1999", "c"),
        { false, "x.y", "", "", 0, "", "", "", 4, static_cast<int>(v24.size()) } });

    // An ID3v1 title of nothing but blanks counts as no tag: no field is taken from the block, not
    // even the artist.
    cases.push_back({ "Id3v1WithEmptyTitle", "song.mp3",
        Audio() + Id3v1Block("   ", "Artist", "Album", "1999", "c"),
        { false, "song", "", "", 0, "", "", "", 0, 0 } });

    // The title is expected trimmed on both sides, and the block's third field comes back as the
    // album. Track 1 and genre "JPops" are expected although the block is given neither.
    cases.push_back({ "Id3v1WithTitle", "song.mp3",
        Audio() + Id3v1Block(" One ", "Two", kSjisArtist, "1999", "L=lyr C=comp M=memo"),
        { true, "One", "Two", kSjisArtist, 1, "1999", "JPops", "L=lyr C=comp M=memo", 1, 256 } });

    // A two-digit year is kept exactly as written.
    cases.push_back({ "Id3v1ShortYear", "song.mp3", Audio() + Id3v1Block("T", "", "", "85", ""),
        { true, "T", "", "", 1, "85", "JPops", "", 1, 256 } });

    // A WAVE file without an INFO list still counts as found, with the file name as its title and
    // track 1.
    cases.push_back({ "WaveWithoutInfo", "song.wav", WaveFile(400),
        { true, "song", "", "", 1, "", "", "", 0, 0 } });

    // Each INFO text ends with a NUL that is expected to be dropped, and the Shift-JIS IART must
    // come back byte for byte. The case maps INAM to title, IART to artist, IPRD to album, ICRD to
    // year, IGNR to genre and ICMT to comment.
    std::string info = RiffChunk("LIST",
        "INFO"s + RiffChunk("INAM", "Wave title\0"s) + RiffChunk("IART", kSjisArtist + '\0')
            + RiffChunk("IPRD", "Disc\0"s) + RiffChunk("ICRD", "2003\0"s)
            + RiffChunk("IGNR", "Pop\0"s) + RiffChunk("ICMT", "L=x T=y\0"s));
    cases.push_back({ "WaveInfoAtEnd", "song.wav", WaveFile(400, info),
        { true, "Wave title", kSjisArtist, "Disc", 1, "2003", "Pop", "L=x T=y", 0, 0 } });

    // The reader only looks at the last 256 bytes: a list near the start is not seen, and
    // the same identifier twice yields both texts.
    std::string early = RiffChunk("LIST", "INFO"s + RiffChunk("INAM", "Early\0"s));
    std::string wave = WaveFile(400, RiffChunk("INAM", "A"s) + RiffChunk("INAM", "B"s));
    // Offset 12 falls just after "RIFF", the size and "WAVE", so the early list becomes the file's
    // first chunk, out of the reader's reach.
    wave.insert(12, early);
    cases.push_back({ "WaveInfoOnlyNearTheEnd", "song.wav", wave,
        { true, "AB", "", "", 1, "", "", "", 0, 0 } });

    // The INAM header claims 0x10 = 16 bytes, but only 3 follow; the reader is expected to keep
    // the 3 that are there.
    cases.push_back({ "WaveChunkRunningPastEnd", "song.wav",
        WaveFile(400)
            + "INAM\x10\x00\x00\x00"
              "abc"s,
        { true, "abc", "", "", 1, "", "", "", 0, 0 } });

    // The frame data is 300 bytes: one encoding byte and 299 'a'. Only the first 250 are taken,
    // which leaves 249 for the title.
    std::string long300 = Id3v2Tag(3, Frame("TIT2", "\0"s + std::string(299, 'a')));
    cases.push_back({ "FrameLongerThanBufferGivesFirst250Bytes", "song.mp3", long300 + Audio(),
        { true, std::string(249, 'a'), "", "", 0, "", "", "", 3,
            static_cast<int>(long300.size()) } });

    // Exactly 250 bytes of data fit whole, so the frame is read in full and the TPE1 after it is
    // still reached.
    std::string exact
        = Id3v2Tag(3, Frame("TIT2", "\0"s + std::string(249, 'b')) + TextFrame("TPE1", "after"));
    cases.push_back({ "FrameOfExactly250Bytes", "song.mp3", exact + Audio(),
        { true, std::string(249, 'b'), "after", "", 0, "", "", "", 3,
            static_cast<int>(exact.size()) } });

    // 0x80000005 sets the top bit of the 32-bit frame size. Reading stops at that frame, so TPE1
    // and TALB stay empty while the TIT2 before it is kept.
    std::string topBit = Id3v2Tag(3,
        TextFrame("TIT2", "kept") + Frame("TPE1", "\0lost"s, 0x80000005)
            + TextFrame("TALB", "never"));
    cases.push_back({ "FrameSizeWithTopBitEndsReading", "song.mp3", topBit + Audio(),
        { true, "kept", "", "", 0, "", "", "", 3, static_cast<int>(topBit.size()) } });

    // TPE1 claims 100 bytes, but the file ends 4 bytes later with no audio after it. That frame is
    // dropped and TIT2 survives.
    std::string pastFile = Id3v2Tag(3, TextFrame("TIT2", "kept") + Frame("TPE1", "\0abc"s, 100));
    cases.push_back({ "FrameRunningPastTheFileIsDropped", "song.mp3", pastFile,
        { true, "kept", "", "", 0, "", "", "", 3, static_cast<int>(pastFile.size()) } });

    // A frame that runs past the tag's end is still read from the bytes that follow.
    std::string pastTag
        = Id3v2Tag(3, TextFrame("TIT2", "kept") + Frame("TPE1", "\0Over"s, 9)) + "flow";
    // TPE1 claims 9 bytes: the 5 of "\0Over" inside the tag and the 4 of "flow" after it, which
    // gives "Overflow". The expected TagSize subtracts those 4 because only the header's size
    // counts.
    cases.push_back({ "FrameRunningPastTheTagReadsOn", "song.mp3", pastTag + Audio(),
        { true, "kept", "Overflow", "", 0, "", "", "", 3, static_cast<int>(pastTag.size()) - 4 } });

    // The header's raw size 0x00010000 is more than the file holds, so no frame is read.
    // TagVersion is still 3 and TagSize stays 0.
    cases.push_back(
        { "TagLargerThanFile", "song.mp3", Id3v2TagRawSize(3, 0x00010000, TextFrame("TIT2", "Big")),
            { false, "song", "", "", 0, "", "", "", 3, 0 } });

    // Four bytes end inside the 10-byte header, so not even a version is recorded.
    cases.push_back({ "TruncatedHeader", "song.mp3", "ID3\x03"s,
        { false, "song", "", "", 0, "", "", "", 0, 0 } });

    cases.push_back(
        { "ZeroLengthFile", "song.mp3", "", { false, "song", "", "", 0, "", "", "", 0, 0 } });

    // The tag holds two TIT2 frames, and the later one's value replaces the earlier.
    std::string twice = Id3v2Tag(3, TextFrame("TIT2", "first") + TextFrame("TIT2", "second"));
    cases.push_back({ "LaterFrameReplacesEarlier", "song.mp3", twice + Audio(),
        { true, "second", "", "", 0, "", "", "", 3, static_cast<int>(twice.size()) } });

    // Thirty zero bytes after the first frame end the frame list, so the TPE1 behind them is never
    // reached.
    std::string padded = Id3v2Tag(3,
        TextFrame("TIT2", "before") + std::string(30, '\0') + TextFrame("TPE1", "after padding"));
    cases.push_back({ "PaddingEndsTheFrames", "song.mp3", padded + Audio(),
        { true, "before", "", "", 0, "", "", "", 3, static_cast<int>(padded.size()) } });

    // A 100000-byte APIC and a TXXX are stepped over by their sizes, and the TIT2 after them is
    // still read.
    std::string skipped = Id3v2Tag(3,
        Frame("APIC", std::string(100000, '\x01')) + Frame("TXXX", "\0a\0b"s)
            + TextFrame("TIT2", "after picture"));
    cases.push_back({ "LongUnknownFramesAreSkipped", "song.mp3", skipped + Audio(),
        { true, "after picture", "", "", 0, "", "", "", 3, static_cast<int>(skipped.size()) } });

    // Encoding-0 text is kept as raw bytes, including Shift-JIS trail bytes of 0x5C.
    std::string sjis = Id3v2Tag(3,
        TextFrame("TIT2", kSjisTitle) + TextFrame("TPE1", kSjisArtist)
            + Frame("COMM", "\0jpn\0"s + kSjisComment));
    cases.push_back({ "ShiftJisBytesStay", "song.mp3", sjis + Audio(),
        { true, kSjisTitle, kSjisArtist, "", 0, "", "", kSjisComment, 3,
            static_cast<int>(sjis.size()) } });

    // 夜空のソナタ, 表現者 and 日本語のコメント in the Unicode encodings.
    const std::u16string title16 = u"\u591c\u7a7a\u306e\u30bd\u30ca\u30bf";
    const std::u16string artist16 = u"\u8868\u73fe\u8005";
    const std::u16string comment16 = u"\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8";
    // Encoding 1 (UTF-16 with mark, here little-endian and NUL-terminated), 2 (UTF-16BE without
    // mark) and 3 (UTF-8, NUL-terminated) are all expected back as Shift-JIS. The COMM description
    // is empty: a bare byte order mark and two NULs, then the text with its own mark.
    std::string unicode = Id3v2Tag(3,
        Frame("TIT2", "\x01"s + Utf16Le(title16) + "\0\0"s)
            + Frame("TPE1", "\x02"s + Utf16Be(artist16))
            + Frame("TALB", "\x03\xe8\x83\xbd\xe7\x99\xbb\0"s)
            + Frame("COMM",
                "\x01"
                "eng"s
                    + Utf16Le(u"") + "\0\0"s + Utf16Le(comment16)));
    cases.push_back({ "UnicodeFramesBecomeShiftJis", "song.mp3", unicode + Audio(),
        { true, kSjisTitle, kSjisArtist, "\x94\x5c\x93\x6f", 0, "", "", kSjisComment, 3,
            static_cast<int>(unicode.size()) } });

    // Under encoding 1 the byte order mark decides the order: FE FF reads the rest big-endian, and
    // text without a mark is read little-endian.
    std::string bigEndianBom = Id3v2Tag(3,
        Frame("TIT2", "\x01\xFE\xFF"s + Utf16Be(u"AB"))
            + Frame("TPE1", "\x01"s + Utf16Le(u"CD", false)));
    cases.push_back({ "Utf16ByteOrderFromBom", "song.mp3", bigEndianBom + Audio(),
        { true, "AB", "CD", "", 0, "", "", "", 3, static_cast<int>(bigEndianBom.size()) } });

    // A UTF-8 text cut inside a character by the 250-byte buffer loses only that character.
    std::string cut = "\x03x"s;
    // The loop stops at 248 bytes, since 2 + 3 × 82 = 248 and one more character would make 251 >
    // 250. Two more characters raise the data to 254 bytes. The 250-byte buffer then holds the
    // first 2 bytes of the 83rd character, which is dropped, so the title is expected as "x" and
    // 82 Shift-JIS あ.
    while (cut.size() + 3 <= kFrameBufferSize)
        cut += "\xe3\x81\x82"; // あ
    std::string cutTag = Id3v2Tag(3, Frame("TIT2", cut + "\xe3\x81\x82\xe3\x81\x82"));
    cases.push_back({ "Utf8CutByBufferDropsPartialCharacter", "song.mp3", cutTag + Audio(),
        { true,
            [] {
                std::string s = "x";
                for (int i = 0; i < 82; ++i)
                    s += "\x82\xa0";
                return s;
            }(),
            "", "", 0, "", "", "", 3, static_cast<int>(cutTag.size()) } });

    // Shift-JIS text cut by the buffer: a character split at the 250th byte is dropped, a
    // trail byte that looks like a lead byte (0x82) is kept.
    std::string sjisLong = "\0"s;
    // 1 + 2 × 130 = 261 bytes of data. The buffer holds the encoding byte and 249 text bytes: 124
    // whole characters plus one lone lead byte, which is dropped.
    for (int i = 0; i < 130; ++i)
        sjisLong += "\x82\xa0"; // あ
    std::string sjisCut = Id3v2Tag(3, Frame("TIT2", sjisLong));
    std::string sjisKept;
    for (int i = 0; i < 124; ++i)
        sjisKept += "\x82\xa0";
    cases.push_back({ "ShiftJisCutByBufferDropsPartialCharacter", "song.mp3", sjisCut + Audio(),
        { true, sjisKept, "", "", 0, "", "", "", 3, static_cast<int>(sjisCut.size()) } });
    // 1 + 246 + 2 = 249 bytes, exactly what fits after the encoding byte. It ends with one whole
    // character whose trail byte equals a lead byte, and the character appended after it falls
    // outside the buffer.
    std::string trailLast = "x"s + sjisKept.substr(2) + "\x81\x82"; // ends with the trail 0x82
    std::string trailCut = Id3v2Tag(3, Frame("TIT2", "\0"s + trailLast + "\x82\xa0"));
    cases.push_back({ "ShiftJisCutAfterWholeCharacterKeepsIt", "song.mp3", trailCut + Audio(),
        { true, trailLast, "", "", 0, "", "", "", 3, static_cast<int>(trailCut.size()) } });

    // A COMM description is not split off: the expected comment is "desc", a NUL and "text" as one
    // string.
    std::string described = Id3v2Tag(3, Frame("COMM", "\0engdesc\0text"s) + TextFrame("TIT2", "t"));
    cases.push_back({ "CommentWithDescriptionKeepsIt", "song.mp3", described + Audio(),
        { true, "t", "", "", 0, "", "", "desc\0text"s, 3, static_cast<int>(described.size()) } });

    // The comment the writer writes over (language "eng", no description) is the one shown,
    // wherever the tag's other comments stand; without it the last comment is.
    std::string writersFirst = Id3v2Tag(3,
        Frame("COMM",
            "\x01"
            "eng\xFF\xFE\0\0\xFF\xFEM\0=\0x\0"s)
            + Frame("COMM", "\0engnote\0b"s) + Frame("COMM", "\0jpn\0c"s));
    // Only the COMM with language "eng" and an empty description counts as the writer's. This one
    // is UTF-16 and comes first, yet its "M=x" wins over the two comments after it. There is no
    // TIT2, so the title is the file stem "Song".
    cases.push_back({ "WritersCommentWinsOverLaterComments", "Song.mp3", writersFirst + Audio(),
        { true, "Song", "", "", 0, "", "", "M=x", 3, static_cast<int>(writersFirst.size()) } });
    // Neither comment is the writer's ("jpn", then "XXX"), so the later one is shown.
    std::string othersOnly
        = Id3v2Tag(3, Frame("COMM", "\0jpn\0first"s) + Frame("COMM", "\0XXX\0second"s));
    cases.push_back({ "WithoutWritersCommentTheLastShows", "Song.mp3", othersOnly + Audio(),
        { true, "Song", "", "", 0, "", "", "second", 3, static_cast<int>(othersOnly.size()) } });

    // A T= key in the comment overrides TALB, and its value ends at the blank, which gives "Key".
    // Comment itself keeps the full text.
    std::string keys = Id3v2Tag(3,
        TextFrame("TIT2", "t") + TextFrame("TALB", "Tag album")
            + Frame("COMM", "\0eng\0L=lyr C=comp T=Key album M=memo"s));
    cases.push_back({ "CommentKeysOverrideAlbum", "song.mp3", keys + Audio(),
        { true, "t", "", "Key", 0, "", "", "L=lyr C=comp T=Key album M=memo", 3,
            static_cast<int>(keys.size()) } });

    cases.push_back(
        { "NoTagAtAll", "plain.mp3", Audio(), { false, "plain", "", "", 0, "", "", "", 0, 0 } });
    return cases;
}

// Checks each field a read case fixes; Memo and the other key fields are not compared here.
void ExpectFields(const TID3v2& tag, bool found, const TExpected& e)
{
    EXPECT_EQ(found, e.found);
    EXPECT_EQ(tag.Title, e.title);
    EXPECT_EQ(tag.Artist, e.artist);
    EXPECT_EQ(tag.Album, e.album);
    EXPECT_EQ(tag.Track, e.track);
    EXPECT_EQ(tag.Year, e.year);
    EXPECT_EQ(tag.Genre, e.genre);
    EXPECT_EQ(tag.Comment, e.comment);
    EXPECT_EQ(tag.TagVersion, e.tagVersion);
    EXPECT_EQ(tag.TagSize, e.tagSize);
}

} // namespace

TEST(TagReader, ReadsFilesAsTheirTagsSay)
{
    TTempFolder folder;
    for (const auto& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // create_directories is needed for names that include a folder, such as "dir/My Song.mp3".
        std::filesystem::path path = folder / c.fileName;
        std::filesystem::create_directories(path.parent_path());
        WriteBytes(path, c.bytes);
        TID3v2 tag;
        // Memo is set before reading, so each case reads into an object that already holds a value
        // rather than a fresh one.
        tag.Memo = "stale";
        bool found = tag.ReadTags(path.string());
        ExpectFields(tag, found, c.expected);

        // The same bytes in memory read the same.
        TID3v2 fromMemory;
        // The path is still passed so the title can fall back to the file name for in-memory bytes
        // too.
        found = fromMemory.ReadTags(TTagFile::FromBytes(c.bytes), path.string());
        ExpectFields(fromMemory, found, c.expected);
    }
}

// The L=, C= and M= keys of the writer's comment fill Lyricist, Composer and Memo. Once Album is
// changed, BuildCommentKeys writes the keys back in the order L, C, T, M.
TEST(TagReader, CommentKeysFillTheirFields)
{
    TID3v2 tag;
    TTempFolder folder;
    std::string bytes
        = Id3v2Tag(3, TextFrame("TIT2", "t") + Frame("COMM", "\0eng\0L=lyr C=comp M=memo"s));
    WriteBytes(folder / "a.mp3", bytes);
    ASSERT_TRUE(tag.ReadTags((folder / "a.mp3").string()));
    EXPECT_EQ(tag.Lyricist, "lyr");
    EXPECT_EQ(tag.Composer, "comp");
    EXPECT_EQ(tag.Memo, "memo");
    EXPECT_EQ(tag.HasId3v2, 1);
    tag.Album = "Alb";
    tag.BuildCommentKeys();
    EXPECT_EQ(tag.Comment, "L=lyr C=comp T=Alb M=memo");
}

// RIFF ICMT text becomes the comment as it is, and its keys are not expected to fill fields.
TEST(TagReader, RiffCommentIsNotParsedForKeys)
{
    TTempFolder folder;
    std::string info = RiffChunk("LIST", "INFO"s + RiffChunk("ICMT", "L=lyr\0"s));
    WriteBytes(folder / "a.wav", WaveFile(100, info));
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadTags((folder / "a.wav").string()));
    EXPECT_EQ(tag.Comment, "L=lyr");
    EXPECT_EQ(tag.Lyricist, "");
}

// A missing path, a folder, a FIFO and an empty name are each expected to make ReadTags throw
// EFileOpenError and ReadTagHeader return false.
TEST(TagReader, UnopenableFilesReachTheCaller)
{
    TTempFolder folder;
    std::filesystem::create_directory(folder / "folder.mp3");
    // 0600 lets the owner open the FIFO; no writer is ever attached to it.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    struct TCase
    {
        const char* name;
        std::string path;
    } cases[] = {
        { "Missing", (folder / "missing.mp3").string() },
        { "FolderNamedLikeASong", (folder / "folder.mp3").string() },
        { "Fifo", (folder / "pipe.mp3").string() },
        { "EmptyName", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2 tag;
        EXPECT_THROW(tag.ReadTags(c.path), EFileOpenError);
        TagInfo info;
        EXPECT_FALSE(ReadTagHeader(c.path, info));
    }
}

TEST(TagReader, FileWithoutReadPermissionReachesTheCaller)
{
    TTempFolder folder;
    std::filesystem::path path = folder / "locked.mp3";
    WriteBytes(path, Id3v2Tag(3, TextFrame("TIT2", "secret")));
    // The file loses all permissions while the folder stays searchable, so the failure can only
    // come from the file itself.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    // Root reads everything; the check runs as an unprivileged user then.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips exit handlers and the stdio flushing it
    // inherited from the test process.
    if (pid == 0) {
        // The group has to change before the user, because once the process has given up root it
        // can no longer change its group. Exit code 2 marks that the switch failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        TID3v2 tag;
        // Exit 0 means the error came through after Title was set from the file name, 4 means the
        // title was not set, and 3 means nothing was thrown.
        try {
            tag.ReadTags(path.string());
        } catch (const EFileOpenError&) {
            ::_exit(tag.Title == "locked" ? 0 : 4);
        }
        ::_exit(3);
    }
    int status = 0;
    // The parent only checks the child's exit status; it never reads the file itself.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// A CD drive volume holding one file.
class TOneFileDrive : public platform::DriveFileSource
{
public:
    // Paths that begin with "Q:" go to this source. The exact song path is its only file, so any
    // other path reads as absent.
    bool IsDrivePath(std::string_view path) override { return path.starts_with("Q:"); }
    std::optional<std::vector<platform::DirEntry>> ListFolder(std::string_view) override
    {
        return std::nullopt;
    }
    std::optional<std::string> ReadFile(std::string_view path) override
    {
        if (path == "Q:\\Music\\song.mp3")
            return Id3v2Tag(3, TextFrame("TIT2", "On disc"));
        return std::nullopt;
    }
    // FileExists is defined through ReadFile, so the two always agree.
    bool FileExists(std::string_view path) override { return ReadFile(path).has_value(); }
};

} // namespace

TEST(TagReader, SongsOnADriveAreReadThroughTheDriveProvider)
{
    TOneFileDrive drive;
    // The source is installed process-wide. Results are kept in locals so that it can be removed
    // before any check runs.
    platform::SetDriveFileSource(&drive);
    TID3v2 tag;
    bool found = tag.ReadTags("Q:\\Music\\song.mp3");
    std::string title = tag.Title;
    bool thrown = false;
    try {
        // A drive path the source cannot read is expected to throw just as an unopenable file
        // does.
        tag.ReadTags("Q:\\Music\\other.mp3");
    } catch (const EFileOpenError&) {
        thrown = true;
    }
    TID3v2 writer;
    writer.SetTitle("x");
    // Writing to a drive path is expected to return false.
    bool written = writer.WriteTags("Q:\\Music\\song.mp3");
    platform::SetDriveFileSource(nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(title, "On disc");
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(written);
}

// ParseCommentKeys fills fields from Comment alone. Keys match in either case, only a key's first
// occurrence counts, and unknown keys are ignored. A value ends at a comma, a quoted item turns
// its blank into a comma, and an empty value leaves its field empty.
TEST(TagReader, InfoKeyStringParsing)
{
    struct TCase
    {
        const char* name;
        std::string comment;
        std::string albumId, album, lyricist, composer, arranger, band, memo;
    } cases[] = {
        { "FirstOccurrenceWins", "ID=x1 T=My id=y", "x1", "My", "", "", "", "", "" },
        { "LowerCaseKeys", "t=lower a=lower b=Band c=Comp", "", "lower", "", "Comp", "lower",
            "Band", "" },
        { "NoKeyMatches", "AB=1 X=2 LL=3", "", "", "", "", "", "", "" },
        { "ValueCutAtComma", "M=a,b L=x", "", "", "x", "", "", "", "a" },
        { "QuotedItemKeepsBlank", "\"M=a b\" L=x", "", "", "x", "", "", "", "a,b" },
        { "ShiftJisValue", "L=" + kSjisArtist + " M=" + kSjisTitle, "", "", kSjisArtist, "", "", "",
            kSjisTitle },
        { "EmptyValue", "L= C=c", "", "", "", "c", "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2 tag;
        tag.Comment = c.comment;
        tag.ParseCommentKeys();
        EXPECT_EQ(tag.AlbumId, c.albumId);
        EXPECT_EQ(tag.Album, c.album);
        EXPECT_EQ(tag.Lyricist, c.lyricist);
        EXPECT_EQ(tag.Composer, c.composer);
        EXPECT_EQ(tag.Arranger, c.arranger);
        EXPECT_EQ(tag.Band, c.band);
        EXPECT_EQ(tag.Memo, c.memo);
    }
}

// SetTitle and SetArtist trim only trailing ASCII blanks and tabs, and they leave Comment alone.
// Key setters such as SetComposer trim both ends and rebuild Comment from the key fields, which
// drops the free text.
TEST(TagReader, SettersTrimAndRebuildTheComment)
{
    TID3v2 tag;
    tag.Comment = "free text";
    tag.SetTitle("  Title \t ");
    tag.SetArtist(kSjisArtist + "\x81\x40 "); // a trailing ideographic space stays
    EXPECT_EQ(tag.Title, "  Title");
    EXPECT_EQ(tag.Artist, kSjisArtist + "\x81\x40");
    EXPECT_EQ(tag.Comment, "free text");
    tag.SetComposer("  Comp  ");
    EXPECT_EQ(tag.Composer, "Comp");
    EXPECT_EQ(tag.Comment, "C=Comp");
    tag.Memo = "memo";
    tag.SetAlbumId(" ID1 ");
    tag.SetLyricist("Ly");
    tag.SetArranger("Ar");
    tag.SetBand("Bd");
    tag.Album = "Al";
    // Memo and Album were assigned directly, so BuildCommentKeys brings them in; the keys come out
    // in the order L, C, A, B, ID, T, M.
    tag.BuildCommentKeys();
    EXPECT_EQ(tag.Comment, "L=Ly C=Comp A=Ar B=Bd ID=ID1 T=Al M=memo");
    // A value of only blanks empties its key, and the rebuilt comment leaves it out.
    tag.SetLyricist("   ");
    EXPECT_EQ(tag.Comment, "C=Comp A=Ar B=Bd ID=ID1 T=Al M=memo");
    // Clear resets the comment, the memo and the track as well.
    tag.Clear();
    EXPECT_EQ(tag.Comment, "");
    EXPECT_EQ(tag.Memo, "");
    EXPECT_EQ(tag.Track, 0);
}

// Leading blanks and zeros and text after a slash are allowed, and a minus sign is kept. A blank
// before the slash, a first character that is not a digit, or an overflowing value gives 0. NUL
// bytes around the digits are skipped.
TEST(TagReader, TrackNumberText)
{
    struct TCase
    {
        std::string text;
        int value;
    } cases[] = { { "3/12", 3 }, { " 12 ", 12 }, { "300", 300 }, { "", 0 }, { "/5", 0 },
        { "3 /12", 0 }, { "x", 0 }, { "-2", -2 }, { "99999999999", 0 }, { "000000000007/12", 7 },
        { "\0"
          "5\0\0"s,
            5 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTrackNumber(c.text), c.value);
    }
}
