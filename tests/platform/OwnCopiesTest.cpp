// Finding and ending the current user's processes of one executable, on real processes.
#include "platform/mn_OwnCopies.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

TEST(OwnCopies, FindsAndEndsProcessesOfTheSameExecutable)
{
    TLinuxOwnCopies copies;
    // This test program is one of its own copies.
    EXPECT_TRUE(copies.List(QCoreApplication::applicationFilePath()).contains(QCoreApplication::applicationPid()));
    EXPECT_TRUE(copies.IsRunning(QCoreApplication::applicationPid()));

    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    QProcess child;
    child.start(sleep, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    // Found by the file it runs, whichever path (or link) named it.
    EXPECT_TRUE(copies.List(QFileInfo(sleep).canonicalFilePath()).contains(pid));
    EXPECT_FALSE(copies.List(QCoreApplication::applicationFilePath()).contains(pid));
    EXPECT_TRUE(copies.IsRunning(pid));

    ASSERT_TRUE(copies.Terminate(pid));
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    EXPECT_FALSE(copies.IsRunning(pid));
    EXPECT_FALSE(copies.List(QFileInfo(sleep).canonicalFilePath()).contains(pid));
    EXPECT_TRUE(copies.List(QStringLiteral("/no/such/program")).isEmpty());
    EXPECT_FALSE(copies.Terminate(0)) << "never the whole process group";
}

TEST(OwnCopies, AnEndingCopysAnswerChangesWithEachBeatAndGoesWithIt)
{
    QTemporaryDir dir;
    const TLinuxOwnCopies copies(dir.path());
    const qint64 pid = 4242;
    {
        // A mark left by a killed process of the same id is no answer of the new one.
        QFile stale(OwnCopyAnswerPath(dir.path(), pid));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("7");
    }
    TEndAnswer answer(dir.path(), pid);
    EXPECT_EQ(copies.Answer(pid), QByteArray());
    answer.Beat();
    const QByteArray first = copies.Answer(pid);
    EXPECT_FALSE(first.isEmpty());
    answer.Beat();
    EXPECT_NE(copies.Answer(pid), first);
    EXPECT_EQ(copies.Answer(pid + 1), QByteArray());
    EXPECT_EQ(answer.Path(), OwnCopyAnswerPath(dir.path(), pid));
    {
        TEndAnswer other(dir.path(), pid + 1);
    }
    EXPECT_TRUE(QFile::exists(answer.Path())) << "only a mark of its own is removed";
}

TEST(OwnCopies, TheMarkIsRemovedWhenTheCopyEnds)
{
    QTemporaryDir dir;
    QString path;
    {
        TEndAnswer answer(dir.path(), 99);
        answer.Beat();
        path = answer.Path();
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
}
