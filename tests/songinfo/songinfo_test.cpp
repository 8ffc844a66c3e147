/*
 * Tests song-name parsing (SplitSongName, ShortSongName) and TSongInfo. TSongInfo loads a playlist
 * row's file, ID3 tag and local database entry into Fields. SaveSongInfo, after a confirmation
 * question, writes them back to the tag and to a song entry. The fixture builds TSongInfo over an
 * in-memory host grid and over members such as cdMode and trackCount. Tests change those members
 * after construction and expect TSongInfo to see the new values. Dialogs are answered by a
 * scripted answerer. Saved tags are read back through python3 with mutagen, and entries through
 * ReadLocalDbEntry, so each save test calls ShowSongInfo first and then SaveSongInfo.
 */
#include "ruvobox/songinfo/songinfo.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/cdinfo/localdb.h"
#include "tagfiles.h"

using namespace ruvobox;
using namespace tagtest;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Both characters end in the byte 0x5C, which equals an ASCII backslash, so they exercise
// double-byte handling in parsing and escaping.
const std::string kSo = "\x83\x5C"; // ソ
const std::string kHyou = "\x95\x5C"; // 表
// Expected status text when a save is refused during playback.
const std::string kRefusal = "\x89\x89\x91t\x82\xA0\x82\xE9\x82\xA2\x82\xCD\x88\xEA\x8E\x9E\x92"
                             "\x86\x8E~\x92\x86\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// Text of the confirmation box; AnswerWhen answers only a box showing this text.
const std::string kSaveQuestion = "\x8B\xC8\x8F\xEE\x95\xF1\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC"
                                  "\x82\xB7"; // 曲情報を保存します

// A few bytes of MPEG audio: one frame header and silence.
std::string Mp3Bytes() { return "\xFF\xFB\x90\x64"s + std::string(413, '\0'); }

// Decodes two hex digits at a time; a lone last digit is dropped, and empty input gives an empty
// string. std::stoi throws on digits that are not hex.
std::string FromHex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The tag's title, artist and album as mutagen reads them, as the bytes stored.
std::map<std::string, std::string> ReadWithMutagen(const fs::path& path)
{
    // translate=False and v2_version=3 keep the frames as stored. Encoding the text as latin-1
    // gives back the raw stored bytes, for example Shift-JIS. Hex output keeps any byte, newlines
    // included, safe in the line-based output. VERSION is the minor version, so "3" prints as hex
    // 33 and decodes back to "3". A missing frame gives an empty value.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False, v2_version=3)
print('VERSION=' + bytes(str(t.version[1]), 'ascii').hex())
for k in ['TIT2', 'TPE1', 'TALB', 'TYER']:
    print(k + '=' + (t[k].text[0].encode('latin-1').hex() if k in t else ''))
)";
    std::string out;
    // EXPECT rather than ASSERT: on a tool failure the output is still parsed and the map may lack
    // keys, so later at() calls throw.
    EXPECT_EQ(RunTool({ "/usr/bin/python3", "-c", script, path.string() }, &out), 0);
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    // Splits on '\n'; a last line without a newline still counts, and lines without '=' are
    // skipped.
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(pos, end - pos);
        if (const auto eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = FromHex(line.substr(eq + 1));
        pos = end + 1;
    }
    return fields;
}

// The playlist grid and the rest of the window, in memory.
class TFakeHost : public TSongInfoHost
{
public:
    struct Row
    {
        std::string time, name, path;
    };
    std::vector<Row> rows; // row 1 is rows[0]
    int selected = 1;
    bool playingOrPaused = false;
    std::vector<std::string> statusTexts;
    std::string dbPath;

    // Columns 1 to 3 are time, name and path. Any other column, or a row outside 1..size, gives an
    // empty string (row 0, or row 4 of 3 rows).
    std::string GridCell(int col, int row) override
    {
        if (row < 1 || row > static_cast<int>(rows.size()))
            return {};
        const Row& r = rows[row - 1];
        return col == 1 ? r.time : col == 2 ? r.name : col == 3 ? r.path : std::string();
    }
    int SelectedGridRow() override { return selected; }
    void SelectGridRow(int row) override { selected = row; }
    bool IsFilePlayingOrPaused() override { return playingOrPaused; }
    void ShowStatusText(const std::string& text) override { statusTexts.push_back(text); }
    std::string LocalDbPath() override { return dbPath; }
    std::string DateText() override { return "2026/12/15"; }
};

class SongInfoTest : public ::testing::Test
{
protected:
    // The constructor body runs after every member is built, so folder already exists here.
    SongInfoTest() { host.dbPath = (folder / "CdPlayer.ini").string(); }

    // Adds a grid row for a file of the folder (made with the given bytes unless empty).
    std::string AddSong(
        const std::string& name, const std::string& bytes, const char* time = "003:25")
    {
        // The grid's name column is the song's name; the file has a name of its own.
        const fs::path path = folder / ("song" + std::to_string(host.rows.size() + 1) + ".mp3");
        // Empty bytes write no file, which simulates a song whose file is gone.
        if (!bytes.empty())
            WriteBytes(path, bytes);
        host.rows.push_back({ time, name, path.string() });
        // The track count follows the number of grid rows; a test may overwrite it afterwards.
        trackCount = static_cast<int>(host.rows.size());
        return path.string();
    }

    TFakeHost host;
    TTempFolder folder;
    platform::ScriptedAnswerer answerer;
    platform::ScopedDialogProvider scope { answerer };
    bool cdMode = false;
    int trackCount = 0;
    TLocalCDDB currentDisc;
    std::string tagTitle, tagArtist;
    // Declared last so that every member it is built from exists first; moving it above them would
    // build it from unconstructed members.
    TSongInfo info { host, { cdMode, trackCount, currentDisc, tagTitle, tagArtist } };
};

} // namespace

TEST(SongName, SplitsTitleAndPerformer)
{
    struct Case
    {
        const char* name;
        std::string songName;
        std::string title;
        std::string performer;
    };
    // Two-byte full-width brackets, slash and space for the full-width cases.
    const std::string open = "\x81i", close = "\x81j", slash = "\x81^", ideo = "\x81@";
    // Parentheses at the end: the title is everything before the first "(", untrimmed, and the
    // performer is what lies between it and the final ")". The slash forms read "performer /
    // title" and are trimmed. A bracket not at the end matches no rule and leaves the performer
    // empty. Trail bytes 0x5C and 0x5F are never taken for a backslash or an underscore.
    const Case cases[] = {
        { "brackets", "Song(Singer)", "Song", "Singer" },
        { "full-width brackets", "Song" + open + "Singer" + close, "Song", "Singer" },
        { "title before the first bracket, not trimmed", "Song (a)(Singer)", "Song ", "a)(Singer" },
        { "underscore slash", " Singer _/_ Song ", "Song", "Singer" },
        { "spaced slash", "Singer / Song", "Song", "Singer" },
        { "full-width slash", "Singer" + slash + "Song", "Song", "Singer" },
        { "ideographic spaces around the slash", "Singer" + ideo + slash + ideo + "Song", "Song",
            "Singer" },
        { "no rule", "Just a song", "Just a song", "" },
        { "bracket not at the end", "Song(Live) 2", "Song(Live) 2", "" },
        // ソ and 表 end in 0x5C; ｿ_ would be no separator either.
        { "trail byte 0x5F is no underscore", "\x83\x5F/_x", "\x83\x5F/_x", "" },
        { "so and hyou", kSo + kHyou + "(" + kHyou + ")", kSo + kHyou, kHyou },
        { "empty", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to "x" to prove both outputs are overwritten, even when no rule applies.
        std::string title = "x", performer = "x";
        SplitSongName(c.songName, title, performer);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(performer, c.performer);
    }
}

TEST(SongName, TrailingTrackNumberIsCutFromTheFifthCharacterOn)
{
    struct Case
    {
        const char* name;
        std::string songName;
        std::string shortName;
    };
    // Cut at the last '-' only if it is the fifth character or later, counting a double-byte
    // character once. So "abc-03" (dash 4th) stays, and "abcd-03" (dash 5th) becomes "abcd". Three
    // double-byte characters plus "-03" are 9 bytes, but their dash is the 4th character, so they
    // stay.
    const Case cases[] = {
        { "track number", "My Song-03", "My Song" },
        { "last dash counts", "a-b-c-dd-03", "a-b-c-dd" },
        { "dash at the fourth character stays", "abc-03", "abc-03" },
        { "dash at the fifth character", "abcd-03", "abcd" },
        { "double-byte characters count once", kSo + kSo + kSo + "-03", kSo + kSo + kSo + "-03" },
        { "no dash", "Song", "Song" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortSongName(c.songName), c.shortName);
    }
}

TEST_F(SongInfoTest, UntaggedFileShowsTitleAndPerformerFromItsName)
{
    // With no tag, the name gives title and performer, and the album repeats the title. Track is
    // the row number, Time comes from grid column 1, and SongId comes from the full grid name.
    AddSong("Artist_/_Title", Mp3Bytes());
    info.ShowSongInfo(1);
    const TSongFields& f = info.Fields;
    EXPECT_EQ(f.Title, "Title");
    EXPECT_EQ(f.Album, "Title");
    EXPECT_EQ(f.Artist, "Artist");
    EXPECT_EQ(f.KindInfomation, "[--]");
    EXPECT_EQ(f.Track, "1");
    EXPECT_EQ(f.Time, "003:25");
    EXPECT_EQ(f.SongId, MakeSongId("Artist_/_Title", 0));
    EXPECT_EQ(f.CdId, "-");
    // The tag object and the window's tag texts carry them for the transport.
    EXPECT_EQ(tagTitle, "Title");
    EXPECT_EQ(tagArtist, "Artist");
}

TEST_F(SongInfoTest, UntaggedFileFoundInTheLocalDatabaseShowsItsEntry)
{
    AddSong("Artist_/_Title", Mp3Bytes());
    TLocalCDDB entry;
    SetTrackCount(entry, 1);
    entry.Album = "Stored album";
    entry.Year = "1999";
    entry.Comment = "L=Words";
    // The entry is keyed by the same SongId that ShowSongInfo computes, so the lookup finds it.
    // Its comment "L=Words" is read as the lyricist key.
    ASSERT_TRUE(SaveToLocalDb(host.dbPath, MakeSongId("Artist_/_Title", 0), entry, "d"));

    info.ShowSongInfo(1);
    const TSongFields& f = info.Fields;
    EXPECT_EQ(f.KindInfomation, "[D3]");
    EXPECT_EQ(f.SongId, MakeSongId("Artist_/_Title", 0)) << "a save goes back to this entry";
    EXPECT_EQ(f.Lyrcist, "Words");
    EXPECT_EQ(f.Year, "1999");
    EXPECT_EQ(f.Track, "1");
    // The name still gives title and performer.
    EXPECT_EQ(f.Title, "Title");
    EXPECT_EQ(f.Artist, "Artist");
}

TEST_F(SongInfoTest, TrackNumberSuffixIsLeftOutOfNameAndIdentifier)
{
    // ShortSongName drops "-03" before the title and SongId are derived, and LastShownSongName
    // keeps that short form.
    AddSong("Song Title-03", Mp3Bytes());
    info.ShowSongInfo(1);
    EXPECT_EQ(info.Fields.Title, "Song Title");
    EXPECT_EQ(info.Fields.SongId, MakeSongId("Song Title", 0));
    EXPECT_EQ(info.LastShownSongName, "Song Title");
}

TEST_F(SongInfoTest, TaggedFileShowsItsTagAndTheInfoKeysOverride)
{
    // The COMM payload is an encoding byte 0, the language "eng" and an empty description. Its
    // info keys T, ID and M override the tag album and supply AlbumId/CdId and the comment.
    const std::string frames = TextFrame("TIT2", kSo + kHyou) + TextFrame("TPE1", "Singer")
        + TextFrame("TALB", "Tag album") + TextFrame("TYER", "2001")
        + Frame("COMM", "\0eng\0"s + "T=KeyAlbum ID=X12 M=Memo");
    AddSong("file", Id3v2Tag(3, frames) + Mp3Bytes());
    info.ShowSongInfo(1);
    const TSongFields& f = info.Fields;
    EXPECT_EQ(f.KindInfomation, "[I3]");
    EXPECT_EQ(f.Title, kSo + kHyou);
    EXPECT_EQ(f.Artist, "Singer");
    EXPECT_EQ(f.AlbumArtist, "Singer");
    EXPECT_EQ(f.Album, "KeyAlbum");
    EXPECT_EQ(f.AlbumId, "X12");
    EXPECT_EQ(f.CdId, "X12");
    EXPECT_EQ(f.Comment, "Memo");
    EXPECT_EQ(f.Year, "2001");
    EXPECT_EQ(f.AlbumTracks, "");
    EXPECT_EQ(tagTitle, kSo + kHyou);
}

TEST_F(SongInfoTest, MissingFileShowsTheResetPanel)
{
    AddSong("Gone", "");
    // Set after construction: the reset panel's AlbumTracks reads this current value.
    trackCount = 7;
    info.ShowSongInfo(1);
    const TSongFields& f = info.Fields;
    EXPECT_EQ(f.Album, "NO SONG");
    EXPECT_EQ(f.Title, "[Title]");
    EXPECT_EQ(f.Artist, "[Artist]");
    EXPECT_EQ(f.AlbumTracks, "7");
    EXPECT_EQ(f.KindInfomation, "[--]");
}

TEST_F(SongInfoTest, SameSongNameDoesNotReload)
{
    AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    info.Fields.Title = "edited";
    // The same name as last shown skips the reload, so the edited field survives.
    info.ShowSongInfo(1);
    EXPECT_EQ(info.Fields.Title, "edited");
}

TEST_F(SongInfoTest, SaveWritesTheTagAndTheSongEntry)
{
    const std::string path = AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    // Braces and backslash go into the tag as raw bytes, with no RTF escaping.
    info.Fields.Title = kSo + kHyou + "{x}\\";
    info.Fields.Album = kSo + kHyou;
    info.Fields.Year = "2024";
    info.Fields.Lyrcist = "Words";
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    ASSERT_TRUE(info.SaveSongInfo());
    // A successful save leaves no status text.
    EXPECT_TRUE(host.statusTexts.empty());

    const auto tag = ReadWithMutagen(path);
    EXPECT_EQ(tag.at("VERSION"), "3");
    EXPECT_EQ(tag.at("TIT2"), kSo + kHyou + "{x}\\");
    EXPECT_EQ(tag.at("TPE1"), "Singer");
    EXPECT_EQ(tag.at("TYER"), "2024");

    TLocalCDDB entry;
    std::string values;
    ReadLocalDbEntry(host.dbPath, info.Fields.SongId, entry, values);
    ASSERT_FALSE(values.empty());
    // A song entry stores the album as its title and the extra fields as info keys.
    EXPECT_EQ(entry.Title, kSo + kHyou);
    EXPECT_EQ(entry.Lyricist, "Words");
    EXPECT_EQ(entry.Year, "2024");
}

TEST_F(SongInfoTest, SaveIsRefusedWhilePlayingOrPausedAndInCdMode)
{
    const std::string path = AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    host.playingOrPaused = true;
    // While playing or paused, the save is refused with one status text. In CD mode it is refused
    // without a question. Both leave the file and the database untouched.
    EXPECT_FALSE(info.SaveSongInfo());
    EXPECT_EQ(host.statusTexts, std::vector<std::string> { kRefusal });
    host.playingOrPaused = false;
    cdMode = true;
    EXPECT_FALSE(info.SaveSongInfo());
    EXPECT_TRUE(answerer.Boxes().empty()) << "no question asked";
    EXPECT_EQ(ReadBytes(path), Mp3Bytes());
    EXPECT_FALSE(fs::exists(host.dbPath));
}

TEST_F(SongInfoTest, CancelledOrMissingFileSavesNothing)
{
    const std::string path = AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    // Cancel asks once and saves nothing. Once the file is gone, no question is asked at all.
    answerer.Answer(platform::kIdCancel);
    EXPECT_FALSE(info.SaveSongInfo());
    EXPECT_EQ(answerer.Boxes().size(), 1u);
    fs::remove(path);
    EXPECT_FALSE(info.SaveSongInfo());
    EXPECT_EQ(answerer.Boxes().size(), 1u) << "no question for a file that is gone";
    EXPECT_FALSE(fs::exists(host.dbPath));
}

TEST_F(SongInfoTest, SaveAfterNextGoesIntoTheShownRowsFile)
{
    const std::string first = AddSong("One / First", Mp3Bytes());
    AddSong("Two / Second", Mp3Bytes());
    const std::string third = AddSong("Three / Third", Mp3Bytes());
    info.ShowSongInfo(1);
    host.selected = 2;
    // From selected row 2 the next row is 3; the selection moves and that row's fields load. At
    // the last row or the first row, the step returns false.
    ASSERT_TRUE(info.ShowNextRow());
    EXPECT_EQ(host.selected, 3);
    EXPECT_EQ(info.Fields.Track, "3");
    EXPECT_FALSE(info.ShowNextRow()) << "no row after the last song";
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    ASSERT_TRUE(info.SaveSongInfo());
    EXPECT_EQ(ReadWithMutagen(third).at("TIT2"), "Third");
    EXPECT_EQ(ReadBytes(first), Mp3Bytes());

    host.selected = 1;
    EXPECT_FALSE(info.ShowPreviousRow());
}

TEST_F(SongInfoTest, SongsOfOneArtistNamedArtistDashTitleEachShowAndSaveTheirOwnFile)
{
    // Both names shorten to the same text ("Band " before the last "-").
    const std::string first = AddSong("Band - Morning", Mp3Bytes());
    const std::string second = AddSong("Band - Night", Mp3Bytes());
    // Both names shorten to the same text, yet moving to the second row must load its panel and
    // save into its own file.
    ASSERT_EQ(ShortSongName("Band - Morning"), ShortSongName("Band - Night"));
    info.ShowSongInfo(1);
    info.Fields.Title = "Morning edited";
    host.selected = 1;
    ASSERT_TRUE(info.ShowNextRow());
    EXPECT_EQ(info.Fields.Track, "2");
    EXPECT_NE(info.Fields.Title, "Morning edited") << "the second song's panel was not loaded";
    info.Fields.Title = "Night edited";
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    ASSERT_TRUE(info.SaveSongInfo());
    EXPECT_EQ(ReadWithMutagen(second).at("TIT2"), "Night edited");
    EXPECT_EQ(ReadBytes(first), Mp3Bytes());

    // The first row's file leaves the list (played out): the fields still go to their file.
    info.ShowSongInfo(1);
    info.Fields.Title = "Morning saved";
    // The row is removed from the grid after showing, so the save must target the file remembered
    // when the row was shown.
    host.rows.erase(host.rows.begin());
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    ASSERT_TRUE(info.SaveSongInfo());
    EXPECT_EQ(ReadWithMutagen(first).at("TIT2"), "Morning saved");
    EXPECT_EQ(ReadWithMutagen(second).at("TIT2"), "Night edited");
}

TEST_F(SongInfoTest, DatabaseThatCannotBeWrittenIsReportedAndKeptAsItWas)
{
    AddSong("Singer / Song", Mp3Bytes());
    TLocalCDDB other;
    SetTrackCount(other, 1);
    ASSERT_TRUE(SaveToLocalDb(host.dbPath, "1700", other, "d"));
    const std::string before = ReadBytes(host.dbPath);
    info.ShowSongInfo(1);
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    // The hook answers false only for the Rename step. The test expects a TLocalDbWriteError and
    // the database bytes left exactly as before.
    platform::SetReplaceFaultHook(
        [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Rename; });
    EXPECT_THROW(info.SaveSongInfo(), TLocalDbWriteError);
    platform::SetReplaceFaultHook(nullptr);
    EXPECT_EQ(ReadBytes(host.dbPath), before);
}

TEST_F(SongInfoTest, FailedTagWriteIsToldAndTheEntryStillWritten)
{
    const std::string path = AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    // Same hook on the tag write: the save still returns true, the file keeps its bytes, one
    // status text reports it, and the entry is written.
    SetTagReplaceFaultHook(
        [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Rename; });
    EXPECT_TRUE(info.SaveSongInfo());
    SetTagReplaceFaultHook(nullptr);
    EXPECT_EQ(ReadBytes(path), Mp3Bytes());
    ASSERT_EQ(host.statusTexts.size(), 1u);
    TLocalCDDB entry;
    std::string values;
    ReadLocalDbEntry(host.dbPath, info.Fields.SongId, entry, values);
    EXPECT_FALSE(values.empty());
}

TEST_F(SongInfoTest, LongFieldsAndLineBreaksSurviveTheSave)
{
    const std::string path = AddSong("Singer / Song", Mp3Bytes());
    info.ShowSongInfo(1);
    info.Fields.Title = std::string(10000, 'a');
    info.Fields.Album = std::string(10000, 'b');
    // A line break inside a value must not break the entry apart when it is read back.
    info.Fields.Genre = "Rock\r\nPop";
    answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
    ASSERT_TRUE(info.SaveSongInfo());
    TLocalCDDB entry;
    std::string values;
    ReadLocalDbEntry(host.dbPath, info.Fields.SongId, entry, values);
    ASSERT_FALSE(values.empty());
    // The database file holds one line per key: the line break cannot split the entry.
    EXPECT_EQ(entry.Title, std::string(10000, 'b'));
    EXPECT_FALSE(ReadWithMutagen(path).at("TIT2").empty());
}

TEST_F(SongInfoTest, SaveChangesOnlyWhatThePanelEdited)
{
    struct TCase
    {
        const char* name;
        TTagger tagger;
        int version;
        bool japaneseComment;
        bool editLyricist; // else saved as shown
    } cases[] = {
        { "MutagenV23", TTagger::Mutagen, 3, false, false },
        { "EyeD3V23", TTagger::EyeD3, 3, false, false },
        // The reader does not read these: the panel shows the song's name in their place.
        { "MutagenV24", TTagger::Mutagen, 4, false, false },
        { "EyeD3V24", TTagger::EyeD3, 4, false, false },
        { "JapaneseCommentAndLyricistEdited", TTagger::Mutagen, 3, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path made = folder / "made.mp3";
        WriteBytes(made, Mp3Bytes());
        // Tags the file the way a peer tagger would, in ID3v2.3 or v2.4, optionally with a
        // Japanese comment.
        ASSERT_TRUE(TagLikeAPeer(made, c.tagger, c.version, c.japaneseComment));
        const std::string original = ReadBytes(made);
        const std::vector<std::string> before = MutagenView(made);

        host.rows.clear();
        // Cleared so each case loads its file and is never skipped as already shown.
        info.LastShownSongName.clear();
        const std::string path = AddSong(std::string("Singer / ") + c.name, original);
        info.ShowSongInfo(1);
        if (c.editLyricist) {
            EXPECT_EQ(info.Fields.Comment, "A plain comment");
            info.Fields.Lyrcist = "Words";
        }
        answerer.AnswerWhen(kSaveQuestion, platform::kIdOk);
        ASSERT_TRUE(info.SaveSongInfo());
        // Unedited fields must leave the file byte-for-byte as it was, even for v2.4 tags that the
        // reader does not read.
        if (!c.editLyricist) {
            EXPECT_EQ(ReadBytes(path), original);
            continue;
        }
        // The comment the panel showed is the one replaced: no stale comment stays beside it.
        std::vector<std::string> expected = before;
        // Expected after a lyricist edit: every COMM::jpn frame is gone and one English comment
        // holds the info keys L and T.
        std::erase_if(
            expected, [](const std::string& line) { return line.starts_with("COMM::jpn "); });
        expected.push_back("COMM::eng [('lang', \"'eng'\"), ('desc', \"''\"), ('text', "
                           "\"['L=Words T=Album']\")]");
        // Sorted before comparing; the equality needs MutagenView's lines in the same sorted
        // order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(MutagenView(path), expected);
    }
}
