#pragma once

// Play-time texts of the playlist and the transport: "mm:ss" / "mmm:ss" / "h:mm:ss".

#include <string>
#include <string_view>

// Seconds of "m:s" or "h:m:s"; 0 without a colon. A part that is not a number counts as 0.
int ParseTimeText(std::string_view text);

// Whole minutes and the remaining seconds, "%.02d:%.02d", or "%.03d:%.02d" when longForm is set.
std::string FormatMinSec(int seconds, bool longForm);
