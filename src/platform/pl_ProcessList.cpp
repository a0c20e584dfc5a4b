/*
 * Collects program paths from /proc and matches them against a name. One process can contribute
 * two entries, its executable link and its first argument.
 */
#include "platform/pl_ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList TLinuxProcessList::Executables() const
{
    QStringList out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool ok = false;
        pid.toLongLong(&ok);
        // Process folders have numeric names; the other folders of /proc are skipped.
        if (!ok)
            continue;
        // The link can be unreadable, as for another user's process, so an empty target does not
        // end the work on this process.
        const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty())
            out << exe;
        QFile cmd(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmd.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = cmd.read(4096);
            // Arguments are separated by zero bytes; without one, all that was read counts as the
            // first.
            const qsizetype end = bytes.indexOf('\0');
            const QString arg0 = QString::fromLocal8Bit(end >= 0 ? bytes.left(end) : bytes);
            if (!arg0.isEmpty() && arg0 != exe)
                out << arg0;
        }
    }
    return out;
}

bool IsProcessRunning(const IProcessList& list, const QString& upperName)
{
    for (const QString& path : list.Executables()) {
        const QString upper = path.toUpper();
        // With no separator cut is -1, so mid(0) compares the whole text. "C:\Games\App.exe" gives
        // "APP.EXE".
        const qsizetype cut = std::max(upper.lastIndexOf(QLatin1Char('/')), upper.lastIndexOf(QLatin1Char('\\')));
        if (upper.mid(cut + 1) == upperName || upper == upperName)
            return true;
    }
    return false;
}
