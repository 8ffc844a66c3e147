// ReplayGain values read through TagLib (ID3v2, Vorbis comments, MP4 atoms) and from the LAME
// header of an MP3 file, which is parsed here: TagLib does not read its gain fields.

#include "platform/audio/replaygain.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace platform::audio {
namespace {

    // Gains beyond this are not something a tagger writes: a broken value.
    constexpr double kMaxGainDb = 64.0;
    constexpr double kMaxPeak = 100.0;

    enum class Kind { None, Mp3, Flac, Vorbis, Opus, Mp4 };

    std::string Lower(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return out;
    }

    std::string_view Trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
            text.remove_suffix(1);
        return text;
    }

    // A decimal number with an optional sign, the whole of text; nullopt else.
    std::optional<double> ParseNumber(std::string_view text)
    {
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        if (text.empty()
            || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
            return std::nullopt;
        double value = 0.0;
        const auto [end, error] = std::from_chars(
            text.data(), text.data() + text.size(), value, std::chars_format::fixed);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            return std::nullopt;
        return negative ? -value : value;
    }

    // The content's kind, looking past an ID3v2 tag as the decoders do; the offset of the
    // audio data (after the tag) in *audioStart.
    Kind SniffKind(int fd, int64_t* audioStart)
    {
        unsigned char head[40] = {};
        ssize_t got = ::pread(fd, head, sizeof head, 0);
        *audioStart = 0;
        if (got >= 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] < 0xFF) {
            int64_t tagBytes = 10;
            for (int i = 6; i < 10; ++i)
                tagBytes += int64_t { head[i] & 0x7Fu } << (7 * (9 - i));
            if (head[5] & 0x10)
                tagBytes += 10;
            *audioStart = tagBytes;
            std::memset(head, 0, sizeof head);
            got = ::pread(fd, head, sizeof head, static_cast<off_t>(tagBytes));
        }
        auto has = [&](size_t at, const char* text) {
            const size_t n = std::strlen(text);
            return got >= static_cast<ssize_t>(at + n) && std::memcmp(head + at, text, n) == 0;
        };
        if (has(0, "RIFF") || has(0, "RIFX") || has(0, "RF64"))
            return Kind::None;
        if (has(0, "fLaC"))
            return Kind::Flac;
        if (has(0, "OggS")) {
            // The first page holds the codec's identification header at byte 28.
            if (has(28, "OpusHead"))
                return Kind::Opus;
            if (has(28, "\x01vorbis"))
                return Kind::Vorbis;
            return Kind::None;
        }
        if (has(4, "ftyp"))
            return Kind::Mp4;
        return Kind::Mp3;
    }

    // Sets the field that key (any case) names from text.
    void Take(GainValues* values, std::string_view key, std::string_view text)
    {
        const std::string k = Lower(key);
        if (k == "replaygain_track_gain")
            values->trackGain = ParseGainText(text);
        else if (k == "replaygain_track_peak")
            values->trackPeak = ParsePeakText(text);
        else if (k == "replaygain_album_gain")
            values->albumGain = ParseGainText(text);
        else if (k == "replaygain_album_peak")
            values->albumPeak = ParsePeakText(text);
    }

    void TakeXiph(GainValues* values, const TagLib::Ogg::XiphComment* comment, bool opus)
    {
        if (!comment)
            return;
        for (const auto& [key, texts] : comment->fieldListMap()) {
            if (texts.isEmpty())
                continue;
            const std::string k = Lower(key.to8Bit(true));
            const std::string text = texts.front().to8Bit(true);
            if (opus) {
                // Opus files carry R128 gains only; ReplayGain fields in them would be relative
                // to the output gain in an unknown way and are not used.
                if (k == "r128_track_gain")
                    values->trackGain = ParseR128Text(text);
                else if (k == "r128_album_gain")
                    values->albumGain = ParseR128Text(text);
            } else {
                Take(values, k, text);
            }
        }
    }

    uint32_t BigEndian32(const unsigned char* p)
    {
        return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
    }

    // A LAME gain field: name code in bits 15-13 (1 radio, 2 audiophile), the originator in
    // bits 12-10 (not needed), the sign in bit 9 and the gain in 0.1 dB below. Name code 0
    // means unset.
    std::optional<double> LameGain(const unsigned char* p, unsigned expectedName)
    {
        const unsigned field = unsigned { p[0] } << 8 | p[1];
        const unsigned name = field >> 13;
        if (name != expectedName)
            return std::nullopt;
        const double gain = (field & 0x1FF) / 10.0;
        return (field & 0x200) ? -gain : gain;
    }

    // The gains of the LAME extension of an Info/Xing frame, the first frame of the audio.
    void ReadLameHeader(int fd, int64_t audioStart, GainValues* values)
    {
        // The first frame may follow some junk; a short look is enough.
        std::array<unsigned char, 4096> data {};
        const ssize_t got = ::pread(fd, data.data(), data.size(), static_cast<off_t>(audioStart));
        if (got < 4)
            return;
        const size_t size = static_cast<size_t>(got);
        for (size_t at = 0; at + 4 <= size; ++at) {
            const unsigned char* h = data.data() + at;
            if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
                continue;
            const unsigned version = (h[1] >> 3) & 3; // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
            const unsigned layer = (h[1] >> 1) & 3; // 1 = layer III
            if (version == 1 || layer != 1 || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3)
                continue;
            const bool mono = (h[3] >> 6) == 3;
            const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
            size_t p = at + 4 + sideInfo;
            if (p + 8 > size)
                return;
            if (std::memcmp(&data[p], "Xing", 4) != 0 && std::memcmp(&data[p], "Info", 4) != 0)
                return; // the first frame is plain audio: no header
            const uint32_t flags = BigEndian32(&data[p + 4]);
            p += 8;
            if (flags & 1)
                p += 4; // frames
            if (flags & 2)
                p += 4; // bytes
            if (flags & 4)
                p += 100; // seek table
            if (flags & 8)
                p += 4; // quality
            // Encoder name (9), revision and method (1), low-pass (1), peak (4), radio (2),
            // audiophile (2).
            if (p + 19 > size)
                return;
            const unsigned char* lame = &data[p];
            const uint32_t peak = BigEndian32(lame + 11);
            const std::optional<double> radio = LameGain(lame + 15, 1);
            const std::optional<double> audiophile = LameGain(lame + 17, 2);
            if (radio) {
                values->trackGain = radio;
                // A float with 23 bits after the point; 0 when the encoder did not measure it.
                const double amplitude = peak / 8388608.0;
                if (amplitude > 0.0 && amplitude <= kMaxPeak)
                    values->trackPeak = amplitude;
            }
            if (audiophile)
                values->albumGain = audiophile;
            return;
        }
    }

    GainValues ReadMp3(const std::string& path, int fd, int64_t audioStart)
    {
        GainValues values;
        {
            TagLib::MPEG::File file(path.c_str(), false);
            if (TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr) {
                for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
                    auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
                    if (!text || text->fieldList().size() < 2)
                        continue;
                    Take(&values, text->description().to8Bit(true),
                        text->fieldList()[1].to8Bit(true));
                }
            }
        }
        if (!values.trackGain && !values.albumGain)
            ReadLameHeader(fd, audioStart, &values);
        return values;
    }

    GainValues ReadMp4(const std::string& path)
    {
        GainValues values;
        TagLib::MP4::File file(path.c_str(), false);
        const TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
        if (!tag)
            return values;
        constexpr std::string_view kPrefix = "----:com.apple.itunes:";
        for (const auto& [key, item] : tag->itemMap()) {
            const std::string k = Lower(key.to8Bit(true));
            const TagLib::StringList texts = item.toStringList();
            if (k.rfind(kPrefix, 0) != 0 || texts.isEmpty())
                continue;
            Take(&values, std::string_view(k).substr(kPrefix.size()), texts.front().to8Bit(true));
        }
        return values;
    }

} // namespace

std::optional<double> ParseGainText(std::string_view text)
{
    text = Trim(text);
    if (text.size() >= 2) {
        const std::string unit = Lower(text.substr(text.size() - 2));
        if (unit == "db")
            text = Trim(text.substr(0, text.size() - 2));
    }
    const std::optional<double> gain = ParseNumber(text);
    if (!gain || std::fabs(*gain) > kMaxGainDb)
        return std::nullopt;
    return gain;
}

std::optional<double> ParsePeakText(std::string_view text)
{
    const std::optional<double> peak = ParseNumber(Trim(text));
    // A zero peak is what some taggers write when they did not measure it.
    if (!peak || *peak <= 0.0 || *peak > kMaxPeak)
        return std::nullopt;
    return peak;
}

std::optional<double> ParseR128Text(std::string_view text)
{
    text = Trim(text);
    int q78 = 0;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), q78);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()
        || q78 < -32768 || q78 > 32767)
        return std::nullopt;
    // -23 LUFS is 5 dB below the ReplayGain reference, so a song needs 5 dB more to reach it.
    return q78 / 256.0 + 5.0;
}

GainValues ReadGainValues(const std::string& utf8Path)
{
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    int64_t audioStart = 0;
    const Kind kind = SniffKind(fd, &audioStart);
    GainValues values;
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Mp3:
        values = ReadMp3(utf8Path, fd, audioStart);
        break;
    case Kind::Flac: {
        TagLib::FLAC::File file(utf8Path.c_str(), false);
        if (file.isValid())
            TakeXiph(&values, file.xiphComment(false), false);
        break;
    }
    case Kind::Vorbis: {
        TagLib::Ogg::Vorbis::File file(utf8Path.c_str(), false);
        if (file.isValid())
            TakeXiph(&values, file.tag(), false);
        break;
    }
    case Kind::Opus: {
        TagLib::Ogg::Opus::File file(utf8Path.c_str(), false);
        if (file.isValid())
            TakeXiph(&values, file.tag(), true);
        break;
    }
    case Kind::Mp4:
        values = ReadMp4(utf8Path);
        break;
    }
    ::close(fd);
    return values;
}

double GainFactor(const GainValues& values, GainMode mode)
{
    if (mode == GainMode::Off)
        return 1.0;
    std::optional<double> gain = values.trackGain;
    std::optional<double> peak = values.trackPeak;
    if (mode == GainMode::Album && values.albumGain) {
        gain = values.albumGain;
        // Without an album peak the song's own peak still tells what of it would clip.
        if (values.albumPeak)
            peak = values.albumPeak;
    }
    if (!gain)
        return 1.0;
    double factor = std::pow(10.0, *gain / 20.0);
    if (peak)
        factor = std::min(factor, 1.0 / *peak);
    return factor;
}

void ApplyGain(int16_t* samples, size_t count, double factor)
{
    for (size_t i = 0; i < count; ++i) {
        const double scaled = std::nearbyint(samples[i] * factor);
        samples[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
}

} // namespace platform::audio
