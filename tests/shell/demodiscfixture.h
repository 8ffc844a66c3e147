#pragma once

// The form fixture with the demo disc in a virtual drive D: and a real RuvoTrax in the program
// folder; the helper programs the window starts see the same drive. The test program is built
// with RUVOTRAX_PATH and DEMODISC_DIR.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "guitestapp.h"
#include "platform/drives/drives.h"

class DemoDiscFixture : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        m_disc = (m_root / "drive").string();
        std::filesystem::create_directories(m_disc);
        for (const char* name : { "demo.cue", "demo.bin" })
            std::filesystem::copy_file(std::string(DEMODISC_DIR) + "/" + name, m_disc + "/" + name);
        std::filesystem::copy_file(RUVOTRAX_PATH, ProgramFolder() + "RuvoTrax");
        ::setenv("RUVOBOX_VIRTUAL_CD", m_disc.c_str(), 1);
        ::setenv("RUVOBOX_REAL_CD", "0", 1);
        ::setenv("TMPDIR", TempFolder().c_str(), 1);
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ m_disc }, 'D'));
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        platform::InstallDriveTable(nullptr);
        ::unsetenv("RUVOBOX_VIRTUAL_CD");
        ::unsetenv("TMPDIR");
    }

    std::string m_disc; // the virtual drive's folder
};
