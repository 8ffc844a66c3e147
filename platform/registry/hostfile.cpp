/*
 * Reads and replaces whole files on host paths with plain POSIX calls, reporting each failure as
 * strerror text through an optional errorText. Replace first asks a process-wide fault hook, held
 * under a mutex, then checks that a symbolic link resolves before handing the write to
 * platform::ReplaceHostFileSafely. XdgFolder forwards to platform::XdgBaseFolder.
 */
#include "platform/registry/hostfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"

namespace platform::hostfile {

namespace {

    // Held while Replace calls the hook as well as while SetReplaceFaultHook swaps it, so a hook
    // is never replaced mid-call.
    std::mutex g_hookMutex;
    std::function<bool(const std::string&)> g_hook;

    // Owns one descriptor and closes it when it goes out of scope, so every early return in Read
    // closes the file; a negative value means none is held.
    class Fd
    {
    public:
        explicit Fd(int fd)
            : m_fd(fd)
        {
        }
        ~Fd() { Reset(); }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        int Get() const { return m_fd; }
        void Reset()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }

    private:
        int m_fd;
    };

    // Stores strerror(err) only when the caller asked for text, and always returns false so
    // callers can write return Fail(...).
    bool Fail(std::string* errorText, int err)
    {
        if (errorText != nullptr)
            *errorText = std::strerror(err);
        return false;
    }

} // namespace

std::optional<std::string> Read(
    const std::string& path, std::string* errorText, bool* missing, size_t maxBytes)
{
    // Cleared first, so missing ends true only when open itself fails with ENOENT; a later fstat
    // or read failure leaves it false.
    if (missing != nullptr)
        *missing = false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (missing != nullptr)
            *missing = errno == ENOENT;
        Fail(errorText, errno);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        Fail(errorText, errno);
        return std::nullopt;
    }
    // Anything but a regular file, a folder or a device alike, is reported as EISDIR.
    if (!S_ISREG(st.st_mode)) {
        Fail(errorText, EISDIR);
        return std::nullopt;
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR)
                continue;
            Fail(errorText, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Checked before appending, so content never grows past maxBytes: a file of exactly
        // maxBytes is returned, one byte more fails with EFBIG.
        if (content.size() + static_cast<size_t>(n) > maxBytes) {
            Fail(errorText, EFBIG);
            return std::nullopt;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

bool Replace(const std::string& path, std::string_view content, std::string* errorText)
{
    // An empty path fails before the hook is asked.
    if (path.empty())
        return Fail(errorText, ENOENT);
    {
        std::lock_guard lock(g_hookMutex);
        if (g_hook && !g_hook(path))
            return Fail(errorText, EIO);
    }
    // A link is written through; a link that leads nowhere is an error here, not a file to
    // put in its place.
    struct stat lst;
    // realpath only proves the link leads somewhere; its result is not used, and the original path
    // goes on to the replacement. When lstat fails (no file yet) the file is simply created.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return Fail(errorText, errno);
    }
    return platform::ReplaceHostFileSafely(path, content, errorText);
}

bool CreateFolders(const std::string& path, bool privateFolder, std::string* errorText)
{
    if (path.empty())
        return Fail(errorText, ENOENT);
    // Walks the path one "/" at a time: "/a/b/" checks "", skipped, then "/a", "/a/b" and "/a/b/",
    // the last naming the same folder again; the loop ends when pos passes the end.
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        pos = next + 1;
        if (partial.empty())
            continue;
        struct stat st;
        // stat follows links, so a link to a folder counts as a folder; an existing prefix that is
        // not a folder stops with ENOTDIR.
        if (::stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return Fail(errorText, ENOTDIR);
            continue;
        }
        // EEXIST is accepted so a folder made meanwhile by someone else counts; the mode applies
        // only to folders created here, and 0777 is still reduced by the umask.
        if (::mkdir(partial.c_str(), privateFolder ? 0700 : 0777) != 0 && errno != EEXIST)
            return Fail(errorText, errno);
    }
    return true;
}

std::string XdgFolder(const char* variable, const char* underHome)
{
    return platform::XdgBaseFolder(variable, underHome);
}

// An empty function turns the hook off, since Replace tests g_hook before calling it.
void SetReplaceFaultHook(std::function<bool(const std::string& path)> allow)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(allow);
}

} // namespace platform::hostfile
