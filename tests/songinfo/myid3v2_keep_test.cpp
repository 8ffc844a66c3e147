// A tag write keeps the frames of the old tag that the writer does not manage: pictures,
// lyrics, user texts, other comments, unknown frames.

#include "ruvobox/songinfo/myid3v2.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tagfiles.h"

using namespace ruvobox;
using namespace tagtest;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSjisTitle = "\x96\xe9\x8b\xf3\x82\xcc\x83\x5c\x83\x69\x83\x5e"; // 夜空のソナタ

// Picture bytes with the patterns unsynchronisation changes (0xFF before 0x00 and 0xE0).
std::string PictureBytes()
{
    // The first bytes follow a JPEG-like header, so the picture holds the 0xFF 0x00 and 0xFF 0xE0
    // pairs that unsynchronisation changes.
    std::string bytes = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\xFF\x00\xFF\xFF"s;
    // Adds 300 more bytes from a repeating pattern so the picture frame is several hundred bytes
    // long.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>((i * 7) & 0xFF);
    return bytes + "\xFF\xD9";
}

// Whole files are compared as hex so a mismatch prints as readable digits instead of raw bytes.
std::string Hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string BigEndian(uint32_t v, bool syncsafe)
{
    // A syncsafe size spreads 28 bits over four bytes of 7 bits each, with each top bit clear. For
    // example, 256 becomes 00 00 02 00, while the plain form is 00 00 01 00.
    if (syncsafe)
        v = ((v >> 21 & 0x7F) << 24) | ((v >> 14 & 0x7F) << 16) | ((v >> 7 & 0x7F) << 8)
            | (v & 0x7F);
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

// A frame with its two flag bytes; an ID3v2.4 frame has a syncsafe size.
std::string FlaggedFrame(
    std::string_view id, std::string_view data, uint8_t status, uint8_t format, bool syncsafe)
{
    // Frame layout: four-byte id, four-byte size of the data only, status flags byte, format flags
    // byte, then the data.
    return std::string(id) + BigEndian(static_cast<uint32_t>(data.size()), syncsafe) + char(status)
        + char(format) + std::string(data);
}

std::string Frame23(
    std::string_view id, std::string_view data, uint8_t status = 0, uint8_t format = 0)
{
    return FlaggedFrame(id, data, status, format, false);
}

std::string Frame24(
    std::string_view id, std::string_view data, uint8_t status = 0, uint8_t format = 0)
{
    return FlaggedFrame(id, data, status, format, true);
}

// A tag with the given header flags; body is everything after the header.
std::string TagWithFlags(int major, uint8_t flags, std::string_view body)
{
    // Header layout: "ID3", major version, revision 0, flags byte, then the body size, which is
    // always syncsafe and leaves out the 10 header bytes.
    return "ID3"s + char(major) + '\0' + char(flags)
        + BigEndian(static_cast<uint32_t>(body.size()), true) + std::string(body);
}

// Inserts a zero byte after every 0xFF that is followed by 0xE0 or more or by zero, and after
// a final 0xFF.
std::string Unsynchronise(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // For example, FF E0 becomes FF 00 E0, and a trailing FF becomes FF 00.
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xFF
            && (i + 1 == bytes.size() || static_cast<unsigned char>(bytes[i + 1]) >= 0xE0
                || bytes[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

// The new tag's length: header plus its syncsafe size.
size_t WrittenTagLength(std::string_view bytes)
{
    size_t size = 0;
    // Reads the syncsafe size in header bytes 6 to 9. For example, 00 00 02 00 gives 256, so the
    // tag takes 266 bytes. The count has no room for a footer, which fits the v2.3 tags the writer
    // produces.
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return 10 + size;
}

// s_audio is made once and shared by every test in the suite. m_folder is a fresh temporary folder
// for each test.
class TagKeepTest : public ::testing::Test
{
protected:
    // A short real MP3 (no tags) made by lame from a sine tone.
    static void SetUpTestSuite()
    {
        s_audio = ToneMp3();
        ASSERT_GT(s_audio.size(), 1000u);
        // The audio must be real and untagged, so any ID3 bytes in a test file come only from the
        // case in front of it.
        ASSERT_NE(s_audio.substr(0, 3), "ID3");
    }

    static std::string s_audio;
    TTempFolder m_folder;
};

std::string TagKeepTest::s_audio;

} // namespace

TEST_F(TagKeepTest, NewTagHoldsTheFramesTheWriterDoesNotManage)
{
    const std::string pic = PictureBytes();
    // APIC data: text encoding 0, MIME type and NUL, picture type 3, description and NUL, then the
    // picture bytes.
    const std::string apic = Frame23("APIC", "\0image/jpeg\0\x03"s + "cover\0"s + pic);
    const std::string uslt = Frame23("USLT", "\0jpn\0first line\nsecond line"s);
    const std::string txxx = Frame23("TXXX", "\0MOOD\0calm"s);
    const std::string priv = Frame23("PRIV", "owner\0data"s);
    // A comment with a description, such as "note", is not the writer's, so it is kept. Comments
    // with an empty description are the writer's, as in managed below.
    const std::string noteComment = Frame23("COMM", "\0eng"s + "note\0second"s);
    const std::string japaneseComment = Frame23("COMM", "\0jpn\0nihongo"s);
    const std::string noteCommentUtf16 = Frame23("COMM",
        "\x01"
        "eng\xFF\xFEn\0\0\0\xFF\xFEx\0"s);
    // These are frames the writer replaces: its text frames and its comments with an empty
    // description in Latin-1 or UTF-16. None of them appears in any kept list.
    const std::string managed = TextFrame("TIT2", "Old") + TextFrame("TPE1", "Old")
        + TextFrame("TALB", "Old") + TextFrame("TRCK", "1") + TextFrame("TYER", "1999")
        + TextFrame("TCON", "Pop") + Frame23("COMM", "\0eng\0L=old"s)
        + Frame23("COMM",
            "\x01"
            "eng\xFF\xFE\0\0\xFF\xFEo\0"s)
        + Frame23("COMM",
            "\x01"
            "eng\0\0"s);
    const std::string readOnly = Frame23("PRIV", "kept", 0x60); // file alter + read only
    // Format flag 0x80 marks a compressed v2.3 frame. It is kept with its bytes untouched, not
    // read.
    const std::string compressedComment = Frame23("COMM", "\0\0\0\x20xyz"s, 0, 0x80);

    // ID3v2.4 frames and what they become in 2.3.
    const std::string apicUtf8 = Frame24("APIC",
        "\x03image/png\0\x03"s + "\xE8\xA1\xA8\xE7\xB4\x99\0"s + pic); // 表紙
    // v2.3 has no UTF-8, so an encoding-3 frame comes back as encoding 1 (UTF-16 with an FF FE
    // mark). The picture bytes and the rest of the data stay the same.
    const std::string apicAsUtf16
        = Frame23("APIC", "\x01image/png\0\x03"s + "\xFF\xFE\x68\x88\x19\x7D\0\0"s + pic);
    const std::string txxxUtf8 = Frame24("TXXX", "\x03MOOD\0calm"s);
    const std::string txxxAsUtf16 = Frame23("TXXX",
        "\x01\xFF\xFEM\0O\0O\0D\0\0\0\xFF\xFE"
        "c\0a\0l\0m\0"s);
    const std::string noteUtf8 = Frame24("COMM",
        "\x03"
        "engnote\0\xF0\x9F\x8E\xB5"s); // U+1F3B5
    const std::string noteAsUtf16 = Frame23("COMM",
        "\x01"
        "eng\xFF\xFEn\0o\0t\0e\0\0\0\xFF\xFE\x3C\xD8\xB5\xDF"s);
    const std::string usltUtf16Be = Frame24("USLT", "\x02jpn\0\0\0a\0b"s);
    // UTF-16BE (encoding 2) becomes encoding 1 by putting an FE FF mark before each string. The
    // big-endian code units are left as they are.
    const std::string usltAsBom = Frame23("USLT", "\x01jpn\xFE\xFF\0\0\xFE\xFF\0a\0b"s);
    const std::string wxxxUtf8 = Frame24("WXXX", "\x03site\0http://example.org/"s);
    // Only the WXXX description is re-encoded. The URL stays in Latin-1 bytes.
    const std::string wxxxAsUtf16
        = Frame23("WXXX", "\x01\xFF\xFEs\0i\0t\0e\0\0\0http://example.org/"s);
    const std::string tpe2Latin1 = Frame24("TPE2", "\0Band"s);
    const std::string longPriv24 = Frame24("PRIV", "owner\0"s + std::string(250, 'x'));
    const std::string longPrivAs23 = Frame23("PRIV", "owner\0"s + std::string(250, 'x'));
    const std::string readOnly24 = Frame24("PRIV", "ro", 0x10);
    // The read-only flag moves from bit 0x10 in v2.4 to bit 0x20 in v2.3.
    const std::string readOnlyAs23 = Frame23("PRIV", "ro", 0x20);
    // Written with plain sizes, as some writers do: 256 reads as 128 when taken as syncsafe.
    const std::string plainSized
        = FlaggedFrame("PRIV", "owner\0"s + std::string(250, 'x'), 0, 0, false);
    const std::string plainSizedTopBit = FlaggedFrame("PRIV", std::string(200, 'y'), 0, 0, false);
    // None of these frames survives into v2.3. They include frames the writer manages, frames with
    // any v2.4 format flag set, a frame whose status asks to be discarded when the tag changes, a
    // TXXX with invalid UTF-8, and frames with no place in the kept list.
    const std::string dropped24 = Frame24("TDRC",
                                      "\x03"
                                      "2001"s)
        + Frame24("TSOP", "\0Sort"s) + Frame24("RVA2", "track\0\x01\0\0\0"s)
        + Frame24("TIT2", "\x03Old"s)
        + Frame24("COMM",
            "\x03"
            "eng\0M=old"s)
        + Frame24("PRIV", "g", 0, 0x40) + Frame24("PRIV", "c", 0, 0x08)
        + Frame24("PRIV", "e", 0, 0x04) + Frame24("PRIV", "u", 0, 0x02)
        + Frame24("PRIV", "d", 0, 0x01) + Frame24("PRIV", "t", 0x40)
        + Frame24("TXXX",
            "\x03"
            "bad\0\xC3\x28"s)
        + Frame24("SYLT", "\x03jpn\x02\x01\0a\0\0\0\0\0"s);

    const std::string extended23 = "\0\0\0\x06\0\0\0\0\0\0"s; // size 6: flags and padding size
    const std::string extended24 = "\0\0\0\x06\x01\0"s; // size 6 with itself
    const std::string footerBody = longPriv24 + txxxUtf8;
    // The footer copies the first ten bytes of the header with the id reversed to "3DI". Its body
    // size matches the header's, so the old tag ends after the footer.
    std::string footer = TagWithFlags(4, 0x10, footerBody);
    footer.resize(10);
    footer[0] = '3';
    footer[1] = 'D';
    footer[2] = 'I';
    // The syncsafe size 7F 7F 7F 7F claims far more bytes than the file holds. So the old tag is
    // not taken apart, and its bytes stay behind the new tag, as c.after shows.
    const std::string pastFile = "ID3\x03\0\0\x7F\x7F\x7F\x7F"s + apic;

    struct TCase
    {
        const char* name;
        std::string before; // bytes in front of the audio
        std::string kept; // frames the new tag keeps
        std::string after = {}; // old bytes that stay between the new tag and the audio
    } cases[] = {
        { "V23UnmanagedFramesInTheirOrder",
            Id3v2Tag(3,
                TextFrame("TIT2", "Old") + apic + managed + uslt + noteComment + txxx
                    + japaneseComment + noteCommentUtf16 + priv,
                64),
            apic + uslt + noteComment + txxx + japaneseComment + noteCommentUtf16 + priv },
        { "V23FrameFlags",
            Id3v2Tag(3,
                Frame23("PRIV", "gone", 0x80) + readOnly + compressedComment + Frame23("PRIV", "")
                    + priv),
            readOnly + compressedComment + priv },
        { "V23ExtendedHeader", TagWithFlags(3, 0x40, extended23 + apic + txxx), apic + txxx },
        { "V23Unsynchronised", TagWithFlags(3, 0x80, Unsynchronise(apic + managed + txxx)),
            apic + txxx },
        { "V23FrameRunningPastTheTagEndsTheFrames",
            Id3v2Tag(3, apic + Frame("TXXX", "\0a\0b"s, 5000) + priv), apic },
        { "V23IdStartingWithDigitIsDropped", Id3v2Tag(3, apic + Frame23("3DXX", "a") + priv),
            apic + priv },
        { "V23GarbageEndsTheFrames", Id3v2Tag(3, apic + "txxx\0\0\0\x01\0\0a"s + priv), apic },
        { "V24FramesBecome23Frames",
            Id3v2Tag(4,
                apicUtf8 + dropped24 + txxxUtf8 + noteUtf8 + usltUtf16Be + wxxxUtf8 + tpe2Latin1
                    + longPriv24 + readOnly24,
                100),
            apicAsUtf16 + txxxAsUtf16 + noteAsUtf16 + usltAsBom + wxxxAsUtf16
                + Frame23("TPE2", "\0Band"s) + longPrivAs23 + readOnlyAs23 },
        { "V24PlainSizes", Id3v2Tag(4, plainSized + plainSizedTopBit + txxxUtf8),
            longPrivAs23 + Frame23("PRIV", std::string(200, 'y')) + txxxAsUtf16 },
        { "V24ExtendedHeader", TagWithFlags(4, 0x40, extended24 + txxxUtf8), txxxAsUtf16 },
        { "V24FooterGoesWithTheTag", TagWithFlags(4, 0x10, footerBody) + footer,
            longPrivAs23 + txxxAsUtf16 },
        { "V24UnsynchronisedTagKeepsNothing",
            TagWithFlags(4, 0x80, Unsynchronise(Frame24("PRIV", "\xFF\xE0"s, 0, 0x02))), "" },
        { "V22KeepsNothing", Id3v2Tag(2, "TT2\0\0\x04\0Old"s), "" },
        { "ExtendedHeaderRunningPastTheTagKeepsNothing",
            TagWithFlags(3, 0x40, "\0\0\x10\0\0\0"s + apic), "" },
        { "TagRunningPastTheFileStaysBehindTheNewTag", pastFile, "", pastFile },
    };
    // Each case checks the frame picking twice: directly on the bytes through KeptId3v2Frames, and
    // through a real WriteTags on a file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = c.before + s_audio;
        EXPECT_EQ(KeptId3v2Frames(TTagFile::FromBytes(original)), c.kept);

        fs::path path = m_folder / "song.mp3";
        WriteBytes(path, original);
        TID3v2 tag;
        tag.SetTitle("New");
        ASSERT_TRUE(tag.WriteTags(path.string()));
        // The new tag is v2.3 with the kept frames first, in their old order, followed by the new
        // TIT2. Then come any old bytes that stay, then the untouched audio.
        EXPECT_EQ(Hex(ReadBytes(path)),
            Hex(Id3v2Tag(3, c.kept + TextFrame("TIT2", "New")) + c.after + s_audio));
        // No "~" file is left beside the song after the write.
        EXPECT_FALSE(fs::exists(path.string() + "~"));
    }
}

TEST_F(TagKeepTest, PicturesLyricsAndOtherTextsOfPeerTagsSurviveATitleCorrection)
{
    const std::string pic = PictureBytes();
    fs::path picPath = m_folder / "cover.jpg";
    WriteBytes(picPath, pic);
    fs::path lyricsPath = m_folder / "lyrics.txt";
    WriteBytes(lyricsPath, "歌詞の一行目\n二行目");

    // Writes the frames with encoding 3 for v2.4 and encoding 1 for v2.3, adding TDRC only for
    // v2.4.
    const char* mutagenWrite = R"(
import sys
from mutagen.id3 import ID3, APIC, USLT, TXXX, COMM, TIT2, TPE1, TDRC
path, version, pic = sys.argv[1], int(sys.argv[2]), sys.argv[3]
enc = 3 if version == 4 else 1
t = ID3()
t.add(TIT2(encoding=enc, text='古いタイトル'))
t.add(TPE1(encoding=enc, text='Old artist'))
t.add(APIC(encoding=enc, mime='image/jpeg', type=3, desc='表紙', data=open(pic, 'rb').read()))
t.add(USLT(encoding=enc, lang='jpn', desc='', text='歌詞の一行目\n二行目'))
t.add(TXXX(encoding=enc, desc='MOOD', text=['穏やか']))
t.add(COMM(encoding=enc, lang='eng', desc='', text='M=old'))
t.add(COMM(encoding=enc, lang='eng', desc='note', text='二つ目のコメント'))
if version == 4:
    t.add(TDRC(encoding=enc, text='2001'))
t.save(path, v2_version=version)
)";
    // One line per frame, texts as hex of their bytes: Latin-1 code points for encoding 0
    // (our Shift-JIS bytes), UTF-8 for the Unicode encodings.
    const char* mutagenDump = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
print('VERSION', t.version[1])
def h(s, enc):
    return (s.encode('latin-1') if enc == 0 else s.encode('utf-8')).hex()
for f in t.values():
    k = f.FrameID
    if k == 'APIC':
        print(k, f.mime, int(f.type), h(f.desc, f.encoding), f.data.hex())
    elif k == 'USLT':
        print(k, f.lang, h(f.desc, f.encoding), h(f.text, f.encoding))
    elif k in ('COMM', 'TXXX'):
        print(k, getattr(f, 'lang', '-'), h(f.desc, f.encoding), h('/'.join(f.text), f.encoding))
    elif k.startswith('T'):
        print(k, h('/'.join(str(x) for x in f.text), f.encoding))
    else:
        print(k)
)";
    struct TCase
    {
        const char* name;
        // Each case has the same content written by one of two external taggers, at v2.3 or v2.4.
        bool byMutagen; // else eyeD3
        int version;
    } cases[] = {
        { "MutagenV23", true, 3 },
        { "MutagenV24", true, 4 },
        { "EyeD3V23", false, 3 },
        { "EyeD3V24", false, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = m_folder / (std::string(c.name) + ".mp3");
        WriteBytes(path, s_audio);
        if (c.byMutagen) {
            ASSERT_EQ(RunTool({ "/usr/bin/python3", "-c", mutagenWrite, path.string(),
                          std::to_string(c.version), picPath.string() }),
                0);
        } else {
            ASSERT_EQ(
                RunTool({ "eyeD3", c.version == 3 ? "--to-v2.3" : "--to-v2.4", "--encoding",
                    c.version == 3 ? "utf16" : "utf8", "-t", "古いタイトル", "-a", "Old artist",
                    "--add-image", picPath.string() + ":FRONT_COVER:表紙", "--add-lyrics",
                    lyricsPath.string() + "::jpn", "--user-text-frame", "MOOD:穏やか", "-c",
                    "M=old", "--add-comment", "二つ目のコメント:note:eng", path.string() }),
                0);
        }
        // The tool must really have written a tag of the asked-for major version before the round
        // trip means anything.
        ASSERT_EQ(ReadBytes(path).substr(0, 4), "ID3"s + char(c.version));

        // The listener corrects the title of the song as the reader shows it.
        TID3v2 tag;
        // The reader reads only v2.3 tags, so ReadTags succeeds for v2.3 and fails for v2.4.
        EXPECT_EQ(tag.ReadTags(path.string()), c.version == 3);
        tag.SetTitle(kSjisTitle);
        ASSERT_TRUE(tag.WriteTags(path.string()));

        // The writer always produces v2.3, and the title goes out as encoding 0 bytes. "USLT jpn "
        // followed by a blank stands for the empty lyrics description.
        std::vector<std::string> expected = {
            "VERSION 3",
            "TIT2 " + Hex(kSjisTitle),
            "APIC image/jpeg 3 " + Hex("表紙") + " " + Hex(pic),
            "USLT jpn  " + Hex("歌詞の一行目\n二行目"),
            "TXXX - " + Hex("MOOD") + " " + Hex("穏やか"),
            "COMM eng " + Hex("note") + " " + Hex("二つ目のコメント"),
        };
        if (c.version == 3) {
            EXPECT_EQ(tag.Artist, "Old artist");
            EXPECT_EQ(tag.Comment, "M=old");
        }
        // Unchanged since the read (or not read at all), the artist and the comment keep their
        // frames.
        expected.push_back("TPE1 " + Hex("Old artist"));
        expected.push_back("COMM eng  " + Hex("M=old"));
        std::string out;
        ASSERT_EQ(RunTool({ "/usr/bin/python3", "-c", mutagenDump, path.string() }, &out), 0);
        std::vector<std::string> lines;
        // Splits the dump into lines. A trailing newline ends the loop with pos equal to the size,
        // so no empty last line is added.
        for (size_t pos = 0, end; pos < out.size(); pos = end + 1) {
            end = out.find('\n', pos);
            if (end == std::string::npos)
                end = out.size();
            lines.push_back(out.substr(pos, end - pos));
        }
        // Frame order is not compared, only which frames are there with what contents.
        std::sort(expected.begin(), expected.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected);

        const std::string written = ReadBytes(path);
        // The audio follows the new tag byte for byte.
        EXPECT_EQ(written.substr(WrittenTagLength(written)), s_audio);

        // The reader finds the new title and the writer's comment.
        TID3v2 back;
        ASSERT_TRUE(back.ReadTags(path.string()));
        EXPECT_EQ(back.Title, kSjisTitle);
        EXPECT_EQ(back.Comment, "M=old");

        // Writing again changes nothing: no frame is kept twice.
        ASSERT_TRUE(back.WriteTags(path.string()));
        // A second write of what was read back must be byte-identical to the first, so kept frames
        // are not added again.
        EXPECT_EQ(Hex(ReadBytes(path)), Hex(written));
    }
}

TEST_F(TagKeepTest, SaveOfAPeersTagChangesOnlyTheEditedField)
{
    // The fields as the song panel puts them back (Title, Album, Artist, Lyricist, Composer,
    // Arranger, Year, Genre, Band, AlbumId), each possibly edited.
    struct TEdit
    {
        const char* name;
        std::vector<std::string> changedKeys; // mutagen's keys of the frames that may differ
        // A pointer to the edited TID3v2 field. It is null only for NoEdit.
        std::string TID3v2::*field = nullptr;
        std::string value = {};
    };
    const TEdit edits[] = {
        { "NoEdit", {} },
        { "Title", { "TIT2" }, &TID3v2::Title, "New title" },
        { "Album", { "TALB" }, &TID3v2::Album, "New album" },
        { "Year", { "TDRC" }, &TID3v2::Year, "1999" },
        // The lyricist lives in the comment the reader shows, which takes the place of a
        // Japanese one rather than standing beside it.
        { "Lyricist", { "COMM::eng", "COMM::jpn" }, &TID3v2::Lyricist, "Words" },
    };
    struct TSource
    {
        const char* name;
        TTagger tagger;
        int version;
        bool japaneseComment = false;
    } sources[] = {
        { "MutagenV23", TTagger::Mutagen, 3 },
        { "EyeD3V23", TTagger::EyeD3, 3 },
        { "MutagenV23JapaneseComment", TTagger::Mutagen, 3, true },
        { "MutagenV24", TTagger::Mutagen, 4 },
        { "EyeD3V24", TTagger::EyeD3, 4 },
    };
    // Drops the lines whose key is one the edit may change. Everything left must match the tag as
    // it was before the save.
    auto without = [](std::vector<std::string> lines, const std::vector<std::string>& keys) {
        std::erase_if(lines, [&](const std::string& line) {
            return std::any_of(keys.begin(), keys.end(),
                [&](const std::string& key) { return line.starts_with(key + " "); });
        });
        return lines;
    };
    for (const auto& source : sources) {
        const fs::path original = m_folder / (std::string(source.name) + ".mp3");
        WriteBytes(original, s_audio);
        ASSERT_TRUE(TagLikeAPeer(original, source.tagger, source.version, source.japaneseComment))
            << source.name;
        const std::vector<std::string> before = MutagenView(original);
        ASSERT_GE(before.size(), 8u) << source.name;
        for (const auto& edit : edits) {
            // The reader does not read ID3v2.4 tags; a save of one only has to leave it whole.
            if (source.version == 4 && edit.field)
                continue;
            SCOPED_TRACE(std::string(source.name) + " " + edit.name);
            const fs::path path = m_folder / "song.mp3";
            fs::copy_file(original, path, fs::copy_options::overwrite_existing);
            TID3v2 tag;
            EXPECT_EQ(tag.ReadTags(path.string()), source.version == 3);
            // All ten setters get the values as read, with at most one changed, just as the song
            // panel writes back every field.
            TID3v2 shown = tag;
            if (edit.field)
                shown.*edit.field = edit.value;
            tag.SetTitle(shown.Title);
            tag.SetAlbum(shown.Album);
            tag.SetArtist(shown.Artist);
            tag.SetLyricist(shown.Lyricist);
            tag.SetComposer(shown.Composer);
            tag.SetArranger(shown.Arranger);
            tag.SetYear(shown.Year);
            tag.SetGenre(shown.Genre);
            tag.SetBand(shown.Band);
            tag.SetAlbumId(shown.AlbumId);
            ASSERT_TRUE(tag.WriteTags(path.string()));

            const std::vector<std::string> after = MutagenView(path);
            // Apart from the edited frames, what mutagen sees is the same before and after the
            // save.
            EXPECT_EQ(without(after, edit.changedKeys), without(before, edit.changedKeys));
            const std::string written = ReadBytes(path);
            EXPECT_EQ(written.substr(WrittenTagLength(written)), s_audio);
            // With nothing edited, the saved file must match the original byte for byte.
            if (!edit.field) {
                EXPECT_EQ(written, ReadBytes(original)) << "a save with no edit changes nothing";
                continue;
            }
            TID3v2 back;
            ASSERT_TRUE(back.ReadTags(path.string()));
            // The edited value reads back through the same field it was set in.
            EXPECT_EQ(back.*edit.field, edit.value);
            // One comment without description, not a new one beside a stale one.
            EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& line) { return line.starts_with("COMM::"); }),
                1);
        }
    }
}
