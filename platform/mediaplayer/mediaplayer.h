#pragma once

// The system media player's CD data: a player holding a collection of CD-ROM drives, each with
// the playlist of the disc in it; a playlist holds media items, and an item has a name and
// named attributes. Every text is ANSI (CP932). The playlists are filled from MusicBrainz
// (see musicbrainz.h); the player asks for a disc's data only when its playlist is wanted.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drives/drives.h"

namespace platform {

// One track of a playlist: its name and its attributes in the order the item lists them.
class MediaItem
{
public:
    MediaItem() = default;
    explicit MediaItem(std::string name)
        : m_name(std::move(name))
    {
    }

    const std::string& Name() const { return m_name; }
    int AttributeCount() const { return static_cast<int>(m_attributes.size()); }
    // The name of attribute index (0-based); empty outside the range.
    std::string AttributeName(int index) const;
    // The value of the first attribute named name (compared exactly); empty when none is.
    std::string ItemInfo(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;

    void AddAttribute(std::string name, std::string value);

private:
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_attributes;
};

class MediaPlaylist
{
public:
    MediaPlaylist() = default;
    explicit MediaPlaylist(std::string name)
        : m_name(std::move(name))
    {
    }

    const std::string& Name() const { return m_name; }
    int Count() const { return static_cast<int>(m_items.size()); }
    // The item at index (0-based); nullptr outside the range.
    const MediaItem* Item(int index) const;

    void Append(MediaItem item) { m_items.push_back(std::move(item)); }

private:
    std::string m_name;
    std::vector<MediaItem> m_items;
};

// What looking up a disc gives: its playlist, or the reason there is none.
struct PlaylistResult
{
    std::optional<MediaPlaylist> playlist;
    std::string error; // one line, ANSI; set when playlist is empty
};

// Finds the playlist of the disc whose table of contents is given.
using DiscLookup = std::function<PlaylistResult(const DiscToc& toc)>;

// One CD-ROM drive of the player.
class MediaCdRom
{
public:
    MediaCdRom(CdDrive* drive, DiscLookup lookup);

    // The drive specifier: the letter and a colon ("D:").
    std::string DriveSpecifier() const;
    // The playlist of the disc in the drive, looked up once and kept. Fails without a
    // readable disc or when the lookup fails.
    const PlaylistResult& Playlist();

private:
    CdDrive* m_drive; // not owned
    DiscLookup m_lookup;
    std::optional<PlaylistResult> m_playlist;
};

// The player: its CD-ROM collection is the CD drives of a drive table, in letter order.
class MediaPlayer
{
public:
    // Over the drives of table (not owned; it must outlive the player).
    MediaPlayer(const DriveTable& table, DiscLookup lookup);
    // Over the process's drives (CurrentDriveTable()), with the MusicBrainz lookup configured
    // from the environment (MusicBrainzSettings::FromEnvironment()).
    static std::unique_ptr<MediaPlayer> CreateSystem();

    int CdRomCount() const { return static_cast<int>(m_cdRoms.size()); }
    // The CD-ROM at index (0-based); nullptr outside the range.
    MediaCdRom* CdRom(int index);

private:
    std::vector<std::unique_ptr<MediaCdRom>> m_cdRoms;
};

} // namespace platform
