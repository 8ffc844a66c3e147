#pragma once

// Virtual drive folders made by a test: a cue sheet and bin files whose every frame is
// recognisable (each 16-bit word of frame n of a file holds n + 1 and the word's place).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drives/drives.h"
#include "tests/fs/tempfolder.h"

// The bytes of frame n of a pattern bin file.
inline std::vector<std::byte> PatternFrame(int32_t n, uint16_t salt = 0)
{
    std::vector<std::byte> frame(platform::kRawSectorBytes);
    for (int i = 0; i < platform::kRawSectorBytes / 2; ++i) {
        uint16_t word = static_cast<uint16_t>((n + 1) * 7 + i + salt * 1000);
        frame[2 * i] = static_cast<std::byte>(word & 0xFF);
        frame[2 * i + 1] = static_cast<std::byte>(word >> 8);
    }
    return frame;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WritePatternBin(const std::string& path, int32_t frames, uint16_t salt = 0)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int32_t n = 0; n < frames; ++n) {
        auto frame = PatternFrame(n, salt);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

// A folder holding disc.cue (as given) and disc.bin of the given length.
class DiscFolder
{
public:
    DiscFolder(const std::string& cue, int32_t binFrames)
    {
        WriteFile(Path() + "disc.cue", cue);
        WritePatternBin(Path() + "disc.bin", binFrames);
    }
    std::string Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
};
