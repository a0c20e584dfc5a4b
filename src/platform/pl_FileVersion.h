#pragma once
// The file version of a Windows program file: the fixed version record of its version
// resource, found by its signature. Read on any system (the program is not run).
#include <QByteArray>
#include <QString>
#include <cstdint>

/// Most of a program file that is searched for the version record.
constexpr qint64 MaxVersionScanBytes = 64 * 1024 * 1024;

/// The file version of the bytes of a program file as four 16-bit numbers packed into 64 bits
/// (major << 48 | minor << 32 | release << 16 | build). False when no well-formed version
/// record is found.
bool FileVersionFromBytes(const QByteArray& bytes, uint64_t& version);
/// The same for a file (at most MaxVersionScanBytes are read). False when the file is missing,
/// unreadable or carries no version information.
bool ReadFileVersion(const QString& path, uint64_t& version);
/// 9.33.0.11680 style text.
QString FileVersionText(uint64_t version);
constexpr uint64_t MakeFileVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return (uint64_t(a) << 48) | (uint64_t(b) << 32) | (uint64_t(c) << 16) | uint64_t(d);
}
