#pragma once
// Other running copies of this program's executable, started by the same user, and the means to
// end them (the exit action of /EXT).
#include <QList>
#include <QString>

class IOwnCopies {
public:
    virtual ~IOwnCopies() = default;
    /// Process ids of the current user's processes running the executable at exePath (this
    /// process included).
    virtual QList<qint64> List(const QString& exePath) const = 0;
    /// Asks a process to end (SIGTERM). False when it could not be signalled.
    virtual bool Terminate(qint64 pid) = 0;
    /// Ends a process at once (SIGKILL).
    virtual bool Kill(qint64 pid) = 0;
    /// Whether the process still runs.
    virtual bool IsRunning(qint64 pid) const = 0;
};

/// Linux: reads /proc; a process counts when its owner is the current user and its executable
/// is the same file.
class TLinuxOwnCopies : public IOwnCopies {
public:
    QList<qint64> List(const QString& exePath) const override;
    bool Terminate(qint64 pid) override;
    bool Kill(qint64 pid) override;
    bool IsRunning(qint64 pid) const override;
};
