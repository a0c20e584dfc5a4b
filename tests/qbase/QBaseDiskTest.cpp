// A full disk made real: a file-size limit (RLIMIT_FSIZE) on this process makes every write
// past it fail with EFBIG, as a full disk fails with ENOSPC. The store keeps the bars it could
// not write, says so once and saves them when the limit is lifted; the History Database says
// it once (status text and alert). And one process per database, seen from the service.
#include "HistoryFixture.h"
#include "QBaseFakes.h"
#include "qbase/sr_QBaseLock.h"
#include "services/sr_Watchdog.h"
#include "support/FileSizeLimit.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

const TDateTime Mar4 = EncodeDate(2024, 3, 4);

TDateTime at(int dayOffset, int minute)
{
    return Mar4 + dayOffset + minute * OneMinute;
}

RdbBar stored(TQBase& q, int sym, TDateTime end)
{
    int day = 0, slot = 0;
    QBaseMinuteSlot(end, day, slot);
    PldDay p = nullptr;
    if (!q.FindDay(sym, double(day), false, p, true, true) || !p->Data)
        return RdbBar{-1, -1, -1, -1};
    return p->Data->m1[slot];
}

TEST(QBaseDisk, FullDiskKeepsBarsInMemoryAndSavesThemWhenSpaceReturns)
{
    TestWorkDir wd;
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    auto q = std::make_unique<TQBase>(host, syms);
    ASSERT_TRUE(q->Create(DefaultBaseFile));
    q->Put(1, at(0, 600), 1.0f, 1.0f, 1.0f, 1.0f);
    q->SaveData(false);
    ASSERT_TRUE(q->LastSaveOk());
    const QString data = wd.File("Database/Database.q1");
    const QByteArray s1 = wd.Read("Database/Database.s1");
    ASSERT_EQ(QFileInfo(data).size(), QBaseRecordSize);
    {
        // Room for the one record there is, none for another.
        TFileSizeLimit limit{rlim_t(QBaseRecordSize)};
        for (int day = 1; day <= 3; ++day)
            for (int m = 600; m < 610; ++m)
                q->Put(1, at(day, m), 2.0f + float(day), 2.0f + float(day), 2.0f + float(day), 2.0f + float(day));
        q->Put(1, at(0, 601), 1.5f, 1.5f, 1.5f, 1.5f); // a day already in the file
        for (int pass = 0; pass < 5; ++pass)
            q->SaveData(false);
        EXPECT_TRUE(q->DiskFull());
        EXPECT_FALSE(q->LastSaveOk());
        // Said once, not once per bar or per save.
        EXPECT_EQ(host.Errors.size(), 1) << host.Errors.join('\n').toStdString();
        // The old files are whole: the record in place, the names file as it was.
        EXPECT_EQ(QFileInfo(data).size(), QBaseRecordSize);
        EXPECT_EQ(wd.Read("Database/Database.s1"), s1);
        EXPECT_EQ(stored(*q, 1, at(2, 605)).O, 4.0f); // in memory meanwhile
        limit.Lift();
        q->SaveData(false);
    }
    EXPECT_TRUE(q->LastSaveOk());
    EXPECT_FALSE(q->DiskFull());
    EXPECT_EQ(host.Errors.size(), 1);
    q.reset();

    TFakeQBaseHost host2;
    TQBase again(host2, syms);
    ASSERT_TRUE(again.Create(DefaultBaseFile));
    for (int day = 1; day <= 3; ++day)
        for (int m = 600; m < 610; ++m)
            EXPECT_EQ(stored(again, 1, at(day, m)).O, 2.0f + float(day)) << day << " " << m;
    EXPECT_EQ(stored(again, 1, at(0, 601)).O, 1.5f);
    EXPECT_TRUE(host2.Errors.isEmpty()) << host2.Errors.join('\n').toStdString();
}

class QBaseDiskService : public HistoryFixture {
protected:
    /// A timer pass at gmt after the save interval has passed.
    void pass(TSrQBase& s, TDateTime gmt)
    {
        wd.Clock().Advance(4000);
        timerAt(s, gmt);
    }
};

TEST_F(QBaseDiskService, FullDiskIsSaidOnceAndNoSaveIsReportedUntilItSucceeds)
{
    QStringList alerts;
    QObject::connect(
        &ServiceAlerts(), &TServiceAlerts::AlertAdd, [&](TService*, const QString& text) { alerts << text; });
    TSrQBase* s = startService();
    ASSERT_EQ(s->Status, 1);
    const TDateTime t0 = At(2024, 3, 13, 10, 0);
    quote(*s, EUR, t0, 1.1f);
    pass(*s, t0 + 2 * OneMinute); // the bar of 10:00 is written, the day made
    pass(*s, t0 + 3 * OneMinute); // saved
    ASSERT_TRUE(s->QBase()->LastSaveOk());
    const int64_t size = QFileInfo(wd.File("Database/Database.q1")).size();
    {
        TFileSizeLimit limit{rlim_t(size)};
        for (int i = 0; i < 4; ++i) {
            // A new symbol's day cannot be written; GBP's bars stay in memory.
            quote(*s, GBP, t0 + (4 + i) * OneMinute, 1.3f + 0.01f * float(i));
            pass(*s, t0 + (5 + i) * OneMinute);
        }
        EXPECT_TRUE(s->QBase()->DiskFull());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("Нет места на диске")));
        EXPECT_TRUE(s->FComment.contains(QStringLiteral("Нет места на диске")));
        limit.Lift();
    }
    pass(*s, t0 + 20 * OneMinute);
    EXPECT_FALSE(s->QBase()->DiskFull());
    EXPECT_TRUE(s->FComment.contains(QStringLiteral("Место на диске освободилось")));
    EXPECT_EQ(alerts.size(), 1);
    // GBP's bars made while the disk was full were saved.
    for (int m = 5; m <= 7; ++m)
        EXPECT_GT(storedMinute(*s, GBP, At(2024, 3, 13, 11, m)).O, 1.29f) << m;
}

TEST_F(QBaseDiskService, SecondCopyOnOneDatabaseStaysStopped)
{
    // Another copy of the program holds the database.
    QString error;
    auto other = TQBaseLock::Take(wd.File("Database/Database.q1"), error);
    ASSERT_TRUE(other);
    TSrQBase* s = makeService();
    s->Start();
    EXPECT_EQ(s->Status, 0);
    EXPECT_FALSE(s->StartWait);
    EXPECT_TRUE(s->FComment.contains(QStringLiteral("используется другой копией программы")))
        << s->FComment.toStdString();
    // Nothing of the database was touched: the check did not even run.
    EXPECT_FALSE(QFileInfo::exists(wd.File("Database/Database.q1")));

    other.reset();
    s->Start();
    EXPECT_EQ(s->Status, 1);
}

} // namespace
