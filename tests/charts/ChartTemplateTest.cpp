// Chart templates: a round trip, refusal of files that are too small, too large or not ours
// (the chart keeps its look), and typed names with quote characters.
#include "charts/mn_ChartTemplate.h"

#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(ChartTemplate, RoundTripAndLookRoutines)
{
    TestWorkDir work;
    TChartLook custom;
    SetFlyChartCustom(custom);
    EXPECT_TRUE(custom.GradientVisible);
    EXPECT_EQ(custom.GradientStart, 0xA6FFD2u); // red 166, green 255, blue 210
    EXPECT_EQ(custom.GradientEnd, 0x80BFFFu);
    // Two fields are changed after the preset, so the file has to carry more than a preset's own
    // values.
    custom.TitleFont = QStringLiteral("DejaVu Sans");
    custom.LineColor = 0x123456;

    const QString file = FlyChartCustomFile(work.Path());
    ASSERT_TRUE(SaveChartToFileCheck(custom, file));
    TChartLook loaded;
    // The target first gets a different look, with another colour and no gradient, so equality
    // after the load shows that the file replaced it.
    SetFlyChartDefault(loaded, 0xFFFFE1);
    EXPECT_EQ(loaded.Color, 0xFFFFE1u);
    EXPECT_FALSE(loaded.GradientVisible);
    ASSERT_TRUE(LoadChartFromFileCheck(loaded, file));
    EXPECT_EQ(loaded, custom);

    TChartLook tiny;
    tiny.TitleFontSize = 1;
    SetFlyChartDefaultShort(tiny, 0xFFFFE1);
    // The short preset replaces even an unusable title size: 1 becomes 8.
    EXPECT_EQ(tiny.TitleFontSize, 8);
}

TEST(ChartTemplate, BadFilesLeaveTheLookAsItWas)
{
    TestWorkDir work;
    TChartLook look;
    SetFlyChartCustom(look);
    const TChartLook before = look;
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The first two rows fail on size alone: 14 bytes is one below the minimum of 15, and 11 MB is
    // above the maximum of 10485760 bytes. The others are long enough to reach the parser. The row
    // with LineWidth=abc has a valid colour before it, so a loader that applied lines as it read
    // them would leave the look half changed.
    const std::vector<Case> cases{
        {"14 bytes", QByteArray(14, 'x')},
        {"11 MB", QByteArray(11 * 1024 * 1024, 'x')},
        {"garbage", QByteArray("\x01\x02\x03 not a template at all \xff\xfe")},
        {"another version", QByteArray("Marrowind chart template 2\nColor=#000000\n")},
        {"a bad value half way",
            QByteArray("Marrowind chart template 1\nColor=#000000\nLineWidth=abc\nGridColor=#FF0000\n")},
        {"a colour out of form", QByteArray("Marrowind chart template 1\nColor=red\n")},
    };
    for (const Case& c : cases) {
        work.Write(QStringLiteral("Chart/bad.mvc"), c.bytes);
        EXPECT_FALSE(LoadChartFromFileCheck(look, work.File(QStringLiteral("Chart/bad.mvc")))) << c.what;
        EXPECT_EQ(look, before) << c.what << ": nothing was applied";
    }
    EXPECT_FALSE(LoadChartFromFileCheck(look, work.File(QStringLiteral("Chart/missing.mvc"))));
    EXPECT_FALSE(LoadChartFromFileCheck(look, QString()));
}

TEST(ChartTemplate, TypedNamesLoseQuotesOnlyWhenNoSuchFileExists)
{
    TestWorkDir work;
    work.Write(QStringLiteral("Chart/my look.mvc"), "x");
    work.Write(QStringLiteral("Chart/it's.mvc"), "x");
    // No file has the curly quotes in its name, so they are dropped and the plain name is
    // returned.
    EXPECT_EQ(ChartTemplateFileForTypedName(work.File(QStringLiteral("Chart/\u201Cmy look\u201D.mvc"))),
        work.File(QStringLiteral("Chart/my look.mvc")));
    // The apostrophe counts as a quote character too, but the file exists under the typed name;
    // stripping it would point to a file that is not there.
    EXPECT_EQ(ChartTemplateFileForTypedName(work.File(QStringLiteral("Chart/it's.mvc"))),
        work.File(QStringLiteral("Chart/it's.mvc")))
        << "an existing name is taken as typed";
}

TEST(ChartTemplate, ARefusedTemplateOrFolderTellsTheUserNothing)
{
    // A file the size check refuses and a folder that cannot be made: the load and the save fail
    // without a word; at the maximum log mode a debug line says why, and the log page never rises.
    for (const int mode : {1, 2}) {
        // Each mode gets its own folder and sink, so lines logged in one mode cannot satisfy or
        // spoil the checks of the other.
        TestWorkDir work;
        TMemoryLogSink log;
        work.Context().MainLogSink = &log;
        work.Context().LogMode = mode;
        TChartLook look;
        SetFlyChartCustom(look);
        const TChartLook before = look;
        work.Write(QStringLiteral("Chart/small.mvc"), QByteArray(14, 'x'));
        EXPECT_FALSE(LoadChartFromFileCheck(look, work.File(QStringLiteral("Chart/small.mvc"))));
        EXPECT_EQ(look, before);
        // "Chart2" is a file here: the template's folder cannot be made.
        work.Write(QStringLiteral("Chart2"), "not a folder");
        EXPECT_FALSE(SaveChartToFileCheck(look, work.File(QStringLiteral("Chart2/FlyChartDefault.mvc"))));
        // The failed save must leave the file that stands in the folder's place untouched.
        EXPECT_EQ(work.Read(QStringLiteral("Chart2")), QByteArray("not a folder"));
        EXPECT_EQ(log.ShowRequests, 0) << "mode " << mode;
        const QString all = log.Lines.join('\n');
        // Even where debug lines are written, they must not be marked as errors.
        EXPECT_FALSE(all.contains(QStringLiteral("ERROR"))) << all.toStdString();
        if (mode == 1) {
            EXPECT_TRUE(log.Lines.isEmpty()) << all.toStdString();
        } else {
            EXPECT_TRUE(all.contains(QStringLiteral("small.mvc: размер 14 байт вне 15..10485760")))
                << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("FlyChartDefault.mvc: папку не удалось создать")))
                << all.toStdString();
        }
        // The context holds a plain pointer to the sink. The sink is declared after work and is
        // destroyed before it, so it is detached here, before work's own teardown could reach it.
        work.Context().MainLogSink = nullptr;
    }
}
