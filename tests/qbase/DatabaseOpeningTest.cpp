// The History Database opening its store on real database files: what each result of the
// database check makes of the store, the lines of index entries and corrected blocks that the
// opening drops, and the symbols whose days the store keeps.
#include "HistoryFixture.h"
#include "QBaseDbBuilder.h"

#include "support/FakePrompt.h"

#include <QFile>

namespace {

class DatabaseOpening : public HistoryFixture {
protected:
    QString base() const { return wd.File("Database/Database.q1"); }
    QByteArray bytes(const char* ext) const { return wd.Read(QStringLiteral("Database/Database") + ext); }
    /// Every line the service writes to its log.
    void collectLog(TSrQBase& s)
    {
        QObject::connect(&s, &TService::LogLine, [this](const QString& line) { serviceLog << line; });
    }
    int logCount(const QString& text) const
    {
        int n = 0;
        for (const QString& l : serviceLog)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    QString errorLog() const { return QString::fromUtf8(wd.Read("Log/Marrowind.log")); }

    QStringList serviceLog;
};

// The builder's first record: EURUSD on day 45000 with 1.0 in the bar that ends at 10:01.
const TDateTime FirstBarEnd = 45000 + 601 * OneMinute;

TEST_F(DatabaseOpening, EachResultOfTheCheckOpensTheStoreOrLeavesItClosed)
{
    struct Case {
        int code;
        bool opens;
        const char* line;
    } cases[] = {
        {300, true, "Проверка базы данных: ok"},
        {301, true, "Проверка базы данных: отложена пользователем"}, // loaded unrepaired
        {302, false, "Проверка базы данных: режим ручного восстановления"},
        {303, false, "Проверка базы данных: отменена пользователем"},
        {304, false, "Проверка базы данных: критическая ошибка"},
        {305, false, "Проверка базы данных: критическая ошибка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QDir(wd.File("Database")).removeRecursively();
        QDir().mkpath(wd.File("Database"));
        QBaseDbBuilder::Sound(4).Write(base());
        const QByteArray q1 = bytes(".q1"), i1 = bytes(".i1"), s1 = bytes(".s1"), c1 = bytes(".c1");
        serviceLog.clear();
        TSrQBase* s = makeService(c.code);
        collectLog(*s);
        s->Start();
        EXPECT_FALSE(s->StartWait);
        EXPECT_EQ(logCount(QString::fromUtf8(c.line)), 1) << serviceLog.join('\n').toStdString();
        if (c.opens) {
            EXPECT_EQ(s->Status, 1);
            ASSERT_NE(s->QBase(), nullptr);
            EXPECT_TRUE(s->QBase()->Started());
            EXPECT_FLOAT_EQ(storedMinute(*s, EUR, FirstBarEnd).O, 1.0f);
            EXPECT_EQ(logCount(QStringLiteral("Загрузка базы данных:")), 1);
        } else {
            EXPECT_EQ(s->Status, 0);
            EXPECT_EQ(s->QBase(), nullptr);
            EXPECT_EQ(logCount(QStringLiteral("Загрузка базы данных:")), 0);
            EXPECT_EQ(s->FComment, QStringLiteral("База данных не загружена, сервис не запущен"));
            // nothing was opened or written
            EXPECT_EQ(bytes(".q1"), q1);
            EXPECT_EQ(bytes(".i1"), i1);
            EXPECT_EQ(bytes(".s1"), s1);
            EXPECT_EQ(bytes(".c1"), c1);
        }
        Services().Delete(s);
    }
}

TEST_F(DatabaseOpening, ARepairPutOffByTheUserOpensTheDatabaseAsItIs)
{
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    QDir().mkpath(wd.File("Database"));
    QBaseDbBuilder b = QBaseDbBuilder::Sound(600);
    for (int k = 0; k < 561; ++k)
        b.Index[size_t(k)].Day.BaseID = 7777;
    b.Write(base());
    const QByteArray q1 = bytes(".q1"), i1 = bytes(".i1");
    TSrQBase& s = *makeService();
    s.SetStartCheck({}); // the check of a real start, on its worker
    collectLog(s);
    s.Start();
    ASSERT_TRUE(waitFor([&] { return prompt.OpenShown() == 1; }));
    EXPECT_TRUE(prompt.AnswerShown(mrNo));
    ASSERT_TRUE(waitFor([&] { return !s.StartWait; }));
    EXPECT_EQ(logCount(QStringLiteral("Проверка базы данных: отложена пользователем")), 1);
    EXPECT_EQ(s.Status, 1);
    ASSERT_NE(s.QBase(), nullptr);
    // the days of valid entries are there; the rest stay in the files, which are untouched
    EXPECT_NE(s.QBase()->DayRecord(EUR, 45000 + 562 / 2), nullptr);
    EXPECT_EQ(s.QBase()->DayRecord(EUR, 45000), nullptr);
    s.Stop();
    EXPECT_EQ(bytes(".q1"), q1);
    EXPECT_EQ(bytes(".i1"), i1);
}

TEST_F(DatabaseOpening, DroppedIndexEntriesAndCorrectedBlocksAreToldByTheirLines)
{
    QDir().mkpath(wd.File("Database"));
    QBaseDbBuilder b;
    b.Add(45364, 1, 1.1f); // 13.03.2024, EURUSD: the one valid entry
    b.Add(45364, 1, 1.2f);
    b.Add(45364, 1, 1.3f);
    b.Add(45364, 1, 1.4f);
    b.MakeIndex();
    b.Index[1].Day.BaseID = 7777; // no base ID
    b.Index[2].Day.Day = 24001; // 16.09.1965: before the first day the store keeps
    b.Index[3].Day.Day = 2147483647; // no date at all
    b.Write(base());
    // corrected blocks: block 0 valid, block 1 on a Saturday, block 2 of kind 9
    const int wed = 45364 - QBaseBlockDayOffset, sat = 45367 - QBaseBlockDayOffset;
    const TBlockList blocks{
        {uint16_t(wed), 2, 45364 + 10.0 / 24}, {uint16_t(sat), 1, 45367 + 1.0 / 24}, {uint16_t(wed), 9, 45364 + 0.5}};
    TCorrectedHeader h;
    BlockListCountSum(blocks, h.SpikeCount, h.SpikeSum);
    const std::vector<uint8_t> c1 = EncodeCorrectedFile(h, blocks);
    QBaseDbBuilder::WriteFile(
        wd.File("Database/Database.c1"), QByteArray(reinterpret_cast<const char*>(c1.data()), qsizetype(c1.size())));

    TSrQBase& s = *makeService();
    collectLog(s);
    s.Start();
    ASSERT_EQ(s.Status, 1);
    EXPECT_EQ(logCount(QStringLiteral("QBase.Create.InvalidData1: 13.03.2024 SymbolID 7777")), 1)
        << serviceLog.join('\n').toStdString();
    EXPECT_EQ(logCount(QStringLiteral("QBase.Create.InvalidData1: 16.09.1965 SymbolID 1")), 1);
    EXPECT_EQ(logCount(QStringLiteral("QBase.Create.InvalidData1: 2147483647 SymbolID 1")), 1);
    EXPECT_NE(s.QBase()->DayRecord(EUR, 45364), nullptr);

    // the blocks are dropped from the last to the first, each by its number in the file
    const QString log = errorLog();
    const qsizetype kind9
        = log.indexOf(QStringLiteral("QBase.Create.BlockList1: № 2 -  13.03.2024  9  13.03.2024 12:00:00"));
    const qsizetype saturday
        = log.indexOf(QStringLiteral("QBase.Create.BlockList1: № 1 -  16.03.2024  1  16.03.2024 01:00:00"));
    EXPECT_GE(kind9, 0) << log.toStdString();
    EXPECT_GT(saturday, kind9) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("№ 0 ")));
    EXPECT_EQ(s.QBase()->CorrectedList().size(), 1u);
}

TEST_F(DatabaseOpening, QuotesOfASymbolBeyondTheStoresIDsAreNotStored)
{
    addSymbol(5000, "XAGUSD");
    addSymbol(5001, "XAUUSD");
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    for (int id : {5000, 5001}) {
        quote(s, id, m + 5 * OneSecond, 2000.0f);
        quote(s, id, m + OneMinute + 5 * OneSecond, 2001.0f);
    }
    const TDateTime serverEnd = At(2024, 3, 13, 11, 1);
    EXPECT_FLOAT_EQ(storedMinute(s, 5000, serverEnd).O, 2000.0f);
    EXPECT_EQ(storedMinute(s, 5001, serverEnd).O, -1);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("QBase.FindDay: 13.03.2024 11:01:00  45364  5001")))
        << errorLog().toStdString();
    s.Stop();
    EXPECT_TRUE(bytes(".s1").contains("XAGUSD"));
    EXPECT_FALSE(bytes(".s1").contains("XAUUSD"));
}

} // namespace
