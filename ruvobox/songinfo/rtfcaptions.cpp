/*
 * Builds the RTF text of the title caption and the song information caption, plus a plain
 * application title, by joining fixed template lines and filling their placeholders. Every value
 * passes through EscapeRtfText before it goes into a template. Substitute fills the placeholders
 * in the order they appear, each search starting after the previous value, so text inside a value
 * is never taken for a placeholder. TitleCaptionTexts and SongCaptionTexts pick the title and
 * performer that are shown, replacing unknown ones before substitution.
 */
#include "rtfcaptions.h"

#include <cstdio>

#include "common/textroutines.h"
#include "ruvobox/songinfo/songinfotexts.h"

namespace ruvobox {

namespace {

    // Used as the separator between template lines and as the ending of each song caption line.
    constexpr char kCrLf[] = "\r\n";

    // Lines of the title caption, joined by CR LF.
    constexpr const char* kTitleTemplate[] = {
        R"({\rtf1\ansi\ansicpg932\deff0{\fonttbl{\f0\fmodern\fprq2\fcharset128 MS UI Gothic;}{\f1\fnil MS Sans Serif;}})",
        R"({\colortbl ;\red0\green0\blue255;})",
        R"(\viewkind4\uc1\pard\nowidctlpar\qj\cf1\lang1033\kerning2\b\f0\fs20 [[TITLE]]\cf0\b0 /[[ARTIST]]\fs21 )",
        R"(\par \pard\lang1041\kerning0\f1\fs16 )",
        R"(\par })",
    };

    // Lines of the song information caption, each ended by CR LF.
    constexpr const char* kSongTemplate[] = {
        R"({\rtf1\ansi\ansicpg932\deff0\deflang1033\deflangfe1041\deftab840{\fonttbl{\f0\froman\fprq2\fcharset0 Times New Roman;}{\f1\fmodern\fprq2\fcharset128 MS UI Gothic;}{\f2\froman\fprq1\fcharset128 \'82\'6c\'82\'72 \'96\'be\'92\'a9;}})",
        R"({\colortbl ;\red0\green0\blue255;\red0\green128\blue0;})",
        R"({\info{\horzdoc}{\*\lchars $([\'5c\'7b\'81\'92\'5c\'81\'65\'81\'67\'81\'71\'81\'73\'81\'75\'81\'77\'81\'79\'81\'6b\'81\'90\'81\'69\'81\'6d\'81\'6f\'a2\'81\'92\'81\'8f}{\*\fchars !%),.:\'3b?]\'7d\'81\'91\'81\'8b\'81\'66\'81\'68\'81\'f1\'81\'8c\'81\'8d\'81\'8e\'81\'41\'81\'42\'81\'58\'81\'72\'81\'74\'81\'76\'81\'78\'81\'7a\'81\'6c\'81\'4a\'81\'4b\'81\'54\'81\'55\'81\'45\'81\'52\'81\'53\'81\'49\'81\'93\'81\'6a\'81\'43\'81\'44\'81\'46\'81\'47\'81\'48\'81\'6e\'81\'70\'a1\'a3\'a4\'a5\'de\'df\'81\'91}})",
        R"(\viewkind4\uc1\pard\nowidctlpar\sl-300\slmult0\qj\lang2057\b\f1\fs20 [[[DBID]]])",
        R"(\par \lang1033\kerning2\b0\f1\'8b\'c8\'96\'bc\f1 =\cf1\b\f1 [[TITLE]]\cf0\b0 )",
        R"(\par \'89\'89\'8e\'d2\f1 =\cf2\f1 [[ARTIST]]\cf0 )",
    };

    // The optional lines, in this order, each with its placeholder.
    struct TOptionalLine
    {
        const char* placeholder;
        const char* line;
        // Pointer to the member of TSongCaptionFields whose value replaces placeholder;
        // placeholder must be spelled exactly as it appears in line, or Substitute leaves the line
        // unfilled.
        std::string TSongCaptionFields::*field;
    };
    // This order is the order the lines appear in the caption; a line is added only when its field
    // has a value.
    const TOptionalLine kOptionalLines[] = {
        { "[[LYICIST]]", R"(\par \'8d\'ec\'8e\'8d\f1 =\i [[LYICIST]])",
            &TSongCaptionFields::lyricist },
        { "[[COMPOSER]]", R"(\par \i0\f1\'8d\'ec\'8b\'c8\f1 =\i [[COMPOSER]])",
            &TSongCaptionFields::composer },
        { "[[ARRANGER]]", R"(\par \i0\f1\'95\'d2\'8b\'c8\f1 =\i [[ARRANGER]])",
            &TSongCaptionFields::arranger },
        { "[[BAND]]", R"(\par \i0\f1\'8a\'79\'92\'63\f1 =\i [[BAND]])", &TSongCaptionFields::band },
        { "[[ALBUM]]", R"(\par \i0\f1\'94\'d5\'96\'bc\f1 =\i [[ALBUM]])",
            &TSongCaptionFields::album },
        { "[[ALBUMID]]", R"(\par \i0\f1\'94\'d5\'82\'68\'82\'63\f1 =\i [[ALBUMID]])",
            &TSongCaptionFields::albumId },
        { "[[YEAR]]", R"(\par \i0\f1\'83\'8a\'83\'8a\'81\'5b\'83\'58\f1 =\i [[YEAR]])",
            &TSongCaptionFields::year },
        { "[[GENRE]]", R"(\par \i0\f1\'83\'57\'83\'83\'83\'93\'83\'8b\f1 =\i [[GENRE]])",
            &TSongCaptionFields::genre },
    };

    // The closing block, lines joined by CR LF, the whole followed by CR LF.
    constexpr const char* kClosingBlock[] = {
        R"(\par \i0\f1\'93\'45\'97\'76\f1 =\i [[COMMENT]])",
        R"(\par \i0\f2\fs21 )",
        R"(\par \pard\nowidctlpar\sl-240\slmult0\qj\i\f1\fs20 )",
        R"(\par \i0 )",
        R"(\par \pard\lang2057\kerning0\b\fs22 )",
        R"(\par })",
    };

    bool IsLeadByte(unsigned char c)
    {
        // Lead-byte ranges of the double-byte code page declared by the templates (ansicpg932).
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    }

    void AppendHexEscape(std::string& out, unsigned char c)
    {
        char buffer[8];
        // Always four characters in lowercase hex, e.g. 0x82 gives \'82; the buffer leaves room
        // for the terminating NUL.
        std::snprintf(buffer, sizeof buffer, "\\'%02x", c);
        out += buffer;
    }

    // Puts the escaped value where the first placeholder at or after from stands; returns where the
    // search for the next placeholder goes on, so a value that happens to contain a placeholder's
    // text is never taken for one.
    size_t Substitute(
        std::string& text, size_t from, std::string_view placeholder, std::string_view value)
    {
        const size_t at = text.find(placeholder, from);
        // With no placeholder, the search position stays as it was, so a later placeholder can
        // still be found.
        if (at == std::string::npos)
            return from;
        const std::string escaped = EscapeRtfText(value);
        text.replace(at, placeholder.size(), escaped);
        // E.g. a placeholder found at 10 with a six-byte escaped value returns 16, just past the
        // inserted text.
        return at + escaped.size();
    }

    std::string ReplaceCrLf(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out += ' ';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

} // namespace

std::string EscapeRtfText(std::string_view ansi)
{
    std::string out;
    out.reserve(ansi.size() * 2);
    for (size_t i = 0; i < ansi.size(); ++i) {
        const auto c = static_cast<unsigned char>(ansi[i]);
        // A lead byte and its trail byte are escaped as a pair, so ソ (0x83 0x5C) gives \'83\'5c
        // and its 0x5C is not doubled as a backslash. A lead byte at the very end has no trail
        // byte and falls to the next branch as a lone byte.
        if (IsLeadByte(c) && i + 1 < ansi.size()) {
            AppendHexEscape(out, c);
            AppendHexEscape(out, static_cast<unsigned char>(ansi[++i]));
        } else if (c >= 0x80) {
            AppendHexEscape(out, c);
        } else if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ApplicationTitle(std::string_view title, std::string_view artist)
{
    // Plain text, not RTF: nothing is escaped here.
    std::string text = kNote;
    text += title;
    if (!artist.empty()) {
        text += '(';
        text += artist;
        text += ')';
    }
    return text;
}

TShownTexts TitleCaptionTexts(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults)
{
    // The placeholder title marks the whole song as unknown, so any given artist is ignored.
    if (title == kTitlePlaceholder)
        return { kUnknownTitle,
            defaults.useArtistDefault ? defaults.artistDefault : kUnknownArtist };
    if (!artist.empty())
        return { std::string(title), std::string(artist) };
    // Unlike the song caption, an empty performer here shows "-" when no default is set.
    return { std::string(title), defaults.useArtistDefault ? defaults.artistDefault : "-" };
}

TShownTexts SongCaptionTexts(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults)
{
    TShownTexts shown;
    // A title with brackets is shown as it is: its escaped text renders unchanged.
    shown.title = title != kTitlePlaceholder && !title.empty() ? std::string(title) : kUnknownTitle;
    if (artist != kArtistPlaceholder && !artist.empty())
        shown.artist = artist;
    else
        shown.artist = defaults.useArtistDefault ? defaults.artistDefault : kUnknownArtist;
    return shown;
}

std::string TitleCaptionRtf(
    std::string_view title, std::string_view artist, const TArtistDefault& defaults)
{
    std::string text;
    for (const char* line : kTitleTemplate) {
        // Lines are joined by CR LF with none after the last.
        if (!text.empty())
            text += kCrLf;
        text += line;
    }
    const TShownTexts shown = TitleCaptionTexts(title, artist, defaults);
    const size_t from = Substitute(text, 0, "[[TITLE]]", shown.title);
    // The search for the artist starts after the inserted title, so a title containing
    // "[[ARTIST]]" stays as written.
    Substitute(text, from, "[[ARTIST]]", shown.artist);
    return text;
}

std::string SongInfoCaptionRtf(std::string_view title, std::string_view artist,
    const TSongCaptionFields& fields, const TArtistDefault& defaults)
{
    std::string text;
    for (const char* line : kSongTemplate) {
        text += line;
        text += kCrLf;
    }
    // The placeholders are filled in template order (DBID, TITLE, ARTIST), because each search
    // begins where the previous value ended.
    size_t from = Substitute(text, 0, "[[DBID]]", fields.cdId.empty() ? "----" : fields.cdId);
    const TShownTexts shown = SongCaptionTexts(title, artist, defaults);
    from = Substitute(text, from, "[[TITLE]]", shown.title);
    Substitute(text, from, "[[ARTIST]]", shown.artist);

    for (const TOptionalLine& optional : kOptionalLines) {
        std::string value = fields.*optional.field;
        // Only the album is trimmed of ASCII blanks, so an album of spaces alone drops its line.
        if (optional.field == &TSongCaptionFields::album)
            value = TrimAsciiBlanks(value);
        if (value.empty())
            continue;
        std::string line = optional.line;
        // Each optional line is filled in its own copy before it is appended, so a value cannot
        // reach the placeholders of other lines.
        Substitute(line, 0, optional.placeholder, value);
        text += line;
        text += kCrLf;
    }

    std::string closing;
    for (const char* line : kClosingBlock) {
        if (!closing.empty())
            closing += kCrLf;
        closing += line;
    }
    Substitute(closing, 0, "[[COMMENT]]",
        fields.comment.empty() ? std::string("----") : ReplaceCrLf(fields.comment));
    text += closing;
    text += kCrLf;
    return text;
}

} // namespace ruvobox
