#pragma once

// The MusicBrainz identity of an audio CD, computed with libdiscid from a drive's table of
// contents.

#include <optional>
#include <string>

#include "platform/drives/drives.h"

namespace platform {

struct DiscIdentity
{
    std::string id; // the 28-character MusicBrainz disc id
    std::string toc; // "first last lead-out offset1 offset2 ...", frames with the lead-in
    int firstTrack = 0;
    int lastTrack = 0; // the last track the id counts (trailing data tracks left out)
    int audioTrackCount = 0; // audio tracks of the whole disc
    int TrackCount() const { return lastTrack - firstTrack + 1; }
};

// The identity of the disc whose table of contents is toc. Data tracks after the last audio
// track (an enhanced CD's data session) are left out and the audio session ends 11400 frames
// before the first of them, as MusicBrainz counts such discs. nullopt for a table without
// audio tracks or with impossible numbers.
std::optional<DiscIdentity> ComputeDiscIdentity(const DiscToc& toc);

// The TOC with "+" between its numbers, as the web service's "toc" parameter takes it.
std::string TocQueryText(const DiscIdentity& identity);

} // namespace platform
