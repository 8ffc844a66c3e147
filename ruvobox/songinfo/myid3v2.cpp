#include "ruvobox/songinfo/myid3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/text.h"

namespace ruvobox {

namespace {

    // A file descriptor that closes itself.
    class TFd
    {
    public:
        TFd() = default;
        explicit TFd(int fd)
            : m_fd(fd)
        {
        }
        TFd(TFd&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        TFd& operator=(TFd&& other) noexcept
        {
            if (this != &other) {
                Reset();
                m_fd = std::exchange(other.m_fd, -1);
            }
            return *this;
        }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;
        ~TFd() { Reset(); }

        int Get() const { return m_fd; }
        bool IsValid() const { return m_fd >= 0; }
        void Reset()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }
        // Closes and reports the error of close itself (a delayed write error shows there).
        bool Close()
        {
            int fd = std::exchange(m_fd, -1);
            return fd < 0 || ::close(fd) == 0;
        }

    private:
        int m_fd = -1;
    };

    std::function<bool(platform::ReplaceStep)>& FaultHook()
    {
        static std::function<bool(platform::ReplaceStep)> hook;
        return hook;
    }

    // False when the test hook makes this step fail.
    bool StepAllowed(platform::ReplaceStep step)
    {
        auto& hook = FaultHook();
        if (hook && !hook(step)) {
            errno = EIO;
            return false;
        }
        return true;
    }

    bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

    uint32_t BigEndian32(const uint8_t* p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    uint32_t LittleEndian32(const uint8_t* p)
    {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)
            | (uint32_t(p[3]) << 24);
    }

    void AppendBigEndian32(std::string& out, uint32_t v)
    {
        out += char(v >> 24);
        out += char(v >> 16);
        out += char(v >> 8);
        out += char(v);
    }

    void AppendLittleEndian32(std::string& out, uint32_t v)
    {
        out += char(v);
        out += char(v >> 8);
        out += char(v >> 16);
        out += char(v >> 24);
    }

    // The file's name without folder and extension.
    std::string FileTitle(std::string_view fileName)
    {
        std::string name = platform::ExtractFileName(fileName);
        std::string ext = platform::ExtractExtension(name);
        name.resize(name.size() - ext.size());
        return name;
    }

    // "ファイル <name> を開けません。<reason>" in CP932.
    [[noreturn]] void ThrowOpenError(std::string_view fileName, const std::string& reason)
    {
        std::string text = "\x83t\x83@\x83"
                           "C\x83\x8b ";
        text += fileName;
        text += " \x82\xf0\x8a"
                "J\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        text += reason;
        throw EFileOpenError(text);
    }

    // Decoding of frames in the Unicode encodings. A frame's data holds one or more strings
    // ended by a NUL (two NUL bytes in UTF-16); each is converted to ANSI text and the
    // strings are joined by a NUL byte, the layout that encoding 0 has.
    enum class TEncoding { Utf16Bom = 1, Utf16Be = 2, Utf8 = 3 };

    std::string DecodeUtf16(std::string_view bytes, TEncoding encoding)
    {
        bool bigEndian = encoding == TEncoding::Utf16Be;
        size_t pos = 0;
        if (bytes.size() >= 2) {
            auto b0 = static_cast<unsigned char>(bytes[0]);
            auto b1 = static_cast<unsigned char>(bytes[1]);
            if (b0 == 0xFF && b1 == 0xFE) {
                bigEndian = false;
                pos = 2;
            } else if (b0 == 0xFE && b1 == 0xFF) {
                bigEndian = true;
                pos = 2;
            }
        }
        std::u16string units;
        for (; pos + 1 < bytes.size(); pos += 2) {
            auto b0 = static_cast<unsigned char>(bytes[pos]);
            auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
            units += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
        }
        return platform::Utf16ToAnsi(units);
    }

    // Drops a UTF-8 sequence cut off by the end of the frame buffer.
    std::string_view DropCutUtf8(std::string_view bytes)
    {
        size_t n = bytes.size();
        size_t back = 0;
        while (back < 4 && back < n
            && (static_cast<unsigned char>(bytes[n - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back < n) {
            auto lead = static_cast<unsigned char>(bytes[n - 1 - back]);
            size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (lead >= 0xC0 && back + 1 < need)
                return bytes.substr(0, n - 1 - back);
        }
        return bytes;
    }

    // Splits the strings of a frame and converts each to ANSI text.
    std::string DecodeStrings(std::string_view bytes, TEncoding encoding, bool truncated)
    {
        std::vector<std::string> parts;
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t end = pos;
            if (encoding == TEncoding::Utf8) {
                while (end < bytes.size() && bytes[end] != '\0')
                    ++end;
            } else {
                while (end + 1 < bytes.size() && !(bytes[end] == '\0' && bytes[end + 1] == '\0'))
                    end += 2;
                if (end + 1 >= bytes.size())
                    end = bytes.size();
            }
            std::string_view piece = bytes.substr(pos, end - pos);
            bool last = end >= bytes.size();
            if (encoding == TEncoding::Utf8) {
                if (piece.starts_with("\xEF\xBB\xBF"))
                    piece.remove_prefix(3);
                if (last && truncated)
                    piece = DropCutUtf8(piece);
                parts.push_back(platform::Utf8ToAnsi(piece));
                pos = end + 1;
            } else {
                parts.push_back(DecodeUtf16(piece, encoding));
                pos = end + 2;
            }
        }
        while (!parts.empty() && parts.back().empty())
            parts.pop_back();
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += '\0';
            out += parts[i];
        }
        return out;
    }

    // The value of a frame from its buffer: the buffer itself for encoding 0 (bytes taken as
    // ANSI text), otherwise the decoded text behind an encoding byte 0 (and, for a comment,
    // the language), so that the trimming and the comment offset work the same.
    std::string FrameValue(
        std::string_view id, const std::string& buffer, size_t dataSize, bool truncated)
    {
        auto encodingByte = dataSize > 0 ? static_cast<unsigned char>(buffer[0]) : 0;
        if (encodingByte < 1 || encodingByte > 3) {
            // A double-byte character cut by the end of the buffer loses its lead byte: the
            // text must not end in half a character, which would take the next byte of any
            // text it is joined to as its second byte.
            std::string value = buffer;
            std::string_view text = std::string_view(value).substr(1);
            const size_t last = text.size() - 1;
            if (truncated && platform::IsLeadByte(static_cast<unsigned char>(text[last]))
                && !platform::IsTrailByteAt(text, last))
                value.back() = '\0';
            return value;
        }
        auto encoding = static_cast<TEncoding>(encodingByte);
        std::string value(1, '\0');
        size_t textStart = 1;
        if (id == "COMM") {
            value.append(buffer, 1, 3);
            textStart = 4;
        }
        if (dataSize > textStart)
            value += DecodeStrings(std::string_view(buffer).substr(textStart, dataSize - textStart),
                encoding, truncated);
        return value;
    }

    // The comment the writer writes: language "eng" and an empty description.
    bool IsWritersComment(std::string_view data)
    {
        if (data.size() < 4 || data.substr(1, 3) != "eng")
            return false;
        std::string_view description = data.substr(4);
        switch (static_cast<uint8_t>(data[0])) {
        case 0:
        case 3:
            return description.empty() || description[0] == '\0';
        case 1:
            if (description.starts_with("\xFF\xFE") || description.starts_with("\xFE\xFF"))
                description.remove_prefix(2);
            [[fallthrough]];
        case 2:
            return description.empty()
                || (description.size() >= 2 && description[0] == '\0' && description[1] == '\0');
        default:
            return false;
        }
    }

    std::string ErrnoText(int error) { return std::strerror(error); }

    // Writes all bytes, with the fault hook asked first.
    bool WriteAll(int fd, std::string_view bytes)
    {
        if (!StepAllowed(platform::ReplaceStep::Write))
            return false;
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Copies the source from offset to its end into the target.
    bool CopyRest(const TTagFile& source, int64_t offset, int64_t end, int target)
    {
        std::vector<char> buffer(1 << 20);
        while (offset < end) {
            size_t want = static_cast<size_t>(std::min<int64_t>(end - offset, buffer.size()));
            int64_t got = source.ReadAt(offset, buffer.data(), want);
            if (got <= 0)
                return false;
            if (!WriteAll(target, std::string_view(buffer.data(), static_cast<size_t>(got))))
                return false;
            offset += got;
        }
        return true;
    }

    // The safe replacement shared by the ID3v2, the RIFF and the Unicode tag writer. The
    // original is made writable (as a read-only file is on Windows when its attributes are
    // cleared), then produce() writes the new content into "<name>~" beside it (open as target,
    // at the host path tempPath); that file is flushed and renamed over the original. The
    // original is never removed first, so any failure leaves it as it was; the temporary file is
    // removed then.
    bool ReplaceThroughTemp(std::string_view fileName,
        const std::function<bool(const TTagFile& source, int target, const std::string& tempPath)>&
            produce)
    {
        if (fileName.empty() || platform::IsDrivePath(fileName))
            return false;
        std::string hostPath = platform::ToHostPath(fileName);
        struct stat st
        {
        };
        if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        if (!platform::ClearReadOnly(fileName))
            return false;
        // A link stays a link: the file it points to is the one replaced.
        auto canonical = platform::CanonicalPath(fileName);
        if (!canonical)
            return false;
        std::string targetPath = platform::ToHostPath(*canonical);
        std::string tempPath = targetPath + "~";
        if (::stat(targetPath.c_str(), &st) != 0)
            return false;

        TTagFile source = TTagFile::Open(*canonical);
        TagInfo header;
        if (!ReadTagHeader(source, header))
            return false;

        if (!StepAllowed(platform::ReplaceStep::Open))
            return false;
        // Whatever holds the temporary name (a leftover of an interrupted write) goes first:
        // writing through a link there would change another file.
        if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT)
            return false;
        TFd temp(
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temp.IsValid())
            return false;
        auto fail = [&] {
            int saved = errno;
            temp.Reset();
            ::unlink(tempPath.c_str());
            errno = saved;
            return false;
        };
        // Keep the owner (when allowed) and the permission bits of the original.
        if (::fchown(temp.Get(), st.st_uid, st.st_gid) != 0) {
            // Only root may give the file away; others keep their own ownership.
        }
        if (::fchmod(temp.Get(), st.st_mode & 07777) != 0)
            return fail();
        if (!produce(source, temp.Get(), tempPath))
            return fail();
        if (!StepAllowed(platform::ReplaceStep::Flush) || ::fsync(temp.Get()) != 0)
            return fail();
        if (!temp.Close())
            return fail();
        if (!StepAllowed(platform::ReplaceStep::Rename)
            || ::rename(tempPath.c_str(), targetPath.c_str()) != 0)
            return fail();
        // Make the rename itself durable.
        std::string folder = targetPath.substr(0, targetPath.find_last_of('/') + 1);
        TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.IsValid())
            ::fsync(dir.Get());
        return true;
    }

    // Splits a comma-separated list; an item in double quotes may hold commas (a doubled
    // quote inside stands for one), and its quotes are removed.
    std::vector<std::string> SplitCommaList(std::string_view text)
    {
        std::vector<std::string> items;
        size_t pos = 0;
        while (pos <= text.size()) {
            std::string item;
            if (pos < text.size() && text[pos] == '"') {
                ++pos;
                while (pos < text.size()) {
                    if (text[pos] == '"') {
                        if (pos + 1 < text.size() && text[pos + 1] == '"') {
                            item += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    item += text[pos++];
                }
            }
            while (pos < text.size() && text[pos] != ',')
                item += text[pos++];
            items.push_back(std::move(item));
            ++pos;
        }
        return items;
    }

    bool StartsWithKey(std::string_view item, std::string_view key)
    {
        if (item.size() < key.size())
            return false;
        for (size_t i = 0; i < key.size(); ++i) {
            char c = item[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c != key[i])
                return false;
        }
        return true;
    }

} // namespace

// ---- TTagFile

struct TTagFile::TImpl
{
    TFd fd;
    std::string bytes; // content of an in-memory file
    bool inMemory = false;
    bool isOpen = false;
    int64_t length = 0;
    std::string errorText;
    // The tag reader asks for many small pieces near each other (a header, then 10 bytes and
    // up to 250 bytes per frame); they are served from one read of the bytes around them.
    std::vector<char> window;
    int64_t windowStart = 0;
    size_t windowLength = 0;

    int64_t PreadAll(int64_t offset, char* out, size_t size) const
    {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd.Get(), out + done, size - done,
                static_cast<off_t>(offset + static_cast<int64_t>(done)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }
};

namespace {
    constexpr size_t kReadWindow = 4096;
}

TTagFile::TTagFile()
    : m_impl(std::make_unique<TImpl>())
{
}

TTagFile::TTagFile(TTagFile&&) noexcept = default;
TTagFile& TTagFile::operator=(TTagFile&&) noexcept = default;
TTagFile::~TTagFile() = default;

TTagFile TTagFile::Open(std::string_view fileName)
{
    TTagFile file;
    TImpl& impl = *file.m_impl;
    if (fileName.empty()) {
        impl.errorText = ErrnoText(ENOENT);
        return file;
    }
    if (platform::IsDrivePath(fileName)) {
        auto content = platform::ReadWholeFile(fileName);
        if (!content) {
            impl.errorText = ErrnoText(ENOENT);
            return file;
        }
        impl.bytes = std::move(*content);
        impl.inMemory = true;
        impl.isOpen = true;
        impl.length = static_cast<int64_t>(impl.bytes.size());
        return file;
    }
    std::string hostPath = platform::ToHostPath(fileName);
    // O_NONBLOCK keeps a FIFO named like a song from blocking the open; it is refused below.
    TFd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) {
        impl.errorText = ErrnoText(errno);
        return file;
    }
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0) {
        impl.errorText = ErrnoText(errno);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        impl.errorText = ErrnoText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return file;
    }
    impl.fd = std::move(fd);
    impl.isOpen = true;
    impl.length = st.st_size;
    return file;
}

TTagFile TTagFile::FromBytes(std::string bytes)
{
    TTagFile file;
    file.m_impl->length = static_cast<int64_t>(bytes.size());
    file.m_impl->bytes = std::move(bytes);
    file.m_impl->inMemory = true;
    file.m_impl->isOpen = true;
    return file;
}

bool TTagFile::IsOpen() const { return m_impl->isOpen; }

const std::string& TTagFile::ErrorText() const { return m_impl->errorText; }

int64_t TTagFile::Length() const { return m_impl->isOpen ? m_impl->length : 0; }

int64_t TTagFile::ReadAt(int64_t offset, void* buffer, size_t size) const
{
    if (!m_impl->isOpen || offset < 0)
        return -1;
    if (m_impl->inMemory) {
        if (offset >= m_impl->length)
            return 0;
        size_t n = std::min<size_t>(size, static_cast<size_t>(m_impl->length - offset));
        std::memcpy(buffer, m_impl->bytes.data() + offset, n);
        return static_cast<int64_t>(n);
    }
    auto* out = static_cast<char*>(buffer);
    TImpl& impl = *m_impl;
    if (size > kReadWindow)
        return impl.PreadAll(offset, out, size);
    const bool inWindow = impl.windowLength > 0 && offset >= impl.windowStart
        && offset + static_cast<int64_t>(size)
            <= impl.windowStart + static_cast<int64_t>(impl.windowLength);
    if (!inWindow) {
        impl.window.resize(kReadWindow);
        impl.windowLength = 0;
        int64_t got = impl.PreadAll(offset, impl.window.data(), kReadWindow);
        if (got < 0)
            return -1;
        impl.windowStart = offset;
        impl.windowLength = static_cast<size_t>(got);
    }
    const size_t from = static_cast<size_t>(offset - impl.windowStart);
    const size_t n = std::min(size, impl.windowLength - from);
    std::memcpy(out, impl.window.data() + from, n);
    return static_cast<int64_t>(n);
}

// ---- free routines

std::string TrimTagText(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlankByte(text[begin]))
        ++begin;
    while (end > begin && IsBlankByte(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TrimTagTextRight(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && IsBlankByte(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

bool ReadTagHeader(std::string_view fileName, TagInfo& info)
{
    return ReadTagHeader(TTagFile::Open(fileName), info);
}

bool ReadTagHeader(const TTagFile& file, TagInfo& info)
{
    if (!file.IsOpen())
        return false;
    info.fileLength = file.Length();
    return file.ReadAt(0, info.header.data(), info.header.size())
        == static_cast<int64_t>(info.header.size());
}

int Id3v2TagSize(const TagInfo& info)
{
    const auto& h = info.header;
    int64_t size = int64_t(h[6]) * (1 << 21) + int64_t(h[7]) * (1 << 14) + int64_t(h[8]) * (1 << 7)
        + int64_t(h[9]) + 10;
    return size > info.fileLength ? 0 : static_cast<int>(size);
}

int ParseTrackNumber(std::string_view text)
{
    std::string trimmed = TrimTagText(text);
    std::string_view number = trimmed;
    if (auto slash = number.find('/'); slash != std::string_view::npos)
        number = number.substr(0, slash);
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    if (number.empty())
        return 0;
    // Leading zeros do not count towards the digits that could overflow.
    while (number.size() > 1 && number[0] == '0')
        number.remove_prefix(1);
    if (number.size() > 10)
        return 0;
    int64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return 0;
    return static_cast<int>(value);
}

void ReadId3v23Frames(std::string_view fileName, TagInfo& info)
{
    ReadId3v23Frames(TTagFile::Open(fileName), info);
}

void ReadId3v23Frames(const TTagFile& file, TagInfo& info)
{
    if (!file.IsOpen())
        return;
    const int64_t tagEnd = Id3v2TagSize(info);
    const int64_t fileEnd = file.Length();
    int64_t pos = 10;
    bool hasWritersComment = false;
    while (pos < tagEnd && pos < fileEnd) {
        uint8_t frameHeader[10];
        if (file.ReadAt(pos, frameHeader, sizeof frameHeader) != sizeof frameHeader)
            return;
        // Padding (zeros) or garbage: the frames have ended.
        if (frameHeader[0] < 'A' || frameHeader[0] > 'Z')
            return;
        uint32_t size = BigEndian32(frameHeader + 4);
        if (size & 0x80000000u)
            return;
        size_t take = std::min<size_t>(size, kFrameBufferSize);
        std::string buffer(kFrameBufferSize, '\0');
        if (file.ReadAt(pos + 10, buffer.data(), take) != static_cast<int64_t>(take))
            return;
        std::string_view id(reinterpret_cast<const char*>(frameHeader), 4);
        auto it = std::find(Id3FrameIds.begin(), Id3FrameIds.end(), id);
        // The comment shown is the one the writer writes over; the tag's other comments (with
        // a description or in another language) are kept by the writer and shown only when
        // the tag has no such comment, the last of them then.
        bool isValueFrame = it != Id3FrameIds.end();
        if (id == "COMM") {
            const bool isWriters = IsWritersComment(std::string_view(buffer).substr(0, take));
            isValueFrame = isWriters || !hasWritersComment;
            hasWritersComment = hasWritersComment || isWriters;
        }
        if (isValueFrame)
            info.values[static_cast<size_t>(it - Id3FrameIds.begin())]
                = FrameValue(id, buffer, take, size > kFrameBufferSize);
        pos += 10 + int64_t(size);
    }
}

TID3rif ReadRiffInfo(std::string_view fileName)
{
    TTagFile file = TTagFile::Open(fileName);
    if (!file.IsOpen())
        ThrowOpenError(fileName, file.ErrorText());
    return ReadRiffInfo(file);
}

TID3rif ReadRiffInfo(const TTagFile& file)
{
    TID3rif result;
    if (!file.IsOpen())
        ThrowOpenError("", file.ErrorText());
    const int64_t length = file.Length();
    const size_t window = static_cast<size_t>(std::min<int64_t>(length, 256));
    uint8_t bytes[256] {};
    int64_t got = file.ReadAt(length - static_cast<int64_t>(window), bytes, window);
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;

    struct TChunk
    {
        const char* id;
        std::string TID3rif::*text;
    };
    static const TChunk kChunks[] = {
        { "ICRD", &TID3rif::year },
        { "IPRD", &TID3rif::album },
        { "INAM", &TID3rif::name },
        { "IGNR", &TID3rif::genre },
        { "ICMT", &TID3rif::comment },
        { "IART", &TID3rif::artist },
    };
    for (size_t p = 0; p <= 251 && p + 4 <= n; ++p) {
        for (const auto& chunk : kChunks) {
            if (std::memcmp(bytes + p, chunk.id, 4) != 0 || p + 5 >= n)
                continue;
            size_t len = size_t(bytes[p + 4]) + 256 * size_t(bytes[p + 5]);
            std::string& text = result.*chunk.text;
            for (size_t i = p + 8; i < p + 8 + len && i < n; ++i)
                text += static_cast<char>(bytes[i]);
        }
    }
    return result;
}

TID3v1 ReadId3v1(std::string_view fileName)
{
    TTagFile file = TTagFile::Open(fileName);
    if (!file.IsOpen())
        ThrowOpenError(fileName, file.ErrorText());
    return ReadId3v1(file);
}

TID3v1 ReadId3v1(const TTagFile& file)
{
    TID3v1 result;
    if (!file.IsOpen())
        ThrowOpenError("", file.ErrorText());
    const int64_t length = file.Length();
    if (length < 128)
        return result;
    char block[128];
    if (file.ReadAt(length - 128, block, sizeof block) != 128)
        return result;
    if (std::memcmp(block, "TAG", 3) != 0)
        return result;
    std::string_view b(block, sizeof block);
    result.title = TrimTagText(b.substr(3, 30));
    result.artist = TrimTagText(b.substr(33, 30));
    result.album = TrimTagText(b.substr(63, 30));
    result.yearText = TrimTagText(b.substr(93, 30));
    result.comment = TrimTagText(b.substr(97, 29));
    result.byte126 = static_cast<uint8_t>(block[126]);
    result.byte127 = static_cast<uint8_t>(block[127]);
    return result;
}

namespace {

    // Tag header flags.
    constexpr uint8_t kTagUnsynchronised = 0x80;
    constexpr uint8_t kTagExtendedHeader = 0x40;
    constexpr uint8_t kTagFooter = 0x10; // 2.4 only

    // Frame header flags. ID3v2.3: status %abc00000 (discard on tag alter, discard on file
    // alter, read only), format %ijk00000 (compression, encryption, grouping), none of which
    // changes when the frame is copied into another 2.3 tag. ID3v2.4: status %0abc0000 (the
    // same three), format %0h00kmnp (grouping, compression, encryption, unsynchronisation, data
    // length indicator), each of which lays the data out differently from 2.3.
    constexpr uint8_t kV23DiscardOnTagAlter = 0x80;
    constexpr uint8_t kV24DiscardOnTagAlter = 0x40;
    constexpr uint8_t kV24StatusKept = 0x30;
    constexpr uint8_t kV24LayoutFlags = 0x4F;

    // Frames that ID3v2.4 introduced; a 2.3 tag cannot hold them.
    constexpr std::string_view kV24OnlyFrames[]
        = { "ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN", "TDOR", "TDRC", "TDRL", "TDTG", "TIPL",
              "TMCL", "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST" };

    // Frames whose data starts with a text encoding byte.
    bool HasEncodingByte(std::string_view id)
    {
        static constexpr std::string_view kIds[]
            = { "WXXX", "COMM", "USLT", "USER", "APIC", "GEOB", "SYLT", "OWNE", "COMR" };
        return id[0] == 'T' || std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
    }

    bool IsFrameId(std::string_view bytes, size_t pos)
    {
        if (pos + 4 > bytes.size())
            return false;
        for (size_t i = pos; i < pos + 4; ++i) {
            char c = bytes[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }
        return true;
    }

    uint32_t Syncsafe32(const uint8_t* p)
    {
        return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14)
            | (uint32_t(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
    }

    void PutSyncsafe32(uint8_t* p, uint32_t v)
    {
        p[0] = static_cast<uint8_t>((v >> 21) & 0x7F);
        p[1] = static_cast<uint8_t>((v >> 14) & 0x7F);
        p[2] = static_cast<uint8_t>((v >> 7) & 0x7F);
        p[3] = static_cast<uint8_t>(v & 0x7F);
    }

    // Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
    std::string Resynchronise(std::string_view bytes)
    {
        std::string out;
        out.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            out += bytes[i];
            if (static_cast<uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0)
                ++i;
        }
        return out;
    }

    // True when pos, the end of a frame, is where another frame, the padding or the tag's end
    // begins.
    bool IsFrameBoundary(std::string_view body, uint64_t pos)
    {
        if (pos == body.size())
            return true;
        if (pos > body.size())
            return false;
        return body[pos] == '\0' || IsFrameId(body, static_cast<size_t>(pos));
    }

    // The data size of the ID3v2.4 frame whose header starts at pos.
    uint64_t V24FrameSize(std::string_view body, size_t pos)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(body.data() + pos + 4);
        const uint32_t plain = BigEndian32(p);
        // Some writers put plain integers here instead of syncsafe ones. A byte with its top
        // bit set cannot be syncsafe; otherwise the reading that lands on the next frame wins.
        if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
            return plain;
        const uint32_t syncsafe = Syncsafe32(p);
        if (syncsafe != plain && !IsFrameBoundary(body, pos + 10 + uint64_t(syncsafe))
            && IsFrameBoundary(body, pos + 10 + uint64_t(plain)))
            return plain;
        return syncsafe;
    }

    // A frame the writer replaces by its own (or leaves out when its field is empty). A
    // compressed or encrypted comment cannot be told apart and is not the writer's.
    bool IsManagedFrame(std::string_view id, std::string_view data, bool isPlainData)
    {
        if (id == "COMM")
            return isPlainData && IsWritersComment(data);
        return std::find(Id3FrameIds.begin(), Id3FrameIds.end(), id) != Id3FrameIds.end();
    }

    // The parts of the data of a frame with a text encoding byte, after that byte.
    enum class TPart {
        OneByte, // picture type
        ThreeBytes, // language
        Latin1String, // ended by one NUL, never re-encoded (MIME type)
        TextString, // ended by a terminator of the frame's encoding
        TextToEnd, // strings up to the end of the frame, the last one maybe unterminated
        BytesToEnd, // binary data or a Latin-1 URL
    };

    std::span<const TPart> EncodedLayout(std::string_view id)
    {
        static constexpr TPart kText[] = { TPart::TextToEnd };
        static constexpr TPart kUserUrl[] = { TPart::TextString, TPart::BytesToEnd };
        static constexpr TPart kComment[]
            = { TPart::ThreeBytes, TPart::TextString, TPart::TextToEnd };
        static constexpr TPart kTermsOfUse[] = { TPart::ThreeBytes, TPart::TextToEnd };
        static constexpr TPart kPicture[]
            = { TPart::Latin1String, TPart::OneByte, TPart::TextString, TPart::BytesToEnd };
        static constexpr TPart kObject[]
            = { TPart::Latin1String, TPart::TextString, TPart::TextString, TPart::BytesToEnd };
        if (id[0] == 'T')
            return kText;
        if (id == "WXXX")
            return kUserUrl;
        if (id == "COMM" || id == "USLT")
            return kComment;
        if (id == "USER")
            return kTermsOfUse;
        if (id == "APIC")
            return kPicture;
        if (id == "GEOB")
            return kObject;
        return {};
    }

    // Appends UTF-8 text as UTF-16LE; false on malformed UTF-8.
    bool AppendUtf8AsUtf16(std::string& out, std::string_view utf8)
    {
        static constexpr uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        auto unit = [&](uint32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        size_t i = 0;
        while (i < utf8.size()) {
            const auto lead = static_cast<uint8_t>(utf8[i]);
            size_t n = lead < 0x80      ? 1
                : (lead & 0xE0) == 0xC0 ? 2
                : (lead & 0xF0) == 0xE0 ? 3
                : (lead & 0xF8) == 0xF0 ? 4
                                        : 0;
            if (n == 0 || i + n > utf8.size())
                return false;
            uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) {
                const auto c = static_cast<uint8_t>(utf8[i + k]);
                if ((c & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (c & 0x3F);
            }
            if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 | (cp >> 10));
                unit(0xDC00 | (cp & 0x3FF));
            } else {
                unit(cp);
            }
            i += n;
        }
        return true;
    }

    // One string of encoding 2 (UTF-16BE) or 3 (UTF-8) as UTF-16 with a byte order mark,
    // which is what ID3v2.3 allows (encoding 1).
    bool AppendAsUtf16(std::string& out, std::string_view text, uint8_t encoding)
    {
        if (encoding == 2) {
            if (text.size() % 2 != 0)
                return false;
            out += "\xFE\xFF";
            out += text;
            return true;
        }
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        out += "\xFF\xFE";
        return AppendUtf8AsUtf16(out, text);
    }

    // Where the string that starts at pos ends (its terminator), or npos.
    size_t FindTerminator(std::string_view data, size_t pos, uint8_t encoding)
    {
        if (encoding != 2)
            return data.find('\0', pos);
        for (size_t i = pos; i + 1 < data.size(); i += 2)
            if (data[i] == '\0' && data[i + 1] == '\0')
                return i;
        return std::string_view::npos;
    }

    // The data of an ID3v2.4 frame in encoding 2 or 3 re-encoded as UTF-16 with byte order
    // marks; nullopt when the frame's layout is not known or the data does not follow it.
    std::optional<std::string> ReencodeAsUtf16(std::string_view id, std::string_view data)
    {
        const std::span<const TPart> layout = EncodedLayout(id);
        if (layout.empty())
            return std::nullopt;
        const auto encoding = static_cast<uint8_t>(data[0]);
        const size_t terminatorLength = encoding == 2 ? 2 : 1;
        const std::string terminator(2, '\0');
        std::string out(1, '\x01');
        size_t pos = 1;
        for (TPart part : layout) {
            switch (part) {
            case TPart::OneByte:
            case TPart::ThreeBytes: {
                const size_t n = part == TPart::OneByte ? 1 : 3;
                if (pos + n > data.size())
                    return std::nullopt;
                out += data.substr(pos, n);
                pos += n;
                break;
            }
            case TPart::Latin1String: {
                const size_t end = data.find('\0', pos);
                if (end == std::string_view::npos)
                    return std::nullopt;
                out += data.substr(pos, end + 1 - pos);
                pos = end + 1;
                break;
            }
            case TPart::TextString: {
                const size_t end = FindTerminator(data, pos, encoding);
                if (end == std::string_view::npos
                    || !AppendAsUtf16(out, data.substr(pos, end - pos), encoding))
                    return std::nullopt;
                out += terminator;
                pos = end + terminatorLength;
                break;
            }
            case TPart::TextToEnd:
                while (pos < data.size()) {
                    const size_t end = FindTerminator(data, pos, encoding);
                    const bool terminated = end != std::string_view::npos;
                    const size_t stop = terminated ? end : data.size();
                    if (!AppendAsUtf16(out, data.substr(pos, stop - pos), encoding))
                        return std::nullopt;
                    if (terminated)
                        out += terminator;
                    pos = terminated ? end + terminatorLength : stop;
                }
                break;
            case TPart::BytesToEnd:
                out += data.substr(pos);
                pos = data.size();
                break;
            }
        }
        return out;
    }

    // An ID3v2.4 frame as the ID3v2.3 frame it becomes, or nullopt when a 2.3 tag cannot hold
    // it.
    std::optional<std::string> V24FrameAsV23(
        std::string_view id, uint8_t status, uint8_t format, std::string_view data)
    {
        if ((format & kV24LayoutFlags) || (status & kV24DiscardOnTagAlter) || data.empty()
            || std::find(std::begin(kV24OnlyFrames), std::end(kV24OnlyFrames), id)
                != std::end(kV24OnlyFrames))
            return std::nullopt;
        std::optional<std::string> reencoded;
        if (HasEncodingByte(id) && (data[0] == 2 || data[0] == 3)) {
            reencoded = ReencodeAsUtf16(id, data);
            if (!reencoded)
                return std::nullopt;
            data = *reencoded;
        }
        std::string frame(id);
        AppendBigEndian32(frame, static_cast<uint32_t>(data.size()));
        frame += static_cast<char>((status & kV24StatusKept) << 1);
        frame += '\0';
        frame += data;
        return frame;
    }

    // The safe replacement of the ID3v2 tag at the start of the file (or in front of it) by
    // the tag makeTag builds from the file as it is opened for the copy.
    bool ReplaceId3v2TagWith(std::string_view fileName,
        const std::function<std::optional<std::string>(const TTagFile& source)>& makeTag)
    {
        return ReplaceThroughTemp(fileName, [&](const TTagFile& source, int target, const std::string&) {
            TagInfo info;
            if (!ReadTagHeader(source, info))
                return false;
            int64_t start = 0;
            if (std::memcmp(info.header.data(), "ID3", 3) == 0) {
                start = Id3v2TagSize(info);
                // A 2.4 footer repeats the header after the frames; it belongs to the old tag.
                char footer[3] {};
                if (start > 0 && info.header[3] == 4 && (info.header[5] & kTagFooter)
                    && start + 10 <= source.Length() && source.ReadAt(start, footer, 3) == 3
                    && std::memcmp(footer, "3DI", 3) == 0)
                    start += 10;
            }
            const std::optional<std::string> newTag = makeTag(source);
            return newTag && WriteAll(target, *newTag)
                && CopyRest(source, start, source.Length(), target);
        });
    }

} // namespace

bool BuildId3v2Header(TagInfo& info)
{
    uint64_t size = 0;
    for (const auto& value : info.values)
        if (!value.empty())
            size += value.size() + 11;
    if (size > 0x0FFFFFFF)
        return false;
    auto& h = info.header;
    h = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 };
    PutSyncsafe32(h.data() + 6, static_cast<uint32_t>(size));
    return true;
}

namespace {

    // The frames of a new tag: those of the old tag that KeptId3v2Frames keeps, and the frames of
    // the values (newFrames, in the order of Id3FrameIds, empty for none) that do not keep their
    // old ones. With inPlace, a value's new frame takes the place of its first old frame; the rest
    // follow the kept frames.
    std::optional<std::string> KeptAndNewFrames(const TTagFile& file, const TKeptValues& keepValues,
        TKeptValues* kept, const std::array<std::string, 7>& newFrames, bool inPlace)
    {
        TKeptValues keptHere {};
        TKeptValues placed {};
        auto appendNew = [&](std::string& out) {
            for (size_t i = 0; i < newFrames.size(); ++i)
                if (!placed[i] && !(keepValues[i] && keptHere[i]))
                    out += newFrames[i];
            if (kept)
                *kept = keptHere;
            return out;
        };
        std::string out;
        TagInfo info;
        if (!ReadTagHeader(file, info) || std::memcmp(info.header.data(), "ID3", 3) != 0)
            return appendNew(out);
        const uint8_t major = info.header[3];
        const uint8_t flags = info.header[5];
        const int tagSize = Id3v2TagSize(info);
        // 2.2 frames have other headers. A tag whose size runs past the end of the file is not cut
        // off the file (see ReplaceId3v2Tag), so its bytes stay behind the new tag as they are.
        if ((major != 3 && major != 4) || tagSize <= 10)
            return appendNew(out);
        // In 2.4 the tag's unsynchronisation flag means every frame is unsynchronised, a layout
        // that 2.3 frames do not have.
        if (major == 4 && (flags & kTagUnsynchronised))
            return appendNew(out);
        std::string body(static_cast<size_t>(tagSize - 10), '\0');
        if (file.ReadAt(10, body.data(), body.size()) != static_cast<int64_t>(body.size()))
            return std::nullopt;
        if (flags & kTagUnsynchronised)
            body = Resynchronise(body);

        size_t pos = 0;
        if (flags & kTagExtendedHeader) {
            if (body.size() < 4)
                return appendNew(out);
            const auto* p = reinterpret_cast<const uint8_t*>(body.data());
            // 2.3 counts the bytes after the size field, 2.4 the whole extended header.
            const uint64_t extendedSize = major == 3 ? uint64_t(BigEndian32(p)) + 4 : Syncsafe32(p);
            if (extendedSize < 6 || extendedSize > body.size())
                return appendNew(out);
            pos = static_cast<size_t>(extendedSize);
        }
        // A frame of the old tag: as the 2.3 frame it stays (nullopt when the new tag cannot hold
        // it) and whether it is the writer's comment.
        struct TOldFrame
        {
            std::string_view id;
            std::optional<std::string> frame;
            bool isPlainData = false;
            bool isWritersComment = false;
        };
        std::vector<TOldFrame> frames;
        // Frames run up to the padding (a zero byte) or the end of the tag.
        while (pos + 10 <= body.size() && IsFrameId(body, pos)) {
            const auto* h = reinterpret_cast<const uint8_t*>(body.data() + pos);
            const uint64_t size = major == 3 ? BigEndian32(h + 4) : V24FrameSize(body, pos);
            // A frame that runs past the tag is damaged, and nothing after it can be found.
            if (size > body.size() - pos - 10)
                break;
            const std::string_view frame(body.data() + pos, static_cast<size_t>(10 + size));
            const std::string_view id = frame.substr(0, 4);
            const std::string_view data = frame.substr(10);
            pos += frame.size();
            // The reader takes a first byte other than a letter for the start of the padding: such
            // a frame in front of the writer's frames would hide them.
            if (id[0] < 'A' || id[0] > 'Z')
                continue;
            TOldFrame old;
            old.id = id;
            if (major == 3) {
                // A frame is at least one byte; its flags stay valid in any 2.3 tag, except the
                // request to drop it when the tag changes.
                if (!data.empty() && !(h[8] & kV23DiscardOnTagAlter))
                    old.frame = std::string(frame);
                old.isPlainData = (h[9] & 0xE0) == 0;
            } else {
                old.frame = V24FrameAsV23(id, h[8], h[9], data);
                old.isPlainData = (h[9] & kV24LayoutFlags) == 0;
            }
            old.isWritersComment = id == "COMM" && IsManagedFrame(id, data, old.isPlainData);
            frames.push_back(std::move(old));
        }

        // The reader shows the writer's comment; a 2.3 tag without one shows its last comment,
        // which the writer's comment then replaces, so that no stale comment stays beside it. A
        // compressed or encrypted comment is not shown readably and stays.
        const TOldFrame* shownComment = nullptr;
        const bool hasWritersComment = std::any_of(
            frames.begin(), frames.end(), [](const TOldFrame& f) { return f.isWritersComment; });
        if (major == 3 && !hasWritersComment) {
            for (const TOldFrame& f : frames)
                if (f.id == "COMM")
                    shownComment = f.isPlainData ? &f : nullptr;
        }
        for (const TOldFrame& f : frames) {
            const auto it = std::find(Id3FrameIds.begin(), Id3FrameIds.end(), f.id);
            const auto value = static_cast<size_t>(it - Id3FrameIds.begin());
            const bool isValue = it != Id3FrameIds.end()
                && (f.id != "COMM" || f.isWritersComment || &f == shownComment);
            if (isValue && !keepValues[value]) {
                if (inPlace && !placed[value]) {
                    out += newFrames[value];
                    placed[value] = true;
                }
                continue;
            }
            if (!f.frame)
                continue;
            out += *f.frame;
            if (isValue)
                keptHere[value] = true;
        }
        return appendNew(out);
    }

} // namespace

std::optional<std::string> KeptId3v2Frames(
    const TTagFile& file, const TKeptValues& keepValues, TKeptValues* kept)
{
    return KeptAndNewFrames(file, keepValues, kept, {}, false);
}

bool ReplaceId3v2Tag(std::string_view fileName, std::string_view newTag)
{
    return ReplaceId3v2TagWith(
        fileName, [&](const TTagFile&) { return std::optional<std::string>(newTag); });
}

std::optional<TRiffInfoPlace> FindRiffInfoPlace(const TTagFile& file)
{
    const int64_t length = file.Length();
    uint8_t head[12];
    if (length < 12 || file.ReadAt(0, head, sizeof head) != 12 || std::memcmp(head, "RIFF", 4) != 0)
        return std::nullopt;
    int64_t pos = 12;
    int64_t lastStart = -1;
    bool lastIsInfo = false;
    while (pos + 8 <= length) {
        uint8_t chunk[12] {};
        int64_t got = file.ReadAt(pos, chunk, sizeof chunk);
        if (got < 8)
            return std::nullopt;
        uint32_t size = LittleEndian32(chunk + 4);
        if (pos + 8 + int64_t(size) > length)
            return std::nullopt; // a truncated chunk: appending after it would corrupt the file
        lastStart = pos;
        lastIsInfo = std::memcmp(chunk, "LIST", 4) == 0 && size >= 4 && got == 12
            && std::memcmp(chunk + 8, "INFO", 4) == 0;
        pos += 8 + int64_t(size) + (size & 1);
    }
    TRiffInfoPlace place;
    if (pos == length + 1) {
        // The last chunk is odd and its pad byte is missing.
        place.cutOffset = length;
        place.padBytes = 1;
    } else if (pos == length) {
        place.cutOffset = length;
    } else {
        return std::nullopt; // stray bytes after the last chunk
    }
    if (lastIsInfo) {
        place.cutOffset = lastStart;
        place.padBytes = 0;
    }
    return place;
}

std::string BuildRiffInfoList(const TID3rif& info)
{
    // The reader only looks at the file's last 256 bytes, so the chunks go in order of growing
    // importance: a long comment (the info keys) comes first and the title last, where it stays
    // readable however long the other texts are.
    const std::pair<const char*, const std::string*> items[] = {
        { "ICMT", &info.comment },
        { "IGNR", &info.genre },
        { "ICRD", &info.year },
        { "IPRD", &info.album },
        { "IART", &info.artist },
        { "INAM", &info.name },
    };
    std::string body = "INFO";
    bool any = false;
    for (const auto& [id, text] : items) {
        if (text->empty())
            continue;
        any = true;
        body += id;
        AppendLittleEndian32(body, static_cast<uint32_t>(text->size() + 1));
        body += *text;
        body += '\0';
        if ((text->size() + 1) & 1)
            body += '\0';
    }
    if (!any)
        return {};
    std::string list = "LIST";
    AppendLittleEndian32(list, static_cast<uint32_t>(body.size()));
    return list + body;
}

bool ReplaceRiffInfoList(std::string_view fileName, const TID3rif& info)
{
    for (const std::string* text :
        { &info.name, &info.artist, &info.album, &info.year, &info.genre, &info.comment })
        if (text->size() > 0xFFFFFF)
            return false;
    const std::string list = BuildRiffInfoList(info);
    return ReplaceThroughTemp(fileName, [&](const TTagFile& source, int target, const std::string&) {
        auto place = FindRiffInfoPlace(source);
        if (!place)
            return false;
        const int64_t newLength = place->cutOffset + place->padBytes + int64_t(list.size());
        if (newLength - 8 > int64_t(0xFFFFFFFF))
            return false;
        std::string head(12, '\0');
        if (source.ReadAt(0, head.data(), head.size()) != 12)
            return false;
        std::string riffSize;
        AppendLittleEndian32(riffSize, static_cast<uint32_t>(newLength - 8));
        head.replace(4, 4, riffSize);
        return WriteAll(target, head) && CopyRest(source, 12, place->cutOffset, target)
            && WriteAll(target, std::string(static_cast<size_t>(place->padBytes), '\0'))
            && WriteAll(target, list);
    });
}

void SetTagReplaceFaultHook(std::function<bool(platform::ReplaceStep)> hook)
{
    FaultHook() = std::move(hook);
}

// ---- TID3v2

void TID3v2::Clear()
{
    HasId3v2 = 0;
    TagVersion = 0;
    TagSize = 0;
    Track = 0;
    for (std::string* text : { &Title, &Artist, &Album, &Year, &Genre, &Comment, &Lyricist,
             &Composer, &Arranger, &Band, &AlbumId, &Memo })
        text->clear();
}

bool TID3v2::ReadTags(std::string_view fileName)
{
    return ReadTags(TTagFile::Open(fileName), fileName);
}

bool TID3v2::ReadTags(const TTagFile& file, std::string_view fileName)
{
    Clear();
    m_read.reset();
    m_unicodeRead.reset();
    TagInfo info;
    const bool hasHeader = ReadTagHeader(file, info);
    const std::string fileTitle = FileTitle(fileName);
    Title = fileTitle;
    bool found = false;

    if (const TUnicodeTagFormat format = UnicodeTagFormatOf(file);
        format != TUnicodeTagFormat::None) {
        found = ReadUnicodeFields(file, format);
    } else if (hasHeader && std::memcmp(info.header.data(), "RIF", 3) == 0) {
        TID3rif riff = ReadRiffInfo(file);
        Title = TrimTagText(riff.name);
        Artist = TrimTagText(riff.artist);
        Album = TrimTagText(riff.album);
        Track = 1;
        Year = TrimTagText(riff.year);
        Genre = TrimTagText(riff.genre);
        Comment = TrimTagText(riff.comment);
        TagVersion = 0;
        TagSize = 0;
        found = true;
    } else if (hasHeader && std::memcmp(info.header.data(), "ID3", 3) == 0) {
        HasId3v2 = 1;
        TagVersion = info.header[3];
        TagSize = Id3v2TagSize(info);
        if (TagVersion == 3 && TagSize > 0) {
            ReadId3v23Frames(file, info);
            const auto& v = info.values;
            Title = TrimTagText(v[0]);
            Artist = TrimTagText(v[1]);
            Album = TrimTagText(v[2]);
            Track = static_cast<uint8_t>(ParseTrackNumber(v[3]) & 0xFF);
            Year = TrimTagText(v[4]);
            Genre = TrimTagText(v[5]);
            Comment = v[6].size() > 4 ? TrimTagText(std::string_view(v[6]).substr(4)) : "";
            if (!Comment.empty())
                ParseCommentKeys();
            found = true;
        }
    } else {
        if (!file.IsOpen())
            ThrowOpenError(fileName, file.ErrorText());
        TID3v1 v1 = ReadId3v1(file);
        if (!v1.title.empty()) {
            Title = v1.title;
            Artist = v1.artist;
            Album = v1.album;
            Track = 1;
            Year = TrimTagText((v1.yearText + "    ").substr(0, 4));
            Genre = "JPops";
            Comment = v1.comment;
            TagVersion = 1;
            TagSize = 256;
            if (!Comment.empty())
                ParseCommentKeys();
            found = true;
        }
    }

    if (TrimTagText(Title).empty())
        Title = fileTitle;
    m_read = CurrentFields(fileName);
    return found;
}

namespace {

    // UTF-16 with a byte order mark, little-endian, without a terminator.
    std::string Utf16WithBom(std::string_view ansi)
    {
        std::string out = "\xFF\xFE";
        for (char16_t unit : platform::AnsiToUtf16(ansi)) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
        return out;
    }

    // The data of a text or comment frame ("eng", NUL, description, NUL, text for a comment):
    // ANSI bytes (encoding 0) when CP932 holds the value and UTF-16 is not asked for, else UTF-16
    // (encoding 1), so no character is lost and no code of this process reaches the file.
    std::string FrameTextData(std::string_view value, bool isComment, bool unicode)
    {
        if (!unicode && !platform::HasExtendedCharacters(value))
            return std::string(1, '\0') + std::string(value);
        std::string data(1, '\x01');
        if (isComment && value.size() >= 3) {
            data += value.substr(0, 3);
            std::string_view rest = value.substr(3);
            const size_t end = rest.find('\0');
            data += Utf16WithBom(rest.substr(0, end));
            data += std::string(2, '\0');
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            data += Utf16WithBom(rest);
        } else {
            data += Utf16WithBom(value);
        }
        return data;
    }

} // namespace

namespace {

    // True when the comment holds at least one item of the info key string.
    bool HasInfoKeys(std::string_view comment)
    {
        TID3v2 keys;
        keys.Comment = std::string(comment);
        keys.ParseCommentKeys();
        for (const std::string* field : { &keys.Lyricist, &keys.Composer, &keys.Arranger,
                 &keys.Band, &keys.AlbumId, &keys.Album, &keys.Memo })
            if (!field->empty())
                return true;
        return false;
    }

} // namespace

bool TID3v2::ReadUnicodeFields(const TTagFile& file, TUnicodeTagFormat format)
{
    std::optional<TUnicodeTexts> texts = ReadUnicodeTags(file, format);
    if (!texts)
        return false;
    for (std::string& text : *texts)
        text = TrimTagText(text);
    const TUnicodeTexts& own = *texts;
    Title = own[kUnicodeTitle];
    Artist = own[kUnicodeArtist];
    Album = own[kUnicodeAlbum];
    Track = static_cast<uint8_t>(ParseTrackNumber(own[kUnicodeTrack]) & 0xFF);
    Year = own[kUnicodeYear];
    Genre = own[kUnicodeGenre];
    Comment = own[kUnicodeComment];
    // The info key string is this program's own (a file converted from an MP3 keeps it); any
    // other comment is what its writer meant as the comment text, whole.
    if (HasInfoKeys(Comment))
        ParseCommentKeys();
    else
        Memo = Comment;
    // The format's own fields win over keys the comment may also carry.
    for (auto [field, index] : { std::pair { &Album, kUnicodeAlbum },
             std::pair { &Lyricist, kUnicodeLyricist }, std::pair { &Composer, kUnicodeComposer } })
        if (!own[index].empty())
            *field = own[index];
    m_unicodeRead = std::move(texts);
    return std::any_of(m_unicodeRead->begin(), m_unicodeRead->end(),
        [](const std::string& text) { return !text.empty(); });
}

bool TID3v2::WriteUnicodeFields(std::string_view fileName, TUnicodeTagFormat format)
{
    if (format == TUnicodeTagFormat::OtherOgg)
        return false;
    const bool fromFile = m_read && m_read->fileName == fileName && m_unicodeRead;
    const TUnicodeTexts own = fromFile ? *m_unicodeRead : TUnicodeTexts {};
    auto changed = [&](std::string TFileFields::*read, const std::string& now) {
        return !fromFile || now != (*m_read).*read;
    };
    TUnicodeEdits edits;
    const bool commentChanged = changed(&TFileFields::Arranger, Arranger)
        || changed(&TFileFields::Band, Band) || changed(&TFileFields::AlbumId, AlbumId)
        || changed(&TFileFields::Memo, Memo);
    std::string comment = fromFile ? m_read->Comment : std::string();
    if (commentChanged) {
        TID3v2 keys;
        keys.Arranger = Arranger;
        keys.Band = Band;
        keys.AlbumId = AlbumId;
        keys.Memo = Memo;
        keys.BuildCommentKeys();
        const bool memoOnly = TrimTagText(Arranger).empty() && TrimTagText(Band).empty()
            && TrimTagText(AlbumId).empty();
        comment = memoOnly ? Memo : keys.Comment;
        edits[kUnicodeComment] = comment;
    }
    for (auto [read, now, index] : { std::tuple { &TFileFields::Title, &Title, kUnicodeTitle },
             std::tuple { &TFileFields::Artist, &Artist, kUnicodeArtist },
             std::tuple { &TFileFields::Year, &Year, kUnicodeYear },
             std::tuple { &TFileFields::Genre, &Genre, kUnicodeGenre } })
        if (changed(read, *now))
            edits[index] = *now;
    // A value the comment carried moves into the field of its own when the comment is rebuilt.
    for (auto [read, now, index] : { std::tuple { &TFileFields::Album, &Album, kUnicodeAlbum },
             std::tuple { &TFileFields::Lyricist, &Lyricist, kUnicodeLyricist },
             std::tuple { &TFileFields::Composer, &Composer, kUnicodeComposer } })
        if (changed(read, *now) || (commentChanged && *now != own[index]))
            edits[index] = *now;
    if (!fromFile || Track != m_read->Track) {
        // A total ("3/12") stays with a new number.
        const std::string& oldTrack = own[kUnicodeTrack];
        const size_t slash = oldTrack.find('/');
        edits[kUnicodeTrack] = Track == 0 ? std::string()
            : std::to_string(Track)
                + (slash == std::string::npos ? std::string() : oldTrack.substr(slash));
    }
    if (std::none_of(edits.begin(), edits.end(), [](const auto& edit) { return edit.has_value(); }))
        return true;

    const bool written = ReplaceThroughTemp(fileName,
        [&](const TTagFile& source, int target, const std::string& tempPath) {
            return CopyRest(source, 0, source.Length(), target)
                && StepAllowed(platform::ReplaceStep::Write)
                && EditUnicodeTags(tempPath, format, edits);
        });
    if (written) {
        TUnicodeTexts now = own;
        for (size_t i = 0; i < edits.size(); ++i)
            if (edits[i])
                now[i] = *edits[i];
        m_unicodeRead = std::move(now);
        m_read = CurrentFields(fileName);
        m_read->Comment = comment;
    }
    return written;
}

bool TID3v2::WriteTags(std::string_view fileName)
{
    if (const TUnicodeTagFormat format = UnicodeTagFormatOf(TTagFile::Open(fileName));
        format != TUnicodeTagFormat::None)
        return WriteUnicodeFields(fileName, format);
    const TKeptValues unchanged = UnchangedValues(fileName);
    TagInfo info;
    info.values[0] = Title;
    info.values[1] = Artist;
    info.values[2] = Album;
    info.values[3] = Track != 0 ? std::to_string(Track) : std::string();
    info.values[4] = Year;
    info.values[5] = Genre;
    BuildCommentKeys();
    // An unchanged comment keeps its frame; where the file has none (it came from an ID3v1
    // block) it is written as it was read, not rebuilt from the keys.
    const std::string& comment = unchanged[6] ? m_read->Comment : Comment;
    if (!comment.empty())
        info.values[6] = std::string("eng") + '\0' + comment;

    // A RIFF file keeps its form: its information goes into a LIST/INFO list at its end.
    TagInfo existing;
    if (ReadTagHeader(fileName, existing) && std::memcmp(existing.header.data(), "RIF", 3) == 0) {
        // A RIFF list holds CP932 text only: a character it lacks is stored as "?".
        using platform::FoldToCp932;
        TID3rif riff { FoldToCp932(Title), FoldToCp932(Artist), FoldToCp932(Album),
            FoldToCp932(Year), FoldToCp932(Comment), FoldToCp932(Genre) };
        return ReplaceRiffInfoList(fileName, riff);
    }

    if (!BuildId3v2Header(info))
        return false;
    std::array<std::string, 7> newFrames;
    for (size_t i = 0; i < Id3FrameIds.size(); ++i) {
        const std::string& value = info.values[i];
        if (value.empty())
            continue;
        const std::string data
            = FrameTextData(value, Id3FrameIds[i] == std::string_view("COMM"), UnicodeFrames);
        std::string& frame = newFrames[i];
        frame = Id3FrameIds[i];
        AppendBigEndian32(frame, static_cast<uint32_t>(data.size()));
        frame += '\0';
        frame += '\0';
        frame += data;
    }
    // Written back into the tag it was read from, a changed value takes its old frame's place.
    const bool inPlace = m_read && m_read->fileName == fileName;
    if (std::all_of(unchanged.begin(), unchanged.end(), [](bool same) { return same; })) {
        const TTagFile source = TTagFile::Open(fileName);
        if (!source.IsOpen())
            return false;
        TKeptValues kept;
        if (KeptId3v2Frames(source, unchanged, &kept)) {
            bool changes = false;
            for (size_t i = 0; i < newFrames.size(); ++i)
                changes = changes || (!newFrames[i].empty() && !kept[i]);
            if (!changes)
                return true;
        }
    }
    // The frames of the old tag that are not the writer's (pictures, lyrics, user texts, other
    // comments) and those of the unchanged values stay, in their order.
    const bool written
        = ReplaceId3v2TagWith(fileName, [&](const TTagFile& source) -> std::optional<std::string> {
              const std::optional<std::string> frames
                  = KeptAndNewFrames(source, unchanged, nullptr, newFrames, inPlace);
              if (!frames || frames->size() > 0x0FFFFFFF)
                  return std::nullopt;
              PutSyncsafe32(info.header.data() + 6, static_cast<uint32_t>(frames->size()));
              std::string tag(info.header.begin(), info.header.end());
              tag += *frames;
              return tag;
          });
    if (written) {
        TFileFields now = CurrentFields(fileName);
        now.Comment = comment;
        m_read = std::move(now);
    }
    return written;
}

void TID3v2::TakeFieldsAsRead()
{
    if (m_read) {
        const std::string comment = m_read->Comment;
        m_read = CurrentFields(m_read->fileName);
        m_read->Comment = comment;
    }
}

TID3v2::TFileFields TID3v2::CurrentFields(std::string_view fileName) const
{
    return TFileFields { std::string(fileName), Title, Artist, Album, Track, Year, Genre, Comment,
        Lyricist, Composer, Arranger, Band, AlbumId, Memo };
}

TKeptValues TID3v2::UnchangedValues(std::string_view fileName) const
{
    TKeptValues same {};
    if (!m_read || m_read->fileName != fileName)
        return same;
    const TFileFields& read = *m_read;
    same[0] = Title == read.Title;
    same[1] = Artist == read.Artist;
    same[2] = Album == read.Album;
    same[3] = Track == read.Track;
    same[4] = Year == read.Year;
    same[5] = Genre == read.Genre;
    // The comment carries the fields of the info keys, the album only when it held a T= item.
    same[6] = Lyricist == read.Lyricist && Composer == read.Composer && Arranger == read.Arranger
        && Band == read.Band && AlbumId == read.AlbumId && Memo == read.Memo;
    if (same[6] && !same[2]) {
        TID3v2 keys;
        keys.Comment = read.Comment;
        keys.ParseCommentKeys();
        same[6] = keys.Album.empty();
    }
    return same;
}

void TID3v2::SetTitle(std::string_view value) { Title = TrimTagTextRight(value); }
void TID3v2::SetArtist(std::string_view value) { Artist = TrimTagTextRight(value); }
void TID3v2::SetAlbum(std::string_view value) { Album = TrimTagTextRight(value); }
void TID3v2::SetYear(std::string_view value) { Year = TrimTagTextRight(value); }
void TID3v2::SetGenre(std::string_view value) { Genre = TrimTagTextRight(value); }

void TID3v2::SetLyricist(std::string_view value)
{
    Lyricist = TrimTagText(value);
    BuildCommentKeys();
}

void TID3v2::SetComposer(std::string_view value)
{
    Composer = TrimTagText(value);
    BuildCommentKeys();
}

void TID3v2::SetArranger(std::string_view value)
{
    Arranger = TrimTagText(value);
    BuildCommentKeys();
}

void TID3v2::SetBand(std::string_view value)
{
    Band = TrimTagText(value);
    BuildCommentKeys();
}

void TID3v2::SetAlbumId(std::string_view value)
{
    AlbumId = TrimTagText(value);
    BuildCommentKeys();
}

namespace {
    // The keys of the info key string and the fields they fill, in the order they are written.
    const std::pair<std::string_view, std::string TID3v2::*> kInfoKeys[] = {
        { "L=", &TID3v2::Lyricist },
        { "C=", &TID3v2::Composer },
        { "A=", &TID3v2::Arranger },
        { "B=", &TID3v2::Band },
        { "ID=", &TID3v2::AlbumId },
        { "T=", &TID3v2::Album },
        { "M=", &TID3v2::Memo },
    };
} // namespace

void TID3v2::ParseCommentKeys()
{
    std::string text = Comment;
    std::replace(text.begin(), text.end(), ' ', ',');
    std::vector<std::string> items = SplitCommaList(text);
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        for (const auto& [key, field] : kInfoKeys) {
            if (StartsWithKey(*item, key))
                this->*field = item->substr(key.size());
        }
    }
}

void TID3v2::BuildCommentKeys()
{
    std::string text;
    for (const auto& [key, field] : kInfoKeys) {
        const std::string& value = this->*field;
        if (TrimTagText(value).empty())
            continue;
        text += key;
        text += value;
        text += ' ';
    }
    Comment = TrimTagText(text);
}

} // namespace ruvobox
