#include "platform/text/text.h"

#include <cerrno>
#include <memory>

#include <iconv.h>

namespace platform {
namespace {

    // One iconv descriptor per direction and thread, opened on first use.
    class Converter
    {
    public:
        Converter(const char* to, const char* from)
            : m_cd(iconv_open(to, from))
        {
        }
        ~Converter()
        {
            if (m_cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(m_cd);
        }
        Converter(const Converter&) = delete;
        Converter& operator=(const Converter&) = delete;

        iconv_t Handle() const { return m_cd; }
        bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    private:
        iconv_t m_cd;
    };

    enum class Source { Cp932, Utf8, Utf16 };

    // Length of the character that starts at in[0] in the source encoding, so that an
    // unconvertible character is replaced by one "?" as a whole.
    size_t CharLength(Source source, const unsigned char* in, size_t left)
    {
        switch (source) {
        case Source::Cp932:
            if (IsLeadByte(in[0]) && left >= 2) {
                unsigned char trail = in[1];
                if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))
                    return 2;
            }
            return 1;
        case Source::Utf8: {
            unsigned char b = in[0];
            size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
            if (len > left)
                return 1;
            for (size_t i = 1; i < len; ++i) {
                if ((in[i] & 0xC0) != 0x80)
                    return 1;
            }
            return len;
        }
        case Source::Utf16: {
            // host-endian 16-bit units
            if (left >= 4) {
                char16_t u = static_cast<char16_t>(in[0] | (in[1] << 8));
                char16_t v = static_cast<char16_t>(in[2] | (in[3] << 8));
                if (u >= 0xD800 && u <= 0xDBFF && v >= 0xDC00 && v <= 0xDFFF)
                    return 4;
            }
            return left >= 2 ? 2 : left;
        }
        }
        return 1;
    }

    // Converts with "?" for every character that cannot be converted. The question mark is
    // given in the target encoding. When strict is set, the first such character ends the
    // conversion with false instead.
    bool Convert(Converter& conv, Source source, const char* data, size_t size, const char* question,
        size_t questionSize, std::string& out, bool strict)
    {
        out.clear();
        if (!conv.IsOpen())
            return false;
        iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
        out.resize(size * 2 + 16);
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        size_t used = 0;
        while (inLeft > 0) {
            char* outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            size_t r = iconv(conv.Handle(), &in, &inLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (strict)
                return false;
            // EILSEQ (invalid or unmappable) or EINVAL (cut short at the end)
            size_t skip = errno == EINVAL ? inLeft
                                          : CharLength(source, reinterpret_cast<unsigned char*>(in), inLeft);
            in += skip;
            inLeft -= skip;
            if (out.size() - used < questionSize)
                out.resize(out.size() * 2 + questionSize);
            out.replace(used, questionSize, question, questionSize);
            used += questionSize;
            iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return true;
    }

    bool IsAscii(std::string_view text)
    {
        for (unsigned char c : text) {
            if (c >= 0x80)
                return false;
        }
        return true;
    }

    Converter& AnsiToUtf8Conv()
    {
        thread_local Converter conv("UTF-8", "CP932");
        return conv;
    }
    Converter& Utf8ToAnsiConv()
    {
        thread_local Converter conv("CP932", "UTF-8");
        return conv;
    }
    Converter& AnsiToUtf16Conv()
    {
        thread_local Converter conv("UTF-16LE", "CP932");
        return conv;
    }
    Converter& Utf16ToAnsiConv()
    {
        thread_local Converter conv("CP932", "UTF-16LE");
        return conv;
    }

    std::u16string BytesToU16(const std::string& bytes)
    {
        std::u16string result(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < result.size(); ++i) {
            result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i])
                | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        }
        return result;
    }

    std::string U16ToBytes(std::u16string_view text)
    {
        std::string bytes(text.size() * 2, '\0');
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        return bytes;
    }

} // namespace

std::string AnsiToUtf8(std::string_view ansi)
{
    if (IsAscii(ansi))
        return std::string(ansi);
    std::string out;
    Convert(AnsiToUtf8Conv(), Source::Cp932, ansi.data(), ansi.size(), "?", 1, out, false);
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    std::string out;
    Convert(Utf8ToAnsiConv(), Source::Utf8, utf8.data(), utf8.size(), "?", 1, out, false);
    return out;
}

std::u16string AnsiToUtf16(std::string_view ansi)
{
    std::string out;
    Convert(AnsiToUtf16Conv(), Source::Cp932, ansi.data(), ansi.size(), "?\0", 2, out, false);
    return BytesToU16(out);
}

std::string Utf16ToAnsi(std::u16string_view utf16)
{
    std::string bytes = U16ToBytes(utf16);
    std::string out;
    Convert(Utf16ToAnsiConv(), Source::Utf16, bytes.data(), bytes.size(), "?", 1, out, false);
    return out;
}

bool IsLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsTrailByteAt(std::string_view ansi, size_t pos)
{
    size_t i = 0;
    while (i < pos) {
        if (IsLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size())
            i += 2;
        else
            ++i;
    }
    return i != pos;
}

std::optional<std::u16string> AnsiToUtf16Strict(std::string_view ansi)
{
    std::string out;
    if (!Convert(AnsiToUtf16Conv(), Source::Cp932, ansi.data(), ansi.size(), "?\0", 2, out, true))
        return std::nullopt;
    return BytesToU16(out);
}

std::optional<std::string> Utf16ToAnsiStrict(std::u16string_view utf16)
{
    std::string bytes = U16ToBytes(utf16);
    std::string out;
    if (!Convert(Utf16ToAnsiConv(), Source::Utf16, bytes.data(), bytes.size(), "?", 1, out, true))
        return std::nullopt;
    return out;
}

} // namespace platform
