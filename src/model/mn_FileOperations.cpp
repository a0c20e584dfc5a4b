/*
 * Checks, copies, moves and deletes files, writes the logs and turns stored paths into local ones.
 * Most file routines gather one code and a reason, turn the code into text with their ErrStr
 * function and, when asked, hand both to LogError, which leads through AddMainLog to the context's
 * sink and to WriteLogFile. WriteLogFile itself calls CheckFileSimple and CheckDir, so it must run
 * them with logging off. Copies go through copyToNewFile, and a source is removed only after its
 * copy is complete. Log settings, the sink and the shared keep flag live in AppContext.
 */
#include "model/mn_FileOperations.h"
#include "model/mn_FileMove.h"

#include "model/mn_AppContext.h"
#include "model/mn_ShownText.h"
#include "model/mn_Tools.h"
#include "platform/mn_Sound.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- small POSIX helpers ----

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Takes the error number as an argument because errno changes with later system calls: callers
// read it straight after the failure, before any close or unlink.
QString sysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Follows symbolic links and so describes the file a link points to; a dangling link gives false.
// An empty path is refused before the system call, which lets callers pass the empty result of
// LocalPath or nearestExisting straight in.
bool statPath(const QString& path, struct stat& st)
{
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0;
}

// Looks at the directory entry itself, so a dangling link counts as present. That matters wherever
// a name must be free: isRegularFile would call such a name unused, although something stands
// there.
bool lexists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0;
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const QString& path)
{
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

/// Everything up to and including the last "/"; "" when there is none.
QString folderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

/// Copies source into a new file dest (which must not exist), checks that the whole source
/// arrived, syncs it and gives it the source's mode and modification time. On failure dest is
/// removed and error says why. progress, when given, is told the bytes copied after each block;
/// its false answer stops the copy (cancelled is set, dest removed).
bool copyToNewFile(const QString& source, const QString& dest, QString& error, const TMoveProgress* progress = nullptr,
    bool* cancelled = nullptr)
{
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = sysError(errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        error = sysError(errno);
        ::close(in);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a file");
        ::close(in);
        return false;
    }
    // O_EXCL makes the open fail when dest already exists. The unlink at the end therefore runs
    // only for a file this call created, never for one that stood there before.
    const int out = ::open(native(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        error = sysError(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    int64_t copied = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0)
            break;
        if (n < 0) {
            // A signal may interrupt the read before any data arrives; that is no failure, so the
            // same read is tried again.
            if (errno == EINTR)
                continue;
            error = sysError(errno);
            ok = false;
            break;
        }
        // A write may take fewer bytes than it was given. The inner loop goes on from the first
        // unwritten byte until the whole block is out; without it the copy would lose the rest of
        // the block.
        ssize_t done = 0;
        while (ok && done < n) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = sysError(errno);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok)
            break;
        copied += n;
        // The second test covers an empty std::function, which would throw when called. The
        // callback is asked after the last block as well, so a false answer at 100 % still cancels
        // the copy and removes dest.
        if (progress && *progress && !(*progress)(copied, int64_t(st.st_size))) {
            if (cancelled)
                *cancelled = true;
            error = QStringLiteral("cancelled");
            ok = false;
            break;
        }
    }
    // st_size was read before the copy began. A source that grew or shrank meanwhile gives a
    // different count, and the copy is rejected, since it may mix two states of the file.
    if (ok && copied != int64_t(st.st_size)) {
        error = QStringLiteral("copied %1 of %2 bytes").arg(copied).arg(int64_t(st.st_size));
        ok = false;
    }
    if (ok) {
        // The times are set after the last write, because each write would move the modification
        // time to now.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fsync(out) != 0 || ::futimens(out, times) != 0) {
            error = sysError(errno);
            ok = false;
        }
    }
    // Some file systems report a delayed write error only at close, so a failing close spoils the
    // copy too. The test of ok keeps the first error as the reason when something had already
    // failed.
    if (::close(out) != 0 && ok) {
        error = sysError(errno);
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(native(dest).constData());
    return ok;
}

/// Makes a rename or unlink inside the folder of path durable.
void syncFolderOf(const QString& path)
{
    // A path without a slash lies in the current folder, hence ".". This is best effort: a folder
    // that can't be opened or synced is not reported, because the rename or unlink itself has
    // already succeeded.
    const QString folder = folderPart(path);
    const int fd = ::open(
        native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// A name beside target that does not exist yet.
QString temporaryBeside(const QString& target)
{
    // Only makes names differ within this process (with the process ID beside it); it holds no
    // state a test or a second context could see, so it stays a local static.
    static unsigned counter = 0;
    // The temporary file sits in the target's own folder so that the later rename stays within one
    // file system and can replace the target in one step. For "/d/a.txt" in process 812 the first
    // candidate is "/d/.a.txt.812-1.tmp"; a name already taken just moves the counter on.
    const QString dir = folderPart(target);
    const QString name = target.mid(dir.size());
    for (;;) {
        const QString candidate = dir + '.' + name + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter);
        if (!lexists(candidate))
            return candidate;
    }
}

// Compares for equality and not bit by bit, so the table must hold each code as a whole value. A
// code that isn't listed gets the unknown text behind the caller's prefix, which shows which
// routine it came from.
QString codeText(int code, std::initializer_list<std::pair<int, const char*>> table, const char* unknownPrefix)
{
    if (code == 0)
        return TrShown(QString::fromUtf8("Успешное завершение операции."));
    for (const auto& [c, text] : table)
        if (c == code)
            return TrShown(QString::fromUtf8(text));
    return QString::fromUtf8(unknownPrefix) + TrShown(QString::fromUtf8("Неизвестный код завершения операции."));
}

// ---- the log writer ----

QByteArray logBody(const QString& text, bool separator)
{
    if (separator)
        return "\r\n\r\n" + QByteArray(76, '=') + "\r\n\r\n\r\n";
    return text.toUtf8() + "\r\n";
}

// Either replaces the whole file or adds to its end. With O_APPEND each write goes to the current
// end of the file, even if another writer has made it longer since the open. The result is true
// only when every byte was written and the close succeeded.
bool writeAll(const QString& path, const QByteArray& bytes, bool truncate)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(native(path).constData(), flags, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += w;
    }
    return ::close(fd) == 0 && ok;
}

} // namespace

// ================= Log writers =================

int CheckedLogSize(int size)
{
    return size >= 51200 && size <= 52428800 ? size : 10485760;
}

QString LogTimeStamp(double localTime)
{
    const TDecodedDateTime d = DecodeDateTime(localTime);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%03d", d.day, d.month, d.year, d.hour, d.minute,
        d.second, d.msec);
    return QString::fromLatin1(buf);
}

void TrimLogLines(QStringList& lines, int limit, int keep)
{
    if (lines.size() > limit && keep >= 0)
        lines = lines.mid(std::max<qsizetype>(0, lines.size() - keep));
}

void WriteLogFile(const QString& text, const QString& fileName, const QString& header, bool separator, bool& keep)
{
    try {
        // A log's name may come from a name the user typed: only its base name is used.
        const QString name = fileName.mid(std::max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
        if (HasAppContext() && AppContext().LogSave && !name.isEmpty() && name != QLatin1String(".")
            && name != QLatin1String("..")) {
            const TAppContext& ctx = AppContext();
            const QString path = ctx.WorkDir + QStringLiteral("Log/") + name;
            // Logging stays off here and in CheckDir below: a failure reported from here would go
            // through LogError back into this function. The result is 0 for a log within its size,
            // 4 for a missing one and 16 for one above the limit.
            const int check = CheckFileSimple(path, CheckedLogSize(ctx.LogSize), 0);
            const QByteArray body = logBody(text, separator);
            // A log that has outgrown its limit is normally started afresh with its header. The
            // keep flag puts that off, so a caller can hold lines that belong together in one
            // file.
            if (check == 0 || (check == 16 && keep)) {
                writeAll(path, body, false);
            } else {
                // With every bit in the raise mask, a folder that can't be made throws, which
                // skips the write and ends in the catch below.
                CheckDir(path, 0xFF, false);
                writeAll(path, header.toUtf8() + "\r\n\r\n" + body, true);
            }
        }
    } catch (...) {
        // A failing log is not reported anywhere: logging never stops the program.
    }
    // The flag serves one call only and is cleared on each path, even when nothing was written; a
    // caller that wants the next line kept as well must set it again.
    keep = false;
}

void WriteLog(const QString& text, const QString& fileName, const QString& header)
{
    // The shared keep flag lives in the context (a test's fresh context starts cleared); without
    // a context nothing is written, so a local flag does.
    bool noContext = false;
    WriteLogFile(text, fileName, header, false, HasAppContext() ? AppContext().LogSharedKeep : noContext);
}

void AddMainLog(const QString& text, bool toFile, bool showPanel)
{
    try {
        if (!HasAppContext()) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return;
        }
        TAppContext& ctx = AppContext();
        const QString line = LogTimeStamp(ctx.Clock().NowLocal()) + ' ' + text;
        if (ctx.MainLogSink) {
            // The sink has its own try so that an exception in the display doesn't stop the line
            // from reaching the log file.
            try {
                ctx.MainLogSink->AddLogLine(line, showPanel);
            } catch (...) {
            }
        }
        if (toFile)
            WriteLog(line, QStringLiteral("Marrowind.log"), QStringLiteral("Marrowind main log"));
    } catch (...) {
    }
}

// Debug text is dropped entirely unless LogMode is 2. LogInfo differs: its lines reach the sink in
// each mode, and only their way into the file depends on mode 2.
void LogDebug(const QString& text)
{
    if (HasAppContext() && AppContext().LogMode == 2)
        AddMainLog(text, true, false);
}

void LogInfo(const QString& text)
{
    AddMainLog(text, HasAppContext() && AppContext().LogMode == 2, false);
}

void PlayLogSound(int n)
{
    try {
        if (!HasAppContext())
            return;
        TAppContext& ctx = AppContext();
        if (ctx.MainLogSink && ctx.MainLogSink->LogSoundOn())
            ctx.Sound().PlayLogSound(n);
    } catch (...) {
    }
}

// Asks for the file and the panel whatever LogMode says, though WriteLogFile still writes nothing
// while LogSave is off. The build text is appended so that a single copied line tells which build
// failed.
void AddErrorLog(const QString& text)
{
    PlayLogSound(1);
    const QString build = HasAppContext() ? AppContext().BuildText : QString();
    AddMainLog(QStringLiteral("ERROR: ") + text + QStringLiteral(" | ") + build, true, true);
}

void LogError(const QString& text)
{
    AddErrorLog(text);
}

// ================= Paths =================

bool IsAbsoluteStoredPath(const QString& stored)
{
    if (stored.startsWith('/') || stored.startsWith('\\'))
        return true;
    return stored.size() >= 2 && stored.at(1) == ':' && stored.at(0).isLetter();
}

// Turns a stored path, with slashes of either kind, into a local one. Network and drive paths have
// no local counterpart and give an empty string, which callers must treat as not usable. A
// relative path is placed under base, else under the context's WorkDir, else under the current
// folder. The result need not exist.
QString LocalPath(const QString& stored, const QString& base)
{
    if (stored.isEmpty())
        return QString();
    if (stored.startsWith(QLatin1String("\\\\")) || (stored.size() >= 2 && stored.at(1) == ':'))
        return QString();
    QString s = stored;
    s.replace('\\', '/');
    // cleanPath removes a final slash, but here it marks a folder, so it is remembered and put
    // back at the end.
    const bool trailing = s.endsWith('/');
    if (!s.startsWith('/')) {
        QString root = base;
        if (root.isEmpty() && HasAppContext())
            root = AppContext().WorkDir;
        if (root.isEmpty())
            root = QDir::currentPath();
        s = IncludeTrailingBackSlashCheck(root) + s;
    }
    s = QDir::cleanPath(s);
    if (!lexists(s)) {
        // Look each missing level up without regard to case.
        const QStringList levels = s.split('/', Qt::SkipEmptyParts);
        QString cur = QStringLiteral("/");
        bool present = true;
        for (const QString& level : levels) {
            QString name = level;
            // Exact spelling wins; only a missing level is compared with the folder's entries
            // ignoring case. If the disk has "/w/Log" and the path says "/w/LOG/a.txt", the result
            // is "/w/Log/a.txt". Once a level has no match, present stays false and the levels
            // below it are taken as written, since there is no folder left to search.
            if (present && !lexists(cur + level)) {
                present = false;
                const QStringList entries
                    = QDir(cur).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                for (const QString& e : entries) {
                    if (e.compare(level, Qt::CaseInsensitive) == 0) {
                        name = e;
                        present = true;
                        break;
                    }
                }
            }
            // A level that isn't on disk yet gets this one fixed spelling, so the folder is
            // created under the same name whatever case the stored path used.
            if (!present && level.compare(QLatin1String("database"), Qt::CaseInsensitive) == 0)
                name = QStringLiteral("Database");
            cur += name + '/';
        }
        s = cur.size() > 1 ? cur.left(cur.size() - 1) : cur;
    }
    if (trailing && !s.endsWith('/'))
        s += '/';
    return s;
}

// ================= File routines =================

namespace {
void logFileFailure(bool logFlag, const char* routine, int code, const QString& message, const QString& paths)
{
    if (logFlag && code != 0)
        LogError(QString::fromLatin1(routine) + QStringLiteral(": ") + message + ' ' + paths);
}

QString withReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : text + " (" + reason + ")";
}
} // namespace

// The file is renamed, not copied: after code 0 nothing stands at path any more, and the caller
// has to write the new version there. The old copy is unlinked in a separate step so that its
// failure can be told (4) from a failed rename (8).
int CreateBakFile(const QString& path, bool logFlag)
{
    int code = 0;
    QString reason;
    try {
        if (path.isEmpty()) {
            code = 1;
        } else if (!isRegularFile(path)) {
            code = 2;
        } else {
            const QString bak = path + QStringLiteral(".bak");
            if (lexists(bak) && ::unlink(native(bak).constData()) != 0) {
                code = 4;
                reason = sysError(errno);
            } else if (::rename(native(path).constData(), native(bak).constData()) != 0) {
                code = 8;
                reason = sysError(errno);
            }
        }
    } catch (const std::exception& e) {
        code = 16;
        reason = whatText(e);
    }
    logFileFailure(logFlag, "CreateBakFile", code, withReason(CreateBakFileErrStr(code), reason), path);
    return code;
}

// A file that is already gone, or an empty path, counts as success, so the call can be repeated.
// lstat is used so that a symbolic link is removed itself, not judged by what it points to; a
// folder is refused with code 4.
int DeleteFileCheck(const QString& path, bool logFlag)
{
    int code = 0;
    QString reason;
    try {
        struct stat st;
        if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0) {
            code = 0;
        } else if (S_ISDIR(st.st_mode)) {
            code = 4;
            reason = QStringLiteral("a folder stands at the path");
        } else if (::unlink(native(path).constData()) != 0) {
            code = 4;
            reason = sysError(errno);
        }
    } catch (const std::exception& e) {
        code = 8;
        reason = whatText(e);
    }
    logFileFailure(logFlag, "DeleteFileCheck", code, withReason(DeleteFileCheckErrStr(code), reason), path);
    return code;
}

namespace {
int moveFile(const QString& source, const QString& target, bool logFlag, const TMoveProgress* progress)
{
    int code = 0;
    QString reason;
    try {
        struct stat st;
        bool cancelled = false;
        if (source.isEmpty()) {
            code = 1;
        } else if (target.isEmpty()) {
            code = 2;
        } else if (::lstat(native(source).constData(), &st) != 0) {
            code = 4;
        } else if (lexists(target)) {
            code = 8;
            reason = QStringLiteral("the target exists");
        } else if (progress && *progress && !(*progress)(0, int64_t(st.st_size))) {
            // stopped before anything moved
            code = MoveCancelledByUser;
        } else if (::renameat2(
                       AT_FDCWD, native(source).constData(), AT_FDCWD, native(target).constData(), RENAME_NOREPLACE)
            != 0) {
            // Saved at once, because the lexists call in a branch below may change errno.
            const int err = errno;
            // Only regular files are moved by copying. A folder or a symbolic link that would
            // cross file systems falls through to the last branch and fails with the system's own
            // message.
            if (err == EXDEV && S_ISREG(st.st_mode)) {
                // Another file system: a complete, synced copy first, then the source goes.
                if (!copyToNewFile(source, target, reason, progress, &cancelled)) {
                    code = cancelled ? MoveCancelledByUser : 8;
                } else {
                    // The new name must be on disk before the old one goes; in the other order a
                    // power loss could leave neither. If the unlink fails, both files remain and
                    // the code is 8, although the target is complete.
                    syncFolderOf(target);
                    if (::unlink(native(source).constData()) != 0)
                        code = 8, reason = "copied, but the source stays: " + sysError(errno);
                }
            } else if ((err == EINVAL || err == ENOSYS) && !lexists(target)) {
                // A file system without the no-replace rename: the target was checked just above.
                if (::rename(native(source).constData(), native(target).constData()) != 0)
                    code = 8, reason = sysError(errno);
            } else {
                code = 8;
                reason = sysError(err);
            }
        }
    } catch (const std::exception& e) {
        code = 16;
        reason = whatText(e);
    }
    // Reports the end with done equal to total, also for a plain rename, which has no blocks to
    // count. The answer is ignored, because the move can no longer be stopped.
    if (code == 0 && progress && *progress)
        (*progress)(int64_t(QFileInfo(target).size()), int64_t(QFileInfo(target).size()));
    if (code != MoveCancelledByUser)
        logFileFailure(
            logFlag, "MoveFileCheck", code, withReason(MoveFileCheckErrStr(code), reason), source + ' ' + target);
    return code;
}
} // namespace

int MoveFileCheck(const QString& source, const QString& target, bool logFlag)
{
    return moveFile(source, target, logFlag, nullptr);
}

int MoveFileCheck(const QString& source, const QString& target, bool logFlag, const TMoveProgress& progress)
{
    return moveFile(source, target, logFlag, &progress);
}

// Handles the files directly inside the folder part of path, without going into subfolders. What
// total means depends on mode: bytes for 0, files deleted for 1, files found for 2. Only the text
// up to the last slash of path is used, so a folder must be passed with its final slash.
int FileMaskOperations(const QString& path, const QString& mask, int mode, bool logFlag, int64_t& total)
{
    total = 0;
    int code = 0;
    QString reason;
    const QString folder = folderPart(path);
    try {
        if (folder.isEmpty()) {
            code = 1;
        } else if (mask.isEmpty()) {
            // A mask may name files in this folder only. Separators and ".." are rejected before
            // anything is listed or deleted.
            code = 2;
        } else if (mask.contains('/') || mask.contains('\\') || mask.contains(QLatin1String(".."))) {
            code = 8;
            reason = QStringLiteral("bad mask ") + mask;
        } else if (mode < 0 || mode > 2) {
            code = 8;
            reason = QStringLiteral("bad mode %1").arg(mode);
        } else {
            // "*.*" stands for every file here, also one without a dot, which the literal pattern
            // would miss. Other characters are escaped, so "a?.log" becomes "a.\.log"; the pattern
            // is anchored, so it matches "A1.log" but not "a1.log.bak".
            const QString m = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
            QString pattern;
            for (QChar ch : m)
                pattern += ch == '*' ? QStringLiteral(".*")
                    : ch == '?'      ? QStringLiteral(".")
                                     : QRegularExpression::escape(QString(ch));
            const QRegularExpression re(
                QRegularExpression::anchoredPattern(pattern), QRegularExpression::CaseInsensitiveOption);
            const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo& fi : files) {
                if (!re.match(fi.fileName()).hasMatch())
                    continue;
                if (mode == 0) {
                    total += fi.size();
                } else if (mode == 2) {
                    ++total;
                } else if (::unlink(native(fi.filePath()).constData()) == 0) {
                    ++total;
                } else {
                    // One file that can't be deleted doesn't stop the loop. The rest are still
                    // tried, total counts those that went, and the reason names the last failure.
                    code = 4;
                    reason = sysError(errno) + ' ' + fi.fileName();
                }
            }
        }
    } catch (const std::exception& e) {
        code = 8;
        reason = whatText(e);
    }
    logFileFailure(logFlag, "FileMaskOperations", code, withReason(FileMaskOperationsErrStr(code), reason), folder);
    return code;
}

// A failure gives the same 0 as a mask that matches nothing; only the log, if logFlag is set,
// shows the difference.
int64_t GetFilesSizeByMask(const QString& path, const QString& mask, bool logFlag)
{
    int64_t total = 0;
    FileMaskOperations(path, mask, 0, logFlag, total);
    return total;
}

int DeleteFilesByMask(const QString& path, const QString& mask, bool logFlag)
{
    int64_t total = 0;
    return FileMaskOperations(path, mask, 1, logFlag, total);
}

int64_t CountFilesByMask(const QString& path, const QString& mask, bool logFlag)
{
    int64_t total = 0;
    FileMaskOperations(path, mask, 2, logFlag, total);
    return total;
}

// The codes are separate bits so that raiseMask can pick which of them throw, yet each call ends
// with just one. info is reset first, so a reused structure carries nothing over. Both bounds are
// inclusive, and bounds that contradict each other give 64 before the file is looked at.
int CheckFile(const QString& path, TCheckFileInfo& info, bool logFlag, int raiseMask, int64_t maximum, int64_t minimum)
{
    constexpr int64_t TwoGB = int64_t(1) << 31;
    info = TCheckFileInfo();
    int code = 0;
    QString reason;
    try {
        struct stat st;
        if (minimum < 0 || maximum < minimum) {
            code = 64;
        } else if (path.isEmpty()) {
            code = 2;
        } else if (!statPath(path, st) || !S_ISREG(st.st_mode)) {
            code = 4;
            info.Size = 0;
        } else {
            info.Exists = true;
            info.Size = int64_t(st.st_size);
            // A file of 2 GB or more gets code 32 only when the caller's maximum lies below 2 GB:
            // with a maximum of 10 MB, a 3 GB file gives 32 and a 20 MB file 16. With a maximum of
            // 4 GB, a 5 GB file gives 16.
            if (maximum < TwoGB && info.Size >= TwoGB) {
                code = 32;
                info.Over2GB = true;
                info.AboveMax = true;
            } else if (info.Size < minimum) {
                code = 8;
                info.BelowMin = true;
            } else if (info.Size > maximum) {
                code = 16;
                info.AboveMax = true;
            }
        }
    } catch (const std::exception& e) {
        if (code == 0)
            code = 1;
        reason = whatText(e);
    }
    if (code != 0) {
        const QString message = withReason(CheckFileErrStr(code, maximum, minimum), reason);
        logFileFailure(logFlag, "CheckFile", code, message, path);
        // Thrown after the failure is logged and outside the try block, so the handler above can't
        // swallow it.
        if (raiseMask & code)
            throw EFileCheckError(code, QString("CheckFile: " + message + ' ' + path).toStdString());
    }
    return code;
}

int CheckFileSimple(const QString& path, int64_t maximum, int64_t minimum)
{
    TCheckFileInfo info;
    return CheckFile(path, info, false, 0, maximum, minimum);
}

// Makes the folder part of path, parents included. "Log/a.txt" ensures "Log/", and a name without
// a slash has no folder part and gives 2. The answer is 0 both for a folder that was there and for
// one just made.
int CheckDir(const QString& path, int raiseMask, bool logFlag)
{
    int code = 0;
    QString reason;
    const QString folder = folderPart(path);
    try {
        if (folder.isEmpty()) {
            code = 2;
        } else if (!isDirectory(folder)) {
            // The folder is looked up again after mkpath, so success means that it really stands
            // there.
            if (!QDir().mkpath(folder) || !isDirectory(folder)) {
                code = 8;
                reason = lexists(folder) ? QStringLiteral("a file stands at the path") : QString();
            }
        }
    } catch (const std::exception& e) {
        if (code == 0)
            code = 1;
        reason = whatText(e);
    }
    if (code != 0) {
        const QString message = withReason(CheckDirErrStr(code), reason);
        logFileFailure(logFlag, "CheckDir", code, message, path);
        if (raiseMask & code)
            throw EFileCheckError(code, QString("CheckDir: " + message + ' ' + path).toStdString());
    }
    return code;
}

// ================= Messages =================

QString CreateBakFileErrStr(int code)
{
    return codeText(code,
        {{1, "Путь к файлу пуст."}, {2, "Файл отсутствует."}, {4, "Ошибка удаления предыдущей *.bak копии файла."},
            {8, "Ошибка создания *.bak копии файла."}, {16, "Сбой при создании *.bak копии файла."}},
        "CreateBakFileErr. ");
}

QString DeleteFileCheckErrStr(int code)
{
    return codeText(code,
        {{1, "Путь к файлу пуст."}, {2, "Файл отсутствует."}, {4, "Ошибка удаления файла."},
            {8, "Сбой при удалении файла."}},
        "DeleteFileCheckErr. ");
}

QString MoveFileCheckErrStr(int code)
{
    return codeText(code,
        {{1, "Путь к исходному файлу пуст."}, {2, "Путь к конечному файлу пуст."}, {4, "Исходный файл отсутствует."},
            {8, "Ошибка переименования/перемещения файла."}, {16, "Сбой при переименовании/перемещении файла."},
            {MoveCancelledByUser, "Переименование/перемещение файла отменено пользователем."}},
        "MoveFileCheckErr. ");
}

QString FileMaskOperationsErrStr(int code)
{
    return codeText(code,
        {{1, "Путь к файлам пуст."}, {2, "Пустая маска файлов."}, {4, "Ошибка при выполнении операции."},
            {8, "Сбой при работе с файлами по маске."}},
        "FileMaskOperationsErr. ");
}

// Codes 8 and 16 are handled before the table because their texts end with the bound that was
// broken; pass the same bounds as to CheckFile.
QString CheckFileErrStr(int code, int64_t maximum, int64_t minimum)
{
    if (code == 8)
        return TrShown(QString::fromUtf8("Размер файла меньше минимального. Минимум: ")) + SizeToStr(minimum);
    if (code == 16)
        return TrShown(QString::fromUtf8("Размер файла больше максимального. Максимум: ")) + SizeToStr(maximum);
    return codeText(code,
        {{1, "Сбой при проверке файла."}, {2, "Путь к файлу пуст."}, {4, "Файл отсутствует."},
            {32, "Размер файла больше 2 Гб."}, {64, "Неверные границы диапазона для размера файла."}},
        "CheckFileErr. ");
}

QString CheckDirErrStr(int code)
{
    return codeText(code,
        {{1, "Сбой при проверке папки."}, {2, "Путь к папке пуст."}, {4, "Папка успешно создана."},
            {8, "Ошибка создания папки."}},
        "CheckDirErr. ");
}

// ================= File helpers =================

int64_t GetFileSize64(const QString& path)
{
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

int64_t GetFileSizeBySearch(const QString& path)
{
    return GetFileSize64(path);
}

// The unit is chosen from whole kilobytes, then the value is computed from the exact size: 1536
// bytes has k = 1 and shows as 1.50, 5242880 has k = 5120 and shows as 5.00 of the next unit. Just
// below a step, rounding may show 1024.00.
QString SizeToStr(int64_t size)
{
    const int64_t k = size / 1024;
    const double s = double(size);
    // The units in the interface language.
    const auto unit = [](const char* text) { return QLatin1Char(' ') + TrShown(QString::fromUtf8(text)); };
    if (k == 0)
        return QString::number(size) + unit("б.");
    if (k < 1024)
        return QString::number(s / 1024.0, 'f', 2) + unit("Кб.");
    if (k <= 1048575)
        return QString::number(s / 1048576.0, 'f', 2) + unit("Mб.");
    if (k <= 1073741823)
        return QString::number(s / 1073741824.0, 'f', 2) + unit("Гб.");
    return QString::number(s / 1099511627776.0, 'f', 2) + unit("Тб.");
}

namespace {
/// The path itself or its nearest existing parent folder; "" when nothing exists.
QString nearestExisting(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    // Climbs one level at a time, so a file still to be created is judged by the folder that will
    // hold it. The parent of "/" is "/" again, and that equality ends the loop.
    while (!lexists(p)) {
        const QString up = QFileInfo(p).path();
        if (up == p)
            return QString();
        p = up;
    }
    return p;
}
} // namespace

QString ExtractFileDriveCheck(const QString& path)
{
    const QString p = nearestExisting(path);
    if (p.isEmpty())
        return QString();
    const QStorageInfo info(p);
    return info.isValid() ? info.rootPath() : QString();
}

// Compares device numbers, the quick test for whether a move can be a rename. Paths that don't
// exist yet are judged by their nearest existing parent; if either can't be examined the answer is
// false.
bool CheckSameDrive(const QString& path1, const QString& path2)
{
    struct stat a, b;
    const QString p1 = nearestExisting(path1), p2 = nearestExisting(path2);
    return statPath(p1, a) && statPath(p2, b) && a.st_dev == b.st_dev;
}

// -1 means the space is unknown, while 0 is a real answer for a full disk, so callers must test
// for negative values first. The figure is what the current user may still use, which can be less
// than all free blocks.
int64_t GetFreeSpaceCheck(const QString& path)
{
    try {
        const QString p = nearestExisting(path);
        if (p.isEmpty())
            return -1;
        const QStorageInfo info(p);
        return info.isValid() ? int64_t(info.bytesAvailable()) : -1;
    } catch (const std::exception& e) {
        LogError("GetFreeSpaceCheck: " + whatText(e) + ' ' + path);
        return -1;
    }
}

QString GetTempDirectory()
{
    return IncludeTrailingBackSlashCheck(QDir::tempPath());
}

QString GetFileName(const QString& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Resolves symbolic links and relative parts, which works only for something that exists;
// otherwise the path comes back unchanged. A final slash is restored because the canonical form
// has none.
QString GetLongPathName_(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return path;
    return path.endsWith('/') ? IncludeTrailingBackSlashCheck(canonical) : canonical;
}

// Adds "/" whatever the name suggests. An empty path stays empty: with a slash added it would turn
// into the root folder.
QString IncludeTrailingBackSlashCheck(const QString& path)
{
    if (path.isEmpty() || path.endsWith('/'))
        return path;
    return path + '/';
}

// A relative path is returned as LocalPath gives it, whether or not anything stands there. An
// absolute one must exist and be of the requested kind, else def is used; a drive or network path
// always ends there, because LocalPath answers it with an empty string.
QString CheckRelativPath_read(const QString& path, const QString& def, bool isFolder)
{
    const QString fallback = isFolder ? IncludeTrailingBackSlashCheck(def) : def;
    try {
        if (path.trimmed().isEmpty())
            return fallback;
        if (!IsAbsoluteStoredPath(path))
            return LocalPath(path);
        const QString local = LocalPath(path);
        if (isFolder)
            return isDirectory(local) ? IncludeTrailingBackSlashCheck(local) : fallback;
        return isRegularFile(local) ? local : fallback;
    } catch (const std::exception& e) {
        LogError("CheckRelativPath_read: " + whatText(e) + ' ' + path);
        return fallback;
    }
}

// The counterpart for saving: a path under WorkDir becomes relative with backslashes, so with
// WorkDir "/w/" the file "/w/Log/a.log" is stored as "Log\a.log", which LocalPath can read back. A
// path elsewhere is returned exactly as it came.
QString CheckRelativPath_write(const QString& path, bool isFolder)
{
    try {
        if (path.isEmpty() || !HasAppContext())
            return path;
        QString local = LocalPath(path);
        if (local.isEmpty())
            return path;
        if (isFolder)
            local = IncludeTrailingBackSlashCheck(local);
        local = ws_ReplaceChar(local, QString::fromUtf8("\"‚„‘’“”?*'"), QChar());
        // Both sides are brought to canonical form, so a link in either one doesn't hide that the
        // file lies under WorkDir.
        const QString full = GetLongPathName_(local);
        const QString work = IncludeTrailingBackSlashCheck(GetLongPathName_(AppContext().WorkDir));
        const QString fullDir = isFolder ? IncludeTrailingBackSlashCheck(full) : full;
        // work ends with a slash, so "/w2/a" is not taken for something under "/w". A folder may
        // equal WorkDir itself and then gives an empty relative path; a file has to be longer.
        const bool below
            = fullDir.startsWith(work) && (isFolder ? fullDir.size() >= work.size() : fullDir.size() > work.size());
        if (!below)
            return path;
        QString relative = fullDir.mid(work.size());
        relative.replace('/', '\\');
        return relative;
    } catch (const std::exception& e) {
        LogError("CheckRelativPath_write: " + whatText(e) + ' ' + path);
        return path;
    }
}

// Replaces an existing target, unlike MoveFileCheck. The data goes to a temporary file beside it
// and is renamed over it when complete, so a reader of target finds either the old content or the
// whole new one.
bool CopyFileKeepDate(const QString& source, const QString& target)
{
    try {
        if (!isRegularFile(source)) {
            LogError("CopyFileKeepDate: " + QString::fromUtf8("Файл отсутствует.") + ' ' + source);
            return false;
        }
        const QString temp = temporaryBeside(target);
        QString reason;
        if (!copyToNewFile(source, temp, reason)) {
            LogError("CopyFileKeepDate: " + reason + ' ' + source + ' ' + target);
            return false;
        }
        if (::rename(native(temp).constData(), native(target).constData()) != 0) {
            // The reason is taken before the unlink, which could overwrite errno. The temporary
            // file is then removed so that failed copies don't pile up.
            reason = sysError(errno);
            ::unlink(native(temp).constData());
            LogError("CopyFileKeepDate: " + reason + ' ' + source + ' ' + target);
            return false;
        }
        syncFolderOf(target);
        return true;
    } catch (const std::exception& e) {
        LogError("CopyFileKeepDate: " + whatText(e) + ' ' + source + ' ' + target);
        return false;
    }
}

// Overwrites target as CopyFileKeepDate does, and deletes the source last. A false answer
// therefore doesn't mean that nothing changed: if only the unlink failed, target is complete and
// the source is still there.
bool MoveFileByCopy(const QString& source, const QString& target)
{
    try {
        if (!isRegularFile(source)) {
            LogError(TrShown(QString::fromUtf8("Файл для переноса не найден:")) + ' ' + source);
            return false;
        }
        const int64_t size = GetFileSize64(source);
        if (!CopyFileKeepDate(source, target))
            return false;
        // Compares with the size taken before the copy, so a source that changed length in between
        // is kept.
        if (GetFileSize64(target) != size) {
            LogError(TrShown(QStringLiteral("MoveFileByCopy: копия неполна, исходный файл остаётся ")) + source + ' '
                + target);
            return false;
        }
        if (::unlink(native(source).constData()) != 0) {
            LogError("MoveFileByCopy: " + sysError(errno) + ' ' + source);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError("MoveFileByCopy: " + whatText(e) + ' ' + source + ' ' + target);
        return false;
    }
}

int32_t GetFileDosDateTime(const QString& path)
{
    if (!isRegularFile(path))
        return -1;
    const QDateTime t = QFileInfo(path).lastModified();
    const QDate d = t.date();
    const QTime tm = t.time();
    // The year has seven bits counted from 1980, so 127 is the highest value and 2107 the last
    // year.
    if (d.year() < 1980 || d.year() > 2107)
        return -1;
    // Seconds have five bits and are stored in steps of two, so 10:30:59 reads back as 10:30:58.
    // From 2044 on the year sets the top bit and the signed result is negative; test for -1
    // exactly, not for values below zero. No real date gives -1, since its month bits would be 15.
    const uint32_t dos = (uint32_t(d.year() - 1980) << 25) | (uint32_t(d.month()) << 21) | (uint32_t(d.day()) << 16)
        | (uint32_t(tm.hour()) << 11) | (uint32_t(tm.minute()) << 5) | uint32_t(tm.second() / 2);
    return int32_t(dos);
}

QString whatText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
