#pragma once
// Starting other programs. A program is started directly (never through a shell), detached,
// without waiting for it; the program keeps the list of what it started so that it can end
// its own processes later and only those.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    /// Starts program with its arguments in workDir ("" = the current folder). True when the
    /// system started it; otherwise false and error holds the system's reason.
    virtual bool Start(
        const QString& program, const QStringList& args, const QString& workDir, QString& error, qint64& pid)
        = 0;
    /// Processes started by this object that are still running.
    virtual std::vector<qint64> OwnProcesses() = 0;
    /// Asks one of our own processes to end (a process we did not start is refused).
    virtual bool End(qint64 pid) = 0;
};

/// Starts programs with QProcess::startDetached; the process list comes from /proc.
class TLinuxProcessControl : public IProcessControl {
public:
    bool Start(
        const QString& program, const QStringList& args, const QString& workDir, QString& error, qint64& pid) override;
    std::vector<qint64> OwnProcesses() override;
    bool End(qint64 pid) override;

private:
    std::vector<qint64> started_;
};
