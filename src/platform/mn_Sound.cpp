#include "platform/mn_Sound.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

TLinuxSound::TLinuxSound(QString player)
    : player_(std::move(player))
{
    if (player_.isEmpty())
        player_ = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
}

namespace {
/// The state and the start time of a running process from "/proc/<pid>/stat" ("<pid> (<name>)
/// <state> ... <start time as field 22> ..."); false when it has ended (or is only a zombie that
/// nobody has reaped yet).
bool processStat(qint64 pid, QByteArray& started)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return false;
    started = fields[19];
    return true;
}
} // namespace

bool TLinuxSound::Playing() const
{
    QByteArray started;
    return processStat(pid_, started) && started == started_;
}

bool TLinuxSound::PlayLogSound(int kind)
{
    if (player_.isEmpty())
        return false;
    if (Playing())
        return true; // the sound that plays stands for this one
    const QString id = kind == 1 ? QStringLiteral("dialog-error") : QStringLiteral("dialog-information");
    QProcess p;
    p.setProgram(player_);
    p.setArguments({QStringLiteral("-i"), id});
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    pid_ = 0;
    started_.clear();
    if (!p.startDetached(&pid_))
        return false;
    processStat(pid_, started_); // already ended: nothing plays any more
    return true;
}
