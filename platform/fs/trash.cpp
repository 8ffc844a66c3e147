// The freedesktop Trash: the home trash for files on the home trash's volume, otherwise the
// volume's own $topdir/.Trash/$uid (when an administrator made .Trash sticky and not a link)
// or $topdir/.Trash-$uid.

#include "platform/fs/fs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

    std::string HomeTrashFolder()
    {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome != nullptr && dataHome[0] == '/')
            return std::string(dataHome) + "/Trash";
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        return std::string(home) + "/.local/share/Trash";
    }

    bool MakeFolders(const std::string& path, mode_t mode)
    {
        std::string current;
        size_t pos = 0;
        while (pos < path.size()) {
            size_t next = path.find('/', pos + 1);
            if (next == std::string::npos)
                next = path.size();
            current = path.substr(0, next);
            pos = next;
            if (current.empty())
                continue;
            if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // The mount point of the volume that holds path (an existing absolute host path).
    std::string TopDirOf(const std::string& path)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return {};
        dev_t dev = st.st_dev;
        std::string current = path;
        for (;;) {
            size_t slash = current.rfind('/');
            std::string parent = slash == 0 ? "/" : current.substr(0, slash);
            if (parent == current)
                return current;
            struct stat pst;
            if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != dev)
                return current;
            if (parent == "/")
                return parent;
            current = parent;
        }
    }

    bool IsUsableTrash(const std::string& trash)
    {
        struct stat st;
        return ::lstat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && MakeFolders(trash + "/files", 0700) && MakeFolders(trash + "/info", 0700);
    }

    // The trash folder for a file on the volume topDir, made when missing.
    std::string VolumeTrash(const std::string& topDir)
    {
        std::string uid = std::to_string(::geteuid());
        std::string top = topDir == "/" ? std::string() : topDir;
        std::string shared = top + "/.Trash";
        struct stat st;
        if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
            std::string mine = shared + "/" + uid;
            ::mkdir(mine.c_str(), 0700);
            if (IsUsableTrash(mine))
                return mine;
        }
        std::string own = top + "/.Trash-" + uid;
        ::mkdir(own.c_str(), 0700);
        if (IsUsableTrash(own))
            return own;
        return {};
    }

    std::string PercentEncode(const std::string& path)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : path) {
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
            if (plain) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            }
        }
        return out;
    }

    std::string DeletionDate()
    {
        std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
        return buffer;
    }

    bool WriteAll(int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

} // namespace

bool MoveToTrash(std::string_view path)
{
    if (path.empty() || IsDrivePath(path))
        return false;
    std::string host = ToHostPath(path);
    // Absolute, with the parent resolved but the entry itself kept (a link is trashed as a link).
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    size_t slash = host.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    char resolved[PATH_MAX];
    if (::realpath(parent.c_str(), resolved) == nullptr)
        return false;
    std::string absolute = std::string(resolved) == "/" ? "/" + name : std::string(resolved) + "/" + name;
    struct stat st;
    if (::lstat(absolute.c_str(), &st) != 0)
        return false;

    std::string trash;
    std::string infoPath;
    std::string home = HomeTrashFolder();
    struct stat homeSt;
    if (!home.empty() && MakeFolders(home + "/files", 0700) && MakeFolders(home + "/info", 0700)
        && ::stat(home.c_str(), &homeSt) == 0 && homeSt.st_dev == st.st_dev) {
        trash = home;
        infoPath = absolute;
    } else {
        std::string top = TopDirOf(absolute);
        if (top.empty())
            return false;
        trash = VolumeTrash(top);
        if (trash.empty())
            return false;
        // Paths in a volume's trash are relative to its top folder.
        infoPath = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
    }

    std::string info = "[Trash Info]\nPath=" + PercentEncode(infoPath) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string trashName = name;
        if (attempt > 1) {
            size_t dot = name.rfind('.');
            std::string suffix = "." + std::to_string(attempt);
            trashName = dot == std::string::npos || dot == 0 ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
        }
        std::string infoFile = trash + "/info/" + trashName + ".trashinfo";
        int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = WriteAll(fd, info);
        ok = ::close(fd) == 0 && ok;
        std::string target = trash + "/files/" + trashName;
        struct stat existing;
        if (ok && ::lstat(target.c_str(), &existing) == 0) {
            // A leftover without its info file: take another name.
            ::unlink(infoFile.c_str());
            continue;
        }
        if (!ok || ::rename(absolute.c_str(), target.c_str()) != 0) {
            ::unlink(infoFile.c_str());
            return false;
        }
        return true;
    }
    return false;
}

} // namespace platform
