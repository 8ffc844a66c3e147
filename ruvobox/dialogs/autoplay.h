#pragma once

// The jukebox as the AutoPlay handler for audio CDs: the registry entries that offer it for
// the arrival of an audio CD, the three operations that test, write and remove them, and the
// recognition of a start by the desktop as that handler.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/associations.h"

namespace platform {
class DriveTable;
}

// What the registration needs from its caller.
struct TAutoPlayHost
{
    std::string programPath; // ANSI full path of the jukebox's executable
    std::string registryFolder; // host path of the registry store; empty: the default folder
    platform::DesktopFolders desktop; // where the handler is published for the desktop
    // Receives what went wrong on the side (a damaged registry file kept aside, a desktop file
    // that could not be written), ANSI text, one line per call. May be empty.
    std::function<void(const std::string&)> report;

    // The running program, the default registry folder and the XDG desktop folders.
    static TAutoPlayHost FromEnvironment();
};

// The entries' fixed names and texts (ANSI).
inline constexpr char kAutoPlayHandlerName[] = "TavSNDCDAutoplay";
inline constexpr char kAutoPlayProgId[] = "\x8D\xC4\x90\xB6Tav\x82\xB3\x82\xF1\x82\xC7"
                                          "CDPlayer"; // 再生TavさんどCDPlayer
inline constexpr char kAutoPlayVerb[] = "TavSND";
inline constexpr char kAutoPlayProvider[] = "TavAppCDPlayer";
inline constexpr char kAutoPlayAction[]
    = "\x83I\x81[\x83"
      "f\x83"
      "B\x83I CD \x82\xF0\x8D\xC4\x90\xB6\x82\xB5\x82\xDC\x82\xB7\x81"
      "B"; // オーディオ CD を再生します。
inline constexpr char kAutoPlaySavedDefaultName[] = "TavEventDefault";

// True when the event lists the handler, the handler key exists and the identifier key exists,
// unless the handler key is marked as made by a run that has ended (a leftover of a killed
// run, which the caller then registers as its own and removes at its end); a registration
// without the mark (an installer's) counts as complete.
// When the user's default-selection key exists, *isDefault is set to whether the jukebox is the
// user's default handler for audio CDs; otherwise it is left as the caller set it.
bool IsAutoPlayRegistered(const TAutoPlayHost& host, bool* isDefault);
// Writes the entries whose parent keys exist (an existing identifier key is left untouched),
// marking the handler key with this run (host, boot, process and its start: the values
// "OwnerHost", "OwnerBoot", "OwnerProcess", "OwnerStart") unless the registration is complete
// already and unmarked or marked by a run that goes on. Makes the jukebox the user's default
// when makeDefault (saving the previous default) and tells the desktop. Throws
// platform::RegistryError when a value cannot be written; the steps after it are skipped.
void RegisterAutoPlay(const TAutoPlayHost& host, bool makeDefault);
// Removes the entries, clears the user's default when it is the jukebox, puts the saved
// previous default back when one is saved, and tells the desktop. Throws
// platform::RegistryError when a change cannot be written; the steps after it are skipped.
void UnregisterAutoPlay(const TAutoPlayHost& host);

// A CD drive as the handler-start recognition sees it.
struct TCdDriveIdentity
{
    char letter = 0; // upper case
    std::string devicePath; // host path: "/dev/sr0", or the virtual drive's folder
};

// The drive that one command-line argument names when the desktop starts the jukebox as the
// audio-CD handler: "cdda://sr0/" or "cdda://sr1" (a device under /dev), "cdda:///dev/sr0",
// "/dev/sr0", "file:///dev/sr0", the path of a virtual drive's folder (a trailing "/", doubled
// "/" and "." / ".." steps allowed), or a drive root ("E:", "e:\"). nullopt for anything else,
// which is an ordinary file argument. The argument is host bytes, as the program was given it.
// Compares text only.
std::optional<char> HandlerStartDrive(
    std::string_view argument, const std::vector<TCdDriveIdentity>& drives);
// The same over a drive table, also following links (/dev/cdrom -> /dev/sr0, a linked folder).
std::optional<char> HandlerStartDrive(
    std::string_view argument, const platform::DriveTable& drives);
