// Feeds outside bytes to the readers of the helper programs' files: RuvoTrax's CD-Text report
// and RuvoMeta's answer file. Whatever the bytes, the disc keeps its track invariant and never
// holds more tracks than a CD can.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/cdtrack.h"
#include "ruvobox/cdinfo/acquire.h"
#include "ruvobox/playlist/playlistnames.h"

namespace {

void CheckDisc(const TLocalCDDB& disc)
{
    const size_t expected = disc.NumTracks > 0 ? static_cast<size_t>(disc.NumTracks) : 1;
    if (disc.NumTracks < 0 || disc.NumTracks > 99 || disc.Tracks.size() != expected)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    TLocalCDDB disc;
    int trackLines = -1;
    ruvobox::ParseCdTextReport(ruvobox::SplitLines(text), disc, trackLines);
    CheckDisc(disc);
    if (trackLines != disc.NumTracks)
        __builtin_trap();

    // The answer file after a report, as in the pipeline.
    ruvobox::FillDiscFromMetaText(text, "1700", disc);
    CheckDisc(disc);
    ruvobox::FillDefaultDisc(disc, trackLines);
    CheckDisc(disc);
    return 0;
}
