#include "ruvobox/cdinfo/localdbfile.h"

#include "platform/text/text.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal without regard to ASCII case; both bytes of a double-byte character compare exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (platform::IsLeadByte(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

// The section name of a header line "[name]" (trimmed), or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view trimmedLine)
{
    if (trimmedLine.size() < 2 || trimmedLine.front() != '[' || trimmedLine.back() != ']')
        return std::nullopt;
    return Trim(trimmedLine.substr(1, trimmedLine.size() - 2));
}

struct KeyLine
{
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> SplitKeyLine(std::string_view line)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine { Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)) };
}

} // namespace

TLocalDbFile::TLocalDbFile(std::string content)
    : TLocalDbFile(std::move(content), std::nullopt)
{
}

TLocalDbFile::TLocalDbFile(std::string content, std::string_view onlySection)
    : TLocalDbFile(std::move(content), std::optional<std::string_view>(onlySection))
{
}

TLocalDbFile::TLocalDbFile(std::string content, std::optional<std::string_view> onlySection)
    : m_content(std::move(content))
{
    const std::optional<std::string_view> wanted
        = onlySection ? std::optional<std::string_view>(Trim(*onlySection)) : std::nullopt;
    bool keeping = !wanted;
    const std::string_view all = m_content;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view raw = all.substr(pos, end - pos);
        pos = end;
        if (pos < all.size()) {
            pos += (all[pos] == '\r' && pos + 1 < all.size() && all[pos + 1] == '\n') ? 2 : 1;
        }
        const std::string_view trimmed = Trim(raw);
        if (trimmed.empty())
            continue;
        if (const auto name = HeaderName(trimmed)) {
            if (wanted) {
                if (!m_sections.empty())
                    break; // the first section of that name is complete
                keeping = SameName(*name, *wanted);
                if (!keeping)
                    continue;
            }
            m_sections.push_back(Section { *name, {} });
            continue;
        }
        if (!keeping)
            continue;
        if (m_sections.empty())
            m_preamble.push_back(raw);
        else
            m_sections.back().lines.push_back(raw);
    }
}

std::optional<size_t> TLocalDbFile::FindSection(std::string_view name) const
{
    const std::string_view wanted = Trim(name);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (SameName(m_sections[i].name, wanted))
            return i;
    }
    return std::nullopt;
}

std::string TLocalDbFile::SectionValues(size_t section) const
{
    std::string values;
    for (const std::string_view line : m_sections.at(section).lines) {
        if (const auto keyLine = SplitKeyLine(line)) {
            values.append(keyLine->key);
            values += '=';
            values.append(keyLine->value);
            values += "\r\n";
        }
    }
    return values;
}

std::optional<std::string_view> TLocalDbFile::Value(size_t section, std::string_view key) const
{
    for (const std::string_view line : m_sections.at(section).lines) {
        const auto keyLine = SplitKeyLine(line);
        if (keyLine && SameName(keyLine->key, key))
            return keyLine->value;
    }
    return std::nullopt;
}

size_t TLocalDbFile::AddSection(std::string_view name)
{
    m_owned.emplace_back(Trim(name));
    m_sections.push_back(Section { m_owned.back(), {} });
    return m_sections.size() - 1;
}

void TLocalDbFile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    const size_t index = FindSection(section).value_or(m_sections.size());
    Section& target = m_sections[index < m_sections.size() ? index : AddSection(section)];
    m_owned.emplace_back(std::string(key) + "=" + std::string(value));
    const std::string_view line = m_owned.back();
    for (std::string_view& existing : target.lines) {
        const auto keyLine = SplitKeyLine(existing);
        if (keyLine && SameName(keyLine->key, key)) {
            existing = line;
            return;
        }
    }
    target.lines.push_back(line);
}

std::string TLocalDbFile::Serialize() const
{
    size_t size = 0;
    for (const std::string_view line : m_preamble)
        size += line.size() + 2;
    for (const Section& section : m_sections) {
        size += section.name.size() + 6;
        for (const std::string_view line : section.lines)
            size += line.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const std::string_view line : m_preamble) {
        out.append(line);
        out += "\r\n";
    }
    for (const Section& section : m_sections) {
        out += '[';
        out.append(section.name);
        out += "]\r\n";
        for (const std::string_view line : section.lines) {
            out.append(line);
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}
