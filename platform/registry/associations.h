#pragma once

// The shell's association-changed notice on a freedesktop desktop: the AutoPlay handlers that
// the registry lists for the arrival of an audio CD are published as desktop entries that
// handle "x-content/audio-cdda", each listed for that type under [Added Associations] of
// mimeapps.list (the desktop's libraries offer an entry only from an index or an association),
// and the user's default handler, when it is one of them, is made the default application for
// that type there. Nothing else of the user's files is changed: entries of other programs,
// unknown sections, comments, order and blank lines stay byte for byte, and the user's
// mimeinfo.cache is not touched.

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

// The content type of an audio CD.
inline constexpr char kAudioCdContentType[] = "x-content/audio-cdda";
// Desktop entries of ours are named with this prefix and carry this key.
inline constexpr char kHandlerEntryPrefix[] = "ruvobox-autoplay-";
inline constexpr char kHandlerEntryKey[] = "X-Ruvobox-AutoPlayHandler";

// Where the desktop looks (host paths).
struct DesktopFolders
{
    std::string applications; // $XDG_DATA_HOME/applications/ (~/.local/share/applications/)
    std::string mimeappsList; // $XDG_CONFIG_HOME/mimeapps.list (~/.config/mimeapps.list)

    static DesktopFolders FromEnvironment();
};

// mimeapps.list text: puts desktopId first in the type's list under [Default Applications]
// (removing it from later places in that list), adding the line to the section, or the section
// at the end, when missing. The rest of the text is kept byte for byte.
std::string SetDefaultApplication(
    std::string_view text, std::string_view type, std::string_view desktopId);
// mimeapps.list text: removes desktopId from the type's lists under [Default Applications]; a
// line left without any application is removed. The rest of the text is kept byte for byte.
std::string RemoveDefaultApplication(
    std::string_view text, std::string_view type, std::string_view desktopId);

// mimeapps.list text: adds desktopId at the end of the type's list under [Added Associations]
// (adding the line after the section's last line, or the section at the end, when missing), so
// the desktop offers it for the type without taking it for the user's choice. Nothing changes
// when the list holds it already or when [Removed Associations] lists it for the type (the user
// took it away). The rest of the text is kept byte for byte.
std::string AddAssociation(
    std::string_view text, std::string_view type, std::string_view desktopId);
// mimeapps.list text: removes desktopId from the type's lists under [Added Associations]; a line
// left without any application is removed, and so is the section when that line was all it
// held. The rest of the text is kept byte for byte.
std::string RemoveAssociation(
    std::string_view text, std::string_view type, std::string_view desktopId);

// The desktop entry id of the handler registered under handlerName ("ruvobox-autoplay-....").
std::string HandlerDesktopId(std::string_view handlerName);

// A registered command line ("\"/path/Ruvobox\" \"%L\"") as a desktop entry's Exec value
// ("\"/path/Ruvobox\" %U"): the program, quoted and escaped as desktop entries require, and
// %U where the command takes the drive. Empty when the command names no program or holds
// characters that cannot stand in a desktop entry.
std::string ExecFromCommand(std::string_view command);

// Reflects the registry's audio-CD handlers into the desktop folders: writes the entry of
// every complete registration (event value, handler key, identifier and its verb's command),
// removes entries of ours whose registration is gone, and adds or removes their associations
// and the default in mimeapps.list (an entry is removed only after mimeapps.list no longer
// names it). Files are replaced safely and only when their content changes. Returns what
// could not be done (ANSI text, one line each); the registry is not changed.
std::vector<std::string> NotifyAssociationsChanged(
    Registry& registry, const DesktopFolders& folders);

} // namespace platform
