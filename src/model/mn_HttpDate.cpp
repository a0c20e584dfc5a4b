/*
 * Turns date texts from HTTP headers into TDateTime values by two separate routes. ParseRFC822Date
 * takes fields off the front of the text and hands back what is left; it knows month names in
 * several languages, AM/PM clocks and dots between the time parts. ParseHTTPDate picks one of
 * three layouts from the fourth character and knows English months only. Both end in makeDateTime,
 * which checks the ranges, and neither applies a time zone.
 */
#include "model/mn_HttpDate.h"

#include "model/mn_AppContext.h"

#include <QDate>
#include <QStringList>
#include <iterator>

namespace {
struct TMonthName {
    const char* name;
    int month;
};

// Month names of the languages servers answer in; the first match wins.
const TMonthName MonthNames[] = {
    {"JAN", 1},
    {"FEB", 2},
    {"MAR", 3},
    {"APR", 4},
    {"MAY", 5},
    {"JUN", 6},
    {"JUL", 7},
    {"AUG", 8},
    {"SEP", 9},
    {"OCT", 10},
    {"NOV", 11},
    {"DEC", 12},
    {"JUNE", 6},
    {"JULY", 7},
    {"SEPT", 9},
    {"MRZ", 3},
    {"MAI", 5},
    {"OKT", 10},
    {"DEZ", 12},
    {"ENO", 1},
    {"FBRO", 2},
    {"MZO", 3},
    {"AB", 4},
    {"AGTO", 8},
    {"SBRE", 9},
    {"OBRE", 10},
    {"NBRE", 11},
    {"DBRE", 12},
    {"MRT", 3},
    {"MEI", 5},
    {"JANV", 1},
    {"FÉV", 2},
    {"MARS", 3},
    {"AVR", 4},
    {"JUIN", 6},
    {"JUIL", 7},
    {"AOÛ", 8},
    {"DÉC", 12},
    {"FÉVR", 2},
    {"JUI", 7},
    {"AOÛT", 8},
    {"MAJ", 5},
    {"AVG", 8},
};

const char* const WeekdayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const QString HttpMonths = QStringLiteral("JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC");

// The whole field must equal a table entry after upper-casing, so "June" is found but "November"
// is not. month is left alone when nothing matches.
bool monthOf(const QString& field, int& month)
{
    const QString up = field.toUpper();
    for (const TMonthName& m : MonthNames) {
        if (up == QString::fromUtf8(m.name)) {
            month = m.month;
            return true;
        }
    }
    return false;
}

// A whole number of 1 to 9 digits (no sign).
bool number(const QString& s, int& v)
{
    // Nine digits always fit an int (999999999), while ten could overflow r.
    if (s.isEmpty() || s.size() > 9)
        return false;
    int r = 0;
    for (const QChar c : s) {
        if (c < '0' || c > '9')
            return false;
        r = r * 10 + (c.unicode() - '0');
    }
    v = r;
    return true;
}

int numberOr(const QString& s, int def)
{
    int v = def;
    return number(s, v) ? v : def;
}

QString trimLeft(const QString& s)
{
    int i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

// Takes the text up to sep (all of it without one) and the separator off the front of s.
QString takeField(QString& s, QChar sep)
{
    const qsizetype p = s.indexOf(sep);
    QString f;
    if (p < 0) {
        f = s;
        s.clear();
    } else {
        f = s.left(p);
        // Blanks after the separator go too; otherwise the two blanks in "Nov  6" would give an
        // empty day field.
        s = trimLeft(s.mid(p + 1));
    }
    return f.trimmed();
}

// The earliest "AM" or "PM" (any case), or -1.
qsizetype clockMark(const QString& s, bool& pm)
{
    const qsizetype am = s.indexOf(QStringLiteral("AM"), 0, Qt::CaseInsensitive);
    const qsizetype p = s.indexOf(QStringLiteral("PM"), 0, Qt::CaseInsensitive);
    if (am < 0 && p < 0)
        return -1;
    pm = am < 0 || (p >= 0 && p < am);
    return pm ? p : am;
}

bool makeDateTime(int year, int month, int day, int h, int m, int s, TDateTime& out)
{
    TDateTime date = 0;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || !TryEncodeDate(year, month, day, date))
        return false;
    out = MsToDateTime(int64_t(date) * MSecsPerDay + h * MSecsPerHour + m * MSecsPerMinute + s * MSecsPerSec);
    return true;
}

// Hours, minutes and seconds of a "h:m:s" field; a part that is not a number is 0.
void splitTime(const QString& field, QChar sep, int& h, int& m, int& s)
{
    const QStringList parts = field.split(sep);
    h = numberOr(parts.value(0), 0);
    m = numberOr(parts.value(1), 0);
    s = numberOr(parts.value(2), 0);
}

int twoDigitYear(int y)
{
    return y <= 49 ? 2000 + y : 1900 + y;
}
} // namespace

bool ParseRFC822Date(QString& text, TDateTime& dt)
{
    dt = 0;
    // The parse works on a copy and writes text only at the end, so a failure leaves the caller's
    // string whole.
    QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    if (s.size() >= 3) {
        const QString head = s.left(3).toUpper();
        for (const char* w : WeekdayNames) {
            if (head != QLatin1String(w))
                continue;
            // "Sun,06 Nov" has no blank after the comma; without the one put in here, the cut at
            // the first blank would remove the day along with the weekday.
            if (s.size() >= 5 && s[3] == ',' && s[4] != ' ')
                s.insert(4, ' ');
            const qsizetype blank = s.indexOf(' ');
            if (blank >= 0)
                s = trimLeft(s.mid(blank + 1));
            break;
        }
    }
    const qsizetype blank = s.indexOf(' ');
    const qsizetype dash = s.indexOf('-');
    // A dash before the first blank means a dashed date, as in "06-Nov-94 08:49:37". A later dash,
    // such as the sign of a "-0500" zone, does not count.
    const QChar sep = (dash >= 1 && (blank < 0 || dash < blank)) ? QChar('-') : QChar(' ');

    int month = 0, day = 1;
    const QString first = takeField(s, sep);
    // Month and day may come in either order. A day that is not a number becomes 1, but an unknown
    // month fails the parse.
    if (monthOf(first, month)) {
        day = numberOr(takeField(s, sep), 1);
    } else {
        day = numberOr(first, 1);
        if (!monthOf(takeField(s, sep), month))
            return false;
    }

    QString yearField = takeField(s, ' ');
    int year = 0;
    if (!number(yearField, year)) {
        // asctime order: the time stands before the year.
        const QString timeField = yearField;
        yearField = takeField(s, ' ');
        if (!number(yearField, year))
            return false;
        // The time goes back in front of whatever followed the year, so the steps below see
        // "08:49:37 GMT" as they do for the other order.
        s = s.isEmpty() ? timeField : timeField + ' ' + s;
    }
    // The number of digits decides, not the value: "94" gives 1994, "101" gives 2001 and "0094"
    // stays 94.
    if (yearField.size() == 2)
        year = twoDigitYear(year);
    else if (yearField.size() == 3)
        year = 1900 + year;

    bool pm = false;
    const qsizetype mark = clockMark(s, pm);
    if (mark >= 0)
        s = s.left(mark);

    int h = 0, m = 0, sec = 0;
    // A dot anywhere in the rest makes the dot the separator, so "08.49.37" is read too. With
    // neither sign the time stays 0:00:00.
    const QChar timeSep = s.contains('.') ? QChar('.') : QChar(':');
    if (s.contains(timeSep))
        splitTime(takeField(s, ' '), timeSep, h, m, sec);
    if (mark >= 0) {
        // On the twelve-hour clock 12 AM becomes 0, 1 PM becomes 13 and 12 PM stays 12.
        if (!pm && h == 12)
            h = 0;
        else if (pm && h < 12)
            h += 12;
    }
    TDateTime result = 0;
    if (!makeDateTime(year, month, day, h, m, sec, result))
        return false;
    dt = result;
    text = s.trimmed();
    return true;
}

TDateTime ParseHTTPDate(const QString& text, int currentYear)
{
    QString s = text;
    const qsizetype semi = s.indexOf(';');
    if (semi >= 0)
        s.truncate(semi);
    s = s.toUpper().trimmed();
    // s[3] is read below, so a shorter text has to end here.
    if (s.size() < 4)
        return 0;

    QString dayText, monthText, yearText, timeText;
    bool rfc850 = false;
    if (s[3] == ' ') {
        // asctime: weekday, month, day, time and year in either order.
        const QStringList t = s.split(' ', Qt::SkipEmptyParts);
        monthText = t.value(1);
        dayText = t.value(2);
        const bool timeFirst = t.value(3).contains(':');
        timeText = timeFirst ? t.value(3) : t.value(4);
        yearText = timeFirst ? t.value(4) : t.value(3);
    } else if (s[3] == ',') {
        // RFC 1123: weekday, comma, day, month, year, time, zone.
        const QStringList t = s.mid(4).split(' ', Qt::SkipEmptyParts);
        dayText = t.value(0);
        monthText = t.value(1);
        yearText = t.value(2);
        timeText = t.value(3);
    } else {
        // RFC 850: full weekday, comma, day-month-year, time, zone.
        rfc850 = true;
        qsizetype p = s.indexOf(',');
        if (p < 0)
            p = s.indexOf(' ');
        const QString rest = p < 0 ? QString() : trimLeft(s.mid(p + 1));
        const qsizetype dash = rest.indexOf('-');
        QStringList t = rest.split(' ', Qt::SkipEmptyParts);
        // Only a dash near the start belongs to the date: "06-NOV-94 08:49:37" becomes the words
        // 06, NOV, 94 and 08:49:37. A dash further on may be a zone sign.
        if (dash >= 0 && dash < 4) {
            const QStringList date = t.value(0).split('-');
            if (!t.isEmpty())
                t.removeFirst();
            t = date + t;
        }
        dayText = t.value(0);
        monthText = t.value(1);
        yearText = t.value(2);
        timeText = t.value(3);
    }

    // The position gives the month: NOV stands at 30, and 30 / 3 + 1 = 11. A match such as "ANF"
    // at 1 straddles two names and is refused.
    const qsizetype mi = monthText.size() >= 3 ? HttpMonths.indexOf(monthText.left(3)) : -1;
    if (mi < 0 || mi % 3 != 0)
        return 0;
    const int month = int(mi / 3) + 1;
    const int day = numberOr(dayText, 1);
    int year = 0;
    if (!number(yearText, year))
        year = currentYear;
    else if (year < 100)
        year = rfc850 ? twoDigitYear(year) : currentYear;
    int h = 0, m = 0, sec = 0;
    splitTime(timeText, ':', h, m, sec);
    TDateTime result = 0;
    return makeDateTime(year, month, day, h, m, sec, result) ? result : 0;
}

TDateTime ParseHTTPDate(const QString& text)
{
    // Without an application context the system date supplies the year, so the call does not
    // depend on one.
    const int year
        = HasAppContext() ? DecodeDateTime(AppContext().Clock().NowLocal()).year : QDate::currentDate().year();
    return ParseHTTPDate(text, year);
}
