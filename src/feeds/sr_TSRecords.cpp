/*
 * Converts between the feed's values and the fixed byte layouts exchanged with the SDK, and reads
 * lines of tick files. The small put helpers write one little-endian number or one cut text at an
 * address, and the record builders place them at fixed offsets. Builders that return a buffer
 * start from zeros, so gaps and text endings need no writing of their own. The remaining functions
 * are pure mappings from decimals, builds, resolutions and prices to the codes used in answers,
 * with no state kept between calls.
 */
#include "feeds/sr_TSRecords.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

void putI32(char* at, int32_t v)
{
    qToLittleEndian<int32_t>(v, at);
}
void putU16(char* at, uint16_t v)
{
    qToLittleEndian<uint16_t>(v, at);
}
void putF64(char* at, double v)
{
    qToLittleEndian<double>(v, at);
}
/// A text cut to maxChars characters and to one less than the field, zero-terminated.
void putText(char* at, int fieldBytes, int maxChars, const QString& text)
{
    // No terminator is written here: the target must already be zeroed. At most fieldBytes - 1
    // bytes are copied, so a 25-byte field given 25 characters keeps 24 and its last byte stays 0.
    const QByteArray a = text.toLatin1();
    const int n = int(std::min<qsizetype>(a.size(), std::min(maxChars, fieldBytes - 1)));
    std::memcpy(at, a.constData(), size_t(n));
}

const char* const ZoneName = "w. europe standard time";

} // namespace

SHistoryRequest ParseHistoryRequest(const void* bytes)
{
    const auto* p = static_cast<const uchar*>(bytes);
    SHistoryRequest r;
    r.resolnId = qFromLittleEndian<uint16_t>(p);
    r.resolnQty = qFromLittleEndian<int32_t>(p + 2);
    r.start = qFromLittleEndian<double>(p + 6);
    r.stop = qFromLittleEndian<double>(p + 14);
    return r;
}

QByteArray HistoryRequestBytes(const SHistoryRequest& r)
{
    QByteArray b(TsHistoryRequestSize, '\0');
    putU16(b.data(), r.resolnId);
    putI32(b.data() + 2, r.resolnQty);
    putF64(b.data() + 6, r.start);
    putF64(b.data() + 14, r.stop);
    return b;
}

void PackFieldEntries(QByteArray& out, TDateTime time, const std::vector<TTsField>& fields)
{
    // The write position is taken after the resize, which may move the buffer. The new bytes are
    // zeroed first because an Int32 value fills just 4 of the 8 value bytes, and the other 4 would
    // otherwise be undefined.
    const qsizetype base = out.size();
    out.resize(base + qsizetype(fields.size()) * TsFieldEntrySize);
    char* p = out.data() + base;
    std::memset(p, 0, fields.size() * TsFieldEntrySize);
    for (const TTsField& f : fields) {
        putF64(p, time);
        putI32(p + 8, f.IsInt ? TsKindInt32 : TsKindDouble);
        putI32(p + 12, f.Field);
        if (f.IsInt)
            putI32(p + 16, int32_t(f.Value));
        else
            putF64(p + 16, f.Value);
        p += TsFieldEntrySize;
    }
}

void PackBar(char* out, const TTsBar& bar, bool tick)
{
    putF64(out, bar.Time);
    putF64(out + 8, bar.O);
    putF64(out + 16, bar.H);
    putF64(out + 24, bar.L);
    putF64(out + 32, bar.C);
    putI32(out + 40, 0);
    putI32(out + 44, tick ? 1 : 0);
}

uint16_t TsPriceScale(int decimals, bool* clamped)
{
    if (clamped)
        *clamped = false;
    if (decimals <= 1)
        return 10;
    // Four decimals give 10000. Five give 100000, which does not fit 16 bits and becomes 65535
    // with clamped set. The exponent is capped at 15, far above the point where clamping starts.
    double scale = std::pow(10.0, std::min(decimals, 15));
    if (scale > 65535.0) {
        if (clamped)
            *clamped = true;
        return 65535;
    }
    return uint16_t(scale);
}

uint16_t TsDecimalsCode(int decimals)
{
    if (decimals <= 1)
        return 105;
    switch (decimals) {
    case 2:
        return 109;
    case 3:
        return 110;
    case 4:
        return 111;
    default:
        return 112;
    }
}

double TsWholeDaySession()
{
    // The end minute 23 * 60 + 59 = 1439 goes into the high 16 bits: 1439 * 65536 = 94306304,
    // which a double holds exactly.
    return double(uint32_t(0) + uint32_t(1439) * 65536u);
}

QByteArray TsSymbolRecord(int sdkVersion, const QString& name, const QString& comment, int decimals)
{
    const bool v2 = sdkVersion == 2;
    QByteArray b(v2 ? TsSymbolRecordSizeV2 : TsSymbolRecordSizeV1, '\0');
    char* p = b.data();
    putText(p, 256, 20, name);
    p[256] = 2;
    // Version 2 has a 16-bit code at 282 where version 1 has a text at 257, so the later fields
    // move by 2 bytes: the comment starts at 282 or 284, and the last field ends at 813 or 815.
    const int shift = v2 ? 2 : 0;
    if (v2)
        putU16(p + 282, 113);
    else
        putText(p + 257, 25, 25, QStringLiteral("FOREX"));
    putText(p + 282 + shift, 256, 255, comment);
    putI32(p + 538 + shift, 1000);
    putU16(p + 542 + shift, 62);
    putF64(p + 544 + shift, TsWholeDaySession());
    putU16(p + 552 + shift, 1);
    putU16(p + 554 + shift, TsPriceScale(decimals));
    putU16(p + 556 + shift, TsDecimalsCode(decimals));
    putText(p + 558 + shift, 255, 255, QLatin1String(ZoneName));
    return b;
}

QByteArray TsExchangeRecord()
{
    QByteArray b(TsExchangeRecordSize, '\0');
    char* p = b.data();
    putText(p, 64, 63, QStringLiteral("FOREX"));
    putText(p + 64, 128, 127, QStringLiteral("Dunmeade"));
    putText(p + 192, 128, 127, QLatin1String(ZoneName));
    putI32(p + 320, 1);
    return b;
}

QByteArray TsSymbolBuffer(const QString& name)
{
    QByteArray b(TsSymbolBufferSize, '\0');
    putText(b.data(), TsSymbolBufferSize, TsSymbolBufferSize - 1, name);
    return b;
}

bool TsVersionAccepted(uint64_t fileVersion)
{
    return fileVersion >= ((uint64_t(9) << 48) | (uint64_t(33) << 32) | (uint64_t(0) << 16) | 11680u);
}

int TsSdkVersionOfBuild(int build)
{
    return build > 12098 ? 2 : 1;
}

int ClampTsTimeOut(int value)
{
    return std::clamp(value, 0, 200);
}

double TsHalfSpread(bool noSpread, const QString& dmName, double bid, double ask)
{
    if (!noSpread || bid == 0 || ask == 0)
        return 0;
    // The maker name is matched by substring and with case: "BTCUSD" at bid 100 and ask 102 gives
    // 1, "btcusd" gives 0.
    if (!dmName.contains(QLatin1String("BTC")) && !dmName.contains(QLatin1String("ETH"))
        && !dmName.contains(QLatin1String("LTC")))
        return 0;
    return (ask - bid) / 2;
}

bool TsIntervalOfResolution(int resolnId, int& interval)
{
    switch (resolnId) {
    case 1:
        interval = 0;
        return true;
    case 2:
        interval = 1;
        return true;
    case 4:
        interval = -1;
        return true;
    case 5:
        interval = -2;
        return true;
    case 6:
        interval = -3;
        return true;
    default:
        interval = 0;
        return false;
    }
}

bool ParseTickLine(const QByteArray& line, TTickLine& out)
{
    const QList<QByteArray> f = line.trimmed().split(',');
    if (f.size() < 3)
        return false;
    const QByteArray d = f[0].trimmed();
    const QByteArray t = f[1].trimmed();
    // The fixed numeric form: DD.MM.YYYY and hh:nn:ss.
    if (d.size() != 10 || d[2] != '.' || d[5] != '.' || t.size() != 8 || t[2] != ':' || t[5] != ':')
        return false;
    // Reads exactly len digits and fails on a sign or a blank, so "1 " is no day. The size checks
    // above keep the indexes inside the text.
    auto num = [](const QByteArray& s, int from, int len, int& v) {
        v = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    int day, month, year, hour, minute, second;
    if (!num(d, 0, 2, day) || !num(d, 3, 2, month) || !num(d, 6, 4, year) || !num(t, 0, 2, hour)
        || !num(t, 3, 2, minute) || !num(t, 6, 2, second))
        return false;
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // The digits alone allow dates such as 31.02, which TryEncodeDate has to refuse. The caller's
    // record is written after the last check, so a refused line leaves it unchanged.
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return false;
    bool ok = false;
    const double price = f[2].trimmed().replace(',', '.').toDouble(&ok);
    if (!ok || !std::isfinite(price) || price < 0)
        return false;
    out.DT = date + EncodeTime(hour, minute, second);
    out.Price = price;
    return true;
}
