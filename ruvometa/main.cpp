// RuvoMeta: writes what the media player knows about the disc in the first CD drive into an
// INI file named after the disc key, beside the program (or in the private temp folder when
// the program's folder cannot be written). No window, no arguments; the exit code is 0
// whenever the program ends by itself, and the caller looks only for the file.

#include <cstdio>
#include <exception>
#include <string>

#include "common/files.h"
#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/mediaplayer/mediaplayer.h"
#include "platform/text/text.h"
#include "ruvometa/metafetcher.h"

int main()
{
    try {
        auto player = platform::MediaPlayer::CreateSystem();
        const std::string folder = HelperFilesFolder(platform::ProgramFolder());
        if (folder.empty()) {
            std::fprintf(stderr, "RuvoMeta: no folder can be written for the answer\n");
            return 0;
        }
        const ruvometa::FetchOutcome outcome = ruvometa::FetchDiscData(*player, folder);
        if (!outcome.error.empty())
            std::fprintf(stderr, "RuvoMeta: %s\n", platform::AnsiToUtf8(outcome.error).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RuvoMeta: %s\n", e.what());
    }
    return 0;
}
