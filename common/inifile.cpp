#include "common/inifile.h"

#include <cstring>

#include "common/messagebox.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace {

// "読み出し専用です。書き込みますか"
constexpr const char* kReadOnlyQuestion = "\x93\xC7\x82\xDD\x8F\x6F\x82\xB5\x90\xEA\x97\x70\x82\xC5"
                                          "\x82\xB7\x81\x42\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xDC"
                                          "\x82\xB7\x82\xA9";
// "問合わせ"
constexpr const char* kInquiryCaption = "\x96\xE2\x8D\x87\x82\xED\x82\xB9";

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive for single-byte characters only: the second byte of a double-byte
// character is compared as it is ("\x83\x41" and "\x83\x61" are different characters).
bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (platform::IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

struct Line
{
    size_t start = 0; // first byte of the line
    size_t end = 0; // end of its text, before the line break
    size_t next = 0; // first byte of the next line
};

// Reads the text line by line; CR LF, LF and a lone CR all end a line. The next CR and LF
// are found with memchr and remembered, so a file with only one kind of break is still read
// in one pass.
class LineReader
{
public:
    explicit LineReader(std::string_view content)
        : m_content(content)
    {
    }

    Line Read(size_t pos)
    {
        Line line;
        line.start = pos;
        size_t size = m_content.size();
        size_t lf = Next('\n', pos, m_nextLf);
        size_t cr = Next('\r', pos, m_nextCr);
        if (cr < lf) {
            line.end = cr;
            line.next = cr + 1 == lf ? lf + 1 : cr + 1;
        } else {
            line.end = lf;
            line.next = lf < size ? lf + 1 : size;
        }
        if (line.next > size)
            line.next = size;
        return line;
    }

private:
    size_t Next(char ch, size_t pos, size_t& cached)
    {
        if (m_isFresh[ch == '\r'] || cached < pos) {
            m_isFresh[ch == '\r'] = false;
            const void* hit = std::memchr(m_content.data() + pos, ch, m_content.size() - pos);
            cached = hit != nullptr
                ? static_cast<size_t>(static_cast<const char*>(hit) - m_content.data())
                : m_content.size();
        }
        return cached;
    }

    std::string_view m_content;
    size_t m_nextLf = 0;
    size_t m_nextCr = 0;
    bool m_isFresh[2] = { true, true };
};

// The section name of a "[name]" line, or nullopt.
std::optional<std::string_view> SectionName(std::string_view text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']'
        || platform::IsTrailByteAt(text, text.size() - 1))
        return std::nullopt;
    return Trim(text.substr(1, text.size() - 2));
}

struct KeyLine
{
    std::string_view name;
    size_t valueStart = 0; // offset in the line text just after "="
};

std::optional<KeyLine> ParseKeyLine(std::string_view text)
{
    // "=" (0x3D) is never the second byte of a double-byte character.
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine { Trim(text.substr(0, eq)), eq + 1 };
}

struct Location
{
    bool hasSection = false;
    bool hasKey = false;
    size_t valueStart = 0; // key found: the value's bytes in the content
    size_t valueEnd = 0;
    size_t sectionEnd = 0; // section found, key not: after the section's last non-blank line
    bool sectionEndHasBreak = true;
};

Location Locate(std::string_view content, std::string_view section, std::string_view key)
{
    Location loc;
    size_t pos = 0;
    // A UTF-8 byte order mark does not belong to the first line's text.
    if (content.size() >= 3 && std::memcmp(content.data(), "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    bool inSection = false;
    LineReader reader(content);
    while (pos < content.size()) {
        Line line = reader.Read(pos);
        pos = line.next;
        std::string_view raw = content.substr(line.start, line.end - line.start);
        std::string_view text = Trim(raw);
        if (text.empty())
            continue;
        if (std::optional<std::string_view> name = SectionName(text)) {
            if (inSection)
                break; // only the first section of that name counts
            if (NamesEqual(*name, section)) {
                inSection = true;
                loc.hasSection = true;
                loc.sectionEnd = line.next;
                loc.sectionEndHasBreak = line.next > line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        loc.sectionEnd = line.next;
        loc.sectionEndHasBreak = line.next > line.end;
        if (text.front() == ';')
            continue;
        std::optional<KeyLine> keyLine = ParseKeyLine(raw);
        if (keyLine && NamesEqual(keyLine->name, key)) {
            loc.hasKey = true;
            loc.valueStart = line.start + keyLine->valueStart;
            loc.valueEnd = line.end;
            return loc;
        }
    }
    return loc;
}

std::string_view LineBreakOf(std::string_view content)
{
    size_t pos = content.find_first_of("\r\n");
    if (pos == std::string_view::npos
        || (content[pos] == '\r' && pos + 1 < content.size() && content[pos + 1] == '\n'))
        return "\r\n";
    return content[pos] == '\n' ? "\n" : "\r";
}

std::string OneLine(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return result;
}

} // namespace

namespace {

// IniReadString's answer for the text of a file (empty when there is none).
std::string ReadValue(std::string_view content, std::string_view section, std::string_view key,
    std::string_view defaultValue)
{
    std::string fallback(defaultValue.empty() ? std::string_view(IniMissingValue) : defaultValue);
    std::optional<std::string> value = IniFindValue(content, section, key);
    if (!value)
        return fallback;
    if (*value == fallback)
        return *value;
    return StripEnclosingChar(*value, '"');
}

} // namespace

std::optional<std::string> IniFindValue(
    std::string_view content, std::string_view section, std::string_view key)
{
    Location loc = Locate(content, section, key);
    if (!loc.hasKey)
        return std::nullopt;
    return std::string(Trim(content.substr(loc.valueStart, loc.valueEnd - loc.valueStart)));
}

std::string IniSetValue(std::string_view content, std::string_view section, std::string_view key,
    std::string_view storedValue)
{
    std::string cleanSection = OneLine(section);
    std::string cleanKey = OneLine(key);
    std::string cleanValue = OneLine(storedValue);
    std::string_view lineBreak = LineBreakOf(content);
    Location loc = Locate(content, cleanSection, cleanKey);
    std::string result;
    result.reserve(content.size() + cleanSection.size() + cleanKey.size() + cleanValue.size() + 8);
    if (loc.hasKey) {
        result.append(content.substr(0, loc.valueStart));
        result.append(cleanValue);
        result.append(content.substr(loc.valueEnd));
        return result;
    }
    if (loc.hasSection) {
        result.append(content.substr(0, loc.sectionEnd));
        if (!loc.sectionEndHasBreak)
            result.append(lineBreak);
        result.append(cleanKey).append("=").append(cleanValue).append(lineBreak);
        result.append(content.substr(loc.sectionEnd));
        return result;
    }
    result.append(content);
    if (!content.empty()) {
        if (content.back() != '\n' && content.back() != '\r')
            result.append(lineBreak);
        // A blank line between the last section and the new one, unless the file ends with one.
        std::string_view body(result);
        body.remove_suffix(body.size() >= 2 && body.substr(body.size() - 2) == "\r\n" ? 2 : 1);
        size_t previous = body.find_last_of("\r\n");
        std::string_view lastLine
            = previous == std::string_view::npos ? body : body.substr(previous + 1);
        if (!Trim(lastLine).empty())
            result.append(lineBreak);
    }
    result.append("[").append(cleanSection).append("]").append(lineBreak);
    result.append(cleanKey).append("=").append(cleanValue).append(lineBreak);
    return result;
}

std::string IniReadString(std::string_view fileName, std::string_view section, std::string_view key,
    std::string_view defaultValue)
{
    std::optional<std::string> content = platform::ReadWholeFile(fileName);
    const std::string text = content ? platform::DecodeStoredText(*content) : std::string();
    return ReadValue(text, section, key, defaultValue);
}

bool ConfirmWritable(std::string_view fileName)
{
    if (!platform::FileExists(fileName) || !platform::IsReadOnly(fileName))
        return true;
    if (ShowMessageBox(kReadOnlyQuestion, kInquiryCaption,
            platform::kMbOkCancel | platform::kMbIconInformation)
        == platform::kIdCancel)
        return false;
    platform::ClearReadOnly(fileName);
    return true;
}

TIniEditor::TIniEditor(std::string fileName, std::string content, bool exists)
    : m_fileName(std::move(fileName))
    , m_content(std::move(content))
    , m_exists(exists)
{
}

std::optional<TIniEditor> TIniEditor::Open(
    std::string_view fileName, bool createIfMissing, std::string* errorText)
{
    if (errorText != nullptr)
        errorText->clear();
    if (!platform::FileExists(fileName)) {
        if (!createIfMissing)
            return std::nullopt;
        return TIniEditor(std::string(fileName), std::string(), false);
    }
    if (!ConfirmWritable(fileName))
        return std::nullopt;
    std::optional<std::string> content = platform::ReadWholeFile(fileName);
    if (!content) {
        if (errorText != nullptr)
            *errorText = "cannot read " + std::string(fileName);
        return std::nullopt;
    }
    return TIniEditor(std::string(fileName), platform::DecodeStoredText(*content), true);
}

void TIniEditor::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string updated = IniSetValue(m_content, section, key, QuoteText(value));
    if (updated != m_content) {
        m_content = std::move(updated);
        m_changed = true;
    }
}

std::string TIniEditor::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    return ReadValue(m_content, section, key, defaultValue);
}

bool TIniEditor::Save(std::string* errorText)
{
    if (errorText != nullptr)
        errorText->clear();
    auto fail = [&](std::string text) {
        if (errorText != nullptr)
            *errorText = std::move(text);
        return false;
    };
    if (m_exists && !m_changed && platform::FileExists(m_fileName))
        return true;
    if (!platform::FileExists(m_fileName)) {
        std::string folder = platform::ExtractFolder(m_fileName);
        if (!folder.empty() && !platform::CreateFolders(folder))
            return fail("cannot create the folder " + folder);
    }
    std::string error;
    if (!platform::ReplaceFileSafely(m_fileName, platform::EncodeStoredText(m_content), &error))
        return fail(m_fileName + ": " + error);
    m_exists = true;
    m_changed = false;
    return true;
}

bool IniWriteString(std::string_view fileName, std::string_view section, std::string_view key,
    std::string_view value, bool createIfMissing, std::string* errorText)
{
    std::optional<TIniEditor> ini = TIniEditor::Open(fileName, createIfMissing, errorText);
    if (!ini)
        return false;
    ini->WriteString(section, key, value);
    return ini->Save(errorText);
}
