/*
 * Turns a drive's table of contents into the MusicBrainz disc identity through libdiscid. The
 * table is first checked for consistent numbering, then trailing data tracks are cut off and the
 * lead-out is moved before them. Each remaining start is shifted by the lead-in into libdiscid's
 * offset array, and the id and TOC string are read back. TocQueryText then reshapes that TOC
 * string for a query URL.
 */
#include "platform/mediaplayer/discid.h"

#include <memory>

#include <discid/discid.h>

namespace platform {

namespace {

    using DiscIdPtr = std::unique_ptr<DiscId, decltype(&discid_free)>;

    // The gap between the audio session and the data session of an enhanced CD: the lead-out,
    // lead-in and pre-gap that separate them (6750 + 4500 + 150 frames).
    constexpr int32_t kSessionGapFrames = 11400;

} // namespace

std::optional<DiscIdentity> ComputeDiscIdentity(const DiscToc& toc)
{
    // The vector must hold exactly one entry per number from firstTrack to lastTrack; tracks 1..12
    // need 12 entries.
    if (toc.tracks.empty() || toc.firstTrack < 1 || toc.lastTrack > 99
        || toc.firstTrack > toc.lastTrack
        || static_cast<int>(toc.tracks.size()) != toc.lastTrack - toc.firstTrack + 1)
        return std::nullopt;

    size_t count = toc.tracks.size();
    int32_t leadOut = toc.leadOutLba;
    // Each trailing data track moves the lead-out to its start less the session gap: with audio
    // tracks 1..10 and data track 11 at 200000, the lead-out becomes 188600.
    while (count > 0 && !toc.tracks[count - 1].isAudio) {
        leadOut = toc.tracks[count - 1].startLba - kSessionGapFrames;
        --count;
    }
    if (count == 0)
        return std::nullopt;

    // Index 0 holds the lead-out and index n the offset of track n, the layout discid_put reads.
    int offsets[100] = {};
    offsets[0] = leadOut + kLeadInFrames;
    int32_t previous = -1;
    for (size_t i = 0; i < count; ++i) {
        const TocTrack& track = toc.tracks[i];
        // Numbers must follow on without gaps and starts must rise strictly.
        if (track.number != toc.firstTrack + static_cast<int>(i) || track.startLba <= previous)
            return std::nullopt;
        previous = track.startLba;
        offsets[track.number] = track.startLba + kLeadInFrames;
    }
    // The lead-out must lie after the start of the last kept track.
    if (leadOut <= previous)
        return std::nullopt;

    const int lastTrack = toc.firstTrack + static_cast<int>(count) - 1;
    DiscIdPtr disc(discid_new(), &discid_free);
    if (!disc || !discid_put(disc.get(), toc.firstTrack, lastTrack, offsets))
        return std::nullopt;
    DiscIdentity identity;
    identity.id = discid_get_id(disc.get());
    identity.toc = discid_get_toc_string(disc.get());
    identity.firstTrack = toc.firstTrack;
    identity.lastTrack = lastTrack;
    // Counts the audio tracks of the whole table, so a data track between audio tracks is left out
    // of the count though it lies within firstTrack..lastTrack.
    for (const TocTrack& track : toc.tracks)
        identity.audioTrackCount += track.isAudio ? 1 : 0;
    return identity;
}

std::string TocQueryText(const DiscIdentity& identity)
{
    std::string text = identity.toc;
    // Each space becomes a plus: "1 2 150000 150" becomes "1+2+150000+150".
    for (char& c : text) {
        if (c == ' ')
            c = '+';
    }
    return text;
}

} // namespace platform
