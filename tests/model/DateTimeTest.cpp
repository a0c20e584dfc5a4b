/*
 * Checks the conversions between calendar fields and a TDateTime, a day count whose fraction is
 * the time of day, together with weekday numbering, validity and formatting.
 */
#include "model/mn_DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodeDecodeKnownValues)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // Noon is half a day, so 2024-03-01 12:00 is day 45352 counted from 1899-12-30, plus 0.5.
    EXPECT_EQ(EncodeDateTime(2024, 3, 1, 12, 0, 0), 45352.5);
    const TDecodedDateTime d = DecodeDateTime(45352.5);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 12);
}

TEST(DateTime, RoundedDecodeKeepsDayAndTimeTogether)
{
    // 10:29:59.9999 is 10:30:00.000; 23:59:59.9999 is midnight of the next day.
    const TDateTime almost1030 = EncodeDate(2024, 3, 13) + 10.5 / 24.0 - 0.0001 / 86400.0;
    const TDecodedDateTime a = DecodeDateTime(almost1030);
    EXPECT_EQ(a.hour, 10);
    EXPECT_EQ(a.minute, 30);
    EXPECT_EQ(a.second, 0);
    const TDateTime almostMidnight = EncodeDate(2024, 3, 13) + 1.0 - 0.0001 / 86400.0;
    const TDecodedDateTime b = DecodeDateTime(almostMidnight);
    EXPECT_EQ(b.day, 14);
    EXPECT_EQ(b.hour, 0);
    EXPECT_EQ(DayNumber(almostMidnight), int64_t(EncodeDate(2024, 3, 14)));
}

TEST(DateTime, WeekDays)
{
    // 2024-03-13 was a Wednesday.
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 13)), 3);
    // DayOfTheWeek runs from Monday 1 to Sunday 7, while DayOfWeek starts with Sunday as 1, so the
    // same Wednesday is 3 in one and 4 in the other.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 13)), 4);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 17)), 7);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 17)), 1);
}

TEST(DateTime, RejectsNonFiniteAndOutOfRange)
{
    EXPECT_FALSE(IsValidDateTime(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(IsValidDateTime(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(IsValidDateTime(1e12));
    EXPECT_TRUE(IsValidDateTime(45352.5));
    // NaN has no calendar fields to print, so the result is an empty string.
    EXPECT_EQ(FormatDateTime("dd.MM.yyyy", std::numeric_limits<double>::quiet_NaN()), QString());
    EXPECT_EQ(FormatDateTime("dd.MM.yyyy HH:mm:ss", 45352.5), QString("01.03.2024 12:00:00"));
}
