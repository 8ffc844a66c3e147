#include "platform/mediaplayer/musicbrainzanswer.h"

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace platform {

namespace {

    using Json = nlohmann::json;

    // "トラック " (with the blank before the number)
    constexpr char kUnknownTrackPrefix[] = "\x83\x67\x83\x89\x83\x62\x83\x4E ";

    // Answer text as ANSI on one line: a line break inside a title would end its line of the
    // fetcher's INI file and start a key of the answer's choosing, so control characters
    // become blanks.
    std::string AnsiLine(const std::string& utf8)
    {
        std::string text = Utf8ToCp932(utf8);
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        }
        return text;
    }

    const Json* Member(const Json& object, const char* name)
    {
        if (!object.is_object())
            return nullptr;
        auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    }

    // The member as UTF-8 text; empty when it is missing or not a string.
    std::string Text(const Json& object, const char* name)
    {
        const Json* member = Member(object, name);
        return member != nullptr && member->is_string() ? member->get<std::string>()
                                                        : std::string();
    }

    // The member when it is an array, else an empty array.
    const Json& Array(const Json& object, const char* name)
    {
        static const Json kEmpty = Json::array();
        const Json* member = Member(object, name);
        return member != nullptr && member->is_array() ? *member : kEmpty;
    }

    // An artist credit's display name: each name followed by its join phrase.
    std::string CreditText(const Json& credits)
    {
        std::string text;
        if (!credits.is_array())
            return text;
        for (const Json& credit : credits) {
            std::string name = Text(credit, "name");
            if (name.empty()) {
                if (const Json* artist = Member(credit, "artist"))
                    name = Text(*artist, "name");
            }
            text += name + Text(credit, "joinphrase");
        }
        return text;
    }

    std::string CreditOf(const Json& object)
    {
        const Json* credits = Member(object, "artist-credit");
        return credits != nullptr ? CreditText(*credits) : std::string();
    }

    // The name of the first genre in object's "genres" list; empty when it has none.
    std::string FirstGenre(const Json& object)
    {
        for (const Json& genre : Array(object, "genres")) {
            std::string name = Text(genre, "name");
            if (!name.empty())
                return name;
        }
        return {};
    }

    bool HasDisc(const Json& medium, const std::string& id)
    {
        for (const Json& disc : Array(medium, "discs")) {
            if (Text(disc, "id") == id)
                return true;
        }
        return false;
    }

    std::string PositionText(const Json& track, size_t index)
    {
        const Json* position = Member(track, "position");
        if (position != nullptr && position->is_number_integer())
            return std::to_string(position->get<long long>());
        // Without a position the track's place in the medium stands for it.
        return std::to_string(index + 1);
    }

    MediaPlaylist PlaylistOf(const Json& release, const Json& medium, const DiscIdentity& disc)
    {
        MediaPlaylist playlist(AnsiLine(Text(release, "title")));
        const std::string releaseArtist = CreditOf(release);
        const std::string date = AnsiLine(Text(release, "date"));
        std::string label;
        const Json& labels = Array(release, "label-info");
        if (!labels.empty()) {
            if (const Json* labelObject = Member(labels.front(), "label"))
                label = AnsiLine(Text(*labelObject, "name"));
        }
        const std::string releaseGenre = FirstGenre(release);

        const Json& tracks = Array(medium, "tracks");
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Json& track = tracks[i];
            const Json* recording = Member(track, "recording");
            static const Json kNoRecording = Json::object();
            const Json& rec = recording != nullptr ? *recording : kNoRecording;

            std::string title = Text(track, "title");
            if (title.empty())
                title = Text(rec, "title");
            std::string artist = CreditOf(track);
            if (artist.empty())
                artist = CreditOf(rec);
            if (artist.empty())
                artist = releaseArtist;
            std::string genre = FirstGenre(rec);
            if (genre.empty())
                genre = releaseGenre;

            MediaItem item(AnsiLine(title));
            item.AddAttribute(kAttributeArtist, AnsiLine(artist));
            if (!genre.empty())
                item.AddAttribute(kAttributeGenre, AnsiLine(genre));
            item.AddAttribute(kAttributeReleaseDate, date);
            item.AddAttribute(kAttributeReleasedBy, label);
            item.AddAttribute(kAttributeOriginalIndex, PositionText(track, i));
            item.AddAttribute(kAttributeContentId, AnsiLine(Text(rec, "id")));
            item.AddAttribute(kAttributeToc, disc.toc);
            playlist.Append(std::move(item));
        }
        return playlist;
    }

} // namespace

std::optional<MediaPlaylist> PlaylistFromAnswer(
    std::string_view json, const DiscIdentity& disc, std::string* error)
{
    auto fail = [&](const char* why) -> std::optional<MediaPlaylist> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    const Json answer = Json::parse(json.begin(), json.end(), nullptr, false);
    if (answer.is_discarded())
        return fail("the answer is not valid JSON");
    const Json* releases = Member(answer, "releases");
    if (releases == nullptr || !releases->is_array())
        return fail("the answer holds no release list");

    for (const Json& release : *releases) {
        for (const Json& medium : Array(release, "media")) {
            if (HasDisc(medium, disc.id))
                return PlaylistOf(release, medium, disc);
        }
    }
    const size_t trackCount = static_cast<size_t>(disc.TrackCount());
    for (const Json& release : *releases) {
        for (const Json& medium : Array(release, "media")) {
            if (Array(medium, "tracks").size() == trackCount)
                return PlaylistOf(release, medium, disc);
        }
    }
    return UnknownDiscPlaylist(disc);
}

MediaPlaylist UnknownDiscPlaylist(const DiscIdentity& disc)
{
    MediaPlaylist playlist(kUnknownAlbumName);
    for (int n = 1; n <= disc.audioTrackCount; ++n) {
        MediaItem item(kUnknownTrackPrefix + std::to_string(n));
        item.AddAttribute(kAttributeToc, disc.toc);
        playlist.Append(std::move(item));
    }
    return playlist;
}

} // namespace platform
