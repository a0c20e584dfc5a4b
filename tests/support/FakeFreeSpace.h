#pragma once
// Free space for tests: the database folder and the temporary folder have the free bytes the
// test sets; the temporary folder is a real folder the test chooses.
#include "platform/mn_FreeSpace.h"

#include <QDir>

class FakeFreeSpace : public IFreeSpace {
public:
    /// Free bytes of every folder except the temporary one (-1: cannot be measured).
    int64_t BaseFree = int64_t(1) << 40;
    /// Free bytes of the temporary folder.
    int64_t TmpFree = int64_t(1) << 40;
    /// The temporary folder (with a trailing "/"); must exist.
    QString Tmp;
    bool Same = false;
    bool TmpInMemory = false;

    int64_t FreeBytes(const QString& folder) override { return isTmp(folder) ? TmpFree : BaseFree; }
    QString TempFolder() override { return Tmp; }
    bool SameDrive(const QString&, const QString&) override { return Same; }
    bool InMemory(const QString& folder) override { return isTmp(folder) && TmpInMemory; }
    QString DriveName(const QString& folder) override
    {
        return isTmp(folder) ? QStringLiteral("/tmp") : QStringLiteral("/");
    }

private:
    bool isTmp(const QString& folder) const
    {
        return !Tmp.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(Tmp);
    }
};
