#pragma once
// Fakes of the platform layers and of the log panel, for tests: they record what they are asked.
#include "model/mn_FileOperations.h"
#include "platform/mn_ProcessControl.h"
#include "platform/mn_Sound.h"

#include <QStringList>
#include <vector>

class TFakeSound : public ISound {
public:
    bool PlayLogSound(int kind) override
    {
        Played.push_back(kind);
        if (Fail)
            throw std::runtime_error("no sound device");
        return true;
    }
    std::vector<int> Played;
    /// Makes every call throw (the caller must go on regardless).
    bool Fail = false;
};

class TFakeProcessControl : public IProcessControl {
public:
    struct Started {
        QString Program;
        QStringList Args;
        QString WorkDir;
    };
    bool Start(
        const QString& program, const QStringList& args, const QString& workDir, QString& error, qint64& pid) override
    {
        Calls.push_back({program, args, workDir});
        if (!FailWith.isEmpty()) {
            error = FailWith;
            pid = 0;
            return false;
        }
        pid = NextPid++;
        Running.push_back(pid);
        return true;
    }
    std::vector<qint64> OwnProcesses() override { return Running; }
    bool End(qint64 pid) override { return std::erase(Running, pid) > 0; }

    std::vector<Started> Calls;
    std::vector<qint64> Running;
    /// When set, every start fails with this reason.
    QString FailWith;
    qint64 NextPid = 1000;
};

/// A log panel that keeps its lines as the main window's memo does (400 lines cut to 200).
class TMemoryLogSink : public IMainLogSink {
public:
    void AddLogLine(const QString& line, bool showPanel) override
    {
        TrimLogLines(Lines, 400, 200);
        Lines.append(line);
        if (showPanel)
            ++ShowRequests;
    }
    bool LogSoundOn() const override { return SoundOn; }
    QStringList Lines;
    int ShowRequests = 0;
    /// The panel's sound button.
    bool SoundOn = false;
};
