#include "platform/ui/sessionendanswerer.h"

#include <cstdio>

#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace platform {
namespace {

    void Tell(const std::string& what)
    {
        std::fprintf(stderr, "Ruvobox: the session is ending: %s\n", AnsiToUtf8(what).c_str());
        std::fflush(stderr);
    }

    std::string OneLine(std::string text)
    {
        for (char& c : text) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        return text;
    }

} // namespace

int TSessionEndAnswerer::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    int answer = kIdOk;
    const char* name = "OK";
    switch (flags & kMbButtonMask) {
    case kMbOkCancel:
    case kMbRetryCancel:
    case kMbYesNoCancel:
        answer = kIdCancel;
        name = "Cancel";
        break;
    case kMbYesNo:
        answer = kIdNo;
        name = "No";
        break;
    case kMbAbortRetryIgnore:
        answer = kIdAbort;
        name = "Abort";
        break;
    default:
        break;
    }
    Tell("\"" + OneLine(caption) + ": " + OneLine(text) + "\" answered " + name);
    return answer;
}

std::optional<FileDialogResult> TSessionEndAnswerer::SaveFile(const FileDialogOptions& options)
{
    if (options.fileName.empty()) {
        Tell("\"" + OneLine(options.title) + "\" cancelled (no name was proposed)");
        return std::nullopt;
    }
    FileDialogResult result;
    result.files.push_back(JoinPath(options.initialFolder, options.fileName));
    result.filterIndex = options.filterIndex;
    Tell("\"" + OneLine(options.title) + "\" saved as " + result.files.front());
    return result;
}

} // namespace platform
