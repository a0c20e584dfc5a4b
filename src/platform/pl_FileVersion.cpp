/*
 * Finds the version record by scanning raw bytes for its signature, without parsing the program
 * file's structure, and converts the packed version to text.
 */
#include "platform/pl_FileVersion.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
}

bool FileVersionFromBytes(const QByteArray& bytes, uint64_t& version)
{
    version = 0;
    // The fixed record: signature, structure version, file version MS, file version LS ...
    static const char sig[4] = {char(0xBD), char(0x04), char(0xEF), char(0xFE)};
    const QByteArray needle(sig, 4);
    qsizetype at = 0;
    while ((at = bytes.indexOf(needle, at)) >= 0) {
        // The four fields need 16 bytes. A later match would have even fewer left, so the search
        // ends.
        if (at + 16 > bytes.size())
            return false;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const uint32_t signature = qFromLittleEndian<uint32_t>(p);
        const uint32_t structVersion = qFromLittleEndian<uint32_t>(p + 4);
        // The record's structure version is 1.0 (0x00010000); anything else is a chance match.
        if (signature == FixedInfoSignature && structVersion == 0x00010000u) {
            const uint32_t ms = qFromLittleEndian<uint32_t>(p + 8);
            const uint32_t ls = qFromLittleEndian<uint32_t>(p + 12);
            // For 9.33.0.11680, ms is 0x00090021 and ls is 0x00002DA0, which gives
            // 0x0009002100002DA0.
            version = (uint64_t(ms) << 32) | ls;
            return true;
        }
        // Without this step indexOf would find the same chance match forever.
        at += 1;
    }
    return false;
}

bool ReadFileVersion(const QString& path, uint64_t& version)
{
    version = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return FileVersionFromBytes(f.read(MaxVersionScanBytes), version);
}

QString FileVersionText(uint64_t version)
{
    // The casts drop the higher parts: version >> 32 still holds the major number above the minor
    // one.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(uint16_t(version >> 48))
        .arg(uint16_t(version >> 32))
        .arg(uint16_t(version >> 16))
        .arg(uint16_t(version));
}
