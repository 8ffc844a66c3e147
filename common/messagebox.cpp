#include "common/messagebox.h"

#include <string>

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags)
{
    return platform::CurrentDialogProvider().MessageBox(std::string(text), std::string(caption), flags);
}

bool ConfirmOkCancel(std::string_view text, std::string_view caption)
{
    return ShowMessageBox(text, caption, platform::kMbOkCancel | platform::kMbIconInformation)
        != platform::kIdCancel;
}
