#pragma once

// Every message box and question the system shows goes through a DialogProvider, so the GUI
// shows real dialogs and tests answer them from a script. Texts are ANSI (CP932).

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Buttons and icon of a message box, combined with "|" (the values Windows uses).
enum MessageBoxFlags : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};

constexpr unsigned kMbButtonMask = 0x0F;
constexpr unsigned kMbIconMask = 0xF0;

// Settings of a file open or save dialog. Texts are ANSI. The filter is in the
// "Description|pattern|Description|pattern" form ("Jpeg(*.jpg)|*.jpg|すべて(*.*)|*.*").
struct FileDialogOptions
{
    std::string title;
    std::string filter;
    int filterIndex = 1; // 1-based index of the filter shown first
    std::string initialFolder;
    std::string fileName; // proposed file name (may hold a folder)
    std::string defaultExt; // added to a typed name without extension (save dialog)
    bool multiSelect = false;
};

// What the user chose in a file dialog: full paths (ANSI), at least one.
struct FileDialogResult
{
    std::vector<std::string> files;
    int filterIndex = 1;
};

// The button that closed a message box (closing the box without a button gives kIdCancel
// where there is a Cancel button, kIdOk for a box with only OK).
enum DialogResult : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

class DialogProvider
{
public:
    virtual ~DialogProvider() = default;

    // Shows a modal message box and returns the DialogResult of the button pressed.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;

    // File and folder dialogs; nullopt when the user cancels. A provider that does not offer
    // them cancels every one.
    virtual std::optional<FileDialogResult> OpenFile(const FileDialogOptions& options)
    {
        (void)options;
        return std::nullopt;
    }
    virtual std::optional<FileDialogResult> SaveFile(const FileDialogOptions& options)
    {
        (void)options;
        return std::nullopt;
    }
    // A file open dialog that previews the selected picture.
    virtual std::optional<FileDialogResult> OpenPicture(const FileDialogOptions& options)
    {
        (void)options;
        return std::nullopt;
    }
    // Chooses a folder; title is the dialog's title, status a line of guidance.
    virtual std::optional<std::string> BrowseFolder(
        const std::string& title, const std::string& status, const std::string& initialFolder)
    {
        (void)title;
        (void)status;
        (void)initialFolder;
        return std::nullopt;
    }
};

// The provider of this process. Without an installed one, message boxes are answered by the
// first button (OK / Yes / Abort / Retry) and written to standard error.
DialogProvider& CurrentDialogProvider();
void InstallDialogProvider(DialogProvider* provider);

// Installs a provider for the lifetime of the object and puts the previous one back after.
class ScopedDialogProvider
{
public:
    explicit ScopedDialogProvider(DialogProvider& provider);
    ~ScopedDialogProvider();
    ScopedDialogProvider(const ScopedDialogProvider&) = delete;
    ScopedDialogProvider& operator=(const ScopedDialogProvider&) = delete;

private:
    DialogProvider* m_previous;
};

// The answer of a box closed without choosing (Escape, the close button): Cancel when the box
// has a Cancel button, No for Yes/No, OK for an OK box.
int DefaultCloseResult(unsigned flags);
// The first button of a box (OK, Yes, Abort, Retry).
int FirstButtonResult(unsigned flags);

} // namespace platform
