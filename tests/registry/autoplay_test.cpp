#include "ruvobox/dialogs/autoplay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "envguard.h"
#include "platform/drives/drives.h"
#include "platform/registry/hostfile.h"
#include "platform/registry/registry.h"
#include "tests/fs/tempfolder.h"

using platform::Registry;
using platform::RegistryRoot;

namespace {

const std::string kEventKey
    = std::string(platform::kAutoPlayEventHandlersKey) + "\\" + platform::kAudioCdArrivalEvent;
const std::string kHandlerKey = std::string(platform::kAutoPlayHandlersKey) + "\\TavSNDCDAutoplay";
const std::string kIdentifierKey = "\x8D\xC4\x90\xB6Tav\x82\xB3\x82\xF1\x82\xC7"
                                   "CDPlayer";
const std::string kCommandKey = kIdentifierKey + "\\shell\\TavSND\\command";
const std::string kSelectionKey = platform::kAutoPlayDefaultSelectionKey;
const std::string kSavedKey = kSelectionKey + "\\TavEventDefault";
constexpr char kEvent[] = "PlayCDAudioOnArrival";
constexpr char kDesktopId[] = "ruvobox-autoplay-tavsndcdautoplay.desktop";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A jukebox in a program folder, with the registry store and the desktop folders of a user
// whose XDG folders are temporary.
class AutoPlayRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.Set("HOME", temp.Path() + "home");
        env.Set("XDG_CONFIG_HOME", temp.Path() + "config");
        env.Set("XDG_DATA_HOME", temp.Path() + "data");
        // The machine's own handlers stay out of what the desktop's tools list.
        env.Set("XDG_DATA_DIRS", temp.Path() + "system data");
        env.Set("XDG_CONFIG_DIRS", temp.Path() + "system config");
        std::filesystem::create_directories(temp.Path() + "program folder");
        WriteFile(ProgramFolder() + "ruvobox.png", "png");
        host = TAutoPlayHost::FromEnvironment();
        EXPECT_EQ(host.desktop.applications, temp.Path() + "data/applications/");
        EXPECT_EQ(host.desktop.mimeappsList, temp.Path() + "config/mimeapps.list");
        host.programPath = ProgramFolder() + "Ruvobox";
        host.report = [this](const std::string& notice) { notices.push_back(notice); };
    }
    void TearDown() override { platform::hostfile::SetReplaceFaultHook(nullptr); }

    std::string ProgramFolder() const { return temp.Path() + "program folder/"; }
    std::string RegistryFolder() const { return temp.Path() + "config/Ruvobox/registry/"; }
    std::string DesktopFile() const { return temp.Path() + "data/applications/" + kDesktopId; }
    std::string MimeApps() const { return temp.Path() + "config/mimeapps.list"; }
    std::string Hives() const
    {
        return ReadFile(RegistryFolder() + "machine.reg") + ReadFile(RegistryFolder() + "user.reg")
            + ReadFile(RegistryFolder() + "classes.reg");
    }
    bool Registered(bool* isDefault = nullptr)
    {
        bool ignored = false;
        return IsAutoPlayRegistered(host, isDefault != nullptr ? isDefault : &ignored);
    }
    void SetUserDefault(const std::string& handler)
    {
        Registry reg(RegistryFolder());
        reg.WriteString(RegistryRoot::CurrentUser, kSelectionKey, kEvent, handler);
    }
    std::string UserDefault()
    {
        return Registry(RegistryFolder())
            .ReadString(RegistryRoot::CurrentUser, kSelectionKey, kEvent);
    }

    // One run in CD mode, start to end, as the main window makes it; true when the
    // registration counted as complete at its start.
    bool RunInCdMode()
    {
        bool isDefault = false;
        const bool wasRegisteredAtStart = Registered(&isDefault);
        RegisterAutoPlay(host, isDefault);
        if (!wasRegisteredAtStart)
            UnregisterAutoPlay(host);
        return wasRegisteredAtStart;
    }
    // Registers in a child process that is then killed, as a run that never reaches its end.
    void RegisterAndKill()
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RegisterAutoPlay(host, false);
            ::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    TempFolder temp;
    EnvGuard env;
    TAutoPlayHost host;
    std::vector<std::string> notices;
};

TEST_F(AutoPlayRegistration, FirstCdModeStartRegistersTheThreeEntriesAndExitRemovesThem)
{
    bool isDefault = false;
    EXPECT_FALSE(Registered(&isDefault));
    EXPECT_FALSE(isDefault);
    RegisterAutoPlay(host, isDefault);
    {
        Registry reg(RegistryFolder());
        EXPECT_EQ(reg.Value(RegistryRoot::LocalMachine, kEventKey, "TavSNDCDAutoplay"), "");
        struct Entry
        {
            const char* name;
            std::string data;
        } entries[] = {
            { "Action",
                "\x83I\x81[\x83"
                "f\x83"
                "B\x83I CD \x82\xF0\x8D\xC4\x90\xB6\x82\xB5\x82\xDC\x82\xB7\x81"
                "B" },
            { "DefaultIcon", ProgramFolder() + "Ruvobox,1" },
            { "InvokeProgID", kIdentifierKey },
            { "InvokeVerb", "TavSND" },
            { "Provider", "TavAppCDPlayer" },
        };
        for (const auto& e : entries) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(reg.Value(RegistryRoot::LocalMachine, kHandlerKey, e.name), e.data);
        }
        EXPECT_EQ(reg.Value(RegistryRoot::ClassesRoot, kCommandKey, ""),
            "\"" + ProgramFolder() + "Ruvobox\" \"%L\"");
        EXPECT_EQ(reg.ReadString(RegistryRoot::CurrentUser, kSelectionKey, kEvent), "");
        EXPECT_FALSE(reg.KeyExists(RegistryRoot::CurrentUser, kSavedKey));
    }
    EXPECT_TRUE(Registered());
    // The desktop gets the handler, but not as the user's default.
    const std::string entry = ReadFile(DesktopFile());
    EXPECT_NE(entry.find("\nExec=\"" + ProgramFolder() + "Ruvobox\" %U\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nMimeType=x-content/audio-cdda;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=" + ProgramFolder() + "Ruvobox\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + ProgramFolder() + "ruvobox.png\n"), std::string::npos)
        << entry;
    EXPECT_NE(
        entry.find("\nComment=\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA CD"),
        std::string::npos)
        << entry;
    EXPECT_EQ(ReadFile(MimeApps()),
        "[Added Associations]\nx-content/audio-cdda=" + std::string(kDesktopId) + ";\n");

    UnregisterAutoPlay(host);
    EXPECT_FALSE(Registered());
    Registry reg(RegistryFolder());
    EXPECT_FALSE(reg.ValueExists(RegistryRoot::LocalMachine, kEventKey, "TavSNDCDAutoplay"));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, kHandlerKey));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::ClassesRoot, kIdentifierKey));
    EXPECT_TRUE(reg.KeyExists(RegistryRoot::LocalMachine, kEventKey));
    EXPECT_FALSE(Exists(DesktopFile()));
    EXPECT_FALSE(Exists(MimeApps()));
    EXPECT_TRUE(notices.empty());
}

TEST_F(AutoPlayRegistration, RegisteringTwiceChangesNothingTheSecondTime)
{
    SetUserDefault("OtherHandler");
    RegisterAutoPlay(host, true);
    const std::string hives = Hives();
    const std::string entry = ReadFile(DesktopFile());
    const std::string mime = ReadFile(MimeApps());
    const auto entryTime = std::filesystem::last_write_time(DesktopFile());
    RegisterAutoPlay(host, true);
    EXPECT_EQ(Hives(), hives);
    EXPECT_EQ(ReadFile(DesktopFile()), entry);
    EXPECT_EQ(std::filesystem::last_write_time(DesktopFile()), entryTime);
    EXPECT_EQ(ReadFile(MimeApps()), mime);
    // The previous default was saved once, and not replaced by our own name.
    EXPECT_EQ(Registry(RegistryFolder()).ReadString(RegistryRoot::CurrentUser, kSavedKey, ""),
        "OtherHandler");
}

TEST_F(AutoPlayRegistration, CompleteRegistrationAsTheUsersDefaultIsReportedAndKept)
{
    RegisterAutoPlay(host, false);
    SetUserDefault("TavSNDCDAutoplay");
    bool isDefault = false;
    EXPECT_TRUE(Registered(&isDefault));
    EXPECT_TRUE(isDefault);
    // Such a start writes nothing; at exit nothing is removed (the caller skips the removal).
    const std::string hives = Hives();
    RegisterAutoPlay(host, isDefault);
    EXPECT_EQ(Hives(), hives);
    EXPECT_EQ(ReadFile(MimeApps()),
        "[Added Associations]\nx-content/audio-cdda=" + std::string(kDesktopId)
            + ";\n\n[Default Applications]\nx-content/audio-cdda=" + kDesktopId + "\n");
}

TEST_F(AutoPlayRegistration, DefaultSelectionIsLeftAsTheCallerSetItWhenItsKeyIsMissing)
{
    Registry(RegistryFolder()).DeleteKey(RegistryRoot::CurrentUser, kSelectionKey);
    bool isDefault = true;
    EXPECT_FALSE(Registered(&isDefault));
    EXPECT_TRUE(isDefault);
    // Making itself the default needs the key; the other entries are written.
    RegisterAutoPlay(host, true);
    EXPECT_TRUE(Registered());
    EXPECT_FALSE(Registry(RegistryFolder()).KeyExists(RegistryRoot::CurrentUser, kSelectionKey));
    EXPECT_EQ(ReadFile(MimeApps()).find("[Default Applications]"), std::string::npos);
}

TEST_F(AutoPlayRegistration, FileModeExitRemovesEntriesAndRestoresTheSavedDefault)
{
    const std::string userMime
        = "# my associations\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
          "[Default Applications]\nx-content/audio-cdda=rhythmbox.desktop\n"
          "text/html=firefox.desktop\n\n[X-Private]\nwhatever = 1\n";
    WriteFile(MimeApps(), userMime);
    SetUserDefault("RhythmboxHandler");
    RegisterAutoPlay(host, true);
    EXPECT_EQ(UserDefault(), "TavSNDCDAutoplay");
    EXPECT_EQ(ReadFile(MimeApps()),
        "# my associations\n[Added Associations]\naudio/mpeg=vlc.desktop;\n"
        "x-content/audio-cdda="
            + std::string(kDesktopId)
            + ";\n\n[Default Applications]\n"
              "x-content/audio-cdda="
            + std::string(kDesktopId)
            + ";rhythmbox.desktop\ntext/html=firefox.desktop\n\n[X-Private]\nwhatever = 1\n");

    // A later start in file mode examines nothing, and its exit removes the registration.
    UnregisterAutoPlay(host);
    EXPECT_FALSE(Registered());
    EXPECT_EQ(UserDefault(), "RhythmboxHandler");
    EXPECT_TRUE(Registry(RegistryFolder()).KeyExists(RegistryRoot::CurrentUser, kSavedKey));
    EXPECT_EQ(ReadFile(MimeApps()), userMime);
    EXPECT_FALSE(Exists(DesktopFile()));
}

TEST_F(AutoPlayRegistration, UnregisteringPutsTheSavedDefaultOverAnotherCurrentDefault)
{
    {
        Registry reg(RegistryFolder());
        reg.CreateKey(RegistryRoot::CurrentUser, kSavedKey);
        reg.WriteString(RegistryRoot::CurrentUser, kSavedKey, "", "OlderHandler");
        reg.WriteString(RegistryRoot::CurrentUser, kSelectionKey, kEvent, "OtherHandler");
    }
    UnregisterAutoPlay(host);
    EXPECT_EQ(UserDefault(), "OlderHandler");
}

TEST_F(AutoPlayRegistration, UnregisteringWhenNotRegisteredChangesNothing)
{
    const std::string userMime = "[Default Applications]\nx-content/audio-cdda=rhythmbox.desktop\n";
    WriteFile(MimeApps(), userMime);
    EXPECT_FALSE(Registered());
    const std::string hives = Hives();
    UnregisterAutoPlay(host);
    UnregisterAutoPlay(host);
    EXPECT_EQ(Hives(), hives);
    EXPECT_EQ(ReadFile(MimeApps()), userMime);
    EXPECT_FALSE(Exists(temp.Path() + "data/applications"));
    EXPECT_TRUE(notices.empty());
}

TEST_F(AutoPlayRegistration, AnExistingIdentifierKeyIsLeftUntouchedAndCountsAsPresent)
{
    struct Case
    {
        const char* name;
        const char* command; // nullptr: the identifier key without a command key
        const char* exec; // the desktop entry's Exec, nullptr: no entry
    } cases[] = {
        { "without a command key", nullptr, nullptr },
        { "with another program's command", "\"/opt/other/Player\" \"%L\"",
            "\"/opt/other/Player\" %U" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnregisterAutoPlay(host);
        {
            Registry reg(RegistryFolder());
            reg.CreateKey(RegistryRoot::ClassesRoot, kIdentifierKey);
            reg.WriteString(RegistryRoot::ClassesRoot, kIdentifierKey, "mark", "installer");
            if (c.command != nullptr) {
                reg.CreateKey(RegistryRoot::ClassesRoot, kCommandKey);
                reg.WriteString(RegistryRoot::ClassesRoot, kCommandKey, "", c.command);
            }
        }
        const std::string classes = ReadFile(RegistryFolder() + "classes.reg");
        EXPECT_FALSE(Registered());
        RegisterAutoPlay(host, false);
        EXPECT_TRUE(Registered());
        EXPECT_EQ(ReadFile(RegistryFolder() + "classes.reg"), classes);
        if (c.exec == nullptr) {
            EXPECT_FALSE(Exists(DesktopFile()));
        } else {
            EXPECT_NE(ReadFile(DesktopFile()).find(std::string("\nExec=") + c.exec + "\n"),
                std::string::npos);
        }
    }
}

TEST_F(AutoPlayRegistration, MissingParentKeysSkipTheirStepsSilently)
{
    {
        Registry reg(RegistryFolder());
        reg.DeleteKey(RegistryRoot::LocalMachine, kEventKey);
        reg.DeleteKey(RegistryRoot::LocalMachine, platform::kAutoPlayHandlersKey);
    }
    RegisterAutoPlay(host, true);
    Registry reg(RegistryFolder());
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, kEventKey));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, platform::kAutoPlayHandlersKey));
    EXPECT_TRUE(reg.KeyExists(RegistryRoot::ClassesRoot, kCommandKey));
    EXPECT_FALSE(Registered());
    EXPECT_FALSE(Exists(DesktopFile()));
    UnregisterAutoPlay(host);
    EXPECT_FALSE(Registry(RegistryFolder()).KeyExists(RegistryRoot::ClassesRoot, kIdentifierKey));
}

TEST_F(AutoPlayRegistration, AValueThatCannotBeWrittenEndsTheOperationWithRegistryError)
{
    Registered(); // seeds the store
    platform::hostfile::SetReplaceFaultHook(
        [](const std::string& path) { return path.find("machine.reg") == std::string::npos; });
    EXPECT_THROW(RegisterAutoPlay(host, false), platform::RegistryError);
    platform::hostfile::SetReplaceFaultHook(nullptr);
    Registry reg(RegistryFolder());
    EXPECT_FALSE(reg.ValueExists(RegistryRoot::LocalMachine, kEventKey, "TavSNDCDAutoplay"));
    // The steps after the failed one did not run.
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::ClassesRoot, kIdentifierKey));
    EXPECT_FALSE(Exists(DesktopFile()));
}

TEST_F(AutoPlayRegistration, ADamagedHiveIsReportedAndTheRegistrationGoesOn)
{
    {
        Registry reg(RegistryFolder());
        reg.CreateKey(RegistryRoot::CurrentUser, "Software\\Mine");
        reg.WriteString(RegistryRoot::CurrentUser, "Software\\Mine", "v", "kept");
    }
    const std::string damaged = "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"half";
    WriteFile(RegistryFolder() + "machine.reg", damaged);
    RegisterAutoPlay(host, false);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("machine.reg.bad"), std::string::npos) << notices[0];
    EXPECT_EQ(ReadFile(RegistryFolder() + "machine.reg.bad"), damaged);
    EXPECT_TRUE(Registered());
    EXPECT_EQ(
        Registry(RegistryFolder()).ReadString(RegistryRoot::CurrentUser, "Software\\Mine", "v"),
        "kept");
}

TEST_F(AutoPlayRegistration, ALinkedMimeappsListStaysALink)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string afterUnregistering;
    } cases[] = {
        { "other defaults", "[Default Applications]\ntext/html=firefox.desktop\n",
            "[Default Applications]\ntext/html=firefox.desktop\n" },
        { "empty file", "", "[Default Applications]\n" },
    };
    SetUserDefault("TavSNDCDAutoplay");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string real = temp.Path() + "dotfiles/mimeapps.list";
        WriteFile(real, c.before);
        std::filesystem::create_directories(temp.Path() + "config");
        std::filesystem::remove(MimeApps());
        std::filesystem::create_symlink(real, MimeApps());
        RegisterAutoPlay(host, true);
        EXPECT_TRUE(std::filesystem::is_symlink(MimeApps()));
        EXPECT_NE(ReadFile(real).find(std::string("x-content/audio-cdda=") + kDesktopId + "\n"),
            std::string::npos);
        UnregisterAutoPlay(host);
        EXPECT_TRUE(std::filesystem::is_symlink(MimeApps()));
        EXPECT_EQ(ReadFile(real), c.afterUnregistering);
        SetUserDefault("TavSNDCDAutoplay");
    }
}

TEST_F(AutoPlayRegistration, ADesktopEntryOfTheSameNameThatIsNotOursIsLeftAlone)
{
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Someone else\nExec=x\n";
    WriteFile(DesktopFile(), foreign);
    RegisterAutoPlay(host, false);
    EXPECT_EQ(ReadFile(DesktopFile()), foreign);
    ASSERT_EQ(notices.size(), 1u);
    UnregisterAutoPlay(host);
    EXPECT_EQ(ReadFile(DesktopFile()), foreign);
}

// The default application for audio CDs as the desktop's own library (GIO) sees it.
std::string GioDefaultForAudioCd()
{
    FILE* pipe = ::popen("LC_ALL=C gio mime x-content/audio-cdda 2>&1", "r");
    if (pipe == nullptr)
        return "(gio did not start)";
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    const std::string marker = ": ";
    const size_t line = output.find("Default application for");
    if (line == std::string::npos)
        return "";
    const size_t start = output.find(marker, line);
    const size_t end = output.find('\n', line);
    return output.substr(start + marker.size(), end - start - marker.size());
}

TEST_F(AutoPlayRegistration, TheDesktopLibrarySeesTheDefaultHandler)
{
    WriteFile(MimeApps(), "[Default Applications]\nx-content/audio-cdda=other-player.desktop\n");
    WriteFile(temp.Path() + "data/applications/other-player.desktop",
        "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
        "MimeType=x-content/audio-cdda;\n");
    // The desktop offers an entry only when the program it starts is there (TryExec).
    std::filesystem::copy_file("/bin/true", host.programPath);
    RegisterAutoPlay(host, false);
    EXPECT_EQ(GioDefaultForAudioCd(), "other-player.desktop");
    SetUserDefault("TavSNDCDAutoplay");
    RegisterAutoPlay(host, true);
    EXPECT_EQ(GioDefaultForAudioCd(), kDesktopId);
    // A program folder removed without unregistering: the desktop passes over the entry.
    std::filesystem::rename(host.programPath, host.programPath + ".moved");
    EXPECT_EQ(GioDefaultForAudioCd(), "other-player.desktop");
    std::filesystem::rename(host.programPath + ".moved", host.programPath);
    UnregisterAutoPlay(host);
    EXPECT_EQ(GioDefaultForAudioCd(), "other-player.desktop");
}

// The handlers GIO offers for audio CDs ("Registered applications" of gio mime).
std::vector<std::string> GioHandlersForAudioCd()
{
    FILE* pipe = ::popen("LC_ALL=C gio mime x-content/audio-cdda 2>&1", "r");
    if (pipe == nullptr)
        return { "(gio did not start)" };
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    std::vector<std::string> handlers;
    const std::string heading = "Registered applications:\n";
    size_t at = output.find(heading);
    if (at == std::string::npos)
        return handlers;
    at += heading.size();
    while (at < output.size() && output[at] == '\t') {
        const size_t end = output.find('\n', at);
        handlers.push_back(output.substr(at + 1, end - at - 1));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return handlers;
}

TEST_F(AutoPlayRegistration, TheDesktopLibraryOffersTheHandlerOnlyWhileRegistered)
{
    const std::string other = "other-player.desktop";
    struct Case
    {
        const char* name;
        std::optional<std::string> mimeapps; // the user's mimeapps.list, nullopt: none
        std::optional<std::string> cache; // the user's mimeinfo.cache, nullopt: none
        std::vector<std::string> before; // what GIO offers before and after the run
        std::vector<std::string> during;
        std::string defaultDuring; // GIO's default while registered
    } cases[] = {
        { "a new user", std::nullopt, std::nullopt, {}, { kDesktopId }, kDesktopId },
        { "the user's own handler in mimeapps.list and mimeinfo.cache",
            "# mine\r\n[Added Associations]\r\naudio/mpeg=vlc.desktop;\r\n"
            "x-content/audio-cdda=other-player.desktop\r\n\r\n[Removed Associations]\r\n"
            "text/plain=vlc.desktop;\r\n",
            "[MIME Cache]\nx-content/audio-cdda=other-player.desktop;\n", { other },
            { other, kDesktopId }, other },
        { "another handler indexed only", std::nullopt,
            "[MIME Cache]\naudio/mpeg=other-player.desktop;\n"
            "x-content/audio-cdda=other-player.desktop;\n",
            { other }, { kDesktopId, other }, kDesktopId },
        { "the user's explicit default",
            "[Default Applications]\nx-content/audio-cdda=other-player.desktop\n", std::nullopt, {},
            { kDesktopId }, other },
    };
    const std::string applications = temp.Path() + "data/applications/";
    std::filesystem::copy_file("/bin/true", host.programPath);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(applications);
        std::filesystem::remove(MimeApps());
        WriteFile(applications + other,
            "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
            "MimeType=x-content/audio-cdda;\n");
        if (c.mimeapps)
            WriteFile(MimeApps(), *c.mimeapps);
        if (c.cache)
            WriteFile(applications + "mimeinfo.cache", *c.cache);
        EXPECT_EQ(GioHandlersForAudioCd(), c.before);

        RegisterAutoPlay(host, false);
        EXPECT_EQ(GioHandlersForAudioCd(), c.during);
        EXPECT_EQ(GioDefaultForAudioCd(), c.defaultDuring);
        EXPECT_EQ(std::system(("desktop-file-validate '" + DesktopFile() + "'").c_str()), 0);
        if (c.cache) {
            EXPECT_EQ(ReadFile(applications + "mimeinfo.cache"), *c.cache);
        }

        UnregisterAutoPlay(host);
        EXPECT_EQ(GioHandlersForAudioCd(), c.before);
        EXPECT_EQ(Exists(MimeApps()), c.mimeapps.has_value());
        if (c.mimeapps) {
            EXPECT_EQ(ReadFile(MimeApps()), *c.mimeapps);
        }
        if (c.cache) {
            EXPECT_EQ(ReadFile(applications + "mimeinfo.cache"), *c.cache);
        }
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(AutoPlayRegistration, ARunKilledBeforeItsEndIsTakenBackByTheNextRun)
{
    std::filesystem::copy_file("/bin/true", host.programPath);
    const std::string userMime = "[Added Associations]\naudio/mpeg=vlc.desktop;\n";
    WriteFile(MimeApps(), userMime);
    const std::string hives = (Registered(), Hives());
    RegisterAndKill();
    EXPECT_EQ(GioHandlersForAudioCd(), std::vector<std::string> { kDesktopId });
    EXPECT_FALSE(Registered());

    EXPECT_FALSE(RunInCdMode());
    EXPECT_EQ(GioHandlersForAudioCd(), std::vector<std::string> {});
    EXPECT_EQ(ReadFile(MimeApps()), userMime);
    EXPECT_FALSE(Exists(DesktopFile()));
    EXPECT_EQ(Hives(), hives);
    EXPECT_TRUE(notices.empty());
}

TEST_F(AutoPlayRegistration, TheOwnerMarkTellsALeftoverFromARegistrationToKeep)
{
    // A process that has ended, and how this one is marked.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    RegisterAutoPlay(host, false);
    std::vector<std::pair<std::string, std::string>> mine;
    for (const char* name : { "OwnerHost", "OwnerBoot", "OwnerProcess", "OwnerStart" })
        mine.emplace_back(name,
            Registry(RegistryFolder())
                .Value(RegistryRoot::LocalMachine, kHandlerKey, name)
                .value_or("(missing)"));
    ASSERT_EQ(mine[2].second, std::to_string(::getpid()));
    UnregisterAutoPlay(host);

    struct Case
    {
        const char* name;
        std::optional<std::string> value; // nullopt: the mark's values removed
        const char* valueName;
        bool kept; // counts as complete and stays after a run
    } cases[] = {
        { "unmarked: an installer's", std::nullopt, nullptr, true },
        { "marked by a process that still runs", mine[2].second, "OwnerProcess", true },
        { "marked by a process that has ended", std::to_string(ended), "OwnerProcess", false },
        { "this process number, started at another time", "1", "OwnerStart", false },
        { "marked in an earlier boot", "00000000-0000-0000-0000-000000000000", "OwnerBoot", false },
        { "marked on another machine: cannot be told, kept", "elsewhere.invalid", "OwnerHost",
            true },
        { "an unreadable process number", "12x", "OwnerProcess", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterAutoPlay(host, false);
        {
            Registry reg(RegistryFolder());
            for (const auto& [name, data] : mine) {
                if (!c.value)
                    reg.DeleteValue(RegistryRoot::LocalMachine, kHandlerKey, name);
                else
                    reg.WriteString(RegistryRoot::LocalMachine, kHandlerKey, name,
                        name == c.valueName ? *c.value : data);
            }
        }
        const std::string hives = Hives();
        EXPECT_EQ(Registered(), c.kept);
        EXPECT_EQ(RunInCdMode(), c.kept);
        EXPECT_EQ(Registered(), c.kept);
        if (c.kept) {
            EXPECT_EQ(Hives(), hives);
        }
        EXPECT_EQ(Exists(DesktopFile()), c.kept);
        UnregisterAutoPlay(host);
    }
}

TEST(HandlerStart, ArgumentNamesOneOfOurDrives)
{
    const std::vector<TCdDriveIdentity> drives = {
        { 'D', "/dev/sr0" },
        { 'E', "/dev/sr1" },
        { 'F', "/home/u/Ruvobox/VirtualCD" },
    };
    struct Case
    {
        const char* argument;
        std::optional<char> drive;
    } cases[] = {
        { "cdda://sr0/", 'D' },
        { "cdda://sr1", 'E' },
        { "CDDA://sr1/", 'E' },
        { "cdda:///dev/sr1", 'E' },
        { "cdda://%73r0/", 'D' },
        { "/dev/sr0", 'D' },
        { "/dev//sr1/", 'E' },
        { "file:///dev/sr0", 'D' },
        { "file://localhost/dev/sr1", 'E' },
        { "/home/u/Ruvobox/VirtualCD", 'F' },
        { "/home/u/Ruvobox/VirtualCD/", 'F' },
        { "/home/u/Ruvobox/./x/../VirtualCD", 'F' },
        { "file:///home/u/Ruvobox/VirtualCD/", 'F' },
        { "E:", 'E' },
        { "e:\\", 'E' },
        { "f:/", 'F' },
        // Ordinary arguments.
        { "G:", std::nullopt },
        { "cdda://sr2/", std::nullopt },
        { "cdda://SR0/", std::nullopt },
        { "cdda://sr0/Track%201.wav", std::nullopt },
        { "cdda://", std::nullopt },
        { "cdda://sr0%2", std::nullopt },
        { "cdda://..%2Fsr0", std::nullopt },
        { "/dev/sr0x", std::nullopt },
        { "/home/u/Ruvobox/VirtualCD/disc.cue", std::nullopt },
        { "/home/u/Music/a.mp3", std::nullopt },
        { "a.mp3", std::nullopt },
        { "sr0", std::nullopt },
        { "/", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(HandlerStartDrive(c.argument, drives), c.drive);
    }
}

TEST(HandlerStart, LinksToAVirtualDriveFolderAreFollowed)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.Path() + "VirtualCD");
    std::filesystem::create_directory_symlink(temp.Path() + "VirtualCD", temp.Path() + "link");
    auto table = platform::DriveTable::CreateVirtual({ temp.Path() + "VirtualCD" }, 'D');
    EXPECT_EQ(HandlerStartDrive(temp.Path() + "link", *table), 'D');
    EXPECT_EQ(HandlerStartDrive("cdda://sr0/", *table), std::nullopt);
    EXPECT_EQ(HandlerStartDrive(temp.Path() + "VirtualCD/", *table), 'D');
    EXPECT_EQ(HandlerStartDrive(temp.Path(), *table), std::nullopt);
}

} // namespace
