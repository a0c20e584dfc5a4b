#include "services/sr_ServerTime.h"

#include <QTimeZone>

namespace {

/// Offset in seconds of a zone at a GMT instant.
int offsetAt(const QTimeZone& zone, TDateTime gmt)
{
    if (!IsValidDateTime(gmt))
        return 0;
    QDateTime at = DateTimeToQDateTime(gmt);
    at.setTimeZone(QTimeZone::utc());
    return zone.offsetFromUtc(at);
}

const QTimeZone& serverZone()
{
    static const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    return zone;
}

TDateTime shiftSeconds(TDateTime dt, int seconds)
{
    return MsToDateTime(DateTimeToMs(dt) + int64_t(seconds) * MSecsPerSec);
}

/// The zone time of a GMT instant.
TDateTime toZone(const QTimeZone& zone, TDateTime gmt, int fallbackSeconds)
{
    if (!IsValidDateTime(gmt))
        return gmt;
    return shiftSeconds(gmt, zone.isValid() ? offsetAt(zone, gmt) : fallbackSeconds);
}

/// The GMT instant of a zone time (the offset of the instant one offset earlier, which is
/// right except inside the hour a clock change skips or repeats).
TDateTime fromZone(const QTimeZone& zone, TDateTime zoned, int fallbackSeconds)
{
    if (!IsValidDateTime(zoned))
        return zoned;
    if (!zone.isValid())
        return shiftSeconds(zoned, -fallbackSeconds);
    const int guess = offsetAt(zone, zoned);
    const int offset = offsetAt(zone, shiftSeconds(zoned, -guess));
    return shiftSeconds(zoned, -offset);
}

} // namespace

TDateTime TSystemServerTime::GmtToLocal(TDateTime gmt) const
{
    return toZone(QTimeZone::systemTimeZone(), gmt, 0);
}

TDateTime TSystemServerTime::LocalToGmt(TDateTime local) const
{
    return fromZone(QTimeZone::systemTimeZone(), local, 0);
}

TDateTime TSystemServerTime::GmtToGmt1(TDateTime gmt) const
{
    return toZone(serverZone(), gmt, 3600);
}

TDateTime TSystemServerTime::Gmt1ToGmt(TDateTime gmt1) const
{
    return fromZone(serverZone(), gmt1, 3600);
}
