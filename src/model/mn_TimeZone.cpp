/*
 * Yields the offset of a zone's local time from GMT at a given moment, either from Qt's zone data
 * or from a 44-byte registry record. A record passes through DecodeTZI and CheckTZI before it is
 * wrapped in a TTziTimeZone, which asks TziOffsetMsAtUtc for each moment. Biases in a record are
 * minutes to add to local time to get GMT, so the evaluator flips their sign. Moments are
 * milliseconds since 1899-12-30 throughout and are moved to the Unix epoch only for Qt.
 */
#include "model/mn_TimeZone.h"

#include "model/mn_FileOperations.h"
#include "platform/pl_Registry.h"

#include <QDate>
#include <QtEndian>
#include <exception>

namespace {
// Day of 1970-01-01 in TDateTime.
constexpr int64_t UnixEpochDay = 25569;
// A bias beyond a day is no zone of this planet.
constexpr int MaxBiasMinutes = 24 * 60;

// The array order is the stored layout, with the weekday ahead of the day; getTime reads the same
// order. Each call appends 16 bytes.
void putTime(QByteArray& out, const TSystemTime& t)
{
    const uint16_t f[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    for (uint16_t v : f) {
        char b[2];
        qToLittleEndian<uint16_t>(v, b);
        out.append(b, 2);
    }
}

// Reads 16 bytes without a bounds check; DecodeTZI verifies the record size before calling.
TSystemTime getTime(const uchar* p)
{
    TSystemTime t;
    t.wYear = qFromLittleEndian<uint16_t>(p);
    t.wMonth = qFromLittleEndian<uint16_t>(p + 2);
    t.wDayOfWeek = qFromLittleEndian<uint16_t>(p + 4);
    t.wDay = qFromLittleEndian<uint16_t>(p + 6);
    t.wHour = qFromLittleEndian<uint16_t>(p + 8);
    t.wMinute = qFromLittleEndian<uint16_t>(p + 10);
    t.wSecond = qFromLittleEndian<uint16_t>(p + 12);
    t.wMilliseconds = qFromLittleEndian<uint16_t>(p + 14);
    return t;
}

bool checkDate(const TSystemTime& t, QString& why, const char* name)
{
    // Month 0 means that there is no transition, so the remaining fields are not examined.
    if (t.wMonth == 0)
        return true;
    // With year 0, wDay is a week number from 1 to 5 and wDayOfWeek a weekday; otherwise wDay is a
    // day of the month and the full date must exist.
    const bool dayOk
        = t.wYear == 0 ? (t.wDay >= 1 && t.wDay <= 5 && t.wDayOfWeek <= 6) : QDate(t.wYear, t.wMonth, t.wDay).isValid();
    if (t.wMonth > 12 || !dayOk || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999) {
        why = QString::fromLatin1(name) + QStringLiteral(" is not a valid transition");
        return false;
    }
    return true;
}

// The local wall-clock moment (ms since 1899-12-30) of a transition in the given year: an
// absolute date (wYear set) or the wDay-th (5 = last) weekday wDayOfWeek (0 Sunday) of wMonth.
int64_t transitionMs(const TSystemTime& t, int year)
{
    const QDate first(year, t.wMonth, 1);
    int day = t.wDay;
    if (t.wYear == 0) {
        const int firstDow = first.dayOfWeek() % 7; // 0 Sunday
        // Steps from the 1st to the first matching weekday, then adds whole weeks. For the last
        // Sunday of March 2023 the 1st is a Wednesday (3), so the first Sunday is 1 + 4 = 5, and
        // four more weeks give 33.
        day = 1 + (int(t.wDayOfWeek) - firstDow + 7) % 7 + (int(t.wDay) - 1) * 7;
        // Week 5 means the last one, so a day past the month's end steps back: 33 becomes 26.
        while (day > first.daysInMonth())
            day -= 7;
    }
    const int64_t days = int64_t(EncodeDate(year, t.wMonth, day));
    return days * MSecsPerDay + t.wHour * MSecsPerHour + t.wMinute * MSecsPerMinute + t.wSecond * MSecsPerSec
        + t.wMilliseconds;
}
} // namespace

bool DecodeTZI(const QByteArray& bytes, TTimeZoneInformation& out)
{
    // Cleared before the size check, so a refused record leaves zeros rather than old values.
    out = TTimeZoneInformation();
    if (bytes.size() != TziRecordSize)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    out.Bias = qFromLittleEndian<int32_t>(p);
    out.StandardBias = qFromLittleEndian<int32_t>(p + 4);
    out.DaylightBias = qFromLittleEndian<int32_t>(p + 8);
    // The three biases take 12 bytes and each date 16, hence the offsets 12 and 28 and the total
    // of 44.
    out.StandardDate = getTime(p + 12);
    out.DaylightDate = getTime(p + 28);
    return true;
}

QByteArray EncodeTZI(const TTimeZoneInformation& tzi)
{
    QByteArray out;
    for (int32_t v : {tzi.Bias, tzi.StandardBias, tzi.DaylightBias}) {
        char b[4];
        qToLittleEndian<int32_t>(v, b);
        out.append(b, 4);
    }
    putTime(out, tzi.StandardDate);
    putTime(out, tzi.DaylightDate);
    return out;
}

bool CheckTZI(const TTimeZoneInformation& tzi, QString* why)
{
    QString w;
    bool ok = true;
    for (int32_t b : {tzi.Bias, tzi.StandardBias, tzi.DaylightBias}) {
        if (b < -MaxBiasMinutes || b > MaxBiasMinutes) {
            w = QStringLiteral("bias out of range");
            ok = false;
        }
    }
    // The dates are checked only when the biases pass, so the reason names the first kind of
    // failure. On success the caller's text is set to empty.
    ok = ok && checkDate(tzi.StandardDate, w, "StandardDate") && checkDate(tzi.DaylightDate, w, "DaylightDate");
    if (why)
        *why = w;
    return ok;
}

TTimeZoneInformation BuiltinServerTZI()
{
    TTimeZoneInformation t;
    t.Bias = -60;
    t.StandardBias = 0;
    t.DaylightBias = -60;
    t.StandardDate.wMonth = 10;
    t.StandardDate.wDayOfWeek = 0;
    t.StandardDate.wDay = 5;
    // This hour is on the daylight clock and the 2 below on the standard clock; with offsets of +2
    // h and +1 h, both changes happen at 01:00 GMT.
    t.StandardDate.wHour = 3;
    t.DaylightDate.wMonth = 3;
    t.DaylightDate.wDayOfWeek = 0;
    t.DaylightDate.wDay = 5;
    t.DaylightDate.wHour = 2;
    return t;
}

int64_t TziOffsetMsAtUtc(const TTimeZoneInformation& tzi, int64_t utcMs)
{
    const int64_t standard = -int64_t(tzi.Bias + tzi.StandardBias) * MSecsPerMinute;
    const int64_t daylight = -int64_t(tzi.Bias + tzi.DaylightBias) * MSecsPerMinute;
    // Without both transitions, or with an unsound rule, standard time applies all year.
    if (tzi.StandardDate.wMonth == 0 || tzi.DaylightDate.wMonth == 0 || !CheckTZI(tzi))
        return standard;
    const TDateTime local = MsToDateTime(utcMs + standard);
    if (!IsValidDateTime(local))
        return standard;
    // The rule's year is taken from local standard time, so around New Year it can differ from the
    // GMT year.
    const int year = DecodeDateTime(local).year;
    if (year < 2 || year > 9998)
        return standard;
    // Daylight time starts at a moment of standard time and ends at a moment of daylight time.
    const int64_t start = transitionMs(tzi.DaylightDate, year) - standard;
    const int64_t end = transitionMs(tzi.StandardDate, year) - daylight;
    // The start belongs to daylight time and the end does not. When the start comes later in the
    // year, as in the southern hemisphere, daylight time is everything outside the span from end
    // to start. For the built-in rule in 2023 it runs from 26 March 01:00 GMT up to 29 October
    // 01:00 GMT.
    const bool inDaylight = start < end ? (utcMs >= start && utcMs < end) : !(utcMs >= end && utcMs < start);
    return inDaylight ? daylight : standard;
}

bool GetTZInformationFromRegistry(const IRegistry& registry, const QString& name, TTimeZoneInformation& tzi)
{
    tzi = TTimeZoneInformation();
    try {
        const QString key = TimeZonesKey + name + '\\';
        TRegValue v;
        // An absent value is an ordinary result and is not logged, unlike a damaged one.
        if (!registry.ReadValue(TRegRoot::LocalMachine, key, QStringLiteral("TZI"), v))
            return false;
        QString why;
        if (v.kind != TRegValue::Kind::Binary || v.bytes.size() != TziRecordSize) {
            why = QStringLiteral("value TZI is not a binary of 44 bytes");
        } else if (DecodeTZI(v.bytes, tzi) && CheckTZI(tzi, &why)) {
            return true;
        }
        // Decoding may have filled the output before the check refused it, so it is cleared again.
        tzi = TTimeZoneInformation();
        LogError(QStringLiteral("GetTZInformationFromRegistry: ") + name + QStringLiteral(": ") + why);
        return false;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetTZInformationFromRegistry: ") + whatText(e));
        tzi = TTimeZoneInformation();
        return false;
    }
}

int64_t TQtTimeZone::OffsetMsAtUtc(int64_t utcMs) const
{
    // The same 0 is a genuine offset for GMT, so callers must use IsValid to tell the two apart.
    if (!zone_.isValid())
        return 0;
    // Subtracts 25569 days to turn the count from 1899-12-30 into Qt's count from 1970-01-01.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs - UnixEpochDay * MSecsPerDay, QTimeZone::utc());
    return int64_t(zone_.offsetFromUtc(at)) * MSecsPerSec;
}

std::unique_ptr<ITimeZone> CreateLocalZone()
{
    // The result is non-null even when the system zone is unknown; IsValid then returns false.
    return std::make_unique<TQtTimeZone>(QTimeZone::systemTimeZone());
}

std::unique_ptr<ITimeZone> CreateServerZone(const IRegistry* registry)
{
    TTimeZoneInformation tzi;
    if (registry && GetTZInformationFromRegistry(*registry, ServerZoneName, tzi))
        return std::make_unique<TTziTimeZone>(tzi, ServerZoneName);
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // Qt's zone data may lack this entry, and the built-in rule then keeps the server zone usable.
    if (berlin.isValid())
        return std::make_unique<TQtTimeZone>(berlin);
    return std::make_unique<TTziTimeZone>(BuiltinServerTZI(), ServerZoneName);
}
