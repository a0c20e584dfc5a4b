/*
 * Checks the two uses of IDs kept in settings: IDOrder arranges a list of owned items by the IDs
 * stored in a section, and GetID hands out the next number from a counter under [Main]. Both work
 * on a TIniFile in a temporary folder, so a test can prepare damaged input as text and then look
 * at the file and the log.
 */
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "support/FakePlatform.h"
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

// A repeated ID gives separate objects with equal contents, which a test can tell apart by address
// only.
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
    // The stored 42 matches no item and leaves no gap. The two items with ID 3 keep their order
    // between them, and 5 and 7, which are not stored, follow in list order.
    work.Write("Marrowind.ini", "[SlSort]\r\nCount=4\r\n0=9\r\n1=3\r\n2=42\r\n3=3\r\n");
    TIniFile ini(work.File("Marrowind.ini"));
    auto list = makeList({5, 3, 9, 3, 7});
    // Taken before the sort: moving a unique_ptr does not move the object it owns, so the address
    // still identifies the item afterwards.
    const TItem* secondThree = list[3].get();
    IDOrder(list, "SlSort", ini, [](const auto& item) { return item->ID; });
    EXPECT_EQ(idsOf(list), (std::vector<int>{9, 3, 3, 5, 7}));
    EXPECT_EQ(list[2].get(), secondThree); // the items themselves moved, none was copied or lost
}

TEST(IDList, NoCountOrAHugeCountIsHarmless)
{
    TestWorkDir work;
    // Count is not to be believed as a loop length or a size to reserve; the one key that exists
    // is still followed, which puts 7 before 5.
    work.Write("a.ini", "[S]\r\nCount=2000000000\r\n0=7\r\n");
    work.Write("b.ini", "[S]\r\n0=7\r\n");
    work.Write("c.ini", "[S]\r\nCount=-3\r\n0=7\r\n");
    for (const char* name : {"a.ini", "b.ini", "c.ini"}) {
        TIniFile ini(work.File(name));
        auto list = makeList({5, 7});
        IDOrder(list, "S", ini, [](const auto& item) { return item->ID; });
        // Without a positive Count the key 0=7 is ignored and the list keeps its order.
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
    // A second object reads the file itself, so this proves that the counter was stored and not
    // just remembered.
    EXPECT_EQ(TIniFile(work.File("Marrowind.ini")).ReadInteger("Main", "SymbolID", 0), 2);

    ini.WriteString("Main", "Full", "2147483647");
    // 2147483647 is the largest int and has no successor. No section prefix is given here, so
    // there are no IDs in use to go by and counting restarts at 1.
    EXPECT_EQ(GetID("Full", ini), 1); // repaired, never wrapped to a negative ID
    EXPECT_EQ(ini.ReadString("Main", "Full", ""), "1");
    EXPECT_TRUE(QString::fromUtf8(work.Read("Log/Marrowind.log")).contains("GetID: "));

    // A counter that cannot be written gives no ID: a later start would hand the same one out.
    work.Write("blocked", "a file where a folder is expected");
    TIniFile blocked(work.File("blocked/Marrowind.ini"));
    EXPECT_EQ(GetID("SymbolID", blocked), 0);
}

// A damaged counter is logged once and counting goes on after the highest ID in use, so a caller
// that asks again and again gets good IDs and no more lines.
TEST(IDList, DamagedCounterIsRepairedWithOneLine)
{
    struct Case {
        const char* stored;
        const char* sections; // the service sections present
        // The first ID handed out, one above the highest usable section number. Service_7 gives 8,
        // with Service_x passed over; Service_2147483646 is passed over too, as it leaves no room
        // to count on, so Service_12 gives 13.
        int first;
    };
    const Case cases[] = {
        {"2147483647", "", 1},
        {"2147483647", "[Service_1]\r\n[Service_7]\r\n[service_3]\r\n[Service_x]\r\n", 8},
        {"-5", "[Service_4]\r\n", 5},
        {"99999999999", "[Service_2147483646]\r\n[Service_12]\r\n", 13},
        {"abc", "[Service_2]\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" / ") + c.sections);
        TestWorkDir work;
        TMemoryLogSink sink;
        work.Context().MainLogSink = &sink;
        work.Write("Marrowind.ini", QByteArray("[Main]\r\nServiceID=") + c.stored + "\r\n" + c.sections);
        TIniFile ini(work.File("Marrowind.ini"));
        EXPECT_EQ(GetID("ServiceID", ini, "Service_"), c.first);
        for (int i = 1; i < 20; ++i)
            ASSERT_EQ(GetID("ServiceID", ini, "Service_"), c.first + i);
        EXPECT_EQ(sink.Lines.size(), 1) << sink.Lines.join('\n').toStdString();
        // The message names the number that counting goes on from, one below the first ID: 7 where
        // the call returns 8.
        EXPECT_TRUE(
            sink.Lines.value(0).contains(QStringLiteral("GetID: [Main] ServiceID=%1 вне диапазона; используется %2")
                                             .arg(QString::fromLatin1(c.stored))
                                             .arg(c.first - 1)));
        // One call and 19 more were made, so the file must hold the last ID handed out.
        EXPECT_EQ(TIniFile(work.File("Marrowind.ini")).ReadInteger("Main", "ServiceID", 0), c.first + 19);
        work.Context().MainLogSink = nullptr;
    }
}
