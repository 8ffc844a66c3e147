#include "platform/fs/fs.h"

#include <fstream>
#include <regex>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tempfolder.h"

using namespace platform;

namespace {

std::string ReadFile(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* saved = std::getenv("XDG_DATA_HOME");
        m_saved = saved ? saved : "";
        m_hadSaved = saved != nullptr;
        ::setenv("XDG_DATA_HOME", (m_temp.Path() + "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadSaved)
            ::setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    std::string Trash() const { return m_temp.Path() + "data/Trash/"; }

    TempFolder m_temp;
    std::string m_saved;
    bool m_hadSaved = false;
};

TEST_F(TrashTest, FileGoesToFilesWithItsTrashInfo)
{
    std::string music = m_temp.Path() + "music/";
    ::mkdir(music.c_str(), 0755);
    std::string name = "\x8B\xC8 1.mp3"; // "曲 1.mp3"
    std::ofstream(music + "\xE6\x9B\xB2 1.mp3") << "song";

    ASSERT_TRUE(MoveToTrash(music + name));
    EXPECT_FALSE(FileExists(music + name));
    EXPECT_EQ(ReadFile(Trash() + "files/\xE6\x9B\xB2 1.mp3"), "song");
    std::string info = ReadFile(Trash() + "info/\xE6\x9B\xB2 1.mp3.trashinfo");
    std::string expectedPath = "Path=" + music.substr(0, music.size()) + "%E6%9B%B2%201.mp3\n";
    EXPECT_EQ(info.substr(0, 13), "[Trash Info]\n");
    EXPECT_NE(info.find(expectedPath), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")))
        << info;
}

TEST_F(TrashTest, SameNameTwiceGetsASecondName)
{
    for (int i = 0; i < 2; ++i) {
        std::ofstream(m_temp.Path() + "a.txt") << i;
        ASSERT_TRUE(MoveToTrash(m_temp.Path() + "a.txt"));
    }
    EXPECT_EQ(ReadFile(Trash() + "files/a.txt"), "0");
    EXPECT_EQ(ReadFile(Trash() + "files/a.2.txt"), "1");
    EXPECT_TRUE(FileExists(Trash() + "info/a.2.txt.trashinfo"));
}

TEST_F(TrashTest, FolderAndMissingPath)
{
    std::string folder = m_temp.Path() + "old playlists";
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/x.txt") << "x";
    ASSERT_TRUE(MoveToTrash(folder + "/"));
    EXPECT_TRUE(FileExists(Trash() + "files/old playlists/x.txt"));
    EXPECT_FALSE(MoveToTrash(m_temp.Path() + "missing"));
    // Nothing half-done is left for the failed one.
    EXPECT_FALSE(FileExists(Trash() + "info/missing.trashinfo"));
}

} // namespace
