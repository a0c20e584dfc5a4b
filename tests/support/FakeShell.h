#pragma once
// Scripted stand-ins for the language choice and the platform layers of the process frame.
#include "platform/mn_Autostart.h"
#include "platform/mn_OwnCopies.h"
#include "shell/mn_LanguageChoice.h"

#include <QHash>
#include <QList>
#include <QStringList>

/// The language choice of the first start, answered by the test.
class FakeLanguageChoice : public ILanguageChoice {
public:
    /// 1 English, 0 Russian, -1 closed.
    int Answer = -1;
    int Asked = 0;
    int ChooseLanguage() override
    {
        ++Asked;
        return Answer;
    }
};

/// Keeps the autostart entry in memory; Fail makes every change fail.
class FakeAutostart : public IAutostart {
public:
    bool Fail = false;
    bool Enabled = false;
    QString Program;
    QStringList Args;

    bool Enable(const QString& program, const QStringList& args, QString& error) override
    {
        if (Fail) {
            error = QStringLiteral("refused by the test");
            return false;
        }
        Enabled = true;
        Program = program;
        Args = args;
        return true;
    }
    bool Disable(QString& error) override
    {
        if (Fail) {
            error = QStringLiteral("refused by the test");
            return false;
        }
        Enabled = false;
        return true;
    }
    bool IsEnabled() const override { return Enabled; }
};

/// Processes of the program: each one ends on SIGTERM unless listed in Stubborn.
class FakeOwnCopies : public IOwnCopies {
public:
    QList<qint64> Running;
    QList<qint64> Stubborn;
    QList<qint64> Terminated;
    QList<qint64> Killed;
    /// Each copy's answer mark as the test renews it.
    QHash<qint64, QByteArray> Answers;

    QList<qint64> List(const QString&) const override { return Running; }
    bool Terminate(qint64 pid) override
    {
        Terminated << pid;
        if (!Stubborn.contains(pid))
            Running.removeAll(pid);
        return true;
    }
    bool Kill(qint64 pid) override
    {
        Killed << pid;
        Running.removeAll(pid);
        return true;
    }
    bool IsRunning(qint64 pid) const override { return Running.contains(pid); }
    QByteArray Answer(qint64 pid) const override { return Answers.value(pid); }
};
