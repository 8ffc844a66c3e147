#include "ruvobox/images/jacketfiles.h"

#include "common/files.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace ruvobox {

namespace {

    // Three blanks are appended before the absolute-path test, so that a short setting still
    // has the characters the test looks at.
    constexpr char kPadding[] = "   ";

    bool IsAbsoluteSetting(std::string_view setting)
    {
        std::string padded(setting);
        padded += kPadding;
        return platform::IsAbsolutePath(padded);
    }

    bool EndsWithSeparator(std::string_view path)
    {
        if (path.empty())
            return false;
        const size_t last = path.size() - 1;
        if (path[last] == '/')
            return true;
        return path[last] == '\\' && !platform::IsTrailByteAt(path, last);
    }

    std::string NameWithoutExtension(const std::string& name)
    {
        const std::string ext = platform::ExtractExtension(name);
        return name.substr(0, name.size() - ext.size());
    }

} // namespace

std::string ResolveJacketFolder(std::string_view setting, std::string_view programFolder)
{
    if (setting.empty())
        return std::string(programFolder) + "jacket";
    const std::string trimmed = TrimAsciiBlanks(setting);
    if (IsAbsoluteSetting(setting))
        return trimmed;
    return JacketPath(programFolder, trimmed);
}

std::string ResolveDefaultJacket(std::string_view setting, std::string_view folder,
    bool withFallback, std::string_view programFolder)
{
    const std::string trimmed = TrimAsciiBlanks(setting);
    std::string result = IsAbsoluteSetting(setting) ? trimmed : JacketPath(folder, trimmed);
    if (withFallback && !platform::FileExists(result))
        result = std::string(programFolder) + kDefaultJacketName;
    return result;
}

std::string JacketPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!EndsWithSeparator(path))
        path += platform::IsDrivePath(path) ? '\\' : '/';
    // A relative setting that begins with a separator still names a place below the folder.
    size_t skip = 0;
    while (skip < name.size() && name[skip] == '/')
        ++skip;
    path += name.substr(skip);
    return path;
}

std::vector<std::string> ListJacketFiles(std::string_view folder)
{
    std::vector<std::string> names;
    if (!platform::FolderExists(folder))
        return names;
    ListFiles(names, folder, ".jpg", false, false);
    return names;
}

std::string MatchKey(std::string_view text)
{
    return ToFullWidth(UpperAscii(ToHalfWidth(text)));
}

bool ContainsKey(std::string_view text, std::string_view key)
{
    if (key.empty() || key.size() > text.size())
        return false;
    for (size_t i = 0; i + key.size() <= text.size(); ++i) {
        if (text.compare(i, key.size(), key) == 0)
            return true;
        if (platform::IsLeadByte(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return false;
}

std::vector<std::string> JacketNameKeys(const std::vector<std::string>& names)
{
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(MatchKey(NameWithoutExtension(name)));
    return keys;
}

TJacketMatch MatchJackets(const std::vector<std::string>& names,
    const std::vector<std::string>& nameKeys, const TJacketSongTexts& song)
{
    TJacketMatch match;
    const std::string songKeys[]
        = { MatchKey(song.albumId), MatchKey(song.album), MatchKey(song.title) };
    for (size_t i = 0; i < names.size() && i < nameKeys.size(); ++i) {
        for (const std::string& key : songKeys) {
            if (!ContainsKey(nameKeys[i], key))
                continue;
            match.names.push_back(names[i]);
            match.logLines.push_back(key + "|" + names[i]);
            break;
        }
    }
    return match;
}

} // namespace ruvobox
