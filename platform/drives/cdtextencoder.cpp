#include "platform/drives/cdtextencoder.h"

#include <algorithm>

#include "platform/text/text.h"

namespace platform {

namespace {

constexpr int kTextBytesPerPack = 12;
constexpr int kMaxPacksPerBlock = 256;

// Decodes one UTF-8 sequence; returns the code point or -1 for a bad sequence.
long NextCodePoint(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return -1;
    long cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// The string as ISO-8859-1 bytes, or nullopt when a character does not fit.
std::optional<std::string> ToLatin1(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        long cp = NextCodePoint(utf8, i);
        if (cp < 0 || cp > 0xFF)
            return std::nullopt;
        out.push_back(static_cast<char>(cp));
    }
    return out;
}

} // namespace

uint16_t CdTextPackCrc(const uint8_t* pack)
{
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= static_cast<uint16_t>(pack[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

std::optional<std::string> EncodeCdText(const CdTextContent& content, std::string* error)
{
    // Choose the character code: ISO-8859-1 when every text string fits, else MS-JIS.
    bool latin1 = true;
    for (int type = kPackTitle; type <= kPackMessage && latin1; ++type) {
        for (const std::string& s : content.strings[type - 0x80])
            if (!ToLatin1(s)) {
                latin1 = false;
                break;
            }
    }
    const CdTextCharset charset = latin1 ? CdTextCharset::Latin1 : CdTextCharset::MsJis;
    auto encode = [&](int type, const std::string& s) -> std::string {
        if (type == kPackUpcIsrc)
            return s;
        return latin1 ? *ToLatin1(s) : Utf8ToCp932(s);
    };

    std::vector<std::array<uint8_t, kCdTextPackBytes>> packs;
    std::array<int, 16> packCounts {};
    bool tooMany = false;

    for (int type = kPackTitle; type < kPackSizeInfo; ++type) {
        const auto& strings = content.strings[type - 0x80];
        if (strings.empty())
            continue;
        bool any = std::any_of(strings.begin(), strings.end(), [](auto& s) { return !s.empty(); });
        if (!any)
            continue;

        // The strings back to back, each ended by NUL; remember where each begins.
        std::string stream;
        std::vector<size_t> starts;
        for (const std::string& s : strings) {
            std::string bytes = encode(type, s);
            // A NUL inside a string would end it early on the disc.
            bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
            starts.push_back(stream.size());
            stream += bytes;
            stream.push_back('\0');
        }
        for (size_t offset = 0; offset < stream.size(); offset += kTextBytesPerPack) {
            if (packs.size() + 3 >= kMaxPacksPerBlock) {
                tooMany = true;
                break;
            }
            // The string that the pack's first byte belongs to, and how far into it.
            size_t index = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
            size_t charPos = offset - starts[index];
            int track = index == 0 ? 0 : content.firstTrack + static_cast<int>(index) - 1;

            std::array<uint8_t, kCdTextPackBytes> pack {};
            pack[0] = static_cast<uint8_t>(type);
            pack[1] = static_cast<uint8_t>(track);
            pack[2] = static_cast<uint8_t>(packs.size());
            pack[3] = static_cast<uint8_t>(std::min<size_t>(charPos, 15)); // block 0
            size_t n = std::min<size_t>(kTextBytesPerPack, stream.size() - offset);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), n, pack.begin() + 4);
            packs.push_back(pack);
            ++packCounts[type - 0x80];
        }
        if (tooMany)
            break;
    }
    if (tooMany) {
        if (error)
            *error = "CD-Text does not fit in one block";
        return std::nullopt;
    }
    if (packs.empty()) {
        if (error)
            *error = "no CD-Text";
        return std::nullopt;
    }

    // Size information: three packs carrying 36 bytes.
    packCounts[kPackSizeInfo - 0x80] = 3;
    std::array<uint8_t, 36> size {};
    size[0] = static_cast<uint8_t>(charset);
    size[1] = static_cast<uint8_t>(content.firstTrack);
    size[2] = static_cast<uint8_t>(content.lastTrack);
    size[3] = 0; // no copyright flags
    for (int i = 0; i < 16; ++i)
        size[4 + i] = static_cast<uint8_t>(packCounts[i]);
    size[20] = static_cast<uint8_t>(packs.size() + 2); // last sequence number of block 0
    size[28] = charset == CdTextCharset::MsJis ? 0x69 : 0x09; // Japanese, English
    for (int k = 0; k < 3; ++k) {
        std::array<uint8_t, kCdTextPackBytes> pack {};
        pack[0] = kPackSizeInfo;
        pack[1] = static_cast<uint8_t>(k);
        pack[2] = static_cast<uint8_t>(packs.size());
        pack[3] = 0;
        std::copy_n(size.begin() + k * 12, 12, pack.begin() + 4);
        packs.push_back(pack);
    }

    std::string out;
    out.reserve(packs.size() * kCdTextPackBytes);
    for (auto& pack : packs) {
        uint16_t crc = CdTextPackCrc(pack.data());
        pack[16] = static_cast<uint8_t>(crc >> 8);
        pack[17] = static_cast<uint8_t>(crc & 0xFF);
        out.append(reinterpret_cast<const char*>(pack.data()), pack.size());
    }
    return out;
}

} // namespace platform
