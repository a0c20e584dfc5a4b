#pragma once
// One copy of the program per work folder. The lock is taken on the work folder itself before
// any of its files is read or written, and held for the life of the process; the system drops
// it when the process ends, also when it is killed. Nothing is written to take it: a second copy
// that is refused leaves the folder exactly as it found it.
//
// On Linux: an advisory lock (flock) on the folder's own descriptor, opened close-on-exec so
// that no child process inherits it. A file system that has no such locks (some network file
// systems) is reported by Take() as Unsupported: the copy runs, and the caller says that the
// folder is not guarded.
#include <QString>

class TWorkFolderLock {
public:
    enum class TResult {
        Taken, ///< this copy holds the folder
        InUse, ///< another copy holds it
        Unsupported, ///< the folder cannot be locked here (Error() says why)
    };

    explicit TWorkFolderLock(const QString& folder);
    ~TWorkFolderLock();
    TWorkFolderLock(const TWorkFolderLock&) = delete;
    TWorkFolderLock& operator=(const TWorkFolderLock&) = delete;

    /// Takes the lock without waiting (the folder is made when it is missing).
    TResult Take();
    /// Lets the lock go (before a restart starts the next copy).
    void Release();
    bool Held() const { return fd_ >= 0; }
    const QString& Folder() const { return folder_; }
    /// Why the lock could not be taken ("" after Taken).
    const QString& Error() const { return error_; }

private:
    QString folder_;
    QString error_;
    int fd_ = -1;
};
