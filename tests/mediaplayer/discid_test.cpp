/*
 * Checks that ComputeDiscIdentity turns a table of contents into its query text, a 28-character id
 * and a count of audio tracks, or into no identity when the table cannot be used. The Toc helper
 * builds tables from start sectors, and each case feeds one to ComputeDiscIdentity and compares
 * the result. Further tests show that a trailing data session leaves the id unchanged and that
 * TocQueryText joins the same numbers with plus signs.
 */
#include "platform/mediaplayer/discid.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A table of contents from (start LBA, is audio) pairs, numbered from first on.
platform::DiscToc Toc(
    int first, const std::vector<std::pair<int32_t, bool>>& tracks, int32_t leadOut)
{
    platform::DiscToc toc;
    toc.firstTrack = first;
    // With an empty track list, lastTrack comes out one below firstTrack, so the "no track" case
    // has first 1 and last 0.
    toc.lastTrack = first + static_cast<int>(tracks.size()) - 1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        platform::TocTrack track;
        track.number = first + static_cast<int>(i);
        track.startLba = tracks[i].first;
        track.isAudio = tracks[i].second;
        track.control = tracks[i].second ? 0 : 4;
        toc.tracks.push_back(track);
    }
    toc.leadOutLba = leadOut;
    return toc;
}

TEST(DiscIdTest, TocTextCountsTheLeadInAndLeavesTheDataSessionOut)
{
    // expectedToc is the space-separated text: first and last track number, lead-out plus 150,
    // then each track start plus 150.
    struct Case
    {
        const char* name;
        platform::DiscToc toc;
        std::optional<std::string> expectedToc; // nullopt: no identity
        int audioTracks = 0;
    };
    // For example, starts 0, 75 and 150 with lead-out 225 give "1 3 375 150 225 300", where 375 =
    // 225 + 150. In the enhanced case the trailing data track is dropped and the lead-out becomes
    // 48750, which is 60000 - 11400 + 150. A leading data track is kept in the text but is not
    // counted among the audio tracks.
    const std::vector<Case> cases = {
        { "three audio tracks", Toc(1, { { 0, true }, { 75, true }, { 150, true } }, 225),
            "1 3 375 150 225 300", 3 },
        { "one track", Toc(1, { { 0, true } }, 4500), "1 1 4650 150", 1 },
        { "enhanced CD: data track after the audio",
            Toc(1, { { 0, true }, { 20000, true }, { 60000, false } }, 90000),
            "1 2 48750 150 20150", 2 },
        { "mixed mode: data track first stays in", Toc(1, { { 0, false }, { 30000, true } }, 50000),
            "1 2 50150 150 30150", 1 },
        { "numbering that does not begin at 1", Toc(3, { { 0, true }, { 100, true } }, 200),
            "3 4 350 150 250", 2 },
        { "no track", Toc(1, {}, 100), std::nullopt },
        { "only a data track", Toc(1, { { 0, false } }, 5000), std::nullopt },
        { "tracks out of order", Toc(1, { { 500, true }, { 100, true } }, 900), std::nullopt },
        { "lead-out before the last track", Toc(1, { { 0, true }, { 900, true } }, 800),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto identity = platform::ComputeDiscIdentity(c.toc);
        // ASSERT ends the whole test on a mismatch, so no later case is checked after a wrong
        // presence of identity.
        ASSERT_EQ(identity.has_value(), c.expectedToc.has_value());
        if (!identity)
            continue;
        EXPECT_EQ(identity->toc, *c.expectedToc);
        EXPECT_EQ(identity->id.size(), 28u) << identity->id;
        EXPECT_EQ(identity->audioTrackCount, c.audioTracks);
    }
}

TEST(DiscIdTest, EnhancedCdHasTheIdOfItsAudioSession)
{
    // The audio-only disc whose lead-out is 48600 must get the same id as the enhanced disc.
    // Moving its lead-out by one sector to 48601 must change the id.
    const auto enhanced = platform::ComputeDiscIdentity(
        Toc(1, { { 0, true }, { 20000, true }, { 60000, false } }, 90000));
    const auto audioOnly
        = platform::ComputeDiscIdentity(Toc(1, { { 0, true }, { 20000, true } }, 48600));
    const auto longer
        = platform::ComputeDiscIdentity(Toc(1, { { 0, true }, { 20000, true } }, 48601));
    ASSERT_TRUE(enhanced && audioOnly && longer);
    EXPECT_EQ(enhanced->id, audioOnly->id);
    EXPECT_NE(audioOnly->id, longer->id);
    // Three tracks went in, but only the two audio tracks before the data session count.
    EXPECT_EQ(enhanced->TrackCount(), 2);
}

TEST(DiscIdTest, QueryTextJoinsTheNumbersWithPlus)
{
    // 0, 75 and lead-out 150 shift by 150 to 150, 225 and 300.
    const auto identity = platform::ComputeDiscIdentity(Toc(1, { { 0, true }, { 75, true } }, 150));
    ASSERT_TRUE(identity);
    EXPECT_EQ(platform::TocQueryText(*identity), "1+2+300+150+225");
}

} // namespace
