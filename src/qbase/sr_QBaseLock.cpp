/*
 * Keeps two copies of the program off one database with an exclusive flock on a .lck file named
 * after it. The lock lasts as long as the TQBaseLock that Take returns; a null result comes with
 * the reason in error.
 */
#include "qbase/sr_QBaseLock.h"

#include "qbase/sr_QBaseObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TQBaseLock::~TQBaseLock()
{
    // The .lck file stays on disk: the flock counts, not the file.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

QString TQBaseLock::FileName(const QString& baseFileName)
{
    return QBaseSiblingFileName(baseFileName, QStringLiteral(".lck"));
}

std::unique_ptr<TQBaseLock> TQBaseLock::Take(const QString& baseFileName, QString& error, bool* inUse)
{
    if (inUse)
        *inUse = false;
    QDir().mkpath(QFileInfo(baseFileName).absolutePath());
    const QString name = FileName(baseFileName);
    int fd;
    do {
        // O_CLOEXEC keeps a launched program from inheriting the descriptor and, with it, the
        // lock.
        fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Saved because close may change errno.
        const int err = errno;
        ::close(fd);
        // Only a lock held elsewhere sets inUse; other failures leave it false.
        if (err == EWOULDBLOCK) {
            if (inUse)
                *inUse = true;
            error = QBaseInUseText(baseFileName);
        } else {
            error = name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        }
        return nullptr;
    }
    return std::unique_ptr<TQBaseLock>(new TQBaseLock(fd));
}

QString QBaseInUseText(const QString& baseFileName)
{
    return QStringLiteral("База данных используется другой копией программы: ") + baseFileName;
}
