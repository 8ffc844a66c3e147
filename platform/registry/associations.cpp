/*
 * Keeps the per-user desktop entries and the XDG mimeapps.list in step with the handlers a
 * registry lists for the audio CD arrival event. The list editors split the text into lines that
 * keep their own endings, change only the line or section they must, and return the text as given
 * when there is nothing to change. NotifyAssociationsChanged reads the handlers and writes one
 * entry per handler, named by HandlerDesktopId and with an Exec built by ExecFromCommand. It then
 * sets the user's chosen handler as default, adds an association for each handler, and writes or
 * removes mimeapps.list. Only after that does it delete the entries of handlers that are no longer
 * registered. Problems come back as notice strings, and the other handlers and files are still
 * worked on.
 */
#include "platform/registry/associations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/hostfile.h"
#include "platform/text/text.h"

namespace platform {

namespace {

    // The three mimeapps.list section headers, compared against a line's body with its blanks and
    // tabs trimmed.
    constexpr std::string_view kDefaultSection = "[Default Applications]";
    constexpr std::string_view kAddedSection = "[Added Associations]";
    constexpr std::string_view kRemovedSection = "[Removed Associations]";

    // Joining every body and end gives back the input byte for byte; both views point into the
    // caller's text, which must outlive them.
    struct Line
    {
        std::string_view body; // without its line end
        std::string_view end; // "\n", "\r\n" or "" for a last line without one
    };

    // Example: "a\r\nb" gives {"a","\r\n"} and {"b",""}; a text ending in "\n" yields no empty
    // last line, and an empty text yields no lines at all.
    std::vector<Line> SplitLines(std::string_view text)
    {
        std::vector<Line> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            if (nl == std::string_view::npos) {
                // A last line without a line feed may still end with a carriage return.
                const std::string_view body = text.substr(start);
                // body is never empty here because start < text.size(), so back() is valid; "b\r"
                // becomes body "b" with end "\r".
                const size_t cr = body.back() == '\r' ? 1 : 0;
                lines.push_back(
                    { body.substr(0, body.size() - cr), body.substr(body.size() - cr) });
                break;
            }
            size_t bodyEnd = nl;
            // The bodyEnd > start test keeps a line holding only "\n" from looking back into the
            // previous line's bytes.
            if (bodyEnd > start && text[bodyEnd - 1] == '\r')
                --bodyEnd;
            lines.push_back(
                { text.substr(start, bodyEnd - start), text.substr(bodyEnd, nl + 1 - bodyEnd) });
            start = nl + 1;
        }
        return lines;
    }

    std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    bool IsSectionHeader(std::string_view body)
    {
        const auto t = Trim(body);
        // Any bracketed line is a header and its name is not checked here, so every header ends
        // the section being scanned.
        return t.size() >= 2 && t.front() == '[' && t.back() == ']';
    }

    // The position of "=" of a "type=..." line for this type, or npos.
    size_t KeyLineEquals(std::string_view body, std::string_view type)
    {
        const auto t = Trim(body);
        // Lines starting with "#" are never key lines; the key is compared trimmed, so " type = x"
        // matches, and the returned index points into the untrimmed body.
        if (t.empty() || t.front() == '#')
            return std::string_view::npos;
        const size_t eq = body.find('=');
        if (eq == std::string_view::npos || Trim(body.substr(0, eq)) != type)
            return std::string_view::npos;
        return eq;
    }

    // Empty parts are kept: "a;b;" gives "a", "b" and "", and "" gives one empty part, so callers
    // that rebuild a list keep its separators.
    std::vector<std::string_view> SplitList(std::string_view value)
    {
        std::vector<std::string_view> parts;
        size_t start = 0;
        for (;;) {
            size_t semi = value.find(';', start);
            if (semi == std::string_view::npos) {
                parts.push_back(value.substr(start));
                return parts;
            }
            parts.push_back(value.substr(start, semi - start));
            start = semi + 1;
        }
    }

    bool ListHas(std::string_view value, std::string_view id)
    {
        for (auto part : SplitList(value)) {
            if (Trim(part) == id)
                return true;
        }
        return false;
    }

    // The list without id, keeping every other byte (separators, blanks, a trailing ";").
    std::string ListWithout(std::string_view value, std::string_view id)
    {
        std::string out;
        std::string_view leadingBlanks; // of the whole list, kept when its first entry goes
        bool first = true;
        for (auto part : SplitList(value)) {
            if (Trim(part) == id) {
                // Example: " a;b" without "a" gives " b", the blank after "=" moving to the new
                // first entry; "b;a;" without "a" gives "b;", its trailing empty part bringing
                // back the ";".
                if (first && leadingBlanks.empty())
                    leadingBlanks = part.substr(0, part.find_first_not_of(" \t"));
                continue;
            }
            if (!first)
                out += ';';
            else
                out += leadingBlanks;
            out += part;
            first = false;
        }
        return out;
    }

    bool ListIsEmpty(std::string_view value)
    {
        for (auto part : SplitList(value)) {
            if (!Trim(part).empty())
                return false;
        }
        return true;
    }

    // The first non-blank entry, trimmed, or empty when there is none; SetDefaultApplication takes
    // it as the current default.
    std::string_view FirstEntry(std::string_view value)
    {
        for (auto part : SplitList(value)) {
            if (!Trim(part).empty())
                return Trim(part);
        }
        return {};
    }

    // Whether a "type=..." line of the section lists id.
    bool SectionListHas(const std::vector<Line>& lines, std::string_view section,
        std::string_view type, std::string_view id)
    {
        // Every section with this header is searched, not only the first one.
        bool inSection = false;
        for (const auto& line : lines) {
            if (IsSectionHeader(line.body)) {
                inSection = Trim(line.body) == section;
                continue;
            }
            const size_t eq = inSection ? KeyLineEquals(line.body, type) : std::string_view::npos;
            if (eq != std::string_view::npos && ListHas(line.body.substr(eq + 1), id))
                return true;
        }
        return false;
    }

    std::string Join(const std::vector<Line>& lines, size_t from, size_t to)
    {
        std::string out;
        // Clamped to the line count, so to may lie past the end.
        for (size_t i = from; i < to && i < lines.size(); ++i) {
            out += lines[i].body;
            out += lines[i].end;
        }
        return out;
    }

    // The first line end that holds a line feed, "\n" or "\r\n", so that added lines follow the
    // file's style; "\n" for a text without any.
    std::string_view LineEnd(const std::vector<Line>& lines)
    {
        for (const auto& line : lines) {
            if (!line.end.empty() && line.end.back() == '\n')
                return line.end;
        }
        return "\n";
    }

    // What a line that ends the text without a line feed needs so that another can follow it.
    std::string_view MissingLineFeed(const Line& line, std::string_view eol)
    {
        // A last line with no end gets the file's eol; one ending in a bare "\r" gets "\n",
        // completing "\r\n"; otherwise nothing is needed.
        if (line.end.empty())
            return eol;
        return line.end.back() == '\n' ? std::string_view() : std::string_view("\n");
    }

    // Escapes a desktop entry string value: backslash, newline, carriage return and tab become
    // their backslash forms, and every other byte, UTF-8 included, passes through.
    std::string DesktopString(std::string_view utf8)
    {
        std::string out;
        for (char c : utf8) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
        return out;
    }

    bool HasControl(std::string_view text)
    {
        // Only ASCII control bytes count; bytes of 0x80 and above, as in multibyte paths, pass.
        for (unsigned char c : text) {
            if (c < 0x20 || c == 0x7F)
                return true;
        }
        return false;
    }

    bool FileExists(const std::string& path)
    {
        struct stat st;
        // True only for a regular file; stat follows links, so a link to a picture counts, while a
        // folder or a missing path does not.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::string Lower(std::string_view text)
    {
        // Folds ASCII letters only; every other byte, multibyte text included, stays as it is.
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }

    // The program of a command line: the text in the leading quotes, or up to the first blank;
    // rest receives what follows. Empty for an unterminated quote.
    std::string_view ProgramOfCommand(std::string_view command, std::string_view* rest)
    {
        // Example: the command "C:\Prog\p.exe" /play %1, with its quotes, gives C:\Prog\p.exe and
        // the rest " /play %1"; unquoted, p.exe %1 splits at the first space (a tab does not
        // count) and gives the rest " %1".
        command = Trim(command);
        std::string_view program;
        std::string_view after;
        if (!command.empty() && command.front() == '"') {
            const size_t close = command.find('"', 1);
            if (close == std::string_view::npos)
                return {};
            program = command.substr(1, close - 1);
            after = command.substr(close + 1);
        } else {
            const size_t space = command.find(' ');
            program = command.substr(0, space);
            after = space == std::string_view::npos ? std::string_view() : command.substr(space);
        }
        if (rest != nullptr)
            *rest = after;
        return program;
    }

    // One handler that the registry lists for the event, with all that its entry needs.
    struct Handler
    {
        // The handler's registry value name, in ANSI, which HandlerDesktopId also turns into the
        // entry's file name.
        std::string name;
        std::string exec; // desktop Exec value
        // The program path in UTF-8 without escaping; actionUtf8 holds the handler's Action text.
        std::string programUtf8;
        std::string actionUtf8;
    };

    // NotifyAssociationsChanged compares this text with the file on disk to decide whether to
    // rewrite it, so the same handler must always give the same text.
    std::string EntryText(const Handler& handler)
    {
        // Name is the program's file name without its folder: /opt/player/Player gives Player.
        std::string name = handler.programUtf8;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        std::string text = "[Desktop Entry]\nType=Application\n";
        text += "Name=" + DesktopString(name) + "\n";
        if (!handler.actionUtf8.empty())
            text += "Comment=" + DesktopString(handler.actionUtf8) + "\n";
        // TryExec hides the entry when the program folder has gone without unregistering.
        text += "TryExec=" + DesktopString(handler.programUtf8) + "\n";
        // Exec arrives already escaped from ExecFromCommand, so it does not go through
        // DesktopString again.
        text += "Exec=" + handler.exec + "\n";
        const std::string folder
            = slash != std::string::npos ? handler.programUtf8.substr(0, slash + 1) : "";
        // The icon is looked for beside the program under its lowercased name,
        // /opt/player/player.png in the example, and is named only if that file exists; a program
        // with no folder gets none.
        const std::string icon = folder + Lower(name) + ".png";
        if (!folder.empty() && FileExists(icon))
            text += "Icon=" + DesktopString(icon) + "\n";
        text += "Terminal=false\n";
        text += "Categories=AudioVideo;Audio;Player;\n";
        text += std::string("MimeType=") + kAudioCdContentType + ";\n";
        // The handler name stored under this key is what EntriesOfOurs later reads to recognise
        // the file as ours.
        text
            += std::string(kHandlerEntryKey) + "=" + DesktopString(AnsiToUtf8(handler.name)) + "\n";
        return text;
    }

    // The entries of ours in the applications folder: desktop id -> handler named inside.
    std::map<std::string, std::string> EntriesOfOurs(const std::string& folder)
    {
        std::map<std::string, std::string> found;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return found;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // A file counts only when its name starts with kHandlerEntryPrefix and ends in
            // ".desktop", and it holds a line that begins exactly with the key and "="; any other
            // file is left out, so it is never rewritten or removed.
            if (name.rfind(kHandlerEntryPrefix, 0) != 0 || name.size() < 8
                || name.compare(name.size() - 8, 8, ".desktop") != 0)
                continue;
            // An unreadable file is skipped and so is left out of the result.
            auto text = hostfile::Read(folder + name, nullptr, nullptr, 1u << 20);
            if (!text)
                continue;
            for (const auto& line : SplitLines(*text)) {
                const std::string key = std::string(kHandlerEntryKey) + "=";
                if (line.body.substr(0, key.size()) == key) {
                    found[name] = std::string(line.body.substr(key.size()));
                    break;
                }
            }
        }
        ::closedir(dir);
        return found;
    }

} // namespace

DesktopFolders DesktopFolders::FromEnvironment()
{
    DesktopFolders folders;
    // applications ends in "/" so that an id can be appended directly; NotifyAssociationsChanged
    // strips that last character to create the folder.
    folders.applications = hostfile::XdgFolder("XDG_DATA_HOME", "/.local/share") + "/applications/";
    folders.mimeappsList = hostfile::XdgFolder("XDG_CONFIG_HOME", "/.config") + "/mimeapps.list";
    return folders;
}

// Makes desktopId the first entry, the default, of type's line in the first [Default Applications]
// section, adding the line or the whole section when it is missing.
std::string SetDefaultApplication(
    std::string_view text, std::string_view type, std::string_view desktopId)
{
    const auto lines = SplitLines(text);
    const std::string_view eol = LineEnd(lines);
    size_t sectionStart = std::string::npos; // first line after the header
    size_t sectionEnd = lines.size();
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSectionHeader(lines[i].body)) {
            // The header after the first [Default Applications] section ends the scan, so later
            // sections of that name are not searched.
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = Trim(lines[i].body) == kDefaultSection;
            if (inSection)
                sectionStart = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = KeyLineEquals(lines[i].body, type);
        if (eq == std::string_view::npos)
            continue;
        const std::string_view value = lines[i].body.substr(eq + 1);
        // Already the default: the text comes back as given, so a repeated call changes nothing.
        if (FirstEntry(value) == desktopId)
            return std::string(text);
        // Example: " x.desktop;ours" with the id "ours" gives the rest " x.desktop" and lead 1, so
        // the new value is " ours;x.desktop"; a list that held only the id, or nothing, becomes
        // the bare id after its leading blanks.
        std::string rest = ListWithout(value, desktopId);
        // Keep blanks that stood after "=" in front of the list.
        const size_t firstNonBlank = rest.find_first_not_of(" \t");
        const size_t lead = firstNonBlank == std::string::npos ? rest.size() : firstNonBlank;
        std::string newValue = rest.substr(0, lead) + std::string(desktopId);
        if (!ListIsEmpty(rest))
            newValue += ";" + rest.substr(lead);
        // Only the first line for type in the section is rewritten; the lines before and after it
        // are copied with their own ends.
        std::string out = Join(lines, 0, i);
        out += lines[i].body.substr(0, eq + 1);
        out += newValue;
        out += lines[i].end;
        out += Join(lines, i + 1, lines.size());
        return out;
    }
    // Reached when the section has no line for type, or when there is no such section.
    const std::string newLine = std::string(type) + "=" + std::string(desktopId);
    if (sectionStart != std::string::npos) {
        // After the section's last non-blank line, so blank lines before the next section stay.
        size_t insertAt = sectionStart;
        for (size_t i = sectionStart; i < sectionEnd; ++i) {
            if (!Trim(lines[i].body).empty())
                insertAt = i + 1;
        }
        std::string out = Join(lines, 0, insertAt);
        // Ends a last line that had no line feed before the new line follows it.
        if (insertAt > 0)
            out += MissingLineFeed(lines[insertAt - 1], eol);
        out += newLine;
        out += eol;
        out += Join(lines, insertAt, lines.size());
        return out;
    }
    // With no section, it goes at the end after a blank line when the last line is not blank:
    // "a=b" becomes "a=b\n\n[Default Applications]\ntype=id\n" when eol is "\n".
    std::string out(text);
    if (!lines.empty()) {
        out += MissingLineFeed(lines.back(), eol);
        if (!Trim(lines.back().body).empty())
            out += eol;
    }
    out += kDefaultSection;
    out += eol;
    out += newLine;
    out += eol;
    return out;
}

// Takes desktopId out of type's line in every [Default Applications] section; the text comes back
// as given when no line listed it.
std::string RemoveDefaultApplication(
    std::string_view text, std::string_view type, std::string_view desktopId)
{
    const auto lines = SplitLines(text);
    std::string out;
    bool inSection = false;
    bool changed = false;
    for (const auto& line : lines) {
        if (IsSectionHeader(line.body)) {
            inSection = Trim(line.body) == kDefaultSection;
        } else if (inSection) {
            const size_t eq = KeyLineEquals(line.body, type);
            if (eq != std::string_view::npos && ListHas(line.body.substr(eq + 1), desktopId)) {
                changed = true;
                const std::string rest = ListWithout(line.body.substr(eq + 1), desktopId);
                // A line left with no entries is dropped together with its end, rather than
                // staying as an empty "type=".
                if (ListIsEmpty(rest))
                    continue;
                out += line.body.substr(0, eq + 1);
                out += rest;
                out += line.end;
                continue;
            }
        }
        out += line.body;
        out += line.end;
    }
    return changed ? out : std::string(text);
}

// Appends desktopId to type's line in the first [Added Associations] section; when [Removed
// Associations] already names it for that type, the text comes back unchanged.
std::string AddAssociation(std::string_view text, std::string_view type, std::string_view desktopId)
{
    const auto lines = SplitLines(text);
    const std::string_view eol = LineEnd(lines);
    if (SectionListHas(lines, kRemovedSection, type, desktopId))
        return std::string(text);
    size_t sectionStart = std::string::npos; // first line after the header
    size_t sectionEnd = lines.size();
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSectionHeader(lines[i].body)) {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = Trim(lines[i].body) == kAddedSection;
            if (inSection)
                sectionStart = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = KeyLineEquals(lines[i].body, type);
        if (eq == std::string_view::npos)
            continue;
        const std::string_view value = lines[i].body.substr(eq + 1);
        if (ListHas(value, desktopId))
            return std::string(text);
        // Last in the list, so handlers the user added keep their place ahead of ours; a list
        // ending in ";" gets ours with one, so that taking it out leaves the list as it was.
        std::string newValue(value);
        // Examples: "a.desktop;" becomes "a.desktop;ours;", "a.desktop" becomes "a.desktop;ours",
        // and an empty or blank list becomes "ours;", the same form that a new line gets.
        if (ListIsEmpty(value))
            newValue = std::string(desktopId) + ";";
        else if (!value.empty() && value.back() == ';')
            newValue += std::string(desktopId) + ";";
        else
            newValue += ";" + std::string(desktopId);
        std::string out = Join(lines, 0, i);
        out += lines[i].body.substr(0, eq + 1);
        out += newValue;
        out += lines[i].end;
        out += Join(lines, i + 1, lines.size());
        return out;
    }
    const std::string newLine = std::string(type) + "=" + std::string(desktopId) + ";";
    // With no section, insertAt stays at the end of the text and the header is written just before
    // the new line.
    size_t insertAt = lines.size();
    std::string header;
    if (sectionStart != std::string::npos) {
        insertAt = sectionStart;
        for (size_t i = sectionStart; i < sectionEnd; ++i) {
            if (!Trim(lines[i].body).empty())
                insertAt = i + 1;
        }
    } else {
        // No blank line before the new section: taking it out again leaves the text as it was.
        header = std::string(kAddedSection) + std::string(eol);
    }
    std::string out = Join(lines, 0, insertAt);
    if (insertAt > 0)
        out += MissingLineFeed(lines[insertAt - 1], eol);
    out += header;
    out += newLine;
    out += eol;
    out += Join(lines, insertAt, lines.size());
    return out;
}

// Takes desktopId out of type's lines in every [Added Associations] section, and drops a section's
// header as well when this emptied the section and nothing else stood in it.
std::string RemoveAssociation(
    std::string_view text, std::string_view type, std::string_view desktopId)
{
    const auto lines = SplitLines(text);
    std::string out;
    bool inSection = false;
    bool changed = false;
    size_t headerAt = std::string::npos; // where the current section's header starts in out
    bool sectionHasLines = false;
    bool emptiedByUs = false;
    // Runs at each new header and at the end; erasing from headerAt removes only the header,
    // because no line of that section was kept.
    auto endSection = [&] {
        if (inSection && emptiedByUs && !sectionHasLines)
            out.erase(headerAt);
    };
    for (const auto& line : lines) {
        if (IsSectionHeader(line.body)) {
            endSection();
            // headerAt is taken at every header, but endSection acts only on [Added Associations]
            // sections.
            inSection = Trim(line.body) == kAddedSection;
            headerAt = out.size();
            sectionHasLines = false;
            emptiedByUs = false;
        } else if (inSection) {
            const size_t eq = KeyLineEquals(line.body, type);
            if (eq != std::string_view::npos && ListHas(line.body.substr(eq + 1), desktopId)) {
                changed = true;
                const std::string rest = ListWithout(line.body.substr(eq + 1), desktopId);
                if (ListIsEmpty(rest)) {
                    emptiedByUs = true;
                    continue;
                }
                out += line.body.substr(0, eq + 1);
                out += rest;
                out += line.end;
                sectionHasLines = true;
                continue;
            }
            // Any other line, blank or comment included, keeps the header: "[Added
            // Associations]\ntype=ours;\n", appended by AddAssociation to a text ending in a line
            // feed, is removed whole, which restores that text.
            sectionHasLines = true;
        }
        out += line.body;
        out += line.end;
    }
    endSection();
    return changed ? out : std::string(text);
}

// Example: "My Player" gives kHandlerEntryPrefix followed by "my_player.desktop"; every byte other
// than an ASCII letter, a digit, "-" or "_" becomes "_", each byte of a multibyte character
// included.
std::string HandlerDesktopId(std::string_view handlerName)
{
    std::string id = kHandlerEntryPrefix;
    for (char c : handlerName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '-' || c == '_';
        id += plain ? Lower(std::string_view(&c, 1))[0] : '_';
    }
    return id + ".desktop";
}

// Gives an empty Exec when the command has no program, for example because its quote is
// unterminated, or when the program holds a control byte; the caller then skips the handler.
std::string ExecFromCommand(std::string_view command)
{
    std::string_view rest;
    const std::string_view program = ProgramOfCommand(command, &rest);
    if (program.empty() || HasControl(program))
        return {};
    const std::string host = AnsiToUtf8(program);
    // Quoted argument: ", `, $ and \ escaped; then the value's own escaping doubles every "\";
    // "%" is doubled so it is not taken for a field code.
    std::string quoted = "\"";
    for (char c : host) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Example: the program /opt/a$b%c first becomes "/opt/a\$b%c" and then "/opt/a\\$b%%c" in the
    // value.
    std::string exec;
    for (char c : quoted) {
        if (c == '\\')
            exec += "\\\\";
        else if (c == '%')
            exec += "%%";
        else
            exec += c;
    }
    // Only %1 or %L, in either case, is looked for in the arguments; all other arguments of the
    // command are left out of Exec.
    const std::string lowerRest = Lower(rest);
    if (lowerRest.find("%l") != std::string::npos || lowerRest.find("%1") != std::string::npos)
        exec += " %U";
    return exec;
}

// A failure with one handler or one file is added to the notices and does not stop work on the
// others.
std::vector<std::string> NotifyAssociationsChanged(
    Registry& registry, const DesktopFolders& folders)
{
    std::vector<std::string> notices;
    const std::string eventKey
        = std::string(kAutoPlayEventHandlersKey) + "\\" + kAudioCdArrivalEvent;
    std::vector<Handler> handlers;
    for (const auto& name : registry.ValueNames(RegistryRoot::LocalMachine, eventKey)) {
        // An empty value name, the key's default value, names no handler.
        if (name.empty())
            continue;
        const std::string handlerKey = std::string(kAutoPlayHandlersKey) + "\\" + name;
        if (!registry.KeyExists(RegistryRoot::LocalMachine, handlerKey))
            continue;
        const std::string progId
            = registry.ReadString(RegistryRoot::LocalMachine, handlerKey, "InvokeProgID");
        const std::string verb
            = registry.ReadString(RegistryRoot::LocalMachine, handlerKey, "InvokeVerb");
        // A handler that lacks its key, InvokeProgID or InvokeVerb, or whose command gives no
        // Exec, is skipped, and below it counts as no longer registered.
        if (progId.empty() || verb.empty())
            continue;
        const std::string command = registry.ReadString(
            RegistryRoot::ClassesRoot, progId + "\\shell\\" + verb + "\\command", "");
        Handler handler;
        handler.name = name;
        handler.exec = ExecFromCommand(command);
        if (handler.exec.empty())
            continue;
        handler.programUtf8 = AnsiToUtf8(ProgramOfCommand(command, nullptr));
        handler.actionUtf8
            = AnsiToUtf8(registry.ReadString(RegistryRoot::LocalMachine, handlerKey, "Action"));
        handlers.push_back(std::move(handler));
    }
    // The user's chosen handler for the event; the entry of the handler with that name becomes the
    // default.
    const std::string defaultHandler = registry.ReadString(
        RegistryRoot::CurrentUser, kAutoPlayDefaultSelectionKey, kAudioCdArrivalEvent);

    std::string error;
    bool mimeMissing = false;
    auto mimeText = hostfile::Read(folders.mimeappsList, &error, &mimeMissing);
    // A list that exists but cannot be read is never written over below: the edits are then made
    // on an empty text and dropped. A missing list simply starts empty.
    if (!mimeText && !mimeMissing)
        notices.push_back("mimeapps.list cannot be read (" + error
            + "); the default application is left as it is");
    std::string newMime = mimeText.value_or(std::string());

    // Entries of handlers that are no longer registered go, with their default and their
    // association; the files themselves only after mimeapps.list no longer names them.
    const auto ours = EntriesOfOurs(folders.applications);
    std::vector<std::string> stale;
    for (const auto& [id, handlerName] : ours) {
        bool still = false;
        // Matched by desktop id, not by the handler name stored in the file.
        for (const auto& handler : handlers)
            still = still || HandlerDesktopId(handler.name) == id;
        if (still)
            continue;
        stale.push_back(id);
        newMime = RemoveDefaultApplication(newMime, kAudioCdContentType, id);
        newMime = RemoveAssociation(newMime, kAudioCdContentType, id);
    }
    for (const auto& handler : handlers) {
        const std::string id = HandlerDesktopId(handler.name);
        const std::string path = folders.applications + id;
        const std::string text = EntryText(handler);
        bool missing = false;
        auto existing = hostfile::Read(path, nullptr, &missing, 1u << 20);
        // A file with our id's name that EntriesOfOurs did not recognise is left alone, and its
        // handler gets no default and no association.
        if (existing && !ours.contains(id)) {
            notices.push_back(
                "The desktop entry " + Utf8ToAnsi(path) + " is not ours; it is left as it is");
            continue;
        }
        // The file is written only when it is missing or differs, so an unchanged entry is not
        // rewritten.
        if (!existing || *existing != text) {
            if (!hostfile::CreateFolders(
                    folders.applications.substr(0, folders.applications.size() - 1), false, &error)
                || !hostfile::Replace(path, text, &error)) {
                notices.push_back(
                    "The desktop entry " + Utf8ToAnsi(path) + " cannot be written: " + error);
                // An entry that could not be written gets no default and no association, so
                // mimeapps.list does not name it this time.
                continue;
            }
        }
        if (handler.name == defaultHandler)
            newMime = SetDefaultApplication(newMime, kAudioCdContentType, id);
        // GIO lists a handler only from an index or an association, never from the entry's
        // MimeType alone.
        newMime = AddAssociation(newMime, kAudioCdContentType, id);
    }
    // The list is written only when it was read or did not exist, and only when the edits changed
    // it.
    if (mimeText || mimeMissing) {
        const std::string before = mimeText.value_or(std::string());
        if (newMime != before) {
            const std::string onlyHeader = std::string(kDefaultSection) + "\n";
            // A list that held nothing but what we added goes again; a link (to a file kept
            // elsewhere) is never removed.
            struct stat st;
            const bool isLink
                = ::lstat(folders.mimeappsList.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            // A result of just "[Default Applications]\n", which RemoveDefaultApplication leaves
            // when our line was that section's only one, deletes the file rather than writing a
            // bare header.
            if (!isLink && (newMime.empty() || newMime == onlyHeader)) {
                if (::unlink(folders.mimeappsList.c_str()) != 0 && errno != ENOENT)
                    notices.push_back(
                        "mimeapps.list cannot be removed: " + std::string(std::strerror(errno)));
            } else {
                const size_t slash = folders.mimeappsList.rfind('/');
                // The parent folder is created first, unless the path has no folder part or sits
                // at the root.
                if ((slash != std::string::npos && slash > 0
                        && !hostfile::CreateFolders(
                            folders.mimeappsList.substr(0, slash), false, &error))
                    || !hostfile::Replace(folders.mimeappsList, newMime, &error))
                    notices.push_back("mimeapps.list cannot be written: " + error);
            }
        }
    }
    // Stale entries go last, once mimeapps.list no longer names them; a file that is already gone
    // is not reported.
    for (const auto& id : stale) {
        if (::unlink((folders.applications + id).c_str()) != 0 && errno != ENOENT)
            notices.push_back("The desktop entry " + Utf8ToAnsi(folders.applications + id)
                + " cannot be removed: " + std::strerror(errno));
    }
    return notices;
}

} // namespace platform
