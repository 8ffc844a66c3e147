#pragma once

// The local CD database file held in memory: an INI document of ANSI text whose values are
// stored without quotes. Section and key names match without regard to ASCII case; the first
// of duplicate sections or keys is the one read and written, the others are kept as they are.
// Written back, the document is one line per section header and per key, each section closed
// by one empty line, lines ended by CR LF. Lines of a section that are not key lines and lines
// before the first section are kept too; only blank lines are dropped.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TLocalDbFile
{
public:
    // Reads the document from the file's bytes (CR LF, LF or CR line ends).
    explicit TLocalDbFile(std::string content);
    // Reads only the first section of that name (for looking one entry up; not for writing).
    TLocalDbFile(std::string content, std::string_view onlySection);
    // The sections point into m_content and m_owned, so a copy or move would dangle.
    TLocalDbFile(const TLocalDbFile&) = delete;
    TLocalDbFile& operator=(const TLocalDbFile&) = delete;

    // The index of the first section of that name; nullopt when there is none.
    std::optional<size_t> FindSection(std::string_view name) const;
    // The key lines of a section as "key=value", each followed by CR LF.
    std::string SectionValues(size_t section) const;
    // The value of the first line of key in the section (trimmed); nullopt when missing.
    std::optional<std::string_view> Value(size_t section, std::string_view key) const;

    // Sets key in the first section of that name: an existing key line is replaced in place,
    // a new key goes to the end of its section, a new section to the end of the document.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    // The whole document as it is written to disk.
    std::string Serialize() const;

private:
    struct Section
    {
        std::string_view name;
        std::vector<std::string_view> lines; // non-blank lines, without line end
    };

    std::string m_content;
    std::deque<std::string> m_owned; // texts of changed lines and new names (stable addresses)
    std::vector<std::string_view> m_preamble; // lines before the first section
    std::vector<Section> m_sections;

    TLocalDbFile(std::string content, std::optional<std::string_view> onlySection);
    size_t AddSection(std::string_view name);
};
