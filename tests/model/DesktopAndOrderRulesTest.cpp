// The desktop windows are kept on (every screen together) and stored ID orders that name IDs
// which have gone since.
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(DesktopRect, IsTheUnionOfTheScreensAndKeepsWindowsOnAnyOfThem)
{
    const QRect primary(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1024);
    const QRect left(-1600, 200, 1600, 900);
    EXPECT_EQ(DesktopRect({primary}), primary);
    EXPECT_EQ(DesktopRect({primary, right}), QRect(0, 0, 3200, 1050));
    EXPECT_EQ(DesktopRect({left, primary}), QRect(-1600, 0, 3520, 1100));
    EXPECT_EQ(DesktopRect({QRect(), primary, QRect(5, 5, 0, 10)}), primary);
    EXPECT_TRUE(DesktopRect({}).isEmpty());

    struct Case {
        const char* What;
        std::vector<QRect> Screens;
        QRect Frame;
        QRect Kept;
    };
    const Case cases[] = {
        {"on the second screen", {primary, right}, QRect(2400, 100, 600, 400), QRect(2400, 100, 600, 400)},
        {"beyond the second screen", {primary, right}, QRect(3300, 100, 600, 400), QRect(2600, 100, 600, 400)},
        {"second screen gone", {primary}, QRect(2400, 100, 600, 400), QRect(1320, 100, 600, 400)},
        {"on a screen left of the primary", {left, primary}, QRect(-1200, 400, 600, 400), QRect(-1200, 400, 600, 400)},
        {"left of every screen", {left, primary}, QRect(-2500, 400, 600, 400), QRect(-1600, 400, 600, 400)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSizeAndPosition(c.Frame, DesktopRect(c.Screens), 60), c.Kept) << c.What;
}

namespace {
struct TItem {
    int ID;
};
} // namespace

TEST(IDOrder, ReadsEveryStoredPositionUpToCountPastGoneIDs)
{
    struct Case {
        const char* Stored;
        std::vector<int> List;
        std::vector<int> Ordered;
    };
    const Case cases[] = {
        // 99 and 77 are gone: 7 at the last stored position still comes before 9.
        {"Count=4\n0=99\n1=5\n2=77\n3=7\n", {9, 7, 5}, {5, 7, 9}},
        // positions may be missing in the middle; the last one still counts
        {"Count=6\n0=3\n5=1\n", {2, 1, 3}, {3, 1, 2}},
        // a stored position beyond Count does not count
        {"Count=1\n0=3\n1=1\n", {1, 2, 3}, {3, 1, 2}},
        // a hand-edited Count far beyond the keys
        {"Count=2000000000\n0=8\n1=42\n2=6\n", {6, 7, 8}, {8, 6, 7}},
    };
    for (const Case& c : cases) {
        TestWorkDir work;
        work.Write("Marrowind.ini", QByteArray("[QGridSort]\n") + c.Stored);
        TIniFile ini(work.File("Marrowind.ini"));
        std::vector<std::unique_ptr<TItem>> list;
        for (int id : c.List)
            list.push_back(std::make_unique<TItem>(TItem{id}));
        IDOrder(list, QStringLiteral("QGridSort"), ini, [](const auto& item) { return item->ID; });
        std::vector<int> got;
        for (const auto& item : list)
            got.push_back(item->ID);
        EXPECT_EQ(got, c.Ordered) << c.Stored;
    }
}
