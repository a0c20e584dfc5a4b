// The Linux sound player: a sound asked for while the last one still plays is dropped; the next
// one after it has ended plays.
#include "platform/mn_Sound.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {
/// A player that writes its arguments to "played", then plays until the file "stop" exists.
QString writePlayer(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("player.sh"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho \"$@\" >> '" + dir.filePath(QStringLiteral("played")).toUtf8() + "'\nwhile [ ! -e '"
        + dir.filePath(QStringLiteral("stop")).toUtf8() + "' ]; do sleep 0.02; done\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}
} // namespace

TEST(LinuxSound, ASoundAskedForWhileTheLastOnePlaysIsDropped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString played = dir.filePath(QStringLiteral("played"));
    const QString stop = dir.filePath(QStringLiteral("stop"));
    TLinuxSound sound(writePlayer(dir));

    EXPECT_TRUE(sound.PlayLogSound(1));
    EXPECT_TRUE(sound.Playing());
    EXPECT_TRUE(sound.PlayLogSound(3)) << "dropped: the error sound still plays";
    ASSERT_TRUE(WaitUntil([&] { return readFile(played).count('\n') == 1; }));
    touch(stop);
    ASSERT_TRUE(WaitUntil([&] { return !sound.Playing(); }));
    QFile::remove(stop);

    EXPECT_TRUE(sound.PlayLogSound(3));
    ASSERT_TRUE(WaitUntil([&] { return readFile(played).count('\n') == 2; }));
    touch(stop);
    ASSERT_TRUE(WaitUntil([&] { return !sound.Playing(); }));
    EXPECT_EQ(readFile(played), "-i dialog-error\n-i dialog-information\n");
}

TEST(LinuxSound, AMissingPlayerPlaysNothing)
{
    TLinuxSound sound(QStringLiteral("/nonexistent/player"));
    EXPECT_FALSE(sound.PlayLogSound(1));
    EXPECT_FALSE(sound.Playing());
}
