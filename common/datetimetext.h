#pragma once

// The program-wide date and time formats and the formatting of a local date and time with
// them. The main window owns one TDateTimeFormats; the parts that write dates ("date" of the
// local CD database, the settings, playlist names) are handed it. The playlist save switches
// ShortDate to "yyyymmdd" for the rest of the run, and later texts follow.

#include <string>
#include <string_view>

struct TDateTimeFormats
{
    std::string ShortDate = "yyyy/mm/dd";
    std::string LongTime = "hh:nn:ss";
};

// A local date and time, as the clock on the wall shows it.
struct TLocalDateTime
{
    int Year = 1899;
    int Month = 12; // 1-12
    int Day = 30; // 1-31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// The current local date and time.
TLocalDateTime LocalNow();

// Formats time with a pattern of these tokens (letters in either case): yyyy, yy, m, mm, d,
// dd, h, hh, n, nn (minutes; m and mm too when they follow an hour token), s, ss, z, zz, zzz
// (milliseconds in at least 1, 2, 3 digits); text in double or single quotes is copied
// without them; every other character is copied as it is.
std::string FormatDateTime(std::string_view pattern, const TLocalDateTime& time);

// The short date and the long time, separated by one space ("2009/05/10 12:34:56").
std::string DateTimeText(const TDateTimeFormats& formats, const TLocalDateTime& time);
