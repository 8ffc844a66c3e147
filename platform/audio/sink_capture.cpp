// The capture sink: plays in real time like the null sink and appends every frame it plays to
// a WAV file, so that tests can compare what was heard with what the file holds.

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/audio/pacedsink.h"

namespace platform::audio {
namespace {

    using FilePtr = std::unique_ptr<FILE, decltype(&std::fclose)>;

    // Stores the low bytes of v in little-endian order, as WAV fields are kept; every call here
    // passes 2 or 4.
    void PutLe(unsigned char* p, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(v >> (8 * i));
    }

    // One capture file, shared by the sinks of this process that name it.
    class CaptureFile
    {
    public:
        // Sinks with the same format append to the open file; any other format, or a first call,
        // opens the next file of the series.
        bool Start(Format format, const std::string& path)
        {
            std::lock_guard lock(m_mutex);
            if (m_file && format == m_format)
                return true;
            // A WAV file has one format: what comes at another rate or channel count goes on
            // in the next file of a series, "heard.wav", "heard-2.wav", "heard-3.wav", ...
            m_file.reset(std::fopen(SeriesPath(path, ++m_started).c_str(), "wb"));
            if (!m_file)
                return false;
            m_format = format;
            m_dataBytes = 0;
            return WriteHeader();
        }

        // Converts through a 4096-byte buffer, 2048 samples at a time, then rewrites the header
        // with the new size and seeks back to the end, so the file is whole after each call and
        // the next append lands after the data.
        bool Append(const int16_t* samples, size_t frames)
        {
            std::lock_guard lock(m_mutex);
            if (!m_file)
                return false;
            const size_t count = frames * static_cast<size_t>(m_format.channels);
            unsigned char buffer[4096];
            size_t done = 0;
            while (done < count) {
                const size_t n = std::min(count - done, sizeof buffer / 2);
                for (size_t i = 0; i < n; ++i)
                    PutLe(buffer + 2 * i, static_cast<uint16_t>(samples[done + i]), 2);
                if (std::fwrite(buffer, 2, n, m_file.get()) != n)
                    return false;
                done += n;
            }
            m_dataBytes += static_cast<uint32_t>(count * 2);
            return WriteHeader() && std::fseek(m_file.get(), 0, SEEK_END) == 0;
        }

    private:
        bool WriteHeader()
        {
            unsigned char h[44];
            const uint32_t blockAlign = static_cast<uint32_t>(m_format.channels) * 2;
            std::copy_n("RIFF", 4, h);
            // The RIFF size counts everything after its first 8 bytes: 36 more header bytes plus
            // the data.
            PutLe(h + 4, 36 + m_dataBytes, 4);
            std::copy_n("WAVEfmt ", 8, h + 8);
            // A 16-byte fmt chunk with format 1, integer PCM.
            PutLe(h + 16, 16, 4);
            PutLe(h + 20, 1, 2);
            PutLe(h + 22, static_cast<uint32_t>(m_format.channels), 2);
            PutLe(h + 24, static_cast<uint32_t>(m_format.rate), 4);
            // Bytes per second: 44100 Hz stereo gives 44100 * 4 = 176400.
            PutLe(h + 28, static_cast<uint32_t>(m_format.rate) * blockAlign, 4);
            PutLe(h + 32, blockAlign, 2);
            PutLe(h + 34, 16, 2);
            std::copy_n("data", 4, h + 36);
            PutLe(h + 40, m_dataBytes, 4);
            return std::fseek(m_file.get(), 0, SEEK_SET) == 0
                && std::fwrite(h, 1, 44, m_file.get()) == 44 && std::fflush(m_file.get()) == 0;
        }

        static std::string SeriesPath(const std::string& path, int number)
        {
            if (number <= 1)
                return path;
            const size_t slash = path.rfind('/');
            size_t dot = path.rfind('.');
            // A dot before the last slash belongs to a directory: "out.d/heard" becomes
            // "out.d/heard-2", "out/heard.wav" becomes "out/heard-2.wav".
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                dot = path.size();
            return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
        }

        std::mutex m_mutex;
        int m_started = 0; // files of the series opened so far
        FilePtr m_file { nullptr, &std::fclose };
        Format m_format;
        uint32_t m_dataBytes = 0;
    };

    // One CaptureFile per path text, created on first use and kept by the map for the rest of the
    // process, so later sinks find the same file and series count.
    std::shared_ptr<CaptureFile> CaptureFileFor(const std::string& path)
    {
        static std::mutex mutex;
        static std::map<std::string, std::shared_ptr<CaptureFile>> files;
        std::lock_guard lock(mutex);
        auto& file = files[path];
        if (!file)
            file = std::make_shared<CaptureFile>();
        return file;
    }

    class CaptureSink final : public PacedSink
    {
    public:
        // Real time and keeping samples, so Consumed receives each frame as the pacing plays it.
        CaptureSink(Format format, std::shared_ptr<CaptureFile> file)
            : PacedSink(format, true, true)
            , m_file(std::move(file))
        {
        }

    protected:
        void Consumed(const int16_t* samples, size_t frames) override
        {
            // After a failed append, later writes of this sink return false.
            if (!m_file->Append(samples, frames))
                MarkFailed();
        }

    private:
        std::shared_ptr<CaptureFile> m_file;
    };

} // namespace

std::unique_ptr<Sink> OpenCaptureSink(Format format, const std::string& utf8Path)
{
    auto file = CaptureFileFor(utf8Path);
    auto sink = std::make_unique<CaptureSink>(format, file);
    // When the file cannot be opened, playback goes on at the real pace through a null sink.
    if (!file->Start(format, utf8Path))
        return OpenNullSink(format);
    return sink;
}

} // namespace platform::audio
