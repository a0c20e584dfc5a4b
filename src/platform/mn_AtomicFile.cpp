/*
 * Replaces a file by writing a temporary neighbour and renaming it over the target, which works as
 * a single step only within one file system. Failures after the temporary exists share one cleanup
 * path, which reports a text and leaves errno set for IsDiskFullError to judge.
 */
#include "platform/mn_AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(const QString& what, const QString& file, int err)
{
    return what + QStringLiteral(" ") + file + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

bool IsDiskFullError(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

bool WriteFileAtomic(const QString& fileName, const QByteArray& bytes, QString* error, bool sync)
{
    // A unique name beside the file (the folder's name limits apply to it as well).
    QByteArray tmpPath = QFile::encodeName(fileName) + ".XXXXXX";
    // Taken before mkostemp fills in the X's, so error texts show the pattern, while tmpPath
    // receives the real name.
    const QString tmp = QFile::decodeName(tmpPath);
    auto failed = [&](const QString& what, const QString& file, int err, int fd) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpPath.constData());
        if (error)
            *error = reason(what, file, err);
        // close and unlink may have changed errno, so the saved cause is put back.
        errno = err;
        return false;
    };
    const int fd = ::mkostemp(tmpPath.data(), O_CLOEXEC);
    // mkostemp creates the file readable by its owner alone.
    if (fd >= 0)
        ::fchmod(fd, 0644);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = reason(QStringLiteral("create"), tmp, err);
        errno = err;
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t r = ::write(fd, p, size_t(left));
        if (r < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so ENOSPC is reported for it.
        if (r <= 0)
            return failed(QStringLiteral("write"), tmp, r < 0 ? errno : ENOSPC, fd);
        // write may take only part of the bytes, and the loop sends the rest.
        p += r;
        left -= r;
    }
    // Must precede the rename, or a power cut could leave the new name on incomplete data.
    if (sync && ::fsync(fd) != 0)
        return failed(QStringLiteral("sync"), tmp, errno, fd);
    // The descriptor is gone even when close fails, so -1 keeps the cleanup from closing it twice.
    if (::close(fd) != 0)
        return failed(QStringLiteral("close"), tmp, errno, -1);
    if (::rename(tmpPath.constData(), QFile::encodeName(fileName).constData()) != 0)
        return failed(QStringLiteral("rename"), tmp, errno, -1);
    if (!sync)
        return true;
    // Syncing the folder makes the rename itself durable. The new file is already in place, so the
    // outcome here does not change the result.
    const int dir
        = ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
