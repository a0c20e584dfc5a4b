/*
 * Checks the text, number, version, process and window helpers, largely through tables that pair
 * an input with the exact result expected. The edge rows carry the contract: they show which
 * helpers answer bad input with a fixed value and which throw. Two tests go beyond plain calls:
 * one puts a fake process layer into a context and reads back its calls and the log, the other
 * starts a real child process and ends it through the same object.
 */
#include "model/Utf8.h"
#include "model/mn_Tools.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Fields count from 1, and the last one runs to the end of the text. An empty field and one that
// does not exist both come back as empty text, so a caller cannot tell them apart.
TEST(Tools, RecordFields)
{
    struct Case {
        const char* text;
        int n;
        const char* field;
    };
    const Case cases[] = {
        {"EUR^0^0^0^Евро^4", 5, "Евро"},
        {"EUR^0^0^0^Евро^4", 6, "4"},
        {"EUR^0^0^0^Евро^4", 7, ""},
        {"a^b^c", 1, "a"},
        {"a^b^c", 3, "c"},
        {"a^b^c", 4, ""},
        {"a^^c", 2, ""},
        {"a^", 2, ""},
        {"a", 1, "a"},
        {"a", 2, ""},
        {"", 1, ""},
        {"a^b", 0, ""},
        {"a^b", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GIP(QString::fromUtf8(c.text), c.n), QString::fromUtf8(c.field)) << c.text << " field " << c.n;
    EXPECT_EQ(Giz("a;;b;;c", 2, ";;"), "b");
    EXPECT_EQ(Giz("a^b", 1, ""), "");
}

TEST(Tools, RecordsLongerThan32767CharactersWork)
{
    // 70000 does not fit in 16 bits, so a narrow index would wrap. Positions count from 1: the
    // first separator is at 70001, the second at 70001 + 70001 = 140002, and the tail starts at
    // 140003.
    const QString big(70000, 'x');
    const QString record = big + "^" + big + "^tail";
    EXPECT_EQ(GIP(record, 2).size(), 70000);
    EXPECT_EQ(GIP(record, 3), "tail");
    EXPECT_EQ(PosFrom(1, record, "tail"), 140003);
    EXPECT_EQ(PosFrom(70000, record, "^"), 70001);
    EXPECT_EQ(PosFrom(70002, record, "^"), 140002);
}

TEST(Tools, PosFrom)
{
    EXPECT_EQ(PosFrom(1, "abcabc", "bc"), 2);
    EXPECT_EQ(PosFrom(3, "abcabc", "bc"), 5);
    EXPECT_EQ(PosFrom(6, "abcabc", "bc"), 0);
    EXPECT_EQ(PosFrom(7, "abcabc", "c"), 0);
    EXPECT_EQ(PosFrom(0, "abc", "a"), 1);
    EXPECT_EQ(PosFrom(1, "abc", ""), 0);
}

TEST(Tools, s2fAcceptsBothSeparatorsAndRaisesOnBadText)
{
    EXPECT_FLOAT_EQ(s2f("1,5"), 1.5f);
    EXPECT_FLOAT_EQ(s2f("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(s2f(""), 0.0f);
    EXPECT_FLOAT_EQ(s2f("-0,25"), -0.25f);
    EXPECT_FLOAT_EQ(s2f(" 2.5 "), 2.5f);
    try {
        s2f("abc");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith("s2f: abc ")) << e.what();
    }
    // At most one separator is accepted, and no grouping; 1e39 is well formed but exceeds the
    // largest float, about 3.4e38.
    for (const char* bad : {"1,5,5", "1.5,5", "nan", "inf", "1e39", "1 000", "1,000.5", "."})
        EXPECT_THROW(s2f(bad), EConvertError) << bad;
}

TEST(Tools, f2sRoundsHalfAwayFromZeroOnTheBinaryValue)
{
    struct Case {
        int decimals;
        float value;
        const char* text;
    };
    // Rounding looks at the stored float: 2.675f is slightly less than 2.675 and gives 2.67, while
    // 0.125f is exact and gives 0.13. A carry may add a digit, as in 9.96 to 10.0, and a result of
    // zero loses its minus sign.
    const Case cases[] = {
        {2, 1.005f, "1.00"}, // the float lies just below 1.005
        {0, 3.0f, "3"},
        {2, 0.125f, "0.13"}, // an exact tie goes away from zero
        {2, -0.125f, "-0.13"},
        {0, 2.5f, "3"},
        {0, 0.5f, "1"},
        {0, -0.5f, "-1"},
        {1, 9.96f, "10.0"},
        {2, 2.675f, "2.67"},
        {2, 99.995f, "100.00"},
        {4, 1.5f, "1.5000"},
        {2, -0.001f, "0.00"},
        {5, 1.0e-6f, "0.00000"},
        {2, 123456.78f, "123456.78"},
        {0, 16777216.0f, "16777216"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f2s(c.decimals, c.value), c.text) << c.value << " with " << c.decimals;
    EXPECT_EQ(f2s(2, std::numeric_limits<float>::max()).size(), 39 + 3);
    EXPECT_EQ(f2s(2, std::numeric_limits<float>::quiet_NaN()), "NAN");
}

TEST(Tools, SmallNumberRoutines)
{
    EXPECT_EQ(StrToIntSafe("42"), 42);
    EXPECT_EQ(StrToIntSafe(" -7 "), -7);
    EXPECT_EQ(StrToIntSafe(""), 0);
    EXPECT_EQ(StrToIntSafe("12x"), 0);
    EXPECT_EQ(StrToIntSafe("99999999999"), 0);

    // Kilobytes are rounded down, 2047 giving 1, but a single byte still shows as 1 and not 0.
    const std::pair<int64_t, const char*> kb[] = {{-5, "0"}, {0, "0"}, {1, "1"}, {1024, "1"}, {1025, "1"}, {2048, "2"},
        {2047, "1"}, {int64_t(5) << 40, "5368709120"}};
    for (const auto& [bytes, text] : kb)
        EXPECT_EQ(KBytesText(bytes), text) << bytes;

    // The upper bound is excluded, so 14 is out of range; a value outside on either side gives the
    // lower bound.
    EXPECT_EQ(InRangeOr(14, 12, 14), 12);
    EXPECT_EQ(InRangeOr(13, 12, 14), 13);
    EXPECT_EQ(InRangeOr(12, 12, 14), 12);
    EXPECT_EQ(InRangeOr(11, 12, 14), 12);

    // Here the upper bound is included, and the range is checked before the fraction is cut: 2.7
    // gives the default 1, though cut to 2 it would fit. Cutting goes towards zero, -4.5 to -4.
    EXPECT_EQ(FloatInRangeOr(0, 2, 1, 2.7), 1);
    EXPECT_EQ(FloatInRangeOr(0, 2, 1, 1.9), 1);
    EXPECT_EQ(FloatInRangeOr(0, 2, 1, 2.0), 2);
    EXPECT_EQ(FloatInRangeOr(-5, 5, 9, -4.5), -4);
    EXPECT_EQ(FloatInRangeOr(0, 2, 1, std::nan("")), 1);
    EXPECT_EQ(FloatInRangeOr(0, 2, 1, INFINITY), 1);
}

TEST(Tools, Periods)
{
    EXPECT_EQ(PeriodText(-1), QString::fromUtf8("День"));
    EXPECT_EQ(PeriodText(-2), QString::fromUtf8("Неделя"));
    EXPECT_EQ(PeriodText(-3), QString::fromUtf8("Месяц"));
    EXPECT_EQ(PeriodText(0), "1");
    EXPECT_EQ(PeriodText(-4), "1");
    EXPECT_EQ(PeriodText(15), "15");
    EXPECT_EQ(PeriodTextEn(-2), "Weekly");
    struct Case {
        const char* text;
        int period;
    };
    // Names match in both languages, whatever their case or outer spaces. The number -3 passes as
    // the code for a month, but -4, 0 and unreadable text become 1.
    const Case cases[] = {{" weekly ", -2}, {"Daily", -1}, {"MONTHLY", -3}, {"день", -1}, {"Неделя", -2}, {"месяц", -3},
        {"0", 1}, {"15", 15}, {"-4", 1}, {"-3", -3}, {"abc", 1}, {"", 1}, {" 60 ", 60}};
    for (const Case& c : cases)
        EXPECT_EQ(StrToPeriod(QString::fromUtf8(c.text)), c.period) << c.text;
}

TEST(Tools, ReplaceChar)
{
    EXPECT_EQ(ws_ReplaceChar("a-b_c", "-_", ' '), "a b c");
    EXPECT_EQ(ws_ReplaceChar("a-b_c", "-_", QChar()), "abc");
    EXPECT_EQ(ws_ReplaceChar("a-b", "", ' '), "a-b");
    EXPECT_EQ(ws_ReplaceChar("a-b", "-", '-'), "a-b");
    // A replacement that is itself listed is not replaced again.
    EXPECT_EQ(ws_ReplaceChar("a-b_c", "-_", '_'), "a_b_c");
    EXPECT_EQ(ws_ReplaceChar(QString::fromUtf8("“x” ‘y’"), QString::fromUtf8("“”‘’"), QChar()), "x y");
}

TEST(Tools, Versions)
{
    // Each part fills 16 bits with the first on top, so comparing the numbers compares the
    // versions part by part: 2022.2 is below 2022.10, which a text comparison would reverse.
    const int64_t v = VersionToInt64(2022, 2, 0, 1620);
    EXPECT_EQ(v, (int64_t(2022) << 48) + (int64_t(2) << 32) + 1620);
    EXPECT_EQ(StrToVersion64("2022.2.0.1620"), v);
    EXPECT_EQ(StrToVersion64("2022,2,0,1620"), v);
    EXPECT_EQ(StrToVersion64("2022.2,0,1620"), v);
    // One bad part, such as text, a negative number or one above 65535, makes the whole version 0.
    // An empty part counts as 0 by itself, and a fifth part is ignored.
    EXPECT_EQ(StrToVersion64("x.1"), 0);
    EXPECT_EQ(StrToVersion64("1.65536"), 0);
    EXPECT_EQ(StrToVersion64("1.-2"), 0);
    EXPECT_EQ(StrToVersion64("1..3"), VersionToInt64(1, 0, 3, 0));
    EXPECT_EQ(StrToVersion64("1.2.3.4.5"), VersionToInt64(1, 2, 3, 4));
    EXPECT_EQ(StrToVersion64(""), 0);
    EXPECT_EQ(StrToVersion64("65535.65535.65535.65535"), VersionToInt64(65535, 65535, 65535, 65535));
    EXPECT_LT(StrToVersion64("2022.2.0.1620"), StrToVersion64("2022.10.0.1"));
}

TEST(Tools, RunProgramGoesThroughTheProcessLayerWithoutAShell)
{
    TestWorkDir work;
    auto fake = std::make_unique<TFakeProcessControl>();
    // Taken before the move: the context owns the object from then on, and the test reaches it
    // through this reference.
    TFakeProcessControl& processes = *fake;
    work.Context().SetProcesses(std::move(fake));
    work.Context().LogSave = true;

    EXPECT_TRUE(RunProgram(R"("/opt/my tools/run" -x "a b" ; rm -rf /)"));
    ASSERT_EQ(processes.Calls.size(), 1u);
    EXPECT_EQ(processes.Calls[0].Program, "/opt/my tools/run");
    EXPECT_EQ(processes.Calls[0].Args, (QStringList{"-x", "a b", ";", "rm", "-rf", "/"}));

    EXPECT_FALSE(RunProgram(""));
    // The same failure is reported in two ways: RunProgram returns false and logs the error with
    // the command, RunProcess throws.
    processes.FailWith = "No such file";
    EXPECT_FALSE(RunProgram("missing"));
    EXPECT_THROW(RunProcess("missing", 1), EOSError);
    EXPECT_TRUE(QString::fromUtf8(work.Read("Log/Marrowind.log")).contains("RunProgram: No such file missing"));
}

TEST(Tools, LinuxProcessControlStartsListsAndEndsItsOwnProcesses)
{
    TLinuxProcessControl pc;
    QString error;
    qint64 pid = 0;
    EXPECT_FALSE(pc.Start("/nonexistent/program", {}, QString(), error, pid));
    EXPECT_FALSE(error.isEmpty());
    // Thirty seconds keep the child alive while it is listed and ended, and it exits by itself
    // should the test stop before End.
    ASSERT_TRUE(pc.Start("sleep", {"30"}, QString(), error, pid)) << error.toStdString();
    const auto own = pc.OwnProcesses();
    EXPECT_NE(std::find(own.begin(), own.end(), pid), own.end());
    EXPECT_FALSE(pc.End(1)); // not ours
    EXPECT_TRUE(pc.End(pid));
}

TEST(Tools, CheckSizeAndPositionKeepsTheFrameOnTheDesktop)
{
    const QRect desk(0, 0, 1920, 1080);
    struct Case {
        QRect frame;
        QRect expected;
    };
    // A frame moves only when less than 60 px of it would stay on the desktop, and then lies flush
    // with the edge it crossed: at y = 1050 just 1080 - 1050 = 30 px show, so y becomes 1080 - 600
    // = 480.
    const Case cases[] = {
        {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)}, // inside: unchanged
        {QRect(100, -700, 800, 600), QRect(100, 0, 800, 600)}, // bottom above the top
        {QRect(100, -530, 800, 600), QRect(100, -530, 800, 600)}, // 70 px visible: more than the margin
        {QRect(100, -550, 800, 600), QRect(100, 0, 800, 600)}, // 50 px visible: less than the margin
        {QRect(-900, 100, 800, 600), QRect(0, 100, 800, 600)}, // right edge left of the desktop
        {QRect(100, 1010, 800, 600), QRect(100, 1010, 800, 600)}, // top 70 px above the bottom
        {QRect(100, 1050, 800, 600), QRect(100, 480, 800, 600)}, // top 30 px above the bottom
        {QRect(100, 1100, 800, 600), QRect(100, 480, 800, 600)}, // top below the bottom
        {QRect(1900, 100, 800, 600), QRect(1120, 100, 800, 600)}, // left beyond the right
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSizeAndPosition(c.frame, desk, 60), c.expected) << c.frame.x() << "," << c.frame.y();
    // A second screen to the left: the desktop is the union.
    EXPECT_EQ(CheckSizeAndPosition(QRect(-1500, 100, 800, 600), QRect(-1920, 0, 3840, 1080), 60),
        QRect(-1500, 100, 800, 600));
    EXPECT_EQ(CheckSizeAndPosition(QRect(10, 10, 100, 50), desk, 60, true, 300, 200), QRect(10, 10, 300, 200));
    EXPECT_EQ(CheckSizeAndPosition(QRect(10, 10, 100, 50), desk, 60, false, 300, 200), QRect(10, 10, 100, 50));
}

TEST(Utf8, InvalidBytesAreReplaced)
{
    EXPECT_EQ(Utf8ToWide(QByteArray()), QString());
    EXPECT_EQ(Utf8ToWide("\xd0\x95\xd0\xb2\xd1\x80\xd0\xbe"), QString::fromUtf8("Евро"));
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
        QString("a") + QChar(0xFFFD) + "b");
    EXPECT_EQ(Utf8ToWide("a\xd0"), QString("a") + QChar(0xFFFD)); // cut in the middle of a character
    // A byte order mark is kept as a character, so a caller that does not want it has to strip it.
    EXPECT_EQ(Utf8ToWide("\xef\xbb\xbfx"), QString(QChar(0xFEFF)) + "x");
    EXPECT_TRUE(IsValidUtf8("\xd0\x95"));
    EXPECT_FALSE(IsValidUtf8("\xc0\xaf")); // overlong "/"
}
