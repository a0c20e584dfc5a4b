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

bool TLinuxSound::Playing() const
{
    if (pid_ <= 0)
        return false;
    // "<pid> (<name>) <state> ...": a process that has ended (or is only a zombie nobody reaps
    // yet) no longer plays.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(1024);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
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
    return p.startDetached(&pid_);
}
