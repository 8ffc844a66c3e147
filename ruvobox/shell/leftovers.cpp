#include "ruvobox/shell/leftovers.h"

#include <cctype>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/registry/associations.h"
#include "platform/registry/hostfile.h"
#include "ruvobox/cdinfo/acquire.h"

namespace ruvobox {
namespace {

    // Old enough that no running save of ours can still own it.
    constexpr int kMinAgeSeconds = 10 * 60;

    // "h" + the time stamp digits + ".htmres.dat": a CD-Text report.
    bool IsReport(std::string_view name)
    {
        if (!name.starts_with("h") || !name.ends_with(".htmres.dat"))
            return false;
        const std::string_view digits = name.substr(1, name.size() - 1 - 11);
        if (digits.size() < 14)
            return false;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    }

    // The copy being written of a file whose name ends with suffix (".reg", ".ini", ".desktop").
    bool IsCopyOfAny(std::string_view name, std::string_view start, std::string_view suffix)
    {
        if (name.size() < 9 || name[0] != '.')
            return false;
        const std::string_view original = name.substr(1, name.size() - 8);
        return original.starts_with(start) && original.ends_with(suffix)
            && platform::IsReplacementCopyOf(name, original);
    }

} // namespace

size_t RemoveOwnLeftovers(const std::string& programFolder)
{
    size_t removed = 0;
    const std::string temp = platform::PrivateTempFolder();
    if (!temp.empty()) {
        removed += platform::RemoveLeftovers(platform::ToHostPath(temp),
            [](std::string_view name) {
                return IsReport(name) || name == kBatchFileName
                    || platform::IsReplacementCopyOf(name, "Ruvobox.ini");
            },
            kMinAgeSeconds);
    }
    if (!programFolder.empty()) {
        removed += platform::RemoveLeftovers(platform::ToHostPath(programFolder),
            [](std::string_view name) {
                return name == kBatchFileName || platform::IsReplacementCopyOf(name, "Ruvobox.ini");
            },
            kMinAgeSeconds);
        removed += platform::RemoveLeftovers(platform::ToHostPath(programFolder + "LocalCDDB"),
            [](std::string_view name) { return platform::IsReplacementCopyOf(name, "CdPlayer.ini"); },
            kMinAgeSeconds);
    }
    const std::string config = platform::hostfile::XdgFolder("XDG_CONFIG_HOME", "/.config");
    removed += platform::RemoveLeftovers(config,
        [](std::string_view name) { return platform::IsReplacementCopyOf(name, "mimeapps.list"); },
        kMinAgeSeconds);
    removed += platform::RemoveLeftovers(config + "/Ruvobox/registry",
        [](std::string_view name) { return IsCopyOfAny(name, "", ".reg"); }, kMinAgeSeconds);
    const std::string data = platform::hostfile::XdgFolder("XDG_DATA_HOME", "/.local/share");
    removed += platform::RemoveLeftovers(data + "/applications",
        [](std::string_view name) {
            return IsCopyOfAny(name, platform::kHandlerEntryPrefix, ".desktop");
        },
        kMinAgeSeconds);
    return removed;
}

} // namespace ruvobox
