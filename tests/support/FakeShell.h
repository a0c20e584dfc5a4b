#pragma once
// Scripted stand-ins for the user's answers and the platform layers of the process frame.
#include "platform/mn_Autostart.h"
#include "platform/mn_OwnCopies.h"
#include "shell/mn_Prompts.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <deque>

/// Answers questions from a script and records everything asked.
class FakePrompts : public IPrompts {
public:
    /// Answers of AskYesNo in order; an empty script answers No.
    std::deque<bool> YesNo;
    /// Answer of ChooseLanguage.
    int Language = -1;
    QStringList Asked;
    QStringList Notices;
    int LanguageAsked = 0;

    bool AskYesNo(TPromptKind, const QString& text) override
    {
        Asked << text;
        if (YesNo.empty())
            return false;
        const bool a = YesNo.front();
        YesNo.pop_front();
        return a;
    }
    void Notify(TPromptKind, const QString& text) override { Notices << text; }
    int ChooseLanguage() override
    {
        ++LanguageAsked;
        return Language;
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
};
