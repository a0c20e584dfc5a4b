// Finding and ending the current user's processes of one executable, on real processes.
#include "platform/mn_OwnCopies.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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
