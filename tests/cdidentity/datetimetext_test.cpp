#include "common/datetimetext.h"

#include <gtest/gtest.h>

namespace {

const TLocalDateTime kTime { 2009, 5, 10, 8, 4, 6, 7 };

TEST(FormatDateTime, Tokens)
{
    struct Case
    {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        { "yyyy/mm/dd", "2009/05/10" },
        { "yyyymmdd", "20090510" },
        { "hh:nn:ss", "08:04:06" },
        { "yy-m-d h:n:s", "09-5-10 8:4:6" },
        { "YYYY/MM/DD", "2009/05/10" },
        { "zzz z", "007 7" },
        { "yyyymmddhhnnsszzz", "20090510080406007" },
        // After an hour token "m" is the minute, and "zz" gives at least two digits.
        { "yyyymmddhhmmsszz", "2009051008040607" },
        { "hh:mm:ss", "08:04:06" },
        { "h:m mm", "8:4 05" },
        { "mm/dd hh 'x' mm", "05/10 08 x 04" },
        { "'mm'\"dd\" mm", "mmdd 05" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(c.pattern, kTime), c.expected);
    }
}

TEST(DateTimeText, FollowsTheProgramWideShortDateFormat)
{
    TDateTimeFormats formats;
    EXPECT_EQ(DateTimeText(formats, kTime), "2009/05/10 08:04:06");
    formats.ShortDate = "yyyymmdd"; // once a playlist was offered for saving
    EXPECT_EQ(DateTimeText(formats, kTime), "20090510 08:04:06");
}

} // namespace
