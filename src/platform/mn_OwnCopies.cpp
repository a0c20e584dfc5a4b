#include "platform/mn_OwnCopies.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

QList<qint64> TLinuxOwnCopies::List(const QString& exePath) const
{
    QList<qint64> result;
    struct stat target { };
    if (::stat(QFile::encodeName(exePath).constData(), &target) != 0)
        return result;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QByteArray procDir = QByteArrayLiteral("/proc/") + e.toLatin1();
        struct stat owner { };
        if (::stat(procDir.constData(), &owner) != 0 || owner.st_uid != me)
            continue;
        // The same file, compared by device and inode (a path may be reached through links).
        struct stat exe { };
        if (::stat((procDir + "/exe").constData(), &exe) != 0)
            continue;
        if (exe.st_dev == target.st_dev && exe.st_ino == target.st_ino)
            result << pid;
    }
    return result;
}

bool TLinuxOwnCopies::Terminate(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
}

bool TLinuxOwnCopies::Kill(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

bool TLinuxOwnCopies::IsRunning(qint64 pid) const
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // A process that has ended but was not yet reaped by its parent no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}
