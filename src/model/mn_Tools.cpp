/*
 * Holds independent helpers for delimited text, number and period conversion, item order and IDs
 * kept in ini files, version numbers, starting programs and placing windows. They keep no state of
 * their own; IDs and order live in the TIniFile passed in, and processes go through the
 * application context. Failure handling differs by function: s2f and RunProcess throw, while f2s,
 * IDOrderIndices, GetID and RunProgram log the error and return a fallback.
 */
#include "model/mn_Tools.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "platform/mn_ProcessControl.h"

#include <QLocale>
#include <QProcess>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

// Fields count from 1. Skips n - 1 separators and takes the text up to the next one: for "a^b^c"
// and n = 2, start is 2, end is 3 and the result is "b". A missing field and an empty field both
// give an empty string.
QString Giz(const QString& text, int n, const QString& sep)
{
    if (n <= 0 || sep.isEmpty())
        return QString();
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype p = text.indexOf(sep, start);
        if (p < 0)
            return QString();
        start = p + sep.size();
    }
    const qsizetype end = text.indexOf(sep, start);
    const QString field = end < 0 ? text.mid(start) : text.mid(start, end - start);
    return field == sep ? QString() : field;
}

QString GIP(const QString& text, int n)
{
    return Giz(text, n, QStringLiteral("^"));
}

// Positions count from 1 and 0 means not found. Searching "abcabc" for "a" from position 3 looks
// from index 2, finds index 3 and returns 4.
qsizetype PosFrom(qsizetype start, const QString& text, const QString& sub)
{
    if (start < 1)
        start = 1;
    if (sub.isEmpty() || start > text.size())
        return 0;
    const qsizetype p = text.indexOf(sub, start - 1);
    return p < 0 ? 0 : p + 1;
}

float s2f(const QString& text)
{
    // Only truly empty text counts as 0; text of blanks alone is trimmed later, fails to parse and
    // throws.
    if (text.isEmpty())
        return 0;
    QString t = text.trimmed();
    // A decimal comma is accepted by turning the first one into a point, so "1,5" reads as 1.5. A
    // further comma stays and makes the text fail, since group separators are rejected.
    const qsizetype comma = t.indexOf(',');
    if (comma >= 0)
        t[comma] = '.';
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    QString reason;
    // The finiteness test refuses words such as "inf" and "nan", which can parse successfully.
    if (!ok || !std::isfinite(v))
        reason = "'" + text + "' is not a valid floating point value";
    else if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        reason = "'" + text + "' is out of range";
    // Past this point the value fits a float, so the narrowing below cannot overflow.
    if (!reason.isEmpty())
        throw EConvertError(QString("s2f: " + text + " " + reason).toStdString());
    return float(v);
}

QString f2s(int decimals, float value)
{
    try {
        if (std::isnan(value))
            return QStringLiteral("NAN");
        if (std::isinf(value))
            return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
        // The limit also keeps the index of the rounding digit well inside the 160 digits printed
        // below.
        decimals = std::clamp(decimals, 0, 18);
        // Every float has a finite decimal expansion (at most 149 fractional digits); glibc prints it
        // exactly, so the digit after the last kept one decides the rounding without any tie error.
        char buf[512];
        // The largest float has 39 integer digits, so the text needs about 200 characters. The
        // sign is left out here and added back at the end.
        const int len = std::snprintf(buf, sizeof buf, "%.160f", double(std::fabs(value)));
        if (len <= 0 || len >= int(sizeof buf))
            throw std::runtime_error(TrShown(QStringLiteral("число слишком длинное")).toStdString());
        std::string digits(buf, size_t(len));
        const size_t dot = digits.find('.');
        std::string intPart = digits.substr(0, dot);
        std::string frac = digits.substr(dot + 1);
        // Halves round away from zero: 0.125 with two decimals has '5' as its next digit and
        // becomes 0.13. The float nearest 2.675 lies slightly below it, so it gives 2.67.
        const bool up = frac[size_t(decimals)] >= '5';
        std::string kept = intPart + frac.substr(0, size_t(decimals));
        if (up) {
            size_t i = kept.size();
            // Carries through the digits without the point. 9.99 with one decimal keeps "99",
            // which turns into "00" and gains a leading 1, giving "100".
            while (i > 0) {
                --i;
                if (kept[i] == '9') {
                    kept[i] = '0';
                } else {
                    ++kept[i];
                    break;
                }
                if (i == 0)
                    kept.insert(kept.begin(), '1');
            }
        }
        // Taken after the carry because the integer part may have grown: "100" with one decimal
        // splits into "10" and "0".
        const size_t intLen = kept.size() - size_t(decimals);
        std::string out = kept.substr(0, intLen);
        if (decimals > 0) {
            out.push_back('.');
            out.append(kept, intLen, std::string::npos);
        }
        // A value that rounds to zero loses its sign, so -0.04 with one decimal gives "0.0".
        const bool zero = out.find_first_not_of("0.") == std::string::npos;
        if (std::signbit(value) && !zero)
            out.insert(out.begin(), '-');
        return QString::fromLatin1(out);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("f2s ") + whatText(e));
        return QString();
    }
}

int StrToIntSafe(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    // Text that is not wholly a number, such as "12abc", and values beyond the int range give 0.
    return ok ? v : 0;
}

QString KBytesText(int64_t bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0");
    // Any non-empty size shows at least 1; larger sizes are cut down, so 2047 gives 1 and 2048
    // gives 2.
    if (bytes <= 1024)
        return QStringLiteral("1");
    return QString::number(bytes / 1024);
}

int InRangeOr(int value, int low, int high)
{
    // The upper bound is exclusive, and a value too high also falls back to low, not to the
    // nearest bound.
    return low <= value && value < high ? value : low;
}

int FloatInRangeOr(int low, int high, int def, double x)
{
    // Both bounds are inclusive here. The negated form sends NaN to def, and the check precedes
    // the cast because converting an out-of-range double to int is undefined.
    if (!(double(low) <= x && x <= double(high)))
        return def;
    return int(std::trunc(x));
}

namespace {
QString periodName(int period, const char* day, const char* week, const char* month)
{
    switch (period) {
    case -1:
        return QString::fromUtf8(day);
    case -2:
        return QString::fromUtf8(week);
    case -3:
        return QString::fromUtf8(month);
    default:
        // Zero and codes below -3 name no period and show as 1, the same fallback StrToPeriod
        // uses.
        return period == 0 || period < -3 ? QStringLiteral("1") : QString::number(period);
    }
}
} // namespace

QString PeriodText(int period)
{
    return periodName(period, "День", "Неделя", "Месяц");
}

QString PeriodTextEn(int period)
{
    return periodName(period, "Daily", "Weekly", "Monthly");
}

int StrToPeriod(const QString& text)
{
    // Names in either language are accepted in any letter case, so the results of PeriodText and
    // PeriodTextEn both read back to the same code.
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("DAILY") || t == QString::fromUtf8("ДЕНЬ"))
        return -1;
    if (t == QLatin1String("WEEKLY") || t == QString::fromUtf8("НЕДЕЛЯ"))
        return -2;
    if (t == QLatin1String("MONTHLY") || t == QString::fromUtf8("МЕСЯЦ"))
        return -3;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok || v == 0 || v < -3)
        return 1;
    return v;
}

// Treats chars as a set of single characters: with ".," and '-', "1.2,3" becomes "1-2-3". A null
// replacement deletes the matches instead.
QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement)
{
    if (chars.isEmpty() || chars == QString(replacement))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if (!chars.contains(ch))
            out += ch;
        else if (!replacement.isNull())
            out += replacement;
    }
    return out;
}

// Returns each index of ids exactly once, stored order first. With ids 10, 20, 30 and stored
// entries 30, 99, 10, index 2 comes first, 99 matches nothing, index 0 follows, and index 1 is
// appended last.
std::vector<size_t> IDOrderIndices(const std::vector<int64_t>& ids, const QString& section, const TIniFile& ini)
{
    std::vector<size_t> order;
    order.reserve(ids.size());
    try {
        const int count = ids.empty() ? 0 : ini.ReadInteger(section, QStringLiteral("Count"), 0);
        std::vector<bool> taken(ids.size(), false);
        if (count > 0) {
            // Every stored position up to Count is read, also past IDs that have gone since the
            // order was written. Positions past the highest stored key read as 0, which bounds a
            // hand-edited Count; once every item is placed the rest cannot move anything.
            size_t keys = 0;
            for (const QString& key : ini.ReadSection(section)) {
                bool ok = false;
                const qlonglong k = key.toLongLong(&ok);
                if (ok && k >= 0 && k < count)
                    keys = std::max(keys, size_t(k) + 1);
            }
            for (size_t k = 0; k < keys && order.size() < ids.size(); ++k) {
                const int64_t id = ini.ReadInt64(section, QString::number(k), 0);
                for (size_t i = 0; i < ids.size(); ++i) {
                    // The taken flag lets equal IDs be placed separately, one for each stored
                    // occurrence.
                    if (!taken[i] && ids[i] == id) {
                        taken[i] = true;
                        order.push_back(i);
                        break;
                    }
                }
            }
        }
        // Items without a stored position follow in their original order.
        for (size_t i = 0; i < ids.size(); ++i)
            if (!taken[i])
                order.push_back(i);
    } catch (const std::exception& e) {
        LogError("IDOrder " + section + " " + whatText(e));
        // Drops a partly built order, so the caller still gets a complete one, in the given
        // sequence.
        order.clear();
        for (size_t i = 0; i < ids.size(); ++i)
            order.push_back(i);
    }
    return order;
}

int HighestSectionNumber(const TIniFile& ini, const QString& prefix)
{
    int top = 0;
    for (const QString& section : ini.ReadSections()) {
        if (!section.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        // Only sections whose whole remainder after the prefix is a number count; with none the
        // result is 0.
        const qlonglong n = QStringView(section).mid(prefix.size()).toLongLong(&ok);
        // an ID of INT_MAX - 1 or more could not be followed by another
        if (ok && n > top && n < INT_MAX - 1)
            top = int(n);
    }
    return top;
}

int GetID(const QString& key, TIniFile& ini, const QString& recordSections)
{
    try {
        const QString text = ini.ReadString(QStringLiteral("Main"), key, QString()).trimmed();
        bool ok = true;
        qlonglong stored = text.isEmpty() ? 0 : text.toLongLong(&ok);
        // An empty counter reads as 0, so the first ID is 1. INT_MAX itself is refused because
        // adding 1 would overflow.
        if (!ok || stored < 0 || stored >= INT_MAX) {
            // Repaired once, here: the caller's retries see a good counter and log nothing more.
            const int top = recordSections.isEmpty() ? 0 : HighestSectionNumber(ini, recordSections);
            LogError(TrShown(QStringLiteral("GetID: [Main] %1=%2 вне диапазона; используется %3"))
                         .arg(key, text.left(32))
                         .arg(top));
            stored = top;
        }
        // A successful ID is at least 1, which leaves 0 free to signal failure. The new counter is
        // written before the ID is handed out.
        const int next = int(stored) + 1;
        ini.WriteInteger(QStringLiteral("Main"), key, next);
        return next;
    } catch (const std::exception& e) {
        LogError("GetID: " + key + " " + whatText(e));
        return 0;
    }
}

int64_t VersionToInt64(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
{
    return int64_t((uint64_t(major) << 48) | (uint64_t(minor) << 32) | (uint64_t(release) << 16) | uint64_t(build));
}

int64_t StrToVersion64(const QString& text)
{
    QString rest = text;
    uint16_t parts[4] = {0, 0, 0, 0};
    for (uint16_t& part : parts) {
        // A comma separates only when no point remains: "1, 2, 3, 4" works, but "1,2.3" yields the
        // piece "1,2" and the result 0. Text after the fourth part is ignored.
        qsizetype p = rest.indexOf('.');
        if (p < 0)
            p = rest.indexOf(',');
        QString piece;
        if (p >= 0) {
            piece = rest.left(p);
            rest = rest.mid(p + 1);
        } else {
            piece = rest;
            rest.clear();
        }
        piece = piece.trimmed();
        if (piece.isEmpty())
            continue;
        bool ok = false;
        const uint v = piece.toUInt(&ok, 10);
        if (!ok || v > 65535)
            return 0;
        part = uint16_t(v);
    }
    return VersionToInt64(parts[0], parts[1], parts[2], parts[3]);
}

namespace {
/// Starts a command line; false and the reason when it cannot be started.
bool startCommandLine(const QString& commandLine, QString& error)
{
    // Quoted parts stay together, so a program path containing spaces must be quoted.
    const QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty()) {
        error = QStringLiteral("empty command line");
        return false;
    }
    // Checked first because the process service is reached through the context.
    if (!HasAppContext()) {
        error = QStringLiteral("no application context");
        return false;
    }
    qint64 pid = 0;
    return AppContext().Processes().Start(words.first(), words.mid(1), QString(), error, pid);
}
} // namespace

// Reports failure through the log and the result, including exceptions thrown while starting.
bool RunProgram(const QString& commandLine)
{
    try {
        QString error;
        if (startCommandLine(commandLine, error))
            return true;
        LogError("RunProgram: " + error + " " + commandLine);
    } catch (const std::exception& e) {
        LogError("RunProgram: " + whatText(e) + " " + commandLine);
    }
    return false;
}

// Leaves failure to the caller as an exception and logs nothing; the show state is ignored.
void RunProcess(const QString& commandLine, int /*showState*/)
{
    QString error;
    if (!startCommandLine(commandLine, error))
        throw EOSError(error.toStdString());
}

QRect CheckSizeAndPosition(
    const QRect& frame, const QRect& desktop, int margin, bool enforceMinimum, int minWidth, int minHeight)
{
    // Edges as on the desktop: right and bottom lie one past the last pixel.
    int left = frame.x(), top = frame.y();
    const int width = frame.width(), height = frame.height();
    const int dLeft = desktop.x(), dTop = desktop.y();
    const int dRight = desktop.x() + desktop.width(), dBottom = desktop.y() + desktop.height();
    // Fires when fewer than margin pixels would show below the desktop's top. With top -590,
    // height 600 and margin 20, the sum is -10, so top becomes 0.
    if (top + height - margin < dTop)
        top = dTop;
    if (left + width - margin < dLeft)
        left = dLeft;
    if (top + margin > dBottom)
        top = dBottom - height;
    // A window too far right is moved fully inside: at left 1910 with width 800 and margin 20 on a
    // desktop 1920 wide, left becomes 1120. These tests follow the top and left ones and see their
    // results.
    if (left + margin > dRight)
        left = dRight - width;
    QRect out(left, top, width, height);
    // Growing happens after placement and keeps the top left corner, so the enlarged window may
    // reach past the right or bottom edge.
    if (enforceMinimum) {
        if (out.width() < minWidth)
            out.setWidth(minWidth);
        if (out.height() < minHeight)
            out.setHeight(minHeight);
    }
    return out;
}

// The result is the bounding rectangle, so it can include gaps that no screen covers. Without a
// non-empty screen it is a null rectangle.
QRect DesktopRect(const std::vector<QRect>& screens)
{
    QRect area;
    for (const QRect& r : screens)
        if (!r.isEmpty())
            area = area.united(r);
    return area;
}
