#include "common/files.h"

#include <algorithm>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace {

bool EndsWithSeparator(std::string_view path)
{
    if (path.empty())
        return false;
    return path.back() == '/' || (path.back() == '\\' && !platform::IsTrailByteAt(path, path.size() - 1));
}

// Windows file systems list a folder by name, upper case and lower case alike, comparing
// UTF-16 code units; Linux gives its own order (ext4: hash order), so an album would arrive out
// of track order.
void SortAsWindowsLists(std::vector<platform::DirEntry>& entries)
{
    std::vector<std::pair<std::u16string, platform::DirEntry>> keyed;
    keyed.reserve(entries.size());
    for (platform::DirEntry& entry : entries) {
        std::u16string key = platform::AnsiToUtf16(entry.name);
        for (char16_t& c : key) {
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        }
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

void Scan(std::vector<std::string>& list, std::string folder, const std::string& ext, bool recurse, bool fullPath,
    std::set<std::string>& visited)
{
    if (!EndsWithSeparator(folder))
        folder += platform::IsDrivePath(folder) ? '\\' : '/';
    // A folder reached twice through links is scanned once; this also ends link loops.
    if (std::optional<std::string> canonical = platform::CanonicalPath(folder)) {
        if (!visited.insert(*canonical).second)
            return;
    }
    std::optional<std::vector<platform::DirEntry>> entries = platform::ListFolder(folder);
    if (!entries)
        return;
    SortAsWindowsLists(*entries);
    bool matchAll = ext.empty() || ext == "*.*";
    for (const platform::DirEntry& entry : *entries) {
        if (entry.isFolder) {
            if (recurse)
                Scan(list, folder + entry.name, ext, recurse, fullPath, visited);
            continue;
        }
        if (!matchAll && UpperAscii(platform::ExtractExtension(entry.name)) != ext)
            continue;
        list.push_back(fullPath ? folder + entry.name : entry.name);
    }
}

} // namespace

void ListFiles(std::vector<std::string>& list, std::string_view folder, std::string_view ext, bool recurse,
    bool fullPath)
{
    if (folder.empty() || !platform::FolderExists(folder))
        return;
    std::string wanted = UpperAscii(ext);
    if (!wanted.empty() && wanted != "*.*" && wanted.front() != '.')
        wanted.insert(wanted.begin(), '.');
    std::set<std::string> visited;
    Scan(list, std::string(folder), wanted, recurse, fullPath, visited);
}

void MoveToRecycleBin(std::string_view path)
{
    platform::MoveToTrash(path);
}

std::string GetTempFolder()
{
    return platform::PrivateTempFolder();
}

bool IsWritableFolder(std::string_view folder)
{
    if (folder.empty())
        return false;
    const std::string native = platform::ToHostPath(folder);
    return ::access(native.c_str(), W_OK | X_OK) == 0;
}

namespace {

    // The user's own folder under base (host path): made when missing (private to the user),
    // ANSI with a trailing "/"; empty when it cannot be made or, with mustWrite, written (else:
    // read).
    std::string UserFolder(const char* variable, const char* underHome, bool mustWrite)
    {
        const std::string base = platform::XdgBaseFolder(variable, underHome);
        if (base.empty() || base == "/")
            return {};
        const std::string folder = base + "/Ruvobox";
        // Missing parents too (a new user has no ~/.local/share yet), private to the user.
        for (size_t at = base.find('/', 1); at != std::string::npos; at = base.find('/', at + 1))
            ::mkdir(base.substr(0, at).c_str(), 0700);
        ::mkdir(base.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        if (::access(folder.c_str(), mustWrite ? W_OK | X_OK : R_OK | X_OK) != 0)
            return {};
        return platform::HostPathToAnsi(folder) + "/";
    }

    std::string WithSlash(std::string_view folder)
    {
        std::string text(folder);
        if (!text.empty() && text.back() != '/')
            text += '/';
        return text;
    }

} // namespace

std::string SettingsFolderFor(std::string_view programFolder)
{
    if (IsWritableFolder(programFolder))
        return WithSlash(programFolder);
    // A folder the user keeps read-only still gives its settings; they are saved elsewhere.
    return UserFolder("XDG_CONFIG_HOME", "/.config", false);
}

std::string DataFolderFor(std::string_view programFolder)
{
    if (IsWritableFolder(programFolder))
        return WithSlash(programFolder);
    return UserFolder("XDG_DATA_HOME", "/.local/share", true);
}

std::string HelperFilesFolder(std::string_view programFolder)
{
    const std::string folder = DataFolderFor(programFolder);
    return folder.empty() ? GetTempFolder() : folder;
}
