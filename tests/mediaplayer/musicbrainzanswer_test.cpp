/*
 * Builds lookup answers in the JSON shape of the MusicBrainz disc service from small text helpers
 * (Track, Medium, Release, Answer) and checks what platform::PlaylistFromAnswer makes of them for
 * the three-track disc of ThreeTrackDisc. Expected playlists are written with KnownItem,
 * KnownAlbum and UnknownAlbum in the same "name|attribute=value" lines that Render produces, so
 * most rows compare two strings. The cases cover which medium is chosen, how the disc decides the
 * item count, lenient reading of odd fields, CP932 conversion, control characters, long texts,
 * refused answers, and UnknownDiscPlaylist.
 */
#include "platform/mediaplayer/musicbrainzanswer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tests/mediaplayer/testdisc.h"

namespace {

// The TOC attribute that every expected item ends with: "TOC=" followed by ThreeTrackDisc's toc.
// KnownItem and UnknownAlbum both append it last.
const std::string kToc = "TOC=1 3 375 150 225 300";

// One track as the service writes it; length is the JSON text of its length in milliseconds,
// empty for a track without one.
std::string Track(int position, const std::string& title, const std::string& artist,
    const std::string& recordingId, const std::string& length = "1000")
{
    return R"({"id":"t)" + std::to_string(position) + R"(","position":)" + std::to_string(position)
        + R"(,"number":")" + std::to_string(position) + R"(","title":")" + title + "\","
        + (length.empty() ? "" : R"("length":)" + length + ",") + R"("artist-credit":[{"name":")"
        + artist + R"(","joinphrase":"","artist":{"id":"a","name":")" + artist
        + R"("}}],"recording":{"id":")" + recordingId + R"(","title":")" + title + R"("}})";
}

std::string Medium(const std::string& discId, const std::vector<std::string>& tracks)
{
    // The medium has a single disc entry carrying discId, and its track-count is the size of the
    // given list. An empty list therefore gives "tracks":[] with a count of 0.
    std::string text = R"({"position":1,"format":"CD","discs":[{"id":")" + discId
        + R"(","sectors":375}],"track-count":)" + std::to_string(tracks.size()) + R"(,"tracks":[)";
    for (size_t i = 0; i < tracks.size(); ++i)
        text += (i > 0 ? "," : "") + tracks[i];
    return text + "]}";
}

std::string Release(const std::string& title, const std::string& date, const std::string& label,
    const std::vector<std::string>& media)
{
    // Every release has id "r" and the album artist "Album Artist". Its first label-info entry
    // names the given label, and a second entry names "Second Label". Since expected items show
    // only the first label as ReleasedBy, the rows pin that the first label is the one used.
    std::string text = R"({"id":"r","title":")" + title + R"(","date":")" + date
        + R"(","country":"JP","artist-credit":[{"name":"Album Artist","joinphrase":""}],)"
        + R"("label-info":[{"catalog-number":"X-1","label":{"name":")" + label + R"("}},)"
        + R"({"label":{"name":"Second Label"}}],"media":[)";
    for (size_t i = 0; i < media.size(); ++i)
        text += (i > 0 ? "," : "") + media[i];
    return text + "]}";
}

std::string Answer(const std::vector<std::string>& releases)
{
    // The top-level id equals kOurs, which is also ThreeTrackDisc's id. Which medium gets picked
    // is therefore driven only by the disc ids inside the media.
    std::string text = R"({"id":"TestDisc3Tracks.abc_def-gh0-","offset-count":3,"releases":[)";
    for (size_t i = 0; i < releases.size(); ++i)
        text += (i > 0 ? "," : "") + releases[i];
    return text + "]}";
}

std::vector<std::string> ThreeTracks(const std::string& tag)
{
    // The titles are "<tag> One/Two/Three", the recording ids are "rec-<tag>-n" and each length is
    // the default 1000. This matches exactly what KnownAlbum expects for the same tag.
    return { Track(1, tag + " One", "Singer", "rec-" + tag + "-1"),
        Track(2, tag + " Two", "Singer", "rec-" + tag + "-2"),
        Track(3, tag + " Three", "Singer", "rec-" + tag + "-3") };
}

// Three tracks of the given lengths (JSON texts, see Track).
std::vector<std::string> ThreeTracksOfLengths(
    const std::string& tag, const std::vector<std::string>& lengths)
{
    // lengths.at throws std::out_of_range if fewer than three lengths are passed, so a short table
    // row fails loudly instead of reading past the vector.
    return { Track(1, tag + " One", "Singer", "rec-" + tag + "-1", lengths.at(0)),
        Track(2, tag + " Two", "Singer", "rec-" + tag + "-2", lengths.at(1)),
        Track(3, tag + " Three", "Singer", "rec-" + tag + "-3", lengths.at(2)) };
}

// "トラック n" in CP932.
std::string DefaultName(int n) { return platform::Utf8ToAnsi("トラック " + std::to_string(n)); }

std::string KnownItem(const std::string& title, const std::string& date, const std::string& label,
    int position, const std::string& recording, const std::string& artist = "Singer")
{
    // Render writes attributes in the item's own order, so this order (Artist, ReleaseDate,
    // ReleasedBy, OriginalIndex, WMContentID, TOC) is part of what is checked. Rows that expect a
    // Genre attribute write their lines by hand, because it sits between Artist and ReleaseDate.
    return title + "|Artist=" + artist + "|ReleaseDate=" + date + "|ReleasedBy=" + label
        + "|OriginalIndex=" + std::to_string(position) + "|WMContentID=" + recording + "|" + kToc
        + "\n";
}

std::string KnownAlbum(const std::string& album, const std::string& tag, const std::string& date,
    const std::string& label)
{
    // The album line comes first, then the three items of ThreeTracks(tag), all sharing one date
    // and label, with OriginalIndex 1 to 3.
    return album + "\n" + KnownItem(tag + " One", date, label, 1, "rec-" + tag + "-1")
        + KnownItem(tag + " Two", date, label, 2, "rec-" + tag + "-2")
        + KnownItem(tag + " Three", date, label, 3, "rec-" + tag + "-3");
}

// "アルバム情報なし" and "トラック N" in CP932, with the TOC only.
std::string UnknownAlbum()
{
    // The unknown album carries only the TOC attribute on each item, with no artist, date, label
    // or index. This is the expected Render of an unknown three-track disc.
    std::string text = std::string(platform::kUnknownAlbumName) + "\n";
    for (int n = 1; n <= 3; ++n)
        text += platform::Utf8ToAnsi("トラック " + std::to_string(n)) + "|" + kToc + "\n";
    return text;
}

// kOurs matches the disc's id, so a medium carrying it is an exact match.
const std::string kOurs = "TestDisc3Tracks.abc_def-gh0-";
// kOther is the same length as kOurs but differs from it, so a medium carrying it can only be
// chosen by the fuzzy track-count and length rules.
const std::string kOther = "OtherDiscId000000000000000-";

// One table row. The name goes to SCOPED_TRACE, so a failure message states which row broke.
struct MappingCase
{
    const char* name;
    std::string answer;
    std::string expected; // Render() of the playlist
};

TEST(MusicBrainzAnswerTest, PicksTheMediumOfTheDisc)
{
    // The rows pin the choice order. An exact disc id anywhere in the answer wins, and among
    // several exact ids the first in answer order wins. Failing that, the first medium whose track
    // count equals the disc's and whose lengths are each within 2000 ms of the disc's 1000 ms per
    // track is taken. Worked numbers: 3000 is 2000 off, 0 is 1000 off and 1999.5 is 999.5 off, so
    // that medium is accepted; 3001 is 2001 off and is refused. A missing or non-number length
    // refuses a fuzzy medium, but never an exact one.
    const std::vector<MappingCase> cases = {
        { "one release, one medium",
            Answer(
                { Release("Album", "2001-02-03", "Label", { Medium(kOurs, ThreeTracks("A")) }) }),
            KnownAlbum("Album", "A", "2001-02-03", "Label") },
        { "our disc is the second medium of a set",
            Answer({ Release("Set", "1999", "Label",
                { Medium(kOther, ThreeTracks("First")), Medium(kOurs, ThreeTracks("Second")) }) }),
            KnownAlbum("Set", "Second", "1999", "Label") },
        { "an exact id in a later release wins over a fitting medium before it",
            Answer({ Release("Fuzzy", "2010", "L1", { Medium(kOther, ThreeTracks("F")) }),
                Release("Exact", "2011-05", "L2", { Medium(kOurs, ThreeTracks("E")) }) }),
            KnownAlbum("Exact", "E", "2011-05", "L2") },
        { "several releases with the id: the first in answer order",
            Answer({ Release("Original", "1980", "Old", { Medium(kOurs, ThreeTracks("O")) }),
                Release("Reissue", "2005", "New", { Medium(kOurs, ThreeTracks("R")) }) }),
            KnownAlbum("Original", "O", "1980", "Old") },
        { "a fuzzy answer: the first medium with as many tracks",
            Answer({ Release("Two tracks", "2000", "L",
                         { Medium(kOther, { Track(1, "x", "s", "r") }) }),
                Release("Fits", "2002", "L3",
                    { Medium(kOther, { Track(1, "y", "s", "r") }),
                        Medium(kOther, ThreeTracks("Fit")) }) }),
            KnownAlbum("Fits", "Fit", "2002", "L3") },
        { "a fuzzy answer whose lengths are all within 2 s of the disc's",
            Answer({ Release("Close", "2002", "L3",
                { Medium(kOther, ThreeTracksOfLengths("C", { "3000", "0", "1999.5" })) }) }),
            KnownAlbum("Close", "C", "2002", "L3") },
        { "a fuzzy answer with one track 2 s and 1 ms off: the unknown disc",
            Answer({ Release("Other album", "2002", "L3",
                { Medium(kOther, ThreeTracksOfLengths("O", { "1000", "3001", "1000" })) }) }),
            UnknownAlbum() },
        { "a fuzzy answer with a track without a length: the unknown disc",
            Answer({ Release("Unsure", "2002", "L3",
                { Medium(kOther, ThreeTracksOfLengths("U", { "1000", "", "1000" })) }) }),
            UnknownAlbum() },
        { "a fuzzy answer with a length that is no number: the unknown disc",
            Answer({ Release("Unsure", "2002", "L3",
                { Medium(kOther, ThreeTracksOfLengths("U", { "1000", "null", "\"1000\"" })) }) }),
            UnknownAlbum() },
        { "a fuzzy answer: the first medium with the disc's lengths, not the first as long",
            Answer({ Release("Same count", "2000", "L",
                         { Medium(kOther, ThreeTracksOfLengths("S", { "1000", "1000", "9000" })) }),
                Release("Same lengths", "2002", "L3", { Medium(kOther, ThreeTracks("Fit")) }) }),
            KnownAlbum("Same lengths", "Fit", "2002", "L3") },
        { "our disc id is taken whatever its lengths",
            Answer({ Release("Ours", "2002", "L3",
                { Medium(kOurs, ThreeTracksOfLengths("E", { "90000", "", "null" })) }) }),
            KnownAlbum("Ours", "E", "2002", "L3") },
        { "nothing fits: the unknown disc",
            Answer({ Release(
                "Two tracks", "2000", "L", { Medium(kOther, { Track(1, "x", "s", "r") }) }) }),
            UnknownAlbum() },
        { "no release at all: the unknown disc", Answer({}), UnknownAlbum() },
        { "a release without media: the unknown disc", R"({"releases":[{"title":"T"}]})",
            UnknownAlbum() },
    };
    for (const MappingCase& c : cases) {
        // SCOPED_TRACE adds the row's name to every failure reported inside this loop iteration.
        SCOPED_TRACE(c.name);
        std::string error;
        auto playlist = platform::PlaylistFromAnswer(c.answer, ThreeTrackDisc(), &error);
        // ASSERT_TRUE returns from the whole test function, so a row that yields no playlist stops
        // the later rows from running. The error text is printed with it.
        ASSERT_TRUE(playlist.has_value()) << error;
        EXPECT_EQ(Render(*playlist), c.expected);
    }
}

// The items follow the disc's audioTrackCount of 3, not the medium. Tracks the medium lacks are
// filled in, and tracks beyond the disc are dropped.
TEST(MusicBrainzAnswerTest, TheDiscsTocDecidesHowManyItemsThereAre)
{
    // A track the medium does not name: the release's artist, date and label, its place.
    auto defaultItem = [](int n) {
        // A filled-in item takes the release's artist, date and label, its place as OriginalIndex,
        // and an empty WMContentID.
        return DefaultName(n)
            + "|Artist=Album Artist|ReleaseDate=2001|ReleasedBy=Label|OriginalIndex="
            + std::to_string(n) + "|WMContentID=|" + kToc + "\n";
    };
    const std::vector<MappingCase> cases = {
        { "no tracks", Answer({ Release("Album", "2001", "Label", { Medium(kOurs, {}) }) }),
            "Album\n" + defaultItem(1) + defaultItem(2) + defaultItem(3) },
        { "fewer tracks than the disc",
            Answer({ Release("Album", "2001", "Label",
                { Medium(kOurs, { Track(1, "A One", "Singer", "rec-A-1") }) }) }),
            "Album\n" + KnownItem("A One", "2001", "Label", 1, "rec-A-1") + defaultItem(2)
                + defaultItem(3) },
        { "blank titles, also of ideographic spaces",
            Answer({ Release("Album", "2001", "Label",
                { Medium(kOurs,
                    { Track(1, "A One", "Singer", "rec-A-1"), Track(2, " \\t ", "Singer", "rec-A-2"),
                        Track(3, "\u3000", "Singer", "rec-A-3") }) }) }),
            "Album\n" + KnownItem("A One", "2001", "Label", 1, "rec-A-1")
                + KnownItem(DefaultName(2), "2001", "Label", 2, "rec-A-2")
                + KnownItem(DefaultName(3), "2001", "Label", 3, "rec-A-3") },
        { "more tracks than the disc",
            Answer({ Release("Album", "2001", "Label",
                { Medium(kOurs,
                    { Track(1, "A One", "Singer", "rec-A-1"),
                        Track(2, "A Two", "Singer", "rec-A-2"),
                        Track(3, "A Three", "Singer", "rec-A-3"),
                        Track(4, "A Four", "Singer", "rec-A-4") }) }) }),
            KnownAlbum("Album", "A", "2001", "Label") },
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto playlist = platform::PlaylistFromAnswer(c.answer, ThreeTrackDisc(), &error);
        ASSERT_TRUE(playlist.has_value()) << error;
        EXPECT_EQ(Render(*playlist), c.expected);
    }
}

TEST(MusicBrainzAnswerTest, FieldsMissingOrOfAnotherTypeReadAsEmpty)
{
    // A discs member holding nothing but our id, so every medium in these rows is an exact match
    // and only field reading is tested.
    const std::string disc = R"("discs":[{"id":")" + kOurs + R"("}])";
    // The first row has a track without a position, which gets its place in the list (1 and 3),
    // while a given position of 7 is kept. A missing title falls back to DefaultName, and a
    // missing album title renders as an empty first line. The second row shows the recording's
    // title and artist filling gaps, with the release's "Band" used otherwise, including for an
    // empty credit list. In the third row, non-object tracks such as 3 and "s" still count as
    // items with defaults. In the genre row, a recording genre wins, an absent or empty one falls
    // back to the release's, and Genre is absent when neither exists.
    const std::vector<MappingCase> cases = {
        { "track without anything but its place",
            R"({"releases":[{"media":[{)" + disc
                + R"(,"tracks":[{},{"position":7},{"title":"T"}]}]}]})",
            "\n" + DefaultName(1)
                + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=1|WMContentID=|" + kToc + "\n"
                + DefaultName(2) + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=7|WMContentID=|"
                + kToc + "\nT|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=3|WMContentID=|" + kToc
                + "\n" },
        { "title and artist from the recording, else the release's artist",
            R"({"releases":[{"title":"A","artist-credit":[{"name":"Band"}],"media":[{)" + disc
                + R"(,"tracks":[{"recording":{"id":"r1","title":"From rec","artist-credit":[{"name":"Rec artist"}]}},)"
                + R"({"title":"Own","recording":{"id":"r2"}},{"title":"x","artist-credit":[]}]}]}]})",
            "A\nFrom rec|Artist=Rec artist|ReleaseDate=|ReleasedBy=|OriginalIndex=1|WMContentID=r1|"
                + kToc
                + "\nOwn|Artist=Band|ReleaseDate=|ReleasedBy=|OriginalIndex=2|WMContentID=r2|"
                + kToc + "\nx|Artist=Band|ReleaseDate=|ReleasedBy=|OriginalIndex=3|WMContentID=|"
                + kToc + "\n" },
        { "values of the wrong type",
            R"({"releases":[{"title":5,"date":[1],"label-info":{"label":"x"},"media":[{)" + disc
                + R"(,"tracks":[{"title":null,"position":"2","artist-credit":"Someone","recording":"r"},3,"s"]}]}]})",
            "\n" + DefaultName(1)
                + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=1|WMContentID=|" + kToc + "\n"
                + DefaultName(2) + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=2|WMContentID=|"
                + kToc + "\n" + DefaultName(3)
                + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=3|WMContentID=|" + kToc + "\n" },
        { "media and tracks of the wrong type, releases that are no objects",
            R"({"releases":[7,"x",{"media":{"tracks":[]}},{"media":[{"discs":"x","tracks":{}}]}]})",
            UnknownAlbum() },
        { "credits joined with their join phrases; a credit without a name uses the artist's",
            R"({"releases":[{"title":"J","label-info":[{"label":{}}],"media":[{)" + disc
                + R"(,"tracks":[{"title":"a","artist-credit":[{"name":"A","joinphrase":" feat. "},)"
                + R"({"name":"B","joinphrase":" & "},{"artist":{"name":"C"}}]},{},{}]}]}]})",
            "J\na|Artist=A feat. B & C|ReleaseDate=|ReleasedBy=|OriginalIndex=1|WMContentID=|"
                + kToc + "\n" + DefaultName(2)
                + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=2|WMContentID=|" + kToc + "\n"
                + DefaultName(3) + "|Artist=|ReleaseDate=|ReleasedBy=|OriginalIndex=3|WMContentID=|"
                + kToc + "\n" },
        { "a genre when the answer names one, after the artist",
            R"({"releases":[{"title":"G","genres":[{"name":"rock"}],"media":[{)" + disc
                + R"(,"tracks":[{"title":"a","recording":{"genres":[{"name":"j-pop"}]}},{"title":"b"},{"title":"c","recording":{"genres":[]}}]}]}]})",
            "G\na|Artist=|Genre=j-pop|ReleaseDate=|ReleasedBy=|OriginalIndex=1|WMContentID=|" + kToc
                + "\nb|Artist=|Genre=rock|ReleaseDate=|ReleasedBy=|OriginalIndex=2|WMContentID=|"
                + kToc
                + "\nc|Artist=|Genre=rock|ReleaseDate=|ReleasedBy=|OriginalIndex=3|WMContentID=|"
                + kToc + "\n" },
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Same loop as above: the first row without a playlist ends the test, and every failure
        // names its row.
        auto playlist = platform::PlaylistFromAnswer(c.answer, ThreeTrackDisc(), &error);
        ASSERT_TRUE(playlist.has_value()) << error;
        EXPECT_EQ(Render(*playlist), c.expected);
    }
}

TEST(MusicBrainzAnswerTest, TextsBecomeCp932WithQuestionMarksForWhatItLacks)
{
    const std::string answer = Answer({ Release("夜明けのソ表", "2003", "レーベル",
        { Medium(kOurs,
            { Track(1, "Caf\u00e9 \u266a", "歌手", "r1"), Track(2, "\U0001F600 smile", "S", "r2"),
                Track(3, "普通", "S", "r3") }) }) });
    // Called without an error pointer; only the resulting playlist is checked.
    auto playlist = platform::PlaylistFromAnswer(answer, ThreeTrackDisc());
    ASSERT_TRUE(playlist.has_value());
    EXPECT_EQ(playlist->Name(), platform::Utf8ToAnsi("夜明けのソ表"));
    // The same name as raw CP932 bytes, so this row does not rest only on Utf8ToAnsi agreeing with
    // itself.
    EXPECT_EQ(playlist->Name(), "\x96\xE9\x96\xBE\x82\xAF\x82\xCC\x83\x5C\x95\x5C");
    EXPECT_EQ(playlist->Item(0)->Name(), "Caf? \x81\xF4"); // CP932 has no é, but ♪
    EXPECT_EQ(playlist->Item(0)->ItemInfo("Artist"), platform::Utf8ToAnsi("歌手"));
    EXPECT_EQ(playlist->Item(0)->ItemInfo("ReleasedBy"), platform::Utf8ToAnsi("レーベル"));
    // A character outside the Basic Multilingual Plane, four bytes in UTF-8, becomes a single "?"
    // rather than one per byte.
    EXPECT_EQ(playlist->Item(1)->Name(), "? smile");
    EXPECT_EQ(playlist->Item(2)->Name(), "\x95\x81\x92\xCA");
}

TEST(MusicBrainzAnswerTest, OneBadFieldIsThatFieldMissingNotTheWholeAnswer)
{
    struct Case
    {
        const char* name;
        std::string title; // JSON text of track 1's title, quotes included
        std::string length; // JSON text of its length
        std::string expected; // its name in the playlist
    };
    const Case cases[] = {
        { "invalid utf-8 byte", "\"Caf\xFF bar\"", "1000", "Caf? bar" },
        { "lone surrogate escape", "\"a\\ud800b\"", "1000", "a?b" },
        { "surrogate pair stays", "\"\\ud83d\\ude00 x\"", "1000", "? x" },
        { "number too large", "\"Long\"", "1e999", "Long" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = Answer({ Release("Album", "2003", "L",
            { Medium(kOurs,
                { Track(1, "@TITLE@", "A", "r1"), Track(2, "Two", "A", "r2"),
                    Track(3, "Three", "A", "r3") }) }) });
        // 9 is the size of "\"@TITLE@\"" and 13 is the size of "\"length\":1000". find returns the
        // first match, which is track 1 because Track writes the tracks in order.
        answer.replace(answer.find("\"@TITLE@\""), 9, c.title);
        answer.replace(answer.find("\"length\":1000"), 13, "\"length\":" + c.length);
        std::string error;
        auto playlist = platform::PlaylistFromAnswer(answer, ThreeTrackDisc(), &error);
        ASSERT_TRUE(playlist.has_value()) << error;
        EXPECT_EQ(playlist->Name(), "Album");
        EXPECT_EQ(playlist->Item(0)->Name(), c.expected);
        // Track 3 being intact shows that a bad field in track 1 did not stop reading of the
        // tracks after it.
        EXPECT_EQ(playlist->Item(2)->Name(), "Three");
    }
    // The position is unsigned: the largest one is written as it is, not as -1.
    std::string answer = Answer({ Release("Album", "2003", "L",
        { Medium(kOurs, { Track(1, "One", "A", "r1"), Track(2, "Two", "A", "r2"),
                            Track(3, "Three", "A", "r3") }) }) });
    // The search text includes the id "t1" so that only track 1's position is replaced.
    const std::string first = "\"id\":\"t1\",\"position\":1";
    // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value.
    answer.replace(answer.find(first), first.size(), "\"id\":\"t1\",\"position\":18446744073709551615");
    auto playlist = platform::PlaylistFromAnswer(answer, ThreeTrackDisc());
    ASSERT_TRUE(playlist.has_value());
    EXPECT_EQ(playlist->Item(0)->ItemInfo("OriginalIndex"), "18446744073709551615");
}

TEST(MusicBrainzAnswerTest, LineBreaksAndControlCharactersBecomeBlanks)
{
    // The double backslashes make the JSON carry escapes, so the parser itself produces CR, LF,
    // TAB and NUL.
    const std::string answer = Answer({ Release("Two\\r\\nLines", "2003\\n", "L\\tabel",
        { Medium(kOurs,
            { Track(1, "a\\r\\nNumTracks=99", "x\\u0000y", "r\\n1"),
                Track(2, "b\\u001f\\u007f", "S", "r2"), Track(3, "c", "S", "r3") }) }) });
    auto playlist = platform::PlaylistFromAnswer(answer, ThreeTrackDisc());
    ASSERT_TRUE(playlist.has_value());
    EXPECT_EQ(playlist->Name(), "Two  Lines");
    // Each of "\r" and "\n" becomes one blank, giving two spaces. "NumTracks=99" therefore stays
    // inside the name, where a raw line break would have split it across two of Render's lines.
    EXPECT_EQ(playlist->Item(0)->Name(), "a  NumTracks=99");
    EXPECT_EQ(playlist->Item(0)->ItemInfo("Artist"), "x y");
    EXPECT_EQ(playlist->Item(0)->ItemInfo("ReleaseDate"), "2003 ");
    EXPECT_EQ(playlist->Item(0)->ItemInfo("ReleasedBy"), "L abel");
    EXPECT_EQ(playlist->Item(0)->ItemInfo("WMContentID"), "r 1");
    EXPECT_EQ(playlist->Item(1)->Name(), "b  ");
}

TEST(MusicBrainzAnswerTest, VeryLongTitlesArriveWhole)
{
    const std::string longTitle(5000, 'x');
    std::string longJapanese;
    for (int i = 0; i < 5000; ++i)
        longJapanese += "曲";
    const std::string answer = Answer({ Release(longTitle, "2003", "L",
        { Medium(kOurs,
            { Track(1, longJapanese, std::string(5000, 'a'), "r1"), Track(2, "b", "S", "r2"),
                Track(3, "c", "S", "r3") }) }) });
    auto playlist = platform::PlaylistFromAnswer(answer, ThreeTrackDisc());
    ASSERT_TRUE(playlist.has_value());
    EXPECT_EQ(playlist->Name(), longTitle);
    // Each 曲 is a double-byte character in CP932, so 5000 of them come to 10000 bytes.
    EXPECT_EQ(playlist->Item(0)->Name().size(), 10000u);
    EXPECT_EQ(playlist->Item(0)->ItemInfo("Artist"), std::string(5000, 'a'));
}

TEST(MusicBrainzAnswerTest, AnswersOfAnotherShapeAreRefused)
{
    // Each of these must yield no playlist and a non-empty error: empty or non-JSON text, a
    // truncated document, a top-level array, an object without a "releases" array (error or stub
    // shape), a "releases" that is not a list, and text after the closing brace.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "empty", "" },
        { "not JSON", "<html>busy</html>" },
        { "cut short", R"({"releases":[{"title":"x")" },
        { "an array", "[]" },
        { "no release list", R"({"error":"Not found"})" },
        { "a CD stub", R"({"id":"x","title":"Stub","tracks":[{"title":"a"}]})" },
        { "releases not a list", R"({"releases":{"title":"x"}})" },
        { "trailing garbage", R"({"releases":[]} x)" },
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(platform::PlaylistFromAnswer(answer, ThreeTrackDisc(), &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

TEST(MusicBrainzAnswerTest, UnknownDiscHasOneItemPerAudioTrack)
{
    platform::DiscIdentity disc = ThreeTrackDisc();
    // The count comes from audioTrackCount, not from the three tracks listed in the toc, so 12
    // items are expected.
    disc.audioTrackCount = 12;
    const platform::MediaPlaylist playlist = platform::UnknownDiscPlaylist(disc);
    EXPECT_EQ(playlist.Name(), platform::Utf8ToAnsi("アルバム情報なし"));
    ASSERT_EQ(playlist.Count(), 12);
    EXPECT_EQ(playlist.Item(0)->Name(), platform::Utf8ToAnsi("トラック 1"));
    EXPECT_EQ(playlist.Item(11)->Name(), platform::Utf8ToAnsi("トラック 12"));
    EXPECT_EQ(playlist.Item(11)->AttributeCount(), 1);
    EXPECT_EQ(playlist.Item(11)->AttributeName(0), "TOC");
    // The attribute holds the raw toc text, without the "TOC=" prefix that Render adds.
    EXPECT_EQ(playlist.Item(11)->ItemInfo("TOC"), "1 3 375 150 225 300");
}

} // namespace
