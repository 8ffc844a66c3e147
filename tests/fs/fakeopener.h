#pragma once

// A test fixture that puts a stand-in "xdg-open" first on PATH. The stand-in writes the
// arguments it was started with, one per line (preceded by their count when asked), to a file
// that Opened() waits for.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tempfolder.h"

class FakeOpenerTest : public ::testing::Test
{
protected:
    explicit FakeOpenerTest(bool recordCount = false)
        : m_recordCount(recordCount)
    {
    }

    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        std::string script = m_bin.Path() + "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' " << (m_recordCount ? "\"$#\" " : "")
                              << "\"$@\" > \"" << m_bin.Path() << "opened.tmp\"\nmv \""
                              << m_bin.Path() << "opened.tmp\" \"" << m_bin.Path() << "opened\"\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (m_bin.Path() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_savedPath.c_str(), 1); }

    // What the stand-in recorded; empty when it did not run within five seconds.
    std::string Opened()
    {
        std::string text;
        for (int i = 0; i < 500 && text.empty(); ++i) {
            std::ifstream in(m_bin.Path() + "opened", std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (text.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    TempFolder m_bin;
    std::string m_savedPath;

private:
    bool m_recordCount;
};
