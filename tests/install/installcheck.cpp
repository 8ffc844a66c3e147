#include "tests/install/installcheck.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <sys/wait.h>

namespace installcheck {

namespace fs = std::filesystem;

CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp"))
        + "/ruvobox-install-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::set<std::string> ExpectedEntries()
{
    std::set<std::string> entries = {
        "usr/bin/ruvobox",
        "usr/lib/ruvobox/Ruvobox",
        "usr/lib/ruvobox/RuvoTrax",
        "usr/lib/ruvobox/RuvoMeta",
        "usr/lib/ruvobox/MyZazeJacket.jpg",
        "usr/lib/ruvobox/ruvobox.png",
        "usr/lib/ruvobox/Ruvobox.mht",
        "usr/lib/ruvobox/jacket/",
        "usr/share/applications/ruvobox.desktop",
        "usr/share/metainfo/org.ruvobox.Ruvobox.metainfo.xml",
        "usr/share/man/man1/ruvobox.1.gz",
        "usr/share/man/man1/ruvotrax.1.gz",
        "usr/share/man/man1/ruvometa.1.gz",
        "usr/share/doc/ruvobox/copyright",
        "usr/share/doc/ruvobox/changelog.gz",
    };
    for (int size : kIconSizes) {
        const std::string side = std::to_string(size);
        entries.insert("usr/share/icons/hicolor/" + side + "x" + side + "/apps/ruvobox.png");
    }
    return entries;
}

std::set<std::string> EntriesUnder(const fs::path& root)
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink() || !it->is_directory())
            entries.insert(relative);
        else if (fs::is_empty(it->path()))
            entries.insert(relative + "/");
    }
    return entries;
}

std::string Joined(const std::set<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

} // namespace installcheck
