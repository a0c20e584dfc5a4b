/*
 * Launches programs detached and keeps their process ids in started_, which all three methods
 * share. Start adds an id only after a launch succeeded, OwnProcesses drops the ids whose process
 * has ended, and End signals only an id that survives that pruning.
 */
#include "platform/mn_ProcessControl.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

bool TLinuxProcessControl::Start(
    const QString& program, const QStringList& args, const QString& workDir, QString& error, qint64& pid)
{
    pid = 0;
    error.clear();
    if (program.isEmpty()) {
        error = QStringLiteral("empty program name");
        return false;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached(&pid)) {
        error = p.errorString();
        if (error.isEmpty() || error == QLatin1String("Unknown error"))
            error = QStringLiteral("cannot start ") + program;
        return false;
    }
    started_.push_back(pid);
    return true;
}

std::vector<qint64> TLinuxProcessControl::OwnProcesses()
{
    // A detached child is not ours to reap; it is alive while /proc lists it and it is no zombie.
    std::erase_if(started_, [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.read(512);
        // The name in parentheses may itself hold a ')', so the last one counts and the state
        // letter stands two places after it: in "42 (a) b) S 1" the bracket is at 8 and S at 10.
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || close + 2 >= line.size() || line.at(close + 2) == 'Z';
    });
    return started_;
}

bool TLinuxProcessControl::End(qint64 pid)
{
    const auto own = OwnProcesses();
    if (std::find(own.begin(), own.end(), pid) == own.end())
        return false;
    return ::kill(pid_t(pid), SIGTERM) == 0;
}
