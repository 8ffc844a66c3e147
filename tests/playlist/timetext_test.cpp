#include "ruvobox/playlist/timetext.h"

#include <gtest/gtest.h>

TEST(TimeText, ParsesMinutesSecondsAndHours)
{
    struct Case
    {
        const char* text;
        int seconds;
    } const cases[] = {
        { "003:25", 205 },
        { "03:25", 205 },
        { "1:02:03", 3723 },
        { "000:00", 0 },
        { "", 0 },
        { "125", 0 }, // no colon
        { "ab:10", 10 }, // a part that is not a number counts as 0
        { "1:2:3:4", 0 },
        { " 2 : 05 ", 125 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.seconds, ParseTimeText(c.text));
    }
}

TEST(TimeText, FormatsShortAndLongMinutes)
{
    EXPECT_EQ("03:25", FormatMinSec(205, false));
    EXPECT_EQ("003:25", FormatMinSec(205, true));
    EXPECT_EQ("000:00", FormatMinSec(0, true));
    EXPECT_EQ("125:00", FormatMinSec(7500, false));
    EXPECT_EQ("1000:01", FormatMinSec(60001, true));
}
