#pragma once
// Free space of file systems, as the database repair sees it: how many bytes a folder's file
// system has free, where the system's temporary folder is, whether two folders share a file
// system, and whether a folder lives in memory (tmpfs, ramfs), where a rebuild of a large
// database would compete with the program for memory and vanish at the next reboot.
#include <QString>
#include <cstdint>

class IFreeSpace {
public:
    virtual ~IFreeSpace() = default;
    /// Free bytes for this user on the file system of folder; -1 when they cannot be measured.
    virtual int64_t FreeBytes(const QString& folder) = 0;
    /// The system's temporary folder, with a trailing "/".
    virtual QString TempFolder() = 0;
    /// Whether both folders lie on one file system.
    virtual bool SameDrive(const QString& folder1, const QString& folder2) = 0;
    /// Whether the folder's file system keeps its files in memory.
    virtual bool InMemory(const QString& folder) = 0;
    /// The name of the folder's file system in messages (its mount point).
    virtual QString DriveName(const QString& folder) = 0;
};

/// statvfs/statfs on this system.
class TLinuxFreeSpace : public IFreeSpace {
public:
    int64_t FreeBytes(const QString& folder) override;
    QString TempFolder() override;
    bool SameDrive(const QString& folder1, const QString& folder2) override;
    bool InMemory(const QString& folder) override;
    QString DriveName(const QString& folder) override;
};
