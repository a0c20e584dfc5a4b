#pragma once
// Other running copies of this program's executable, started by the same user, and the means to
// end them (the exit actions of /EXT, /WHO and of a copy that ran its window).
//
// A copy asked to end answers: while it ends it renews a small mark of its own in the user's
// runtime folder (TEndAnswer), so the copy that asked can tell a copy that is closing (its
// settings being saved, its services stopping) from one that does not answer at all (hung).
#include <QByteArray>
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
    /// The process's answer mark as it is now ("" when it has none); a change means that the
    /// copy is alive and ending.
    virtual QByteArray Answer(qint64 pid) const = 0;
};

/// Linux: reads /proc; a process counts when its owner is the current user and its executable
/// is the same file.
class TLinuxOwnCopies : public IOwnCopies {
public:
    /// answerDir: where the copies keep their answer marks; empty for the user's runtime folder.
    explicit TLinuxOwnCopies(const QString& answerDir = QString());
    QList<qint64> List(const QString& exePath) const override;
    bool Terminate(qint64 pid) override;
    bool Kill(qint64 pid) override;
    bool IsRunning(qint64 pid) const override;
    QByteArray Answer(qint64 pid) const override;

private:
    QString answerDir_;
};

/// The folder of the answer marks: the user's runtime folder (the temporary folder when the
/// system has none).
QString OwnCopyAnswerDir();
/// The answer mark of a process: "Marrowind-ending-<pid>" in dir.
QString OwnCopyAnswerPath(const QString& dir, qint64 pid);

/// This copy's answer to a request to end: each Beat() renews the mark with a new count; the
/// mark is removed when the object goes (the process ends).
class TEndAnswer {
public:
    /// dir: empty for OwnCopyAnswerDir(); pid: this process.
    explicit TEndAnswer(const QString& dir = QString(), qint64 pid = 0);
    ~TEndAnswer();
    TEndAnswer(const TEndAnswer&) = delete;
    TEndAnswer& operator=(const TEndAnswer&) = delete;

    void Beat();
    const QString& Path() const { return path_; }

private:
    QString path_;
    quint64 count_ = 0;
};
