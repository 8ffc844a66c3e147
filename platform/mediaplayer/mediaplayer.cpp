/*
 * Builds the player's drive collection. MediaPlayer wraps each CD drive of a drive table in a
 * MediaCdRom that holds a copy of one disc lookup. A MediaCdRom asks that lookup for its playlist
 * on the first request and keeps the result. Items and playlists are plain containers whose index
 * accessors answer an out-of-range index with an empty value or nullptr.
 */
#include "platform/mediaplayer/mediaplayer.h"

#include "platform/mediaplayer/musicbrainz.h"

namespace platform {

std::string MediaItem::AttributeName(int index) const
{
    if (index < 0 || index >= AttributeCount())
        return {};
    return m_attributes[static_cast<size_t>(index)].first;
}

std::string MediaItem::ItemInfo(std::string_view name) const
{
    // Attributes keep their insertion order and duplicates are allowed, so the first matching pair
    // wins.
    for (const auto& [attribute, value] : m_attributes) {
        if (attribute == name)
            return value;
    }
    return {};
}

bool MediaItem::HasAttribute(std::string_view name) const
{
    for (const auto& attribute : m_attributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

void MediaItem::AddAttribute(std::string name, std::string value)
{
    m_attributes.emplace_back(std::move(name), std::move(value));
}

const MediaItem* MediaPlaylist::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &m_items[static_cast<size_t>(index)];
}

MediaCdRom::MediaCdRom(CdDrive* drive, DiscLookup lookup)
    : m_drive(drive)
    , m_lookup(std::move(lookup))
{
}

std::string MediaCdRom::DriveSpecifier() const { return std::string(1, m_drive->Letter()) + ":"; }

const PlaylistResult& MediaCdRom::Playlist()
{
    // The result is kept once computed, failures included. A drive whose table could not be read
    // keeps answering with that error for the life of this object, even after another disc is
    // inserted.
    if (!m_playlist) {
        const std::optional<DiscToc> toc = m_drive->ReadToc();
        if (!toc) {
            m_playlist = PlaylistResult { std::nullopt,
                "the table of contents of drive " + DriveSpecifier() + " cannot be read" };
        } else {
            m_playlist = m_lookup(*toc);
        }
    }
    return *m_playlist;
}

MediaPlayer::MediaPlayer(const DriveTable& table, DiscLookup lookup)
{
    // Each drive gets its own copy of lookup, and the drive pointers are borrowed from table.
    for (const auto& drive : table.Drives())
        m_cdRoms.push_back(std::make_unique<MediaCdRom>(drive.get(), lookup));
}

std::unique_ptr<MediaPlayer> MediaPlayer::CreateSystem()
{
    // Every lookup copy captures the same shared client, so all drives go through one client and
    // its request pacer.
    auto client = std::make_shared<MusicBrainzClient>(MusicBrainzSettings::FromEnvironment());
    return std::make_unique<MediaPlayer>(
        CurrentDriveTable(), [client](const DiscToc& toc) { return client->LookupDisc(toc); });
}

MediaCdRom* MediaPlayer::CdRom(int index)
{
    // Negative and too-large indexes both give nullptr.
    if (index < 0 || index >= CdRomCount())
        return nullptr;
    return m_cdRoms[static_cast<size_t>(index)].get();
}

} // namespace platform
