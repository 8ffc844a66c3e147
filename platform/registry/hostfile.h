#pragma once

// Whole-file reading and safe replacement on host paths (the file system's own bytes, UTF-8
// as the XDG variables give them). The registry store and the desktop files live under the
// user's configuration and data folders, whose names need not be expressible in CP932, so
// they are handled here without the ANSI conversion of platform/fs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hostfile {

// The file's bytes; nullopt when it cannot be read (errorText gets the strerror text, and
// missing is set when it does not exist). Files larger than maxBytes are refused (EFBIG).
std::optional<std::string> Read(const std::string& path, std::string* errorText = nullptr,
    bool* missing = nullptr, size_t maxBytes = 64u << 20);

// Replaces (or creates) the file: the content goes into a temporary file beside it, which is
// flushed to disk and renamed over the original. A symbolic link is followed, so the file it
// points to is replaced and the link stays. The original is never removed first; on failure
// it is untouched, the temporary file is gone and errorText holds the reason.
bool Replace(const std::string& path, std::string_view content, std::string* errorText = nullptr);

// Creates the folder and its missing parents (mode 0700 for new ones when privateFolder).
bool CreateFolders(const std::string& path, bool privateFolder, std::string* errorText = nullptr);

// An XDG base folder without a trailing "/": the variable when it holds an absolute path, else
// underHome ("/.config") below $HOME, or below the user's home folder from the password
// database when HOME is unset or relative.
std::string XdgFolder(const char* variable, const char* underHome);

// Test hook: when set, Replace asks it first and fails (EIO) for a path it refuses.
void SetReplaceFaultHook(std::function<bool(const std::string& path)> allow);

} // namespace platform::hostfile
