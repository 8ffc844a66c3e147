/*
 * Tests the media items and playlists, then MediaPlayer's view of the drives. Items keep their
 * attributes in insertion order and look them up by exact name. Playlists return null for
 * out-of-range indexes. The player lists one CD-ROM per drive of a virtual DriveTable, lettered
 * from D:. It calls the lookup callback with a disc's table of contents only when Playlist() is
 * first asked for, and it reuses that result afterwards. A drive without a disc, or a failing
 * callback, yields a result with no playlist and an error text.
 */
#include "platform/mediaplayer/mediaplayer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mediaplayer/discid.h"
#include "platform/mediaplayer/musicbrainzanswer.h"
#include "tests/drives/discfolder.h"

namespace {

// The INDEX times are minutes:seconds:frames at 75 frames a second, so the tracks start at sectors
// 0, 75 and 150.
const char* const kThreeTracks = "FILE \"disc.bin\" BINARY\n"
                                 "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"
                                 "TRACK 03 AUDIO\nINDEX 01 00:02:00\n";

TEST(MediaItemTest, AttributesKeepTheirOrderAndAreFoundByExactName)
{
    platform::MediaItem item("Song");
    item.AddAttribute("Artist", "A");
    item.AddAttribute("ReleaseDate", "2001");
    // A duplicate name is stored as a third attribute, but ItemInfo returns the first value, "A".
    item.AddAttribute("Artist", "second");
    EXPECT_EQ(item.Name(), "Song");
    ASSERT_EQ(item.AttributeCount(), 3);
    EXPECT_EQ(item.AttributeName(0), "Artist");
    EXPECT_EQ(item.AttributeName(1), "ReleaseDate");
    // Indexes outside 0..count-1, negative ones included, give an empty name.
    EXPECT_EQ(item.AttributeName(3), "");
    EXPECT_EQ(item.AttributeName(-1), "");
    EXPECT_EQ(item.ItemInfo("Artist"), "A");
    // Lookup is case-sensitive, and a missing name gives an empty string just like a name stored
    // with no value.
    EXPECT_EQ(item.ItemInfo("artist"), "");
    EXPECT_EQ(item.ItemInfo("Genre"), "");
    EXPECT_TRUE(item.HasAttribute("ReleaseDate"));
    EXPECT_FALSE(item.HasAttribute("Genre"));

    platform::MediaPlaylist playlist("Album");
    playlist.Append(item);
    EXPECT_EQ(playlist.Count(), 1);
    EXPECT_EQ(playlist.Item(0)->Name(), "Song");
    // Out-of-range positions return nullptr rather than throwing.
    EXPECT_EQ(playlist.Item(1), nullptr);
    EXPECT_EQ(playlist.Item(-1), nullptr);
}

TEST(MediaPlayerTest, CdRomsAreTheDrivesInLetterOrderAndLookUpTheirDiscOnce)
{
    DiscFolder first(kThreeTracks, 300);
    TempFolder empty; // a drive without a disc
    // Drive letters follow the order of the folders, so the disc folder is D: and the empty folder
    // is E:.
    auto table = platform::DriveTable::CreateVirtual({ first.Path(), empty.Path() });

    std::vector<std::string> asked;
    // The callback records the TOC text it was asked for, so the test can count lookups and check
    // what the player read from the disc.
    platform::MediaPlayer player(*table, [&](const platform::DiscToc& toc) {
        const auto disc = platform::ComputeDiscIdentity(toc);
        asked.push_back(disc ? disc->toc : "none");
        return platform::PlaylistResult { platform::MediaPlaylist("Looked up"), {} };
    });

    ASSERT_EQ(player.CdRomCount(), 2);
    EXPECT_EQ(player.CdRom(0)->DriveSpecifier(), "D:");
    EXPECT_EQ(player.CdRom(1)->DriveSpecifier(), "E:");
    EXPECT_EQ(player.CdRom(2), nullptr);
    // Constructing the player and listing its drives must not read any disc.
    EXPECT_TRUE(asked.empty()); // nothing is looked up before a playlist is wanted

    const platform::PlaylistResult& result = player.CdRom(0)->Playlist();
    ASSERT_TRUE(result.playlist.has_value());
    EXPECT_EQ(result.playlist->Name(), "Looked up");
    // This second call must return the stored result. The expected text has lead-out 300 + 150 =
    // 450.
    player.CdRom(0)->Playlist();
    EXPECT_EQ(asked, (std::vector<std::string> { "1 3 450 150 225 300" }));

    // The empty drive never reaches the callback, which is why asked still has one entry below.
    const platform::PlaylistResult& none = player.CdRom(1)->Playlist();
    EXPECT_FALSE(none.playlist.has_value());
    EXPECT_NE(none.error.find("E:"), std::string::npos) << none.error;
    EXPECT_EQ(asked.size(), 1u);
}

TEST(MediaPlayerTest, FailedLookupIsReported)
{
    DiscFolder disc(kThreeTracks, 300);
    auto table = platform::DriveTable::CreateVirtual({ disc.Path() });
    // A failed callback result is passed through unchanged, error text included.
    platform::MediaPlayer player(*table, [](const platform::DiscToc&) {
        return platform::PlaylistResult { std::nullopt, "no connection" };
    });
    ASSERT_EQ(player.CdRomCount(), 1);
    EXPECT_FALSE(player.CdRom(0)->Playlist().playlist.has_value());
    EXPECT_EQ(player.CdRom(0)->Playlist().error, "no connection");
}

} // namespace
