#pragma once

// What the installation tests share: running a command, a temporary folder that goes away, and
// the files an installation of Ruvobox holds.

#include <filesystem>
#include <set>
#include <string>

namespace installcheck {

struct CommandResult
{
    int status = -1; // the exit status; -1 when the command did not end normally
    std::string output;
};

// Runs a command line through /bin/sh and collects its standard output.
CommandResult RunCommand(const std::string& commandLine);

// A word for the shell: text in single quotes.
std::string Quoted(const std::string& text);

// A new empty folder under $TMPDIR (/tmp without it), removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every file and link of an installation under /usr, relative to the root ("usr/bin/ruvobox"),
// and every folder that holds nothing, with a trailing "/".
std::set<std::string> ExpectedEntries();

// The same list of what is under root.
std::set<std::string> EntriesUnder(const std::filesystem::path& root);

// "a, b, c": for messages.
std::string Joined(const std::set<std::string>& entries);

// The sizes of the program icon in the icon theme.
inline constexpr int kIconSizes[] = { 16, 32, 48, 64, 128, 256 };

} // namespace installcheck
