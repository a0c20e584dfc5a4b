/*
 * Answers questions about the drive behind a folder, asking the system for free space and file
 * system type and the shared file helpers for the rest. FreeBytes and InMemory also accept a
 * folder that does not exist yet, by looking at its nearest existing parent.
 */
#include "platform/mn_FreeSpace.h"

#include "model/mn_FileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace {

/// The folder itself or its nearest existing parent.
QByteArray existingFolder(const QString& folder)
{
    QString p = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(p)) {
        const QString up = QFileInfo(p).path();
        // The root is its own parent, so the climb ends here with an empty result.
        if (up == p)
            return QByteArray();
        p = up;
    }
    return QFile::encodeName(p);
}

constexpr long TmpfsMagic = 0x01021994;
constexpr long RamfsMagic = 0x858458f6;

} // namespace

int64_t TLinuxFreeSpace::FreeBytes(const QString& folder)
{
    const QByteArray p = existingFolder(folder);
    struct statvfs st;
    if (p.isEmpty() || ::statvfs(p.constData(), &st) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

QString TLinuxFreeSpace::TempFolder()
{
    return GetTempDirectory();
}

bool TLinuxFreeSpace::SameDrive(const QString& folder1, const QString& folder2)
{
    return CheckSameDrive(folder1, folder2);
}

bool TLinuxFreeSpace::InMemory(const QString& folder)
{
    const QByteArray p = existingFolder(folder);
    struct statfs st;
    // A folder that cannot be examined counts as not in memory.
    if (p.isEmpty() || ::statfs(p.constData(), &st) != 0)
        return false;
    return long(st.f_type) == TmpfsMagic || long(st.f_type) == RamfsMagic;
}

QString TLinuxFreeSpace::DriveName(const QString& folder)
{
    return ExtractFileDriveCheck(folder);
}
