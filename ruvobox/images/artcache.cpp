#include "ruvobox/images/artcache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>

#include "platform/fs/fs.h"

namespace ruvobox {

namespace {

    class TFd
    {
    public:
        explicit TFd(int fd)
            : m_fd(fd)
        {
        }
        ~TFd()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;
        int Get() const { return m_fd; }
        // Closes now; false when the close reported an error (a write that failed late).
        bool Close()
        {
            const int fd = m_fd;
            m_fd = -1;
            return ::close(fd) == 0;
        }

    private:
        int m_fd;
    };

    // Creates path and its missing parents; the new ones with mode 0700.
    bool MakeFolders(const std::string& path)
    {
        for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string part = path.substr(0, slash);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
            if (slash == std::string::npos)
                break;
        }
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool WriteAll(int fd, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // A regular file of exactly size bytes: a copy made earlier (the name says the content).
    bool IsCopyInPlace(const std::string& path, size_t size)
    {
        struct stat st { };
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && static_cast<size_t>(st.st_size) == size;
    }

} // namespace

std::string ArtCacheFolder() { return platform::XdgBaseFolder("XDG_CACHE_HOME", "/.cache") + "/Ruvobox/art"; }

std::string CacheArtCopy(const TEmbeddedPicture& picture, const std::string& folder)
{
    if (picture.bytes.empty() || folder.empty() || folder.front() != '/')
        return {};
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(picture.bytes.data(), static_cast<qsizetype>(picture.bytes.size())),
        QCryptographicHash::Sha256);
    const QByteArray hex = hash.toHex();
    const std::string path = folder + "/" + std::string(hex.constData(), static_cast<size_t>(hex.size()))
        + PictureExtension(picture.mimeType);
    if (IsCopyInPlace(path, picture.bytes.size()))
        return path;
    if (!MakeFolders(folder))
        return {};
    std::string temp = folder + "/.art-XXXXXX";
    TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return {};
    // Flushed before the rename: after a crash the name never stands for an empty file.
    const bool written = WriteAll(fd.Get(), picture.bytes) && ::fsync(fd.Get()) == 0 && fd.Close();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return {};
    }
    return path;
}

} // namespace ruvobox
