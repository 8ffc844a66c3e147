// The picture a song file carries: files of every kind encoded by ffmpeg and given their
// pictures by mutagen, the front cover chosen among several, files without a picture, cut
// and garbage files; and the cached copies for the desktop.

#include "ruvobox/images/embeddedart.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "../audio/testaudio.h"
#include "jackettestpictures.h"
#include "songpictures.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "ruvobox/images/artcache.h"
#include "ruvobox/images/jacketloader.h"

namespace {

using ruvobox::ReadEmbeddedPicture;
using ruvobox::ReadEmbeddedPictureBytes;
using ruvobox::TEmbeddedPicture;

constexpr int kFront = 3;
constexpr int kBack = 4;

struct TFormat
{
    const char* name;
    const char* extension;
    const char* ffmpegOptions; // "" for a WAV file written here
};

const TFormat kFormats[] = {
    { "MP3", ".mp3", "-c:a libmp3lame -b:a 64k" },
    { "FLAC", ".flac", "-c:a flac" },
    { "Ogg Vorbis", ".ogg", "-c:a libvorbis -q:a 0" },
    { "Opus", ".opus", "-c:a libopus -b:a 32k" },
    { "M4A (AAC)", ".m4a", "-c:a aac -b:a 64k" },
    { "WAV with ID3v2", ".wav", "" },
};

// Noise, so that the JPEG is larger than the short sound track and a cut in the middle of the
// file falls inside the picture.
std::string PictureBytes(const char* format, QRgb base, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t seed = base;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, base ^ ((seed >> 8) & 0x3F3F3F));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return buffer.data().toStdString();
}

class EmbeddedArtTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnsureJacketTestApplication();
        s_folder = new testaudio::TempFolder();
        s_front = PictureBytes("JPG", qRgb(200, 30, 40), 160, 120);
        s_back = PictureBytes("PNG", qRgb(20, 40, 200), 60, 60);
        WriteBytes(s_folder->File("front.jpg"), s_front);
        WriteBytes(s_folder->File("back.png"), s_back);
        s_wav = s_folder->File("sound.wav");
        ASSERT_TRUE(testaudio::WriteWav(s_wav, testaudio::MakeSignal(11025 / 4, 11025, 1), 11025, 1));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // A file of the format with the pictures attached ("type:mime:path"); "" on failure.
    static std::string MakeSong(const TFormat& format, const std::string& name,
        const std::vector<std::string>& pictures)
    {
        const std::string path = s_folder->File(name + format.extension);
        const bool encoded = *format.ffmpegOptions == 0
            ? testaudio::Run("cp " + testaudio::ShellQuote(s_wav) + " " + testaudio::ShellQuote(path)) == 0
            : testaudio::EncodeWithFfmpeg(s_wav, path, format.ffmpegOptions);
        if (!encoded)
            return {};
        if (!pictures.empty() && !AttachPictures(path, pictures))
            return {};
        return path;
    }
    static std::string FrontSpec() { return std::to_string(kFront) + ":image/jpeg:" + s_folder->File("front.jpg"); }
    static std::string BackSpec() { return std::to_string(kBack) + ":image/png:" + s_folder->File("back.png"); }

    static testaudio::TempFolder* s_folder;
    static std::string s_front;
    static std::string s_back;
    static std::string s_wav;
};

testaudio::TempFolder* EmbeddedArtTest::s_folder = nullptr;
std::string EmbeddedArtTest::s_front;
std::string EmbeddedArtTest::s_back;
std::string EmbeddedArtTest::s_wav;

TEST_F(EmbeddedArtTest, EveryKindOfFileGivesItsFrontCoverElseItsFirstPictureAndNothingWithout)
{
    enum class TWant { Front, Back, None };
    struct TCase
    {
        const char* name;
        bool backFirst; // the back cover attached before the front cover
        bool withFront;
        bool withBack;
        TWant want;
    };
    const TCase cases[] = {
        { "back cover, then front cover", true, true, true, TWant::Front },
        { "front cover, then back cover", false, true, true, TWant::Front },
        { "only a back cover", false, false, true, TWant::Back },
        { "no picture", false, false, false, TWant::None },
    };
    for (const TFormat& format : kFormats) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(format.name) + ": " + c.name);
            // MP4 pictures have no types: the first one stands for the cover.
            const bool untyped = std::string(format.extension) == ".m4a";
            if (untyped && c.backFirst)
                continue;
            std::vector<std::string> pictures;
            if (c.withBack && c.backFirst)
                pictures.push_back(BackSpec());
            if (c.withFront)
                pictures.push_back(FrontSpec());
            if (c.withBack && !c.backFirst)
                pictures.push_back(BackSpec());
            const std::string made = MakeSong(format, "song", pictures);
            ASSERT_FALSE(made.empty()) << "ffmpeg or mutagen failed";
            // The kind is told from the content: the name says nothing.
            const std::string path = s_folder->File("renamed.mp3");
            ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0);

            const std::optional<TEmbeddedPicture> picture
                = ReadEmbeddedPicture(platform::HostPathToAnsi(path));
            const std::optional<TEmbeddedPicture> fromBytes
                = ReadEmbeddedPictureBytes(ReadBytes(path));
            switch (c.want) {
            case TWant::Front:
                ASSERT_TRUE(picture.has_value());
                EXPECT_EQ(picture->bytes, s_front);
                EXPECT_EQ(picture->mimeType, "image/jpeg");
                break;
            case TWant::Back:
                ASSERT_TRUE(picture.has_value());
                EXPECT_EQ(picture->bytes, s_back);
                EXPECT_EQ(picture->mimeType, "image/png");
                break;
            case TWant::None:
                EXPECT_FALSE(picture.has_value());
                break;
            }
            ASSERT_EQ(fromBytes.has_value(), picture.has_value());
            if (picture) {
                EXPECT_EQ(fromBytes->bytes, picture->bytes);
                EXPECT_EQ(fromBytes->mimeType, picture->mimeType);
            }
        }
    }
}

TEST_F(EmbeddedArtTest, CutGarbageAndMissingFilesGiveNothing)
{
    for (const TFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string path = MakeSong(format, "whole", { FrontSpec() });
        ASSERT_FALSE(path.empty());
        const std::string whole = ReadBytes(path);
        ASSERT_TRUE(ReadEmbeddedPictureBytes(whole).has_value());
        // The picture is most of the file: half of it ends inside the picture.
        const std::string cut = whole.substr(0, whole.size() / 2);
        EXPECT_FALSE(ReadEmbeddedPictureBytes(cut).has_value());
        WriteBytes(path, cut);
        EXPECT_FALSE(ReadEmbeddedPicture(platform::HostPathToAnsi(path)).has_value());
        // The file's first bytes, then noise.
        std::string garbage = whole.substr(0, 64);
        uint32_t seed = 7;
        while (garbage.size() < 20000) {
            seed = seed * 1664525u + 1013904223u;
            garbage += static_cast<char>(seed >> 24);
        }
        EXPECT_FALSE(ReadEmbeddedPictureBytes(garbage).has_value());
    }
    struct TCase
    {
        const char* name;
        std::string bytes;
    };
    const TCase cases[] = {
        { "empty", "" },
        { "a JPEG picture itself", s_front },
        { "an ID3v2 header claiming more than there is", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + "APIC" },
        { "a FLAC signature alone", "fLaC" },
        { "an MP4 box claiming 4 GB", std::string("\xFF\xFF\xFF\xFF" "ftypM4A ", 12) },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ReadEmbeddedPictureBytes(c.bytes).has_value());
    }
    EXPECT_FALSE(ReadEmbeddedPicture(platform::HostPathToAnsi(s_folder->File("missing.mp3"))));
    EXPECT_FALSE(ReadEmbeddedPicture(platform::HostPathToAnsi(s_folder->Path())));
    EXPECT_FALSE(ReadEmbeddedPicture(""));
}

TEST_F(EmbeddedArtTest, PictureTypesAreToldByTheirBytesAndGiveTheirExtensions)
{
    struct TCase
    {
        const char* name;
        std::string bytes;
        const char* mimeType;
        const char* extension;
    };
    const TCase cases[] = {
        { "JPEG", s_front, "image/jpeg", ".jpg" },
        { "PNG", s_back, "image/png", ".png" },
        { "GIF", std::string("GIF89a\x01\0\x01\0", 10), "image/gif", ".gif" },
        { "BMP", std::string("BM") + std::string(60, '\0'), "image/bmp", ".bmp" },
        { "WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp", ".webp" },
        { "text", "not a picture", "", ".img" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruvobox::SniffPictureType(c.bytes), c.mimeType);
        EXPECT_EQ(ruvobox::PictureExtension(c.mimeType), c.extension);
    }
}

TEST_F(EmbeddedArtTest, ACopyIsWrittenOncePerPictureIntoPrivateFolders)
{
    const std::string cache = s_folder->File("cache");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string folder = ruvobox::ArtCacheFolder();
    EXPECT_EQ(folder, cache + "/Ruvobox/art");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", s_folder->Path().c_str(), 1);
    EXPECT_EQ(ruvobox::ArtCacheFolder(), s_folder->Path() + "/.cache/Ruvobox/art");

    const TEmbeddedPicture front { s_front, "image/jpeg" };
    const std::string copy = ruvobox::CacheArtCopy(front, folder);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.substr(0, folder.size() + 1), folder + "/");
    EXPECT_EQ(copy.substr(copy.size() - 4), ".jpg");
    EXPECT_EQ(ReadBytes(copy), s_front);
    for (const std::string& made : { cache, cache + "/Ruvobox", folder }) {
        struct stat st { };
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    struct stat first { };
    ASSERT_EQ(::stat(copy.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0600u);

    // The same picture again: the same file, not written anew; another picture: another file.
    EXPECT_EQ(ruvobox::CacheArtCopy(front, folder), copy);
    struct stat again { };
    ASSERT_EQ(::stat(copy.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    const std::string other = ruvobox::CacheArtCopy({ s_back, "image/png" }, folder);
    EXPECT_NE(other, copy);
    EXPECT_EQ(other.substr(other.size() - 4), ".png");
    EXPECT_EQ(ReadBytes(other), s_back);
    // Nothing else is left in the folder (no temporary file).
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);

    // A folder that cannot be made, and a picture without bytes: no copy.
    WriteBytes(s_folder->File("plainfile"), "x");
    EXPECT_EQ(ruvobox::CacheArtCopy(front, s_folder->File("plainfile") + "/art"), "");
    EXPECT_EQ(ruvobox::CacheArtCopy({ "", "image/jpeg" }, folder), "");
}

TEST_F(EmbeddedArtTest, TheSongsPictureIsDecodedAndCopiedForTheDesktop)
{
    const std::string song = MakeSong(kFormats[4], "art", { BackSpec(), FrontSpec() });
    ASSERT_FALSE(song.empty());
    const std::string folder = s_folder->File("songart");
    const ruvobox::TSongArt art = ruvobox::ReadSongArt(platform::HostPathToAnsi(song), folder);
    EXPECT_EQ(art.picture.width, 60); // MP4: the first picture
    EXPECT_EQ(art.picture.height, 60);
    ASSERT_FALSE(art.picture.image.isNull());
    EXPECT_EQ(ReadBytes(platform::ToHostPath(art.cachedPath)), s_back);

    // A song without a picture: nothing to show, no copy.
    const std::string plain = MakeSong(kFormats[0], "plain", {});
    const ruvobox::TSongArt none = ruvobox::ReadSongArt(platform::HostPathToAnsi(plain), folder);
    EXPECT_TRUE(none.picture.image.isNull());
    EXPECT_EQ(none.cachedPath, "");
}

} // namespace
