#pragma once
// One running copy per user: a lock file in the user's runtime folder. The lock belongs to the
// process; the system drops it when the process dies, and a file left by a dead process is taken
// over.
#include <QString>
#include <memory>

class QLockFile;

class TSingleInstance {
public:
    /// lockPath: the lock file; empty for Marrowind.lock in the user's runtime folder.
    explicit TSingleInstance(const QString& lockPath = QString());
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    /// Takes the lock, waiting at most waitMs for another copy to let it go. True when this copy
    /// holds it.
    bool TryAcquire(int waitMs);
    /// Lets the lock go (before a restart starts the next copy).
    void Release();
    bool Held() const { return held_; }

    /// The user's runtime folder's lock file (the temporary folder when there is no runtime
    /// folder).
    static QString DefaultLockPath();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};
