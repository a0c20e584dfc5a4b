#include "platform/mn_OwnCopies.h"

#include "platform/mn_AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

QString OwnCopyAnswerDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

QString OwnCopyAnswerPath(const QString& dir, qint64 pid)
{
    return QDir(dir).filePath(QStringLiteral("Marrowind-ending-%1").arg(pid));
}

TLinuxOwnCopies::TLinuxOwnCopies(const QString& answerDir)
    : answerDir_(answerDir.isEmpty() ? OwnCopyAnswerDir() : answerDir)
{
}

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

QByteArray TLinuxOwnCopies::Answer(qint64 pid) const
{
    QFile mark(OwnCopyAnswerPath(answerDir_, pid));
    if (!mark.open(QIODevice::ReadOnly))
        return {};
    // A count and nothing else: anything longer is not ours.
    return mark.read(64);
}

TEndAnswer::TEndAnswer(const QString& dir, qint64 pid)
    : path_(OwnCopyAnswerPath(dir.isEmpty() ? OwnCopyAnswerDir() : dir, pid > 0 ? pid : qint64(::getpid())))
{
    // A mark of this process id can only be left by an earlier process that was killed.
    QFile::remove(path_);
}

TEndAnswer::~TEndAnswer()
{
    if (count_ > 0)
        QFile::remove(path_);
}

void TEndAnswer::Beat()
{
    ++count_;
    // Whole or not at all: the asking copy never reads half a count. A failure (a full runtime
    // folder) only leaves this copy without an answer: it may then be ended by force.
    WriteFileAtomic(path_, QByteArray::number(count_), nullptr, false);
}
