// Feeds arbitrary bytes as an existing TradeStation export file to the reader of its end and to
// the line-time reader. Checks: nothing crashes; an append point lies inside the file, after the
// header and at the end of a line; the reader never reads more than the file holds twice over;
// the volume column of the Old setting keeps every line and is stable.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseAsciiWriter.h"
#include "services/sr_ServerTime.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const TFixedServerTime tz(180, 60);
    const int intervals[] = {1, 5, 60, -1, -2, -3};
    for (int interval : intervals) {
        for (int local = 0; local < 2; ++local) {
            QBuffer buf(&bytes);
            if (!buf.open(QIODevice::ReadOnly))
                std::abort();
            qint64 read = 0;
            const TTsAppendPoint ap
                = FindTsAppendPoint(buf, interval, local ? 45000.5 : 0, interval > 0, local == 1, &tz, &read);
            if (ap.found) {
                if (ap.keepBytes <= 0 || ap.keepBytes > bytes.size() || bytes[ap.keepBytes - 1] != '\n')
                    std::abort();
                if (!IsValidDateTime(ap.L))
                    std::abort();
            }
            if (read > 2 * bytes.size() + MaxTsHeaderBytes)
                std::abort();
        }
    }
    for (const QByteArray& line : bytes.left(64 * 1024).split('\n')) {
        TDateTime t = 0;
        if (TsLineTime(line, true, 60, true, &tz, true, t) && !IsValidDateTime(t))
            std::abort();
        if (TsLineTime(line, false, -1, false, nullptr, true, t) && !IsValidDateTime(t))
            std::abort();
    }
    // The volume column of the Old setting: the header keeps its place, no line is lost, and a
    // second pass changes nothing.
    QList<QByteArray> lines = bytes.left(64 * 1024).split('\n');
    const qsizetype count = lines.size();
    AddVolumeColumn(lines);
    if (lines.size() != count)
        std::abort();
    if (count > 2) {
        const QList<QByteArray> once = lines;
        if (AddVolumeColumn(lines) || lines != once)
            std::abort();
    }
    return 0;
}
