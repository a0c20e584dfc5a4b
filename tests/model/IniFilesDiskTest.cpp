// Settings files and the disk: a write that fails (here a real one, past a file-size limit of
// this process) leaves the old file whole, and a file that cannot be read as settings is
// copied aside before anything writes over it.
#include "model/mn_IniFiles.h"
#include "platform/mn_AtomicFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestWorkDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

/// Files of the work folder besides the settings file: temporaries a failed write left.
QStringList leftovers(const TestWorkDir& w)
{
    QStringList files = QDir(w.Path()).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("Marrowind.ini");
    return files;
}

TEST(IniFileDisk, FailedWriteLeavesTheOldFileWhole)
{
    TestWorkDir w;
    const QByteArray old = "[Main]\r\nLang=1\r\nName=" + QByteArray(200, 'n') + "\r\n";
    w.Write("Marrowind.ini", old);
    TIniFile ini(w.File("Marrowind.ini"));
    {
        const TFileSizeLimit limit{rlim_t(old.size() + 16)};
        EXPECT_THROW(ini.WriteString("Main", "More", QString(400, 'm')), EIniFileException);
        QString error;
        EXPECT_FALSE(WriteFileAtomic(w.File("other.txt"), QByteArray(old.size() + 100, 'o'), &error));
        EXPECT_TRUE(error.contains("other.txt")) << error.toStdString();
    }
    EXPECT_EQ(w.Read("Marrowind.ini"), old);
    EXPECT_FALSE(QFileInfo::exists(w.File("other.txt")));
    EXPECT_TRUE(leftovers(w).isEmpty()) << leftovers(w).join(' ').toStdString();
    // The cache follows the file: the value that could not be written is not there.
    EXPECT_EQ(ini.ReadString("Main", "More", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("Main", "Lang", 0), 1);
}

TEST(IniFileDisk, UnreadableSettingsAreCopiedAsideBeforeAWrite)
{
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {"binary",
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\x00\x00\x00[Main]\x00\xff\xfe",
                19)},
        {"a 10 MB line", "[Main]\r\nLang=1\r\nX=" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestWorkDir w;
        w.Write("Marrowind.ini", c.Bytes);
        TIniFile ini(w.File("Marrowind.ini"));
        ini.WriteInteger("Main", "Lang", 0);
        const QStringList copies = QDir(w.Path()).entryList({"Marrowind.ini.bad-*"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(w.Read(copies[0]), c.Bytes);
        EXPECT_TRUE(w.Read("Log/Marrowind.log").contains(copies[0].toUtf8()));
        EXPECT_EQ(TIniFile(w.File("Marrowind.ini")).ReadInteger("Main", "Lang", 5), 0);
        // A sound file is not copied again.
        ini.WriteInteger("Main", "Lang", 1);
        EXPECT_EQ(QDir(w.Path()).entryList({"Marrowind.ini.bad-*"}, QDir::Files).size(), 1);
    }
}

TEST(IniFileDisk, AnEarlierCopyAsideOfOtherBytesIsNeverReplaced)
{
    // Two different unreadable states of one file with the same modification time (to the
    // second): the second copy takes the next name, the first stays as it was; each state is
    // listed once for the start's message.
    TestWorkDir w;
    TakeUnreadableSettings();
    const QString name = w.File("Marrowind.ini");
    const QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
    const QByteArray first("[Main]\r\nA=1\r\n\0first", 19);
    const QByteArray second("[Main]\r\nA=2\r\n\0second!", 21);
    QStringList copies;
    for (const QByteArray& bytes : {first, second}) {
        w.Write("Marrowind.ini", bytes);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadInteger("Main", "A", 0), bytes == first ? 1 : 2);
    }
    copies = QDir(w.Path()).entryList({"Marrowind.ini.bad-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(w.Read(copies[0]), first);
    EXPECT_EQ(w.Read(copies[1]), second);
    EXPECT_EQ(copies[1], copies[0] + "-1");
    const std::vector<TUnreadableSettings> told = TakeUnreadableSettings();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].Copy, w.File(copies[0]));
    EXPECT_EQ(told[1].Copy, w.File(copies[1]));
    for (const TUnreadableSettings& t : told) {
        EXPECT_EQ(t.FileName, name);
        EXPECT_FALSE(t.WritesRefused);
    }
    EXPECT_TRUE(TakeUnreadableSettings().empty());
}

} // namespace
