#include "platform/text/text.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <iconv.h>

namespace platform {
namespace {

    constexpr char32_t kNoChar = 0xFFFFFFFF;
    // Marks a byte that is not a character (from ANSI text that is not CP932).
    constexpr char32_t kInvalid = 0xFFFFFFFE;
    // kHostByte + b: the byte b of a host name kept as it is (not valid UTF-8, or a byte with a
    // meaning of its own in ANSI paths).
    constexpr char32_t kHostByte = 0x110000;
    constexpr char32_t kExchangeByte = 0x10FF00; // the same, between processes of ours
    constexpr char16_t kReplacement = 0xFFFD;
    constexpr char32_t kPrivateFirst = 0xE000; // CP932's user-defined area F040-F9FC maps here
    constexpr char32_t kPrivateLast = 0xE757;

    bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

    // The code Windows gives a user-defined character (U+E000-U+E757): F040 upwards, 188 a row.
    uint16_t WindowsPrivateCode(char32_t c)
    {
        const uint32_t offset = c - kPrivateFirst;
        const uint32_t trail = offset % 188;
        return static_cast<uint16_t>(((0xF0 + offset / 188) << 8) | (trail < 63 ? 0x40 + trail : 0x80 + trail - 63));
    }

    // The CP932 tables as glibc's iconv defines the code page, read once per process.
    struct Cp932Tables
    {
        std::array<char32_t, 256> single {}; // kNoChar for lead bytes and unassigned bytes
        std::vector<char16_t> doubleChars; // by code (lead << 8 | trail); 0 = not assigned
        // The code a BMP character is written with (one byte when below 0x100); 0 = none that
        // reads back as the same character.
        std::vector<uint16_t> encode;
        std::vector<uint16_t> freeCodes; // codes for characters of our own, in order of use
        std::vector<int16_t> freeIndex; // by code: index into freeCodes, -1 when not free

        Cp932Tables()
            : doubleChars(65536, 0)
            , encode(65536, 0)
            , freeIndex(65536, -1)
        {
            iconv_t toWide = iconv_open("UTF-16LE", "CP932");
            iconv_t toCp932 = iconv_open("CP932", "UTF-16LE");
            auto decode = [&](const unsigned char* bytes, size_t size) -> char32_t {
                if (toWide == reinterpret_cast<iconv_t>(-1))
                    return kNoChar;
                iconv(toWide, nullptr, nullptr, nullptr, nullptr);
                char in[2] = { static_cast<char>(bytes[0]), static_cast<char>(size > 1 ? bytes[1] : 0) };
                char out[8];
                char* inPtr = in;
                char* outPtr = out;
                size_t inLeft = size;
                size_t outLeft = sizeof out;
                if (iconv(toWide, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)
                    || sizeof out - outLeft != 2)
                    return kNoChar;
                return static_cast<char16_t>(static_cast<unsigned char>(out[0])
                    | (static_cast<unsigned char>(out[1]) << 8));
            };
            auto encodeOne = [&](char16_t unit) -> uint16_t {
                if (toCp932 == reinterpret_cast<iconv_t>(-1))
                    return 0;
                iconv(toCp932, nullptr, nullptr, nullptr, nullptr);
                char in[2] = { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
                unsigned char out[4];
                char* inPtr = in;
                char* outPtr = reinterpret_cast<char*>(out);
                size_t inLeft = 2;
                size_t outLeft = sizeof out;
                if (iconv(toCp932, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
                    return 0;
                size_t used = sizeof out - outLeft;
                if (used == 1)
                    return out[0];
                if (used == 2)
                    return static_cast<uint16_t>(out[0] << 8 | out[1]);
                return 0;
            };

            for (int b = 0; b < 256; ++b) {
                const unsigned char byte = static_cast<unsigned char>(b);
                single[b] = b < 0x80 ? static_cast<char32_t>(b)
                    : IsLeadByte(byte)  ? kNoChar
                                        : decode(&byte, 1);
            }
            std::vector<uint16_t> privateCodes;
            for (int lead = 0x81; lead <= 0xFC; ++lead) {
                if (!IsLeadByte(static_cast<unsigned char>(lead)))
                    continue;
                for (int trail = 0x40; trail <= 0xFC; ++trail) {
                    if (!IsTrailByte(static_cast<unsigned char>(trail)))
                        continue;
                    const unsigned char bytes[2] = { static_cast<unsigned char>(lead),
                        static_cast<unsigned char>(trail) };
                    const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
                    const char32_t c = decode(bytes, 2);
                    if (c == kNoChar || c == 0)
                        freeCodes.push_back(code);
                    else
                        doubleChars[code] = static_cast<char16_t>(c);
                    if (c >= kPrivateFirst && c <= kPrivateLast)
                        privateCodes.push_back(code);
                }
            }
            // Windows users' own characters are placed from the bottom of the user-defined
            // area up; ours come after every code no Windows text can hold, from the top down.
            freeCodes.insert(freeCodes.end(), privateCodes.rbegin(), privateCodes.rend());
            for (size_t i = 0; i < freeCodes.size(); ++i)
                freeIndex[freeCodes[i]] = static_cast<int16_t>(i);

            // A character is written with the code Windows chooses for it (the first of
            // NEC's and IBM's duplicates), and only when that code reads back as the same
            // character: U+301C, the yen sign and the like, which Windows writes with another
            // character's code, get codes of our own instead.
            for (int b = 0x80; b < 256; ++b) {
                const char32_t c = single[b];
                if (c != kNoChar && c < 0x10000 && encode[c] == 0 && encodeOne(static_cast<char16_t>(c)) == b)
                    encode[c] = static_cast<uint16_t>(b);
            }
            for (uint32_t code = 0x8100; code < 0x10000; ++code) {
                const char16_t c = doubleChars[code];
                if (c == 0 || encode[c] != 0 || (c >= kPrivateFirst && c <= kPrivateLast))
                    continue;
                const uint16_t chosen = encodeOne(c);
                if (chosen >= 0x100 && doubleChars[chosen] == c)
                    encode[c] = chosen;
            }
            if (toWide != reinterpret_cast<iconv_t>(-1))
                iconv_close(toWide);
            if (toCp932 != reinterpret_cast<iconv_t>(-1))
                iconv_close(toCp932);
        }
    };

    const Cp932Tables& Tables()
    {
        static const Cp932Tables tables;
        return tables;
    }

    // The characters this process has given codes of its own. Codes are never taken back, so
    // a reader needs no lock; a new character takes one.
    class ExtendedCodes
    {
    public:
        explicit ExtendedCodes(const Cp932Tables& tables)
            : m_tables(tables)
            , m_values(new std::atomic<char32_t>[tables.freeCodes.size()])
        {
            for (size_t i = 0; i < tables.freeCodes.size(); ++i)
                m_values[i].store(kNoChar, std::memory_order_relaxed);
        }

        // kNoChar when the code is not one of ours.
        char32_t ValueOf(uint16_t code) const
        {
            const int16_t index = m_tables.freeIndex[code];
            return index < 0 ? kNoChar : m_values[index].load(std::memory_order_acquire);
        }

        // The code for c, given now if c has none; 0 when every code is taken.
        uint16_t CodeFor(char32_t c)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (auto it = m_codes.find(c); it != m_codes.end())
                return it->second;
            if (c >= kPrivateFirst && c <= kPrivateLast) {
                // A user-defined character keeps its Windows code while that code is free.
                const uint16_t code = WindowsPrivateCode(c);
                const int16_t index = m_tables.freeIndex[code];
                if (index >= 0 && m_values[index].load(std::memory_order_relaxed) == kNoChar)
                    return Assign(static_cast<size_t>(index), c);
            }
            while (m_next < m_tables.freeCodes.size()
                && m_values[m_next].load(std::memory_order_relaxed) != kNoChar)
                ++m_next;
            if (m_next == m_tables.freeCodes.size())
                return 0;
            return Assign(m_next, c);
        }

    private:
        uint16_t Assign(size_t index, char32_t c)
        {
            const uint16_t code = m_tables.freeCodes[index];
            m_codes.emplace(c, code);
            m_values[index].store(c, std::memory_order_release);
            return code;
        }

        const Cp932Tables& m_tables;
        std::unique_ptr<std::atomic<char32_t>[]> m_values;
        std::mutex m_mutex;
        std::unordered_map<char32_t, uint16_t> m_codes;
        size_t m_next = 0;
    };

    ExtendedCodes& Extended()
    {
        static ExtendedCodes codes(Tables());
        return codes;
    }

    enum class Target {
        Extended, // characters CP932 lacks get codes of our own
        HostPath, // as Extended, and "\", "?" and '"' too
        Exchange, // as Extended, and U+10FF00 + b is the host byte b
        Plain, // characters CP932 lacks become "?"
    };

    void PutCode(std::string& out, uint16_t code)
    {
        if (code < 0x100) {
            out += static_cast<char>(code);
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
    }

    // Appends c as ANSI text; false when it became "?" although it is a character.
    bool PutAnsi(std::string& out, char32_t c, Target target)
    {
        if (c < 0x80) {
            if (target == Target::HostPath && (c == '\\' || c == '?' || c == '"'))
                c += kHostByte;
            else {
                out += static_cast<char>(c);
                return true;
            }
        }
        const Cp932Tables& tables = Tables();
        if (c < 0x10000 && tables.encode[c] != 0) {
            PutCode(out, tables.encode[c]);
            return true;
        }
        if (c == kInvalid) {
            out += '?';
            return true;
        }
        if (target == Target::Exchange && c >= kExchangeByte && c < kExchangeByte + 0x100)
            c = kHostByte + (c - kExchangeByte);
        if (target != Target::Plain) {
            if (const uint16_t code = Extended().CodeFor(c); code != 0) {
                PutCode(out, code);
                return true;
            }
        } else if (c >= kPrivateFirst && c <= kPrivateLast) {
            PutCode(out, WindowsPrivateCode(c));
            return true;
        }
        out += '?';
        return false;
    }

    // The character at ansi[i] and its length in bytes; kInvalid for bytes that are none.
    char32_t NextAnsi(std::string_view ansi, size_t i, size_t& length)
    {
        const unsigned char b = static_cast<unsigned char>(ansi[i]);
        length = 1;
        if (b < 0x80)
            return b;
        const Cp932Tables& tables = Tables();
        if (IsLeadByte(b)) {
            if (i + 1 >= ansi.size() || !IsTrailByte(static_cast<unsigned char>(ansi[i + 1])))
                return kInvalid;
            length = 2;
            const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(ansi[i + 1]));
            if (tables.freeIndex[code] >= 0) {
                if (const char32_t own = Extended().ValueOf(code); own != kNoChar)
                    return own;
            }
            const char16_t c = tables.doubleChars[code];
            return c != 0 ? c : kInvalid;
        }
        const char32_t c = tables.single[b];
        return c == kNoChar ? kInvalid : c;
    }

    // The character at utf8[i] and its length; a byte that does not start a valid sequence is
    // kHostByte + the byte.
    char32_t NextUtf8(std::string_view utf8, size_t i, size_t& length)
    {
        const auto at = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
        const unsigned char b = at(i);
        length = 1;
        if (b < 0x80)
            return b;
        size_t need = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            minimum = 0x10000;
        } else {
            return kHostByte + b;
        }
        if (i + need >= utf8.size())
            return kHostByte + b;
        for (size_t k = 1; k <= need; ++k) {
            if ((at(i + k) & 0xC0) != 0x80)
                return kHostByte + b;
            c = (c << 6) | (at(i + k) & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return kHostByte + b;
        length = need + 1;
        return c;
    }

    void PutUtf8(std::string& out, char32_t c)
    {
        if (c == kInvalid) {
            out += '?';
        } else if (c >= kHostByte) {
            out += static_cast<char>(c - kHostByte);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Appends c as UTF-16; false when it could not be given faithfully.
    bool PutUtf16(std::u16string& out, char32_t c)
    {
        if (c == kInvalid) {
            out += u'?';
            return false;
        }
        if (c >= kHostByte) {
            const char32_t byte = c - kHostByte;
            out += byte < 0x80 ? static_cast<char16_t>(byte) : kReplacement;
            return byte < 0x80;
        }
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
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

    // Writes into a string sized up front; grows only when a conversion needs more than the
    // guess (invalid bytes and path characters take two ANSI bytes for one).
    struct Writer
    {
        std::string out;
        char* p;
        char* end;
        explicit Writer(size_t guess)
            : out(guess, '\0')
            , p(out.data())
            , end(out.data() + out.size())
        {
        }
        void Ensure(size_t n)
        {
            if (static_cast<size_t>(end - p) >= n)
                return;
            const size_t used = static_cast<size_t>(p - out.data());
            out.resize(out.size() * 2 + n);
            p = out.data() + used;
            end = out.data() + out.size();
        }
        void Append(const std::string& bytes)
        {
            Ensure(bytes.size());
            for (char ch : bytes)
                *p++ = ch;
        }
        std::string Finish()
        {
            out.resize(static_cast<size_t>(p - out.data()));
            return std::move(out);
        }
    };

    std::string FromUtf8(std::string_view utf8, Target target)
    {
        const Cp932Tables& tables = Tables();
        const bool isPath = target == Target::HostPath;
        Writer w(utf8.size() + 8);
        size_t i = 0;
        while (i < utf8.size()) {
            const unsigned char b = static_cast<unsigned char>(utf8[i]);
            w.Ensure(2);
            if (b < 0x80 && !(isPath && (b == '\\' || b == '?' || b == '"'))) {
                *w.p++ = static_cast<char>(b);
                ++i;
                continue;
            }
            size_t length = 1;
            const char32_t c = NextUtf8(utf8, i, length);
            i += length;
            if (c >= 0x80 && c < 0x10000) {
                if (const uint16_t code = tables.encode[c]; code != 0) {
                    if (code >= 0x100)
                        *w.p++ = static_cast<char>(code >> 8);
                    *w.p++ = static_cast<char>(code & 0xFF);
                    continue;
                }
            }
            std::string other;
            PutAnsi(other, c, target);
            w.Append(other);
        }
        return w.Finish();
    }

    // Reads UTF-16 into ANSI; false when a character became "?" (strict callers give up).
    bool FromUtf16(std::u16string_view utf16, std::string& out, bool strict)
    {
        out.clear();
        out.reserve(utf16.size() * 2);
        for (size_t i = 0; i < utf16.size(); ++i) {
            char32_t c = utf16[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00
                && utf16[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                if (strict)
                    return false;
                out += '?';
                continue;
            }
            if (!PutAnsi(out, c, Target::Extended) && strict)
                return false;
        }
        return true;
    }

    bool ToUtf16(std::string_view ansi, std::u16string& out, bool strict)
    {
        out.clear();
        out.reserve(ansi.size());
        size_t i = 0;
        while (i < ansi.size()) {
            size_t length = 1;
            const char32_t c = NextAnsi(ansi, i, length);
            if (!PutUtf16(out, c) && strict)
                return false;
            i += length;
        }
        return true;
    }

    // True when the code stands for a character of our own, one that plain CP932 cannot store
    // (a user-defined character on its own Windows code is plain CP932).
    bool IsOwnCode(uint16_t code)
    {
        const Cp932Tables& tables = Tables();
        if (tables.freeIndex[code] < 0)
            return false;
        const char32_t own = Extended().ValueOf(code);
        return own != kNoChar && own != tables.doubleChars[code];
    }

} // namespace

std::string AnsiToUtf8(std::string_view ansi)
{
    const Cp932Tables& tables = Tables();
    Writer w(ansi.size() + ansi.size() / 2 + 8);
    size_t i = 0;
    while (i < ansi.size()) {
        const unsigned char b = static_cast<unsigned char>(ansi[i]);
        w.Ensure(4);
        if (b < 0x80) {
            *w.p++ = static_cast<char>(b);
            ++i;
            continue;
        }
        // A CP932 character that is no code of ours: straight from the table.
        if (IsLeadByte(b) && i + 1 < ansi.size()) {
            const unsigned char t = static_cast<unsigned char>(ansi[i + 1]);
            const uint16_t code = static_cast<uint16_t>(b << 8 | t);
            const char16_t c = tables.doubleChars[code];
            if (c != 0 && tables.freeIndex[code] < 0 && IsTrailByte(t)) {
                if (c < 0x800) {
                    *w.p++ = static_cast<char>(0xC0 | (c >> 6));
                } else {
                    *w.p++ = static_cast<char>(0xE0 | (c >> 12));
                    *w.p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                }
                *w.p++ = static_cast<char>(0x80 | (c & 0x3F));
                i += 2;
                continue;
            }
        }
        size_t length = 1;
        std::string other;
        PutUtf8(other, NextAnsi(ansi, i, length));
        i += length;
        w.Append(other);
    }
    return w.Finish();
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    return FromUtf8(utf8, Target::Extended);
}

std::string HostPathToAnsi(std::string_view host)
{
    return FromUtf8(host, Target::HostPath);
}

std::string AnsiToExchangeUtf8(std::string_view ansi)
{
    if (IsAscii(ansi))
        return std::string(ansi);
    std::string out;
    size_t i = 0;
    while (i < ansi.size()) {
        size_t length = 1;
        const char32_t c = NextAnsi(ansi, i, length);
        PutUtf8(out, c >= kHostByte && c < kHostByte + 0x100 ? kExchangeByte + (c - kHostByte) : c);
        i += length;
    }
    return out;
}

std::string ExchangeUtf8ToAnsi(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    return FromUtf8(utf8, Target::Exchange);
}

std::string Utf8ToCp932(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    return FromUtf8(utf8, Target::Plain);
}

std::u16string AnsiToUtf16(std::string_view ansi)
{
    std::u16string out;
    ToUtf16(ansi, out, false);
    return out;
}

std::string Utf16ToAnsi(std::u16string_view utf16)
{
    std::string out;
    FromUtf16(utf16, out, false);
    return out;
}

std::optional<std::u16string> AnsiToUtf16Strict(std::string_view ansi)
{
    std::u16string out;
    if (!ToUtf16(ansi, out, true))
        return std::nullopt;
    return out;
}

std::optional<std::string> Utf16ToAnsiStrict(std::u16string_view utf16)
{
    std::string out;
    if (!FromUtf16(utf16, out, true))
        return std::nullopt;
    return out;
}

std::string FoldToCp932(std::string_view ansi)
{
    if (!HasExtendedCharacters(ansi))
        return std::string(ansi);
    std::string out;
    out.reserve(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(ansi[i]);
        if (!IsLeadByte(b) || i + 1 >= ansi.size() || !IsTrailByte(static_cast<unsigned char>(ansi[i + 1]))) {
            out += ansi[i];
            continue;
        }
        const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(ansi[i + 1]));
        if (IsOwnCode(code))
            out += '?';
        else
            out.append(ansi.substr(i, 2));
        ++i;
    }
    return out;
}

bool HasExtendedCharacters(std::string_view ansi)
{
    for (size_t i = 0; i < ansi.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(ansi[i]);
        if (!IsLeadByte(b) || i + 1 >= ansi.size() || !IsTrailByte(static_cast<unsigned char>(ansi[i + 1])))
            continue;
        if (IsOwnCode(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(ansi[i + 1]))))
            return true;
        ++i;
    }
    return false;
}

bool HasCp932Form(std::u16string_view utf16)
{
    const Cp932Tables& tables = Tables();
    for (char16_t c : utf16) {
        if (c >= 0x80 && tables.encode[c] == 0 && !(c >= kPrivateFirst && c <= kPrivateLast))
            return false;
    }
    return true;
}

std::string EncodeStoredText(std::string_view ansi)
{
    if (!HasExtendedCharacters(ansi))
        return std::string(ansi);
    return "\xEF\xBB\xBF" + AnsiToUtf8(ansi);
}

std::string DecodeStoredText(std::string_view bytes, bool paths)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return FromUtf8(bytes.substr(3), paths ? Target::HostPath : Target::Extended);
    return std::string(bytes);
}

size_t Utf8SequenceLength(std::string_view text, size_t pos)
{
    size_t length = 1;
    const char32_t c = NextUtf8(text, pos, length);
    return c >= kHostByte ? 0 : length;
}

std::string BackslashesAsSeparators(std::string_view ansi)
{
    std::string out;
    out.reserve(ansi.size());
    size_t i = 0;
    while (i < ansi.size()) {
        size_t length = 1;
        if (NextAnsi(ansi, i, length) == kHostByte + '\\')
            out += '\\';
        else
            out.append(ansi.substr(i, length));
        i += length;
    }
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

} // namespace platform
