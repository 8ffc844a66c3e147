#include <fstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/shellopen.h"
#include "common/versioninfo.h"
#include "platform/fs/fs.h"
#include "platform/version/version.h"
#include "fakeopener.h"
#include "tempfolder.h"

namespace {

class OpenerTest : public FakeOpenerTest
{
};

TEST_F(OpenerTest, ShellOpenDocumentPassesTheFullPath)
{
    TempFolder docs;
    std::string manual = docs.Path() + "Ruvobox \x8B\xC8.mht";
    std::ofstream(platform::ToHostPath(manual)) << "x";
    EXPECT_GT(ShellOpenDocument("\"" + manual + "\"", 1), 32);
    EXPECT_EQ(Opened(), platform::ToHostPath(manual) + "\n");
}

TEST_F(OpenerTest, ShellOpenDocumentOnAMissingFile)
{
    EXPECT_EQ(ShellOpenDocument("/nonexistent/manual.mht", 1), 2);
    EXPECT_EQ(ShellOpenDocument("", 1), 2);
    // Relative names are looked for in the program's folder.
    EXPECT_EQ(ShellOpenDocument("no-such-manual.mht", 1), 2);
}

TEST_F(OpenerTest, OpenUrl)
{
    OpenUrl("https://ruvobox.example.org/");
    EXPECT_EQ(Opened(), "https://ruvobox.example.org/\n");
}

TEST(VersionInfo, EveryKeyOfTheBuiltInTable)
{
    const char* names[] = { "Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName",
        "LegalCopyright", "LegalTrademarks", "OriginalFilename", "PrivateBuild", "ProductName", "ProductVersion",
        "SpecialBuild", "Homepage" };
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(VersionKeyName(i), names[i]);
    }
    EXPECT_EQ(VersionKeyName(13), nullptr);
    EXPECT_EQ(GetVersionInfoText(VersionKey::Homepage), "https://ruvobox.example.org/");
    EXPECT_EQ(GetVersionInfoText(VersionKey::ProductName), "Ruvobox");
    EXPECT_EQ(GetVersionInfoText(VersionKey::FileVersion), GetFileVersionText());
    EXPECT_EQ(GetFileVersionText().substr(0, 4), "1.0.");
    EXPECT_EQ(GetVersionInfoText(13), "");
    EXPECT_EQ(GetVersionInfoText(-1), "");
}

TEST(VersionInfo, ResourceShapes)
{
    platform::VersionResource noTranslation;
    noTranslation.stringTables["041103A4"]["FileVersion"] = "9.9";
    platform::SetOwnVersionResource(&noTranslation);
    try {
        GetVersionInfoText(3);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "\x8F\xEE\x95\xF1\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD");
    }

    platform::VersionResource english;
    english.translations = { 0x04B00409u }; // English, Unicode
    english.stringTables["040904B0"]["Comments"] = std::string("a\0b", 3);
    platform::SetOwnVersionResource(&english);
    EXPECT_EQ(GetVersionInfoText(VersionKey::Comments), "a");
    EXPECT_EQ(GetVersionInfoText(VersionKey::Homepage), "");

    platform::SetOwnVersionResource(nullptr);
    EXPECT_EQ(GetVersionInfoText(VersionKey::Homepage), "");
    EXPECT_EQ(GetFileVersionText(), "");
    platform::ResetOwnVersionResource();
}

} // namespace
