// The floating window's rules without a screen: its symbol list from the settings, the
// transparency items and the size rules.
#include "charts/mn_FlyWindow.h"

#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

namespace {

// Exercises the floating window's rules as plain function calls, with no widget created. The list
// and settings tests go through an ini file in a work directory and open a new reader after a
// save, so a value passes only if it reached the file. The symbol model supplies the ids that a
// stored list may refer to. The transparency and size tests pass numbers in and compare the
// results.
void addSymbol(TSymbolModel& model, int id, const char* name)
{
    auto s = std::make_unique<TSymbol>(id);
    model.AddSymbol(std::move(s));
    model.SetSymbolName(*model.SymbolByID(id), QString::fromLatin1(name));
}

} // namespace

TEST(FlyWindow, FlyListSkipsMissingIdsAndKeepsTheOrder)
{
    TestWorkDir work;
    TSymbolModel symbols;
    addSymbol(symbols, 101, "AAA");
    addSymbol(symbols, 102, "BBB");
    addSymbol(symbols, 103, "CCC");
    // Key 1 names id 999, which the model lacks, and key 3 repeats 103, so 103, 999, 101, 103, 102
    // loads as 103, 101, 102. The active value comes back as 3 although 102 sits at index 2, so it
    // must not be used as a vector index.
    work.Write(QStringLiteral("Marrowind.ini"), "[QGridFly]\nCount=5\n0=103\n1=999\n2=101\n3=103\n4=102\nActSym=102\n");
    TIniFile ini(work.File(QStringLiteral("Marrowind.ini")));
    int act = -1;
    EXPECT_EQ(LoadFlyList(ini, symbols, &act), (std::vector<int>{103, 101, 102}));
    EXPECT_EQ(act, 3);

    work.Write(QStringLiteral("Marrowind.ini"), "[QGridFly]\nCount=2000000000\n0=102\n");
    TIniFile damaged(work.File(QStringLiteral("Marrowind.ini")));
    EXPECT_EQ(LoadFlyList(damaged, symbols, &act), (std::vector<int>{102})) << "a damaged Count is bounded";
    // This file has no ActSym, and act still held 3 from the first load, so the function
    // overwrites the argument even then.
    EXPECT_EQ(act, 0);

    SaveFlyList(damaged, {101}, 101);
    TIniFile again(work.File(QStringLiteral("Marrowind.ini")));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("QGridFly"), QStringLiteral("Count"), -1), 1);
    EXPECT_EQ(LoadFlyList(again, symbols), (std::vector<int>{101}));
}

TEST(FlyWindow, SettingsDefaultsAndRoundTrip)
{
    TestWorkDir work;
    TIniFile ini(work.File(QStringLiteral("Marrowind.ini")));
    TFlySettings current;
    current.Left = 40;
    const TFlySettings s = TFlySettings::Load(ini, current);
    EXPECT_TRUE(s.FlyShow);
    EXPECT_EQ(s.Win, 5);
    EXPECT_FALSE(s.FlyChart);
    EXPECT_EQ(s.Left, 40);
    EXPECT_TRUE(s.GridHeader) << "the header row starts hidden";
    EXPECT_EQ(s.Transparent, 255);

    TFlySettings changed = s;
    changed.Win = 2880;
    changed.Transparent = 127;
    changed.FlyChart = true;
    changed.Save(ini);
    // The fallback is still the unchanged current, so the three changed values can only come from
    // the file.
    const TFlySettings back = TFlySettings::Load(TIniFile(work.File(QStringLiteral("Marrowind.ini"))), current);
    EXPECT_EQ(back.Win, 2880);
    EXPECT_EQ(back.Transparent, 127);
    EXPECT_TRUE(back.FlyChart);
}

TEST(FlyWindow, TransparencyTable)
{
    // The alpha is 255 * (100 - t) / 100, but halves do not follow one rounding rule: 70 % gives
    // 76.5 and becomes 77, while 50 % gives 127.5 and becomes 127.
    const std::vector<std::pair<int, int>> alphaOfPercent{
        {80, 51}, {70, 77}, {60, 102}, {50, 127}, {40, 153}, {30, 179}, {20, 204}, {10, 229}, {0, 255}};
    for (const auto& [t, alpha] : alphaOfPercent) {
        EXPECT_EQ(FlyAlphaForPercent(t), alpha) << t;
        EXPECT_EQ(FlyCheckedPercent(alpha), t) << alpha;
    }
    EXPECT_EQ(FlyCheckedPercent(166), -1) << "65 % matches no item";
    EXPECT_EQ(FlyCheckedPercent(128), 50);
}

TEST(FlyWindow, SizeRules)
{
    TFlyGeometryInput in;
    in.HeaderHeight = 0;
    in.RowHeight = 17;
    in.RowCount = 4; // three symbols
    in.ColumnWidthSum = 300;
    in.ScreenHeight = 1000;
    in.ChartHeight = 10;
    const TFlyHeights h = FlyCheckForm(in);
    // RowCount includes the header row, so three rows of 17 plus 3 make 54, and the window is 54 +
    // 30 + 2 = 86.
    EXPECT_EQ(h.Grid, 17 * 3 + 3);
    EXPECT_EQ(h.Chart, 30) << "at least 30 pixels of chart";
    EXPECT_EQ(h.Window, h.Grid + 30 + 2);

    in.ChartHeight = 5000;
    // The chart is cut to 1000 - 54 - 3 = 943, which leaves the window at 999, inside the screen
    // height.
    EXPECT_EQ(FlyCheckForm(in).Chart, 1000 - h.Grid - 3);

    in.ChartShown = false;
    EXPECT_EQ(FlyCheckForm(in).Window, h.Grid + 2);
    const TFlySize fixed = FlyCanResize(in, {100, 600});
    EXPECT_EQ(fixed.Height, h.Grid + 2) << "no vertical resize without the chart";
    EXPECT_EQ(fixed.Width, 300) << "never narrower than the columns";

    in.ChartShown = true;
    EXPECT_EQ(FlyCanResize(in, {500, 10}).Height, h.Grid + 32);
    EXPECT_EQ(FlyCanResize(in, {500, 5000}).Height, 1000);
}
