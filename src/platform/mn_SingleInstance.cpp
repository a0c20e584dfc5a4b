#include "platform/mn_SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

TSingleInstance::TSingleInstance(const QString& lockPath)
    : path_(lockPath.isEmpty() ? DefaultLockPath() : lockPath)
    , lock_(std::make_unique<QLockFile>(path_))
{
    // A lock held by a live copy never turns stale by age; one left by a dead process is
    // recognised by its process id.
    lock_->setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

QString TSingleInstance::DefaultLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("Marrowind.lock"));
}

bool TSingleInstance::TryAcquire(int waitMs)
{
    if (held_)
        return true;
    held_ = lock_->tryLock(waitMs);
    return held_;
}

void TSingleInstance::Release()
{
    if (held_) {
        lock_->unlock();
        held_ = false;
    }
}
