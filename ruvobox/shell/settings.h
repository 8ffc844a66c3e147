#pragma once

// Pieces of the settings file that do not need the window: the screen keys and the storing
// of paths relative to the program's folder; and the values the save writes.

#include <string>
#include <string_view>
#include <vector>

#include "ruvobox/shell/mainwindow.h"

// "playlist", "songinif", "systeminif"; anything else (a missing key too) is the jacket screen.
TScreen ScreenFromKey(std::string_view key);
// The stored key: "playlist", "songinif", "systeminif" or "default".
const char* ScreenKey(TScreen screen);
// path without the program's folder in front, when it begins with it (folder ends with "/").
std::string StoredPath(const std::string& path, const std::string& programFolder);
// A yes/no setting as read: true exactly for "true" in any case; an empty or missing value
// gives missingValue.
bool ReadYesNo(const std::string& value, bool missingValue);

// One value of the settings file.
struct TSettingValue
{
    const char* section;
    const char* key;
    std::string value;
};
// The values SaveSettings stores after the "date" probe, in the order they are written: the
// window's place and screen, then the options dialog's controls (left out without the dialog).
std::vector<TSettingValue> SettingsToSave(const TForm1& form);
