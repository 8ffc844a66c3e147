#pragma once

// The context-menu commands of the local CD database ("補助操作"), as operations that the
// main window's menu items call with the window state and settings they need.

#include <string>
#include <string_view>

#include "common/cdtrack.h"

// "CD情報をローカルに保存": in CD mode, with a disc key and at least one track, writes the
// current disc under its key. dbPath is LocalDbPath of the current "lcddbpath" setting;
// dateText the DateTimeText of the program's formats at this moment. Does nothing otherwise
// (after the tray was opened the key is empty while the record still holds the last disc).
// Returns whether the entry was written; TLocalDbWriteError passes on to the error report.
bool CD2Click(bool cdMode, std::string_view discKey, const TLocalCDDB& currentDisc,
    const std::string& dbPath, std::string_view dateText);

// "ローカルCDDBをすべてクリア": asks for confirmation through the dialog provider, then moves
// the database aside (ClearLocalDb). Returns whether the database was moved.
bool CDDB1Click(const std::string& dbPath);
