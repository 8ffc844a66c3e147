#pragma once

// Builders of tag bytes and small helpers for the tag reader and writer tests: ID3v2.3 frames
// and tags, ID3v1 blocks, RIFF files, a temporary folder and a way to run the peer tools.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tagtest {

// A frame with the given data; size is the data's length unless given.
std::string Frame(std::string_view id, std::string_view data, int64_t sizeField = -1);
// A text frame with encoding byte 0 and the text.
std::string TextFrame(std::string_view id, std::string_view text);
// An ID3v2 tag: header (major version, syncsafe size of the frames plus padding) and frames.
std::string Id3v2Tag(int majorVersion, std::string_view frames, size_t padding = 0);
// The same with the four size bytes given as they are.
std::string Id3v2TagRawSize(int majorVersion, uint32_t sizeBytes, std::string_view frames);
// A 128-byte ID3v1 block.
std::string Id3v1Block(std::string_view title, std::string_view artist, std::string_view album,
    std::string_view year, std::string_view comment);
// A RIFF chunk with its pad byte.
std::string RiffChunk(std::string_view id, std::string_view data);
// A RIFF WAVE file: "fmt " and "data" chunks (mono 8 kHz, 16-bit, samples bytes of audio),
// then the extra chunks.
std::string WaveFile(size_t sampleBytes, std::string_view extraChunks = {});

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// A fresh folder under the system's temporary folder, removed at destruction.
class TTempFolder
{
public:
    TTempFolder();
    ~TTempFolder();
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Runs a program (looked up in PATH) without a shell; returns its exit status, or -1 when
// it could not be started or was killed. Standard output goes into *out when given.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr);

// Tags a file as a listener's tagger leaves it, with mutagen (python3 from PATH is not used:
// /usr/bin/python3 has Debian's mutagen) or eyeD3, as ID3v2.3 or ID3v2.4: title of 303
// characters, artist, album, track "3/12", year, genre, a plain comment (language "eng", no
// description), a described comment, a front cover and lyrics. With japaneseComment the plain
// comment is in language "jpn" instead (the tag then has no "eng" comment without description).
// False when the tool failed.
enum class TTagger { Mutagen, EyeD3 };
bool TagLikeAPeer(
    const std::filesystem::path& path, TTagger tagger, int version, bool japaneseComment = false);
// The 303-character title of TagLikeAPeer, as UTF-8.
std::string PeerTitle();
// mutagen's view of the file's ID3 tag: one line per frame, "<key> <fields without the text
// encoding>", sorted, as mutagen shows any tag (ID3v2.3 years as TDRC). Empty when mutagen
// failed.
std::vector<std::string> MutagenView(const std::filesystem::path& path);

// A short real MP3 without tags, made by lame from a 0.3 s sine tone made by sox; the WAV file
// it was made from goes into *wave when given. Empty when a tool failed.
std::string ToneMp3(std::string* wave = nullptr);

} // namespace tagtest
