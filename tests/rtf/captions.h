/*
 * Builds the two RTF caption strings that the reader and label tests use. Each value is converted
 * from UTF-8 to the ANSI code page, RTF-escaped, and then put in place of its placeholder in a
 * fixed template. Replace does the substitution for both builders.
 */
#pragma once

// The jukebox's two caption templates, filled the way the song panel fills them: values
// escaped, then put in place of their placeholders.

#include <string>

#include "platform/text/text.h"
#include "platform/ui/rtfreader.h"

// Only the first occurrence is replaced, and the text comes back unchanged when the placeholder is
// absent. For example, Replace("a[[X]]b[[X]]", "[[X]]", "1") gives "a1b[[X]]". An empty
// placeholder is found at position 0, so the value is inserted at the front.
inline std::string Replace(
    std::string text, const std::string& placeholder, const std::string& value)
{
    size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

// title and artist are UTF-8 here and go in as escaped ANSI.
inline std::string TitleCaption(const char* title, const char* artist)
{
    // The title gets \b, \cf1 (the blue colour-table entry) and \fs20, and \cf0\b0 end them before
    // the slash. The reader therefore gives a bold blue 20-half-point run, then "/" plus the
    // artist in black. The final \par leaves an empty paragraph in the second font at \fs16.
    std::string rtf
        = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fmodern\\fprq2\\fcharset128 "
          "MS UI Gothic;}{\\f1\\fnil MS Sans Serif;}}\r\n"
          "{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
          "\\viewkind4\\uc1\\pard\\nowidctlpar\\qj\\cf1\\lang1033\\kerning2\\b\\f0\\fs20 "
          "[[TITLE]]\\cf0\\b0 /[[ARTIST]]\\fs21 \r\n"
          "\\par \\pard\\lang1041\\kerning0\\f1\\fs16 \r\n"
          "\\par }";
    // Conversion comes before escaping, so the escapes describe ANSI bytes, which matches the code
    // page that \ansicpg932 declares.
    rtf = Replace(rtf, "[[TITLE]]", platform::RtfEscape(platform::Utf8ToAnsi(title)));
    return Replace(rtf, "[[ARTIST]]", platform::RtfEscape(platform::Utf8ToAnsi(artist)));
}

// With the lyricist line (the first optional line) and the closing block.
inline std::string SongCaption(const char* dbid, const char* title, const char* artist,
    const char* lyricist, const char* comment)
{
    // The \info group and its \*\lchars and \*\fchars destinations yield no text. The reader test
    // expects only the bracketed id, four labelled lines and the empty closing paragraphs.
    std::string rtf
        = "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1033\\deflangfe1041\\deftab840{\\fonttbl{"
          "\\f0\\froman"
          "\\fprq2\\fcharset0 Times New Roman;}{\\f1\\fmodern\\fprq2\\fcharset128 MS UI "
          "Gothic;}{\\f2"
          "\\froman\\fprq1\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}\r\n"
          "{\\colortbl ;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}\r\n"
          "{\\info{\\horzdoc}{\\*\\lchars "
          "$([\\'5c\\'7b\\'81\\'92\\'5c\\'81\\'65\\'81\\'67\\'81\\'71\\'81\\'73"
          "\\'81\\'75\\'81\\'77\\'81\\'79\\'81\\'6b\\'81\\'90\\'81\\'69\\'81\\'6d\\'81\\'6f\\'a2\\'"
          "81\\'92\\'81"
          "\\'8f}{\\*\\fchars "
          "!%),.:\\'3b?]\\'7d\\'81\\'91\\'81\\'8b\\'81\\'66\\'81\\'68\\'81\\'f1\\'81\\'8c"
          "\\'81\\'8d\\'81\\'8e\\'81\\'41\\'81\\'42\\'81\\'58\\'81\\'72\\'81\\'74\\'81\\'76\\'81\\'"
          "78\\'81\\'7a"
          "\\'81\\'6c\\'81\\'4a\\'81\\'4b\\'81\\'54\\'81\\'55\\'81\\'45\\'81\\'52\\'81\\'53\\'81\\'"
          "49\\'81\\'93"
          "\\'81\\'6a\\'81\\'43\\'81\\'44\\'81\\'46\\'81\\'47\\'81\\'48\\'81\\'6e\\'81\\'70\\'a1\\'"
          "a3\\'a4\\'a5"
          "\\'de\\'df\\'81\\'91}}\r\n"
          "\\viewkind4\\uc1\\pard\\nowidctlpar\\sl-300\\slmult0\\qj\\lang2057\\b\\f1\\fs20 "
          "[[[DBID]]]\r\n"
          "\\par \\lang1033\\kerning2\\b0\\f1\\'8b\\'c8\\'96\\'bc\\f1 =\\cf1\\b\\f1 "
          "[[TITLE]]\\cf0\\b0 \r\n"
          "\\par \\'89\\'89\\'8e\\'d2\\f1 =\\cf2\\f1 [[ARTIST]]\\cf0 \r\n"
          "\\par \\'8d\\'ec\\'8e\\'8d\\f1 =\\i [[LYICIST]]\r\n"
          "\\par \\i0\\f1\\'93\\'45\\'97\\'76\\f1 =\\i [[COMMENT]]\r\n"
          "\\par \\i0\\f2\\fs21 \r\n"
          "\\par \\pard\\nowidctlpar\\sl-240\\slmult0\\qj\\i\\f1\\fs20 \r\n"
          "\\par \\i0 \r\n"
          "\\par \\pard\\lang2057\\kerning0\\b\\fs22 \r\n"
          "\\par }\r\n";
    auto value = [](const char* utf8) { return platform::RtfEscape(platform::Utf8ToAnsi(utf8)); };
    // The template holds "[[[DBID]]]", and the first match of "[[DBID]]" starts at its second
    // bracket. So an id "1234-5678" comes out as "[1234-5678]".
    rtf = Replace(rtf, "[[DBID]]", value(dbid));
    rtf = Replace(rtf, "[[TITLE]]", value(title));
    rtf = Replace(rtf, "[[ARTIST]]", value(artist));
    rtf = Replace(rtf, "[[LYICIST]]", value(lyricist));
    return Replace(rtf, "[[COMMENT]]", value(comment));
}
