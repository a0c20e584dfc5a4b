/*
 * Checks settings files from raw bytes to typed values. TIniFile decodes a file, looks names up
 * without regard to case and writes changes back while leaving the other lines alone; TMVIniFile
 * adds a number beside each stored date, and TIniBatch gathers writes into one. Most tests write
 * bytes to a temporary folder, act through one object and then compare the bytes on disk or read
 * through a second object, because the first one has a cache and its own reads would not prove
 * what was stored.
 */
#include "model/mn_IniDocument.h"
#include "model/mn_IniFiles.h"
#include "support/TestWait.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {
// Each 16-bit unit goes out low byte first through shifts, so the result does not depend on the
// byte order of the machine: U+042F becomes 2F 04. The mark FF FE in front follows the same order.
QByteArray Utf16LeWithBom(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = dec(bytes); // converts now: hasError() is known after this
    return !dec.hasError();
}

// Windows-1251 bytes of "[Раздел]\r\nКлюч=Значение\r\nЦена=1,5\r\n".
const QByteArray kCp1251("[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n"
                         "\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n"
                         "\xD6\xE5\xED\xE0=1,5\r\n");
} // namespace

TEST(IniFile, ReadsFixturesInEveryEncoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString section, key, expected;
    };
    // One section under two headers, with the key spelled three ways. Key, KEY and key hold 1, 2
    // and 3, so the value read tells which line was used.
    const QString mixed = QStringLiteral("; comment=not a key\n"
                                         "Orphan=before any section\n"
                                         "[Main]\n"
                                         "Key = 1 \n"
                                         "KEY=2\n"
                                         "no equals sign here\n"
                                         "[ main ]\n"
                                         "key=3\n"
                                         "Other=4\n"
                                         "DQ=\"  spaced  \"\n"
                                         "SQ='single'\n"
                                         "Odd=\"left only\n"
                                         "Mismatch=\"a'\n"
                                         "Empty=\n"
                                         "Blank=   \n");
    // The cp1251 bytes carry no mark and are not valid UTF-8, so the encoding has to be found from
    // the contents; the UTF-16 sample and the "utf8 bom" one begin with a mark. Cyrillic names in
    // another case check that matching is not limited to ASCII letters.
    const std::vector<Case> cases = {
        {"cp1251", kCp1251, QString::fromUtf8("Раздел"), QString::fromUtf8("Ключ"), QString::fromUtf8("Значение")},
        {"cp1251 other case", kCp1251, QString::fromUtf8("РАЗДЕЛ"), QString::fromUtf8("КЛЮЧ"),
            QString::fromUtf8("Значение")},
        {"utf16le", Utf16LeWithBom(QString::fromUtf8("[Раздел]\r\nКлюч=Значение\r\n")), QString::fromUtf8("раздел"),
            QString::fromUtf8("ключ"), QString::fromUtf8("Значение")},
        {"utf8 bom", QByteArray("\xEF\xBB\xBF[S]\nK=\xD0\xAF\n"), "s", "k", QString::fromUtf8("Я")},
        {"first duplicate wins", mixed.toUtf8(), "MAIN", "key", "1"},
        {"later header of a section merges", mixed.toUtf8(), "Main", "OTHER", "4"},
        {"double quotes stripped once", mixed.toUtf8(), "Main", "DQ", "  spaced  "},
        {"single quotes stripped", mixed.toUtf8(), "Main", "SQ", "single"},
        {"one quote stays", mixed.toUtf8(), "Main", "Odd", "\"left only"},
        {"mismatched quotes stay", mixed.toUtf8(), "Main", "Mismatch", "\"a'"},
        {"empty value", mixed.toUtf8(), "Main", "Empty", ""},
        {"blank value", mixed.toUtf8(), "Main", "Blank", ""},
        {"comment is no key", mixed.toUtf8(), "Main", "; comment", "<def>"},
        {"line without = is no key", mixed.toUtf8(), "Main", "no equals sign here", "<def>"},
        {"keys before a section are not read", mixed.toUtf8(), "", "Orphan", "<def>"},
        {"trimmed names", mixed.toUtf8(), "  Main ", " Key ", "1"},
    };
    for (const Case& c : cases) {
        TestWorkDir w;
        w.Write("t.ini", c.bytes);
        TIniFile ini(w.File("t.ini"));
        // The default is a text that no fixture contains, so a key that is absent differs from one
        // with an empty value: "Empty=" must give "" and not "<def>".
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.name;
    }

    TestWorkDir w;
    w.Write("m.ini", mixed.toUtf8());
    TIniFile ini(w.File("m.ini"));
    // [Main] and [ main ] are one section, listed under its first spelling, and the key above the
    // first header does not create a section with an empty name.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main"}));
    // Keys from both headers come in file order, each once and in the spelling of its first line,
    // so KEY and key do not appear.
    EXPECT_EQ(ini.ReadSection("main"), QStringList({"Key", "Other", "DQ", "SQ", "Odd", "Mismatch", "Empty", "Blank"}));
    // An empty value still counts as an existing key.
    EXPECT_TRUE(ini.ValueExists("MAIN", "empty"));
    EXPECT_FALSE(ini.ValueExists("Main", "missing"));
    EXPECT_TRUE(ini.SectionExists("main"));
    EXPECT_FALSE(ini.SectionExists("Orphan"));
    const auto values = ini.ReadSectionValues("Main");
    ASSERT_EQ(values.size(), 8u);
    // Values are listed by the same rules as single reads: the first duplicate counts, and one
    // pair of quotes is taken off.
    EXPECT_EQ(values[0], std::make_pair(QString("Key"), QString("1")));
    EXPECT_EQ(values[2], std::make_pair(QString("DQ"), QString("  spaced  ")));
}

TEST(IniFile, WriteKeepsEveryOtherByte)
{
    TestWorkDir w;
    // The untidy parts are deliberate: an indented key with spaces around its equals sign, a line
    // that is no key, a comment leading into a section and a last line without a line end.
    const QByteArray before = "; settings\r\n"
                              "[Main]\r\n"
                              "  Lang = 0\r\n"
                              "Odd line\r\n"
                              "MainFont=Arial\r\n"
                              "\r\n"
                              "; about the grid\r\n"
                              "[QGrid]\r\n"
                              "Col1=10\r\n"
                              "tail=no newline";
    w.Write("Marrowind.ini", before);
    TIniFile ini(w.File("Marrowind.ini"));
    // Only the value changes. The indent, the spaces around the equals sign and the stored
    // spelling Lang stay, although the call says "lang".
    ini.WriteInteger("MAIN", "lang", 1);
    // The new key goes after MainFont, ahead of the blank line and the comment, which belong to
    // the section that follows.
    ini.WriteString("Main", "Skin", "Dark");
    // A section that does not exist is added at the end after a blank line. The unfinished last
    // line must first get its CR LF, or the new text would run on from it.
    ini.WriteString("Fly", "Top", "5");
    // By now [Fly] follows, so Col2 has to go in after the tail line and ahead of the blank line
    // that separates the two sections.
    ini.WriteString("QGrid", "Col2", "20");
    const QByteArray expected = "; settings\r\n"
                                "[Main]\r\n"
                                "  Lang = 1\r\n"
                                "Odd line\r\n"
                                "MainFont=Arial\r\n"
                                "Skin=Dark\r\n"
                                "\r\n"
                                "; about the grid\r\n"
                                "[QGrid]\r\n"
                                "Col1=10\r\n"
                                "tail=no newline\r\n"
                                "Col2=20\r\n"
                                "\r\n"
                                "[Fly]\r\n"
                                "Top=5\r\n";
    EXPECT_EQ(w.Read("Marrowind.ini"), expected);

    // LF-only files stay LF-only; a value that would not read back as written is quoted.
    w.Write("lf.ini", "[A]\nx=1\n# not a comment\n[B]\ny=2\n");
    TIniFile lf(w.File("lf.ini"));
    // Reading trims a bare value, so the padding survives only inside quotes.
    lf.WriteString("a", "z", "  padded ");
    // Reading takes off one pair of quotes, so a value that has its own gets a second pair around
    // it: ""quoted"" reads back as "quoted".
    lf.WriteString("A", "q", "\"quoted\"");
    // A line break inside a value would start a new line in the file. CR and LF each become a
    // space, hence the two spaces between the words.
    lf.WriteString("A", "nl", "two\r\nlines");
    // New keys go after the last key line, before the lines that lead into the next section.
    EXPECT_EQ(w.Read("lf.ini"),
        QByteArray("[A]\nx=1\nz=\"  padded \"\nq=\"\"quoted\"\"\nnl=two  lines\n# not a comment\n[B]\ny=2\n"));
    EXPECT_EQ(lf.ReadString("A", "z", ""), "  padded ");
    EXPECT_EQ(lf.ReadString("A", "q", ""), "\"quoted\"");
    // The line has no equals sign, so it is kept in the file but cannot be read as a key.
    EXPECT_EQ(lf.ReadString("A", "# not a comment", "def"), "def");

    // The file's permissions survive the rewrite.
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(w.File("lf.ini"), perms));
    lf.WriteString("A", "x", "2");
    // Qt also reports the rights of the current user as ReadUser and WriteUser. They were not part
    // of what was set, so they are masked out before the comparison.
    EXPECT_EQ(QFile::permissions(w.File("lf.ini")) & ~(QFile::ReadUser | QFile::WriteUser), perms);

    // A new file gets CR LF line ends.
    TIniFile fresh(w.File("new.ini"));
    fresh.WriteString("S", "k", "v");
    // A blank line separates a new section from the one above it; the first section of a new file
    // has nothing above it and gets none.
    fresh.WriteString("T", "k", "v");
    EXPECT_EQ(w.Read("new.ini"), QByteArray("[S]\r\nk=v\r\n\r\n[T]\r\nk=v\r\n"));
}

TEST(IniFile, DeleteAndEraseRemoveEveryCopy)
{
    TestWorkDir w;
    w.Write("t.ini", "[A]\r\nk=1\r\nK=2\r\nj=3\r\n[B]\r\nk=4\r\n[a]\r\nk=5\r\nm=6\r\n");
    TIniFile ini(w.File("t.ini"));
    // Three lines match: k and K under [A], and k under [a]. All must go at once, because the
    // first match wins on reading, and removing just that one would bring the next value to light.
    // The k of [B] stays.
    ini.DeleteKey("a", "K");
    EXPECT_FALSE(ini.ValueExists("A", "k"));
    EXPECT_EQ(w.Read("t.ini"), QByteArray("[A]\r\nj=3\r\n[B]\r\nk=4\r\n[a]\r\nm=6\r\n"));
    // Both headers of the section go, together with the keys below them.
    ini.EraseSection("A");
    EXPECT_EQ(w.Read("t.ini"), QByteArray("[B]\r\nk=4\r\n"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"B"}));
}

TEST(IniFile, LegacyFilesAreRewrittenAsUtf8)
{
    TestWorkDir w;
    w.Write("cp.ini", kCp1251);
    TIniFile cp(w.File("cp.ini"));
    // The stored text is "1,5": a decimal comma is read like a point.
    EXPECT_DOUBLE_EQ(cp.ReadFloat(QString::fromUtf8("Раздел"), QString::fromUtf8("Цена"), 0), 1.5);
    // Windows-1251 has no rouble sign, so this value cannot be stored in the file's old encoding.
    cp.WriteString(QString::fromUtf8("Раздел"), "Euro", QString::fromUtf8("€ и ₽"));
    const QByteArray written = w.Read("cp.ini");
    EXPECT_TRUE(IsValidUtf8(written));
    EXPECT_FALSE(written.contains('?'));
    EXPECT_EQ(written,
        QString::fromUtf8("[Раздел]\r\nКлюч=Значение\r\nЦена=1,5\r\nEuro=€ и ₽\r\n")
            .toUtf8());
    TIniFile again(w.File("cp.ini"));
    EXPECT_EQ(again.ReadString(QString::fromUtf8("раздел"), "euro", ""), QString::fromUtf8("€ и ₽"));

    w.Write("u16.ini", Utf16LeWithBom(QString::fromUtf8("[Ш]\r\nя=1\r\n")));
    TIniFile u16(w.File("u16.ini"));
    // The names match although both differ in case from the file. The rewritten file is UTF-8
    // without a mark, and the stored spellings stay.
    u16.WriteInteger(QString::fromUtf8("ш"), QString::fromUtf8("Я"), 2);
    EXPECT_EQ(w.Read("u16.ini"), QString::fromUtf8("[Ш]\r\nя=2\r\n").toUtf8());

    // A UTF-16 text that begins with a second U+FEFF: the line "\uFEFF[Ш]" is no section, and
    // stays none when the file is rewritten as UTF-8 (the character is not taken for a mark).
    w.Write("u16b.ini", Utf16LeWithBom(QChar(0xFEFF) + QString::fromUtf8("[Ш]\r\nя=1\r\n[Ш]\r\nя=2\r\n")));
    TIniFile u16b(w.File("u16b.ini"));
    // The first header line starts with the extra character, so the 1 below it lies outside the
    // section and the 2 is the value.
    EXPECT_EQ(u16b.ReadInteger(QString::fromUtf8("Ш"), QString::fromUtf8("я"), 0), 2);
    u16b.WriteInteger(QString::fromUtf8("Ш"), QString::fromUtf8("я"), 3);
    // The rewritten file must be read afresh here. If the extra character were now taken for a
    // UTF-8 mark, the first line would become a real header, its key would be the first match and
    // this read would give 1 instead of 3.
    TIniFile u16bAgain(w.File("u16b.ini"));
    EXPECT_EQ(u16bAgain.ReadInteger(QString::fromUtf8("Ш"), QString::fromUtf8("я"), 0), 3);

    // A UTF-8 file with a byte-order mark keeps it.
    w.Write("bom.ini", "\xEF\xBB\xBF[S]\r\nk=1\r\n");
    TIniFile bom(w.File("bom.ini"));
    bom.WriteInteger("S", "k", 3);
    EXPECT_EQ(w.Read("bom.ini"), QByteArray("\xEF\xBB\xBF[S]\r\nk=3\r\n"));
}

TEST(IniFile, NumbersAndBooleans)
{
    struct Case {
        const char* text;
        // Whole numbers are read from the front of the text, so "12abc" gives 12 and "1e3" gives
        // 1. A result too large for the type gives the default: 2147483648 is 7 here but fits
        // int64.
        int integer;
        int64_t int64;
        // The whole text must be a finite number, so "12abc", "nan" and "1e999" give the default,
        // while "1e3" is 1000.
        double real;
        bool boolean;
    };
    // Defaults: 7, 7, 2.5, true.
    const std::vector<Case> cases = {
        {"12", 12, 12, 12, true},
        {" -5 ", -5, -5, -5, true},
        {"+7", 7, 7, 7, true},
        {"12abc", 12, 12, 2.5, true},
        {"0", 0, 0, 0, false},
        {"0x1F", 31, 31, 2.5, true},
        {"$ff", 255, 255, 2.5, true},
        {"0xFFFFFFFF", -1, 4294967295LL, 2.5, true},
        {"0x1FFFFFFFF", 7, 8589934591LL, 2.5, true},
        {"0xZZ", 7, 7, 2.5, true},
        {"abc", 7, 7, 2.5, true},
        {"", 7, 7, 2.5, true},
        {"2147483648", 7, 2147483648LL, 2147483648.0, true},
        {"-2147483648", -2147483647 - 1, -2147483648LL, -2147483648.0, true},
        {"99999999999999999999", 7, 7, 1e20, true},
        {"1.5", 1, 1, 1.5, true},
        {"1,5", 1, 1, 1.5, true},
        {"1e3", 1, 1, 1000, true},
        {"1.000,5", 1, 1, 2.5, true},
        {"nan", 7, 7, 2.5, true},
        {"inf", 7, 7, 2.5, true},
        {"1e999", 1, 1, 2.5, true},
        {"true", 7, 7, 2.5, true},
    };
    TestWorkDir w;
    TIniFile ini(w.File("n.ini"));
    // Grouped so that the whole table goes to disk in one write when EndUpdate is called.
    ini.BeginUpdate();
    for (size_t i = 0; i < cases.size(); ++i)
        ini.WriteString("N", QString("k%1").arg(i), cases[i].text);
    ini.EndUpdate();
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString k = QString("k%1").arg(i);
        EXPECT_EQ(ini.ReadInteger("N", k, 7), cases[i].integer) << cases[i].text;
        EXPECT_EQ(ini.ReadInt64("N", k, 7), cases[i].int64) << cases[i].text;
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", k, 2.5), cases[i].real) << cases[i].text;
        EXPECT_EQ(ini.ReadBool("N", k, true), cases[i].boolean) << cases[i].text;
    }
    EXPECT_FALSE(ini.ReadBool("N", "true", false));

    // Compared for exact equality: the text must carry enough digits to give back the same double,
    // not just a close one.
    for (double v : {0.1, 1.0 / 3.0, 1e-300, -45352.123456789012, 1e20}) {
        ini.WriteFloat("F", "v", v);
        EXPECT_EQ(ini.ReadFloat("F", "v", 0), v);
    }
    ini.WriteFloat("F", "v", 45352.5);
    ini.WriteBool("F", "b", true);
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // even with a minus in front.
    ini.WriteInt64("F", "i", -9223372036854775807LL - 1);
    EXPECT_EQ(ini.ReadString("F", "v", ""), "45352.5");
    EXPECT_EQ(ini.ReadString("F", "b", ""), "1");
    EXPECT_EQ(ini.ReadInt64("F", "i", 0), -9223372036854775807LL - 1);
}

TEST(MVIniFile, DatesAreStoredTwiceAndTheNumberWins)
{
    TestWorkDir w;
    TMVIniFile ini(w.File("d.ini"));
    // A TDateTime counts days, with the time of day as the fraction, so noon on this day is
    // 45352.5.
    const TDateTime noon = EncodeDateTime(2024, 3, 1, 12, 0, 0);
    // One call stores two keys: the number under the name with an "f" added, then the readable
    // text under the name itself.
    ini.WriteDateTime("Main", "X", noon);
    EXPECT_EQ(ini.ReadString("Main", "Xf", ""), "45352.5");
    EXPECT_EQ(ini.ReadString("Main", "X", ""), "01.03.2024 12:00:00");
    EXPECT_EQ(w.Read("d.ini"), QByteArray("[Main]\r\nXf=45352.5\r\nX=01.03.2024 12:00:00\r\n"));

    // The text changed behind the number: the number still wins.
    ini.WriteString("Main", "X", "05.05.2020 10:00:00");
    EXPECT_EQ(ini.ReadDateTime("Main", "X", 0), 45352.5);

    struct Case {
        const char* name;
        const char* f; // nullptr: key absent
        const char* text;
        TDateTime expected;
    };
    // A value that no row can produce from its number or text, so getting it back means that
    // neither was usable.
    const TDateTime def = 1.25;
    // The number is used if it can be read, lies above -123.45 and is within the date range;
    // otherwise the text is tried, and the default comes last. So -123.4 wins over a good text,
    // while -200 and 1e300 lose to it. A text may hold a date, a time or both, but an impossible
    // part such as 31.02 or 24:00:00 spoils it.
    const std::vector<Case> cases = {
        {"only the text", nullptr, "01.03.2024 12:00:00", noon},
        {"number is no number", "abc", "01.03.2024 12:00:00", noon},
        {"number empty", "", "01.03.2024 12:00:00", noon},
        {"number below -123.45", "-200", "01.03.2024 12:00:00", noon},
        {"number just above -123.45", "-123.4", "01.03.2024", -123.4},
        {"number with comma", "45352,5", "garbage", 45352.5},
        {"number out of any date range", "1e300", "01.03.2024 12:00:00", noon},
        {"text date only", nullptr, "01.03.2024", EncodeDate(2024, 3, 1)},
        {"text time only", nullptr, "23:00:00", EncodeTime(23, 0, 0)},
        {"text short time", nullptr, "7:05", EncodeTime(7, 5, 0)},
        {"text with milliseconds", nullptr, "1.3.2024 12:00:00.5", noon + 0.5 / 86400.0},
        {"text unreadable", nullptr, "yesterday", def},
        {"text bad day", nullptr, "31.02.2024", def},
        {"text bad hour", nullptr, "24:00:00", def},
        {"nothing", nullptr, nullptr, def},
    };
    for (const Case& c : cases) {
        // Emptied for each row, or a key that the row leaves out would still be there from the row
        // before.
        ini.EraseSection("D");
        if (c.f)
            ini.WriteString("D", "Xf", c.f);
        if (c.text)
            ini.WriteString("D", "X", c.text);
        // The tolerance is in days: 1e-9 is under a tenth of a millisecond, fine enough to see the
        // half second in the milliseconds row.
        EXPECT_NEAR(ini.ReadDateTime("D", "X", def), c.expected, 1e-9) << c.name;
        // The date and time reads return the full value and do not cut it down: a row for noon
        // expects 45352.5 from all three calls.
        EXPECT_NEAR(ini.ReadDate("D", "X", def), c.expected, 1e-9) << c.name;
        EXPECT_NEAR(ini.ReadTime("D", "X", def), c.expected, 1e-9) << c.name;
    }

    ini.WriteDate("W", "D", EncodeDateTime(2024, 3, 1, 12, 0, 0));
    ini.WriteTime("W", "T", EncodeTime(23, 0, 0));
    EXPECT_EQ(ini.ReadString("W", "D", ""), "01.03.2024");
    // Only the text is cut to the date; the number beside it keeps the half day for noon.
    EXPECT_EQ(ini.ReadString("W", "Df", ""), "45352.5");
    EXPECT_EQ(ini.ReadString("W", "T", ""), "23:00:00");
    // The number is stored with 15 significant digits, so 23/24 comes back very close but not bit
    // for bit, and the next check allows 1e-12.
    EXPECT_EQ(ini.ReadString("W", "Tf", ""), "0.958333333333333");
    EXPECT_NEAR(ini.ReadTime("W", "T", 0), EncodeTime(23, 0, 0), 1e-12);

    // The plain class reads and writes the text only.
    TIniFile plain(w.File("d.ini"));
    plain.WriteDateTime("P", "X", noon);
    EXPECT_FALSE(plain.ValueExists("P", "Xf"));
    EXPECT_EQ(plain.ReadDateTime("P", "X", 0), noon);
}

TEST(IniFile, BatchWritesOnceWhenTheOutermostEnds)
{
    TestWorkDir w;
    w.Write("b.ini", "[S]\r\nold=1\r\n");
    TIniFile ini(w.File("b.ini"));
    const QByteArray before = w.Read("b.ini");
    {
        TIniBatch outer(ini);
        for (int i = 0; i < 50; ++i)
            ini.WriteInteger("S", QString("k%1").arg(i), i);
        {
            TIniBatch inner(ini);
            ini.WriteInteger("S", "old", 2);
            // Committing the inner batch must not write, because the outer one is still open; the
            // checks below compare the file with its old bytes.
            inner.Commit();
        }
        EXPECT_EQ(w.Read("b.ini"), before); // nothing written yet
        EXPECT_EQ(ini.ReadInteger("S", "k49", -1), 49); // reads see the pending values
        EXPECT_EQ(ini.ReadInteger("S", "old", -1), 2);
        outer.Commit();
    }
    TIniFile other(w.File("b.ini"));
    EXPECT_EQ(other.ReadInteger("S", "k49", -1), 49);
    EXPECT_EQ(other.ReadInteger("S", "old", -1), 2);
    // The 50 new keys and the old one, which was changed in place and not added again.
    EXPECT_EQ(other.ReadSection("S").size(), 51);

    // A batch without writes does not touch the file; EndUpdate without BeginUpdate is harmless.
    QFile::remove(w.File("b.ini"));
    {
        TIniBatch empty(ini);
    }
    ini.EndUpdate();
    EXPECT_FALSE(w.Exists("b.ini"));
}

TEST(IniFile, CacheSeesChangesBehindTheObject)
{
    TestWorkDir w;
    w.Write("c.ini", "[S]\nk=1\n");
    TIniFile ini(w.File("c.ini"));
    // This read fills the cache that the following steps try to catch out of date.
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);

    // Same size, modification time put back: the status-change time still differs.
    const QDateTime mtime = QFileInfo(w.File("c.ini")).lastModified();
    // The file system stamps times at its own granularity: wait on its clock (a probe file's
    // status-change time) until it has moved past the first write, instead of sleeping.
    const QDateTime firstChange = QFileInfo(w.File("c.ini")).metadataChangeTime();
    ASSERT_TRUE(WaitUntil([&] {
        w.Write("probe", "x");
        return QFileInfo(w.File("probe")).metadataChangeTime() > firstChange;
    }));
    // The new text has the same length as the old one, so the size gives nothing away.
    w.Write("c.ini", "[S]\nk=2\n");
    {
        QFile f(w.File("c.ini"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // With the old modification time restored, a cache that compares just size and time would
        // still answer 1.
        ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 2);

    // Replaced by another file, then removed.
    w.Write("other.ini", "[S]\nk=3\nj=4\n");
    QFile::remove(w.File("c.ini"));
    // A rename brings in a different file under the same name, without a write to the path itself.
    ASSERT_TRUE(QFile::rename(w.File("other.ini"), w.File("c.ini")));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 3);
    QFile::remove(w.File("c.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 0);

    // A write after a change behind the object keeps that change.
    w.Write("c.ini", "[S]\nk=5\n");
    ini.WriteInteger("S", "j", 6);
    // The write starts from the file as it is now and not from the cached state, so k=5 survives
    // and the LF line ends stay.
    EXPECT_EQ(w.Read("c.ini"), QByteArray("[S]\nk=5\nj=6\n"));
}

TEST(IniFile, FailedWriteKeepsTheOldFileAndThrows)
{
    TestWorkDir w;
    // The temporary file beside a file with a 250-character name cannot be created.
    const QString longName = QString(246, QLatin1Char('n')) + ".ini";
    w.Write(longName, "[S]\r\nk=1\r\n");
    TIniFile ini(w.File(longName));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    EXPECT_THROW(ini.WriteInteger("S", "k", 2), EIniFileException);
    EXPECT_EQ(w.Read(longName), QByteArray("[S]\r\nk=1\r\n"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1); // the failed change is forgotten

    // A batch that fails: Commit throws; leaving the scope only logs.
    {
        TIniBatch batch(ini);
        ini.WriteInteger("S", "k", 3);
        // The batch is still in scope after the failed Commit, so its destructor has to cope with
        // that state as well.
        EXPECT_THROW(batch.Commit(), EIniFileException);
    }
    // Without a Commit, the destructor ends the batch and meets the failed write. An exception
    // leaving a destructor would normally end the program, so the error goes to the log instead.
    EXPECT_NO_THROW({
        TIniBatch batch(ini);
        ini.WriteInteger("S", "k", 4);
    });
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    EXPECT_EQ(w.Read(longName), QByteArray("[S]\r\nk=1\r\n"));

    // The file's folder is a regular file.
    w.Write("blocker", "not a folder");
    TIniFile blocked(w.File("blocker/Marrowind.ini"));
    // Reading through a path that cannot exist counts as a missing file and gives the default;
    // only the write throws.
    EXPECT_EQ(blocked.ReadString("S", "k", "def"), "def");
    EXPECT_THROW(blocked.WriteString("S", "k", "v"), EIniFileException);
    EXPECT_EQ(w.Read("blocker"), QByteArray("not a folder"));

    // Names that cannot be stored.
    TIniFile names(w.File("names.ini"));
    // Stored as it is, this line would be "a=b=v" and read back as the key a. The names below
    // would go wrong in similar ways: an empty key, a line that looks like a header, a header that
    // ends early and a key split over two lines.
    EXPECT_THROW(names.WriteString("S", "a=b", "v"), EIniFileException);
    EXPECT_THROW(names.WriteString("S", "  ", "v"), EIniFileException);
    EXPECT_THROW(names.WriteString("S", "[x", "v"), EIniFileException);
    EXPECT_THROW(names.WriteString("S]", "k", "v"), EIniFileException);
    EXPECT_THROW(names.WriteString("S", "a\nb", "v"), EIniFileException);
    // Names are checked before anything is written, so the refused calls do not leave an empty
    // file behind.
    EXPECT_FALSE(w.Exists("names.ini"));
}

TEST(IniFile, HugeOrBinaryFilesAreBounded)
{
    TestWorkDir w;
    // Over the limit: read as empty, never replaced.
    QByteArray big = "[S]\r\nk=1\r\n";
    // The limit's worth of filler comes on top of the 10 bytes already there, so the file is just
    // over the limit.
    big.append(QByteArray(TIniFile::MaxIniFileBytes, 'x'));
    w.Write("big.ini", big);
    TIniFile ini(w.File("big.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 0);
    // Since the contents count as empty for reading, a write would replace the whole file with
    // this one key; it has to be refused.
    EXPECT_THROW(ini.WriteInteger("S", "k", 2), EIniFileException);
    EXPECT_EQ(QFileInfo(w.File("big.ini")).size(), big.size());
    EXPECT_TRUE(w.Read("Log/Marrowind.log").contains("big.ini"));

    // Too many lines: refused the same way.
    w.Write("lines.ini", "[S]\nk=1\n" + QByteArray(TIniFile::MaxIniFileLines, '\n'));
    TIniFile lines(w.File("lines.ini"));
    EXPECT_EQ(lines.ReadInteger("S", "k", 0), 0);
    EXPECT_THROW(lines.WriteInteger("S", "k", 2), EIniFileException);

    // A very long line and binary bytes are read without trouble.
    QByteArray odd = "[S]\r\nlong=" + QByteArray(4 * 1024 * 1024, 'v') + "\r\n";
    odd.append(QByteArray("\x00\xFF\x01[\x00]=\r\r\n", 11));
    odd.append("k=2\r\n");
    w.Write("odd.ini", odd);
    TIniFile oddIni(w.File("odd.ini"));
    EXPECT_EQ(oddIni.ReadString("S", "long", "").size(), 4 * 1024 * 1024);
    EXPECT_EQ(oddIni.ReadInteger("S", "k", 0), 2);
    oddIni.WriteInteger("S", "k", 3);
    EXPECT_EQ(TIniFile(w.File("odd.ini")).ReadInteger("S", "k", 0), 3);
}

TEST(IniDocument, ValidUtf8RoundTripsByteForByte)
{
    // The samples mix line ends, leave the last line open, put text behind a header and add stray
    // spaces and quotes. The document therefore has to keep its lines as they were and not rebuild
    // them from names and values. In the last one, the second mark is ordinary text and must come
    // out again too.
    const QByteArray samples[] = {
        "",
        "no newline",
        "\r\n\n\r",
        "[A]\r\nk=v\n  [ B ] trailing\r\n;c\r\nx = \"q\" \r\n",
        "\xEF\xBB\xBF[A]\nk=\xD0\xAF\n",
        "\xEF\xBB\xBF\xEF\xBB\xBF[A]\n",
    };
    for (const QByteArray& s : samples)
        EXPECT_EQ(TIniDocument::Parse(s).Serialize(), s) << s.constData();
}
