/*
 * Tests the reading and writing of song tags through TID3v2 for FLAC, Ogg Vorbis, Ogg Opus and MP4
 * (AAC and ALAC) files. SetUpTestSuite makes each format once with ffmpeg and tags it with
 * mutagen, keeping the bytes in s_songs under the format's name. Each test then copies a fresh
 * song into its own temporary folder through Song. mutagen's own view of the tag and ffmpeg's MD5
 * of the stored audio packets serve as checks that a write changes only the edited keys and never
 * the audio. SetUp stops a test when any song could not be made, and TearDown clears the replace
 * fault hook.
 */
#include "ruvobox/songinfo/unicodetags.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "ruvobox/songinfo/myid3v2.h"
#include "tagfiles.h"

using namespace ruvobox;
using namespace tagtest;
namespace fs = std::filesystem;

namespace {

// The formats, each made by ffmpeg from the same tone and tagged by mutagen.
struct TFormatCase
{
    // Key of s_songs and prefix of the suite's file names.
    const char* name;
    const char* fileName;
    // Passed to ffmpeg as the audio encoder.
    const char* codec;
    // Chooses the mutagen branch in both scripts: "mp4" takes the atom branch, the others the Xiph
    // comment branch.
    const char* kind; // the mutagen class the scripts use
};

// aac and alac share the file name "song.m4a"; the suite's files stay apart only because the
// format name is prefixed to them.
const TFormatCase kFormats[] = {
    { "flac", "song.flac", "flac", "flac" },
    { "vorbis", "song.ogg", "libvorbis", "vorbis" },
    { "opus", "song.opus", "libopus", "opus" },
    { "aac", "song.m4a", "aac", "mp4" },
    { "alac", "song.m4a", "alac", "mp4" },
};

// Texts as mutagen writes them (UTF-8). The album holds 𠮷 and the comment a Korean syllable,
// characters CP932 lacks.
const std::string kTitle = "朝の表通り";
const std::string kArtist = "山田 花子";
const std::string kAlbum = "𠮷野の歌";
const std::string kComment = "晴れた日の歌 한";
// The lyricist and composer go under LYRICIST and COMPOSER in Xiph comments, and under a free-form
// LYRICIST key and the ©wrt atom in MP4.
const std::string kLyricist = "作詞する人";
const std::string kComposer = "作曲する人";

// Tags the file: the fields above, track "3/12", date, genre, two other keys and two pictures
// (a front cover and a back cover).
const char* kTagScript = R"(
import sys, base64
path, kind, title, artist, album, comment, lyricist, composer = sys.argv[1:9]
front = b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 3
back = b'\xff\xd8\xff\xe0' + bytes(reversed(range(256))) * 2
if kind == 'mp4':
    from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
    f = MP4(path)
    f['\xa9nam'] = [title]; f['\xa9ART'] = [artist]; f['\xa9alb'] = [album]
    f['trkn'] = [(3, 12)]; f['\xa9day'] = ['2021-04-01']; f['\xa9gen'] = ['J-Pop']
    f['\xa9cmt'] = [comment]; f['\xa9wrt'] = [composer]
    f['----:com.apple.iTunes:LYRICIST'] = [MP4FreeForm(lyricist.encode())]
    f['aART'] = ['アルバムの人']
    f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm('静か'.encode())]
    f['covr'] = [MP4Cover(front, MP4Cover.FORMAT_PNG), MP4Cover(back, MP4Cover.FORMAT_JPEG)]
    f.save()
    sys.exit(0)
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
f = {'flac': FLAC, 'vorbis': OggVorbis, 'opus': OggOpus}[kind](path)
if f.tags is None:
    f.add_tags()
for k, v in [('TITLE', title), ('ARTIST', artist), ('ALBUM', album), ('TRACKNUMBER', '3/12'),
             ('DATE', '2021-04-01'), ('GENRE', 'J-Pop'), ('COMMENT', comment),
             ('LYRICIST', lyricist), ('COMPOSER', composer), ('ALBUMARTIST', 'アルバムの人'),
             ('REPLAYGAIN_TRACK_GAIN', '-3.20 dB')]:
    f[k] = [v]
pictures = []
for data, ptype, mime, desc in [(front, 3, 'image/png', '表'), (back, 4, 'image/jpeg', '裏')]:
    p = Picture(); p.data = data; p.type = ptype; p.mime = mime; p.desc = desc
    p.width = 1; p.height = 1; p.depth = 24
    pictures.append(p)
if kind == 'flac':
    for p in pictures:
        f.add_picture(p)
else:
    f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
f.save()
)";

// mutagen's view of the tag: one line per value, "<KEY>\t<value>", sorted; pictures as
// "PICTURE\t<type> <mime> <description> <data in hex>".
const char* kViewScript = R"(
import sys, base64
path, kind = sys.argv[1:3]
lines = []
def picture(p):
    lines.append('PICTURE\t%d %s %s %s' % (p.type, p.mime, p.desc, p.data.hex()))
if kind == 'mp4':
    from mutagen.mp4 import MP4
    f = MP4(path)
    for k, values in f.tags.items():
        for v in values:
            if k == 'covr':
                lines.append('PICTURE\t%d %s' % (v.imageformat, bytes(v).hex()))
            elif isinstance(v, bytes):
                lines.append(k + '\t' + v.decode())
            else:
                lines.append(k + '\t' + str(v))
else:
    from mutagen.flac import FLAC, Picture
    from mutagen.oggvorbis import OggVorbis
    from mutagen.oggopus import OggOpus
    f = {'flac': FLAC, 'vorbis': OggVorbis, 'opus': OggOpus}[kind](path)
    for k, v in f.tags:
        if k.upper() == 'METADATA_BLOCK_PICTURE':
            picture(Picture(base64.b64decode(v)))
        else:
            lines.append(k.upper() + '\t' + v)
    if kind == 'flac':
        for p in f.pictures:
            picture(p)
print('\n'.join(sorted(lines)))
)";

// Splits on '\n' and drops empty lines, so print's trailing newline adds no line; "a\n\nb\n" gives
// {"a", "b"}. A '\r' is kept as part of its line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// Runs the view script with the same interpreter as the tagging script. On failure it returns one
// sentinel line, so the result is never an empty view.
std::vector<std::string> MutagenTags(const fs::path& path, const TFormatCase& c)
{
    std::string out;
    if (RunTool({ "/usr/bin/python3", "-c", kViewScript, path.string(), c.kind }, &out) != 0)
        return { "mutagen failed" };
    return Lines(out);
}

// The MD5 of the audio packets as they are stored (no decoding).
std::string AudioMd5(const fs::path& path)
{
    std::string out;
    // "-c copy" with the md5 muxer hashes the packets as stored. A tag rewrite that moves the
    // audio without changing its bytes therefore gives the same text.
    if (RunTool({ "ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:a", "-c", "copy", "-f",
            "md5", "-" },
            &out)
        != 0)
        return "ffmpeg failed";
    return out;
}

// The lines of view with the keys of replaced (key -> new lines) swapped for the new lines.
std::vector<std::string> WithReplaced(
    std::vector<std::string> view, const std::map<std::string, std::string>& replaced)
{
    // The key is the text before the first tab; a line without a tab is taken whole as its key.
    // Every line of a replaced key is removed, including keys with several values.
    std::erase_if(view, [&](const std::string& line) {
        return replaced.contains(line.substr(0, line.find('\t')));
    });
    // An empty new value leaves the key out entirely, which is how a removed field is expected.
    for (const auto& [key, value] : replaced)
        if (!value.empty())
            view.push_back(key + "\t" + value);
    // The appended lines go at the end, so the view is sorted again. UTF-8 byte order equals code
    // point order, so std::sort agrees with Python's sorted().
    std::sort(view.begin(), view.end());
    return view;
}

// The expected texts are written in UTF-8, while the tag fields hold ANSI text; expectations are
// converted into that form before comparing.
std::string Ansi(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }

class UnicodeTagsTest : public ::testing::Test
{
protected:
    // Each format is made once per suite: a 0.5 s, 440 Hz, 48 kHz stereo tone. A failure at either
    // tool stores an empty string for that format, and ExpectMadeAll turns it into a failure in
    // every test.
    static void SetUpTestSuite()
    {
        s_folder = new TTempFolder;
        for (const TFormatCase& c : kFormats) {
            const fs::path path = *s_folder / (std::string(c.name) + "-" + c.fileName);
            const int made = RunTool({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=0.5:sample_rate=48000", "-ac", "2", "-c:a", c.codec,
                path.string() });
            // Tagging is skipped when ffmpeg failed; -1 only marks that case as not tagged.
            const int tagged = made != 0 ? -1
                                         : RunTool({ "/usr/bin/python3", "-c", kTagScript,
                                             path.string(), c.kind, kTitle, kArtist, kAlbum,
                                             kComment, kLyricist, kComposer });
            s_songs[c.name] = tagged == 0 ? ReadBytes(path) : std::string();
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the folder also removes the suite's song files.
        delete s_folder;
        s_folder = nullptr;
        s_songs.clear();
    }

    // A fresh copy of the format's tagged song.
    fs::path Song(const TFormatCase& c, const std::string& name = {})
    {
        // A given name replaces the format's file name, so a test can give a song a misleading
        // extension.
        const fs::path path = m_folder / (name.empty() ? c.fileName : name);
        WriteBytes(path, s_songs[c.name]);
        return path;
    }

    // ASSERT_FALSE leaves only this function. Called from SetUp, a fatal failure there makes gtest
    // skip the test body.
    static void ExpectMadeAll()
    {
        for (const TFormatCase& c : kFormats)
            ASSERT_FALSE(s_songs[c.name].empty()) << c.name << ": ffmpeg or mutagen failed";
    }

    void SetUp() override { ExpectMadeAll(); }
    // The hook lambda in FaultAtAnyStepLeavesTheOriginal captures locals by reference, so it must
    // not outlive a test that stopped early.
    void TearDown() override { SetTagReplaceFaultHook(nullptr); }

    // gtest builds a new fixture for each test, so every test writes into its own empty folder.
    TTempFolder m_folder;
    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so the made songs stay available
    // across all tests.
    static inline TTempFolder* s_folder = nullptr;
    static inline std::map<std::string, std::string> s_songs;
};

// The format is decided from the bytes alone. A FLAC stream behind an ID3v2 tag is still Flac,
// while MP3, WAVE and empty input give None.
TEST_F(UnicodeTagsTest, ContentTellsTheFormat)
{
    const std::string flac = s_songs["flac"];
    const struct
    {
        const char* name;
        std::string bytes;
        TUnicodeTagFormat format;
    } cases[] = {
        { "flac", flac, TUnicodeTagFormat::Flac },
        { "flac behind an ID3v2 tag", Id3v2Tag(3, TextFrame("TIT2", "x"), 20) + flac,
            TUnicodeTagFormat::Flac },
        { "vorbis", s_songs["vorbis"], TUnicodeTagFormat::OggVorbis },
        { "opus", s_songs["opus"], TUnicodeTagFormat::OggOpus },
        { "aac", s_songs["aac"], TUnicodeTagFormat::Mp4 },
        { "alac", s_songs["alac"], TUnicodeTagFormat::Mp4 },
        { "ogg of another codec", "OggS" + std::string(22, '\0') + '\x01' + '\x13' + "\x7f" "FLAC\x01",
            TUnicodeTagFormat::OtherOgg },
        { "mp3 with an ID3v2 tag", Id3v2Tag(3, TextFrame("TIT2", "x")) + std::string(200, '\xff'),
            TUnicodeTagFormat::None },
        { "wave", WaveFile(100), TUnicodeTagFormat::None },
        { "empty", "", TUnicodeTagFormat::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No file is involved; the bytes are checked directly.
        EXPECT_EQ(UnicodeTagFormatOf(TTagFile::FromBytes(c.bytes)), c.format);
    }
}

TEST_F(UnicodeTagsTest, ReadGivesTheFieldsAsAnsiText)
{
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        // The name does not decide: the content does.
        const fs::path path = Song(c, "song.mp3");
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadTags(path.string()));
        EXPECT_EQ(tag.Title, "\x92\xa9\x82\xcc\x95\x5c\x92\xca\x82\xe8"); // 朝の表通り in CP932
        EXPECT_EQ(tag.Artist, Ansi(kArtist));
        // A character CP932 lacks is held as the text conversion holds it and converts back.
        EXPECT_EQ(platform::AnsiToUtf8(tag.Album), kAlbum);
        // Plain CP932 conversion turns 𠮷 into a question mark. The round trip above therefore
        // depends on the ANSI conversion's own form.
        EXPECT_EQ(platform::Utf8ToCp932(kAlbum), "?\x96\xec\x82\xcc\x89\xcc");
        // The track number comes from "3/12" with the total dropped.
        EXPECT_EQ(tag.Track, 3);
        // The whole date is kept as the year text, not cut to four digits.
        EXPECT_EQ(tag.Year, "2021-04-01");
        EXPECT_EQ(tag.Genre, "J-Pop");
        EXPECT_EQ(tag.Lyricist, Ansi(kLyricist));
        EXPECT_EQ(tag.Composer, Ansi(kComposer));
        // Another program's plain comment is the comment text as a whole.
        EXPECT_EQ(tag.Comment, Ansi(kComment));
        // With no arranger in the tag, the memo is the whole comment as well.
        EXPECT_EQ(tag.Memo, Ansi(kComment));
        EXPECT_EQ(tag.Arranger, "");
        // These files carry their tags in the format's own container, not in an ID3v2 tag.
        EXPECT_EQ(tag.HasId3v2, 0);
    }
}

TEST_F(UnicodeTagsTest, EditedFieldsAreWrittenAndEverythingElseStays)
{
    const std::string newTitle = "夕暮れの坂道";
    const std::string newComposer = "別の作曲家";
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const fs::path path = Song(c);
        // The before-view and audio hash are taken from the untouched copy, so the only expected
        // changes are the two edited keys.
        const std::vector<std::string> before = MutagenTags(path, c);
        const std::string audio = AudioMd5(path);
        ASSERT_GT(audio.size(), 10u);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadTags(path.string()));
        tag.SetTitle(Ansi(newTitle));
        tag.SetComposer(Ansi(newComposer));
        // Setting the lyricist and arranger to their current values must not count as an edit; the
        // comment key is expected to stay as mutagen wrote it.
        tag.SetLyricist(tag.Lyricist);
        tag.SetArranger(tag.Arranger);
        ASSERT_TRUE(tag.WriteTags(path.string()));

        const bool mp4 = std::string(c.kind) == "mp4";
        // mutagen prints MP4 keys as atom names beginning with ©, and Xiph keys in upper case; the
        // escapes here match the view's UTF-8 text.
        const std::map<std::string, std::string> replaced = mp4
            ? std::map<std::string, std::string> { { "\u00a9nam", newTitle },
                { "\u00a9wrt", newComposer } }
            : std::map<std::string, std::string> { { "TITLE", newTitle },
                { "COMPOSER", newComposer } };
        EXPECT_EQ(MutagenTags(path, c), WithReplaced(before, replaced));
        EXPECT_EQ(AudioMd5(path), audio);
        // A leftover copy with a trailing tilde would mean the replacement was not finished.
        EXPECT_FALSE(fs::exists(path.string() + "~"));

        TID3v2 again;
        ASSERT_TRUE(again.ReadTags(path.string()));
        EXPECT_EQ(again.Title, Ansi(newTitle));
        // The album with 𠮷 was not edited and must survive the rewrite unchanged.
        EXPECT_EQ(platform::AnsiToUtf8(again.Album), kAlbum);
    }
}

// The comment stays a plain comment while only the memo changes. Once an arranger is set, it
// becomes the "A=<arranger> M=<memo>" form, and an empty memo removes the key.
TEST_F(UnicodeTagsTest, CommentKeepsItsFormUnlessTheCarriedFieldsChange)
{
    struct TCommentCase
    {
        const char* name;
        std::string arranger;
        std::string memo;
        // An empty string means the key is expected to be gone from the view.
        std::string comment; // as mutagen reads it after the write
    };
    const TCommentCase cases[] = {
        { "memo edited: a plain comment", "", "新しいメモ", "新しいメモ" },
        { "memo removed", "", "", "" },
        { "arranger added: the info keys", "編曲者", kComment, "A=編曲者 M=" + kComment },
    };
    for (const TFormatCase& c : kFormats) {
        for (const TCommentCase& k : cases) {
            SCOPED_TRACE(std::string(c.name) + ": " + k.name);
            const fs::path path = Song(c);
            const std::vector<std::string> before = MutagenTags(path, c);
            TID3v2 tag;
            ASSERT_TRUE(tag.ReadTags(path.string()));
            // The memo has no setter here; the field is assigned directly.
            tag.Memo = Ansi(k.memo);
            tag.SetArranger(Ansi(k.arranger));
            ASSERT_TRUE(tag.WriteTags(path.string()));
            const std::string key = std::string(c.kind) == "mp4" ? "\u00a9cmt" : "COMMENT";
            EXPECT_EQ(MutagenTags(path, c), WithReplaced(before, { { key, k.comment } }));

            TID3v2 again;
            ASSERT_TRUE(again.ReadTags(path.string()));
            // The arranger must read back from whichever comment form was written, and stay empty
            // when none was set.
            EXPECT_EQ(again.Arranger, Ansi(k.arranger));
        }
    }
}

// Setting every field to its own value must not write at all. An unchanged inode and modification
// time show the file was neither replaced by a copy nor rewritten in place.
TEST_F(UnicodeTagsTest, NothingChangedLeavesTheFileUntouched)
{
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const fs::path path = Song(c);
        const std::string bytes = ReadBytes(path);
        // Value-initialized so a failed stat leaves known zeros.
        struct stat before
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadTags(path.string()));
        // What the song panel does on a save without edits.
        tag.SetTitle(tag.Title);
        tag.SetLyricist(tag.Lyricist);
        tag.SetComposer(tag.Composer);
        tag.SetArranger(tag.Arranger);
        tag.SetBand(tag.Band);
        tag.SetAlbumId(tag.AlbumId);
        EXPECT_TRUE(tag.WriteTags(path.string()));
        struct stat after
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

// For each format, a fault is injected once at each step of the copy-and-replace. WriteTags must
// fail, leaving the original bytes and no "~" copy behind.
TEST_F(UnicodeTagsTest, FaultAtAnyStepLeavesTheOriginal)
{
    using platform::ReplaceStep;
    const struct
    {
        const char* name;
        ReplaceStep step;
        int occurrence;
    } steps[] = {
        { "open of the copy", ReplaceStep::Open, 1 },
        { "copying", ReplaceStep::Write, 1 },
        { "saving the tag into the copy", ReplaceStep::Write, 2 },
        { "flush", ReplaceStep::Flush, 1 },
        { "rename", ReplaceStep::Rename, 1 },
    };
    for (const TFormatCase& c : kFormats) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(c.name) + ": " + s.name);
            const fs::path path = Song(c);
            const std::string bytes = ReadBytes(path);
            TID3v2 tag;
            ASSERT_TRUE(tag.ReadTags(path.string()));
            tag.SetTitle("Changed");
            int seen = 0;
            SetTagReplaceFaultHook(
                [&](ReplaceStep step) { return !(step == s.step && ++seen == s.occurrence); });
            EXPECT_FALSE(tag.WriteTags(path.string()));
            // Cleared right away, because the lambda refers to seen and s, which end with this
            // iteration.
            SetTagReplaceFaultHook(nullptr);
            // Equality also shows that the write stopped at the fault, since any later call of the
            // same step would raise seen further.
            EXPECT_EQ(seen, s.occurrence);
            EXPECT_EQ(ReadBytes(path), bytes);
            EXPECT_FALSE(fs::exists(path.string() + "~"));
        }
    }
}

TEST_F(UnicodeTagsTest, ReadOnlySongIsWrittenAsAnMp3Is)
{
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const fs::path path = Song(c);
        // fs::permissions replaces the mode by default, so the file ends up with no write bit for
        // anyone.
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadTags(path.string()));
        tag.SetTitle("Changed");
        EXPECT_TRUE(tag.WriteTags(path.string()));
        TID3v2 again;
        ASSERT_TRUE(again.ReadTags(path.string()));
        EXPECT_EQ(again.Title, "Changed");
    }
}

// Damaged or unknown content must make WriteTags fail without touching the file. It must never
// fall back to adding an ID3 tag.
TEST_F(UnicodeTagsTest, DamagedSongIsNeverGivenAnId3Tag)
{
    const std::string flac = s_songs["flac"];
    const std::string vorbis = s_songs["vorbis"];
    std::string otherOgg = vorbis;
    // Alters the codec name in the Vorbis identification bytes while keeping the length, so the
    // stream becomes an Ogg of an unknown codec.
    otherOgg.replace(otherOgg.find("\x01vorbis"), 7, "\x01vorbiz");
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Cut inside the metadata blocks (the pictures): TagLib cannot read it.
        { "cut flac", flac.substr(0, 300) },
        { "cut m4a", s_songs["aac"].substr(0, 40) },
        { "flac head only", "fLaC" + std::string(30, '\0') },
        { "ogg of another codec", otherOgg },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written under a ".flac" name whatever its content, since the content
        // decides the format.
        const fs::path path = m_folder / "song.flac";
        WriteBytes(path, c.bytes);
        TID3v2 tag;
        // The result is ignored: reading may fail on these files, and the test is about what the
        // write then does.
        tag.ReadTags(path.string());
        tag.SetTitle("Changed");
        EXPECT_FALSE(tag.WriteTags(path.string()));
        EXPECT_EQ(ReadBytes(path), c.bytes);
        EXPECT_FALSE(fs::exists(path.string() + "~"));
    }
}

} // namespace
