// The Debian package `cpack -G DEB` makes from this build: its files, its fields and what lintian
// says of it.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/installcheck.h"

namespace fs = std::filesystem;
using installcheck::Quoted;
using installcheck::RunCommand;

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

class DebianPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = m_folder.Path().string();
        const auto cpack = RunCommand("cd " + Quoted(folder) + " && "
            + Quoted(RUVOBOX_CPACK_COMMAND) + " -G DEB --config "
            + Quoted(std::string(RUVOBOX_BINARY_DIR) + "/CPackConfig.cmake") + " -B "
            + Quoted(folder) + " 2>&1");
        ASSERT_EQ(cpack.status, 0) << cpack.output;
        const std::string architecture = Trimmed(RunCommand("dpkg --print-architecture").output);
        ASSERT_FALSE(architecture.empty());
        m_package = m_folder.Path() / ("ruvobox_" RUVOBOX_VERSION "_" + architecture + ".deb");
        ASSERT_TRUE(fs::is_regular_file(m_package)) << cpack.output;
    }

    std::string Field(const std::string& name) const
    {
        return Trimmed(RunCommand("dpkg-deb -f " + Quoted(m_package.string()) + " " + name).output);
    }

    installcheck::TempFolder m_folder;
    fs::path m_package;
};

// The entries of `dpkg-deb -c` as ExpectedEntries names them; every entry is root's.
std::set<std::string> PackageEntries(const std::string& listing, std::vector<std::string>& notRoots)
{
    std::set<std::string> paths;
    std::set<std::string> folders;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // drwxr-xr-x root/root 0 2026-12-15 22:44 ./usr/bin/
        // lrwxrwxrwx root/root 0 2026-12-15 22:44 ./usr/bin/ruvobox -> ../lib/ruvobox/Ruvobox
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        if (owner != "root/root")
            notRoots.push_back(line);
        if (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        if (path.empty())
            continue;
        if (mode[0] == 'd')
            folders.insert(path);
        else
            paths.insert(path);
    }
    // A folder counts when nothing is in it.
    for (const std::string& folder : folders) {
        bool holdsSomething = false;
        for (const std::string& other : folders)
            holdsSomething |= other != folder && other.rfind(folder, 0) == 0;
        for (const std::string& path : paths)
            holdsSomething |= path.rfind(folder, 0) == 0;
        if (!holdsSomething)
            paths.insert(folder);
    }
    return paths;
}

TEST_F(DebianPackage, HoldsTheInstalledFilesAndNamesTheLibrariesItNeeds)
{
    const auto listing = RunCommand("dpkg-deb -c " + Quoted(m_package.string()) + " 2>&1");
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::vector<std::string> notRoots;
    EXPECT_EQ(PackageEntries(listing.output, notRoots), installcheck::ExpectedEntries())
        << listing.output;
    EXPECT_TRUE(notRoots.empty()) << (notRoots.empty() ? "" : notRoots.front());
    EXPECT_NE(
        listing.output.find("./usr/bin/ruvobox -> ../lib/ruvobox/Ruvobox"), std::string::npos);

    EXPECT_EQ(Field("Package"), "ruvobox");
    EXPECT_EQ(Field("Version"), RUVOBOX_VERSION);
    EXPECT_EQ(Field("Section"), "sound");
    // Found by dpkg-shlibdeps from the programs.
    const std::string depends = Field("Depends");
    EXPECT_NE(depends.find("libqt6"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libpulse"), std::string::npos) << depends;
}

TEST_F(DebianPackage, LintianFindsNoErrors)
{
    // lintian's own files go into the temporary folder too.
    const std::string folder = m_folder.Path().string();
    const auto lintian
        = RunCommand("HOME=" + Quoted(folder) + " XDG_CACHE_HOME=" + Quoted(folder + "/cache")
            + " lintian --fail-on error " + Quoted(m_package.string()) + " 2>&1");
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos) << lintian.output;
    EXPECT_NE(lintian.output.rfind("E: ", 0), 0u) << lintian.output;
}

} // namespace
