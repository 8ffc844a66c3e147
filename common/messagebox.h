#pragma once

// Message boxes and OK/Cancel questions, shown through the process's DialogProvider.

#include <string_view>

#include "platform/ui/dialogprovider.h"

// Shows a modal box with the text, caption and flags (buttons | icon); returns the button.
int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags);
// An OK/Cancel box with the information icon; true unless the answer is Cancel.
bool ConfirmOkCancel(std::string_view text, std::string_view caption);
