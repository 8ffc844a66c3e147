#pragma once

// Files and folders for the rest of the system. Paths are ANSI text (CP932 bytes) in host
// form ("/" separators); they are converted to the file system's UTF-8 here, at the edge.
// On reading, "\" counts as a separator too, so paths written by Windows still resolve.
// A path that begins with a drive letter ("D:\", "e:") is routed to the registered
// DriveFileSource, which serves the CD drives' volumes (track stubs and the like).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DirEntry
{
    std::string name; // ANSI, without folder
    bool isFolder = false;
};

// What a drive letter's volume offers to the file routines. Paths handed to it are the
// caller's own ("D:\Track01.cda", "d:/"), the letter included.
class DriveFileSource
{
public:
    virtual ~DriveFileSource() = default;
    virtual bool IsDrivePath(std::string_view path) = 0;
    virtual std::optional<std::vector<DirEntry>> ListFolder(std::string_view path) = 0;
    virtual std::optional<std::string> ReadFile(std::string_view path) = 0;
    virtual bool FileExists(std::string_view path) = 0;
};

// The path as the host file system takes it: "\" read as "/", CP932 converted to UTF-8. For
// handing a path to a library that opens files itself (the path must not be a drive path).
std::string ToHostPath(std::string_view path);
// The absolute path with links and "." / ".." resolved; nullopt when it does not exist.
// Drive paths are returned as they are.
std::optional<std::string> CanonicalPath(std::string_view path);

// Registers the drive provider (not owned; nullptr removes it).
void SetDriveFileSource(DriveFileSource* source);

// The running program's executable and its folder (ANSI; the folder ends with "/").
std::string ExecutablePath();
std::string ProgramFolder();

// A parameter of a command line (the file system's bytes) as ANSI text, a relative path made
// absolute against this process's current folder; an address ("cdda://sr0/") stays as it is.
std::string CommandLineArgumentToAnsi(std::string_view hostArgument);

// True for "/..." and for drive paths ("D:\", "d:").
bool IsAbsolutePath(std::string_view path);
// True when the path begins with a drive letter and a colon.
bool IsDrivePath(std::string_view path);

// "a" + "/" + "b", without doubling a separator. An absolute b is returned as it is.
std::string JoinPath(std::string_view folder, std::string_view name);
// Makes path absolute against baseFolder and removes "." and ".." steps; "\" is read as "/".
std::string ExpandPath(std::string_view path, std::string_view baseFolder);
// The path relative to baseFolder ("../x/y.mp3"), or the path itself when it is on a drive.
std::string RelativePath(std::string_view path, std::string_view baseFolder);
// The folder part with its trailing "/" ("" for a bare name), and the name part.
std::string ExtractFolder(std::string_view path);
std::string ExtractFileName(std::string_view path);
// From the last "." of the name on, the dot included ("" when the name has none).
std::string ExtractExtension(std::string_view path);

// True when a regular file matches; "?" in the name part matches any one character.
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
// The entries of a folder ("." and ".." left out) in the order the file system gives them;
// nullopt when it cannot be read.
std::optional<std::vector<DirEntry>> ListFolder(std::string_view path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateFolders(std::string_view path);

// A base folder of the user (host path, no trailing "/"): the variable's value when it is an
// absolute path ("XDG_CONFIG_HOME"), else the home folder with underHome after it ("/.config").
std::string XdgBaseFolder(const char* variable, const char* underHome);

// Whole-file reading; nullopt when the file cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path);

// Replaces (or creates) a file safely: the content goes into a temporary file beside it,
// which is flushed to disk and renamed over the original. The original is never removed
// first; on any failure it is untouched, the temporary file is gone and the result is false
// with errorText set (strerror text). The file's permission bits are kept.
bool ReplaceFileSafely(std::string_view path, std::string_view content,
    std::string* errorText = nullptr);
// The same for a path as the host file system takes it (UTF-8, "/" only), for files that live
// outside the ANSI world (the desktop's configuration).
bool ReplaceHostFileSafely(const std::string& hostPath, std::string_view content,
    std::string* errorText = nullptr);

// Steps of ReplaceFileSafely at which a test can make it fail.
enum class ReplaceStep { Open, Write, Flush, Rename };
// Test hook: when set, called before each step; returning false makes that step fail.
void SetReplaceFaultHook(std::function<bool(ReplaceStep)> hook);

// Read-only means the owner has no write permission.
bool IsReadOnly(std::string_view path);
// Gives the owner write permission again; true on success.
bool ClearReadOnly(std::string_view path);
bool RemoveFile(std::string_view path);

// $XDG_RUNTIME_DIR as a host path without a trailing "/", when it is a folder of this user's
// that nobody else can write into; "" otherwise.
std::string OwnRuntimeFolder();

// The private temporary folder: ${TMPDIR:-/tmp}/ruvobox-<uid>/, created with mode 0700 and
// refused (empty result) when it is not a real folder owned by this user. Ends with "/".
std::string PrivateTempFolder();

// True for the hidden copy ReplaceFileSafely makes beside a file called name while it writes:
// "." + name + "." + six letters or digits.
bool IsReplacementCopyOf(std::string_view candidate, std::string_view name);
// Removes what an ended run of ours left in a folder (host path): regular files of this user's,
// not changed for minAgeSeconds, whose names isOurs accepts. Returns how many went.
size_t RemoveLeftovers(const std::string& hostFolder,
    const std::function<bool(std::string_view name)>& isOurs, int minAgeSeconds);

// Moves a file or folder to the freedesktop Trash (home trash, or the volume's
// .Trash/<uid> or .Trash-<uid>), writing its .trashinfo first. True on success.
bool MoveToTrash(std::string_view path);

} // namespace platform
