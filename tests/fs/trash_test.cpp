#include "platform/fs/fs.h"

#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A file on another volume goes to that volume's own trash folder, with a path relative to
// the volume's top folder. Uses /dev/shm when it is a separate, writable volume.
TEST_F(TrashTest, FileOnAnotherVolumeGoesToThatVolumesTrash)
{
    struct stat shm;
    struct stat tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(m_temp.Path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no separate writable volume at /dev/shm";
    std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    struct stat existing;
    bool hadTrash = ::lstat(volumeTrash.c_str(), &existing) == 0;

    char folderTemplate[] = "/dev/shm/ruvobox-trash-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    std::string folder = folderTemplate;
    std::string folderName = folder.substr(std::string("/dev/shm/").size());
    std::ofstream(folder + "/song.mp3") << "song";

    ASSERT_TRUE(MoveToTrash(folder + "/song.mp3"));
    EXPECT_FALSE(FileExists(folder + "/song.mp3"));
    EXPECT_EQ(ReadFile(volumeTrash + "/files/song.mp3"), "song");
    std::string info = ReadFile(volumeTrash + "/info/song.mp3.trashinfo");
    EXPECT_NE(info.find("\nPath=" + folderName + "/song.mp3\n"), std::string::npos) << info;
    struct stat trashStat;
    ASSERT_EQ(::stat(volumeTrash.c_str(), &trashStat), 0);
    EXPECT_EQ(trashStat.st_mode & 0777, 0700u);
    EXPECT_FALSE(FileExists(Trash() + "files/song.mp3")) << "not copied to the home trash";

    ::unlink((volumeTrash + "/files/song.mp3").c_str());
    ::unlink((volumeTrash + "/info/song.mp3.trashinfo").c_str());
    ::rmdir(folder.c_str());
    if (!hadTrash) {
        ::rmdir((volumeTrash + "/files").c_str());
        ::rmdir((volumeTrash + "/info").c_str());
        ::rmdir(volumeTrash.c_str());
    }
}

} // namespace
