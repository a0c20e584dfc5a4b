#pragma once
// TDateTime: days since 1899-12-30 as a double, the time type of every stored file and
// message. All arithmetic on boundaries (minute, day, week, slot of a bar) goes through
// whole milliseconds rounded to the nearest millisecond, so that 10:29:59.9999 is 10:30.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>

using TDateTime = double;

constexpr int64_t MSecsPerSec = 1000;
constexpr int64_t MSecsPerMinute = 60 * MSecsPerSec;
constexpr int64_t MSecsPerHour = 60 * MSecsPerMinute;
constexpr int64_t MSecsPerDay = 24 * MSecsPerHour;
constexpr double OneMinute = 1.0 / 1440.0;
constexpr double OneHour = 1.0 / 24.0;
constexpr double OneSecond = 1.0 / 86400.0;
/// Julian day number of TDateTime 0 (1899-12-30).
constexpr int64_t DelphiEpochJulianDay = 2415019;

/// Whether a value can stand for a date at all: finite and within years 1..9999.
bool IsValidDateTime(TDateTime dt);
/// Rounded to the nearest millisecond. The caller checks IsValidDateTime for untrusted values.
int64_t DateTimeToMs(TDateTime dt);
TDateTime MsToDateTime(int64_t ms);
/// The value rounded to the nearest millisecond (the same point in time, without float noise).
TDateTime RoundToMs(TDateTime dt);

/// Whole day number (floor of the rounded value) and milliseconds into that day.
int64_t DayNumber(TDateTime dt);
int64_t MsOfDay(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
/// False (and zeros) for a date that cannot be encoded.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);

struct TDecodedDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
/// One rounded decode: the day and the time of day always agree.
TDecodedDateTime DecodeDateTime(TDateTime dt);

/// 1 Monday .. 7 Sunday.
int DayOfTheWeek(TDateTime dt);
/// 1 Sunday .. 7 Saturday (the older convention some settings use).
int DayOfWeek(TDateTime dt);

QDate DateTimeToQDate(TDateTime dt);
/// A clock-face date and time without a zone (Qt::LocalTime is never applied to it).
QDateTime DateTimeToQDateTime(TDateTime dt);
TDateTime QDateTimeToDateTime(const QDateTime& qdt);
TDateTime QDateToDateTime(const QDate& d);

/// Formats with a Qt date-time pattern ("dd.MM.yyyy HH:mm:ss.zzz"); an invalid value gives "".
QString FormatDateTime(const QString& pattern, TDateTime dt);
