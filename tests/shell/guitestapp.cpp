/*
 * Sets up the test program's single application object and the per-test world that the GUI form
 * tests use. SetUp builds a private folder tree, points the desktop's config, data and cache
 * folders and the session bus into it, and installs a manual dispatcher and scripted dialogs.
 * Start builds the main window and its two dialogs from that environment. TearDown finishes the
 * forms before uninstalling the dispatcher and dialogs, then deletes the tree.
 */
#include "guitestapp.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/text/text.h"
#include "ruvobox/shell/appexception.h"

void EnsureTestApplication()
{
    // Static because the application object keeps using argc and argv after it is constructed.
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = { name, nullptr };
    static TApplication* app = nullptr;
    // Only the first call creates it, and it is never deleted, so every later fixture shares this
    // one object.
    if (!app)
        app = new TApplication(argc, argv);
}

std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

void FormFixture::SetUp()
{
    EnsureTestApplication();
    // The pid and test name keep runs and tests apart: pid 4321 running test Foo gives
    // <temp>/ruvobox_shell_test_4321_Foo.
    m_root = std::filesystem::temp_directory_path()
        / ("ruvobox_shell_test_" + std::to_string(getpid()) + "_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // This clears anything left under the same name by an earlier run.
    std::filesystem::remove_all(m_root);
    m_program = m_root / m_programName;
    m_temp = m_root / "tmp";
    std::filesystem::create_directories(m_program);
    std::filesystem::create_directories(m_temp);
    // The window registers itself as the audio-CD handler: into these folders, never the
    // user's own.
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    // Nor does it offer itself on the user's session bus as a media player.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ruvobox-test-bus", 1);
    m_clock = std::make_unique<platform::ManualDispatcher>();
    platform::InstallDispatcher(m_clock.get());
    platform::InstallDialogProvider(&m_dialogs);
}

void FormFixture::TearDown()
{
    // The forms go first, while the dispatcher and dialog provider they may call are still
    // installed.
    Finish();
    platform::InstallDialogProvider(nullptr);
    platform::InstallDispatcher(nullptr);
    m_clock.reset();
    std::error_code ignored;
    // Owner rights are given back in case a test removed them, so that remove_all can delete the
    // folder; errors are ignored.
    std::filesystem::permissions(
        m_program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_root, ignored);
}

void FormFixture::Start(bool show)
{
    TFormEnvironment env;
    env.exePath = platform::HostPathToAnsi(ExePath());
    env.tempFolder = platform::HostPathToAnsi(TempFolder());
    const std::vector<std::string> drives = m_drives;
    env.listCdDrives = [drives]() { return drives; };
    env.installed = m_installed;
    m_form = std::make_unique<TTestForm1>(env);
    m_option = std::make_unique<TfrmOption>(m_form.get());
    m_version = std::make_unique<TfrmVersion>(m_form.get());
    m_form->AttachDialogs(m_option.get(), m_version.get());
    if (!show)
        return;
    m_form->show();
    // In CD mode the disc is named once the window has been painted: the test goes on from
    // there, as a user would.
    QElapsedTimer waited;
    waited.start();
    // Waits at most 20 s, and each pass waits up to 50 ms for events.
    while (m_form->IsDiscLoadWaiting() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(m_form->IsDiscLoadWaiting()) << "the disc was never loaded";
}

void FormFixture::Finish()
{
    if (m_form && m_form->isVisible())
        m_form->close();
    // The dialogs were created with the form, so they are destroyed before it.
    m_version.reset();
    m_option.reset();
    m_form.reset();
}

void FormFixture::WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string FormFixture::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
