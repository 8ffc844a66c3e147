#include "common/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "tempfolder.h"

namespace {

void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class ListFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = temp.Path() + "music";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/sub").c_str(), 0755);
        ::mkdir((root + "/sub/deeper").c_str(), 0755);
        Touch(root + "/a.wav");
        Touch(root + "/B.WAV");
        Touch(root + "/c.wave");
        Touch(root + "/wav");
        Touch(root + "/.hidden.wav");
        Touch(root + "/sub/d.Wav");
        Touch(root + "/sub/deeper/e.wav");
        Touch(root + "/sub/f.mp3");
    }
    TempFolder temp;
    std::string root;
};

TEST_F(ListFilesTest, ExtensionWithOrWithoutDotInAnyCase)
{
    for (const char* ext : { "wav", ".wav", ".WAV", "Wav" }) {
        SCOPED_TRACE(ext);
        std::vector<std::string> list;
        ListFiles(list, root, ext, false, false);
        EXPECT_EQ(Sorted(list), (std::vector<std::string> { ".hidden.wav", "B.WAV", "a.wav" }));
    }
}

TEST_F(ListFilesTest, EntriesComeByNameAsWindowsListsThem)
{
    // Many names, so the file system's own order is surely not the name order.
    const std::string album = temp.Path() + "album";
    ::mkdir(album.c_str(), 0755);
    std::vector<std::string> expected;
    for (int i = 1; i <= 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d.wav", i);
        Touch(album + "/" + name);
        expected.push_back(name);
    }
    Touch(album + "/T000.wav"); // upper and lower case alike: after every "s..."
    expected.push_back("T000.wav");
    Touch(album + "/_x.wav"); // "_" (0x5F) after the letters, as upper-cased names compare
    expected.push_back("_x.wav");
    std::vector<std::string> list;
    ListFiles(list, album, ".wav", false, false);
    EXPECT_EQ(list, expected);
}

TEST_F(ListFilesTest, AllFilesRecursiveWithFullPaths)
{
    std::vector<std::string> list { "kept" };
    ListFiles(list, root, "*.*", true, true);
    ASSERT_EQ(list.front(), "kept");
    list.erase(list.begin());
    EXPECT_EQ(Sorted(list),
        (std::vector<std::string> { root + "/.hidden.wav", root + "/B.WAV", root + "/a.wav", root + "/c.wave",
            root + "/sub/d.Wav", root + "/sub/deeper/e.wav", root + "/sub/f.mp3", root + "/wav" }));
    std::vector<std::string> empty;
    ListFiles(empty, root + "/", "", false, false);
    EXPECT_EQ(empty.size(), 5u);
}

TEST_F(ListFilesTest, SubfolderFilesStandWhereTheSubfolderWasMet)
{
    std::vector<std::string> list;
    ListFiles(list, root, "wav", true, true);
    // By name, with "sub" replaced by its files in place (and "deeper" by its own).
    EXPECT_EQ(list,
        (std::vector<std::string> { root + "/.hidden.wav", root + "/a.wav", root + "/B.WAV",
            root + "/sub/d.Wav", root + "/sub/deeper/e.wav" }));
}

TEST_F(ListFilesTest, MissingFolderAndLinkLoops)
{
    std::vector<std::string> list { "x" };
    ListFiles(list, temp.Path() + "nothing", "*.*", true, true);
    EXPECT_EQ(list, std::vector<std::string> { "x" });

    ASSERT_EQ(::symlink("..", (root + "/sub/loop").c_str()), 0);
    std::vector<std::string> looped;
    ListFiles(looped, root, "mp3", true, false);
    EXPECT_EQ(looped, std::vector<std::string> { "f.mp3" });
}

TEST(TempFolder, IsThePrivateFolder)
{
    std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_NE(folder.find("ruvobox-" + std::to_string(::geteuid())), std::string::npos);
}

} // namespace
