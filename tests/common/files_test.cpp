#include "common/files.h"

#include <algorithm>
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
    auto entries = platform::ListFolder(root);
    ASSERT_TRUE(entries.has_value());
    // Expected order: the folder's own order, with "sub" replaced by its files in place.
    std::vector<std::string> expected;
    for (const auto& e : *entries) {
        if (e.name == "sub") {
            auto subEntries = platform::ListFolder(root + "/sub");
            for (const auto& s : *subEntries) {
                if (s.name == "deeper")
                    expected.push_back(root + "/sub/deeper/e.wav");
                else if (s.name == "d.Wav")
                    expected.push_back(root + "/sub/d.Wav");
            }
        } else if (e.name == "a.wav" || e.name == "B.WAV" || e.name == ".hidden.wav") {
            expected.push_back(root + "/" + e.name);
        }
    }
    EXPECT_EQ(list, expected);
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
