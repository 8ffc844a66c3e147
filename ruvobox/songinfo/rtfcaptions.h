#pragma once

// The RTF texts of the window's two captions (the title caption over the window's top and the
// song information caption over the jacket) and the application title, made from fixed
// templates by putting the song's texts where the placeholders stand. All texts are ANSI.

#include <string>
#include <string_view>

namespace ruvobox {

// The placeholder pair that means "title and performer unknown".
inline constexpr char kTitlePlaceholder[] = "[Title]";
inline constexpr char kArtistPlaceholder[] = "[Artist]";

// Text as RTF body text: "\", "{" and "}" escaped with a backslash, every byte from 0x80 (and
// the second byte of a double-byte character, which can be "\", "{" or "}") as \'xx, so a
// reader sees exactly the characters of the text.
std::string EscapeRtfText(std::string_view ansi);

// The application title: "♪Title", or "♪Title(Artist)" when artist is not empty.
std::string ApplicationTitle(std::string_view title, std::string_view artist);

// The default performer name of the options: used when no performer is known and
// useArtistDefault is on.
struct TArtistDefault
{
    bool useArtistDefault = false;
    std::string artistDefault; // ANSI
};

// The title and performer a caption shows, unknown ones replaced by the fixed texts or the
// default performer name.
struct TShownTexts
{
    std::string title;
    std::string artist;
};
TShownTexts TitleCaptionTexts(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults);
TShownTexts SongCaptionTexts(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults);

// The title caption: the title in bold blue, a slash and the performer.
std::string TitleCaptionRtf(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults);

// The panel fields shown by the song information caption besides title and performer.
struct TSongCaptionFields
{
    std::string cdId;
    std::string lyricist;
    std::string composer;
    std::string arranger;
    std::string band;
    std::string album;
    std::string albumId;
    std::string year;
    std::string genre;
    std::string comment; // may hold CR LF line breaks
};

// The song information caption: identifier, title and performer, one line for every field that
// is not empty, and the comment.
std::string SongInfoCaptionRtf(std::string_view title, std::string_view artist,
    const TSongCaptionFields& fields, const TArtistDefault& defaults);

} // namespace ruvobox
