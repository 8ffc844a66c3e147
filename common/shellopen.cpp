#include "common/shellopen.h"

#include <string>

#include "platform/fs/fs.h"
#include "platform/shell/shell.h"

int ShellOpenDocument(std::string_view path, int showCommand)
{
    // The window state is the opened program's own business on the desktop.
    (void)showCommand;
    // The path goes to the opener as one argument, so quotes a caller put round it (for a
    // command line) are not part of the name.
    std::string document(path);
    if (document.size() >= 2 && document.front() == '"' && document.back() == '"')
        document = document.substr(1, document.size() - 2);
    if (document.empty() || platform::IsDrivePath(document))
        return platform::kOpenFileNotFound;
    std::string full = platform::ExpandPath(document, platform::ProgramFolder());
    if (!platform::FileExists(full) && !platform::FolderExists(full))
        return platform::kOpenFileNotFound;
    return platform::OpenWithDesktop(full);
}

void OpenUrl(std::string_view url)
{
    // An argument that begins with "-" would be read as an option of the opener.
    if (url.empty() || url.front() == '-')
        return;
    platform::OpenWithDesktop(url);
}
