// The local CD database under load: ReadLocalDbEntry of one disc and SaveToLocalDb of one
// disc in a database of many discs, each timed over repeated runs in this process.
//
//   localdb_bench make <file> <discs>      writes a database in the shape the program writes
//   localdb_bench read <file> <key> <runs>
//   localdb_bench write <file> <key> <runs>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/cdtrack.h"
#include "platform/text/text.h"
#include "ruvobox/cdinfo/localdb.h"

namespace {

constexpr int kTracksPerDisc = 12;

std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

std::string DiscKey(int i)
{
    char key[16];
    std::snprintf(key, sizeof key, "%04X", 0x1700 + i * 0x9D);
    return key;
}

TLocalCDDB MakeDisc(int i)
{
    TLocalCDDB disc;
    disc.Album = Ansi("ルボックス名曲集 第") + std::to_string(i) + Ansi("集");
    disc.Artist = Ansi("表通り楽団");
    disc.Year = std::to_string(1980 + i % 40);
    disc.Genre = "J-Pop";
    disc.Comment = "ID=alb" + std::to_string(i) + " M=" + Ansi("メモ");
    SetTrackCount(disc, kTracksPerDisc);
    for (int n = 0; n < kTracksPerDisc; ++n) {
        disc.Tracks[n].Artist = Ansi("歌手") + std::to_string(n % 5);
        disc.Tracks[n].Title = Ansi("ソの字のワルツ その") + std::to_string(n + 1);
    }
    return disc;
}

struct Timing
{
    double mean = 0;
    double best = 0;
};

template <typename F> Timing Measure(int runs, F&& body)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    Timing t;
    for (double v : ms)
        t.mean += v;
    t.mean /= ms.size();
    t.best = *std::min_element(ms.begin(), ms.end());
    return t;
}

void Print(const char* what, const Timing& t, int runs)
{
    std::printf("%-34s mean %8.3f ms   best %8.3f ms   (%d runs)\n", what, t.mean, t.best, runs);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) {
        const std::string file = argv[2];
        const int discs = std::atoi(argv[3]);
        std::remove(file.c_str());
        // One write per disc would be quadratic; build the same bytes the writer makes.
        std::string db;
        for (int i = 0; i < discs; ++i) {
            const TLocalCDDB disc = MakeDisc(i);
            db += "[" + DiscKey(i) + "]\r\ndate=2009/05/10 12:34:56\r\nentryType=1\r\ntitle="
                + disc.Album + "\r\nartist=" + disc.Artist
                + "\r\nnumTracks=12\r\nnumplay=12\r\nyear=" + disc.Year + "\r\ngenre=" + disc.Genre
                + "\r\ncategory=" + disc.Genre + "\r\ncomment=" + disc.Comment + "\r\n";
            for (int n = 0; n < kTracksPerDisc; ++n)
                db += std::to_string(n) + "=" + disc.Tracks[n].Artist + " / " + disc.Tracks[n].Title
                    + "\r\n";
            db += "\r\n";
        }
        std::ofstream(file, std::ios::binary) << db;
        // Check that the program's own writer reads back what was generated.
        TLocalCDDB check;
        std::string values;
        ReadLocalDbEntry(file, DiscKey(discs / 2), check, values);
        if (check.NumTracks != kTracksPerDisc || check.Album != MakeDisc(discs / 2).Album) {
            std::fprintf(stderr, "generated database does not read back\n");
            return 1;
        }
        std::printf("%d discs, %zu bytes; middle disc key %s\n", discs, db.size(),
            DiscKey(discs / 2).c_str());
        return 0;
    }
    if ((mode == "read" || mode == "write") && argc == 5) {
        const std::string file = argv[2];
        const std::string key = argv[3];
        const int runs = std::max(1, std::atoi(argv[4]));
        if (mode == "read") {
            TLocalCDDB disc;
            std::string values;
            const Timing t = Measure(runs, [&] { ReadLocalDbEntry(file, key, disc, values); });
            if (values.empty() || disc.NumTracks != kTracksPerDisc) {
                std::fprintf(stderr, "entry %s not found\n", key.c_str());
                return 1;
            }
            Print("ruvobox ReadLocalDbEntry", t, runs);
        } else {
            TLocalCDDB disc = MakeDisc(7);
            disc.Album = Ansi("書き換えた表題");
            const Timing t
                = Measure(runs, [&] { SaveToLocalDb(file, key, disc, "2024/01/02 03:04:05"); });
            Print("ruvobox SaveToLocalDb", t, runs);
        }
        return 0;
    }
    std::fprintf(
        stderr, "usage: localdb_bench make <file> <discs> | read|write <file> <key> <runs>\n");
    return 2;
}
