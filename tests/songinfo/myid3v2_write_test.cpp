/*
 * Checks TID3v2::WriteTags on real files. An ID3v2.3 tag goes in front of unchanged MP3 audio, and
 * a RIFF INFO list goes at the end of a WAVE file. Results are compared byte for byte with tags
 * built by the tagfiles helpers, and are also read back by TID3v2, by mutagen through a Python
 * script, and by TagLib. TagWriterTest makes one tagless MP3 and WAVE per suite and gives each
 * test its own temporary folder. The remaining tests cover the replacement through a temporary
 * file ending in "~": read-only files, links, leftovers, step faults injected with
 * SetTagReplaceFaultHook, a real write error, and UTF-16 frames.
 */
#include "ruvobox/songinfo/myid3v2.h"

#include <map>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include "platform/text/text.h"
#include "tagfiles.h"

using namespace ruvobox;
using namespace tagtest;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSjisTitle = "\x96\xe9\x8b\xf3\x82\xcc\x83\x5c\x83\x69\x83\x5e"; // 夜空のソナタ
const std::string kSjisArtist = "\x95\x5c\x8c\xbb\x8e\xd2"; // 表現者
const std::string kSjisAlbum = "\x94\x5c\x93\x6f\x83\x41\x83\x8b\x83\x6f\x83\x80"; // 能登アルバム
const std::string kSjisGenre = "\x83\x57\x83\x83\x83\x93\x83\x8b"; // ジャンル

// Turns each pair of hex digits into one byte; a single trailing digit is ignored, and empty input
// gives an empty string.
std::string FromHex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The fields a peer read, by frame identifier.
using TFields = std::map<std::string, std::string>;

// Reads the tag with mutagen, without its conversion to ID3v2.4, giving every text as the
// bytes it was stored as (Latin-1 code points back to bytes).
TFields ReadWithMutagen(const fs::path& path)
{
    // translate=False with v2_version=3 keeps the frames as stored. Each text is encoded back to
    // Latin-1 and printed as hex, so Shift-JIS bytes, and any byte, pass unchanged through the
    // text output. Only the COMM with language "eng" and no description is printed, and a missing
    // frame prints an empty value.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False, v2_version=3)
print('VERSION=' + bytes(str(t.version[1]), 'ascii').hex())
for k in ['TIT2', 'TPE1', 'TALB', 'TRCK', 'TYER', 'TCON']:
    print(k + '=' + (t[k].text[0].encode('latin-1').hex() if k in t else ''))
c = [f for f in t.getall('COMM') if f.desc == '' and f.lang == 'eng']
print('COMM=' + (c[0].text[0].encode('latin-1').hex() if c else ''))
)";
    std::string out;
    // A non-zero exit fails the test, but whatever was parsed is still returned.
    int rc = RunTool({ "/usr/bin/python3", "-c", script, path.string() }, &out);
    EXPECT_EQ(rc, 0) << "mutagen failed on " << path;
    TFields fields;
    size_t pos = 0;
    // Each "KEY=hex" line becomes one entry. A line without "=" is skipped, and the last line need
    // not end with a newline.
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        if (auto eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = FromHex(line.substr(eq + 1));
        pos = end + 1;
    }
    return fields;
}

std::string Latin1Bytes(const TagLib::String& s)
{
    // to8Bit(false) gives one byte per Latin-1 code point, which is how encoding-0 text comes out
    // of TagLib. Trailing NUL terminators are then stripped.
    std::string bytes = s.to8Bit(false);
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

// TagLib takes INFO texts as UTF-8; ours are Shift-JIS bytes, which this handler keeps as
// they are (one code point per byte), as the ID3v2 frames with encoding 0 are kept.
class TLatin1InfoHandler : public TagLib::RIFF::Info::StringHandler
{
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        return TagLib::String(data, TagLib::String::Latin1);
    }
    TagLib::ByteVector render(const TagLib::String& s) const override
    {
        return s.data(TagLib::String::Latin1);
    }
};

class TagWriterTest : public ::testing::Test
{
protected:
    // A short real MP3 (no tags) made by lame from a sine tone.
    static void SetUpTestSuite()
    {
        // ToneMp3 also fills s_wave. The size check keeps the last-128-bytes substring in range.
        // The other asserts make sure the audio carries no ID3v2 header and no ID3v1 trailer, so
        // byte comparisons see only what the writer adds.
        s_audio = ToneMp3(&s_wave);
        ASSERT_GT(s_audio.size(), 1000u);
        ASSERT_NE(s_audio.substr(0, 3), "ID3");
        ASSERT_NE(s_audio.substr(s_audio.size() - 128, 3), "TAG");
    }

    // Writes bytes under name in this test's folder and returns the path.
    fs::path Song(std::string_view name, std::string_view bytes)
    {
        fs::path path = m_folder / name;
        WriteBytes(path, bytes);
        return path;
    }

    // Memo is assigned before SetLyricist, which rebuilds Comment from the key fields. The comment
    // therefore comes out as "L=Ly T=<album> M=memo", as the first test expects.
    static void FillFields(TID3v2& tag)
    {
        tag.SetTitle(kSjisTitle);
        tag.SetArtist(kSjisArtist);
        tag.SetAlbum(kSjisAlbum);
        tag.Track = 5;
        tag.SetYear("2024");
        tag.SetGenre("Rock");
        tag.Memo = "memo";
        tag.SetLyricist("Ly");
    }

    // Set once in SetUpTestSuite and only read by the tests after that.
    static std::string s_audio;
    static std::string s_wave;
    TTempFolder m_folder;
};

std::string TagWriterTest::s_audio;
std::string TagWriterTest::s_wave;

} // namespace

TEST_F(TagWriterTest, TagGoesInFrontOfUnchangedAudioAndIsReplacedOnRewrite)
{
    fs::path path = Song("song.mp3", s_audio);
    TID3v2 tag;
    FillFields(tag);
    ASSERT_TRUE(tag.WriteTags(path.string()));
    // WriteTags leaves the rebuilt comment on the object, and the next statement uses it to build
    // the expected COMM frame.
    EXPECT_EQ(tag.Comment, "L=Ly T=" + kSjisAlbum + " M=memo");

    std::string frames = TextFrame("TIT2", kSjisTitle) + TextFrame("TPE1", kSjisArtist)
        + TextFrame("TALB", kSjisAlbum) + TextFrame("TRCK", "5") + TextFrame("TYER", "2024")
        + TextFrame("TCON", "Rock") + Frame("COMM", "\0eng\0"s + tag.Comment);
    // The file must be exactly a fresh ID3v2.3 tag followed by the untouched audio, and no
    // temporary "~" file may be left over.
    EXPECT_EQ(ReadBytes(path), Id3v2Tag(3, frames) + s_audio);
    EXPECT_FALSE(fs::exists(path.string() + "~"));

    TID3v2 back;
    ASSERT_TRUE(back.ReadTags(path.string()));
    EXPECT_EQ(back.Title, kSjisTitle);
    EXPECT_EQ(back.Artist, kSjisArtist);
    EXPECT_EQ(back.Album, kSjisAlbum);
    EXPECT_EQ(back.Track, 5);
    EXPECT_EQ(back.Year, "2024");
    EXPECT_EQ(back.Genre, "Rock");
    EXPECT_EQ(back.Lyricist, "Ly");
    EXPECT_EQ(back.Memo, "memo");

    // Writing again replaces the tag; empty fields and track 0 write no frame.
    back.SetTitle("Second");
    back.SetArtist("");
    back.Track = 0;
    ASSERT_TRUE(back.WriteTags(path.string()));
    frames = TextFrame("TIT2", "Second") + TextFrame("TALB", kSjisAlbum) + TextFrame("TYER", "2024")
        + TextFrame("TCON", "Rock") + Frame("COMM", "\0eng\0L=Ly T="s + kSjisAlbum + " M=memo");
    EXPECT_EQ(ReadBytes(path), Id3v2Tag(3, frames) + s_audio);
}

TEST_F(TagWriterTest, OtherTagsAreDroppedAndId3v1IsKept)
{
    std::string v1 = Id3v1Block("Old", "Old", "Old", "1990", "");
    // The ID3v2.4 tag in front is replaced by a v2.3 tag, while the ID3v1 block at the end is
    // copied along with the audio.
    std::string v24 = Id3v2Tag(4, TextFrame("TIT2", "Four") + TextFrame("TPE1", "Four"), 100);
    fs::path path = Song("song.mp3", v24 + s_audio + v1);
    TID3v2 tag;
    tag.SetTitle("New");
    ASSERT_TRUE(tag.WriteTags(path.string()));
    EXPECT_EQ(ReadBytes(path), Id3v2Tag(3, TextFrame("TIT2", "New")) + s_audio + v1);
}

TEST_F(TagWriterTest, LargeTagSizeIsSyncsafe)
{
    fs::path path = Song("song.mp3", s_audio);
    TID3v2 tag;
    tag.Title = std::string(19989, 'a'); // frame of 10 + 1 + 19989 = 20000 bytes
    ASSERT_TRUE(tag.WriteTags(path.string()));
    std::string bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 10u);
    uint32_t size = 0;
    // Bytes 6 to 9 hold the tag size as four 7-bit groups, most significant first, each with bit 7
    // clear. 20000 = 1 × 16384 + 28 × 128 + 32, so the bytes read 00 01 1C 20.
    for (int i = 6; i < 10; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        EXPECT_EQ(b & 0x80, 0) << "size byte " << i;
        size = (size << 7) | b;
    }
    EXPECT_EQ(size, 20000u);
    // The size leaves out the 10-byte tag header, so the audio starts at offset 20010.
    EXPECT_EQ(bytes.substr(20010), s_audio);
    TID3v2 back;
    ASSERT_TRUE(back.ReadTags(path.string()));
    // Reading back gives only the 249 title bytes that fit the 250-byte frame buffer after the
    // encoding byte.
    EXPECT_EQ(back.Title, std::string(249, 'a'));
}

TEST_F(TagWriterTest, ReadOnlyFileIsMadeWritableAndWritten)
{
    fs::path path = Song("song.mp3", s_audio);
    // The file starts read-only; the write is expected to succeed and to leave mode 0644.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TID3v2 tag;
    tag.SetTitle("Locked");
    ASSERT_TRUE(tag.WriteTags(path.string()));
    EXPECT_EQ(ReadBytes(path), Id3v2Tag(3, TextFrame("TIT2", "Locked")) + s_audio);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TagWriterTest, LinkedSongIsWrittenThroughTheLink)
{
    fs::path target = Song("real.mp3", s_audio);
    fs::path link = m_folder / "link.mp3";
    fs::create_symlink(target, link);
    TID3v2 tag;
    tag.SetTitle("Linked");
    ASSERT_TRUE(tag.WriteTags(link.string()));
    // Writing through a symbolic link must keep the link and change the file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), Id3v2Tag(3, TextFrame("TIT2", "Linked")) + s_audio);
}

// A file already at the temporary name, either a hard link or a symbolic link to another file,
// must be replaced rather than written into. The other file keeps its content, and the temporary
// name is gone afterwards.
TEST_F(TagWriterTest, LeftoverUnderTheTemporaryNameIsNotWrittenThrough)
{
    const std::string other = "another file's content";
    fs::path otherPath = Song("other.bin", other);
    for (bool hardLink : { true, false }) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        fs::path path = Song("song.mp3", s_audio);
        fs::path temp = path.string() + "~";
        fs::remove(temp);
        if (hardLink)
            fs::create_hard_link(otherPath, temp);
        else
            fs::create_symlink(otherPath, temp);
        TID3v2 tag;
        tag.SetTitle("New");
        ASSERT_TRUE(tag.WriteTags(path.string()));
        EXPECT_EQ(ReadBytes(otherPath), other);
        EXPECT_EQ(ReadBytes(path), Id3v2Tag(3, TextFrame("TIT2", "New")) + s_audio);
        // symlink_status also sees a dangling link, so a link left at the temporary name fails
        // this check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    }
}

// Each case must make WriteTags return false, leave the file unchanged and leave no temporary
// file: a missing path, a folder, a file shorter than an MP3 header, a WAVE whose data chunk runs
// past the end, bytes after the last chunk, and a RIFX header.
TEST_F(TagWriterTest, FilesThatCannotBeTaggedAreLeftAlone)
{
    fs::create_directory(m_folder / "folder.mp3");
    std::string truncatedWave = WaveFile(400);
    truncatedWave.resize(truncatedWave.size() - 10); // data chunk runs past the end
    std::string rifx = WaveFile(100);
    rifx[3] = 'X';
    struct TCase
    {
        const char* name;
        std::string fileName;
        std::string bytes; // nothing is created when empty
    } cases[] = {
        { "Missing", "missing.mp3", "" },
        { "Folder", "folder.mp3", "" },
        { "ShorterThanHeader", "short.mp3", "\xFF\xFB\x50" },
        { "TruncatedWave", "cut.wav", truncatedWave },
        { "StrayBytesAfterLastChunk", "stray.wav", WaveFile(100) + "abc" },
        { "BigEndianRiff", "rifx.wav", rifx },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = m_folder / c.fileName;
        if (!c.bytes.empty())
            WriteBytes(path, c.bytes);
        TID3v2 tag;
        tag.SetTitle("x");
        EXPECT_FALSE(tag.WriteTags(path.string()));
        if (!c.bytes.empty()) {
            EXPECT_EQ(ReadBytes(path), c.bytes);
        }
        EXPECT_FALSE(fs::exists(path.string() + "~"));
    }
}

// The hook is asked before each replacement step, and a false return fails that step. Each case
// fails the given occurrence of one step, for both an MP3 and a WAVE file.
TEST_F(TagWriterTest, FailureAtAnyReplacementStepLeavesTheOriginal)
{
    using platform::ReplaceStep;
    struct TCase
    {
        const char* name;
        ReplaceStep step;
        int occurrence; // which call of that step fails (1 = the first)
    } cases[] = {
        { "OpenTemporary", ReplaceStep::Open, 1 },
        { "WriteTag", ReplaceStep::Write, 1 },
        { "WriteAudio", ReplaceStep::Write, 2 },
        { "Flush", ReplaceStep::Flush, 1 },
        { "Rename", ReplaceStep::Rename, 1 },
    };
    const std::string original = Id3v2Tag(3, TextFrame("TIT2", "Original")) + s_audio;
    const std::string wave = WaveFile(1001, RiffChunk("LIST", "INFO"s + RiffChunk("INAM", "W\0"s)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] :
            { std::pair { "song.mp3", original }, std::pair { "song.wav", wave } }) {
            SCOPED_TRACE(name);
            fs::path path = Song(name, bytes);
            int seen = 0;
            // seen counts only calls for the chosen step, because && short-circuits on the other
            // steps. Writing must stop after the failing call, so seen has to equal the occurrence
            // and the file keeps its original bytes.
            SetTagReplaceFaultHook(
                [&](ReplaceStep step) { return !(step == c.step && ++seen == c.occurrence); });
            TID3v2 tag;
            tag.SetTitle("Changed");
            bool written = tag.WriteTags(path.string());
            // The hook is cleared before the checks so it cannot reach later cases.
            SetTagReplaceFaultHook(nullptr);
            EXPECT_FALSE(written);
            EXPECT_EQ(seen, c.occurrence);
            EXPECT_EQ(ReadBytes(path), bytes);
            EXPECT_FALSE(fs::exists(path.string() + "~"));
        }
    }
    // Without the fault the same write succeeds.
    fs::path path = Song("song.mp3", original);
    TID3v2 tag;
    tag.SetTitle("Changed");
    EXPECT_TRUE(tag.WriteTags(path.string()));
}

TEST_F(TagWriterTest, RealWriteErrorLeavesTheOriginal)
{
    // A file size limit below the song's size makes the copy fail in the middle (EFBIG).
    const std::string original = Id3v2Tag(3, TextFrame("TIT2", "Original")) + s_audio;
    fs::path path = Song("song.mp3", original);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is half the original's size, so the copy passes it partway through.
        rlimit limit { original.size() / 2, original.size() / 2 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        TID3v2 tag;
        tag.SetTitle("Changed");
        ::_exit(tag.WriteTags(path.string()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_FALSE(fs::exists(path.string() + "~"));
}

TEST_F(TagWriterTest, TagsMadeByIndependentToolsReadAsShiftJis)
{
    // id3v2 (id3lib) stores the bytes it is given with encoding 0: Shift-JIS stays as it is.
    fs::path sjis = Song("sjis.mp3", s_audio);
    ASSERT_EQ(RunTool({ "id3v2", "-2", "-t", kSjisTitle, "-a", kSjisArtist, "-A", kSjisAlbum, "-T",
                  "3/12", "-y", "2001", "-g", "17", "-c", "hello", sjis.string() }),
        0);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadTags(sjis.string()));
    EXPECT_EQ(tag.TagVersion, 3);
    EXPECT_EQ(tag.Title, kSjisTitle);
    EXPECT_EQ(tag.Artist, kSjisArtist);
    EXPECT_EQ(tag.Album, kSjisAlbum);
    EXPECT_EQ(tag.Track, 3);
    EXPECT_EQ(tag.Year, "2001");
    // The genre given to id3v2 as 17 is expected back as "(17)".
    EXPECT_EQ(tag.Genre, "(17)");
    EXPECT_EQ(tag.Comment, "hello");

    // eyeD3 writes Japanese text of an ID3v2.3 tag as UTF-16 with a byte order mark.
    fs::path unicode = Song("unicode.mp3", s_audio);
    ASSERT_EQ(
        RunTool({ "eyeD3", "--to-v2.3", "-t", "夜空のソナタ", "-a", "表現者", "-A", "能登アルバム",
            "-n", "7", "-N", "9", "-G", "ジャンル", "-c", "L=作詞 M=メモ", unicode.string() }),
        0);
    // A little-endian byte order mark in the file shows that eyeD3 really wrote UTF-16, so the
    // conversion path is exercised.
    ASSERT_NE(ReadBytes(unicode).find("\xFF\xFE"), std::string::npos);
    ASSERT_TRUE(tag.ReadTags(unicode.string()));
    EXPECT_EQ(tag.TagVersion, 3);
    EXPECT_EQ(tag.Title, kSjisTitle);
    EXPECT_EQ(tag.Artist, kSjisArtist);
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(tag.Genre, kSjisGenre);
    // The L= and M= keys are parsed from the converted comment and fill Lyricist and Memo.
    EXPECT_EQ(tag.Comment, "L=\x8d\xec\x8e\x8c M=\x83\x81\x83\x82");
    EXPECT_EQ(tag.Lyricist, "\x8d\xec\x8e\x8c");
    EXPECT_EQ(tag.Memo, "\x83\x81\x83\x82");
    EXPECT_EQ(tag.Album, kSjisAlbum);
}

TEST_F(TagWriterTest, WrittenTagsReadBackByMutagenAndTagLib)
{
    fs::path path = Song("song.mp3", s_audio);
    TID3v2 tag;
    FillFields(tag);
    // Composer is set after FillFields, so the rebuilt comment gains C=Comp between L= and T=.
    tag.SetComposer("Comp");
    ASSERT_TRUE(tag.WriteTags(path.string()));
    const std::string comment = "L=Ly C=Comp T=" + kSjisAlbum + " M=memo";
    ASSERT_EQ(tag.Comment, comment);

    TFields m = ReadWithMutagen(path);
    EXPECT_EQ(m["VERSION"], "3");
    EXPECT_EQ(m["TIT2"], kSjisTitle);
    EXPECT_EQ(m["TPE1"], kSjisArtist);
    EXPECT_EQ(m["TALB"], kSjisAlbum);
    EXPECT_EQ(m["TRCK"], "5");
    EXPECT_EQ(m["TYER"], "2024");
    EXPECT_EQ(m["TCON"], "Rock");
    EXPECT_EQ(m["COMM"], comment);

    // TagLib reads encoding-0 text as Latin-1, so Latin1Bytes yields the stored Shift-JIS bytes.
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* t = file.ID3v2Tag();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header()->majorVersion(), 3u);
    EXPECT_EQ(Latin1Bytes(t->title()), kSjisTitle);
    EXPECT_EQ(Latin1Bytes(t->artist()), kSjisArtist);
    EXPECT_EQ(Latin1Bytes(t->album()), kSjisAlbum);
    EXPECT_EQ(t->track(), 5u);
    EXPECT_EQ(t->year(), 2024u);
    EXPECT_EQ(Latin1Bytes(t->genre()), "Rock");
    EXPECT_EQ(Latin1Bytes(t->comment()), comment);
    ASSERT_NE(file.audioProperties(), nullptr);
    // A playing length above 200 ms shows that TagLib still finds the audio behind the tag.
    EXPECT_GT(file.audioProperties()->lengthInMilliseconds(), 200);
}

TEST_F(TagWriterTest, CharactersCp932LacksAreWrittenAsUtf16AndReadBackWhole)
{
    fs::path path = Song("song.mp3", s_audio);
    TID3v2 tag;
    FillFields(tag);
    // Both texts contain characters CP932 has no code for. Those fields are expected to be written
    // as UTF-16, while fields CP932 can hold, such as the album, stay encoding 0.
    const std::string title = platform::Utf8ToAnsi("Bj\xC3\xB6rk \xF0\x9F\x8E\xB5 \xED\x95\x9C");
    const std::string lyricist = platform::Utf8ToAnsi("Dvo\xC5\x99\xC3\xA1k");
    tag.SetTitle(title);
    tag.SetLyricist(lyricist);
    ASSERT_TRUE(tag.WriteTags(path.string()));

    // Other programs read the real characters; a field CP932 holds stays as it was written.
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* t = file.ID3v2Tag();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title().to8Bit(true), "Bj\xC3\xB6rk \xF0\x9F\x8E\xB5 \xED\x95\x9C");
    EXPECT_EQ(Latin1Bytes(t->album()), kSjisAlbum);
    // The first 11 UTF-8 bytes are the L= key, the lyricist's name and the blank after it.
    EXPECT_EQ(t->comment().to8Bit(true).substr(0, 11), "L=Dvo\xC5\x99\xC3\xA1k ");

    // And so does the jukebox.
    TID3v2 back;
    ASSERT_TRUE(back.ReadTags(path.string()));
    EXPECT_EQ(back.Title, title);
    EXPECT_EQ(back.Lyricist, lyricist);
    EXPECT_EQ(back.Album, kSjisAlbum);

    // A RIFF list holds CP932 only: the missing characters are stored as "?".
    fs::path wave = Song("song.wav", WaveFile(800));
    TID3v2 wtag;
    wtag.SetTitle(title);
    ASSERT_TRUE(wtag.WriteTags(wave.string()));
    EXPECT_NE(ReadBytes(wave).find("Bj?rk ? ?"), std::string::npos);
}

TEST_F(TagWriterTest, WaveGetsInfoListAtItsEnd)
{
    fs::path path = Song("song.wav", s_wave);
    TID3v2 tag;
    FillFields(tag);
    ASSERT_TRUE(tag.WriteTags(path.string()));
    std::string bytes = ReadBytes(path);
    // Only the RIFF size at bytes 4 to 7 may change in the original part. Everything from byte 8
    // on is kept, and the INFO list follows it.
    ASSERT_EQ(bytes.substr(0, 4), s_wave.substr(0, 4));
    EXPECT_EQ(bytes.substr(8, s_wave.size() - 8), s_wave.substr(8)); // audio unchanged
    // BuildRiffInfoList takes title, artist, album, year, comment and genre, in that order.
    const std::string list
        = BuildRiffInfoList({ kSjisTitle, kSjisArtist, kSjisAlbum, "2024", tag.Comment, "Rock" });
    EXPECT_EQ(bytes.substr(s_wave.size()), list);
    // The RIFF size is little-endian and must cover the whole file minus its 8-byte RIFF header.
    uint32_t riffSize = uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16
        | uint32_t(uint8_t(bytes[7])) << 24;
    EXPECT_EQ(riffSize, bytes.size() - 8);

    TID3v2 back;
    ASSERT_TRUE(back.ReadTags(path.string()));
    EXPECT_EQ(back.Title, kSjisTitle);
    EXPECT_EQ(back.Artist, kSjisArtist);
    EXPECT_EQ(back.Album, kSjisAlbum);
    EXPECT_EQ(back.Year, "2024");
    EXPECT_EQ(back.Genre, "Rock");
    EXPECT_EQ(back.Comment, tag.Comment);

    {
        // The handler is static so it outlives this block; setStringHandler installs it for all
        // later INFO reads in the process.
        static const TLatin1InfoHandler handler;
        TagLib::RIFF::Info::Tag::setStringHandler(&handler);
        TagLib::RIFF::WAV::File wav(path.c_str());
        ASSERT_TRUE(wav.isValid());
        TagLib::RIFF::Info::Tag* info = wav.InfoTag();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(Latin1Bytes(info->title()), kSjisTitle);
        EXPECT_EQ(Latin1Bytes(info->artist()), kSjisArtist);
        EXPECT_EQ(Latin1Bytes(info->album()), kSjisAlbum);
        EXPECT_EQ(info->year(), 2024u);
        EXPECT_EQ(Latin1Bytes(info->genre()), "Rock");
        EXPECT_EQ(Latin1Bytes(info->comment()), tag.Comment);
        ASSERT_NE(wav.audioProperties(), nullptr);
        EXPECT_EQ(wav.audioProperties()->sampleFrames(), 13230u);
    }

    // Writing again replaces the list that is now last instead of adding one.
    back.SetTitle("Again");
    ASSERT_TRUE(back.WriteTags(path.string()));
    bytes = ReadBytes(path);
    EXPECT_EQ(bytes.substr(8, s_wave.size() - 8), s_wave.substr(8));
    // Only one list follows the original audio, and it carries the new title.
    EXPECT_EQ(bytes.substr(s_wave.size()),
        BuildRiffInfoList({ "Again", kSjisArtist, kSjisAlbum, "2024", back.Comment, "Rock" }));
    ASSERT_TRUE(back.ReadTags(path.string()));
    EXPECT_EQ(back.Title, "Again");
}

TEST_F(TagWriterTest, WaveTitleAndArtistReadBackBehindALongComment)
{
    fs::path path = Song("long.wav", s_wave);
    TID3v2 tag;
    FillFields(tag);
    tag.Memo = std::string(300, 'm'); // the comment carries the info keys: over 300 bytes
    ASSERT_TRUE(tag.WriteTags(path.string()));

    // The comment is longer than the 256 bytes at the file end that the read cases say the reader
    // looks at, yet every other field is still expected back.
    TID3v2 back;
    ASSERT_TRUE(back.ReadTags(path.string()));
    EXPECT_EQ(back.Title, kSjisTitle);
    EXPECT_EQ(back.Artist, kSjisArtist);
    EXPECT_EQ(back.Album, kSjisAlbum);
    EXPECT_EQ(back.Year, "2024");
    EXPECT_EQ(back.Genre, "Rock");
}

// Cases fix where the new list goes. An INFO list that is not the last chunk stays and the new
// list is appended; another LIST at the end stays; and odd-sized data without its pad byte gets a
// NUL before the list.
TEST_F(TagWriterTest, WaveListPlacement)
{
    const std::string earlyInfo = RiffChunk("LIST", "INFO"s + RiffChunk("INAM", "Early\0"s));
    // Far enough from the end that the reader does not see the early list.
    std::string infoFirst = WaveFile(400);
    // The early list is inserted after the 12-byte RIFF header, and the RIFF size is then
    // rewritten little-endian to cover it.
    infoFirst.insert(12, earlyInfo);
    const size_t riffSize = infoFirst.size() - 8;
    for (int i = 0; i < 4; ++i)
        infoFirst[4 + i] = static_cast<char>(riffSize >> (8 * i));
    // The last byte of WaveFile(101) is dropped, leaving the 101-byte data chunk without a pad
    // byte, as the trailing comment says.
    const std::string oddData = WaveFile(101).substr(0, WaveFile(101).size() - 1); // no pad
    const std::string other = RiffChunk("LIST", "adtlxxxx"s);
    struct TCase
    {
        const char* name;
        std::string bytes;
        size_t keep; // bytes of the original before the new list
        std::string between;
    } cases[] = {
        { "InfoListNotLastStays", infoFirst, infoFirst.size(), "" },
        { "OtherListLastStays", WaveFile(100, other), WaveFile(100, other).size(), "" },
        { "MissingPadByteIsAdded", oddData, oddData.size(), "\0"s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Song("song.wav", c.bytes);
        TID3v2 tag;
        tag.SetTitle("New");
        ASSERT_TRUE(tag.WriteTags(path.string()));
        std::string bytes = ReadBytes(path);
        // Comparison starts at byte 8 because the RIFF size before it changes.
        EXPECT_EQ(bytes.substr(8, c.keep - 8), c.bytes.substr(8, c.keep - 8));
        EXPECT_EQ(
            bytes.substr(c.keep), c.between + BuildRiffInfoList({ "New", "", "", "", "", "" }));
        TID3v2 back;
        ASSERT_TRUE(back.ReadTags(path.string()));
        EXPECT_EQ(back.Title, "New");
        TagLib::RIFF::WAV::File wav(path.c_str());
        EXPECT_TRUE(wav.isValid());
    }
}

namespace {

// Text as UTF-16LE bytes.
std::string Utf16Le(std::u16string_view text)
{
    std::string out;
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// The data of each frame of the ID3v2.3 tag at the start of bytes, by frame identifier.
std::map<std::string, std::string> FrameData(const std::string& bytes)
{
    std::map<std::string, std::string> frames;
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return frames;
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t end = 10 + ((size_t(h[6]) << 21) | (size_t(h[7]) << 14) | (size_t(h[8]) << 7) | h[9]);
    size_t pos = 10;
    while (pos + 10 <= end && pos + 10 <= bytes.size() && bytes[pos] >= 'A') {
        const auto* f = h + pos;
        const size_t size = (size_t(f[4]) << 24) | (size_t(f[5]) << 16) | (size_t(f[6]) << 8) | f[7];
        frames[bytes.substr(pos, 4)] = bytes.substr(pos + 10, size);
        pos += 10 + size;
    }
    return frames;
}

} // namespace

// With UnicodeFrames set, each of the seven frames is expected as encoding 1 with an FF FE mark
// and little-endian text, with no terminator after the text.
TEST_F(TagWriterTest, UnicodeOptionWritesTheTextFramesAsUtf16WithByteOrderMark)
{
    const std::string bom = "\xFF\xFE";
    const struct
    {
        const char* id;
        std::string data;
        const char* mutagenText; // what mutagen reads
    } cases[] = {
        { "TIT2", "\x01" + bom + Utf16Le(u"朝の表通り"), "朝の表通り" },
        { "TPE1", "\x01" + bom + Utf16Le(u"表現者"), "表現者" },
        { "TALB", "\x01" + bom + Utf16Le(u"能登アルバム"), "能登アルバム" },
        { "TRCK", "\x01" + bom + Utf16Le(u"5"), "5" },
        { "TYER", "\x01" + bom + Utf16Le(u"2024"), "2024" },
        { "TCON", "\x01" + bom + Utf16Le(u"ジャンル"), "ジャンル" },
        // Language "eng", an empty description (its byte order mark and terminator), the text.
        { "COMM", "\x01" "eng" + bom + std::string(2, '\0') + bom + Utf16Le(u"L=作詞者 T=能登アルバム M=晴れ"),
            "L=作詞者 T=能登アルバム M=晴れ" },
    };
    const fs::path path = Song("song.mp3", s_audio);
    TID3v2 tag;
    tag.UnicodeFrames = true;
    tag.SetTitle(platform::Utf8ToAnsi("朝の表通り"));
    tag.SetArtist(kSjisArtist);
    tag.SetAlbum(kSjisAlbum);
    tag.Track = 5;
    tag.SetYear("2024");
    tag.SetGenre(kSjisGenre);
    tag.Memo = platform::Utf8ToAnsi("晴れ");
    tag.SetLyricist(platform::Utf8ToAnsi("作詞者"));
    ASSERT_TRUE(tag.WriteTags(path.string()));

    const std::string bytes = ReadBytes(path);
    const std::map<std::string, std::string> frames = FrameData(bytes);
    // The frame count must match the table, so no frame beyond the seven may be written.
    EXPECT_EQ(frames.size(), std::size(cases));
    EXPECT_EQ(bytes.substr(bytes.size() - s_audio.size()), s_audio);
    // Mutagen prints each text together with its encoding number, and "=1" confirms UTF-16 with a
    // byte order mark.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False, v2_version=3)
for k in ['TIT2', 'TPE1', 'TALB', 'TRCK', 'TYER', 'TCON']:
    print(k + '=' + str(t[k].text[0]) + '=' + str(int(t[k].encoding)))
c = [f for f in t.getall('COMM') if f.desc == '' and f.lang == 'eng']
print('COMM=' + str(c[0].text[0]) + '=' + str(int(c[0].encoding)))
)";
    std::string out;
    ASSERT_EQ(RunTool({ "/usr/bin/python3", "-c", script, path.string() }, &out), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A missing frame shows as "(none)" in the failure message instead of throwing from at().
        EXPECT_EQ(frames.count(c.id) ? frames.at(c.id) : "(none)", c.data);
        EXPECT_NE(out.find(std::string(c.id) + "=" + c.mutagenText + "=1\n"), std::string::npos)
            << out;
    }

    // The reader gives the same ANSI text back.
    TID3v2 again;
    ASSERT_TRUE(again.ReadTags(path.string()));
    EXPECT_EQ(again.Title, platform::Utf8ToAnsi("朝の表通り"));
    EXPECT_EQ(again.Genre, kSjisGenre);
    EXPECT_EQ(again.Lyricist, platform::Utf8ToAnsi("作詞者"));
    EXPECT_EQ(again.Memo, platform::Utf8ToAnsi("晴れ"));
}
