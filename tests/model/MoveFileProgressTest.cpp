// MoveFileCheck with progress and cancel on real files: a move within one file system, a cancel
// before it begins, and (where a second file system is at hand) a copy across file systems that
// is told block by block and stopped half-way with the source whole and no target left.
#include "model/mn_FileMove.h"
#include "model/mn_FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 4096) & 0xFF);
    return b;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// A folder on another file system than dir, or "" when none is at hand.
QString otherFileSystem(const QString& dir)
{
    struct stat a, b;
    if (::stat(QFile::encodeName(dir).constData(), &a) != 0)
        return QString();
    for (const char* candidate : {"/dev/shm", "/run/user"}) {
        if (::stat(candidate, &b) == 0 && a.st_dev != b.st_dev
            && QFileInfo(QString::fromLatin1(candidate)).isWritable())
            return QString::fromLatin1(candidate);
    }
    return QString();
}

TEST(MoveFileProgress, WithinOneFileSystemAndCancelledBeforeItBegins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("a.q1.tmp")), dst = dir.filePath(QStringLiteral("a.q1"));
    const QByteArray bytes = pattern(300000);
    ASSERT_TRUE(write(src, bytes));
    struct Case {
        const char* Name;
        bool Stop;
        int Code;
    };
    const Case cases[] = {{"cancelled before it begins", true, MoveCancelledByUser}, {"moved", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<int64_t, int64_t>> told;
        const int code = MoveFileCheck(src, dst, false, [&](int64_t done, int64_t total) {
            told.emplace_back(done, total);
            return !c.Stop;
        });
        EXPECT_EQ(code, c.Code);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), std::make_pair(int64_t(0), int64_t(bytes.size())));
        if (c.Stop) {
            EXPECT_EQ(told.size(), 1u);
            EXPECT_EQ(read(src), bytes);
            EXPECT_FALSE(QFileInfo::exists(dst));
        } else {
            EXPECT_EQ(told.back(), std::make_pair(int64_t(bytes.size()), int64_t(bytes.size())));
            EXPECT_EQ(read(dst), bytes);
            EXPECT_FALSE(QFileInfo::exists(src));
        }
    }
    EXPECT_EQ(MoveFileCheckErrStr(MoveCancelledByUser),
        QStringLiteral("Переименование/перемещение файла отменено пользователем."));
}

TEST(MoveFileProgress, AcrossFileSystemsItIsToldBlockByBlockAndACancelKeepsTheSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString other = otherFileSystem(dir.path());
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system at hand";
    QTemporaryDir far(other + QStringLiteral("/mw-move-XXXXXX"));
    ASSERT_TRUE(far.isValid());
    const QString src = far.filePath(QStringLiteral("a.i1.tmp")), dst = dir.filePath(QStringLiteral("a.i1"));
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(write(src, bytes));
    // stopped after the first block
    int calls = 0;
    int code = MoveFileCheck(src, dst, false, [&](int64_t done, int64_t) { return ++calls < 2 || done == 0; });
    EXPECT_EQ(code, MoveCancelledByUser);
    EXPECT_EQ(read(src), bytes);
    EXPECT_FALSE(QFileInfo::exists(dst));
    // run to its end: told in order up to the whole size
    std::vector<int64_t> told;
    code = MoveFileCheck(src, dst, false, [&](int64_t done, int64_t) {
        told.push_back(done);
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(told.size(), 4u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), int64_t(bytes.size()));
    EXPECT_EQ(read(dst), bytes);
    EXPECT_FALSE(QFileInfo::exists(src));
}

} // namespace
