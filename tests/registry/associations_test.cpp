#include "platform/registry/associations.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr char kType[] = "x-content/audio-cdda";
constexpr char kOurs[] = "ruvobox-autoplay-h.desktop";

TEST(MimeappsList, DefaultIsSetAndRemovedTouchingNothingElse)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string afterSet;
        bool removeRestores; // removing again gives back "before" byte for byte
    } cases[] = {
        { "no file", "",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n", false },
        { "section with other types, comments and blank lines",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop\n# keep me\n\n\n[Added "
            "Associations]\n"
            "x-content/audio-cdda=other.desktop;\n",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop\n# keep me\n"
            "x-content/audio-cdda=ruvobox-autoplay-h.desktop\n\n\n[Added Associations]\n"
            "x-content/audio-cdda=other.desktop;\n",
            true },
        { "another default is kept behind ours",
            "[Default Applications]\nx-content/audio-cdda=rhythmbox.desktop\n[X-Unknown]\nk = v\n",
            "[Default "
            "Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;rhythmbox.desktop\n"
            "[X-Unknown]\nk = v\n",
            true },
        { "list with a trailing separator and blanks around =",
            "[Default Applications]\r\nx-content/audio-cdda = a.desktop;b.desktop;\r\n",
            "[Default Applications]\r\nx-content/audio-cdda = "
            "ruvobox-autoplay-h.desktop;a.desktop;b.desktop;\r\n",
            true },
        { "ours already first",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;a.desktop\n",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;a.desktop\n",
            false },
        { "ours later in the list moves first",
            "[Default "
            "Applications]\nx-content/audio-cdda=a.desktop;ruvobox-autoplay-h.desktop;b.desktop\n",
            "[Default "
            "Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;a.desktop;b.desktop\n",
            false },
        { "other sections only, no line end at the end",
            "[Added Associations]\naudio/mpeg=vlc.desktop;",
            "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n[Default Applications]\n"
            "x-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            false },
        { "empty section before another, CR LF", "[Default Applications]\r\n\r\n[Other]\r\na=b\r\n",
            "[Default "
            "Applications]\r\nx-content/"
            "audio-cdda=ruvobox-autoplay-h.desktop\r\n\r\n[Other]\r\na=b\r\n",
            true },
        { "next header ends the text with CR and no LF",
            "[Default Applications]\r\na=b\r\n[Other]\r",
            "[Default "
            "Applications]\r\na=b\r\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\r\n[Other]\r",
            true },
        { "last line of the section ends with CR and no LF", "[Default Applications]\r\na=b\r",
            "[Default Applications]\r\na=b\r\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\r\n",
            false },
        { "a similar key is another key",
            "[Default Applications]\nx-content/audio-cdda-extra=a.desktop\n",
            "[Default Applications]\nx-content/audio-cdda-extra=a.desktop\n"
            "x-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = SetDefaultApplication(c.before, kType, kOurs);
        EXPECT_EQ(set, c.afterSet);
        EXPECT_EQ(SetDefaultApplication(set, kType, kOurs), set);
        if (c.removeRestores) {
            EXPECT_EQ(RemoveDefaultApplication(set, kType, kOurs), c.before);
        }
    }
}

TEST(MimeappsList, RemovalTakesOnlyOurEntry)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        { "only ours: the line goes",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\na=b\n",
            "[Default Applications]\na=b\n" },
        { "others stay in their order",
            "[Default "
            "Applications]\nx-content/audio-cdda=a.desktop;ruvobox-autoplay-h.desktop;b.desktop\n",
            "[Default Applications]\nx-content/audio-cdda=a.desktop;b.desktop\n" },
        { "another section's line stays",
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n" },
        { "a commented line stays",
            "[Default Applications]\n#x-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            "[Default Applications]\n#x-content/audio-cdda=ruvobox-autoplay-h.desktop\n" },
        { "a name that only begins like ours stays",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop.old\n",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop.old\n" },
        { "not there", "[Default Applications]\ntext/html=f.desktop",
            "[Default Applications]\ntext/html=f.desktop" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoveDefaultApplication(c.before, kType, kOurs), c.after);
    }
}

TEST(MimeappsList, AddedAssociationIsTakenBackByteForByte)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string afterAdding;
        bool removeRestores; // removing again gives back "before" byte for byte
    } cases[] = {
        { "no file", "", "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            true },
        { "other sections: ours comes last, without a blank line",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop\n",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop\n[Added Associations]\n"
            "x-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            true },
        { "the user's handlers stay ahead of ours",
            "[Added Associations]\nx-content/audio-cdda=a.desktop;b.desktop;\n[Other]\nk = v\n",
            "[Added Associations]\n"
            "x-content/audio-cdda=a.desktop;b.desktop;ruvobox-autoplay-h.desktop;\n[Other]\nk = "
            "v\n",
            true },
        { "a list without the final separator keeps its form",
            "[Added Associations]\r\nx-content/audio-cdda = a.desktop\r\n",
            "[Added Associations]\r\nx-content/audio-cdda = "
            "a.desktop;ruvobox-autoplay-h.desktop\r\n",
            true },
        { "line added after the section's last line, blank lines kept",
            "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n\n[Default Applications]\na=b\n",
            "[Added Associations]\naudio/mpeg=vlc.desktop;\n"
            "x-content/audio-cdda=ruvobox-autoplay-h.desktop;\n\n\n[Default Applications]\na=b\n",
            true },
        { "already listed",
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n", false },
        { "the user removed ours: nothing is added",
            "[Removed Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            "[Removed Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n", true },
        { "a default is not an association",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n"
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            true },
        { "no line end at the end: one is added", "[Other]\na=b",
            "[Other]\na=b\n[Added "
            "Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string added = AddAssociation(c.before, kType, kOurs);
        EXPECT_EQ(added, c.afterAdding);
        EXPECT_EQ(AddAssociation(added, kType, kOurs), added);
        if (c.removeRestores) {
            EXPECT_EQ(RemoveAssociation(added, kType, kOurs), c.before);
        }
    }
}

TEST(MimeappsList, AssociationRemovalTakesOnlyOurEntry)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        { "others stay in their order",
            "[Added Associations]\nx-content/audio-cdda=a.desktop;ruvobox-autoplay-h.desktop;b\n",
            "[Added Associations]\nx-content/audio-cdda=a.desktop;b\n" },
        { "a section that holds more than our line stays",
            "[Added Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n\n[X]\n",
            "[Added Associations]\n\n[X]\n" },
        { "the default's line stays",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n",
            "[Default Applications]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop\n" },
        { "the user's removal stays",
            "[Removed Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n",
            "[Removed Associations]\nx-content/audio-cdda=ruvobox-autoplay-h.desktop;\n" },
        { "another type's line stays",
            "[Added Associations]\naudio/x-cdda=ruvobox-autoplay-h.desktop;\n",
            "[Added Associations]\naudio/x-cdda=ruvobox-autoplay-h.desktop;\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoveAssociation(c.before, kType, kOurs), c.after);
    }
}

TEST(DesktopEntry, ExecLineFromTheRegisteredCommand)
{
    struct Case
    {
        const char* name;
        std::string command;
        std::string exec;
    } cases[] = {
        { "quoted program with the drive placeholder", "\"/opt/Ruvobox/Ruvobox\" \"%L\"",
            "\"/opt/Ruvobox/Ruvobox\" %U" },
        { "blank in the folder", "\"/home/a b/Ruvobox\" \"%L\"", "\"/home/a b/Ruvobox\" %U" },
        { "characters the Exec quoting escapes", "\"/x/$a`b\\c/R\" \"%L\"",
            "\"/x/\\\\$a\\\\`b\\\\\\\\c/R\" %U" },
        { "percent is doubled", "\"/x/100%/R\" %1", "\"/x/100%%/R\" %U" },
        { "unquoted program", "/usr/bin/R %L", "\"/usr/bin/R\" %U" },
        { "no placeholder: no argument", "\"/usr/bin/R\"", "\"/usr/bin/R\"" },
        { "CP932 folder becomes UTF-8", "\"/\x89\xB9\x8Ay/R\" \"%L\"",
            "\"/\xE9\x9F\xB3\xE6\xA5\xBD/R\" %U" },
        { "empty command", "", "" },
        { "unterminated quote", "\"/usr/bin/R %L", "" },
        { "line break in the program", "\"/a\nb/R\" \"%L\"", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExecFromCommand(c.command), c.exec);
    }
}

TEST(DesktopEntry, IdOfAHandlerIsAPlainFileName)
{
    EXPECT_EQ(HandlerDesktopId("TavSNDCDAutoplay"), "ruvobox-autoplay-tavsndcdautoplay.desktop");
    EXPECT_EQ(HandlerDesktopId("a/b..\x82\xA0"), "ruvobox-autoplay-a_b____.desktop");
}

} // namespace
