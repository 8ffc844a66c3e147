// Playlist timings on real files, offscreen, with the real player component (null sink):
//   drop <folder>   adds every MP3 of the folder as one drop does (insert mode, stopped), then
//                   runs the idle pass until every play time is shown; prints the time of the
//                   drop, of the measuring, the total, the peak resident memory and the cost of
//                   one idle pass once every time is known.
//   sort <folder>   the same list, then a header-click sort by name (best of 5 runs).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QApplication>

#include "common/files.h"
#include "platform/dispatcher/dispatcher.h"
#include "platform/mci/mci.h"
#include "platform/ui/qtdispatcher.h"
#include "platform/ui/stringgrid.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playlist/playlistfiles.h"
#include "ruvobox/playlist/playlistgrid.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

long PeakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: playlist_bench drop|sort <folder>\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string folder = argv[2];
    QApplication app(argc, argv);
    platform::QtDispatcher dispatcher;
    platform::InstallDispatcher(&dispatcher);
    ruvobox::TCDP player(platform::mci::CurrentMci(), dispatcher);
    player.SetFileState(ruvobox::cdpStopped);

    platform::TStringGrid grid(nullptr);
    grid.resize(300, 300);
    int trackCount = 0;
    int totalSeconds = 0;
    ruvobox::TPlaylistHooks hooks;
    hooks.fileLength = [&player](const std::string& path) { return player.FileLength(path); };
    ruvobox::TPlaylist playlist(grid, trackCount, totalSeconds, hooks);
    playlist.ResetGrid();
    ruvobox::TPlaylistFilesHooks fileHooks;
    fileHooks.programFolder = folder + "/";
    ruvobox::TPlaylistFiles files(playlist, fileHooks);

    std::vector<std::string> names;
    ListFiles(names, folder, ".mp3", false, true);

    const auto start = std::chrono::steady_clock::now();
    files.AddNames(names);
    playlist.TrimGridRows();
    const double dropMs = Ms(start);
    if (mode == "drop") {
        const auto measuring = std::chrono::steady_clock::now();
        int passes = 1;
        while (playlist.IdlePass())
            ++passes;
        const double measureMs = Ms(measuring);
        const double untilShownMs = Ms(start);
        // What the hook costs after every event burst once all times are known (during play).
        const auto idle = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i)
            playlist.IdlePass();
        const double idleMs = Ms(idle) / 200;
        std::printf("songs %d  drop %.1f ms  idle measuring %.1f ms (%d passes, %.3f ms per file)"
                    "  until every time shown %.1f ms  total %d s  peak RSS %ld KB\n",
            trackCount, dropMs, measureMs, passes, measureMs / std::max(1, trackCount),
            untilShownMs, totalSeconds, PeakKb());
        std::printf("idle pass with nothing left to measure: %.3f ms\n", idleMs);
    } else {
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            const auto sorting = std::chrono::steady_clock::now();
            playlist.SortGridByColumn(2);
            best = std::min(best, Ms(sorting));
            playlist.SortGridByColumn(0);
        }
        std::printf("songs %d  header-click sort by name: best of 5 %.2f ms\n", trackCount, best);
    }
    platform::InstallDispatcher(nullptr);
    return 0;
}
