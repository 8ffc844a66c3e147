#pragma once

// Every message box and question the system shows goes through a DialogProvider, so the GUI
// shows real dialogs and tests answer them from a script. Texts are ANSI (CP932).

#include <string>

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
};

// The provider of this process. Without an installed one, message boxes are answered by the
// first button (OK / Yes / Abort / Retry) and written to standard error.
DialogProvider& CurrentDialogProvider();
void InstallDialogProvider(DialogProvider* provider);

} // namespace platform
