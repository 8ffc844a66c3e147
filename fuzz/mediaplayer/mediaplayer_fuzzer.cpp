// A MusicBrainz disc id answer from outside: mapping it must not fail, the playlist has one
// item per track of the disc and every item carries the TOC, and no text of it can break a
// line of the fetcher's INI file or make one longer than the cap on values.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mediaplayer/musicbrainzanswer.h"
#include "ruvometa/metafetcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    platform::DiscIdentity disc;
    disc.id = "TestDisc3Tracks.abc_def-gh0-";
    disc.toc = "1 3 375 150 225 300";
    disc.firstTrack = 1;
    disc.lastTrack = 3;
    disc.audioTrackCount = 3;

    std::string error;
    const auto playlist = platform::PlaylistFromAnswer(answer, disc, &error);
    if (!playlist) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (playlist->Count() != disc.audioTrackCount)
        std::abort();
    for (int i = 0; i < playlist->Count(); ++i) {
        if (playlist->Item(i)->ItemInfo("TOC") != disc.toc)
            std::abort();
    }
    for (const std::string& line : ruvometa::BuildMetaLines("0900", *playlist)) {
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        // The longest key is an attribute name of ours with its track number.
        if (line.size() > ruvometa::kMaxValueBytes + 64)
            std::abort();
    }
    return 0;
}
