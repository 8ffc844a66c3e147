#pragma once

// A disc identity for tests of the answer mapping and the lookup, and a playlist rendered as
// text so a table can state what it expects.

#include <string>

#include "platform/mediaplayer/discid.h"
#include "platform/mediaplayer/mediaplayer.h"

// Three audio tracks of one second each.
inline platform::DiscIdentity ThreeTrackDisc()
{
    platform::DiscIdentity disc;
    disc.id = "TestDisc3Tracks.abc_def-gh0-";
    disc.toc = "1 3 375 150 225 300";
    disc.firstTrack = 1;
    disc.lastTrack = 3;
    disc.audioTrackCount = 3;
    return disc;
}

// "album\n" then one line per item: "name|attribute=value|...".
inline std::string Render(const platform::MediaPlaylist& playlist)
{
    std::string text = playlist.Name() + "\n";
    for (int i = 0; i < playlist.Count(); ++i) {
        const platform::MediaItem& item = *playlist.Item(i);
        text += item.Name();
        for (int a = 0; a < item.AttributeCount(); ++a)
            text += "|" + item.AttributeName(a) + "=" + item.ItemInfo(item.AttributeName(a));
        text += "\n";
    }
    return text;
}
