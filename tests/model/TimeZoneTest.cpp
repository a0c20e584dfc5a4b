// Zone records, the server zone and the offsets between local time, GMT and server time.
#include "model/mn_Time.h"
#include "model/mn_TimeZone.h"
#include "platform/pl_Registry.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// "TZI" of W. Europe Standard Time as the Windows registry holds it.
const QByteArray WEuropeTzi = QByteArray::fromHex("c4ffffff00000000c4ffffff"
                                                  "00000a00000005000300000000000000"
                                                  "00000300000005000200000000000000");

constexpr int64_t H = MSecsPerHour;

int64_t utcMs(int y, int mo, int d, int h, int mi = 0, int s = 0, int ms = 0)
{
    return DateTimeToMs(EncodeDateTime(y, mo, d, h, mi, s, ms));
}

const QTimeZone Berlin(QByteArrayLiteral("Europe/Berlin"));

// Sets the test clock to a GMT moment; local time follows at +3 h (the clock's own local time
// is not used by the offset computation, which converts GMT through the zones).
void setUtc(TestWorkDir& w, int64_t utc)
{
    w.Clock().SetLocal(MsToDateTime(utc + 3 * H), 180);
}

// SetZones takes ownership of what it gets, so each call builds a new object. Expected values hold
// on either branch because both zones follow the same daylight rule.
std::unique_ptr<ITimeZone> berlinOrBuiltin()
{
    if (Berlin.isValid())
        return std::make_unique<TQtTimeZone>(Berlin);
    return std::make_unique<TTziTimeZone>(BuiltinServerTZI(), ServerZoneName);
}
} // namespace

TEST(TimeZone, RegistryRecordBytesDecodeToTheBuiltInRule)
{
    TTimeZoneInformation tzi;
    ASSERT_TRUE(DecodeTZI(WEuropeTzi, tzi));
    const TTimeZoneInformation b = BuiltinServerTZI();
    // Windows defines the bias as minutes added to local time to get UTC, so zones ahead of GMT
    // are negative. In summer both numbers count: -60 + -60 = -120, two hours ahead.
    EXPECT_EQ(tzi.Bias, -60);
    EXPECT_EQ(tzi.StandardBias, 0);
    EXPECT_EQ(tzi.DaylightBias, -60);
    EXPECT_EQ(tzi.StandardDate.wMonth, 10);
    // In a yearly rule day 5 means the last such weekday of the month, and weekday 0 is Sunday; in
    // October 2024 that is the 27th. The hour is wall time before the switch, here summer time.
    EXPECT_EQ(tzi.StandardDate.wDay, 5);
    EXPECT_EQ(tzi.StandardDate.wDayOfWeek, 0);
    EXPECT_EQ(tzi.StandardDate.wHour, 3);
    EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
    EXPECT_EQ(tzi.DaylightDate.wHour, 2);
    EXPECT_EQ(EncodeTZI(b), WEuropeTzi);
    EXPECT_EQ(EncodeTZI(tzi), WEuropeTzi);
    // The length must be exactly 44 bytes: one less or one more, even a zero byte, is refused.
    EXPECT_FALSE(DecodeTZI(WEuropeTzi.left(43), tzi));
    EXPECT_FALSE(DecodeTZI(WEuropeTzi + '\0', tzi));
}

// Both switches fall at 01:00 GMT: 02:00 winter time minus 1 h in March, 03:00 summer time minus 2
// h in October. The rows one millisecond before and exactly at that moment show that the new
// offset starts with the switch itself.
TEST(TimeZone, BuiltInRuleSwitchesAtBothEdgesOf2024)
{
    const TTimeZoneInformation b = BuiltinServerTZI();
    struct Row {
        int64_t utc;
        int64_t offset;
    } rows[] = {
        {utcMs(2024, 1, 15, 12), 1 * H},
        {utcMs(2024, 3, 31, 0, 59, 59, 999), 1 * H}, // 01:59:59.999 CET
        {utcMs(2024, 3, 31, 1), 2 * H}, // 03:00 CEST
        {utcMs(2024, 7, 1, 12), 2 * H},
        {utcMs(2024, 10, 27, 0, 59, 59, 999), 2 * H}, // 02:59:59.999 CEST
        {utcMs(2024, 10, 27, 1), 1 * H}, // 02:00 CET
        {utcMs(2024, 12, 31, 23), 1 * H},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TziOffsetMsAtUtc(b, r.utc), r.offset)
            << FormatDateTime("yyyy-MM-dd HH:mm:ss.zzz", MsToDateTime(r.utc)).toStdString();
}

TEST(TimeZone, BuiltInRuleAgreesWithTheSystemZoneDataHourByHour)
{
    if (!Berlin.isValid())
        GTEST_SKIP() << "no Europe/Berlin in the zone data";
    const TTziTimeZone builtin(BuiltinServerTZI(), ServerZoneName);
    const TQtTimeZone qt(Berlin);
    // Every hour of the weeks around both edges, 2000..2037.
    for (int year = 2000; year <= 2037; ++year) {
        for (int month : {3, 10}) {
            const int64_t from = utcMs(year, month, 24, 0);
            // The last Sunday of a 31-day month is the 25th at the earliest, so nine days from the
            // 24th take in the switch in each year.
            for (int64_t t = from; t < from + 9 * MSecsPerDay; t += MSecsPerHour)
                ASSERT_EQ(builtin.OffsetMsAtUtc(t), qt.OffsetMsAtUtc(t))
                    << FormatDateTime("yyyy-MM-dd HH:mm", MsToDateTime(t)).toStdString();
        }
    }
}

TEST(TimeZone, RegistryOverrideIsReadOnlyWhenWholeAndSound)
{
    TestWorkDir w;
    TFakeRegistry reg;
    const QString key = TimeZonesKey + ServerZoneName;
    TTimeZoneInformation tzi;
    EXPECT_FALSE(GetTZInformationFromRegistry(reg, ServerZoneName, tzi));

    // A zone two hours ahead without daylight time proves that the override is used.
    TTimeZoneInformation plus2;
    plus2.Bias = -120;
    ASSERT_TRUE(reg.WriteValue(TRegRoot::LocalMachine, key, "TZI", TRegValue::Binary(EncodeTZI(plus2))));
    ASSERT_TRUE(GetTZInformationFromRegistry(reg, ServerZoneName, tzi));
    EXPECT_EQ(tzi.Bias, -120);
    EXPECT_EQ(CreateServerZone(&reg)->OffsetMsAtUtc(utcMs(2024, 7, 1, 12)), 2 * H);

    QByteArray damaged = WEuropeTzi;
    // Three 4-byte biases and the 2-byte year come first, so byte 14 is the low byte of the month.
    // The length stays right, which leaves the month as the reason to refuse the record.
    damaged[14] = 13; // StandardDate month 13
    const TRegValue bad[] = {
        TRegValue::Binary(WEuropeTzi.left(43)),
        TRegValue::Binary(WEuropeTzi + "x"),
        TRegValue::String("c4ffffff"),
        TRegValue::DWord(44),
        TRegValue::Binary(damaged),
    };
    for (const TRegValue& v : bad) {
        // Registry value names ignore case, so this replaces the value written above as TZI;
        // otherwise the earlier sound record would still be found.
        ASSERT_TRUE(reg.WriteValue(TRegRoot::LocalMachine, key, "tzi", v));
        EXPECT_FALSE(GetTZInformationFromRegistry(reg, ServerZoneName, tzi));
        // Without a sound override the server zone is Europe/Berlin (or the built-in rule).
        EXPECT_EQ(CreateServerZone(&reg)->OffsetMsAtUtc(utcMs(2024, 7, 1, 12)), 2 * H);
    }
}

// In each row localToGmt1 equals localToGmt + gmtToGmt1, for example -3 h + 1 h = -2 h. With a
// fixed local zone just the server part moves at the switch; when both zones are the same, the
// changes cancel and localToGmt1 stays 0.
TEST(TimeOffsets, TableForLocalZonesAgainstTheServerZone)
{
    struct Row {
        int localMinutes; // fixed local zone; INT_MIN = the local zone is the server zone
        int64_t utc;
        int64_t localToGmt, localToGmt1, gmtToGmt1;
    } rows[] = {
        // UTC+3 without daylight time.
        {180, utcMs(2024, 1, 15, 12), -3 * H, -2 * H, 1 * H},
        {180, utcMs(2024, 3, 31, 0, 59, 59, 999), -3 * H, -2 * H, 1 * H},
        {180, utcMs(2024, 3, 31, 1), -3 * H, -1 * H, 2 * H},
        {180, utcMs(2024, 10, 27, 0, 59, 59, 999), -3 * H, -1 * H, 2 * H},
        {180, utcMs(2024, 10, 27, 1), -3 * H, -2 * H, 1 * H},
        // Local time is server time.
        {INT_MIN, utcMs(2024, 1, 15, 12), -1 * H, 0, 1 * H},
        {INT_MIN, utcMs(2024, 3, 31, 0, 59, 59, 999), -1 * H, 0, 1 * H},
        {INT_MIN, utcMs(2024, 3, 31, 1), -2 * H, 0, 2 * H},
        {INT_MIN, utcMs(2024, 10, 27, 0, 59, 59, 999), -2 * H, 0, 2 * H},
        {INT_MIN, utcMs(2024, 10, 27, 1), -1 * H, 0, 1 * H},
    };
    for (const Row& r : rows) {
        TestWorkDir w;
        // The clock and the zones must be set before InitTime, which works out the offsets for the
        // clock's moment when the server time passed is 0.
        setUtc(w, r.utc);
        TimeState().SetZones(
            r.localMinutes == INT_MIN ? berlinOrBuiltin() : std::make_unique<TFixedTimeZone>(r.localMinutes),
            berlinOrBuiltin());
        ASSERT_TRUE(InitTime(0, false));
        const TTimeOffsets o = TimeState().Offsets();
        const QString at = FormatDateTime("yyyy-MM-dd HH:mm:ss.zzz", MsToDateTime(r.utc));
        EXPECT_EQ(o.localToGmtMs, r.localToGmt) << at.toStdString();
        EXPECT_EQ(o.localToGmt1Ms, r.localToGmt1) << at.toStdString();
        EXPECT_EQ(o.gmtToGmt1Ms, r.gmtToGmt1) << at.toStdString();
    }
}

TEST(TimeOffsets, ConversionsApplyTheOffsetsInWholeMilliseconds)
{
    TestWorkDir w;
    setUtc(w, utcMs(2024, 1, 15, 12));
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180), berlinOrBuiltin());
    ASSERT_TRUE(InitTime(0, false));
    // TDateTime is a floating count of days, and an hour, 1/24 of a day, has no exact binary form.
    // The exact comparisons below rely on the shift being made in whole milliseconds.
    const TDateTime local = EncodeDateTime(2024, 1, 15, 15, 0, 0);
    EXPECT_EQ(LocalToGmt(local), EncodeDateTime(2024, 1, 15, 12, 0, 0));
    EXPECT_EQ(LocalToGmt1(local), EncodeDateTime(2024, 1, 15, 13, 0, 0));
    EXPECT_EQ(GmtToGmt1(EncodeDateTime(2024, 1, 15, 12, 0, 0)), EncodeDateTime(2024, 1, 15, 13, 0, 0));
    EXPECT_EQ(GmtToLocal(LocalToGmt(local)), local);
    EXPECT_EQ(Gmt1ToLocal(LocalToGmt1(local)), local);
    EXPECT_EQ(Gmt1ToGmt(GmtToGmt1(local)), local);
    // A day boundary crossed by the offset.
    EXPECT_EQ(LocalToGmt1(EncodeDateTime(2024, 1, 15, 1, 0, 0)), EncodeDateTime(2024, 1, 14, 23, 0, 0));
}

TEST(TimeOffsets, ServerTimeFixesTheServerOffsetAndBadValuesAreRefused)
{
    TestWorkDir w;
    setUtc(w, utcMs(2024, 1, 15, 12));
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180), berlinOrBuiltin());
    // A summer server time gives the summer server offset.
    ASSERT_TRUE(InitTime(EncodeDateTime(2024, 7, 1, 12, 0, 0), false));
    EXPECT_EQ(TimeState().Offsets().gmtToGmt1Ms, 2 * H);
    EXPECT_EQ(TimeState().Offsets().localToGmt1Ms, -2 * H);
    // Values no server can send leave the computer's offsets.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 73051.5, 1e300, -5.0, 24001.0}) {
        // A refused value is no failure: InitTime still returns true and works from the clock. The
        // 2 h server offset left by the call before the loop must go back to 1 h.
        ASSERT_TRUE(InitTime(bad, false));
        EXPECT_EQ(TimeState().Offsets(), (TTimeOffsets{-3 * H, -2 * H, 1 * H})) << bad;
    }
}

TEST(TimeOffsets, UnknownComputerZoneFallsBackAndShowsTheDialogOnce)
{
    TestWorkDir w;
    setUtc(w, utcMs(2024, 1, 15, 12));
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180, false), berlinOrBuiltin());
    // Odd starting values make the reset visible: without it, the comparison with a default
    // TTimeOffsets below would find 5, 6 and 7.
    TimeState().SetOffsets({5, 6, 7});
    QStringList shown;
    TimeState().OnZoneError = [&](const QString& t) { shown << t; };
    EXPECT_FALSE(InitTime(0, false));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(InitTime(0, true));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Не удается определить часовой пояс"));
    EXPECT_TRUE(shown[0].endsWith("GetTimeZoneInformation = TIME_ZONE_ID_INVALID"));
    EXPECT_EQ(TimeState().Offsets(), TTimeOffsets());
    EXPECT_EQ(TimeState().LocalToGmt1Offset, OneHour);
}

TEST(TimeOffsets, DateOnlyAndRoundUpMinute)
{
    EXPECT_EQ(DateOnly(EncodeDateTime(2024, 3, 15, 23, 59, 59, 999)), int(EncodeDate(2024, 3, 15)));
    // A tenth of a millisecond before midnight counts as midnight, while a full millisecond before
    // it, as above, still belongs to the old day.
    EXPECT_EQ(DateOnly(EncodeDate(2024, 3, 16) - 0.0001 / 86400.0), int(EncodeDate(2024, 3, 16)));
    // One millisecond past a whole minute is enough to reach the next one, and 23:59:30 carries
    // into the next day. Zero, negative and NaN inputs end as 0.
    struct Row {
        TDateTime in, out;
    } rows[] = {
        {EncodeDateTime(2024, 3, 15, 10, 15, 0, 0), EncodeDateTime(2024, 3, 15, 10, 15, 0)},
        {EncodeDateTime(2024, 3, 15, 10, 15, 0, 1), EncodeDateTime(2024, 3, 15, 10, 16, 0)},
        {EncodeDateTime(2024, 3, 15, 10, 15, 59, 999), EncodeDateTime(2024, 3, 15, 10, 16, 0)},
        {EncodeDateTime(2024, 3, 15, 23, 59, 30), EncodeDateTime(2024, 3, 16, 0, 0, 0)},
        // Float noise below half a millisecond is no second.
        {EncodeDateTime(2024, 3, 15, 10, 15, 0) + 0.0004 / 86400.0, EncodeDateTime(2024, 3, 15, 10, 15, 0)},
        {0.0, 0.0},
        {-1.5, 0.0},
        {std::nan(""), 0.0},
    };
    for (const Row& r : rows) {
        TDateTime x = r.in;
        RoundUpMinute(x);
        EXPECT_EQ(x, r.out) << r.in;
    }
}

TEST(TimeOffsets, IntervalDayMappersFollowTheServerDay)
{
    TestWorkDir w;
    const TDateTime d = EncodeDate(2024, 1, 15);
    TimeState().SetOffsets({-3 * H, -2 * H, 1 * H}); // UTC+3 against CET
    // With the server 2 h behind, local day d runs from 22:00 of d - 1 to 22:00 of d in server
    // time. True asks for the server day of its start, false for that of its end.
    EXPECT_EQ(LocalToGmt1IntervaliDate(true, d + 0.6), d - 1);
    EXPECT_EQ(LocalToGmt1IntervaliDate(false, d + 0.6), d);
    // The result is a whole day held between the first and last day of the interval: d - 1 is
    // raised to d, and d + 2.7 just loses its fraction.
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(d - 1, d + 0.2, d + 5.2), d);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(d + 5, d + 0.2, d + 5.2), d + 5);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(d + 2.7, d + 0.2, d + 5.2), d + 2);

    TimeState().SetOffsets({3 * H, 2 * H, -1 * H}); // a zone behind the server
    EXPECT_EQ(LocalToGmt1IntervaliDate(true, d), d);
    EXPECT_EQ(LocalToGmt1IntervaliDate(false, d), d + 1);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(d + 6, d, d + 5), d + 5);

    TimeState().SetOffsets({0, 0, 0});
    // With no shift the end of the day must stay on d; an end taken as the next midnight would
    // give d + 1.
    EXPECT_EQ(LocalToGmt1IntervaliDate(false, d + 0.99), d);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(d + 3, d + 3, d + 3), d + 3);
}
