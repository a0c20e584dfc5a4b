/*
 * Guards a folder with a non-blocking exclusive flock on a descriptor of the folder itself. The
 * open descriptor in fd_ is the lock: Take() stores it only on success, and closing it lets go.
 */
#include "platform/mn_WorkFolderLock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TWorkFolderLock::TWorkFolderLock(const QString& folder)
    : folder_(folder)
{
}

TWorkFolderLock::~TWorkFolderLock()
{
    Release();
}

TWorkFolderLock::TResult TWorkFolderLock::Take()
{
    // flock treats a second open of the folder as another holder, even in this process, so a
    // repeated call must not try again.
    if (fd_ >= 0)
        return TResult::Taken;
    error_.clear();
    QDir().mkpath(folder_);
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder_));
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return TResult::Unsupported;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = fd;
        return TResult::Taken;
    }
    // close() may change errno, so it is saved first.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
        return TResult::InUse;
    error_ = QString::fromLocal8Bit(std::strerror(err));
    return TResult::Unsupported;
}

void TWorkFolderLock::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
