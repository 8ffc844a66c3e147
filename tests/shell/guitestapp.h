#pragma once

// The test program's application object and the form fixture shared by the GUI tests: a
// program folder in a temporary folder, a manual clock, scripted dialogs, and a main window
// whose player and drive hooks the test sets.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dispatcher/manualdispatcher.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/dialogs/version.h"
#include "ruvobox/shell/mainwindow.h"

// The one application object of the test program (the jukebox's own, with the error report).
void EnsureTestApplication();

// UTF-8 literal to ANSI, for comparing with the window's texts.
std::string Ansi(const char* utf8);

class TTestForm1 : public TForm1
{
public:
    explicit TTestForm1(TFormEnvironment env)
        : TForm1(std::move(env))
    {
    }
    TPlayState PlayerState = TPlayState::Stopped;
    bool UseRealPlayer = false; // ask the player component instead of PlayerState
    int UnregisterCalls = 0;
    int LoadDiscCalls = 0;

protected:
    TPlayState PlayerStateOfCurrentMode() override
    {
        return UseRealPlayer ? TForm1::PlayerStateOfCurrentMode() : PlayerState;
    }
    void UnregisterAutoPlay() override { ++UnregisterCalls; }
    void LoadDisc() override
    {
        ++LoadDiscCalls;
        TForm1::LoadDisc();
    }
};

class FormFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the three forms as the program entry does and shows the main window.
    void Start(bool show = true);
    // Closes and destroys the forms.
    void Finish();

    // Host paths (the file system's bytes); the window holds them as HostPathToAnsi gives them.
    std::string ProgramFolder() const { return m_program.string() + "/"; }
    std::string ExePath() const { return ProgramFolder() + "Ruvobox"; }
    std::string SettingsPath() const { return ProgramFolder() + "Ruvobox.ini"; }
    std::string TempFolder() const { return m_temp.string() + "/"; }
    static void WriteFile(const std::string& path, const std::string& content);
    static std::string ReadFile(const std::string& path);

    std::string m_programName = "prog"; // the program folder's name (host bytes), set before SetUp
    std::filesystem::path m_root;
    std::filesystem::path m_program;
    std::filesystem::path m_temp;
    std::unique_ptr<platform::ManualDispatcher> m_clock;
    platform::ScriptedAnswerer m_dialogs;
    std::unique_ptr<TTestForm1> m_form;
    std::unique_ptr<TfrmOption> m_option;
    std::unique_ptr<TfrmVersion> m_version;
    std::vector<std::string> m_drives { "D:\\" };
    bool m_installed = false; // the window takes itself for an installed copy
};
