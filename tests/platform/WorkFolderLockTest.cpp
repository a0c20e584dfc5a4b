// One copy per work folder: the lock is on the folder itself, refuses a second holder in this
// process or in another one, goes with its holder, and writes nothing into the folder.
#include "platform/mn_WorkFolderLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
/// Whether another process can take the folder's lock at once (the system's flock tool).
int otherProcessTakes(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral("flock"), {QStringLiteral("-n"), folder, QStringLiteral("true")});
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitCode();
}
} // namespace

TEST(WorkFolderLock, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("work"));
    TWorkFolderLock first(folder);
    EXPECT_EQ(first.Take(), TWorkFolderLock::TResult::Taken); // the missing folder is made
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(first.Take(), TWorkFolderLock::TResult::Taken); // taking it again is no change
    // Nothing is written to take it.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    TWorkFolderLock second(folder + '/');
    EXPECT_EQ(second.Take(), TWorkFolderLock::TResult::InUse);
    EXPECT_FALSE(second.Held());

    const bool haveTool = !QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty();
    if (haveTool)
        EXPECT_EQ(otherProcessTakes(folder), 1); // another process is refused too

    first.Release();
    EXPECT_FALSE(first.Held());
    if (haveTool)
        EXPECT_EQ(otherProcessTakes(folder), 0);
    EXPECT_EQ(second.Take(), TWorkFolderLock::TResult::Taken);
}

TEST(WorkFolderLock, AFolderThatCannotBeOpenedIsSaid)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TWorkFolderLock lock(file);
    EXPECT_EQ(lock.Take(), TWorkFolderLock::TResult::Unsupported);
    EXPECT_FALSE(lock.Error().isEmpty());
    EXPECT_FALSE(lock.Held());
}
