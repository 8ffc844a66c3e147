#include "common/files.h"

#include <set>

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

std::string HelperFilesFolder(std::string_view programFolder)
{
    if (!programFolder.empty()) {
        const std::string native = platform::ToHostPath(programFolder);
        if (::access(native.c_str(), W_OK | X_OK) == 0) {
            return std::string(programFolder);
        }
    }
    return GetTempFolder();
}
