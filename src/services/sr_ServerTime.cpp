#include "services/sr_ServerTime.h"

#include <QTimeZone>

namespace {

constexpr int64_t BucketMs = 15 * MSecsPerMinute;

TDateTime shiftSeconds(TDateTime dt, int seconds)
{
    return MsToDateTime(DateTimeToMs(dt) + int64_t(seconds) * MSecsPerSec);
}

int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

/// The offset of one zone at GMT instants. Zone rules change offsets on whole quarter hours, so
/// the offset of a quarter hour is looked up once and kept (the quote road asks for every quote).
struct TSystemServerTime::Zone {
    QTimeZone zone;
    int fallbackSeconds = 0;
    mutable int64_t bucket = INT64_MIN;
    mutable int offset = 0;

    int OffsetAt(TDateTime gmt) const
    {
        if (!zone.isValid() || !IsValidDateTime(gmt))
            return fallbackSeconds;
        const int64_t ms = DateTimeToMs(gmt);
        const int64_t b = floorDiv(ms, BucketMs);
        if (b != bucket) {
            QDateTime at = DateTimeToQDateTime(MsToDateTime(b * BucketMs));
            at.setTimeZone(QTimeZone::utc());
            offset = zone.offsetFromUtc(at);
            bucket = b;
        }
        return offset;
    }
    TDateTime ToZone(TDateTime gmt) const { return IsValidDateTime(gmt) ? shiftSeconds(gmt, OffsetAt(gmt)) : gmt; }
    /// The GMT instant of a zone time (the offset of the instant one offset earlier, which is
    /// right except inside the hour a clock change skips or repeats).
    TDateTime FromZone(TDateTime zoned) const
    {
        if (!IsValidDateTime(zoned))
            return zoned;
        const int guess = OffsetAt(zoned);
        return shiftSeconds(zoned, -OffsetAt(shiftSeconds(zoned, -guess)));
    }
};

TSystemServerTime::TSystemServerTime()
    : local_(std::make_unique<Zone>())
    , server_(std::make_unique<Zone>())
{
    local_->zone = QTimeZone::systemTimeZone();
    server_->zone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    server_->fallbackSeconds = 3600;
}

TSystemServerTime::~TSystemServerTime() = default;

TDateTime TSystemServerTime::GmtToLocal(TDateTime gmt) const
{
    return local_->ToZone(gmt);
}

TDateTime TSystemServerTime::LocalToGmt(TDateTime local) const
{
    return local_->FromZone(local);
}

TDateTime TSystemServerTime::GmtToGmt1(TDateTime gmt) const
{
    return server_->ToZone(gmt);
}

TDateTime TSystemServerTime::Gmt1ToGmt(TDateTime gmt1) const
{
    return server_->FromZone(gmt1);
}
