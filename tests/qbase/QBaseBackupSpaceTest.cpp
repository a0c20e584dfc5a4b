// The free-space step of the database check finds every numbered backup of the database files
// ("<name>.bak", "<name>.bak.2", ...) and removes them oldest first, only as many as the rebuild
// needs, never the newest backup of a file.
#include "QBaseDbBuilder.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "support/FakeFreeSpace.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class QBaseBackupSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(wd.File("Database"));
        fs.Tmp = tmpDir.path() + '/';
        fs.TmpFree = 0;
        base = wd.File("Database/Database.q1");
        // A sound database of ten days with a torn tail: the check cuts it and makes a new index.
        QBaseDbBuilder::Sound(10).Write(base, QByteArray(5, 'x'));
    }
    /// A backup of the given size, last written that many hours ago.
    void backup(const char* name, int size, int hoursAgo)
    {
        const QString path = wd.File(QStringLiteral("Database/") + name);
        QBaseDbBuilder::WriteFile(path, QByteArray(size, 'b'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
    }
    bool exists(const char* name) const { return QFileInfo::exists(wd.File(QStringLiteral("Database/") + name)); }
    std::pair<int, TQBaseRecovererData> run()
    {
        TDirectRecovererHost host(fs);
        TQBaseRecoverer r(base, host, 0);
        while (r.Run() == TQBaseRecoverer::TState::NeedAnswer)
            r.Answer(prompt.Ask(r.Question()));
        return {r.Result(), r.Data()};
    }

    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    QTemporaryDir tmpDir;
    FakeFreeSpace fs;
    QString base;
    const int64_t need = int64_t(1.2 * double(10 * QBaseIndexEntrySize)); // the new index
};

TEST_F(QBaseBackupSpace, OldNumberedBackupsMakeRoomOldestFirst)
{
    // Three repairs left three backups of the data file; the index has one.
    backup("Database.q1.bak.2", 100, 3);
    backup("Database.q1.bak", 100, 2); // the number of a removed backup is used again
    backup("Database.q1.bak.3", 100, 1);
    backup("Database.i1.bak", 500, 5);
    backup("notes.txt.bak", 500, 9);
    fs.BaseFree = need - 150; // two of the old backups are enough

    const auto [code, data] = run();
    EXPECT_EQ(code, QBaseCheckOk);
    EXPECT_EQ(data.FreeSpaceVariant, fsMVDriveNoOld);
    EXPECT_EQ(data.MVDriveFreeSpace.FileSizeOld, 200) << "all but the newest of each file";
    EXPECT_FALSE(exists("Database.q1.bak.2")) << "the oldest goes first";
    EXPECT_FALSE(exists("Database.q1.bak"));
    EXPECT_TRUE(exists("Database.q1.bak.3")) << "the newest backup of a file stays";
    EXPECT_TRUE(exists("notes.txt.bak")) << "not a backup of a database file";
    const QString log = QString::fromUtf8(wd.Read("Log/DatabaseCheck.log"));
    EXPECT_TRUE(log.contains(wd.File("Database/Database.q1.bak.2")));
}

TEST_F(QBaseBackupSpace, OnlyAsManyAsNeededAreRemoved)
{
    backup("Database.q1.bak", 100, 3);
    backup("Database.q1.bak.2", 100, 2);
    backup("Database.q1.bak.3", 100, 1);
    fs.BaseFree = need - 50;

    const auto [code, data] = run();
    EXPECT_EQ(code, QBaseCheckOk);
    EXPECT_EQ(data.FreeSpaceVariant, fsMVDriveNoOld);
    EXPECT_FALSE(exists("Database.q1.bak"));
    EXPECT_TRUE(exists("Database.q1.bak.2"));
    EXPECT_TRUE(exists("Database.q1.bak.3"));
}

TEST_F(QBaseBackupSpace, NotEnoughEvenWithoutOldBackupsRemovesNothing)
{
    backup("Database.q1.bak", 100, 3);
    backup("Database.q1.bak.2", 100, 2);
    fs.BaseFree = need - 150; // only the older one may go: not enough

    const auto [code, data] = run();
    EXPECT_EQ(code, QBaseCheckGaveUp);
    EXPECT_EQ(data.FreeSpaceVariant, fsNoOne);
    EXPECT_TRUE(exists("Database.q1.bak"));
    EXPECT_TRUE(exists("Database.q1.bak.2"));
}

} // namespace
