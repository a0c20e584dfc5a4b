#pragma once
// Desktop automation for tests: a script of which window titles exist, and a record of every
// call (programs started, windows activated, keys sent).
#include "platform/pl_DesktopAutomation.h"

#include <QSet>
#include <QStringList>

class TFakeDesktop : public IDesktopAutomation {
public:
    /// Window titles that exist now.
    QSet<QString> Windows;
    /// A started program brings this window (empty: none).
    QString WindowOfStarted;
    QStringList Started;
    QStringList Activated;
    QStringList Keys;
    QStringList Minimized;
    QString Target;

    bool Shell(const QString& path) override
    {
        Target.clear();
        if (path.isEmpty())
            return false;
        Started << path;
        if (!WindowOfStarted.isEmpty())
            Windows.insert(WindowOfStarted);
        Target = WindowOfStarted;
        return true;
    }
    bool AppActivate(const QString& title) override
    {
        if (!Windows.contains(title))
            return false;
        Activated << title;
        Target = title;
        return true;
    }
    void SendKeys(const QString& keys) override
    {
        if (!Target.isEmpty())
            Keys << Target + QStringLiteral(":") + keys;
    }
    bool Minimize(const QString& title) override
    {
        if (!Windows.contains(title))
            return false;
        Minimized << title;
        return true;
    }
    bool WindowExists(const QString& title) override { return Windows.contains(title); }
    /// Started programs run until listed here.
    QSet<QString> Exited;
    bool Running(const QString& path) override { return Started.contains(path) && !Exited.contains(path); }
};
