// Tag reading and writing, ours against TagLib (reading) in one process.
//
//   tags_bench corpus <folder> <untagged.mp3> [count]   make the corpus (TagLib writes the tags)
//   tags_bench read <folder> [rounds]                  ReadTags against TagLib's FileRef
//   tags_bench write-once <file.mp3>                   one WriteTags (for hyperfine)
//
// The corpus: half the files with an ID3v2.3 tag (every other one with Japanese texts, which
// TagLib stores as UTF-16), a quarter with only an ID3v1 tag, a quarter without tags.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include "ruvobox/songinfo/myid3v2.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int MakeCorpus(const fs::path& folder, const fs::path& untagged, int count)
{
    const std::string audio = ReadBytes(untagged);
    if (audio.empty()) {
        std::fprintf(stderr, "cannot read %s\n", untagged.c_str());
        return 1;
    }
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%04d.mp3", i);
        fs::path path = folder / name;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(audio.data(), static_cast<std::streamsize>(audio.size()));
        }
        const int kind = i % 4;
        if (kind == 3)
            continue; // untagged
        TagLib::MPEG::File file(path.c_str());
        TagLib::Tag* tag = kind == 2 ? static_cast<TagLib::Tag*>(file.ID3v1Tag(true))
                                     : static_cast<TagLib::Tag*>(file.ID3v2Tag(true));
        const bool japanese = kind == 1;
        tag->setTitle(japanese
                ? TagLib::String("夜空のソナタ " + std::to_string(i), TagLib::String::UTF8)
                : TagLib::String("Song " + std::to_string(i)));
        tag->setArtist(japanese ? TagLib::String("表現者", TagLib::String::UTF8) : "Artist");
        tag->setAlbum("Album " + TagLib::String::number(i / 10));
        tag->setTrack(static_cast<unsigned>(i % 20 + 1));
        tag->setYear(static_cast<unsigned>(1990 + i % 30));
        tag->setGenre("Pop");
        tag->setComment("L=Lyricist C=Composer M=memo");
        bool saved = kind == 2
            ? file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers)
            : file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
        if (!saved) {
            std::fprintf(stderr, "TagLib could not save %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("corpus: %d files in %s\n", count, folder.c_str());
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Read(const fs::path& folder, int rounds)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no files in %s\n", folder.c_str());
        return 1;
    }

    // Each reader sums the lengths of the texts it read, so the work cannot be skipped and
    // the two can be compared for agreement.
    auto ours = [&](size_t& tagged, size_t& textBytes) {
        ruvobox::TID3v2 tag;
        for (const auto& file : files) {
            if (tag.ReadTags(file))
                ++tagged;
            textBytes += tag.Title.size() + tag.Artist.size() + tag.Album.size() + tag.Year.size()
                + tag.Genre.size() + tag.Comment.size() + tag.Track;
        }
    };
    auto taglib = [&](bool audioProperties, size_t& tagged, size_t& textBytes) {
        for (const auto& file : files) {
            TagLib::FileRef ref(file.c_str(), audioProperties, TagLib::AudioProperties::Fast);
            TagLib::Tag* tag = ref.tag();
            if (!tag || tag->isEmpty())
                continue;
            ++tagged;
            textBytes += tag->title().size() + tag->artist().size() + tag->album().size()
                + tag->genre().size() + tag->comment().size() + tag->year() + tag->track();
        }
    };

    std::vector<double> oursMs, taglibMs, taglibAudioMs;
    size_t oursTagged = 0, taglibTagged = 0, sink = 0;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms the page cache
        size_t t1 = 0, t2 = 0, t3 = 0;
        auto a = Clock::now();
        ours(t1, sink);
        auto b = Clock::now();
        taglib(false, t2, sink);
        auto c = Clock::now();
        taglib(true, t3, sink);
        auto d = Clock::now();
        if (round == 0) {
            oursTagged = t1;
            taglibTagged = t2;
            continue;
        }
        oursMs.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        taglibMs.push_back(std::chrono::duration<double, std::milli>(c - b).count());
        taglibAudioMs.push_back(std::chrono::duration<double, std::milli>(d - c).count());
    }
    const double n = static_cast<double>(files.size());
    std::printf("read %zu files, %d rounds (median of the rounds)\n", files.size(), rounds);
    std::printf("  %-40s %9.1f ms  %7.1f us/file  tagged %zu\n", "ruvobox ReadTags", Median(oursMs),
        Median(oursMs) * 1000 / n, oursTagged);
    std::printf("  %-40s %9.1f ms  %7.1f us/file  tagged %zu\n", "TagLib FileRef (tags only)",
        Median(taglibMs), Median(taglibMs) * 1000 / n, taglibTagged);
    std::printf("  %-40s %9.1f ms  %7.1f us/file\n", "TagLib FileRef (tags + audio, Fast)",
        Median(taglibAudioMs), Median(taglibAudioMs) * 1000 / n);
    std::printf("  (checksum %zu)\n", sink);
    return 0;
}

int WriteOnce(const std::string& file)
{
    ruvobox::TID3v2 tag;
    tag.SetTitle("Benchmark title");
    tag.SetArtist("Benchmark artist");
    tag.SetAlbum("Benchmark album");
    tag.Track = 3;
    tag.SetYear("2024");
    tag.SetGenre("(17)");
    tag.Memo = "comment";
    return tag.WriteTags(file) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "corpus")
        return MakeCorpus(args[1], args[2], args.size() > 3 ? std::stoi(args[3]) : 2000);
    if (args.size() >= 2 && args[0] == "read")
        return Read(args[1], args.size() > 2 ? std::stoi(args[2]) : 5);
    if (args.size() == 2 && args[0] == "write-once")
        return WriteOnce(args[1]);
    std::fprintf(stderr,
        "usage: tags_bench corpus <folder> <untagged.mp3> [count]\n"
        "       tags_bench read <folder> [rounds]\n"
        "       tags_bench write-once <file.mp3>\n");
    return 2;
}
