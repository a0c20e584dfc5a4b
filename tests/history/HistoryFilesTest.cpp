// History file names, "last.txt", the content check of a reply and the one member taken out of a
// downloaded zip (zips made here with libzip).
#include "HistoryServerSim.h"
#include "model/mn_HistoryFiles.h"

#include <gtest/gtest.h>

namespace {
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0)
{
    // Seconds are fixed at zero; a row that needs them calls EncodeDateTime itself.
    return EncodeDateTime(y, mo, d, h, mi, 0);
}
} // namespace

// A failed parse must still write its results: day, kind and dt become 0 and complete becomes
// false.
TEST(HistoryNames, FileNameToDateTimeTable)
{
    struct Case {
        const char* name;
        bool ok;
        // Days count from 2001-01-03 as day 0, so 1 March 2022 is 44621 - 36894 = 7727. The kind
        // follows the start time: 1 for 0000, 2 for 0600, 4 for 1900, and 8 for a name without
        // times.
        int day, kind;
        // The end time in the name, or midnight of that day when the name has no times.
        TDateTime dt;
        // True when a part-day file reaches the end of its block, as 0600-1900 does and 0600-1012
        // does not. Whole-day names give false.
        bool complete;
    } cases[] = {
        {"010322-0600-1900.zip", true, 7727, 2, At(2022, 3, 1, 19, 0), true},
        {"010322-1900-2145tr.xpo", true, 7727, 4, At(2022, 3, 1, 21, 45), false},
        {"010322.zip", true, 7727, 8, At(2022, 3, 1), false},
        {"010322tr.xpo", true, 7727, 8, At(2022, 3, 1), false},
        {"010322-0000-0600.zip", true, 7727, 1, At(2022, 3, 1, 6, 0), true},
        {"010322-0000-0412.zip", true, 7727, 1, At(2022, 3, 1, 4, 12), false},
        {"010322-0600-1012.zip", true, 7727, 2, At(2022, 3, 1, 10, 12), false},
        {"010322.zipx", false, 0, 0, 0, false}, // 11 characters
        {"01032", false, 0, 0, 0, false},
        {"020101.zip", false, 0, 0, 0, false}, // before 2001-01-03
        {"310222.zip", false, 0, 0, 0, false}, // no such date
        {"010322x0600-1900.zip", false, 0, 0, 0, false},
        {"010322-0600-2561.zip", false, 0, 0, 0, false},
        {"ab0322.zip", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Start values that no rejected row expects, so a parser that returns early without
        // writing its outputs fails here.
        int day = -1, kind = -1;
        TDateTime dt = -1;
        bool complete = true;
        EXPECT_EQ(DHSFileNameToDateTime(QString::fromLatin1(c.name), day, kind, dt, complete), c.ok) << c.name;
        EXPECT_EQ(day, c.day) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // The tolerance is about 0.09 ms, enough for floating-point rounding but far below one
        // minute.
        EXPECT_NEAR(dt, c.dt, 1e-9) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

// The end time is limited to the block: kind 1 at 07:00 gives 0600, kind 2 at 19:01 gives 1900. A
// time before the block starts gives an empty name, while exactly 06:00 gives 0600-0600. Kind 3 is
// not a single block and gives nothing.
TEST(HistoryNames, DateTimeToFileNameTable)
{
    struct Case {
        int kind;
        TDateTime dt;
        const char* name;
    } cases[] = {
        {2, At(2022, 3, 1, 5, 30), ""},
        {1, At(2022, 3, 1, 7, 0), "010322-0000-0600"},
        {1, At(2022, 3, 1, 5, 30), "010322-0000-0530"},
        {2, At(2022, 3, 1, 6, 0), "010322-0600-0600"},
        {2, At(2022, 3, 1, 19, 0), "010322-0600-1900"},
        {2, At(2022, 3, 1, 19, 1), "010322-0600-1900"},
        {4, At(2022, 3, 1, 18, 59), ""},
        {4, At(2022, 3, 1, 21, 45), "010322-1900-2145"},
        {8, At(2022, 3, 1, 12, 0), "010322"},
        {3, At(2022, 3, 1, 12, 0), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTimeToDHSFileName(c.kind, c.dt), QString::fromLatin1(c.name)) << c.kind << " " << c.name;
}

// The result is the next even minute strictly after the input: 10:00 is already on the grid yet
// moves to 10:02. Seconds do not push it further, and 23:59 rolls into the next day.
TEST(HistoryNames, SetTMMovesOntoTheTwoMinuteGrid)
{
    EXPECT_NEAR(DHSSetTM(At(2022, 3, 1, 23, 59)), At(2022, 3, 2), 1e-9);
    EXPECT_NEAR(DHSSetTM(At(2022, 3, 1, 10, 0)), At(2022, 3, 1, 10, 2), 1e-9);
    EXPECT_NEAR(DHSSetTM(At(2022, 3, 1, 10, 1)), At(2022, 3, 1, 10, 2), 1e-9);
    EXPECT_NEAR(DHSSetTM(EncodeDateTime(2022, 3, 1, 10, 1, 59)), At(2022, 3, 1, 10, 2), 1e-9);
}

// Three names are required, with CRLF, LF or CR between them and the last line end optional.
// Folder prefixes with either slash are dropped. One bad line rejects the whole body, even when
// the other two are good.
TEST(HistoryFiles, LastTxtTable)
{
    struct Case {
        QByteArray body;
        bool ok;
        const char* third;
    } cases[] = {
        {"010322-0600-1012\r\n010322-0600-1010\r\n010322-0600-1012\r\n", true, "010322-0600-1012"},
        {"010322-0600-1012\n010322-0600-1010\n010322-0600-1014", true, "010322-0600-1014"},
        {"010322-0600-1012\r010322-0600-1010\r010322-0600-1014\r", true, "010322-0600-1014"},
        {"a/010322-0600-1012\r\nb\\010322-0600-1010\r\n../../010322-0600-1014\r\n", true, "010322-0600-1014"},
        {"010322-0600-1012\r\n010322-0600-1010\r\n", false, ""},
        {"010322-0600-1012\r\n../etc/passwd\r\n010322-0600-1012\r\n", false, ""},
        {"<html>404</html>\r\n\r\n\r\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        QString names[3];
        EXPECT_EQ(ParseLastTxt(c.body, names), c.ok) << c.body.constData();
        // The array is compared only after success; its content after a failure is left open.
        if (c.ok)
            EXPECT_EQ(names[2], QString::fromLatin1(c.third));
    }
}

TEST(HistoryFiles, ContentCheckTable)
{
    // The explicit length is needed because the first byte is zero; without it the array would be
    // empty.
    const QByteArray tail("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    struct Case {
        // The extension picks the rule: a zip is judged by its first four bytes, an xpo by its
        // last fourteen. last.txt fails even with a zip's opening bytes.
        const char* name;
        QByteArray body;
        bool good;
    } cases[] = {
        {"010322.zip", QByteArray("PK\x03\x04rest", 8), true},
        {"010322.zip", QByteArray("PK\x03", 3), false},
        {"010322.zip", QByteArray(300, '<'), false}, // a 404 page
        {"010322.xpo", QByteArray("data") + tail, true},
        {"010322tr.xpo", tail, true},
        {"010322.xpo", tail.right(13), false}, // 13 bytes: too short even with the tail
        {"010322.xpo", QByteArray(40, 'x'), false},
        {"last.txt", QByteArray("PK\x03\x04", 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckHistoryContent(QString::fromLatin1(c.name), c.body), c.good) << c.name;
}

TEST(HistoryFiles, ZipMemberTable)
{
    const QByteArray text = "<TICKER>\r\nEURUSD,20220301,1000,1,1,1,1\r\n";
    const QByteArray good = MakeZipArchive({{QStringLiteral("010322.txt"), text}});
    // The member must match the requested name exactly; the same file name behind a path does not
    // count.
    const QByteArray traversal = MakeZipArchive({{QStringLiteral("../010322.txt"), text}});
    const QByteArray folder = MakeZipArchive({{QStringLiteral("sub/010322.txt"), text}});
    const QByteArray other = MakeZipArchive({{QStringLiteral("readme.txt"), text}});
    // The name is right and the content is 1048576 bytes, so only the cap of 1000 can refuse it.
    const QByteArray big = MakeZipArchive({{QStringLiteral("010322.txt"), QByteArray(1 << 20, 'x')}});
    // An empty archive here would let the cut zip row pass without testing a cut, since half of
    // nothing is also refused.
    ASSERT_FALSE(good.isEmpty());
    struct Case {
        const char* what;
        QByteArray zip;
        qint64 cap;
        bool ok;
    } cases[] = {
        {"good", good, 1 << 20, true},
        {"../ member", traversal, 1 << 20, false},
        {"member in a folder", folder, 1 << 20, false},
        {"member missing", other, 1 << 20, false},
        {"oversize", big, 1000, false},
        {"not a zip", QByteArray("<html>not found</html>"), 1 << 20, false},
        {"cut zip", good.left(good.size() / 2), 1 << 20, false},
        {"empty", QByteArray(), 1 << 20, false},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so an error text left by an earlier row cannot satisfy the check
        // below.
        QByteArray out;
        QString err;
        EXPECT_EQ(ExtractZipMember(c.zip, QStringLiteral("010322.txt"), c.cap, out, err), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(out, text);
        else
            EXPECT_FALSE(err.isEmpty()) << c.what;
    }
}
