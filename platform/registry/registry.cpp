/*
 * Keeps three registry hives as in-memory trees of Node, each loaded lazily from its own text file
 * in the registry folder on first use and rewritten whole after every change. A hive file holds a
 * signature line, then "[ROOT\path]" key lines each followed by "name"="data" or @="data" lines;
 * ParseHiveText and FormatHiveText convert that text to and from flat RegistryKeyRecord lists, and
 * build and Collect turn those lists into trees and back. Names compare case-insensitively for
 * ASCII letters only, with two-byte characters taken whole. Each mutator changes the tree, calls
 * Save, and undoes its change when Save throws, so memory matches disk after a failed write. A
 * missing file is seeded with default keys, a damaged one is moved aside, and problems are queued
 * in m_notices.
 */
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/hostfile.h"
#include "platform/text/text.h"

namespace platform {

namespace {

    // The first line of every hive file; any difference, even a trailing blank, makes
    // ParseHiveText refuse the file, since only a final "\r" is stripped.
    constexpr std::string_view kSignature = "RUVOBOX-REGISTRY-HIVE 1";
    // Bounds the aside names tried: file.bad, then file.bad.1 through file.bad.9.
    constexpr int kMaxBadCopies = 10;

    // Indexed by the RegistryRoot value as an integer through Index, so this order must follow the
    // enum's.
    const char* const kHiveFiles[] = { "machine.reg", "user.reg", "classes.reg" };

    size_t Index(RegistryRoot root) { return static_cast<size_t>(root); }

    // Folds only A to Z, whatever the locale, so bytes above 0x7F are never changed.
    char AsciiLower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // Equal but for ASCII case; the second byte of a two-byte character is compared as it is.
    bool NamesEqual(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // The lead-byte test looks at a only; as the sizes match, b's two bytes at that place
            // are compared exactly, without folding. A lead byte in the last position has no
            // partner and is folded as a single byte.
            if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
                if (a[i] != b[i] || a[i + 1] != b[i + 1])
                    return false;
                ++i;
                continue;
            }
            if (AsciiLower(a[i]) != AsciiLower(b[i]))
                return false;
        }
        return true;
    }

    // Refuses only control bytes 0x00 to 0x1F and 0x7F; it is applied to each step after
    // splitting, so a separator never reaches it.
    bool IsValidKeyName(std::string_view name)
    {
        if (name.empty())
            return false;
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7F)
                return false;
        }
        return true;
    }

    // The steps of a key path; a leading and a trailing "\" are ignored. A "\" that is the second
    // byte of a two-byte character does not separate. nullopt when a step is empty or invalid.
    // Windows allows keys 512 levels deep; a longer path is damage, not a key.
    constexpr size_t kMaxKeyDepth = 512;
    // Longer paths are refused before any splitting.
    constexpr size_t kMaxKeyPathBytes = 32767;

    // "\Software\Foo" gives ["Software", "Foo"]; "Software\" gives ["Software"] because any is
    // false after the last separator; "" and "\" give an empty list, meaning the hive's root;
    // "A\\B" and "\\A" give nullopt because an empty step fails IsValidKeyName.
    std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path)
    {
        if (path.size() > kMaxKeyPathBytes)
            return std::nullopt;
        std::vector<std::string> steps;
        size_t begin = 0;
        if (!path.empty() && path[0] == '\\')
            begin = 1;
        std::string current;
        bool any = false;
        // One pass: a double-byte character is taken whole, so its trail byte 0x5C is no
        // separator.
        for (size_t i = begin; i < path.size(); ++i) {
            const char c = path[i];
            if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
                current.push_back(c);
                current.push_back(path[++i]);
                any = true;
                continue;
            }
            if (c == '\\') {
                // The depth test comes before the push, so at most 512 steps are returned.
                if (!IsValidKeyName(current) || steps.size() >= kMaxKeyDepth)
                    return std::nullopt;
                steps.push_back(std::move(current));
                current.clear();
                any = false;
                continue;
            }
            current.push_back(c);
            any = true;
        }
        if (any) {
            if (!IsValidKeyName(current) || steps.size() >= kMaxKeyDepth)
                return std::nullopt;
            steps.push_back(std::move(current));
        }
        return steps;
    }

    // Backslash, quote, newline and carriage return get two-character escapes; other control bytes
    // and 0x7F become \x with two upper-case hex digits, so a tab is written as \x09. Bytes from
    // 0x80 up pass as they are, and every 0x5C byte is doubled, even a trail byte.
    std::string Quote(std::string_view text)
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else
                out += static_cast<char>(c);
        }
        out += '"';
        return out;
    }

    // Reads a quoted string starting at pos (which must hold the opening quote); pos ends after
    // the closing quote. nullopt on a bad escape or a missing closing quote.
    std::optional<std::string> Unquote(std::string_view line, size_t& pos)
    {
        // pos is assigned only on success, so a failed read leaves it where it was.
        if (pos >= line.size() || line[pos] != '"')
            return std::nullopt;
        std::string out;
        for (size_t i = pos + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                pos = i + 1;
                return out;
            }
            // Read byte by byte without a lead-byte test; this still matches Quote, which doubles
            // every 0x5C byte, so a trail byte 0x5C comes back from "\\".
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (++i >= line.size())
                return std::nullopt;
            switch (line[i]) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'x': {
                // \x takes exactly two hex digits, and the closing quote must still follow them.
                if (i + 2 >= line.size())
                    return std::nullopt;
                const int high = HexDigitValue(line[i + 1]);
                const int low = HexDigitValue(line[i + 2]);
                if (high < 0 || low < 0)
                    return std::nullopt;
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // Running off the line without a closing quote fails; as the caller splits on "\n" first,
        // no string spans lines.
        return std::nullopt;
    }

    // Only spaces and tabs count as blanks, and an empty range counts as blank.
    bool OnlyBlanksFrom(std::string_view line, size_t pos)
    {
        for (size_t i = pos; i < line.size(); ++i) {
            if (line[i] != ' ' && line[i] != '\t')
                return false;
        }
        return true;
    }

    std::string ErrnoText() { return std::strerror(errno); }

} // namespace

std::string_view RegistryRootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return "";
}

// Lines end at "\n" with one "\r" before it dropped; the first must be the signature, blank and
// ";" lines are skipped, "[...]" opens a key and any other line is a value of the latest key. A
// repeated value name within one key, compared with NamesEqual, replaces the earlier data in
// place; repeated key lines give separate records, which build merges. Error text starts with the
// 1-based line number.
std::optional<std::vector<RegistryKeyRecord>> ParseHiveText(
    std::string_view text, RegistryRoot root, std::string* error)
{
    std::vector<RegistryKeyRecord> keys;
    const std::string_view rootName = RegistryRootName(root);
    size_t lineNumber = 0;
    bool signatureSeen = false;
    auto fail = [&](const std::string& reason) -> std::optional<std::vector<RegistryKeyRecord>> {
        if (error != nullptr)
            *error = "line " + std::to_string(lineNumber) + ": " + reason;
        return std::nullopt;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A file whose first line is blank is refused here; an empty text never enters the loop
        // and fails as "empty file" below.
        if (!signatureSeen) {
            if (line != kSignature)
                return fail("not a registry hive file");
            signatureSeen = true;
            continue;
        }
        // A blank line, the empty one included, is skipped here, so line[0] below always exists.
        if (OnlyBlanksFrom(line, 0) || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 2)
                return fail("unterminated key line");
            const std::string_view full = line.substr(1, line.size() - 2);
            // The root name must match exactly, case included: for HKEY_CURRENT_USER,
            // "[HKEY_CURRENT_USER]" gives path "" and "[HKEY_CURRENT_USER\Software]" gives
            // "Software", while "[HKEY_CURRENT_USERX]" fails the next test.
            if (full.substr(0, rootName.size()) != rootName)
                return fail("key outside this hive");
            std::string_view rest = full.substr(rootName.size());
            if (!rest.empty() && rest[0] != '\\')
                return fail("key outside this hive");
            if (!rest.empty())
                rest.remove_prefix(1);
            auto steps = SplitKeyPath(rest);
            // SplitKeyPath ignores a trailing "\", so the line is refused here when its last byte
            // is a real separator; when that byte is the trail of a two-byte character it stays
            // part of the name.
            if (!steps
                || (!rest.empty() && rest.back() == '\\' && !IsTrailByteAt(rest, rest.size() - 1)))
                return fail("invalid key name");
            // The path is kept as written, and build splits it again.
            keys.push_back({ std::string(rest), {} });
            continue;
        }
        if (keys.empty())
            return fail("value outside a key");
        std::string name;
        size_t pos = 0;
        // "@" names the default value, stored under the empty name; a quoted empty name is refused
        // so the two can never collide.
        if (line[0] == '@') {
            pos = 1;
        } else {
            auto quoted = Unquote(line, pos);
            if (!quoted)
                return fail("bad value name");
            if (quoted->empty())
                return fail("empty value name");
            name = std::move(*quoted);
        }
        // No blanks are allowed around "=": "a" = "b" fails.
        if (pos >= line.size() || line[pos] != '=')
            return fail("missing \"=\"");
        ++pos;
        auto data = Unquote(line, pos);
        if (!data)
            return fail("bad value data");
        if (!OnlyBlanksFrom(line, pos))
            return fail("text after the value");
        auto& values = keys.back().values;
        bool replaced = false;
        for (auto& value : values) {
            if (NamesEqual(value.first, name)) {
                value.second = std::move(*data);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            values.emplace_back(std::move(name), std::move(*data));
    }
    if (!signatureSeen)
        return fail("empty file");
    return keys;
}

// Writes the signature, then each key after a blank line as "[ROOT\path]", or "[ROOT]" for the
// empty path, followed by its values in stored order, with "@" for the empty name. Names and data
// go through Quote, so ParseHiveText reads the output back to the same records.
std::string FormatHiveText(const std::vector<RegistryKeyRecord>& keys, RegistryRoot root)
{
    std::string out(kSignature);
    out += "\n";
    for (const auto& key : keys) {
        out += "\n[";
        out += RegistryRootName(root);
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += "]\n";
        for (const auto& [name, data] : key.values) {
            out += name.empty() ? std::string("@") : Quote(name);
            out += '=';
            out += Quote(data);
            out += '\n';
        }
    }
    return out;
}

std::string DefaultRegistryFolder()
{
    // The result ends in "/", as the Registry constructor expects.
    return hostfile::XdgFolder("XDG_CONFIG_HOME", "/.config") + "/Ruvobox/registry/";
}

// One key: its name as first written, its values in the order they were added, and the child keys
// it owns. Child and FindValue search linearly with NamesEqual and return the first match.
struct Registry::Node
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::unique_ptr<Node>> children;

    Node* Child(std::string_view childName)
    {
        for (auto& child : children) {
            if (NamesEqual(child->name, childName))
                return child.get();
        }
        return nullptr;
    }
    // Appends without checking for an existing name, so callers ask Child first; CreateKey's
    // rollback relies on the new child being the last one.
    Node* AddChild(std::string childName)
    {
        children.push_back(std::make_unique<Node>());
        children.back()->name = std::move(childName);
        return children.back().get();
    }
    std::vector<std::pair<std::string, std::string>>::iterator FindValue(std::string_view valueName)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (NamesEqual(it->first, valueName))
                return it;
        }
        return values.end();
    }
};

// writable is false when the file could not be read or a damaged file could not be moved aside;
// Save then throws refusal instead of writing over the file.
struct Registry::Hive
{
    Node root;
    bool writable = true;
    std::string refusal; // why writes are refused
};

// Adds the trailing "/" that HiveFilePath and Save assume.
Registry::Registry(std::string folder)
    : m_folder(std::move(folder))
{
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
}

Registry::~Registry() = default;

std::string Registry::HiveFilePath(RegistryRoot root) const
{
    return m_folder + kHiveFiles[Index(root)];
}

namespace {

    // The keys an installed system has in each hive.
    std::vector<RegistryKeyRecord> Seed(RegistryRoot root)
    {
        switch (root) {
        case RegistryRoot::LocalMachine:
            return { { std::string(kAutoPlayEventHandlersKey) + "\\" + kAudioCdArrivalEvent, {} },
                { kAutoPlayHandlersKey, {} } };
        case RegistryRoot::CurrentUser:
            return { { kAutoPlayDefaultSelectionKey, {} } };
        case RegistryRoot::ClassesRoot:
            return {};
        }
        return {};
    }

} // namespace

// The slot is filled before reading, so later calls return this same Hive even when loading
// failed, and each file is read at most once per Registry. A missing file is seeded and stored, an
// unreadable one leaves an empty tree that refuses writes, a parsed one is built, and a damaged
// one is moved to the first free .bad name and reseeded.
Registry::Hive& Registry::Loaded(RegistryRoot root)
{
    auto& slot = m_hives[Index(root)];
    if (slot)
        return *slot;
    slot = std::make_unique<Hive>();
    Hive& hive = *slot;
    const std::string file = HiveFilePath(root);
    const std::string shownFile = Utf8ToAnsi(file);

    // Each record's path must split: ParseHiveText refused any that do not, and Seed's paths are
    // fixed. Records repeating a key merge into one node, later data replacing earlier data for
    // the same value name.
    auto build = [&](const std::vector<RegistryKeyRecord>& records) {
        hive.root = Node();
        for (const auto& record : records) {
            auto steps = SplitKeyPath(record.path);
            Node* node = &hive.root;
            for (auto& step : *steps) {
                Node* child = node->Child(step);
                node = child != nullptr ? child : node->AddChild(step);
            }
            for (const auto& [name, data] : record.values) {
                auto it = node->FindValue(name);
                if (it != node->values.end())
                    it->second = data;
                else
                    node->values.emplace_back(name, data);
            }
        }
    };
    // A failed store leaves the hive writable, so the seeded tree stays usable and the next change
    // tries to save again.
    auto seed = [&]() {
        build(Seed(root));
        try {
            Save(root, hive);
        } catch (const RegistryError& error) {
            // Kept in memory; the next write tries to store the hive again.
            m_notices.push_back(error.what());
        }
    };

    std::string readError;
    bool missing = false;
    auto text = hostfile::Read(file, &readError, &missing);
    if (!text) {
        if (missing) {
            seed();
            return hive;
        }
        // Any read failure other than absence (no permission, not a regular file, over the size
        // limit) leaves the tree empty and refuses writes, so the file is never overwritten.
        hive.writable = false;
        hive.refusal = "The registry file " + shownFile + " cannot be read: " + readError;
        m_notices.push_back(hive.refusal);
        return hive;
    }
    std::string parseError;
    // A hive with characters CP932 lacks (a program folder's name) is stored as UTF-8.
    auto records = ParseHiveText(DecodeStoredText(*text), root, &parseError);
    if (records) {
        build(*records);
        return hive;
    }
    // Damaged: keep it aside under a free name, then start from the seed.
    std::string aside;
    for (int i = 0; i < kMaxBadCopies; ++i) {
        std::string candidate = file + ".bad" + (i == 0 ? std::string() : "." + std::to_string(i));
        struct stat st;
        // A name counts as free only when lstat reports ENOENT; a dangling link or any other error
        // makes it taken.
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
            aside = std::move(candidate);
            break;
        }
    }
    // When the damaged file cannot be moved, the defaults are used in memory only and writes are
    // refused, so the damaged file stays as it is.
    if (aside.empty() || ::rename(file.c_str(), aside.c_str()) != 0) {
        const std::string reason
            = aside.empty() ? std::string("no free name for a copy") : ErrnoText();
        build(Seed(root));
        hive.writable = false;
        hive.refusal = "The registry file " + shownFile + " is damaged (" + parseError
            + ") and could not be kept aside (" + reason + "); it is left as it is";
        m_notices.push_back(hive.refusal);
        return hive;
    }
    m_notices.push_back("The registry file " + shownFile + " was damaged (" + parseError
        + "); it was kept as " + Utf8ToAnsi(aside) + " and started again from the defaults");
    // The damaged file is gone from its place by now, so this writes a fresh file from the
    // defaults.
    seed();
    return hive;
}

// Preorder: the root's record with the empty path comes first and each parent comes before its
// children, which FormatHiveText keeps in the file; child paths are joined with "\".
void Registry::Collect(
    const Node& node, const std::string& path, std::vector<RegistryKeyRecord>& out)
{
    out.push_back({ path, node.values });
    for (const auto& child : node.children)
        Collect(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

// Rewrites the whole hive from the tree on each change, creating the folder first with mode 0700
// for new folders. On failure it throws RegistryError, and the file keeps its previous content.
void Registry::Save(RegistryRoot root, Hive& hive)
{
    if (!hive.writable)
        throw RegistryError(hive.refusal);
    std::vector<RegistryKeyRecord> records;
    Collect(hive.root, std::string(), records);
    std::string error;
    const std::string file = HiveFilePath(root);
    // m_folder without its trailing "/".
    if (!hostfile::CreateFolders(m_folder.substr(0, m_folder.size() - 1), true, &error)
        || !hostfile::Replace(file, EncodeStoredText(FormatHiveText(records, root)), &error)) {
        throw RegistryError(
            "The registry file " + Utf8ToAnsi(file) + " cannot be written: " + error);
    }
}

// An invalid path gives null just like a missing key, and an empty path or "\" gives the hive's
// root; the hive is loaded on first use.
Registry::Node* Registry::Find(RegistryRoot root, std::string_view path)
{
    auto steps = SplitKeyPath(path);
    if (!steps)
        return nullptr;
    Node* node = &Loaded(root).root;
    for (const auto& step : *steps) {
        node = node->Child(step);
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

bool Registry::KeyExists(RegistryRoot root, std::string_view path)
{
    return Find(root, path) != nullptr;
}

bool Registry::ValueExists(RegistryRoot root, std::string_view path, std::string_view name)
{
    return Value(root, path, name).has_value();
}

std::optional<std::string> Registry::Value(
    RegistryRoot root, std::string_view path, std::string_view name)
{
    Node* node = Find(root, path);
    if (node == nullptr)
        return std::nullopt;
    auto it = node->FindValue(name);
    if (it == node->values.end())
        return std::nullopt;
    return it->second;
}

// A missing key or value reads as an empty string, the same as empty data; Value tells them apart.
std::string Registry::ReadString(RegistryRoot root, std::string_view path, std::string_view name)
{
    return Value(root, path, name).value_or(std::string());
}

std::vector<std::string> Registry::SubKeyNames(RegistryRoot root, std::string_view path)
{
    std::vector<std::string> names;
    if (Node* node = Find(root, path)) {
        for (const auto& child : node->children)
            names.push_back(child->name);
    }
    return names;
}

std::vector<std::string> Registry::ValueNames(RegistryRoot root, std::string_view path)
{
    std::vector<std::string> names;
    if (Node* node = Find(root, path)) {
        for (const auto& value : node->values)
            names.push_back(value.first);
    }
    return names;
}

// Existing steps are reused and only new ones are added; when nothing was new the hive is not
// saved and no error is raised.
void Registry::CreateKey(RegistryRoot root, std::string_view path)
{
    auto steps = SplitKeyPath(path);
    if (!steps)
        throw RegistryError("Invalid registry key: " + std::string(path));
    Hive& hive = Loaded(root);
    Node* node = &hive.root;
    Node* firstNewParent = nullptr;
    for (const auto& step : *steps) {
        Node* child = node->Child(step);
        if (child == nullptr) {
            if (firstNewParent == nullptr)
                firstNewParent = node;
            child = node->AddChild(step);
        }
        node = child;
    }
    if (firstNewParent == nullptr)
        return;
    try {
        Save(root, hive);
    } catch (...) {
        // Every new node hangs below the first one added, which is the last child of
        // firstNewParent, so removing it undoes the whole chain.
        firstNewParent->children.pop_back();
        throw;
    }
}

// The key must already exist. Unchanged data returns without saving, and an existing value matched
// with NamesEqual keeps the case of its stored name.
void Registry::WriteString(
    RegistryRoot root, std::string_view path, std::string_view name, std::string_view data)
{
    Node* node = Find(root, path);
    if (node == nullptr)
        throw RegistryError("The registry key does not exist: " + std::string(path));
    Hive& hive = Loaded(root);
    auto it = node->FindValue(name);
    std::optional<std::string> previous;
    if (it != node->values.end()) {
        if (it->second == data)
            return;
        previous = it->second;
        it->second = std::string(data);
    } else {
        node->values.emplace_back(std::string(name), std::string(data));
    }
    try {
        Save(root, hive);
    } catch (...) {
        if (previous)
            node->FindValue(name)->second = std::move(*previous);
        else
            node->values.pop_back();
        throw;
    }
}

bool Registry::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name)
{
    Node* node = Find(root, path);
    if (node == nullptr)
        return false;
    auto it = node->FindValue(name);
    if (it == node->values.end())
        return false;
    // The position is kept so a failed save puts the value back in its place and the file's value
    // order stays the same.
    const auto index = it - node->values.begin();
    auto removed = std::move(*it);
    node->values.erase(it);
    try {
        Save(root, Loaded(root));
    } catch (...) {
        node->values.insert(node->values.begin() + index, std::move(removed));
        throw;
    }
    return true;
}

// An empty path is refused, so the hive's root can never be deleted; otherwise the whole subtree
// goes, false is returned when any step is missing, and a failed save puts it back at its old
// position.
bool Registry::DeleteKey(RegistryRoot root, std::string_view path)
{
    auto steps = SplitKeyPath(path);
    if (!steps || steps->empty())
        return false;
    Hive& hive = Loaded(root);
    Node* parent = &hive.root;
    for (size_t i = 0; i + 1 < steps->size(); ++i) {
        parent = parent->Child((*steps)[i]);
        if (parent == nullptr)
            return false;
    }
    auto& children = parent->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (!NamesEqual((*it)->name, steps->back()))
            continue;
        const auto index = it - children.begin();
        auto removed = std::move(*it);
        children.erase(it);
        try {
            Save(root, hive);
        } catch (...) {
            children.insert(children.begin() + index, std::move(removed));
            throw;
        }
        return true;
    }
    return false;
}

} // namespace platform
