/*
 * Converts moments between local time, GMT and server time with three offsets held in the
 * context's TTimeState. InitTime puts default offsets in place, ComputeTimeOffsets derives new
 * ones from the local and server zones at the current clock moment, and the conversion functions
 * then add or subtract whatever is stored. The offsets are therefore a snapshot: a conversion uses
 * the latest stored value, whatever season x lies in. The two interval functions build on this to
 * translate whole days.
 */
#include "model/mn_Time.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {
// Offsets smaller than this (in days) count as none.
constexpr double TinyOffset = 1e-7;

// Adds in whole milliseconds, so that the sum lands on a millisecond and repeated conversions do
// not gather floating-point residue. When x or the shifted moment is not a valid date, plain
// addition is used and no integer conversion of such a value takes place.
TDateTime shift(TDateTime x, double offset)
{
    if (!IsValidDateTime(x) || !IsValidDateTime(x + offset))
        return x + offset;
    return MsToDateTime(DateTimeToMs(x) + DateTimeToMs(offset));
}

const QString ZoneErrorText
    = QStringLiteral("Не удается определить часовой пояс, установленный на компьютере.\n"
                     "Локальное время компьютера в программе будет отнесено к поясу GMT,\n"
                     "при этом время на графиках будет неправильным.\n"
                     "Проверьте установки в разделе \"Дата и время\" Панели управления компьютера.");
} // namespace

TTimeState::TTimeState() = default;
TTimeState::~TTimeState() = default;

void TTimeState::SetZones(std::unique_ptr<ITimeZone> local, std::unique_ptr<ITimeZone> server)
{
    if (local)
        local_ = std::move(local);
    if (server)
        server_ = std::move(server);
}

void TTimeState::UseSystemZones(const IRegistry* registry)
{
    // At start: a sound record in the registry is the server zone; a zone not chosen yet is the
    // computer's own (local) and the default server zone.
    TTimeZoneInformation tzi;
    // A sound registry record replaces even a server zone that is already set, whereas the local
    // zone below is created only when absent.
    if (registry && GetTZInformationFromRegistry(*registry, ServerZoneName, tzi))
        server_ = std::make_unique<TTziTimeZone>(tzi, ServerZoneName);
    if (!local_)
        local_ = CreateLocalZone();
    // The registry has just been tried, so null goes straight to the fallback zones.
    if (!server_)
        server_ = CreateServerZone(nullptr);
}

const ITimeZone& TTimeState::LocalZone()
{
    // Created on first use. The returned reference lasts only until SetZones or UseSystemZones
    // replaces the zone.
    if (!local_)
        local_ = CreateLocalZone();
    return *local_;
}

const ITimeZone& TTimeState::ServerZone()
{
    if (!server_)
        server_ = CreateServerZone(nullptr);
    return *server_;
}

TTimeOffsets TTimeState::Offsets() const
{
    return {DateTimeToMs(LocalToGmtOffset), DateTimeToMs(LocalToGmt1Offset), DateTimeToMs(GmtToGmt1Offset)};
}

void TTimeState::SetOffsets(const TTimeOffsets& o)
{
    LocalToGmtOffset = MsToDateTime(o.localToGmtMs);
    LocalToGmt1Offset = MsToDateTime(o.localToGmt1Ms);
    GmtToGmt1Offset = MsToDateTime(o.gmtToGmt1Ms);
}

TTimeState& TimeState()
{
    return AppContext().Time();
}

TDateTime LocalToGmt(TDateTime x)
{
    return shift(x, TimeState().LocalToGmtOffset);
}

TDateTime GmtToLocal(TDateTime x)
{
    return shift(x, -TimeState().LocalToGmtOffset);
}

TDateTime LocalToGmt1(TDateTime x)
{
    return shift(x, TimeState().LocalToGmt1Offset);
}

TDateTime Gmt1ToLocal(TDateTime x)
{
    return shift(x, -TimeState().LocalToGmt1Offset);
}

TDateTime GmtToGmt1(TDateTime x)
{
    return shift(x, TimeState().GmtToGmt1Offset);
}

TDateTime Gmt1ToGmt(TDateTime x)
{
    return shift(x, -TimeState().GmtToGmt1Offset);
}

int DateOnly(TDateTime x)
{
    if (!IsValidDateTime(x))
        return 0;
    return int(DayNumber(x));
}

void RoundUpMinute(TDateTime& x)
{
    // The negated comparison also catches NaN, which would pass a plain x <= 0 test.
    if (!(x > 0) || !IsValidDateTime(x)) {
        x = 0;
        return;
    }
    const int64_t ms = DateTimeToMs(x);
    int64_t cut = ms / MSecsPerMinute * MSecsPerMinute;
    // 10:15:00.000 stays as it is, while 10:15:00.001 is cut to 10:15 and becomes 10:16.
    if (cut != ms)
        cut += MSecsPerMinute;
    x = MsToDateTime(cut);
}

TTimeOffsets ComputeTimeOffsets(TDateTime dtServerGMT)
{
    TTimeState& st = TimeState();
    const ITimeZone& local = st.LocalZone();
    const ITimeZone& server = st.ServerZone();
    // Must come before the offsets are read: an invalid TQtTimeZone reports offset 0, which would
    // look like a computer set to GMT.
    if (!local.IsValid())
        throw std::runtime_error("GetTimeZoneInformation = TIME_ZONE_ID_INVALID");
    const int64_t utc = DateTimeToMs(AppContext().Clock().NowUtc());
    const int64_t localOffset = local.OffsetMsAtUtc(utc);
    const int64_t serverOffset = server.OffsetMsAtUtc(utc);
    TTimeOffsets o;
    o.localToGmtMs = -localOffset;
    o.localToGmt1Ms = serverOffset - localOffset;
    // A usable server time changes only the GMT-to-server offset; the two local offsets stay tied
    // to the computer's clock. The finiteness test comes first so that NaN and infinity never
    // reach DateTimeToMs.
    if (std::isfinite(dtServerGMT) && dtServerGMT > MinServerTime && dtServerGMT <= MaxServerTime)
        o.gmtToGmt1Ms = server.OffsetMsAtUtc(DateTimeToMs(dtServerGMT));
    else
        o.gmtToGmt1Ms = o.localToGmt1Ms - o.localToGmtMs;
    return o;
}

bool InitTime(TDateTime dtServerGMT, bool fShowErrDlg)
{
    TTimeState& st = TimeState();
    st.SetOffsets(TTimeOffsets());
    try {
        // A time from the network that no server can have sent leaves the computer's offsets.
        if (dtServerGMT != 0
            && !(std::isfinite(dtServerGMT) && dtServerGMT > MinServerTime && dtServerGMT <= MaxServerTime)) {
            LogError(TrShown(QStringLiteral("InitTime: время сервера %1 отклонено")).arg(dtServerGMT, 0, 'g', 17));
            // Zero means that no server time was given, so ComputeTimeOffsets takes its fallback
            // branch and InitTime can still succeed.
            dtServerGMT = 0;
        }
        st.SetOffsets(ComputeTimeOffsets(dtServerGMT));
        return true;
    } catch (const std::exception& e) {
        st.SetOffsets(TTimeOffsets());
        const QString text = TrShown(ZoneErrorText) + '\n' + whatText(e);
        LogError(text);
        // The failure is logged in either case; the callback needs both the flag and a handler.
        if (fShowErrDlg && st.OnZoneError)
            st.OnZoneError(text);
        return false;
    }
}

TDateTime LocalToGmt1IntervaliDate(bool fStart, TDateTime x)
{
    try {
        const int day = DateOnly(x);
        // The threshold is under 9 ms, so an offset of even one minute still counts.
        if (std::fabs(TimeState().LocalToGmt1Offset) < TinyOffset)
            return day;
        // With an offset of -2 h, the start of day 100 falls at 22:00 of day 99 and gives 99,
        // while its last second falls at 21:59:59 and gives 100. With +1 h the start stays in day
        // 100 and the end moves to 101.
        const TDateTime at = fStart ? TDateTime(day) : MsToDateTime((int64_t(day) + 1) * MSecsPerDay - MSecsPerSec);
        return DateOnly(LocalToGmt1(at));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LocalToGmt1IntervaliDate: ") + whatText(e));
        return 0;
    }
}

TDateTime Gmt1ToLocalIntervaliDate(TDateTime d, TDateTime localStart, TDateTime localEnd)
{
    TDateTime result = 0;
    try {
        result = DateOnly(d);
        if (std::fabs(TimeState().LocalToGmt1Offset) >= TinyOffset) {
            // Only the two boundary days are mapped back; other days return unchanged. With -2 h
            // and a local start on day 100, server day 99 becomes 100. The start is tested first,
            // so it wins when both ends match.
            if (std::fabs(result - LocalToGmt1IntervaliDate(true, localStart)) < TinyOffset)
                result = DateOnly(localStart);
            else if (std::fabs(result - LocalToGmt1IntervaliDate(false, localEnd)) < TinyOffset)
                result = DateOnly(localEnd);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Gmt1ToLocalIntervaliDate: ") + whatText(e));
    }
    return result;
}
