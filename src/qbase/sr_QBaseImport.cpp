/*
 * Turns price history text into bars and writes them into a TQBase store, one batch of lines per
 * call. Open loads the whole file into memory; Step then cuts off lines with NextImportLine and
 * hands the first to firstLine and the others to line, which the format classes build on the Parse
 * functions. Times read go through widen, which keeps the range for display, and bars of a known
 * symbol go through storeBar, which caches the day it last wrote to. A method that returns false
 * after fail() has noted the reason ends the job. The owner calls Open before Step, and Finish at
 * the end to save.
 */
#include "qbase/sr_QBaseImport.h"

#include "model/Utf8.h"
#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBaseRecords.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace {

// Reads exactly count ASCII digits, with no sign or space allowed. The bounds test lets callers
// pass offsets beyond the end of a short line, and value is written only on success.
bool digitsAt(const QByteArray& s, qsizetype at, int count, int& value)
{
    if (at < 0 || at + count > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[at + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

/// A price field: "." or "," as the decimal separator, finite and within a sane range.
bool parsePrice(const char* b, const char* e, float& out)
{
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    // An empty or blank field is no price. The limit of 40 characters is what keeps the copy below
    // inside buf.
    if (b == e || e - b > 40)
        return false;
    char buf[48];
    qsizetype n = 0;
    for (const char* p = b; p < e; ++p)
        buf[n++] = *p == ',' ? '.' : *p;
    double v = 0;
    // from_chars ignores the program's locale, so "." is the separator everywhere. It stops at the
    // first character it can't use, hence the test of r.ptr: "1.25x" is refused rather than read
    // as 1.25. It also accepts "inf" and "nan", which isfinite turns away.
    const auto r = std::from_chars(buf, buf + n, v);
    if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(v) || std::fabs(v) > 1e9)
        return false;
    out = float(v);
    return true;
}

/// Four prices separated by commas starting at from; the fourth ends at a comma or the end.
bool parseFourPrices(const QByteArray& line, qsizetype from, TImportBar& bar)
{
    // Prices are collected here first, so bar keeps its old prices when one of the four fails.
    float v[4];
    const char* p = line.constData() + from;
    const char* end = line.constData() + line.size();
    for (int i = 0; i < 4; ++i) {
        const char* c = static_cast<const char*>(memchr(p, ',', size_t(end - p)));
        const char* fe = c ? c : end;
        if (!parsePrice(p, fe, v[i]))
            return false;
        // Only the fourth price may lack a comma after it. "1,2,3" fails here at the third, while
        // in "1,2,3,4,500" the trailing 500 is ignored.
        if (!c && i < 3)
            return false;
        p = c ? c + 1 : end;
    }
    bar.O = v[0];
    bar.H = v[1];
    bar.L = v[2];
    bar.C = v[3];
    return true;
}

// Builds a time from calendar parts. Hour 24 is accepted with minute 0 only, as the end of the
// day; out is left alone on failure.
bool makeTime(int y, int mo, int d, int h, int mi, TDateTime& out)
{
    // Any calendar date reads; whether the store keeps its day is the store's decision.
    TDateTime date = 0;
    if (h < 0 || h > 24 || mi < 0 || mi > 59 || (h == 24 && mi != 0) || !TryEncodeDate(y, mo, d, date))
        return false;
    // The sum is done in whole milliseconds, which avoids the rounding of day fractions. Hour 24
    // adds 1440 minutes, so 5 January 24:00 becomes 6 January 00:00.
    out = MsToDateTime(DateTimeToMs(date) + (int64_t(h) * 60 + mi) * MSecsPerMinute);
    return true;
}

bool blank(const QByteArray& line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

QList<QByteArray> fields(const QByteArray& line)
{
    return line.split(',');
}

} // namespace

QString ImportLineText(const QByteArray& line)
{
    if (IsValidUtf8(line))
        return QString::fromUtf8(line);
    // The codec may be absent from a Qt build, and the decoder is then not valid. Latin-1 is the
    // last resort because it maps each byte to one character and can't fail.
    QStringDecoder dec("windows-1251");
    if (dec.isValid())
        return dec(line);
    return QString::fromLatin1(line);
}

bool NextImportLine(const QByteArray& data, qsizetype& offset, QByteArray& line)
{
    if (offset >= data.size())
        return false;
    const char* b = data.constData() + offset;
    const char* e = data.constData() + data.size();
    const char* p = b;
    while (p < e && *p != '\n' && *p != '\r')
        ++p;
    line = QByteArray(b, p - b);
    // CR LF is taken as one line end, so "a\r\n\nb" gives "a", an empty line and "b". A last line
    // without a line end is still returned, and a line end at the close of the data adds no extra
    // empty line.
    if (p < e && *p == '\r')
        ++p;
    if (p < e && *p == '\n' && (p == b || p[-1] != '\n'))
        ++p;
    offset = p - data.constData();
    return true;
}

bool MetaStockHeaderHasPer(const QByteArray& line)
{
    return line.toUpper().contains("<PER>");
}

// The bar is filled step by step, so it may hold a time without prices after Bad; callers should
// use it only when the result is Bar.
TImportLine ParseMetaStockLine(const QByteArray& line, bool hasPer, TImportBar& bar, QString& error)
{
    if (blank(line))
        return TImportLine::Empty;
    if (line.startsWith('<'))
        return TImportLine::Header;
    const qsizetype c1 = line.indexOf(',');
    // Covers both a line without commas (-1) and one that starts with a comma (0), which has an
    // empty ticker.
    if (c1 <= 0) {
        error = QStringLiteral("no ticker field");
        return TImportLine::Bad;
    }
    qsizetype p = c1 + 1;
    if (hasPer) {
        const qsizetype c2 = line.indexOf(',', p);
        if (c2 < 0) {
            error = QStringLiteral("no period field");
            return TImportLine::Bad;
        }
        p = c2 + 1;
    }
    // p is now the first digit of the date, and the rest sits at fixed offsets from it. For
    // "ABC,5,20240105,0930,..." with hasPer, p is 6: the date fills 6 to 13, the comma is at 14,
    // the hour at 15 and the minute at 17.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (!digitsAt(line, p, 4, y) || !digitsAt(line, p + 4, 2, mo) || !digitsAt(line, p + 6, 2, d)
        || p + 8 >= line.size() || line[p + 8] != ',' || !digitsAt(line, p + 9, 2, h)
        || !digitsAt(line, p + 11, 2, mi)) {
        error = QStringLiteral("bad date or time");
        return TImportLine::Bad;
    }
    if (!makeTime(y, mo, d, h, mi, bar.DT)) {
        error = QStringLiteral("date or time out of range");
        return TImportLine::Bad;
    }
    // The search starts just after HHMM, so seconds, if present, are skipped: "093015" counts as
    // 09:30.
    const qsizetype c3 = line.indexOf(',', p + 13);
    if (c3 < 0 || !parseFourPrices(line, c3 + 1, bar)) {
        error = QStringLiteral("bad price field");
        return TImportLine::Bad;
    }
    bar.Ticker = ImportLineText(line.left(c1).trimmed());
    return TImportLine::Bar;
}

TImportLine ParseTradeStationLine(const QByteArray& line, TImportBar& bar, QString& error)
{
    if (blank(line))
        return TImportLine::Empty;
    const QList<QByteArray> f = fields(line);
    if (f.size() < 6) {
        error = QStringLiteral("fewer than six fields");
        return TImportLine::Bad;
    }
    const QList<QByteArray> date = f[0].trimmed().split('/');
    bool ok1 = false, ok2 = false, ok3 = false;
    int mo = date.size() == 3 ? date[0].toInt(&ok1) : 0;
    int d = date.size() == 3 ? date[1].toInt(&ok2) : 0;
    int y = date.size() == 3 ? date[2].toInt(&ok3) : 0;
    // Two-digit years turn at 75: 74 becomes 2074 and 75 becomes 1975.
    if (ok3 && y < 100)
        y += y < 75 ? 2000 : 1900;
    const QByteArray t = f[1].trimmed();
    int h = 0, mi = 0;
    // Only the first four characters of the time are read, so seconds after them have no effect.
    if (!ok1 || !ok2 || !ok3 || t.size() < 4 || !digitsAt(t, 0, 2, h) || !digitsAt(t, 2, 2, mi)
        || !makeTime(y, mo, d, h, mi, bar.DT)) {
        error = QStringLiteral("bad date or time");
        return TImportLine::Bad;
    }
    float v[4];
    for (int i = 0; i < 4; ++i)
        if (!parsePrice(f[2 + i].constData(), f[2 + i].constData() + f[2 + i].size(), v[i])) {
            // The message counts fields from 1, so the open price, f[2], is field 3.
            error = QStringLiteral("bad price field %1").arg(3 + i);
            return TImportLine::Bad;
        }
    bar.Ticker.clear();
    bar.O = v[0];
    bar.H = v[1];
    bar.L = v[2];
    bar.C = v[3];
    return TImportLine::Bar;
}

TImportLine ParseHTLine(const QByteArray& line, TImportBar& bar, bool& weekend, QString& error, const QLocale& locale)
{
    // Set before any return, so the flag is false for every result but a weekend bar.
    weekend = false;
    if (blank(line))
        return TImportLine::Empty;
    const QList<QByteArray> f = fields(line);
    if (f.size() < 7) {
        error = QStringLiteral("fewer than seven fields");
        return TImportLine::Bad;
    }
    QString sym = ImportLineText(f[0].trimmed());
    // "EURUSD A0-FX" becomes "EURUSD"; a symbol without this suffix is used whole.
    const qsizetype cut = sym.indexOf(QLatin1String(" A0-FX"));
    if (cut >= 0)
        sym = sym.left(cut);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // These two only split the texts into numbers. Whether the month, day, hour and minute exist
    // is settled by makeTime below.
    bool ok = ReadLocaleDate(ImportLineText(f[1].trimmed()), locale, y, mo, d)
        && ReadLocaleTime(ImportLineText(f[2].trimmed()), locale, h, mi);
    TDateTime dt = 0;
    if (!ok || !makeTime(y, mo, d, h, mi, dt)) {
        error = QStringLiteral("bad date or time");
        return TImportLine::Bad;
    }
    float v[4];
    for (int i = 0; i < 4; ++i)
        if (!parsePrice(f[3 + i].constData(), f[3 + i].constData() + f[3 + i].size(), v[i])) {
            error = QStringLiteral("bad price field %1").arg(4 + i);
            return TImportLine::Bad;
        }
    bar.Ticker = sym;
    // The weekend test must follow this shift, because the extra hour can change the day: Friday
    // 23:30 turns into Saturday 00:30 and is a weekend bar, while Sunday 23:30 turns into Monday
    // 00:30 and is not.
    bar.DT = MsToDateTime(DateTimeToMs(dt) + MSecsPerHour);
    bar.O = v[0];
    bar.H = v[1];
    bar.L = v[2];
    bar.C = v[3];
    const int dow = DayOfTheWeek(bar.DT);
    weekend = dow == 6 || dow == 7;
    return TImportLine::Bar;
}

namespace {
/// The numbers of a date or time text, split at the characters between them (neither letters nor
/// digits); empty when a letter occurs or a number is longer than four digits.
QList<int> numbersOf(const QString& text, int maxCount)
{
    QList<int> out;
    // value is -1 while no number is open, so several separators in a row, as in "5. 1. 2024", add
    // no empty entries.
    int value = -1, digits = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // The limit of four digits also keeps value far from overflowing.
            if (++digits > 4)
                return {};
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - '0');
        } else if (c.isLetterOrNumber()) {
            return {}; // a letter (or another script's digit) is no separator
        } else if (value >= 0) {
            out << value;
            value = -1;
            digits = 0;
            if (out.size() > maxCount)
                return {};
        }
    }
    if (value >= 0)
        out << value;
    return out;
}
} // namespace

bool ReadLocaleDate(const QString& text, const QLocale& locale, int& y, int& mo, int& d)
{
    const QString t = text.trimmed();
    const QList<int> n = numbersOf(t, 3);
    // The text must begin and end with a digit. numbersOf drops separators, so without this a
    // leading minus sign would vanish unnoticed.
    if (n.size() != 3 || t.isEmpty() || !t.front().isDigit() || !t.back().isDigit())
        return false;
    // The order of day, month and year as the short date format writes them; a first number of
    // four digits is a year (year-month-day) whatever the format.
    const QString fmt = locale.dateFormat(QLocale::ShortFormat);
    // Only the first place of each letter matters, so "d" and "dd" or "yy" and "yyyy" work alike.
    const qsizetype pd = fmt.indexOf(QLatin1Char('d')), pm = fmt.indexOf(QLatin1Char('M')),
                    py = fmt.indexOf(QLatin1Char('y'));
    // Day, month, year is the order used when the format lacks one of the three letters.
    int iy = 2, im = 1, id = 0;
    qsizetype lead = 0;
    while (lead < t.size() && t[lead].isDigit())
        ++lead;
    if (lead == 4) {
        iy = 0, im = 1, id = 2;
    } else if (pd >= 0 && pm >= 0 && py >= 0) {
        // Each index is the number of other parts written before this one. For "M/d/yy" the month
        // gets 0, the day 1 and the year 2, so "1/5/24" reads as 5 January 2024.
        id = int(pd > pm) + int(pd > py);
        im = int(pm > pd) + int(pm > py);
        iy = int(py > pd) + int(py > pm);
    }
    y = n[iy];
    mo = n[im];
    d = n[id];
    if (y < 100)
        y += y < 75 ? 2000 : 1900;
    return true;
}

bool ReadLocaleTime(const QString& text, const QLocale& locale, int& h, int& mi)
{
    QString t = text.trimmed();
    // A 12-hour time carries the locale's (or the English) morning and afternoon marks.
    int shift = -1;
    for (const auto& [mark, add] : {std::pair{locale.amText(), 0}, std::pair{locale.pmText(), 12},
             std::pair{QStringLiteral("AM"), 0}, std::pair{QStringLiteral("PM"), 12}}) {
        if (!mark.isEmpty() && t.endsWith(mark, Qt::CaseInsensitive)) {
            t.chop(mark.size());
            shift = add;
            break;
        }
    }
    // A space between the digits and the removed mark would otherwise make the test for a final
    // digit fail.
    t = t.trimmed();
    const QList<int> n = numbersOf(t, 3);
    if (n.size() < 2 || t.isEmpty() || !t.front().isDigit() || !t.back().isDigit())
        return false;
    h = n[0];
    mi = n[1];
    if (shift >= 0) {
        if (h < 1 || h > 12)
            return false;
        // Twelve counts as zero on a 12-hour clock: 12:30 AM gives 0:30, 12:30 PM gives 12:30 and
        // 1:05 PM gives 13:05.
        h = h % 12 + shift;
    }
    return true;
}

// The caller says which line is the first, since that one is read as the list of names whatever it
// starts with. Other lines are told apart by their first byte, and what is neither S nor D must be
// a bar.
TMVZLine ParseMVZLine(const QByteArray& line, bool firstLine)
{
    TMVZLine r;
    if (blank(line))
        return r;
    const QList<QByteArray> f = fields(line);
    if (firstLine) {
        r.kind = TMVZLine::List;
        // Field 0 is the line's tag and is passed over. The limit counts fields, so empty ones use
        // it up although they add no name.
        for (qsizetype i = 1; i < f.size() && i <= 999; ++i) {
            const QString n = ImportLineText(f[i].trimmed());
            if (!n.isEmpty())
                r.Names << n;
        }
        return r;
    }
    // Blank lines have already returned, so there is a first byte. It is taken untrimmed, which
    // means that an S or D after a space is not recognised.
    const char k = line[0];
    if (k == 'S') {
        if (f.size() < 2 || f[1].trimmed().isEmpty()) {
            r.kind = TMVZLine::Bad;
            r.Error = QStringLiteral("S line without a name");
            return r;
        }
        r.kind = TMVZLine::Symbol;
        r.Name = ImportLineText(f[1].trimmed());
        return r;
    }
    if (k == 'D') {
        bool ok = false;
        const int day = f.size() >= 2 ? f[1].trimmed().toInt(&ok) : 0;
        // Checking the range here reports a day the store can't keep at its D line, before any bar
        // uses it.
        if (!ok || day < QBaseMinDay || day > QBaseMaxDay) {
            r.kind = TMVZLine::Bad;
            r.Error = QStringLiteral("day number outside %1..%2").arg(QBaseMinDay).arg(QBaseMaxDay);
            return r;
        }
        r.kind = TMVZLine::Day;
        r.DayNumber = day;
        return r;
    }
    bool ok = false;
    // With fewer than five fields ok stays false, so a short line is reported with the minute
    // error too. Fields after the close are ignored.
    const int minute = f.size() == 5 || f.size() > 5 ? f[0].trimmed().toInt(&ok) : 0;
    if (!ok || minute < 0 || minute > 1440) {
        r.kind = TMVZLine::Bad;
        r.Error = QStringLiteral("minute outside 0..1440");
        return r;
    }
    float v[4];
    for (int i = 0; i < 4; ++i) {
        const QByteArray& s = f[1 + i];
        // the own format writes "." only
        if (s.contains(',') || !parsePrice(s.constData(), s.constData() + s.size(), v[i])) {
            r.kind = TMVZLine::Bad;
            r.Error = QStringLiteral("bad price field %1").arg(2 + i);
            return r;
        }
    }
    r.kind = TMVZLine::Bar;
    r.Minute = minute;
    r.O = v[0];
    r.H = v[1];
    r.L = v[2];
    r.C = v[3];
    return r;
}

// Only the length of the name and its digits decide: "050124.txt" has 10 characters and
// "050124_0600_1200.txt" has 20. The separators and the extension can be any characters. first and
// last are written only when the result is true.
bool ImportClearRange(const QString& fileName, TDateTime& first, TDateTime& last)
{
    const QString n = QFileInfo(fileName).fileName();
    if (n.size() != 10 && n.size() != 20)
        return false;
    // Latin-1 gives one byte per character, so the fixed offsets hold for names with other letters
    // as well.
    const QByteArray b = n.toLatin1();
    int dd = 0, mm = 0, yy = 0;
    if (!digitsAt(b, 0, 2, dd) || !digitsAt(b, 2, 2, mm) || !digitsAt(b, 4, 2, yy) || yy >= 75)
        return false;
    TDateTime day = 0;
    if (!TryEncodeDate(2000 + yy, mm, dd, day))
        return false;
    const int64_t d0 = DateTimeToMs(day);
    if (n.size() == 10) {
        // Bars carry their end time, so a day's first one-minute bar ends at 00:01 and its last at
        // 24:00.
        first = MsToDateTime(d0 + MSecsPerMinute);
        last = MsToDateTime(d0 + MSecsPerDay);
        return true;
    }
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    if (!digitsAt(b, 7, 2, h1) || !digitsAt(b, 9, 2, m1) || !digitsAt(b, 12, 2, h2) || !digitsAt(b, 14, 2, m2)
        || h1 > 24 || h2 > 24 || m1 > 59 || m2 > 59)
        return false;
    // Bars are stamped with their end: a block from 06:00 holds the bars ending 06:01 onwards, so
    // the bar ending at the first time belongs to the block before and is kept.
    const int64_t a = (int64_t(h1) * 60 + m1 + 1) * MSecsPerMinute;
    // In "050124_0600_1200.txt" a is minute 361 and z is minute 720, which clears 06:01 to 12:00.
    const int64_t z = (int64_t(h2) * 60 + m2) * MSecsPerMinute;
    // Equal times leave z one minute below a, so an empty block is refused, as is one that would
    // run past midnight, such as 2200 to 0200.
    if (a > MSecsPerDay || z > MSecsPerDay || z < a)
        return false;
    first = MsToDateTime(d0 + a);
    last = MsToDateTime(d0 + z);
    return true;
}

// The text must already be in upper case, because it is compared as given with UpperName and with
// the upper-cased DMName.
int ImportFindSymbol(const QString& upperText)
{
    // One pass in list order: the first symbol whose name or maker name matches wins.
    for (const auto& s : AppContext().Symbols().SymbolList())
        if (s && (s->UpperName() == upperText || (!s->DMName.isEmpty() && s->DMName.toUpper() == upperText)))
            return s->ID;
    return 0;
}

// One value for the whole process, returned by reference so that TMetaStockImport::line can assign
// to it. It outlives the jobs.
TDateTime& LastImportBarDT()
{
    static TDateTime value = 0;
    return value;
}

// ---- TImportJob ----

TImportJob::TImportJob(TQBase& store, const QString& fileName, qint64 maxFileBytes)
    : store_(store)
    , fileName_(fileName)
    , maxFileBytes_(maxFileBytes)
{
}

// Must come before the first Step: state_ starts as Running, so stepping an unopened job finds no
// data and ends as Done.
bool TImportJob::Open()
{
    opened_ = true;
    QFile f(fileName_);
    if (!f.exists()) {
        // A missing file counts as success with nothing to do. opened() is not called, and Step
        // returns Done at once.
        state_ = Done;
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot open the file");
        state_ = Failed;
        return false;
    }
    if (f.size() > maxFileBytes_) {
        error_ = QStringLiteral("file larger than %1 bytes").arg(maxFileBytes_);
        state_ = Failed;
        return false;
    }
    // The one byte beyond the limit tells a file of exactly maxFileBytes_ from a longer one.
    data_ = f.read(maxFileBytes_ + 1); // bounded also where the size is unknown (a pipe)
    if (data_.size() > maxFileBytes_) {
        data_.clear();
        error_ = QStringLiteral("file larger than %1 bytes").arg(maxFileBytes_);
        state_ = Failed;
        return false;
    }
    state_ = Running;
    // The hook runs once the data is in memory and before any line is taken, so a format can look
    // ahead in it.
    if (!opened()) {
        state_ = Failed;
        return false;
    }
    return true;
}

QStringList ImportFailureLines(const TImportJob& job, bool metaStock)
{
    const QString prefix = !metaStock ? QStringLiteral("Импорт: ")
        : job.StoreFailed()           ? QStringLiteral("Импорт (QBase.Put): ")
                                      : QStringLiteral("Импорт (str): ");
    QStringList out{prefix + job.FileName() + QLatin1Char(' ') + job.Error()};
    // A failure in Open has no line to show, so the result is then a single entry.
    if (!job.BadLine().isEmpty())
        out << QStringLiteral("Строка: ") + job.BadLine();
    return out;
}

// Only records the reason and returns false, so that callers can write "return fail(...)". Step is
// what sets the state. It has already counted the current line, so numbers start at 1.
bool TImportJob::fail(const QString& why, const QByteArray& text)
{
    error_ = QStringLiteral("line %1: %2").arg(lines_).arg(why);
    badLine_ = ImportLineText(text.left(300));
    return false;
}

bool TImportJob::storeBar(int id, TDateTime dt, float o, float h, float l, float c, const QByteArray& text)
{
    int dno = 0, slot = 0;
    // A time on a day outside the store's range stops the job here, before the store is asked.
    // storeFailed_ makes ImportFailureLines name the store rather than the text as the cause.
    if (!QBaseMinuteSlot(dt, dno, slot) || dno < QBaseMinDay || dno > QBaseMaxDay) {
        storeFailed_ = true;
        return fail(QStringLiteral("the store keeps no day %1 (%2..%3)")
                        .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy"), double(dno)),
                            FormatDateTime(QStringLiteral("dd.MM.yyyy"), double(QBaseMinDay)),
                            FormatDateTime(QStringLiteral("dd.MM.yyyy"), double(QBaseMaxDay))),
            text);
    }
    // The cached day is valid for one symbol and one day number together. Files mostly run through
    // a day in sequence, so FindDay is needed only when either of them changes.
    if (!day_ || dno != dayNo_ || id != dayID_) {
        day_ = nullptr;
        if (!store_.FindDay(id, double(dno), true, day_, true, false) || !day_) {
            dropDay();
            storeFailed_ = true;
            return fail(QStringLiteral("the store refused the bar's day"), text);
        }
        // The key is set only after the day was found, so a refusal never leaves it paired with an
        // unusable pointer.
        dayNo_ = dno;
        dayID_ = id;
    }
    store_.PutDay(day_, dt, o, h, l, c);
    ++stored_;
    lastBar_ = dt;
    return true;
}

// Handles at most maxLines lines and can be called again in any state; once the job has ended it
// just returns that state. Cancel is looked at only here at the start, so a batch under way runs
// to its end.
TImportJob::State TImportJob::Step(int maxLines)
{
    if (state_ != Running)
        return state_;
    if (cancel_) {
        state_ = Cancelled;
        return state_;
    }
    QByteArray text;
    for (int n = 0; n < maxLines; ++n) {
        // The end is noticed only when no further line can be read. A file of 100 lines stepped by
        // 100 returns Running first and Done on the next call.
        if (!NextImportLine(data_, offset_, text)) {
            state_ = Done;
            return state_;
        }
        ++lines_;
        current_ = text;
        bool ok = true;
        // first_ outlives the batch, so firstLine runs once per job however small the batches are.
        if (first_) {
            first_ = false;
            ok = firstLine(text);
        } else {
            ok = line(text);
        }
        if (!ok) {
            state_ = Failed;
            return state_;
        }
    }
    return state_;
}

TImportJob::State TImportJob::Run()
{
    // Each round takes up to 1,048,576 lines, and between rounds Step looks at the cancel flag.
    while (Step(1 << 20) == Running) { }
    return state_;
}

void TImportJob::Finish()
{
    // Step doesn't do this itself, so the owner has to call Finish also after a failed or
    // cancelled job to save the bars already stored.
    store_.SaveData(false);
}

// ---- TMetaStockImport ----

TMetaStockImport::TMetaStockImport(
    TQBase& store, TImportSymbolLookup lookup, const QString& fileName, bool clearData, qint64 maxFileBytes)
    : TImportJob(store, fileName, maxFileBytes)
    , lookup_(std::move(lookup))
    , clearData_(clearData)
{
}

bool TMetaStockImport::opened()
{
    // A name that gives no range leaves haveRange_ false, and clearSymbol then does nothing.
    if (clearData_)
        haveRange_ = ImportClearRange(fileName_, clearFirst_, clearLast_);
    return true;
}

void TMetaStockImport::clearSymbol(int id)
{
    // A ticker may come back later in the file. Clearing its range a second time would wipe the
    // bars this job has just stored.
    if (!haveRange_ || cleared_.contains(id))
        return;
    // Noted before the day is looked up, so a symbol without that day isn't tried again.
    cleared_.insert(id);
    int dno = 0, slot = 0;
    PldDay day = nullptr;
    if (!QBaseMinuteSlot(clearFirst_, dno, slot) || !store_.FindDay(id, double(dno), false, day, true, false) || !day)
        return;
    const int64_t a = DateTimeToMs(clearFirst_), z = DateTimeToMs(clearLast_);
    // Walks minute by minute with both ends included, writing zero prices to empty each slot: 1440
    // writes for a whole day.
    for (int64_t t = a; t <= z; t += MSecsPerMinute) {
        const TDateTime dt = MsToDateTime(t);
        if (!QBaseMinuteSlot(dt, dno, slot))
            break;
        // Another day is fetched only when the minute falls outside the one in hand; if there is
        // none, clearing stops.
        if (day->Day.Day != dno && !store_.FindDay(id, double(dno), false, day, true, false))
            break;
        store_.PutDay(day, dt, 0, 0, 0, 0);
    }
    // Makes storeBar look up its day again instead of going on with a pointer from before these
    // FindDay calls.
    dropDay();
}

bool TMetaStockImport::firstLine(const QByteArray& text)
{
    // The first line is the header; a file that begins with data keeps its first bar.
    if (text.startsWith('<')) {
        hasPer_ = MetaStockHeaderHasPer(text);
        return true;
    }
    return line(text);
}

bool TMetaStockImport::line(const QByteArray& text)
{
    TImportBar bar;
    QString why;
    const TImportLine kind = ParseMetaStockLine(text, hasPer_, bar, why);
    if (kind == TImportLine::Empty)
        return true;
    if (kind == TImportLine::Header) {
        hasPer_ = MetaStockHeaderHasPer(text);
        return true;
    }
    if (kind == TImportLine::Bad)
        return fail(why, text);
    // Comes before the symbol test, so lines of unknown tickers count in MinDT and MaxDT as well.
    widen(bar.DT);
    // The lookup runs only when the ticker changes, which spares a search of the symbol list for
    // each bar. Clearing happens here so that it precedes the symbol's first stored bar.
    if (bar.Ticker != lastTicker_) {
        lastTicker_ = bar.Ticker;
        lastID_ = lookup_ ? lookup_(bar.Ticker.toUpper()) : 0;
        if (lastID_ > 0 && clearData_)
            clearSymbol(lastID_);
    }
    // An unknown ticker isn't an error: its lines are read and passed over.
    if (lastID_ <= 0)
        return true;
    if (!storeBar(lastID_, bar.DT, bar.O, bar.H, bar.L, bar.C, text))
        return false;
    LastImportBarDT() = bar.DT;
    return true;
}

// ---- TTradeStationImport ----

TTradeStationImport::TTradeStationImport(TQBase& store, int symbolID, const QString& fileName, qint64 maxFileBytes)
    : TImportJob(store, fileName, maxFileBytes)
    , symbolID_(symbolID)
{
}

bool TTradeStationImport::firstLine(const QByteArray& text)
{
    // The first line is the header; one that reads as a bar is kept.
    TImportBar bar;
    QString why;
    // This parse is only a test and its reason is dropped; line() parses the text again and stores
    // it.
    if (ParseTradeStationLine(text, bar, why) == TImportLine::Bar)
        return line(text);
    return true;
}

bool TTradeStationImport::line(const QByteArray& text)
{
    TImportBar bar;
    QString why;
    const TImportLine kind = ParseTradeStationLine(text, bar, why);
    if (kind == TImportLine::Empty)
        return true;
    if (kind != TImportLine::Bar)
        return fail(why, text);
    widen(bar.DT);
    // Without a symbol the file is still read and checked to its end, and the time range is filled
    // in.
    if (symbolID_ <= 0)
        return true;
    return storeBar(symbolID_, bar.DT, bar.O, bar.H, bar.L, bar.C, text);
}

// ---- THTImport ----

THTImport::THTImport(TQBase& store, TImportSymbolLookup lookup, const QString& fileName, qint64 maxFileBytes)
    : TImportJob(store, fileName, maxFileBytes)
    , lookup_(std::move(lookup))
{
}

bool THTImport::firstLine(const QByteArray& text)
{
    TImportBar bar;
    QString why;
    bool weekend = false;
    if (ParseHTLine(text, bar, weekend, why, locale_) == TImportLine::Bar)
        return line(text);
    return true;
}

bool THTImport::line(const QByteArray& text)
{
    TImportBar bar;
    QString why;
    bool weekend = false;
    const TImportLine kind = ParseHTLine(text, bar, weekend, why, locale_);
    if (kind == TImportLine::Empty)
        return true;
    if (kind != TImportLine::Bar)
        return fail(why, text);
    widen(bar.DT);
    // As for MetaStock files, the symbol is looked up only when the ticker changes, and 0 is
    // remembered for unknown ones.
    if (bar.Ticker != lastTicker_) {
        lastTicker_ = bar.Ticker;
        lastID_ = lookup_ ? lookup_(bar.Ticker.toUpper()) : 0;
    }
    if (lastID_ <= 0 || weekend)
        return true;
    return storeBar(lastID_, bar.DT, bar.O, bar.H, bar.L, bar.C, text);
}

// ---- TMVZImport ----

TMVZImport::TMVZImport(
    TQBase& store, std::function<int(const QString& name)> lookup, const QString& fileName, qint64 maxFileBytes)
    : TImportJob(store, fileName, maxFileBytes)
    , lookup_(std::move(lookup))
{
}

bool TMVZImport::opened()
{
    // Reads with its own offset, so offset_ stays at 0 and Step meets the list line again, where
    // firstLine drops it.
    qsizetype off = 0;
    QByteArray first;
    if (NextImportLine(data_, off, first))
        names_ = ParseMVZLine(first, true).Names;
    return true;
}

void TMVZImport::Choose(const QStringList& names)
{
    // Replaces any earlier choice. Until this is called the set is empty, so no S line selects a
    // symbol and no bar is stored.
    chosen_ = QSet<QString>(names.begin(), names.end());
}

bool TMVZImport::line(const QByteArray& text)
{
    const TMVZLine l = ParseMVZLine(text, false);
    switch (l.kind) {
    case TMVZLine::Empty:
    case TMVZLine::List:
        return true;
    case TMVZLine::Bad:
        return fail(l.Error, text);
    case TMVZLine::Symbol:
        // An unchosen or unknown name sets 0, which makes the bar lines up to the next S line pass
        // without being stored.
        symbolID_ = chosen_.contains(l.Name) && lookup_ ? lookup_(l.Name) : 0;
        return true;
    case TMVZLine::Day:
        // This day_ is the class's own day number and hides the base's private day_, the pointer
        // that storeBar caches. It stays in force across S lines until the next D line.
        day_ = l.DayNumber;
        widen(TDateTime(day_));
        return true;
    case TMVZLine::Bar:
        break;
    }
    // Tested before the day, so bars of a skipped symbol can't fail for want of a D line.
    if (symbolID_ <= 0)
        return true;
    if (day_ <= 0)
        return fail(QStringLiteral("bar line before the first D line"), text);
    // The product is far beyond 32 bits, hence the casts. Minute 1440 gives midnight at the start
    // of the next day.
    const TDateTime dt = MsToDateTime(int64_t(day_) * MSecsPerDay + int64_t(l.Minute) * MSecsPerMinute);
    return storeBar(symbolID_, dt, l.O, l.H, l.L, l.C, text);
}
