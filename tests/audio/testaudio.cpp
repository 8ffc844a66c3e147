#include "testaudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/audio/decoder.h"

namespace testaudio {

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruvobox-audio-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()))
        m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

std::vector<int16_t> MakeSignal(int64_t frames, int rate, int channels)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    double phase = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 220.0 + 110.0 * t; // slow sweep
        phase += 2 * M_PI * frequency / rate;
        for (int c = 0; c < channels; ++c) {
            const double value
                = 12000.0 * std::sin(phase + c * 0.7) + static_cast<double>((i * 37 + c * 11) % 97);
            samples[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(value);
        }
    }
    return samples;
}

namespace {

    void PutLe(std::string& out, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    uint32_t GetLe(const unsigned char* p, int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }

} // namespace

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels)
{
    std::string out = "RIFF";
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<uint32_t>(channels), 2);
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLe(out, static_cast<uint32_t>(channels * 2), 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples)
        PutLe(out, static_cast<uint16_t>(s), 2);
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

std::vector<int16_t> ReadWav(const std::string& path, int* rate, int* channels)
{
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0 || data.compare(36, 4, "data") != 0)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (GetLe(p + 20, 2) != 1 || GetLe(p + 34, 2) != 16)
        return {};
    if (rate)
        *rate = static_cast<int>(GetLe(p + 24, 4));
    if (channels)
        *channels = static_cast<int>(GetLe(p + 22, 2));
    const size_t bytes = std::min<size_t>(GetLe(p + 40, 4), data.size() - 44);
    std::vector<int16_t> samples(bytes / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(GetLe(p + 44 + 2 * i, 2));
    return samples;
}

std::vector<int16_t> MakeVirtualDisc(const std::string& folder, const std::vector<int>& trackFrames)
{
    int total = 0;
    std::string cue = "FILE \"disc.bin\" BINARY\r\n";
    for (size_t i = 0; i < trackFrames.size(); ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\r\n    INDEX 01 %02d:%02d:%02d\r\n",
            i + 1, total / 4500, total / 75 % 60, total % 75);
        cue += line;
        total += trackFrames[i];
    }
    std::vector<int16_t> samples = MakeSignal(int64_t { total } * 588, 44100, 2);
    std::string bin;
    bin.reserve(samples.size() * 2);
    for (int16_t s : samples)
        PutLe(bin, static_cast<uint16_t>(s), 2);
    std::ofstream(folder + "/disc.bin", std::ios::binary)
        .write(bin.data(), static_cast<std::streamsize>(bin.size()));
    std::ofstream(folder + "/disc.cue", std::ios::binary)
        .write(cue.data(), static_cast<std::streamsize>(cue.size()));
    return samples;
}

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int Run(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EncodeMp3(const std::string& wavPath, const std::string& mp3Path, const std::string& options)
{
    return Run("lame --quiet " + options + " " + ShellQuote(wavPath) + " " + ShellQuote(mp3Path))
        == 0;
}

void PrependId3v2(const std::string& path, uint32_t totalBytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t size = totalBytes - 10;
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    for (int shift : { 21, 14, 7, 0 })
        tag += static_cast<char>((size >> shift) & 0x7F);
    tag += std::string("TIT2\0\0\0\x06\0\0\0Title", 16);
    tag.resize(totalBytes, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << tag << body;
}

bool EncodeWithFfmpeg(
    const std::string& wavPath, const std::string& outPath, const std::string& options)
{
    return Run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(wavPath) + " "
               + options + " " + ShellQuote(outPath))
        == 0;
}

namespace {

    int64_t ReadCharCount()
    {
        std::ifstream io("/proc/self/io");
        std::string key;
        int64_t value = 0;
        while (io >> key >> value)
            if (key == "rchar:")
                return value;
        return -1;
    }

} // namespace

int64_t BytesReadWhile(const std::function<void()>& work)
{
    const int64_t before = ReadCharCount();
    work();
    const int64_t after = ReadCharCount();
    if (before < 0 || after < 0)
        return -1;
    return after - before;
}

int64_t Mpg123DecodedFrames(const std::string& mp3Path, const std::string& scratchFolder)
{
    const std::string out = scratchFolder + "/mpg123-decoded.wav";
    if (Run("mpg123 -q -w " + ShellQuote(out) + " " + ShellQuote(mp3Path)) != 0)
        return -1;
    int channels = 0;
    // mpg123 writes a header with a size field that it fixes up at the end; read the data
    // chunk by the file size to be independent of that.
    std::ifstream file(out, std::ios::binary | std::ios::ate);
    const int64_t size = static_cast<int64_t>(file.tellg());
    std::vector<int16_t> probe = ReadWav(out, nullptr, &channels);
    if (channels <= 0)
        return -1;
    return (size - 44) / (2 * channels);
}

std::optional<std::vector<int16_t>> DecodeWhole(const std::string& path)
{
    auto decoder = platform::audio::OpenFileDecoder(path);
    if (!decoder)
        return std::nullopt;
    const auto frames = static_cast<size_t>(decoder->LengthFrames());
    std::vector<int16_t> samples(frames * static_cast<size_t>(decoder->SampleFormat().channels));
    if (decoder->Read(samples.data(), frames) != frames)
        return std::nullopt;
    return samples;
}

std::vector<int16_t> Sine(int64_t frames, double amplitude)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v
            = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 100.0)));
        samples[static_cast<size_t>(2 * i)] = v;
        samples[static_cast<size_t>(2 * i + 1)] = v;
    }
    return samples;
}

ToneHeard MeasureTone(const std::vector<int16_t>& stereo)
{
    ToneHeard heard;
    const auto loud = [](int16_t v) { return std::abs(int { v }) > 1000; };
    size_t first = stereo.size(), last = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        if (loud(stereo[i])) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first > last)
        return heard;
    heard.frames = static_cast<int64_t>(last - first) / 2 + 1;
    int64_t quiet = 0;
    for (size_t i = first; i < last; i += 2) {
        quiet = std::abs(int { stereo[i] }) < 200 ? quiet + 1 : 0;
        heard.longestSilence = std::max(heard.longestSilence, quiet);
        heard.largestStep = std::max(heard.largestStep, std::abs(stereo[i + 2] - stereo[i]));
    }
    return heard;
}

} // namespace testaudio
