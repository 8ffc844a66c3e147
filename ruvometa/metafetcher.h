#pragma once

// RuvoMeta's work: the media player's data for the disc in the first CD drive, written as an
// INI file named after the disc key.

#include <string>
#include <vector>

#include "platform/mediaplayer/mediaplayer.h"

namespace ruvometa {

// The most bytes of a value the file holds. A real name is far shorter; the cap keeps one
// runaway value from swelling the file past what the jukebox reads of it.
inline constexpr size_t kMaxValueBytes = 1000;

// The lines of the file for the disc with key whose playlist is given: the section line,
// Album=, NumTracks=, per item a Title:NN line and a line per qualifying attribute, then the
// album name alone (empty for the no-album playlist) and TOC= with the first item's TOC
// (empty when it has none). NN has at least two digits. Each value is cut to kMaxValueBytes
// on a character boundary.
std::vector<std::string> BuildMetaLines(
    const std::string& key, const platform::MediaPlaylist& playlist);

// The lines as the file holds them: each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

struct FetchOutcome
{
    std::string writtenPath; // the file written (ANSI path); empty when none was
    std::string error; // why the run failed; empty when it simply had nothing to write
};

// The program's run: the first CD drive of ListCdDrives, the player's CD-ROM with that
// letter, its disc key from CheckAudioCd, its playlist, and the file key + ".ini" in
// outputFolder (ANSI, ending with "/"), replacing an existing one whole.
FetchOutcome FetchDiscData(platform::MediaPlayer& player, const std::string& outputFolder);

} // namespace ruvometa
