/*
 * Tests the local CD database helpers. LocalDbPath turns the setting into a file path.
 * SaveToLocalDb writes one section of a CP932 INI file with CRLF lines, and ReadLocalDbEntry fills
 * a TLocalCDDB plus the raw key lines of one section. SplitTrackTitle parses a track line, and
 * ClearLocalDb leaves a .bak in place of the file. Fixture tests work in a fresh temporary folder
 * whose database sits in a LocalCDDB subfolder that does not exist yet, so the first save must
 * create it. Other tests read a checked-in file written on Windows or write damaged files byte for
 * byte; write failures are forced through platform::SetReplaceFaultHook, which TearDown resets.
 */
#include "ruvobox/cdinfo/localdb.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

// Gives the code-page bytes the database code works in, so expected values match what it reads and
// writes; the last test pins one such conversion.
std::string Ansi(const char8_t* utf8)
{
    return platform::Utf8ToAnsi(reinterpret_cast<const char*>(utf8));
}

// Read in binary mode so CR LF pairs compare exactly; a missing file gives an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Binary and truncating, so the file holds exactly the given bytes with its line ends untouched.
void WriteBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LocalDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable
        // std::string.
        std::string pattern = (fs::temp_directory_path() / "cdinfo-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        db = (folder / "LocalCDDB" / "CdPlayer.ini").string();
    }
    void TearDown() override
    {
        platform::SetReplaceFaultHook(nullptr);
        std::error_code ignored;
        // The folder gets full owner rights before removal, whatever a test changed; failures are
        // ignored so cleanup never fails a test.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    // A disc with tracks "Artist n / Title n".
    static TLocalCDDB Disc(int tracks)
    {
        TLocalCDDB disc;
        disc.Album = "Album";
        disc.Artist = "Band";
        disc.Year = "2001";
        disc.Genre = "Rock";
        // The "ID=... M=..." form is what the reader splits into AlbumId and Comment.
        disc.Comment = "ID=a1 M=memo";
        SetTrackCount(disc, tracks);
        for (int n = 0; n < tracks; ++n) {
            disc.Tracks[n].Artist = "Artist " + std::to_string(n);
            disc.Tracks[n].Title = "Title " + std::to_string(n);
        }
        return disc;
    }

    fs::path folder;
    std::string db;
};

// Empty or blank settings mean no database. Relative settings are joined to the base folder with
// backslashes turned into slashes, and absolute ones are kept. Blanks, ideographic ones included,
// are trimmed at both ends.
TEST(LocalDbPath, FollowsTheSetting)
{
    struct Case
    {
        const char* name;
        std::string setting;
        std::string expected;
    };
    const Case cases[] = {
        { "empty: no database", "", "" },
        { "blank: no database", "   ", "" },
        { "default relative with backslash", "LocalCDDB\\CdPlayer.ini",
            "/opt/rb/LocalCDDB/CdPlayer.ini" },
        { "relative, trimmed", "  db/x.ini  ", "/opt/rb/db/x.ini" },
        { "one character", "x", "/opt/rb/x" },
        { "absolute, trimmed", " /var/db/cd.ini ", "/var/db/cd.ini" },
        { "ideographic space trimmed", Ansi(u8"　/var/db/cd.ini　"), "/var/db/cd.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalDbPath(c.setting, "/opt/rb/"), c.expected);
    }
}

// The key order is fixed and values are unquoted. title comes from Album, not Title. numTracks and
// numplay both carry the count, category repeats genre, and a blank line ends the section.
TEST_F(LocalDbTest, NewDatabaseHoldsTheKeysInOrderWithoutQuotesAndCrLf)
{
    TLocalCDDB disc = Disc(2);
    disc.Title = "not stored";
    ASSERT_TRUE(SaveToLocalDb(db, "1700", disc, "2009/05/10 12:34:56"));
    EXPECT_EQ(ReadBytes(db),
        "[1700]\r\n"
        "date=2009/05/10 12:34:56\r\n"
        "entryType=1\r\n"
        "title=Album\r\n"
        "artist=Band\r\n"
        "numTracks=2\r\n"
        "numplay=2\r\n"
        "year=2001\r\n"
        "genre=Rock\r\n"
        "category=Rock\r\n"
        "comment=ID=a1 M=memo\r\n"
        "0=Artist 0 / Title 0\r\n"
        "1=Artist 1 / Title 1\r\n"
        "\r\n");
}

TEST_F(LocalDbTest, CharactersCp932LacksAreStoredAsQuestionMarks)
{
    // The database stays plain CP932, as other programs read it.
    TLocalCDDB disc = Disc(1);
    disc.Album = platform::Utf8ToAnsi("Caf\xC3\xA9 \xE3\x82\xBD");
    disc.Tracks[0].Title = platform::Utf8ToAnsi("\xED\x95\x9C\xEA\xB5\xAD");
    ASSERT_TRUE(SaveToLocalDb(db, "1700", disc, "d"));
    const std::string stored = ReadBytes(db);
    EXPECT_NE(stored.find("title=Caf? \x83\x5C\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("0=Artist 0 / ??\r\n"), std::string::npos) << stored;
    EXPECT_FALSE(platform::HasExtendedCharacters(stored));
}

// Section names match in any case: saved as "ABCD", found as "abcd". title fills both Title and
// Album, and each SongId is MakeSongId of the title with 0.
TEST_F(LocalDbTest, SavedDiscReadsBack)
{
    ASSERT_TRUE(SaveToLocalDb(db, "ABCD", Disc(3), "d"));
    TLocalCDDB read;
    std::string values;
    ReadLocalDbEntry(db, "abcd", read, values);
    EXPECT_EQ(values.substr(0, 28), "date=d\r\nentryType=1\r\ntitle=A");
    EXPECT_EQ(read.Title, "Album");
    EXPECT_EQ(read.Album, "Album");
    EXPECT_EQ(read.Artist, "Band");
    EXPECT_EQ(read.Year, "2001");
    EXPECT_EQ(read.Genre, "Rock");
    EXPECT_EQ(read.AlbumId, "a1");
    EXPECT_EQ(read.Comment, "memo");
    ASSERT_EQ(read.NumTracks, 3);
    ASSERT_EQ(read.Tracks.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(read.Tracks[n].Title, "Title " + std::to_string(n));
        EXPECT_EQ(read.Tracks[n].Artist, "Artist " + std::to_string(n));
        EXPECT_EQ(read.Tracks[n].SongId, MakeSongId(read.Tracks[n].Title, 0));
    }
}

// Reading into an existing record keeps durations it already has. values holds the section's raw
// lines in file order.
TEST_F(LocalDbTest, WindowsWrittenDatabaseReadsCorrectly)
{
    db = RUVOBOX_TEST_DATA_DIR "/cdinfo/sjis_crlf_written_by_windows.ini";
    TLocalCDDB disc;
    SetTrackCount(disc, 3);
    disc.Tracks[2].Duration = 185; // lengths read from the disc stay
    std::string values;
    ReadLocalDbEntry(db, "1700", disc, values);
    EXPECT_TRUE(values.starts_with("date=2009/05/10 12:34:56\r\nentryType=1\r\n"));
    EXPECT_TRUE(values.ends_with("2=" + Ansi(u8"歌手A _/_ 能の曲") + "\r\n"));
    EXPECT_EQ(disc.Title, Ansi(u8"デモ・アルバム表"));
    EXPECT_EQ(disc.Album, Ansi(u8"デモ・アルバム表"));
    EXPECT_EQ(disc.Artist, Ansi(u8"ソフト楽団"));
    EXPECT_EQ(disc.Genre, "J-Pop");
    EXPECT_EQ(disc.AlbumId, "alb01");
    EXPECT_EQ(disc.Lyricist, Ansi(u8"作詞者"));
    EXPECT_EQ(disc.Comment, Ansi(u8"コメント"));
    ASSERT_EQ(disc.NumTracks, 3);
    EXPECT_EQ(disc.Tracks[0].Title, Ansi(u8"表の歌"));
    EXPECT_EQ(disc.Tracks[0].Artist, Ansi(u8"ソフト楽団"));
    EXPECT_EQ(disc.Tracks[1].Title, Ansi(u8"歌手"));
    EXPECT_EQ(disc.Tracks[1].Artist, Ansi(u8"ゲスト"));
    EXPECT_EQ(disc.Tracks[2].Title, Ansi(u8"能の曲"));
    EXPECT_EQ(disc.Tracks[2].Artist, Ansi(u8"歌手A"));
    EXPECT_EQ(disc.Tracks[2].Duration, 185);
    EXPECT_EQ(disc.Tracks[2].SongId, MakeSongId(Ansi(u8"能の曲"), 0));

    TLocalCDDB second;
    ReadLocalDbEntry(db, "2a3f19", second, values);
    EXPECT_EQ(second.AlbumId, "x2"); // the comment was stored in double quotes
    EXPECT_EQ(second.Comment, "two");
    EXPECT_EQ(second.Year, "");
}

// This entry describes one song: the record shrinks to one track, the earlier duration is dropped,
// and the track's fields come from the entry's title and comment.
TEST_F(LocalDbTest, SongEntryFillsOneTrackFromTitleAndComment)
{
    db = RUVOBOX_TEST_DATA_DIR "/cdinfo/sjis_crlf_written_by_windows.ini";
    TLocalCDDB song;
    SetTrackCount(song, 4);
    song.Tracks[0].Duration = 99;
    std::string values;
    ReadLocalDbEntry(db, "N697D00697D697D00", song, values);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(song.Genre, "Rock"); // "category" is empty
    EXPECT_EQ(song.Album, Ansi(u8"アルバム"));
    ASSERT_EQ(song.NumTracks, 1);
    ASSERT_EQ(song.Tracks.size(), 1u);
    const TCdTrack& track = song.Tracks[0];
    EXPECT_EQ(track.Title, Ansi(u8"単曲"));
    EXPECT_EQ(track.Artist, Ansi(u8"歌い手"));
    EXPECT_EQ(track.Genre, "Rock");
    EXPECT_EQ(track.Lyricist, Ansi(u8"詞"));
    EXPECT_EQ(track.Composer, Ansi(u8"曲"));
    EXPECT_EQ(track.Arranger, Ansi(u8"編"));
    EXPECT_EQ(track.Band, Ansi(u8"楽団"));
    EXPECT_EQ(track.Comment, Ansi(u8"メモ"));
    EXPECT_EQ(track.SongId, "");
    EXPECT_EQ(track.Duration, 0);
}

// Only the target section is replaced; keys the new disc does not write (here "1") keep their old
// lines, and all other bytes stay as they were.
TEST_F(LocalDbTest, WritingOneEntryLeavesEveryOtherSectionByteForByte)
{
    const std::string original
        = ReadBytes(RUVOBOX_TEST_DATA_DIR "/cdinfo/sjis_crlf_written_by_windows.ini");
    fs::create_directories(fs::path(db).parent_path());
    WriteBytes(db, original);

    TLocalCDDB disc = Disc(1);
    disc.Album = Ansi(u8"新しい表題");
    ASSERT_TRUE(SaveToLocalDb(db, "2A3F19", disc, "2024/01/02 03:04:05"));

    const size_t begin = original.find("[2A3F19]");
    const size_t end = original.find("[ABCDEF01]");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string expectedSection = "[2A3F19]\r\n"
                                        "date=2024/01/02 03:04:05\r\n"
                                        "entryType=1\r\n"
                                        "title="
        + Ansi(u8"新しい表題")
        + "\r\n"
          "artist=Band\r\n"
          "numTracks=1\r\n"
          "numplay=1\r\n"
          "year=2001\r\n"
          "genre=Rock\r\n"
          "category=Rock\r\n"
          "comment=ID=a1 M=memo\r\n"
          "0=Artist 0 / Title 0\r\n"
          "1=Second / Closing\r\n" // a track key of the longer entry stays
          "\r\n";
    EXPECT_EQ(ReadBytes(db), original.substr(0, begin) + expectedSection + original.substr(end));
}

// Keys 3 and 4 of the longer entry remain in the file, but numplay=3 limits what is read back to
// three tracks.
TEST_F(LocalDbTest, ShorterDiscOverLongerEntryKeepsOldKeysButReadsItsOwnCount)
{
    ASSERT_TRUE(SaveToLocalDb(db, "ABCD", Disc(5), "d"));
    ASSERT_TRUE(SaveToLocalDb(db, "ABCD", Disc(3), "d"));
    const std::string bytes = ReadBytes(db);
    EXPECT_NE(bytes.find("3=Artist 3 / Title 3\r\n4=Artist 4 / Title 4\r\n"), std::string::npos);
    TLocalCDDB read;
    std::string values;
    ReadLocalDbEntry(db, "ABCD", read, values);
    EXPECT_EQ(read.NumTracks, 3);
    EXPECT_EQ(read.Tracks.size(), 3u);
}

// Rewriting an existing section keeps its place; a new section is appended after all others.
TEST_F(LocalDbTest, NewSectionGoesToTheEnd)
{
    ASSERT_TRUE(SaveToLocalDb(db, "1111", Disc(1), "d"));
    ASSERT_TRUE(SaveToLocalDb(db, "2222", Disc(1), "d"));
    ASSERT_TRUE(SaveToLocalDb(db, "1111", Disc(1), "e"));
    const std::string bytes = ReadBytes(db);
    EXPECT_LT(bytes.find("[1111]"), bytes.find("[2222]"));
    EXPECT_NE(bytes.find("[1111]\r\ndate=e\r\n"), std::string::npos);
}

// numplay that is missing, negative, beyond 32 bits or not a number reads as 0; above 99 it is
// held to 99; blanks around it are allowed. At least one track slot is always present. A non-empty
// category wins over genre, quotes are stripped, and a T= part of the comment overrides the album.
TEST_F(LocalDbTest, EntryFieldsFromStoredValues)
{
    struct Case
    {
        const char* name;
        std::string lines; // key lines of section 0ABC
        int numTracks;
        std::string genre;
        std::string albumId;
        std::string album;
        std::string comment;
    };
    const Case cases[] = {
        { "no numplay: found, no track", "title=T\r\n", 0, "", "", "T", "" },
        { "negative numplay", "title=T\r\nnumplay=-5\r\n", 0, "", "", "T", "" },
        { "numplay beyond 32 bits", "title=T\r\nnumplay=9999999999\r\n", 0, "", "", "T", "" },
        { "numplay not a number", "title=T\r\nnumplay=3x\r\n", 0, "", "", "T", "" },
        { "numplay beyond a disc", "title=T\r\nnumplay=5000\r\n", 99, "", "", "T", "" },
        { "numplay with blanks", "title=T\r\nnumplay= 2 \r\n", 2, "", "", "T", "" },
        { "empty category falls back to genre", "genre=G\r\ncategory=\r\n", 0, "G", "", "", "" },
        { "category wins", "genre=G\r\ncategory=C\r\n", 0, "C", "", "", "" },
        { "info key comment", "title=T\r\ncomment=ID=x9 M=hello\r\n", 0, "", "x9", "T", "hello" },
        { "plain comment gives no comment", "title=T\r\ncomment=just words\r\n", 0, "", "", "T",
            "" },
        { "quoted comment", "title=T\r\ncomment=\"ID=x9 M=hello\"\r\n", 0, "", "x9", "T", "hello" },
        { "single quotes inside double", "comment=\"'T=al'\"\r\n", 0, "", "", "al", "" },
        { "album from comment", "title=T\r\ncomment=T=Other\r\n", 0, "", "", "Other", "" },
        { "keys in other case, blanks around", "TITLE = T \r\nNumPlay=1\r\n0=a / b\r\n", 1, "", "",
            "T", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(fs::path(db).parent_path());
        // Each case rewrites the whole file with only section 0ABC, so cases cannot affect each
        // other.
        WriteBytes(db, "[0ABC]\r\n" + c.lines + "\r\n");
        TLocalCDDB disc;
        disc.Comment = "old comment";
        disc.Album = "old album";
        std::string values;
        ReadLocalDbEntry(db, "0ABC", disc, values);
        EXPECT_FALSE(values.empty());
        EXPECT_EQ(disc.NumTracks, c.numTracks);
        EXPECT_EQ(disc.Tracks.size(), static_cast<size_t>(std::max(c.numTracks, 1)));
        EXPECT_EQ(disc.Genre, c.genre);
        EXPECT_EQ(disc.AlbumId, c.albumId);
        EXPECT_EQ(disc.Album, c.album);
        EXPECT_EQ(disc.Comment, c.comment);
    }
}

// "Artist / Title" and "Artist _/_ Title" put the artist first. "Title (Artist)" puts it last,
// taking the first open and last close bracket and keeping the blank before it. Without a marker
// the whole text is the title and the disc artist is used. Double-byte characters are stepped over
// whole, so their trail bytes are never read as markers.
TEST(SplitTrackTitle, SplitsTitleAndArtist)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string title;
        std::string artist;
    };
    const Case cases[] = {
        { "brackets keep the blank", "Song (Singer)", "Song ", "Singer" },
        { "first open bracket, last close", "A (b) (c)", "A ", "b) (c" },
        { "full-width brackets", Ansi(u8"歌（歌手）"), Ansi(u8"歌"), Ansi(u8"歌手") },
        { "underscore slash", "Singer _/_ Song", "Song", "Singer" },
        { "tight underscore slash", "Singer_/_Song", "Song", "Singer" },
        { "slash", "Singer / Song", "Song", "Singer" },
        { "ideographic blanks trimmed", Ansi(u8"　歌手 / 　曲　"), Ansi(u8"曲"), Ansi(u8"歌手") },
        { "plain title", "Only Title", "Only Title", "Disc Artist" },
        { "empty", "", "", "Disc Artist" },
        { "bracket not at the end", "Song (live) edit", "Song (live) edit", "Disc Artist" },
        { "slash without blanks", "AC/DC", "AC/DC", "Disc Artist" },
        // ダ is 0x83 0x5F: its trail byte is "_", which must not start a "_/_".
        { "trail byte underscore", Ansi(u8"ダ/_x"), Ansi(u8"ダ/_x"), "Disc Artist" },
        // メ is 0x83 0x81: with "i" after it the bytes 0x81 0x69 are not a full-width "(".
        { "trail byte 0x81", Ansi(u8"メi)"), Ansi(u8"メi)"), "Disc Artist" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start as "x", so each case proves both were written, even when empty.
        std::string title = "x", artist = "x";
        SplitTrackTitle(c.text, "Disc Artist", title, artist);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(artist, c.artist);
    }
}

// A missing track key gives an empty title, the disc artist and no SongId, while later tracks
// still read.
TEST_F(LocalDbTest, MissingTrackKeyGivesEmptyTitleAndDiscArtist)
{
    fs::create_directories(fs::path(db).parent_path());
    WriteBytes(db, "[0ABC]\r\nartist=Band\r\nnumplay=3\r\n0=A / x\r\n2=C / z\r\n\r\n");
    TLocalCDDB disc;
    std::string values;
    ReadLocalDbEntry(db, "0ABC", disc, values);
    ASSERT_EQ(disc.NumTracks, 3);
    EXPECT_EQ(disc.Tracks[1].Title, "");
    EXPECT_EQ(disc.Tracks[1].Artist, "Band");
    EXPECT_EQ(disc.Tracks[1].SongId, "");
    EXPECT_EQ(disc.Tracks[2].Title, "z");
}

// No file, a section with no key lines, no such section and no path all leave values empty and the
// record unchanged.
TEST_F(LocalDbTest, AbsentEntryLeavesRecordAlone)
{
    TLocalCDDB disc = Disc(2);
    std::string values = "old";
    ReadLocalDbEntry(db, "1700", disc, values); // no file
    EXPECT_EQ(values, "");

    fs::create_directories(fs::path(db).parent_path());
    WriteBytes(db, "[1700]\r\n; only a remark\r\njunk line\r\n\r\n[1800]\r\ntitle=x\r\n");
    ReadLocalDbEntry(db, "1700", disc, values); // section without key lines
    EXPECT_EQ(values, "");
    ReadLocalDbEntry(db, "1900", disc, values); // no such section
    EXPECT_EQ(values, "");
    ReadLocalDbEntry("", "1800", disc, values); // no database
    EXPECT_EQ(values, "");
    EXPECT_EQ(disc.Album, "Album");
    EXPECT_EQ(disc.NumTracks, 2);
}

// The reader copes with lines outside any section, lines with no "=", lone LF or CR endings, a
// 70000-character line and no final line end; the first duplicate key and the first duplicate
// section win. Saving edits only the first [1700] in place, keeps lines it does not write, and
// ends every line with CR LF.
TEST_F(LocalDbTest, DamagedDatabaseReadsAndWritesWithoutLosingLines)
{
    fs::create_directories(fs::path(db).parent_path());
    const std::string longTitle(70000, 'L');
    WriteBytes(db,
        "stray line before sections\n"
        "[1700]\n"
        "title=first\n"
        "no equals sign here\n"
        "title=second key\n"
        "[1700]\n"
        "title=duplicate section\n"
        "[2000]\r"
        "title="
            + longTitle
            + "\r"
              "numplay=1");
    TLocalCDDB disc;
    std::string values;
    ReadLocalDbEntry(db, "1700", disc, values);
    EXPECT_EQ(disc.Title, "first");
    EXPECT_EQ(values, "title=first\r\ntitle=second key\r\n");
    ReadLocalDbEntry(db, "2000", disc, values);
    EXPECT_EQ(disc.Title, longTitle);
    EXPECT_EQ(disc.NumTracks, 1);

    TLocalCDDB update = Disc(0);
    ASSERT_TRUE(SaveToLocalDb(db, "1700", update, "d"));
    const std::string bytes = ReadBytes(db);
    EXPECT_TRUE(bytes.starts_with("stray line before sections\r\n[1700]\r\ntitle=Album\r\n"
                                  "no equals sign here\r\ntitle=second key\r\n"));
    EXPECT_NE(bytes.find("[1700]\r\ntitle=duplicate section\r\n\r\n[2000]\r\ntitle=" + longTitle
                  + "\r\nnumplay=1\r\n\r\n"),
        std::string::npos);
}

// CR and LF inside values become blanks ("\r\n" gives two), so a value can never start a new key
// or section.
TEST_F(LocalDbTest, LineBreaksInValuesCannotMakeKeysOrSections)
{
    TLocalCDDB disc = Disc(1);
    disc.Album = "x\r\n[9999]\r\nnumplay=50";
    disc.Tracks[0].Title = "a\nb";
    ASSERT_TRUE(SaveToLocalDb(db, "1700", disc, "d"));
    TLocalCDDB read;
    std::string values;
    ReadLocalDbEntry(db, "9999", read, values);
    EXPECT_EQ(values, "");
    ReadLocalDbEntry(db, "1700", read, values);
    EXPECT_EQ(read.Title, "x  [9999]  numplay=50");
    EXPECT_EQ(read.NumTracks, 1);
    EXPECT_EQ(read.Tracks[0].Title, "a b");
}

// An empty path, a blank section name, or a folder that cannot be made because a plain file is in
// the way all return false and write nothing.
TEST_F(LocalDbTest, NothingIsWrittenWithoutPathSectionOrFolder)
{
    EXPECT_FALSE(SaveToLocalDb("", "1700", Disc(1), "d"));
    EXPECT_FALSE(SaveToLocalDb(db, "  ", Disc(1), "d"));
    EXPECT_FALSE(fs::exists(db));

    WriteBytes(folder / "plainfile", "x");
    const std::string blocked = (folder / "plainfile" / "sub" / "CdPlayer.ini").string();
    EXPECT_FALSE(SaveToLocalDb(blocked, "1700", Disc(1), "d"));
    EXPECT_EQ(ReadBytes(folder / "plainfile"), "x");
}

// A read-only file makes the save throw TLocalDbWriteError, and the file keeps its bytes.
TEST_F(LocalDbTest, ReadOnlyDatabaseRaisesAndStaysAsItWas)
{
    ASSERT_TRUE(SaveToLocalDb(db, "1700", Disc(2), "d"));
    const std::string before = ReadBytes(db);
    fs::permissions(db, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
        fs::perm_options::remove);
    EXPECT_THROW(SaveToLocalDb(db, "1700", Disc(1), "e"), TLocalDbWriteError);
    EXPECT_EQ(ReadBytes(db), before);
}

// The hook fails only the chosen step. Whichever of the four steps fails, the save throws, the
// file is unchanged, and the folder still holds just that one file, with no temporary left behind.
TEST_F(LocalDbTest, FailedReplaceRaisesAndLeavesFileAndNoTemporary)
{
    ASSERT_TRUE(SaveToLocalDb(db, "1700", Disc(2), "d"));
    const std::string before = ReadBytes(db);
    for (const platform::ReplaceStep step :
        { platform::ReplaceStep::Open, platform::ReplaceStep::Write, platform::ReplaceStep::Flush,
            platform::ReplaceStep::Rename }) {
        SCOPED_TRACE(static_cast<int>(step));
        platform::SetReplaceFaultHook([step](platform::ReplaceStep s) { return s != step; });
        EXPECT_THROW(SaveToLocalDb(db, "1700", Disc(1), "e"), TLocalDbWriteError);
        platform::SetReplaceFaultHook(nullptr);
        EXPECT_EQ(ReadBytes(db), before);
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
            fs::directory_iterator(fs::path(db).parent_path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

} // namespace

namespace {

TEST(LocalDbCp932Path, FolderWhoseNameEndsInTrailByte5CHoldsTheDatabaseAndItsBackup)
{
    // 表 is 0x95 0x5C: its trail byte is the backslash, which must not split the folder name.
    std::string pattern = (fs::temp_directory_path() / "cdinfo-sjis-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::string folderName = Ansi(u8"表");
    ASSERT_EQ(folderName, "\x95\x5C");
    // The setting uses a backslash, so the path code must treat the folder name as one two-byte
    // character, not as a name ending in a separator.
    const std::string db = LocalDbPath(folderName + "\\CdPlayer.ini", pattern + "/");
    // On disk the folder carries the UTF-8 form of the name.
    const fs::path hostFolder = folder / reinterpret_cast<const char*>(u8"表");

    TLocalCDDB disc;
    disc.Album = Ansi(u8"ソの字");
    SetTrackCount(disc, 1);
    ASSERT_TRUE(SaveToLocalDb(db, "1700", disc, "d"));
    EXPECT_TRUE(fs::exists(hostFolder / "CdPlayer.ini"));
    TLocalCDDB read;
    std::string values;
    ReadLocalDbEntry(db, "1700", read, values);
    EXPECT_EQ(read.Title, Ansi(u8"ソの字"));

    // Clearing removes the database and leaves CdPlayer.bak beside it in the same folder.
    EXPECT_TRUE(ClearLocalDb(db));
    EXPECT_FALSE(fs::exists(hostFolder / "CdPlayer.ini"));
    EXPECT_TRUE(fs::exists(hostFolder / "CdPlayer.bak"));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
