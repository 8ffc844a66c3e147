/*
 * Maps the program's path strings, which may use '\\' or '/' and a drive letter, onto the host
 * file system. Drive-letter paths claimed by the registered DriveFileSource go to that source, and
 * other drive paths are refused. Host paths are made by ToHostPath, which turns backslashes into
 * slashes outside double-byte characters and converts with AnsiToUtf8; names read back pass
 * through HostPathToAnsi. JoinPath, ExpandPath, RelativePath and the Extract functions work on
 * strings only. File replacement writes a hidden temporary beside the target and renames it over
 * the target, with an optional hook able to fail each step, and the temp-folder functions pick
 * folders owned only by the effective user.
 */
#include "platform/fs/fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/text.h"

namespace platform {
namespace {

    // Set by SetDriveFileSource and read atomically without a lock; the source pointed to is not
    // owned here.
    std::atomic<DriveFileSource*> g_driveSource { nullptr };

    // Guards g_replaceHook, since SetReplaceFaultHook may swap it while a replacement consults it.
    std::mutex g_hookMutex;
    std::function<bool(ReplaceStep)> g_replaceHook;

    // True when no hook is installed; otherwise the hook decides whether the step may proceed.
    bool StepAllowed(ReplaceStep step)
    {
        std::lock_guard lock(g_hookMutex);
        return !g_replaceHook || g_replaceHook(step);
    }

    // Only drive-letter paths that the registered source claims go to it; for every other path
    // this gives nullptr, and the callers then fail drive paths themselves.
    DriveFileSource* DriveSourceFor(std::string_view path)
    {
        if (!IsDrivePath(path))
            return nullptr;
        DriveFileSource* source = g_driveSource.load();
        if (source != nullptr && source->IsDrivePath(path))
            return source;
        return nullptr;
    }

    // Owns a POSIX descriptor and closes it on destruction or Reset; Release hands it back
    // unclosed, so a caller can check close's own result.
    class UniqueFd
    {
    public:
        explicit UniqueFd(int fd = -1)
            : m_fd(fd)
        {
        }
        ~UniqueFd() { Reset(); }
        UniqueFd(const UniqueFd&) = delete;
        UniqueFd& operator=(const UniqueFd&) = delete;
        int Get() const { return m_fd; }
        void Reset()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }
        int Release()
        {
            int fd = m_fd;
            m_fd = -1;
            return fd;
        }

    private:
        int m_fd;
    };

    // Position of the last separator, or npos.
    size_t LastSeparator(std::string_view path)
    {
        // A byte for which IsLeadByte holds takes the next byte with it, so a trail byte equal to
        // '\\' is not taken for a separator.
        size_t last = std::string_view::npos;
        for (size_t i = 0; i < path.size(); ++i) {
            if (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
                ++i;
                continue;
            }
            if (path[i] == '/' || path[i] == '\\')
                last = i;
        }
        return last;
    }

    // Splits a path into its steps, reading "\" as a separator.
    std::vector<std::string> SplitSteps(std::string_view path)
    {
        // Empty steps are dropped, so "a//b\\" gives {"a", "b"} and a leading separator leaves no
        // trace; callers keep track of absoluteness themselves.
        std::vector<std::string> steps;
        std::string current;
        for (size_t i = 0; i < path.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(path[i]);
            if (IsLeadByte(c) && i + 1 < path.size()) {
                current += path[i];
                current += path[i + 1];
                ++i;
                continue;
            }
            if (c == '/' || c == '\\') {
                if (!current.empty())
                    steps.push_back(std::move(current));
                current.clear();
                continue;
            }
            current += path[i];
        }
        if (!current.empty())
            steps.push_back(std::move(current));
        return steps;
    }

    // Matches a name against a pattern whose "?" stands for any one character.
    bool MatchesPattern(std::string_view name, std::string_view pattern)
    {
        // Walks name and pattern one character at a time, a character being two bytes when it
        // starts with a lead byte, and '?' consumes one whole name character. Example: "a?c"
        // matches "abc" but not "ac" or "abcd", because both must end together.
        size_t n = 0;
        size_t p = 0;
        while (p < pattern.size()) {
            if (n >= name.size())
                return false;
            size_t nameLen = IsLeadByte(static_cast<unsigned char>(name[n])) && n + 1 < name.size() ? 2 : 1;
            if (pattern[p] == '?') {
                n += nameLen;
                ++p;
                continue;
            }
            size_t patLen
                = IsLeadByte(static_cast<unsigned char>(pattern[p])) && p + 1 < pattern.size() ? 2 : 1;
            if (patLen != nameLen || name.substr(n, nameLen) != pattern.substr(p, patLen))
                return false;
            n += nameLen;
            p += patLen;
        }
        return n == name.size();
    }

    // ansiName is what callers compare and list; hostName is the raw entry name used to build host
    // paths.
    struct HostEntry
    {
        std::string ansiName;
        std::string hostName;
        bool isFolder = false;
        bool isFile = false; // a regular file (links followed)
    };

    std::string NameToAnsi(std::string_view utf8);

    std::optional<std::vector<HostEntry>> ReadHostFolder(const std::string& host)
    {
        struct DirCloser
        {
            void operator()(DIR* d) const { ::closedir(d); }
        };
        // The deleter closes the DIR on every return path.
        std::unique_ptr<DIR, DirCloser> dir(::opendir(host.c_str()));
        if (!dir)
            return std::nullopt;
        // prefix builds the full paths that stat needs for links and entries of unknown type.
        std::string prefix = host;
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        std::vector<HostEntry> entries;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            HostEntry item;
            item.hostName = entry->d_name;
            item.ansiName = NameToAnsi(item.hostName);
            if (entry->d_type == DT_DIR) {
                item.isFolder = true;
            } else if (entry->d_type == DT_REG) {
                item.isFile = true;
            } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                // Links and file systems that report no type are resolved with stat, so a link to
                // a folder counts as a folder; a failing stat, such as on a dangling link, leaves
                // both flags false.
                struct stat st;
                if (::stat((prefix + item.hostName).c_str(), &st) == 0) {
                    item.isFolder = S_ISDIR(st.st_mode);
                    item.isFile = S_ISREG(st.st_mode);
                }
            }
            entries.push_back(std::move(item));
        }
        return entries;
    }

    // A name from the file system as ANSI text, every byte of it kept (see HostPathToAnsi).
    std::string NameToAnsi(std::string_view host) { return HostPathToAnsi(host); }

} // namespace

std::string ToHostPath(std::string_view path)
{
    // Example: "music\\a.wav" becomes "music/a.wav" before conversion; a trail byte after a lead
    // byte is kept even when it equals '\\'.
    std::string slashed(path);
    for (size_t i = 0; i < slashed.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(slashed[i]);
        if (IsLeadByte(c) && i + 1 < slashed.size()) {
            ++i;
            continue;
        }
        if (c == '\\')
            slashed[i] = '/';
    }
    return AnsiToUtf8(slashed);
}

void SetDriveFileSource(DriveFileSource* source)
{
    // Only the pointer is stored; the caller keeps ownership of the source.
    g_driveSource.store(source);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX + 1];
    // readlink does not terminate the text, so its returned length bounds the view; a failure or
    // an empty result gives "".
    ssize_t len = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (len <= 0)
        return {};
    return NameToAnsi(std::string_view(buffer, static_cast<size_t>(len)));
}

std::string ProgramFolder()
{
    return ExtractFolder(ExecutablePath());
}

std::string CommandLineArgumentToAnsi(std::string_view hostArgument)
{
    const std::string ansi = NameToAnsi(hostArgument);
    // Empty, absolute and URL-like arguments come back as converted; any other is made absolute
    // against the current folder and normalised by ExpandPath.
    if (ansi.empty() || IsAbsolutePath(ansi) || ansi.find("://") != std::string::npos)
        return ansi;
    char buffer[PATH_MAX + 1];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return ansi;
    return ExpandPath(ansi, NameToAnsi(buffer));
}

bool IsDrivePath(std::string_view path)
{
    // Example: "C:" and "d:\\x" are drive paths; "1:" and "C" are not.
    return path.size() >= 2 && path[1] == ':'
        && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsAbsolutePath(std::string_view path)
{
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || IsDrivePath(path);
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    // An absolute name replaces the folder entirely. The separator added follows the folder's kind
    // ('\\' after a drive path, '/' otherwise), and leading separators of name are stripped, so
    // "a/" and "/b" give "a/b".
    if (IsAbsolutePath(name) || folder.empty())
        return std::string(name);
    std::string result(folder);
    size_t last = LastSeparator(result);
    bool endsWithSeparator = last != std::string::npos && last + 1 == result.size();
    if (!endsWithSeparator)
        result += IsDrivePath(folder) ? '\\' : '/';
    size_t skip = 0;
    while (skip < name.size() && (name[skip] == '/' || name[skip] == '\\'))
        ++skip;
    result += name.substr(skip);
    return result;
}

std::string ExpandPath(std::string_view path, std::string_view baseFolder)
{
    // Example: "x/../y/./z" against "/base" becomes "/base/y/z"; the drive path "C:a\\..\\b"
    // becomes "C:\\b".
    std::string full = IsAbsolutePath(path) ? std::string(path) : JoinPath(baseFolder, path);
    std::string prefix;
    std::string_view rest = full;
    char separator = '/';
    if (IsDrivePath(full)) {
        prefix = full.substr(0, 2) + "\\";
        rest = std::string_view(full).substr(2);
        separator = '\\';
    } else if (IsAbsolutePath(full)) {
        prefix = "/";
    }
    std::vector<std::string> out;
    for (std::string& step : SplitSteps(rest)) {
        if (step == ".")
            continue;
        if (step == "..") {
            // ".." above the root of an absolute or drive path is dropped; in a relative path it
            // is kept, and leading ".." steps pile up unchanged.
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (prefix.empty())
                out.push_back(step);
            continue;
        }
        out.push_back(std::move(step));
    }
    std::string result = prefix;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += separator;
        result += out[i];
    }
    // Keep a trailing separator: "a/b/" names a folder.
    if (!full.empty() && !out.empty() && LastSeparator(full) + 1 == full.size())
        result += separator;
    return result;
}

std::string RelativePath(std::string_view path, std::string_view baseFolder)
{
    // Only host-style absolute paths are related to each other; drive paths and relative inputs
    // come back unchanged.
    if (IsDrivePath(path) || !IsAbsolutePath(path) || !IsAbsolutePath(baseFolder) || IsDrivePath(baseFolder))
        return std::string(path);
    // Both sides are normalised first, so "." and ".." steps do not disturb the common-prefix
    // count. Example: "/a/b/c" from "/a/d" gives "../b/c", and equal paths give ".".
    std::vector<std::string> target = SplitSteps(ExpandPath(path, "/"));
    std::vector<std::string> base = SplitSteps(ExpandPath(baseFolder, "/"));
    size_t common = 0;
    while (common < target.size() && common < base.size() && target[common] == base[common])
        ++common;
    std::string result;
    for (size_t i = common; i < base.size(); ++i)
        result += "../";
    for (size_t i = common; i < target.size(); ++i) {
        result += target[i];
        if (i + 1 < target.size())
            result += '/';
    }
    if (result.empty())
        result = ".";
    return result;
}

std::string ExtractFolder(std::string_view path)
{
    // The folder keeps its trailing separator; "C:x" gives "C:", and a bare name gives "".
    size_t last = LastSeparator(path);
    if (last == std::string_view::npos)
        return IsDrivePath(path) ? std::string(path.substr(0, 2)) : std::string();
    return std::string(path.substr(0, last + 1));
}

std::string ExtractFileName(std::string_view path)
{
    // "C:x" gives "x", and a path ending in a separator gives "".
    size_t last = LastSeparator(path);
    if (last == std::string_view::npos)
        return std::string(IsDrivePath(path) ? path.substr(2) : path);
    return std::string(path.substr(last + 1));
}

std::string ExtractExtension(std::string_view path)
{
    // Searching only the name means a dot in a folder part is ignored; "a.tar.gz" gives ".gz", dot
    // included.
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(dot);
}

bool FileExists(std::string_view path)
{
    if (path.empty())
        return false;
    if (DriveFileSource* source = DriveSourceFor(path))
        return source->FileExists(path);
    if (IsDrivePath(path))
        return false;
    std::string name = ExtractFileName(path);
    // A '?' in the name makes it a pattern, true when any regular file in the folder matches; only
    // the last step is matched, so '?' in folder steps is taken literally.
    if (name.find('?') != std::string::npos) {
        std::string folder = ExtractFolder(path);
        auto entries = ReadHostFolder(folder.empty() ? std::string(".") : ToHostPath(folder));
        if (!entries)
            return false;
        for (const HostEntry& entry : *entries) {
            if (entry.isFile && MatchesPattern(entry.ansiName, name))
                return true;
        }
        return false;
    }
    struct stat st;
    // Only regular files count, so a folder of that name gives false.
    return ::stat(ToHostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view path)
{
    if (path.empty())
        return false;
    if (DriveFileSource* source = DriveSourceFor(path))
        return source->ListFolder(path).has_value();
    if (IsDrivePath(path))
        return false;
    struct stat st;
    return ::stat(ToHostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<DirEntry>> ListFolder(std::string_view path)
{
    if (DriveFileSource* source = DriveSourceFor(path))
        return source->ListFolder(path);
    if (IsDrivePath(path))
        return std::nullopt;
    // An empty path lists the current folder.
    auto hostEntries = ReadHostFolder(ToHostPath(path.empty() ? std::string_view(".") : path));
    if (!hostEntries)
        return std::nullopt;
    std::vector<DirEntry> entries;
    entries.reserve(hostEntries->size());
    for (HostEntry& entry : *hostEntries) {
        DirEntry item;
        item.name = std::move(entry.ansiName);
        item.isFolder = entry.isFolder;
        entries.push_back(std::move(item));
    }
    return entries;
}

bool CreateFolders(std::string_view path)
{
    // Drive paths and "" are not created; the result then only says whether the folder is already
    // there.
    if (path.empty() || IsDrivePath(path))
        return FolderExists(path);
    std::string host = ToHostPath(path);
    std::string current;
    if (!host.empty() && host[0] == '/')
        current = "/";
    size_t pos = 0;
    while (pos <= host.size()) {
        size_t next = host.find('/', pos);
        if (next == std::string::npos)
            next = host.size();
        std::string step = host.substr(pos, next - pos);
        pos = next + 1;
        if (step.empty())
            continue;
        if (!current.empty() && current.back() != '/')
            current += '/';
        current += step;
        // Each prefix is made in turn and an existing step is accepted; the final stat checks that
        // the whole path is a folder, since EEXIST is also reported for a file of that name.
        if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(std::string_view path)
{
    if (DriveFileSource* source = DriveSourceFor(path))
        return source->ReadFile(path);
    if (IsDrivePath(path))
        return std::nullopt;
    UniqueFd fd(::open(ToHostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return std::nullopt;
    struct stat st;
    // Opening a folder read-only can succeed, so folders are refused here.
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    std::string content;
    // The fstat size only reserves memory; reading continues to end of file, so a file reporting
    // size 0 or growing meanwhile is still read whole.
    if (st.st_size > 0)
        content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            // An interrupted read is retried, not treated as failure.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

namespace {

// The replacement itself; the test hook of SetReplaceFaultHook is asked only for the files of
// ReplaceFileSafely (withFaultHook).
bool ReplaceHostFile(
    const std::string& hostPath, std::string_view content, std::string* errorText, bool withFaultHook)
{
    // With withFaultHook false, every step proceeds without consulting the hook.
    auto stepAllowed = [&](ReplaceStep step) { return !withFaultHook || StepAllowed(step); };
    auto fail = [&](int err) {
        if (errorText != nullptr)
            *errorText = std::strerror(err);
        return false;
    };
    if (hostPath.empty())
        return fail(ENOENT);
    std::string target = hostPath;
    // Replace what a symbolic link points to, not the link.
    struct stat lst;
    // Renaming over a link path would replace the link with a plain file, so the link's resolved
    // target is replaced instead and the link stays.
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr)
            target = resolved;
    }
    mode_t mode = 0;
    bool exists = false;
    struct stat st;
    // An existing target must be a regular file, and the replacement takes its permission bits; a
    // new file gets 0666 minus the umask, as open would give it.
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(EISDIR);
        exists = true;
        mode = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is set to 0 and restored at once.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Beside the file, hidden, and short enough for the file system's name limit.
    std::string temp = folder + "." + name.substr(0, std::min<size_t>(name.size(), 200)) + ".XXXXXX";

    if (!stepAllowed(ReplaceStep::Open))
        return fail(EACCES);
    // mkostemp fills in the XXXXXX with a unique suffix and creates the file exclusively with mode
    // 0600; fchmod sets the final mode later.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return fail(errno);
    // From here on, every failure closes and deletes the temporary, so none is left behind.
    auto failAndRemove = [&](int err) {
        fd.Reset();
        ::unlink(temp.c_str());
        return fail(err);
    };
    if (!stepAllowed(ReplaceStep::Write))
        return failAndRemove(ENOSPC);
    size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failAndRemove(errno);
        }
        written += static_cast<size_t>(n);
    }
    // The mode is set on the temporary before the rename, so the new file never appears under the
    // target name with other permissions.
    if (::fchmod(fd.Get(), mode) != 0)
        return failAndRemove(errno);
    if (exists)
        (void)!::fchown(fd.Get(), st.st_uid, st.st_gid); // best effort: only root may give files away
    if (!stepAllowed(ReplaceStep::Flush))
        return failAndRemove(EIO);
    // fsync before rename gets the content to disk before the name points at it.
    if (::fsync(fd.Get()) != 0)
        return failAndRemove(errno);
    // close can report a delayed write error; Release first, so UniqueFd does not close the
    // descriptor again.
    if (::close(fd.Release()) != 0)
        return failAndRemove(errno);
    if (!stepAllowed(ReplaceStep::Rename))
        return failAndRemove(EACCES);
    // The folder is not synced after the rename: a crash then leaves the old or the new file,
    // both whole.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return failAndRemove(errno);
    return true;
}

} // namespace

bool ReplaceFileSafely(std::string_view path, std::string_view content, std::string* errorText)
{
    auto fail = [&](int err) {
        if (errorText != nullptr)
            *errorText = std::strerror(err);
        return false;
    };
    // Drive paths are not writable and yield the EROFS error text.
    if (path.empty() || IsDrivePath(path))
        return fail(EROFS);
    return ReplaceHostFile(ToHostPath(path), content, errorText, true);
}

// Takes a host path as given, without conversion, and never asks the fault hook.
bool ReplaceHostFileSafely(const std::string& hostPath, std::string_view content, std::string* errorText)
{
    return ReplaceHostFile(hostPath, content, errorText, false);
}

// An empty function removes the hook.
void SetReplaceFaultHook(std::function<bool(ReplaceStep)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_replaceHook = std::move(hook);
}

bool IsReadOnly(std::string_view path)
{
    // Everything a drive source holds is read-only, so any existing path there reports true.
    if (DriveSourceFor(path) != nullptr)
        return FileExists(path) || FolderExists(path);
    struct stat st;
    if (IsDrivePath(path) || ::stat(ToHostPath(path).c_str(), &st) != 0)
        return false;
    // Only the owner's write bit is checked.
    return (st.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(std::string_view path)
{
    if (IsDrivePath(path))
        return false;
    std::string host = ToHostPath(path);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0)
        return false;
    // An already writable path needs no change; otherwise the owner's write bit is added and the
    // other bits are kept.
    if (st.st_mode & S_IWUSR)
        return true;
    return ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool RemoveFile(std::string_view path)
{
    if (IsDrivePath(path))
        return false;
    return ::unlink(ToHostPath(path).c_str()) == 0;
}

std::optional<std::string> CanonicalPath(std::string_view path)
{
    // Drive paths come back unchanged; host paths go through realpath, which resolves links, "."
    // and "..", and fails when the path does not exist.
    if (IsDrivePath(path))
        return std::string(path);
    char resolved[PATH_MAX];
    if (::realpath(ToHostPath(path).c_str(), resolved) == nullptr)
        return std::nullopt;
    return NameToAnsi(resolved);
}

namespace {

    // The folder exists (made now with mode 0700 if missing), is a real folder of this user's
    // and lets nobody else in.
    bool MakeOwnFolder(const std::string& folder)
    {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st;
        // lstat rather than stat, so a link planted at the name is refused instead of followed; a
        // folder owned by another user is refused too.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
        // Group or other permission bits that are set get cleared.
        return (st.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
    }

    // An environment variable that names an absolute path, without trailing "/"; "" otherwise.
    std::string AbsoluteVariable(const char* variable)
    {
        const char* value = std::getenv(variable);
        std::string path = value != nullptr && value[0] == '/' ? value : "";
        // The size check keeps "/" as it is.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    // A folder that another user cannot take first: in the runtime folder, else in the cache
    // folder of the home, else a fresh one. Chosen once per process.
    std::string UnsquattableFolder(const std::string& refused)
    {
        static std::mutex mutex;
        static std::string chosen;
        std::lock_guard lock(mutex);
        // A folder chosen earlier is checked again on each call, since it may have been removed or
        // changed meanwhile.
        if (!chosen.empty() && MakeOwnFolder(chosen))
            return chosen;
        chosen.clear();
        const std::string runtime = OwnRuntimeFolder();
        if (!runtime.empty() && MakeOwnFolder(runtime + "/ruvobox"))
            chosen = runtime + "/ruvobox";
        if (chosen.empty()) {
            const std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
            const std::string home = AbsoluteVariable("HOME");
            const std::string base = !cache.empty() ? cache
                : !home.empty()                     ? home + "/.cache"
                                                    : std::string();
            // The parent folders are made without checks; only the last folder must pass
            // MakeOwnFolder.
            if (!base.empty()) {
                ::mkdir(base.c_str(), 0700);
                ::mkdir((base + "/Ruvobox").c_str(), 0700);
                if (MakeOwnFolder(base + "/Ruvobox/tmp"))
                    chosen = base + "/Ruvobox/tmp";
            }
        }
        if (chosen.empty()) {
            // mkdtemp creates a fresh folder with mode 0700 and a random suffix, so no one can
            // hold its name in advance.
            std::string pattern = refused + "-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr)
                chosen = pattern;
        }
        // The message is printed at most once per process, however often a folder is refused.
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "Ruvobox: the temporary folder %s is not this user's own; %s\n",
                refused.c_str(),
                chosen.empty() ? "there is no other" : ("using " + chosen + " instead").c_str());
        }
        return chosen;
    }

} // namespace

std::string OwnRuntimeFolder()
{
    const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
    struct stat st;
    // A runtime folder that others could write to would let them plant our files.
    if (runtime.empty() || ::stat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0)
        return {};
    // Returned without a trailing '/', as AbsoluteVariable gives it.
    return runtime;
}

bool IsReplacementCopyOf(std::string_view candidate, std::string_view name)
{
    const std::string_view kept = name.substr(0, std::min<size_t>(name.size(), 200));
    // Matches the temporary names ReplaceHostFile makes: '.', the name cut to 200 bytes, '.', then
    // six letters or digits, which is where the +8 comes from. Example: for "a.txt",
    // ".a.txt.Xy12Zq" (13 bytes) matches.
    if (candidate.size() != kept.size() + 8 || candidate[0] != '.'
        || candidate.substr(1, kept.size()) != kept || candidate[kept.size() + 1] != '.')
        return false;
    for (char c : candidate.substr(kept.size() + 2)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

size_t RemoveLeftovers(const std::string& hostFolder,
    const std::function<bool(std::string_view name)>& isOurs, int minAgeSeconds)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostFolder.c_str()), &::closedir);
    if (!dir)
        return 0;
    const std::string prefix = hostFolder.empty() || hostFolder.back() == '/' ? hostFolder : hostFolder + "/";
    const time_t now = ::time(nullptr);
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !isOurs(name))
            continue;
        const std::string path = prefix + name;
        struct stat st;
        // Only regular files of this user that are at least minAgeSeconds old are removed, so a
        // file written in the last minAgeSeconds is left alone; lstat keeps links from being
        // followed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
            || now - st.st_mtime < minAgeSeconds)
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string PrivateTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when absolute; the folder name carries the effective user id, so each
    // user gets a separate one.
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string folder = base + "/ruvobox-" + std::to_string(::geteuid());
    if (!MakeOwnFolder(folder)) {
        // Someone else made it first (or it is no folder): refused, and another is used.
        folder = UnsquattableFolder(folder);
        if (folder.empty())
            return {};
    }
    // Returned with a trailing '/', or "" when no folder could be had.
    return NameToAnsi(folder) + "/";
}

std::string XdgBaseFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    std::string base;
    // A relative value of the variable is ignored. Without an absolute HOME, the password entry's
    // home is used, and failing that the result is underHome alone.
    if (value != nullptr && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry != nullptr ? entry->pw_dir : "";
        }
        base = std::string(home) + underHome;
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

} // namespace platform
