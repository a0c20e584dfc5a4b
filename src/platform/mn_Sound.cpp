#include "platform/mn_Sound.h"

#include <QProcess>
#include <QStandardPaths>

bool TLinuxSound::PlayLogSound(int kind)
{
    static const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty())
        return false;
    const QString id = kind == 1 ? QStringLiteral("dialog-error") : QStringLiteral("dialog-information");
    QProcess p;
    p.setProgram(player);
    p.setArguments({QStringLiteral("-i"), id});
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached();
}
