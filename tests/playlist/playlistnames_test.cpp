// The playlist's name and text rules without a window: extensions, hand-off tokens, playlist
// lines, the shuffle, relative entries, the proposed file name and the playlist folder.

#include <set>

#include <gtest/gtest.h>

#include "ruvobox/playlist/playlistnames.h"

using namespace ruvobox;

namespace {

TEST(PlaylistNames, ExtensionsDecideSongsPlaylistsAndMusicNames)
{
    // Each row pairs a path with the music flag and entry kind that the two name checks must
    // report for it.
    struct Case
    {
        const char* name;
        bool music;
        TEntryKind kind;
    };
    // The rows expect the extension to be matched without regard to case, accept the short forms
    // .mp, .w and .t, and reject .fla, .mp4 and .m4b. A dot in a folder name does not count as an
    // extension, and a backslash path is read like a slash path.
    const Case cases[] = {
        { "/m/a.wav", true, TEntryKind::Song },
        { "/m/a.MP3", true, TEntryKind::Song },
        { "/m/a.Wav", true, TEntryKind::Song },
        { "/m/a.mp", true, TEntryKind::Song },
        { "/m/a.w", true, TEntryKind::Song },
        { "/m/list.TXT", false, TEntryKind::Playlist },
        { "/m/list.t", false, TEntryKind::Playlist },
        { "/m/a.ogg", true, TEntryKind::Song },
        { "/m/a.FLAC", true, TEntryKind::Song },
        { "/m/a.opus", true, TEntryKind::Song },
        { "/m/a.m4a", true, TEntryKind::Song },
        { "/m/a.fla", false, TEntryKind::Other },
        { "/m/a.mp4", false, TEntryKind::Other },
        { "/m/a.m4b", false, TEntryKind::Other },
        { "/m/a.p3", false, TEntryKind::Other },
        { "/m/noext", false, TEntryKind::Other },
        { "/m.mp3/noext", false, TEntryKind::Other },
        { "", false, TEntryKind::Other },
        { "D:\\Music\\b.mp3", true, TEntryKind::Song },
    };
    for (const Case& c : cases) {
        // The trace labels any failure with the path of its row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsMusicFileName(c.name), c.music);
        EXPECT_EQ(EntryKindOf(c.name), c.kind);
    }
}

TEST(PlaylistNames, SongNameIsTheFileNameWithoutFolderAndExtension)
{
    EXPECT_EQ(SongNameOf("/music/x/My Song.mp3"), "My Song");
    // Only the last extension is cut, so "a.b.wav" keeps "a.b", and a backslash ends the folder
    // part just as a slash does.
    EXPECT_EQ(SongNameOf("..\\x\\a.b.wav"), "a.b");
    EXPECT_EQ(SongNameOf("D:\\Music\\c.wav"), "c");
    // A name without an extension is returned whole.
    EXPECT_EQ(SongNameOf("/music/plain"), "plain");
}

TEST(PlaylistNames, HandOffTokensSplitAtBlanksAndKeepQuotedBlanks)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<std::string> tokens;
    };
    // A quote keeps blanks inside one token. An unterminated quote drops everything from that
    // quote on, and an empty quoted pair still yields an empty token. Tabs separate tokens like
    // spaces.
    const Case cases[] = {
        { "program and quoted song", "/opt/R \"/m/a b.mp3\" /m/c.wav /m/l.txt",
            { "/opt/R", "/m/a b.mp3", "/m/c.wav", "/m/l.txt" } },
        { "surrounding and repeated blanks", "  a.mp3    b.mp3  ", { "a.mp3", "b.mp3" } },
        { "unterminated quote ends the text", "a.mp3 \"b c.mp3 d.mp3", { "a.mp3" } },
        { "quote right after a token", "a.mp3 \"\" b.mp3", { "a.mp3", "", "b.mp3" } },
        { "only blanks", "   ", {} },
        { "tab separates", "a.mp3\tb.mp3", { "a.mp3", "b.mp3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandOffTokens(c.text), c.tokens);
    }
}

TEST(PlaylistNames, LinesEndAtCrLfOrCrLf)
{
    // A CR LF pair, a lone CR and a lone LF each end one line.
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (std::vector<std::string> { "a", "b", "c", "d" }));
    // A blank line between two terminators is kept, but a final terminator adds no empty line
    // after it.
    EXPECT_EQ(SplitLines("a\r\n\r\nb\r\n"), (std::vector<std::string> { "a", "", "b" }));
    // LF followed by CR is two endings, so an empty line lies between them and the leading blank
    // of " b" survives.
    EXPECT_EQ(SplitLines("a\n\r b"), (std::vector<std::string> { "a", "", " b" }));
    // Empty text gives no lines at all, not one empty line.
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(PlaylistNames, ShuffleSwapsByTheDrawnOrderAndNeverDrawsTheTopEntry)
{
    // Draws the largest allowed number each time: c = b - 2 (0 for b = 1).
    std::vector<int> spans;
    // The lambda records each span it is asked for, so the test can check how many draws are made
    // and their ranges.
    TRandomSource largest = [&spans](int n) {
        spans.push_back(n);
        return n - 1;
    };
    std::vector<std::string> names { "a", "b", "c", "d" };
    std::vector<std::string> order;
    ShuffleNames(names, order, largest);
    // b = 3 draws from 0..1, b = 2 from 0..0; b = 1 takes 0 without a draw.
    EXPECT_EQ(spans, (std::vector<int> { 2, 1 }));
    // order 1,2,3,4 -> swap(3,1) 1,4,3,2 -> swap(2,0) 3,4,1,2 -> swap(1,0) 4,3,1,2
    EXPECT_EQ(order, (std::vector<std::string> { "4", "3", "1", "2" }));
    // Swapping in place position by position: i0<->3, i1<->2, i2<->0, i3<->1.
    EXPECT_EQ(names, (std::vector<std::string> { "b", "a", "d", "c" }));

    // An empty name list leaves the order vector as the previous call left it, so its size is
    // still 4.
    std::vector<std::string> none;
    ShuffleNames(none, order, largest);
    EXPECT_EQ(order.size(), 4u);
}

TEST(PlaylistNames, ShuffleKeepsEveryName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back(std::to_string(i));
    std::vector<std::string> order;
    // The clock-seeded source gives real draws. The set size proves no name was lost or
    // duplicated, and the order has one entry per name.
    ShuffleNames(names, order, ClockSeededRandom());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 200u);
    EXPECT_EQ(order.size(), 200u);
}

TEST(PlaylistNames, PlaylistTextIsRelativeToTheProgramFolderWithCrLf)
{
    // Entries under the program folder become relative with slashes, and entries outside it climb
    // with "../". The drive-letter path matches no folder prefix and is written unchanged.
    const std::string text = PlaylistFileText(
        { "/opt/app/a.mp3", "/opt/app/sub/b.wav", "/opt/other/c.mp3", "/d.mp3", "D:\\e.mp3" },
        "/opt/app/");
    // Every line, including the last, ends with CR LF.
    EXPECT_EQ(text, "a.mp3\r\nsub/b.wav\r\n../other/c.mp3\r\n../../d.mp3\r\nD:\\e.mp3\r\n");
}

TEST(PlaylistNames, ProposedNameTakesTheFirstFreeOfTheDatedSeries)
{
    std::set<std::string> taken;
    // The check consults the taken set, so the test decides which paths count as present.
    auto exists = [&taken](const std::string& path) { return taken.count(path) > 0; };
    const char* expected[] = { "/p/MyPlayList20240131.txt", "/p/MyPlayList20240131(2).txt",
        "/p/MyPlayList20240131(3).txt", "/p/MyPlayList20240131(4).txt" };
    // Each proposal is marked taken, so the next call must move on. The first name has no suffix,
    // and numbering then starts at (2).
    for (const char* e : expected) {
        const std::string proposed = ProposePlaylistPath("/p/", "20240131", exists);
        EXPECT_EQ(proposed, e);
        taken.insert(proposed);
    }
    // A gap is filled first.
    taken.erase("/p/MyPlayList20240131(2).txt");
    // The lowest free number is chosen, not the one after the highest. A folder without a trailing
    // slash still gets one.
    EXPECT_EQ(ProposePlaylistPath("/p", "20240131", exists), "/p/MyPlayList20240131(2).txt");
}

TEST(PlaylistNames, PlaylistFolderFromTheSetting)
{
    struct Case
    {
        const char* setting;
        const char* folder;
    };
    // An empty setting selects PlayList under the program folder, while a setting of only blanks
    // trims to the program folder itself. Surrounding blanks are trimmed, a relative setting is
    // joined to the program folder, an absolute one is kept, and each result ends with a slash.
    const Case cases[] = {
        { "", "/opt/app/PlayList/" },
        { "playlist", "/opt/app/playlist/" },
        { " lists/mine ", "/opt/app/lists/mine/" },
        { "  /srv/lists ", "/srv/lists/" },
        { "   ", "/opt/app/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ResolvePlaylistFolder(c.setting, "/opt/app/"), c.folder);
    }
}

} // namespace
