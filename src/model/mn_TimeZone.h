#pragma once
// Time zones: the zone record of the Windows registry (44-byte "TZI" value) with our own
// evaluator of its yearly rule, and the zones the program converts with (the computer's own
// and the quote server's "W. Europe Standard Time").
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <memory>

class IRegistry;

/// SYSTEMTIME as stored in a zone record.
struct TSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

/// TIME_ZONE_INFORMATION without the names. Biases are minutes, GMT = local + bias.
struct TTimeZoneInformation {
    int32_t Bias = 0;
    int32_t StandardBias = 0;
    int32_t DaylightBias = 0;
    TSystemTime StandardDate;
    TSystemTime DaylightDate;
};

constexpr int TziRecordSize = 44;
/// The server's zone name in the registry.
inline const QString ServerZoneName = QStringLiteral("W. Europe Standard Time");
/// The registry key (under HKEY_LOCAL_MACHINE) that holds the zones.
inline const QString TimeZonesKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\");

/// Decodes the registry's 44-byte record (little-endian: Bias, StandardBias, DaylightBias, then
/// StandardDate and DaylightDate). False for any other size.
bool DecodeTZI(const QByteArray& bytes, TTimeZoneInformation& out);
/// The 44 bytes of a record (the inverse of DecodeTZI).
QByteArray EncodeTZI(const TTimeZoneInformation& tzi);
/// Whether the record's fields make a rule our evaluator can apply (months, weeks, hours,
/// biases within a day). A damaged record is refused rather than applied.
bool CheckTZI(const TTimeZoneInformation& tzi, QString* why = nullptr);
/// The server zone used when the registry has none: GMT+1, daylight time (+1 h) from the last
/// Sunday of March 02:00 to the last Sunday of October 03:00.
TTimeZoneInformation BuiltinServerTZI();
/// Local time minus GMT, in milliseconds, at the GMT moment utcMs (ms since 1899-12-30).
int64_t TziOffsetMsAtUtc(const TTimeZoneInformation& tzi, int64_t utcMs);

/// Reads the zone record of name from HKEY_LOCAL_MACHINE\<TimeZonesKey><name>: true only when
/// the value "TZI" is binary and exactly 44 bytes and its rule is sound.
bool GetTZInformationFromRegistry(const IRegistry& registry, const QString& name, TTimeZoneInformation& tzi);

/// A zone: the offset of its local time from GMT at a given moment.
class ITimeZone {
public:
    virtual ~ITimeZone() = default;
    /// False when the zone cannot be determined (the computer's zone is unknown).
    virtual bool IsValid() const = 0;
    /// Local time minus GMT in milliseconds at the GMT moment utcMs (ms since 1899-12-30).
    virtual int64_t OffsetMsAtUtc(int64_t utcMs) const = 0;
    virtual QString Name() const = 0;
};

/// A zone of the system's time-zone data.
class TQtTimeZone : public ITimeZone {
public:
    explicit TQtTimeZone(const QTimeZone& zone)
        : zone_(zone)
    {
    }
    bool IsValid() const override { return zone_.isValid(); }
    int64_t OffsetMsAtUtc(int64_t utcMs) const override;
    QString Name() const override { return QString::fromUtf8(zone_.id()); }

private:
    QTimeZone zone_;
};

/// A zone given by a registry record, applied by our own evaluator.
class TTziTimeZone : public ITimeZone {
public:
    TTziTimeZone(const TTimeZoneInformation& tzi, const QString& name)
        : tzi_(tzi)
        , name_(name)
    {
    }
    bool IsValid() const override { return true; }
    int64_t OffsetMsAtUtc(int64_t utcMs) const override { return TziOffsetMsAtUtc(tzi_, utcMs); }
    QString Name() const override { return name_; }

private:
    TTimeZoneInformation tzi_;
    QString name_;
};

/// A zone at a fixed offset from GMT (no daylight time).
class TFixedTimeZone : public ITimeZone {
public:
    explicit TFixedTimeZone(int offsetMinutes, bool valid = true)
        : offsetMs_(offsetMinutes * MSecsPerMinute)
        , valid_(valid)
    {
    }
    bool IsValid() const override { return valid_; }
    int64_t OffsetMsAtUtc(int64_t) const override { return offsetMs_; }
    QString Name() const override { return QStringLiteral("fixed"); }

private:
    int64_t offsetMs_;
    bool valid_;
};

/// The computer's own zone.
std::unique_ptr<ITimeZone> CreateLocalZone();
/// The server zone: a sound "TZI" record of W. Europe Standard Time in the registry (when one is
/// given), else Europe/Berlin of the system's zone data, else the built-in record.
std::unique_ptr<ITimeZone> CreateServerZone(const IRegistry* registry);
