#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
struct TItem {
    int ID;
    QString Name;
};

std::vector<int> idsOf(const std::vector<std::unique_ptr<TItem>>& list)
{
    std::vector<int> ids;
    for (const auto& item : list)
        ids.push_back(item->ID);
    return ids;
}

std::vector<std::unique_ptr<TItem>> makeList(std::initializer_list<int> ids)
{
    std::vector<std::unique_ptr<TItem>> list;
    for (int id : ids)
        list.push_back(std::make_unique<TItem>(TItem{id, QString::number(id)}));
    return list;
}
} // namespace

TEST(IDList, OrderFollowsTheStoredKeysThenTheRest)
{
    TestWorkDir work;
    work.Write("Marrowind.ini", "[SlSort]\r\nCount=4\r\n0=9\r\n1=3\r\n2=42\r\n3=3\r\n");
    TIniFile ini(work.File("Marrowind.ini"));
    auto list = makeList({5, 3, 9, 3, 7});
    const TItem* secondThree = list[3].get();
    IDOrder(list, "SlSort", ini, [](const auto& item) { return item->ID; });
    EXPECT_EQ(idsOf(list), (std::vector<int>{9, 3, 3, 5, 7}));
    EXPECT_EQ(list[2].get(), secondThree); // the items themselves moved, none was copied or lost
}

TEST(IDList, NoCountOrAHugeCountIsHarmless)
{
    TestWorkDir work;
    work.Write("a.ini", "[S]\r\nCount=2000000000\r\n0=7\r\n");
    work.Write("b.ini", "[S]\r\n0=7\r\n");
    work.Write("c.ini", "[S]\r\nCount=-3\r\n0=7\r\n");
    for (const char* name : {"a.ini", "b.ini", "c.ini"}) {
        TIniFile ini(work.File(name));
        auto list = makeList({5, 7});
        IDOrder(list, "S", ini, [](const auto& item) { return item->ID; });
        EXPECT_EQ(idsOf(list), (name[0] == 'a' ? std::vector<int>{7, 5} : std::vector<int>{5, 7})) << name;
    }
    TIniFile ini(work.File("a.ini"));
    std::vector<std::unique_ptr<TItem>> empty;
    IDOrder(empty, "S", ini, [](const auto& item) { return item->ID; });
    EXPECT_TRUE(empty.empty());
}

TEST(IDList, GetIDCountsUpAndNeverWraps)
{
    TestWorkDir work;
    TIniFile ini(work.File("Marrowind.ini"));
    EXPECT_EQ(GetID("SymbolID", ini), 1);
    EXPECT_EQ(GetID("SymbolID", ini), 2);
    EXPECT_EQ(TIniFile(work.File("Marrowind.ini")).ReadInteger("Main", "SymbolID", 0), 2);

    ini.WriteString("Main", "Full", "2147483647");
    EXPECT_EQ(GetID("Full", ini), 0);
    EXPECT_EQ(ini.ReadString("Main", "Full", ""), "2147483647");
    EXPECT_TRUE(QString::fromUtf8(work.Read("Log/Marrowind.log")).contains("GetID: "));

    // A counter that cannot be written gives no ID: a later start would hand the same one out.
    work.Write("blocked", "a file where a folder is expected");
    TIniFile blocked(work.File("blocked/Marrowind.ini"));
    EXPECT_EQ(GetID("SymbolID", blocked), 0);
}
