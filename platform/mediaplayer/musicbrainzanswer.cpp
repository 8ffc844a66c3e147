#include "platform/mediaplayer/musicbrainzanswer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace platform {

namespace {

    using Json = nlohmann::json;

    // "トラック " (with the blank before the number)
    constexpr char kUnknownTrackPrefix[] = "\x83\x67\x83\x89\x83\x62\x83\x4E ";

    // A medium found only by its TOC is taken for our disc when each of its track lengths is
    // this close to ours; another album of as many tracks seldom comes that close on all.
    constexpr double kFuzzyToleranceMs = 2000.0;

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
        if (position != nullptr && position->is_number_unsigned())
            return std::to_string(position->get<unsigned long long>());
        // Without a position the track's place in the medium stands for it.
        return std::to_string(index + 1);
    }

    // True when the ANSI text holds nothing but ASCII and ideographic (0x81 0x40) blanks.
    bool IsBlank(std::string_view text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ')
                continue;
            if (text.substr(i, 2) == "\x81\x40") {
                ++i;
                continue;
            }
            return false;
        }
        return true;
    }

    std::string DefaultTrackName(size_t index)
    {
        return kUnknownTrackPrefix + std::to_string(index + 1);
    }

    // The length of each track the disc id counts, in milliseconds, from the TOC text
    // ("first last lead-out offset1 ..."); empty when the text does not hold them.
    std::vector<double> TrackLengthsMs(const DiscIdentity& disc)
    {
        std::istringstream in(disc.toc);
        long first = 0;
        long last = 0;
        long leadOut = 0;
        if (!(in >> first >> last >> leadOut) || last < first || last - first >= 100)
            return {};
        std::vector<long> offsets;
        long offset = 0;
        while (in >> offset)
            offsets.push_back(offset);
        if (offsets.size() != static_cast<size_t>(last - first + 1))
            return {};
        offsets.push_back(leadOut);
        std::vector<double> lengths;
        for (size_t i = 0; i + 1 < offsets.size(); ++i)
            lengths.push_back(static_cast<double>(offsets[i + 1] - offsets[i]) * 1000.0 / 75.0);
        return lengths;
    }

    // True when the medium lists as many tracks as the disc and every listed length is within
    // kFuzzyToleranceMs of the disc's; a track without a length cannot be checked and fails.
    bool HasTheDiscsLengths(const Json& medium, const std::vector<double>& discLengths)
    {
        const Json& tracks = Array(medium, "tracks");
        if (discLengths.empty() || tracks.size() != discLengths.size())
            return false;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Json* length = Member(tracks[i], "length");
            if (length == nullptr || !length->is_number())
                return false;
            if (!(std::fabs(length->get<double>() - discLengths[i]) <= kFuzzyToleranceMs))
                return false;
        }
        return true;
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

        // The disc's own TOC says how many tracks it has: tracks the medium does not list (or
        // names with a blank) get the unknown disc's names, tracks beyond the disc are not ours.
        static const Json kNoTrack = Json::object();
        const Json& tracks = Array(medium, "tracks");
        const size_t count = static_cast<size_t>(std::max(disc.audioTrackCount, 0));
        for (size_t i = 0; i < count; ++i) {
            const Json& track = i < tracks.size() ? tracks[i] : kNoTrack;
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

            std::string name = AnsiLine(title);
            if (IsBlank(name))
                name = DefaultTrackName(i);
            MediaItem item(std::move(name));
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

    void PutReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

    // The answer with what would make the whole of it unreadable mended field by field: bytes
    // that are not UTF-8 and lone surrogate escapes inside strings become U+FFFD, a number too
    // large for a double becomes null (that field missing).
    std::string MendedAnswer(std::string_view json)
    {
        std::string out;
        out.reserve(json.size());
        size_t i = 0;
        auto hex4 = [&](size_t at) -> int {
            if (at + 4 > json.size())
                return -1;
            int value = 0;
            for (size_t k = at; k < at + 4; ++k) {
                const int digit = HexDigitValue(json[k]);
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            return value;
        };
        while (i < json.size()) {
            const char c = json[i];
            if (c == '"') {
                out += c;
                ++i;
                while (i < json.size() && json[i] != '"') {
                    if (json[i] == '\\' && i + 1 < json.size()) {
                        if (json[i + 1] == 'u') {
                            const int unit = hex4(i + 2);
                            if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < json.size()
                                && json.substr(i + 6, 2) == "\\u" && hex4(i + 8) >= 0xDC00
                                && hex4(i + 8) <= 0xDFFF) {
                                out.append(json.substr(i, 12));
                                i += 12;
                                continue;
                            }
                            if (unit >= 0xD800 && unit <= 0xDFFF) {
                                out += "\\uFFFD";
                                i += 6;
                                continue;
                            }
                        }
                        out.append(json.substr(i, 2));
                        i += 2;
                        continue;
                    }
                    const size_t length = Utf8SequenceLength(json, i);
                    if (length > 0) {
                        out.append(json.substr(i, length));
                        i += length;
                    } else {
                        PutReplacement(out);
                        ++i;
                    }
                }
                if (i < json.size())
                    out += json[i++];
                continue;
            }
            if (c == '-' || (c >= '0' && c <= '9')) {
                size_t end = i + 1;
                while (end < json.size()
                    && std::strchr("0123456789+-.eE", json[end]) != nullptr && json[end] != '\0')
                    ++end;
                const std::string number(json.substr(i, end - i));
                const double value = std::strtod(number.c_str(), nullptr);
                out += std::isfinite(value) ? number : std::string("null");
                i = end;
                continue;
            }
            out += c;
            ++i;
        }
        return out;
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
    const std::string mended = MendedAnswer(json);
    const Json answer = Json::parse(mended.begin(), mended.end(), nullptr, false);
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
    // No medium carries our id: the server matched the TOC only, so a medium of another album
    // with as many tracks may be offered; it is taken only when its lengths are the disc's.
    const std::vector<double> discLengths = TrackLengthsMs(disc);
    for (const Json& release : *releases) {
        for (const Json& medium : Array(release, "media")) {
            if (HasTheDiscsLengths(medium, discLengths))
                return PlaylistOf(release, medium, disc);
        }
    }
    return UnknownDiscPlaylist(disc);
}

MediaPlaylist UnknownDiscPlaylist(const DiscIdentity& disc)
{
    MediaPlaylist playlist(kUnknownAlbumName);
    for (int n = 1; n <= disc.audioTrackCount; ++n) {
        MediaItem item(DefaultTrackName(static_cast<size_t>(n - 1)));
        item.AddAttribute(kAttributeToc, disc.toc);
        playlist.Append(std::move(item));
    }
    return playlist;
}

} // namespace platform
