#pragma once

// Answers every dialog without showing it while the session ends (logout, shutdown, Ctrl+C):
// nobody is there to answer, and the session manager will not wait.

#include "platform/ui/dialogprovider.h"

namespace platform {

// Every question gets its safe default (OK where it is the only button, else Cancel, No or
// Abort: nothing is overwritten or deleted that the user did not confirm); a save dialog takes
// the name it proposes; open and folder dialogs are cancelled. Each answer is told on stderr.
class TSessionEndAnswerer : public DialogProvider
{
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<FileDialogResult> SaveFile(const FileDialogOptions& options) override;
};

} // namespace platform
