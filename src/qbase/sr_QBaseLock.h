#pragma once
// One process per database: an advisory lock (flock) on "<name>.lck" beside the data file,
// taken before the check and held while the store is open. A second holder, in another process
// or in this one, is refused at once (nothing waits). The lock goes with the process, also when
// it is killed; the file itself stays.
#include <QString>
#include <memory>

class TQBaseLock {
public:
    ~TQBaseLock();
    TQBaseLock(const TQBaseLock&) = delete;
    TQBaseLock& operator=(const TQBaseLock&) = delete;

    /// Takes the lock of the database whose data file is baseFileName (a path of this system;
    /// its folder is made when missing). Null with a text in error when another holder has it
    /// or the lock file cannot be opened; inUse tells the first case.
    static std::unique_ptr<TQBaseLock> Take(const QString& baseFileName, QString& error, bool* inUse = nullptr);
    /// The lock file's name.
    static QString FileName(const QString& baseFileName);

private:
    explicit TQBaseLock(int fd)
        : fd_(fd)
    {
    }
    int fd_ = -1;
};

/// The status text of a History Database whose database another copy of the program holds.
QString QBaseInUseText(const QString& baseFileName);
