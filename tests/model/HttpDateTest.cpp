// Header date texts in the forms servers send.
#include "model/mn_HttpDate.h"

#include <gtest/gtest.h>

namespace {
// Time parts left out mean midnight, so at(1994, 11, 6) is the plain day.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s);
}
} // namespace

TEST(HttpDate, RFC822Table)
{
    // The parser takes the date off the text it is given, and rest is what must remain. A zone is
    // left there and not applied: "10:00:00 +0300" stays 10:00. Short years split at 50, so 49 is
    // 2049, 50 is 1950 and 094 is 1994. A day "xx" becomes 1 and minutes "xx" become 0, but
    // numbers out of range, as in 31 Feb, 25:00 or 10:60, fail the whole date.
    struct Row {
        const char* in;
        bool ok;
        TDateTime dt;
        const char* rest;
    } rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, at(1994, 11, 6, 8, 49, 37), "GMT"},
        {"  sun,06 nov 1994 08:49:37 GMT  ", true, at(1994, 11, 6, 8, 49, 37), "GMT"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, at(1994, 11, 6, 8, 49, 37), "GMT"},
        {"Sun Nov  6 08:49:37 1994", true, at(1994, 11, 6, 8, 49, 37), ""},
        {"Sun, 06 Nov 49 01:02 PM GMT", true, at(2049, 11, 6, 13, 2, 0), ""},
        {"06 Nov 50 12:30 am", true, at(1950, 11, 6, 0, 30, 0), ""},
        {"06 Nov 2020 12:30 PM", true, at(2020, 11, 6, 12, 30, 0), ""},
        {"06 Nov 094 10:00:00 +0300", true, at(1994, 11, 6, 10, 0, 0), "+0300"},
        {"6 Nov 1994 08.49.37 MSK", true, at(1994, 11, 6, 8, 49, 37), "MSK"},
        {"Nov 6 1994", true, at(1994, 11, 6), ""},
        {"xx Nov 1994 10:00", true, at(1994, 11, 1, 10, 0, 0), ""},
        {"06 Nov 1994 10:xx", true, at(1994, 11, 6, 10, 0, 0), ""},
        {"1 Okt 2023 10:00", true, at(2023, 10, 1, 10, 0, 0), ""},
        {"1 fév 2023", true, at(2023, 2, 1), ""},
        {"1 AOÛT 2023", true, at(2023, 8, 1), ""},
        {"1 June 2023", true, at(2023, 6, 1), ""},
        {"1 Dbre 2023", true, at(2023, 12, 1), ""},
        {"1 Avg 2023", true, at(2023, 8, 1), ""},
        {"", false, 0, nullptr},
        {"   ", false, 0, nullptr},
        {"Sun,", false, 0, nullptr},
        {"06 Foo 1994 10:00", false, 0, nullptr},
        {"06 Nov abc def", false, 0, nullptr},
        {"31 Feb 2020", false, 0, nullptr},
        {"06 Nov 1994 25:00", false, 0, nullptr},
        {"06 Nov 1994 10:60", false, 0, nullptr},
        {"06 Nov 0", false, 0, nullptr},
        {"06 Nov 99999999999", false, 0, nullptr},
    };
    for (const Row& r : rows) {
        QString text = QString::fromUtf8(r.in);
        // Starting from -1 shows that a failed parse sets the result to 0 instead of leaving it
        // alone.
        TDateTime dt = -1;
        EXPECT_EQ(ParseRFC822Date(text, dt), r.ok) << r.in;
        EXPECT_EQ(dt, r.dt) << r.in;
        // The text left after a failure is not pinned down; those rows hold nullptr, which must
        // not be compared.
        if (r.ok) {
            EXPECT_EQ(text, QString::fromUtf8(r.rest)) << r.in;
        }
    }
}

TEST(HttpDate, HTTPDateTable)
{
    // A failure is a returned 0 here. The full weekday name makes a two-digit year count: "Sunday,
    // 06 Nov 94" is 1994 even without dashes, while "Sun, 06 Nov 94" falls back to the current
    // year. An unreadable time gives midnight, but 24:00:00 rejects the date.
    struct Row {
        const char* in;
        TDateTime dt;
    } rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"SUNDAY, 06-NOV-94 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"Sunday, 06-Nov-49 08:49:37 GMT", at(2049, 11, 6, 8, 49, 37)},
        {"Sunday, 06 Nov 94 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37 1994", at(1994, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 1994 08:49:37", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 GMT; length=1234", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 November 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        // A short year outside the RFC 850 form, or none, is the current year.
        {"Sun, 06 Nov 94 08:49:37 GMT", at(2025, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37", at(2025, 11, 6, 8, 49, 37)},
        {"Sun, xx Nov 1994 aa:bb:cc GMT", at(1994, 11, 1)},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", 0},
        {"Sun, 06 CTN 1994 08:49:37 GMT", 0},
        {"Sun, 31 Feb 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 24:00:00 GMT", 0},
        {"Sunday, 06-Nov-94", at(1994, 11, 6)},
        {"Sunday", 0},
        {"Sun", 0},
        {"", 0},
        {";", 0},
        {"Sun,", 0},
        {"Sund-", 0},
    };
    // The current year is passed in as 2025, so rows without a usable year do not depend on the
    // day of the run.
    for (const Row& r : rows)
        EXPECT_EQ(ParseHTTPDate(QString::fromUtf8(r.in), 2025), r.dt) << r.in;
}
