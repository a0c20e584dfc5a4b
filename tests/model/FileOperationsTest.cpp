/*
 * Runs the file helpers on real files in a work folder and compares their return codes with what
 * is left on disk and in the log. The checking functions return 0 for success and a separate
 * number for each reason to stop, and the message tests tie such numbers to their Russian texts.
 * Failure cases also look at the source and target afterwards, because a refused operation must
 * not lose data. The path tests cover both directions between stored Windows spelling and local
 * paths. Steps within a test build on each other's files, so their order matters.
 */
#include "model/mn_FileOperations.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// GoogleTest builds a new fixture object for each TEST_F, so every test has its own work_ and
// files made by one test are not handed to the next through it.
class FileOps : public ::testing::Test {
protected:
    QString f(const QString& relative) const { return work_.File(relative); }
    void mkdir(const QString& relative) const { QDir().mkpath(f(relative)); }
    QString log() const { return QString::fromUtf8(work_.Read("Log/Marrowind.log")); }
    // Names of the files in the folder that contain ".tmp". Hidden files are listed too, since a
    // temporary name may start with a dot; subfolders are not searched.
    QStringList leftovers(const QString& folder) const
    {
        return QDir(f(folder)).entryList(QDir::Files | QDir::Hidden).filter(".tmp");
    }

    TestWorkDir work_;
};
} // namespace

TEST_F(FileOps, CreateBakFileCodes)
{
    // Code 1 is an empty name. Code 2 means no file to back up, which covers a missing path and
    // also a folder of that name.
    EXPECT_EQ(CreateBakFile("", false), 1);
    EXPECT_EQ(CreateBakFile(f("missing.ini"), false), 2);
    EXPECT_FALSE(work_.Exists("missing.ini.bak"));
    EXPECT_FALSE(work_.Exists("Log/Marrowind.log")); // writes nothing without logFlag
    mkdir("folder.ini");
    EXPECT_EQ(CreateBakFile(f("folder.ini"), false), 2);

    work_.Write("a.ini", "new");
    work_.Write("a.ini.bak", "old");
    // The earlier backup is replaced and a.ini itself is gone afterwards: the file turns into its
    // backup, so a caller has to write a new one.
    EXPECT_EQ(CreateBakFile(f("a.ini"), false), 0);
    EXPECT_EQ(work_.Read("a.ini.bak"), "new");
    EXPECT_FALSE(work_.Exists("a.ini"));

    // An old .bak that cannot be deleted (a folder with content) stops it: the file stays.
    work_.Write("b.ini", "b");
    work_.Write("b.ini.bak/inside", "x");
    EXPECT_EQ(CreateBakFile(f("b.ini"), true), 4);
    EXPECT_EQ(work_.Read("b.ini"), "b");
    EXPECT_TRUE(log().contains(u("CreateBakFile: Ошибка удаления предыдущей *.bak копии файла.")));
    EXPECT_TRUE(log().contains(f("b.ini")));
}

TEST_F(FileOps, DeleteFileCheckCodes)
{
    // Nothing to delete counts as success: an empty name and a missing file both give 0. Even with
    // logging on, none of these calls creates a log; only the folder below does.
    EXPECT_EQ(DeleteFileCheck("", true), 0);
    EXPECT_EQ(DeleteFileCheck(f("missing"), true), 0);
    work_.Write("x", "1");
    EXPECT_EQ(DeleteFileCheck(f("x"), true), 0);
    EXPECT_FALSE(work_.Exists("x"));
    EXPECT_FALSE(work_.Exists("Log/Marrowind.log"));
    mkdir("dir");
    EXPECT_EQ(DeleteFileCheck(f("dir"), true), 4);
    EXPECT_TRUE(QFileInfo(f("dir")).isDir());
    EXPECT_TRUE(log().contains(u("DeleteFileCheck: Ошибка удаления файла.")));
}

TEST_F(FileOps, MoveFileCheckCodesAndNoSilentReplace)
{
    work_.Write("src", "data");
    // The reasons are told apart: 1 for an empty source, 2 for an empty target, 4 for a missing
    // source and 8 for a move that failed.
    EXPECT_EQ(MoveFileCheck("", f("t"), false), 1);
    EXPECT_EQ(MoveFileCheck(f("src"), "", false), 2);
    EXPECT_EQ(MoveFileCheck(f("none"), f("t"), false), 4);

    work_.Write("target", "keep me");
    // A plain POSIX rename would silently replace an existing target. Here the move must fail with
    // 8 and leave both files as they were.
    EXPECT_EQ(MoveFileCheck(f("src"), f("target"), true), 8);
    EXPECT_EQ(work_.Read("target"), "keep me");
    EXPECT_EQ(work_.Read("src"), "data");
    EXPECT_TRUE(log().contains(u("MoveFileCheck: Ошибка переименования/перемещения файла.")));

    // The target's folder is not created on the way; a missing one is a failed move.
    EXPECT_EQ(MoveFileCheck(f("src"), f("nofolder/t"), false), 8);
    work_.Write("blocker", "file");
    EXPECT_EQ(MoveFileCheck(f("src"), f("blocker/t"), false), 8); // a file where a folder is expected
    EXPECT_EQ(work_.Read("src"), "data");

    EXPECT_EQ(MoveFileCheck(f("src"), f("moved"), false), 0);
    EXPECT_EQ(work_.Read("moved"), "data");
    EXPECT_FALSE(work_.Exists("src"));

    mkdir("d1/sub");
    EXPECT_EQ(MoveFileCheck(f("d1"), f("d2"), false), 0);
    EXPECT_TRUE(QFileInfo(f("d2/sub")).isDir());
}

TEST_F(FileOps, MoveFileCheckAcrossFileSystems)
{
    const QString other = "/dev/shm";
    // A rename cannot cross file systems, so this test needs a second one, where the move has to
    // copy the data and then remove the source. When /dev/shm is absent or shares the drive with
    // the work folder, there is nothing to test.
    if (!QFileInfo(other).isDir() || CheckSameDrive(other, work_.Path()))
        GTEST_SKIP() << "no second file system";
    QTemporaryDir dir(other + "/mw-move-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    work_.Write("big", QByteArray(3 << 20, 'z'));
    const QString target = dir.path() + "/big";
    EXPECT_EQ(MoveFileCheck(f("big"), target, false), 0);
    EXPECT_FALSE(work_.Exists("big"));
    EXPECT_EQ(QFileInfo(target).size(), 3 << 20);

    work_.Write("again", "x");
    // The refusal to replace holds on this route too: the target keeps its 3 MiB and does not
    // shrink to the one byte of "again".
    EXPECT_EQ(MoveFileCheck(f("again"), target, false), 8);
    EXPECT_EQ(QFileInfo(target).size(), 3 << 20);
    EXPECT_TRUE(work_.Exists("again"));
}

TEST_F(FileOps, FileMaskOperations)
{
    work_.Write("m/a.TXT", "12345");
    work_.Write("m/b.txt", "12");
    work_.Write("m/c.log", "1");
    work_.Write("m/.hidden.txt", "123");
    mkdir("m/folder.txt");
    // Only the folder part of this path is used; "anything" names no existing file.
    const QString path = f("m/anything");
    int64_t total = -1;

    struct Case {
        const char* mask;
        int mode;
        int code;
        int64_t total;
    };
    // Mode 0 sums sizes and mode 2 counts files. Masks ignore case, include hidden files and skip
    // folders: "*.txt" finds a.TXT, b.txt and .hidden.txt, so the count is 3 and the size 5 + 2 +
    // 3 = 10. Masks with a path separator, and the unknown mode 5, give 8.
    const Case cases[] = {
        {"*.txt", 2, 0, 3},
        {"*.TXT", 0, 0, 10},
        {"*.*", 2, 0, 4},
        {"?.log", 2, 0, 1},
        {"*.none", 2, 0, 0},
        {"", 2, 2, 0},
        {"../*", 2, 8, 0},
        {"a/b", 2, 8, 0},
        {"..\\x", 2, 8, 0},
        {"*", 5, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileMaskOperations(path, c.mask, c.mode, false, total), c.code) << c.mask;
        EXPECT_EQ(total, c.total) << c.mask;
    }
    // A path with no folder part is an error, while a folder that does not exist simply holds no
    // files.
    EXPECT_EQ(FileMaskOperations("nofolder", "*", 2, false, total), 1);
    EXPECT_EQ(FileMaskOperations(f("nothere/x"), "*", 2, false, total), 0);
    EXPECT_EQ(total, 0);

    EXPECT_EQ(GetFilesSizeByMask(path, "*.txt", false), 10);
    EXPECT_EQ(CountFilesByMask(path, "*", false), 4);
    // Removes the three text files whatever their case. Only c.log is left to count, and the
    // folder named folder.txt survives.
    EXPECT_EQ(DeleteFilesByMask(path, "*.TxT", false), 0);
    EXPECT_EQ(CountFilesByMask(path, "*", false), 1);
    EXPECT_TRUE(QFileInfo(f("m/folder.txt")).isDir());
}

TEST_F(FileOps, CheckFileCodes)
{
    work_.Write("f100", QByteArray(100, 'x'));
    mkdir("dir");
    struct Case {
        const char* path;
        int64_t max, min;
        int code;
        int64_t size;
        bool exists;
    };
    // Both limits are inclusive: 100 bytes pass with maximum and minimum at 100, fail with 8 at a
    // minimum of 101 and with 16 at a maximum of 99. A negative minimum, or a maximum below the
    // minimum, gives 64, and the record then shows size -1 and no file although f100 is there.
    const Case cases[] = {
        {"f100", 1000, 0, 0, 100, true},
        {"f100", 100, 100, 0, 100, true},
        {"f100", 1000, 101, 8, 100, true},
        {"f100", 99, 0, 16, 100, true},
        {"missing", 1000, 0, 4, 0, false},
        {"dir", 1000, 0, 4, 0, false},
        {"f100", 1000, -1, 64, -1, false},
        {"f100", 5, 10, 64, -1, false},
    };
    for (const Case& c : cases) {
        TCheckFileInfo info;
        EXPECT_EQ(CheckFile(f(c.path), info, false, 0, c.max, c.min), c.code) << c.path << " " << c.max;
        EXPECT_EQ(info.Size, c.size) << c.path;
        EXPECT_EQ(info.Exists, c.exists) << c.path;
        EXPECT_EQ(info.BelowMin, c.code == 8);
        EXPECT_EQ(info.AboveMax, c.code == 16);
    }
    TCheckFileInfo info;
    EXPECT_EQ(CheckFile("", info, false, 0, 10, 0), 2);

    // The fourth argument selects which codes are thrown as EFileCheckError. A missing file is
    // code 4, so 4 throws, while 8 lets the code come back as a normal result.
    EXPECT_THROW(CheckFile(f("missing"), info, false, 4, 10, 0), EFileCheckError);
    EXPECT_NO_THROW(CheckFile(f("missing"), info, false, 8, 10, 0));
    try {
        CheckFile(f("f100"), info, true, 16, 50, 0);
        FAIL();
    } catch (const EFileCheckError& e) {
        EXPECT_EQ(e.Code, 16);
    }
    EXPECT_TRUE(log().contains(u("CheckFile: Размер файла больше максимального. Максимум: 50 б.")));
    EXPECT_EQ(CheckFileSimple(f("f100"), 99, 0), 16);
}

TEST_F(FileOps, CheckFileOverTwoGigabytesReportsTheRealSize)
{
    // The size is 3221225477 bytes, more than a signed 32-bit number can hold, so a size cut to 32
    // bits would show up in the checks below.
    const int64_t size = (int64_t(3) << 30) + 5;
    {
        QFile big(f("big"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing the data, which costs little disk space where
        // sparse files are supported.
        if (!big.resize(size))
            GTEST_SKIP() << "no sparse files here";
    }
    TCheckFileInfo info;
    // With the maximum at 2147483647 the result is 32, not the usual 16 for a file that is too
    // large. Once the maximum is raised to 2^40 the same file passes and Over2GB stays false, so
    // the flag depends on the limit as well as the size.
    EXPECT_EQ(CheckFile(f("big"), info, false, 0, 2147483647, 0), 32);
    EXPECT_EQ(info.Size, size);
    EXPECT_TRUE(info.Over2GB);
    EXPECT_EQ(CheckFile(f("big"), info, false, 0, int64_t(1) << 40, 0), 0);
    EXPECT_EQ(info.Size, size);
    EXPECT_FALSE(info.Over2GB);
    EXPECT_EQ(GetFileSize64(f("big")), size);
}

TEST_F(FileOps, CheckDirCodes)
{
    EXPECT_EQ(CheckDir("", 0, false), 2);
    EXPECT_EQ(CheckDir("nofolderpart", 0, false), 2);
    // The part after the last slash is taken as a file name: a/b/c is created with all its
    // parents, file.txt is not. Calling again for the existing folder gives 0 as well.
    EXPECT_EQ(CheckDir(f("a/b/c/file.txt"), 0, false), 0);
    EXPECT_TRUE(QFileInfo(f("a/b/c")).isDir());
    EXPECT_EQ(CheckDir(f("a/b/c/file.txt"), 0, false), 0);

    work_.Write("plain", "x");
    // A regular file stands where a folder is needed, so the folder cannot be created.
    EXPECT_EQ(CheckDir(f("plain/sub/file.txt"), 0, true), 8);
    EXPECT_TRUE(log().contains(u("CheckDir: Ошибка создания папки.")));
    EXPECT_THROW(CheckDir(f("plain/sub/file.txt"), 8, false), EFileCheckError);
    EXPECT_NO_THROW(CheckDir(f("plain/sub/file.txt"), 2, false));
}

TEST(FileMessages, CodesAndUnknownCodes)
{
    const QString ok = u("Успешное завершение операции.");
    EXPECT_EQ(CreateBakFileErrStr(0), ok);
    EXPECT_EQ(CheckDirErrStr(0), ok);
    EXPECT_EQ(CreateBakFileErrStr(16), u("Сбой при создании *.bak копии файла."));
    EXPECT_EQ(DeleteFileCheckErrStr(2), u("Файл отсутствует."));
    EXPECT_EQ(MoveFileCheckErrStr(MoveCancelledByUser), u("Переименование/перемещение файла отменено пользователем."));
    EXPECT_EQ(FileMaskOperationsErrStr(2), u("Пустая маска файлов."));
    EXPECT_EQ(CheckFileErrStr(32), u("Размер файла больше 2 Гб."));
    EXPECT_EQ(CheckFileErrStr(8, 0, 1536), u("Размер файла меньше минимального. Минимум: 1.50 Кб."));
    EXPECT_EQ(CheckDirErrStr(4), u("Папка успешно создана."));
    // Codes are looked up whole and not split into bits: 3 is unknown, not a mix of 1 and 2.
    EXPECT_EQ(CheckDirErrStr(3), u("CheckDirErr. Неизвестный код завершения операции."));
    EXPECT_EQ(MoveFileCheckErrStr(32), u("MoveFileCheckErr. Неизвестный код завершения операции."));
    EXPECT_EQ(CheckFileErrStr(-1), u("CheckFileErr. Неизвестный код завершения операции."));
}

TEST(FileMessages, SizeToStr)
{
    // The unit is chosen from the byte count before rounding. That is why 1048575, one byte short
    // of the next unit, prints as 1024.00 Кб.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 б."},
        {1023, "1023 б."},
        {1024, "1.00 Кб."},
        {1536, "1.50 Кб."},
        {1048575, "1024.00 Кб."},
        {1048576, "1.00 Mб."},
        {int64_t(1) << 30, "1.00 Гб."},
        {(int64_t(3) << 30) + (int64_t(1) << 29), "3.50 Гб."},
        {int64_t(1) << 40, "1.00 Тб."},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(SizeToStr(size), u(text)) << size;
}

TEST_F(FileOps, LocalPathReadsStoredWindowsPaths)
{
    const QString w = work_.Path();
    EXPECT_EQ(LocalPath("History\\Ascii\\"), w + "History/Ascii/");
    EXPECT_EQ(LocalPath("Chart\\FlyChartDefault.mvc"), w + "Chart/FlyChartDefault.mvc");
    // Drive letters and network shares have no local counterpart, so they give an empty string,
    // which callers must tell apart from a usable path.
    EXPECT_EQ(LocalPath("D:\\x"), "");
    EXPECT_EQ(LocalPath("c:/x"), "");
    EXPECT_EQ(LocalPath("\\\\server\\share\\x"), "");
    EXPECT_EQ(LocalPath(""), "");
    EXPECT_EQ(LocalPath("/opt/x/../y/"), "/opt/y/");
    EXPECT_EQ(LocalPath("a\\b", "/base/"), "/base/a/b");

    // Neither spelling exists: the program's own spelling.
    EXPECT_EQ(LocalPath("DataBase\\Database.q1"), w + "Database/Database.q1");
    mkdir("DataBase");
    // Once the folder exists, its spelling on disk wins over the stored one. This matters on file
    // systems that distinguish case, and the last check shows it holds for the file name as well
    // as for the folder.
    EXPECT_EQ(LocalPath("Database\\Database.q1"), w + "DataBase/Database.q1");
    EXPECT_EQ(LocalPath("DATABASE\\"), w + "DataBase/");
    mkdir("Chart");
    work_.Write("Chart/FlyChartCustom.mvc", "x");
    EXPECT_EQ(LocalPath("chart\\flychartcustom.MVC"), w + "Chart/FlyChartCustom.mvc");
}

TEST_F(FileOps, CheckRelativPathRead)
{
    const QString w = work_.Path();
    mkdir("Export");
    work_.Write("Chart.mvc", "x");
    struct Case {
        QString path, def;
        bool isFolder;
        QString expected;
    };
    // Relative paths are resolved against the work folder without asking whether they exist.
    // Absolute ones must exist and be of the requested kind, otherwise the default is returned. A
    // blank path counts as empty, and a default used as a folder gets its trailing slash.
    const Case cases[] = {
        {"Chart", "/anything", true, w + "Chart"},
        {"History\\Ascii\\", "/d", true, w + "History/Ascii/"},
        {"", "/def", true, "/def/"},
        {"", "/def", false, "/def"},
        {"  ", "/def", false, "/def"},
        {w + "Export", "/def", true, w + "Export/"},
        {w + "Missing", "/def", true, "/def/"},
        {w + "Chart.mvc", "/def", false, w + "Chart.mvc"},
        {w + "Export", "/def", false, "/def"},
        {w + "Nope.mvc", "/def", false, "/def"},
        {"D:\\Export\\", "/def", true, "/def/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRelativPath_read(c.path, c.def, c.isFolder), c.expected) << c.path.toStdString();
}

TEST_F(FileOps, CheckRelativPathWrite)
{
    const QString w = work_.Path();
    // Begins with the same characters as the work folder's path, so a plain prefix comparison
    // would wrongly store it as relative.
    const QString sibling = w.left(w.size() - 1) + "x/data"; // shares the text, not the folder
    struct Case {
        QString path;
        bool isFolder;
        QString expected;
    };
    // Paths inside the work folder are stored relative with backslashes, and the work folder
    // itself becomes an empty string. Quotes, "?" and "*" are dropped from names, while paths
    // elsewhere are kept as given.
    const Case cases[] = {
        {w + "History/Ascii/", true, "History\\Ascii\\"},
        {w + "History/Ascii", true, "History\\Ascii\\"},
        {"History\\Ascii\\", true, "History\\Ascii\\"},
        {w, true, ""},
        {w.left(w.size() - 1), true, ""},
        {w + "Chart/a.mvc", false, "Chart\\a.mvc"},
        {w + "Ch\"ar't?/a*.mvc", false, "Chart\\a.mvc"},
        {sibling, true, sibling},
        {"/opt/other/", true, "/opt/other/"},
        {"", true, ""},
        {"D:\\x\\", true, "D:\\x\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRelativPath_write(c.path, c.isFolder), c.expected) << c.path.toStdString();
}

TEST_F(FileOps, CopyFileKeepDateReplacesTargetWholeOrNotAtAll)
{
    work_.Write("src.dat", "source bytes");
    // The seconds are even on purpose: the DOS time checked at the end stores them in steps of
    // two, so 10 is kept exactly as 5.
    const QDateTime when(QDate(2021, 5, 6), QTime(7, 8, 10));
    {
        QFile s(f("src.dat"));
        ASSERT_TRUE(s.open(QIODevice::ReadWrite));
        ASSERT_TRUE(s.setFileTime(when, QFileDevice::FileModificationTime));
    }
    work_.Write("out/dst.dat", "old target");
    EXPECT_TRUE(CopyFileKeepDate(f("src.dat"), f("out/dst.dat")));
    EXPECT_EQ(work_.Read("out/dst.dat"), "source bytes");
    EXPECT_EQ(QFileInfo(f("out/dst.dat")).lastModified(), when);
    EXPECT_TRUE(leftovers("out").isEmpty());

    // A missing source keeps the target.
    EXPECT_FALSE(CopyFileKeepDate(f("none.dat"), f("out/dst.dat")));
    EXPECT_EQ(work_.Read("out/dst.dat"), "source bytes");
    // A folder that cannot exist: nothing is written.
    work_.Write("plain", "x");
    EXPECT_FALSE(CopyFileKeepDate(f("src.dat"), f("plain/dst.dat")));
    // A folder standing at the target: it stays, no temporary file is left.
    QDir().mkpath(f("out/dir.dat/inside"));
    // The copy fails only because of the folder in its way, which makes this the case where a
    // temporary file could be left behind.
    EXPECT_FALSE(CopyFileKeepDate(f("src.dat"), f("out/dir.dat")));
    EXPECT_TRUE(QFileInfo(f("out/dir.dat/inside")).isDir());
    EXPECT_TRUE(leftovers("out").isEmpty());

    // DOS packing from the high bits down: years since 1980 (41), month, day, hour, minute and
    // half the seconds. Missing files and folders give -1.
    EXPECT_EQ(GetFileDosDateTime(f("src.dat")),
        int32_t((uint32_t(2021 - 1980) << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u));
    EXPECT_EQ(GetFileDosDateTime(f("none.dat")), -1);
    EXPECT_EQ(GetFileDosDateTime(f("out")), -1);
}

TEST_F(FileOps, MoveFileByCopyDeletesTheSourceOnlyAfterACompleteCopy)
{
    work_.Write("a.dat", "payload");
    EXPECT_TRUE(MoveFileByCopy(f("a.dat"), f("b.dat")));
    EXPECT_EQ(work_.Read("b.dat"), "payload");
    EXPECT_FALSE(work_.Exists("a.dat"));

    // The first move already took a.dat away, so this one finds no source and logs its path.
    EXPECT_FALSE(MoveFileByCopy(f("a.dat"), f("c.dat")));
    EXPECT_TRUE(log().contains(u("Файл для переноса не найден: ") + f("a.dat")));

    work_.Write("plain", "x");
    // The copy cannot be made below a regular file, so the source has to stay whole.
    EXPECT_FALSE(MoveFileByCopy(f("b.dat"), f("plain/c.dat")));
    EXPECT_EQ(work_.Read("b.dat"), "payload");
}

TEST_F(FileOps, SmallHelpers)
{
    // An empty path must stay empty; adding a slash would turn it into the root folder.
    EXPECT_EQ(IncludeTrailingBackSlashCheck(""), "");
    EXPECT_EQ(IncludeTrailingBackSlashCheck("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingBackSlashCheck("/a/"), "/a/");
    EXPECT_EQ(GetFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(GetFileName("b.txt"), "b.txt");
    EXPECT_TRUE(GetTempDirectory().endsWith('/'));
    EXPECT_GT(GetFreeSpaceCheck(work_.Path()), 0);
    // A path that does not exist yet still gets an answer, so space can be checked before the file
    // is written. Only the empty path is tested to give -1.
    EXPECT_GT(GetFreeSpaceCheck(f("not/yet/there.txt")), 0);
    EXPECT_EQ(GetFreeSpaceCheck(""), -1);
    EXPECT_TRUE(CheckSameDrive(work_.Path(), f("new/file")));
    EXPECT_FALSE(ExtractFileDriveCheck(work_.Path()).isEmpty());
    EXPECT_EQ(ExtractFileDriveCheck(""), "");
    // A missing file reports 0, the same as an empty one, so this result cannot be used to test
    // for existence.
    EXPECT_EQ(GetFileSize64(f("missing")), 0);
    EXPECT_EQ(GetLongPathName_(f("missing")), f("missing"));
}
