#pragma once

// The GUI's dialog provider: Qt message boxes and file, folder and picture dialogs, modal
// over the active window. ANSI texts are converted at this edge.

#include <QString>

#include "platform/ui/dialogprovider.h"

class QWidget;

namespace platform {

class QtDialogProvider : public DialogProvider
{
public:
    // title: the application's title, used where a caption is empty.
    explicit QtDialogProvider(std::string title = {});

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<FileDialogResult> OpenFile(const FileDialogOptions& options) override;
    std::optional<FileDialogResult> SaveFile(const FileDialogOptions& options) override;
    std::optional<FileDialogResult> OpenPicture(const FileDialogOptions& options) override;
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& status,
        const std::string& initialFolder) override;

private:
    std::optional<FileDialogResult> RunFileDialog(
        const FileDialogOptions& options, bool save, bool preview);
    std::string m_title;
};

// Turns a "Description|pattern|..." filter into Qt's "Description (pattern);;..." list.
QStringList QtFilterList(const std::string& ansiFilter);

} // namespace platform
