#pragma once

// Audio files for the engine's tests, made in a temporary folder: WAV files written here with
// a signal in which every frame differs from its neighbours (so an offset of one frame shows),
// MP3 files encoded from them with lame, other formats with ffmpeg, and small readers for WAV
// and raw sample files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testaudio {

// A fresh folder under the test's temporary directory; removed by the destructor.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Interleaved 16-bit samples of a test signal: a sine sweep with a small frame-unique ramp.
std::vector<int16_t> MakeSignal(int64_t frames, int rate, int channels);

// A 441 Hz sine (100 frames a period) of the given amplitude, the same on both channels.
std::vector<int16_t> Sine(int64_t frames, double amplitude);

// A recorded tone, from its first to its last loud sample (above 1000) of the left channel:
// the frames between, the longest run of near silence (below 200) and the largest step from
// one sample to the next.
struct ToneHeard
{
    int64_t frames = 0;
    int64_t longestSilence = 0;
    int largestStep = 0;
};
ToneHeard MeasureTone(const std::vector<int16_t>& stereo);

// Writes a PCM WAV file (16-bit); false on failure.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);

// The samples of a 16-bit PCM WAV file with a plain 44-byte header (as the capture sink
// writes); empty when the file is not such a file.
std::vector<int16_t> ReadWav(const std::string& path, int* rate = nullptr, int* channels = nullptr);

// Every sample (interleaved) that our own decoder gives for the song file; nullopt when it
// cannot open the file or delivers fewer frames than the length it reports.
std::optional<std::vector<int16_t>> DecodeWhole(const std::string& path);

// Encodes wavPath into mp3Path with lame and the given options ("-b 128", "-V 2 -t", ...).
bool EncodeMp3(const std::string& wavPath, const std::string& mp3Path, const std::string& options);

// Puts an ID3v2.3 tag of totalBytes (a title frame and padding) before the file's bytes.
void PrependId3v2(const std::string& path, uint32_t totalBytes);

// Encodes wavPath into outPath with the ffmpeg command and the given output options
// ("-c:a flac", "-c:a aac -b:a 160k", ...); the container follows outPath's extension.
bool EncodeWithFfmpeg(
    const std::string& wavPath, const std::string& outPath, const std::string& options);

// Frames that `mpg123` (the command-line player, a separate process) decodes from the file.
int64_t Mpg123DecodedFrames(const std::string& mp3Path, const std::string& scratchFolder);

// Writes a virtual drive folder: "disc.bin" (raw 2352-byte sectors of the test signal) and
// "disc.cue" with one audio track per entry of trackFrames (lengths in CD frames), the first
// starting at LBA 0. Returns the bin file's samples (44.1 kHz stereo).
std::vector<int16_t> MakeVirtualDisc(
    const std::string& folder, const std::vector<int>& trackFrames);

// Bytes this process read from files and pipes while work ran (the kernel's count of read
// calls, so nothing else of the process may read meanwhile); -1 when the count is not there.
int64_t BytesReadWhile(const std::function<void()>& work);

// Runs a shell command line (paths already quoted by the caller); its exit status.
int Run(const std::string& commandLine);

// Single-quotes a path for the shell.
std::string ShellQuote(const std::string& text);

} // namespace testaudio
