// Playlist files and handed-over command lines from outside: every line and token goes
// through the reading steps of a playlist load without failing, and the lines of a text are
// its bytes less the line ends.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "ruvobox/playlist/playlistnames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t kept = 0;
    for (const std::string& line : ruvobox::SplitLines(text)) {
        kept += line.size();
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        const std::string full = platform::ExpandPath(line, "/opt/ruvobox");
        ruvobox::IsMusicFileName(full);
        ruvobox::EntryKindOf(full);
        ruvobox::SongNameOf(full);
        ruvobox::LowerAscii(full);
    }
    size_t ends = 0;
    for (char ch : text)
        ends += ch == '\r' || ch == '\n';
    if (kept != size - ends)
        std::abort();
    for (const std::string& token : ruvobox::HandOffTokens(text)) {
        ruvobox::EntryKindOf(token);
        ruvobox::SongNameOf(token);
    }
    return 0;
}
