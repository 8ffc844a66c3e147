// The text conversions on music file paths, against a plain iconv converter, in one run:
//  - ruvobox: HostPathToAnsi (UTF-8 host path -> ANSI text) and AnsiToUtf8 (back), which keep
//    every character (those CP932 lacks get codes of this process);
//  - iconv: glibc's iconv from UTF-8 to CP932 and from CP932 to UTF-8, one converter each way
//    opened once, "?" for a character it cannot convert (the converter skips it and goes on),
//    as a straightforward iconv-based converter does. Its ANSI side is its own CP932 output.
// Both convert the same generated paths; each direction is timed over all of them, several
// times, and the medians are compared.
//
//   textconv_bench [paths] [repetitions]     (default 100000 and 5)

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gnu/libc-version.h>
#include <iconv.h>

#include "platform/text/text.h"

namespace {

// splitmix64: the same paths on every machine and every run.
class Random
{
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <typename T> const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

private:
    uint64_t m_state;
};

size_t Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::vector<std::string> SplitCharacters(std::string_view utf8)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = Utf8Length(static_cast<unsigned char>(utf8[i]));
        out.emplace_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

std::string EncodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// Characters that CP932 has: hiragana, katakana and the long vowel mark, and common kanji.
std::vector<std::string> KanaCharacters()
{
    std::vector<std::string> out;
    for (char32_t c = 0x3041; c <= 0x3093; ++c)
        out.push_back(EncodeUtf8(c));
    for (char32_t c = 0x30A1; c <= 0x30F6; ++c)
        out.push_back(EncodeUtf8(c));
    out.push_back(EncodeUtf8(0x30FC));
    return out;
}

const std::vector<std::string> kKana = KanaCharacters();
const std::vector<std::string> kKanji = SplitCharacters(
    "愛雨音夏花海空月星夜光風雪桜春秋冬夢恋心君僕歌声明日東京大阪北南西青赤白黒道街駅時計森川山"
    "島橋物語約束旅立朝昼晩夕虹波砂糸指輪涙笑顔手紙電話窓扉鍵未来過去永遠祭火水木金土体");
const std::vector<std::string> kWords = { "Love", "Night", "Blue", "Summer", "Live", "Best",
    "Dream", "Song", "Rain", "Star", "Heart", "Road", "City", "Light", "Remix", "Version",
    "Acoustic", "Side", "Tokyo", "Osaka", "Orchestra", "Quartet", "Band", "The", "of", "in" };
// Words that hold a character CP932 lacks: accented Latin, Hangul, simplified Chinese, emoji.
const std::vector<std::string> kForeign = { "Café", "Beyoncé", "Björk", "Dvořák", "Ángel",
    "Motörhead", "Sigur Rós", "Mañana", "Crème brûlée", "한국어", "노래", "사랑해", "방탄",
    "简体", "简单爱", "乐队", "东方红", "🎵", "😀 Smile", "Fête 🎶" };

std::string JapaneseWord(Random& random)
{
    std::string out;
    const size_t length = 2 + random.Below(5);
    for (size_t i = 0; i < length; ++i)
        out += random.Below(3) == 0 ? random.Pick(kKanji) : random.Pick(kKana);
    return out;
}

std::string AsciiWords(Random& random)
{
    std::string out = random.Pick(kWords);
    for (size_t n = random.Below(3); n > 0; --n)
        out += " " + random.Pick(kWords);
    return out;
}

std::string Component(Random& random)
{
    switch (random.Below(4)) {
    case 0:
    case 1:
        return JapaneseWord(random);
    case 2:
        return AsciiWords(random);
    default:
        return JapaneseWord(random) + " - " + AsciiWords(random);
    }
}

// "/home/user/Music/<artist>/<album>/<nn> <title>.mp3"; one path in ten holds a word with a
// character CP932 lacks in its artist, album or title.
std::vector<std::string> MakePaths(size_t count)
{
    Random random(0x52B0C0DEull);
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string pieces[3] = { Component(random), Component(random), Component(random) };
        if (random.Below(10) == 0) {
            std::string& piece = pieces[random.Below(3)];
            piece = random.Below(2) == 0 ? random.Pick(kForeign) : piece + " " + random.Pick(kForeign);
        }
        if (random.Below(4) == 0)
            pieces[1] += " (" + std::to_string(1970 + random.Below(55)) + ")";
        char track[8];
        std::snprintf(track, sizeof track, "%02zu", 1 + random.Below(20));
        out.push_back("/home/user/Music/" + pieces[0] + "/" + pieces[1] + "/" + track + " " + pieces[2]
            + (random.Below(4) == 0 ? ".wav" : ".mp3"));
    }
    return out;
}

// One direction of glibc's iconv, "?" for what it cannot convert.
class IconvConverter
{
public:
    IconvConverter(const char* to, const char* from, bool fromUtf8, size_t growth)
        : m_cd(iconv_open(to, from))
        , m_fromUtf8(fromUtf8)
        , m_growth(growth)
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "iconv_open(%s, %s) failed\n", to, from);
            std::exit(1);
        }
    }
    ~IconvConverter() { iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // replaced counts the characters that became "?".
    std::string Convert(std::string_view text, size_t& replaced)
    {
        std::string out(text.size() * m_growth + 4, '\0');
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        size_t used = 0;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            const size_t result = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            if (result != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ, or EINVAL for a character cut short at the end: skip one character.
            size_t skip = 1;
            const unsigned char lead = static_cast<unsigned char>(*in);
            if (m_fromUtf8)
                skip = lead >= 0xC2 && lead <= 0xF4 ? Utf8Length(lead) : 1;
            else
                skip = platform::IsLeadByte(lead) ? 2 : 1;
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            if (used == out.size())
                out.resize(out.size() * 2);
            out[used++] = '?';
            ++replaced;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
    bool m_fromUtf8;
    size_t m_growth;
};

double Milliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Times
{
    std::vector<double> toAnsi, toUtf8, both;
    void Add(double a, double b)
    {
        toAnsi.push_back(a);
        toUtf8.push_back(b);
        both.push_back(a + b);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int repetitions = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    if (count == 0) {
        std::fprintf(stderr, "usage: %s [paths] [repetitions]\n", argv[0]);
        return 2;
    }

    const std::vector<std::string> paths = MakePaths(count);
    size_t utf8Bytes = 0;
    for (const std::string& p : paths)
        utf8Bytes += p.size();

    IconvConverter toCp932("CP932", "UTF-8", true, 1);
    IconvConverter fromCp932("UTF-8", "CP932", false, 3);

    // The generator's words are what they claim to be: CP932 has every kana and kanji, and
    // lacks a character of every foreign word.
    for (const auto* pool : { &kKana, &kKanji, &kForeign }) {
        for (const std::string& word : *pool) {
            size_t replaced = 0;
            toCp932.Convert(word, replaced);
            if ((replaced != 0) != (pool == &kForeign)) {
                std::fprintf(stderr, "\"%s\" is not what the generator takes it for\n", word.c_str());
                return 1;
            }
        }
    }

    // Both sides convert every path there and back, keeping the results: ours must give every
    // path back byte for byte, and on the paths that fit CP932 its ANSI must be iconv's CP932.
    // This also loads the tables, the codes of our own and iconv's modules before any timing.
    std::vector<std::string> oursAnsi(count), oursBack(count), peerAnsi(count), peerBack(count);
    size_t peerReplaced = 0;
    auto verify = [&] {
        for (size_t i = 0; i < count; ++i)
            oursAnsi[i] = platform::HostPathToAnsi(paths[i]);
        for (size_t i = 0; i < count; ++i)
            oursBack[i] = platform::AnsiToUtf8(oursAnsi[i]);
        for (size_t i = 0; i < count; ++i) {
            if (oursBack[i] != paths[i]) {
                std::fprintf(stderr, "round trip changed path %zu: %s -> %s\n", i, paths[i].c_str(),
                    oursBack[i].c_str());
                std::abort();
            }
        }
        peerReplaced = 0;
        for (size_t i = 0; i < count; ++i)
            peerAnsi[i] = toCp932.Convert(paths[i], peerReplaced);
        size_t backReplaced = 0;
        for (size_t i = 0; i < count; ++i)
            peerBack[i] = fromCp932.Convert(peerAnsi[i], backReplaced);
    };
    verify();
    size_t fit = 0, sameAnsi = 0, peerKept = 0, oursAnsiBytes = 0, peerAnsiBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        oursAnsiBytes += oursAnsi[i].size();
        peerAnsiBytes += peerAnsi[i].size();
        if (peerBack[i] == paths[i])
            ++peerKept;
        if (peerAnsi[i].find('?') != std::string::npos)
            continue;
        ++fit;
        if (oursAnsi[i] == peerAnsi[i])
            ++sameAnsi;
    }

    // The timed passes take each result, look at it and let it go, so every conversion costs
    // one allocation and one release on a warm heap. Keeping all 100,000 results and freeing
    // them between passes made the figures follow the heap's state (fast bins, consolidation,
    // pages taken back) more than the conversions, in either side's favour from run to run.
    // Each side turns back its own ANSI text: ours with its codes, iconv's with its "?".
    size_t sink = 0;
    auto look = [&sink](const std::string& s) { sink += s.size() + static_cast<unsigned char>(s.back()); };
    size_t replaced = 0;
    auto timeOurs = [&](Times& times) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
            look(platform::HostPathToAnsi(paths[i]));
        const double a = Milliseconds(start);
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
            look(platform::AnsiToUtf8(oursAnsi[i]));
        times.Add(a, Milliseconds(start));
    };
    auto timePeer = [&](Times& times) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
            look(toCp932.Convert(paths[i], replaced));
        const double a = Milliseconds(start);
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
            look(fromCp932.Convert(peerAnsi[i], replaced));
        times.Add(a, Milliseconds(start));
    };

    Times ours, peer;
    for (int r = 0; r < repetitions; ++r) {
        // Alternate which side goes first, so neither always runs on a warmer machine.
        if (r % 2 == 0) {
            timeOurs(ours);
            timePeer(peer);
        } else {
            timePeer(peer);
            timeOurs(ours);
        }
    }
    // The codes of our own stay what they were: the round trip once more.
    verify();

    std::printf("textconv: %zu paths, %.2f MB of UTF-8, %d repetitions (median); glibc %s\n", count,
        utf8Bytes / 1e6, repetitions, gnu_get_libc_version());
    std::printf("  %zu paths fit CP932, %zu hold characters CP932 lacks\n", fit, count - fit);
    std::printf("  ruvobox: every path comes back byte for byte (checked before and after timing); "
                "ANSI %.2f MB\n",
        oursAnsiBytes / 1e6);
    std::printf("  iconv:   %zu paths come back whole, %zu characters became \"?\" on the way to "
                "CP932; CP932 %.2f MB\n",
        peerKept, peerReplaced, peerAnsiBytes / 1e6);
    std::printf("  on the %zu paths that fit CP932, ruvobox's ANSI equals iconv's CP932 for %zu\n\n",
        fit, sameAnsi);

    std::printf("%-16s %14s %14s %16s\n", "direction", "ruvobox ms", "iconv ms", "ruvobox/iconv");
    auto row = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
        const double ma = Median(a), mb = Median(b);
        std::printf("%-16s %14.2f %14.2f %16.2f\n", what, ma, mb, ma / mb);
        return ma / mb;
    };
    row("UTF-8 -> ANSI", ours.toAnsi, peer.toAnsi);
    row("ANSI -> UTF-8", ours.toUtf8, peer.toUtf8);
    const double ratio = row("both", ours.both, peer.both);
    std::printf("\n\"both\" over the repetitions: ruvobox %.2f-%.2f ms, iconv %.2f-%.2f ms "
                "(checksum %zu)\n",
        *std::min_element(ours.both.begin(), ours.both.end()),
        *std::max_element(ours.both.begin(), ours.both.end()),
        *std::min_element(peer.both.begin(), peer.both.end()),
        *std::max_element(peer.both.begin(), peer.both.end()), sink);
    std::printf("target for both: ruvobox/iconv <= 1.20 -> %s\n", ratio <= 1.2 ? "met" : "NOT met");
    return sameAnsi == fit ? 0 : 1;
}
