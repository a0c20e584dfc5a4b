/*
 * Exports price history as text in two ways: a TradeStation file per symbol, which is continued in
 * place, and a MetaStock file per task, which is built in memory and replaced whole. For a
 * TradeStation file the start is cut first by TrimEdges, then FindTsAppendPoint searches backwards
 * from the end for the last line to keep, the file is truncated there, and newer bars are
 * appended. Reading must mirror writing: TsLineTime undoes the midnight shift and the local time
 * conversion that the export applied, so a change to one side needs the same change on the other.
 * TExportEnv carries the history source, the time zone, the callbacks and the running count of
 * bytes read through these steps. The optional volume column comes last, because it replaces the
 * finished file.
 */
#include "qbase/sr_QBaseAsciiWriter.h"

#include "model/mn_Const.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstring>

namespace {

const int64_t Minute = MSecsPerMinute;

// Two digits with a leading zero, so 7 gives "07"; higher digits are dropped, so 123 gives "23".
void put2(QByteArray& out, int v)
{
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

void put4(QByteArray& out, int v)
{
    put2(out, v / 100);
    put2(out, v % 100);
}

void log(TExportEnv& env, const QString& s)
{
    // The callback is optional; with none set the message is dropped.
    if (env.log)
        env.log(s);
}

// A time of the export's log lines (numbers only, the same in both languages).
QString stampText(TDateTime t)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), t);
}

// Writes the price as f2s writes it into buf and returns the length. A float times a power of
// ten up to 10^8 is exact in a double (24 + 27 bits), so the product decides the rounding
// exactly, ties away from zero; other cases go to the exact routine.
int formatPrice(char* buf, int decimals, float value)
{
    // Keeps the index inside the ten entries of both power tables.
    decimals = std::clamp(decimals, 0, 9);
    static const double pow10[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double a = std::fabs(double(value));
    const double x = a * pow10[decimals];
    const double n = std::floor(x);
    // Nine decimals, huge products and non-finite values leave the exact range. The cut to 60
    // characters keeps the result inside appendPrice's 64-byte buffer and within the room
    // AppendTsLine reckons with.
    if (!std::isfinite(value) || decimals > 8 || x >= 1e15) {
        const QByteArray exact = f2s(decimals, value).toLatin1().left(60);
        std::memcpy(buf, exact.constData(), size_t(exact.size()));
        return int(exact.size());
    }
    // 1.25 with one decimal gives x = 12.5 and n = 12; the remainder 0.5 rounds up to 13 units,
    // printed as "1.3". The sign was taken off before, so -1.25 becomes "-1.3".
    const uint64_t units = uint64_t(n) + (x - n >= 0.5 ? 1 : 0);
    static const uint64_t scales[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    uint64_t ip = units / scales[decimals];
    uint64_t fp = units % scales[decimals];
    int k = 0;
    // A negative value that rounds to zero loses its sign: -0.001 with two decimals is written
    // "0.00".
    if (value < 0 && units != 0)
        buf[k++] = '-';
    char rev[24];
    int r = 0;
    // Digits come out lowest first and are reversed below. The loop runs at least once, so 0.5
    // keeps its leading zero.
    do {
        rev[r++] = char('0' + ip % 10);
        ip /= 10;
    } while (ip > 0);
    while (r > 0)
        buf[k++] = rev[--r];
    if (decimals > 0) {
        buf[k++] = '.';
        // Filling from the right keeps the zeros after the point: 10005 units at four decimals
        // split into 1 and 5, and the 5 becomes "0005", giving "1.0005".
        for (int i = decimals - 1; i >= 0; --i) {
            buf[k + i] = char('0' + fp % 10);
            fp /= 10;
        }
        k += decimals;
    }
    return k;
}

void appendPrice(QByteArray& out, int decimals, float value)
{
    char buf[64];
    out.append(buf, formatPrice(buf, decimals, value));
}

// Reads exactly count decimal digits starting at from. A sign, a blank or the end of the text
// makes it fail, and v may then hold a partial number.
bool digits(const QByteArray& s, int from, int count, int& v)
{
    v = 0;
    for (int i = from; i < from + count; ++i) {
        if (i >= s.size())
            return false;
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

// The first stamp of a month request after x: the day after the month's last weekday.
int64_t dayAfterLastWeekday(int year, int month)
{
    const QDate last = QDate(year, month, 1).addMonths(1).addDays(-1);
    QDate d = last;
    // When a month ends on Sunday the 30th, this steps back to Friday the 28th, and the result is
    // Saturday the 29th at 00:00.
    while (d.dayOfWeek() > 5)
        d = d.addDays(-1);
    return (d.toJulianDay() - DelphiEpochJulianDay + 1) * MSecsPerDay;
}

// Returns the first line with its line feed, so its size is also the offset of the first data
// line. ok stays false when no line feed occurs within MaxTsHeaderBytes. The device is left after
// the block read, not after the line, so callers must seek before reading on.
QByteArray readFirstLine(QIODevice& f, qint64* bytesRead, bool& ok)
{
    ok = false;
    if (!f.seek(0))
        return {};
    const QByteArray head = f.read(MaxTsHeaderBytes);
    if (bytesRead)
        *bytesRead += head.size();
    const qsizetype nl = head.indexOf('\n');
    if (nl < 0)
        return {};
    ok = true;
    return head.left(nl + 1);
}

// Walks the lines of a device backwards from its end down to a floor (the header's end).
class TBackLines {
public:
    // Starts with an empty buffer placed at the end of the file; blocks are loaded on demand as
    // the walk moves towards the floor.
    TBackLines(QIODevice& f, qint64 floor, qint64* bytesRead)
        : f_(f)
        , floor_(floor)
        , pos_(f.size())
        , bufStart_(pos_)
        , bytesRead_(bytesRead)
    {
    }
    qint64 pos() const { return pos_; }
    bool failed() const { return failed_; }
    /// The line ending at pos (terminator stripped); pos moves to its start.
    bool prev(QByteArray& line)
    {
        // A failure is final: after a read error or an overlong line, later calls also return
        // false.
        if (pos_ <= floor_ || failed_)
            return false;
        // The byte before pos may be this line's own line feed.
        qint64 scanEnd = pos_ - 1;
        // If no line feed is found above the floor, the line begins at the floor itself, which is
        // the first data line.
        qint64 start = floor_;
        // The scan skips the byte at pos - 1. For "ab\ncd\n" with pos 6 it starts at offset 4,
        // finds the line feed at 2 and returns "cd", with pos moved to 3.
        for (qint64 i = scanEnd - 1;; --i) {
            if (i < floor_)
                break;
            // Bounds the search, so a file without line feeds is not pulled into memory whole.
            if (pos_ - i > MaxTsLineBytes) {
                failed_ = true;
                return false;
            }
            if (i < bufStart_ && !fill(i)) {
                failed_ = true;
                return false;
            }
            if (buf_[qsizetype(i - bufStart_)] == '\n') {
                start = i + 1;
                break;
            }
        }
        // A line of one byte directly at the floor ends the loop before anything was loaded, so
        // its block is fetched here.
        if (start < bufStart_ && !fill(start)) {
            failed_ = true;
            return false;
        }
        line = buf_.mid(qsizetype(start - bufStart_), qsizetype(pos_ - start));
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
            line.chop(1);
        pos_ = start;
        // Keep the buffer small: drop what lies after the new position.
        if (buf_.size() > 4 * TsTailBlock)
            buf_.truncate(qsizetype(pos_ - bufStart_));
        return true;
    }

private:
    // Prepends blocks until the offset need lies in the buffer, without reading below the floor. A
    // short read counts as failure, since the offsets into the buffer would no longer match the
    // file.
    bool fill(qint64 need)
    {
        while (need < bufStart_) {
            const qint64 from = std::max(floor_, bufStart_ - TsTailBlock);
            if (from >= bufStart_ || !f_.seek(from))
                return false;
            const QByteArray block = f_.read(bufStart_ - from);
            if (block.size() != bufStart_ - from)
                return false;
            if (bytesRead_)
                *bytesRead_ += block.size();
            buf_.prepend(block);
            bufStart_ = from;
        }
        return true;
    }

    QIODevice& f_;
    qint64 floor_;
    qint64 pos_;
    // File offset of the first byte of buf_; a file position minus this value is its index in the
    // buffer. Cutting the buffer's tail leaves it valid.
    qint64 bufStart_;
    QByteArray buf_;
    qint64* bytesRead_;
    bool failed_ = false;
};

} // namespace

// Parses "MM/DD/YYYY,HHMM,..." or, without a time column, "MM/DD/YYYY,..." into server time. out
// is set on success and left as it was on failure. With readBack the bar's original stamp is
// restored; without it the time stays as written.
bool TsLineTime(const QByteArray& rawLine, bool hasTime, int interval, bool localTime, const IServerTime* tz,
    bool readBack, TDateTime& out)
{
    const QByteArray line = rawLine.trimmed();
    // The length test comes first because the fixed positions after it are indexed directly.
    if (line.size() <= 16 || line.indexOf(',') != 10 || line[2] != '/' || line[5] != '/')
        return false;
    // A line without a time column counts as 23:58, the time a midnight stamp is moved to when
    // written. With readBack a daily line of the 28th thus becomes the 29th at 00:00 again.
    int mo = 0, d = 0, y = 0, hh = 23, mi = 58;
    if (!digits(line, 0, 2, mo) || !digits(line, 3, 2, d) || !digits(line, 6, 4, y))
        return false;
    if (hasTime) {
        if (!digits(line, 11, 2, hh) || !digits(line, 13, 2, mi) || line.size() < 16 || line[15] != ',')
            return false;
        if (hh > 23 || mi > 59)
            return false;
    }
    TDateTime date = 0;
    if (y < 1900 || y > 2199 || !TryEncodeDate(y, mo, d, date))
        return false;
    TDateTime t = MsToDateTime(DayNumber(date) * MSecsPerDay + (hh * 60 + mi) * Minute);
    // The conversion must precede the 23:58 test, because the midnight shift was made in server
    // time before the time was turned into local time.
    if (localTime && tz)
        t = LocalToServer(*tz, t);
    if (readBack && ReadBackAddsTwoMinutes(interval) && MsOfDay(t) == (23 * 60 + 58) * Minute)
        t = MsToDateTime(DateTimeToMs(t) + 2 * Minute);
    out = t;
    return true;
}

namespace {
/// The other server time of a local time that a clock change makes occur twice (the hour, or the
/// half hour, set back); false for a local time that occurs once.
bool repeatedLocalTime(const IServerTime& tz, TDateTime local, TDateTime server, TDateTime& other)
{
    const int64_t s = DateTimeToMs(server);
    // Each candidate lies an hour or half an hour away from the known server time. If it converts
    // to the same local time, that local time occurs twice: with clocks set back from 03:00 to
    // 02:00, 02:30 matches two instants an hour apart.
    for (const int64_t shift : {-MSecsPerHour, MSecsPerHour, -30 * Minute, 30 * Minute}) {
        const TDateTime alt = MsToDateTime(s + shift);
        if (DateTimeToMs(ServerToLocal(tz, alt)) == DateTimeToMs(local)) {
            other = alt;
            return true;
        }
    }
    return false;
}

/// The server time of a local-time line of a repeated hour: its second occurrence when, walking
/// back through the lines before it while they stay in the repeated hour, the clock is found to
/// have gone back between two lines; else its first.
TDateTime resolveRepeatedLine(
    TBackLines& lines, const QByteArray& line, bool timed, int interval, const IServerTime& tz, TDateTime read)
{
    TDateTime naive = 0, other = 0;
    // naive is the time as it stands in the line, without zone conversion. A local time that
    // occurs once needs no further search, and read is returned.
    if (!TsLineTime(line, timed, interval, false, nullptr, false, naive) || !repeatedLocalTime(tz, naive, read, other))
        return read;
    // Server time decides which occurrence is the earlier one.
    const TDateTime first = std::min(read, other), second = std::max(read, other);
    TDateTime after = naive;
    QByteArray prev;
    // an hour of one-minute lines at most, with room for blank and unreadable ones
    for (int n = 0; n < 200 && lines.pos() >= 75 && lines.prev(prev); ++n) {
        TDateTime pn = 0, ps = 0, po = 0;
        if (!TsLineTime(prev, timed, interval, false, nullptr, false, pn))
            continue;
        // Lines are in time order, so an earlier line with a later local time shows the clock
        // change between them: 02:55 followed by 02:05 means that 02:05 is the second occurrence.
        if (DateTimeToMs(pn) > DateTimeToMs(after))
            return second;
        // The walk has left the repeated hour without meeting a step back, for example at 01:55,
        // so the line belongs to the first occurrence.
        if (!TsLineTime(prev, timed, interval, true, &tz, false, ps) || !repeatedLocalTime(tz, pn, ps, po))
            break;
        after = pn;
    }
    return first;
}
} // namespace

// Finds where a file can be continued. found stays false for an empty file, a missing header or
// too few usable lines, and the caller then writes the file anew. With readable lines and no dt1
// the fourth line from the end is kept, so the last three bars are written again from the history.
TTsAppendPoint FindTsAppendPoint(QIODevice& file, int interval, TDateTime dt1, bool intraday, bool localTime,
    const IServerTime* tz, qint64* bytesRead)
{
    TTsAppendPoint r;
    r.hasTime = intraday;
    if (file.size() <= 0)
        return r;
    bool ok = false;
    const QByteArray header = readFirstLine(file, bytesRead, ok);
    if (!ok)
        return r;
    r.header = true;
    // The file's own header decides the column layout, not the interval, so appended lines match
    // those already there.
    r.hasTime = header.contains("Time");
    TBackLines lines(file, header.size(), bytesRead);
    QByteArray line;
    // The last bars may have been written while their interval was still open.
    for (int i = 0; i < 2; ++i) {
        if (!lines.prev(line))
            return r;
    }
    const bool timed = r.hasTime;
    const bool local = localTime && timed;
    bool droppedOther = false;
    while (lines.pos() >= 75) {
        const qint64 lineEnd = lines.pos();
        // A blank line ends the search without a result, which leads to a full rewrite; an
        // unreadable line below is just passed over.
        if (!lines.prev(line) || line.trimmed().isEmpty())
            break;
        TDateTime t = 0;
        if (!TsLineTime(line, timed, interval, local, tz, true, t))
            continue;
        // Lines at or after dt1 are not kept, so their bars come from the history again. A dt1 of
        // 0 switches this limit off.
        if (dt1 > 0 && DateTimeToMs(t) >= DateTimeToMs(dt1))
            continue;
        // One more line is given up after the two dropped above, this time one that was readable
        // and lies before dt1.
        if (!droppedOther) {
            droppedOther = true;
            continue;
        }
        r.found = true;
        // The offset was taken before prev moved the position, so the kept part ends just after
        // this line. It must be stored before resolveRepeatedLine, which moves the same reader
        // further back.
        r.keepBytes = lineEnd;
        // a local time of the hour the autumn change repeats stands for one of two instants
        r.L = local && tz ? resolveRepeatedLine(lines, line, timed, interval, *tz, t) : t;
        break;
    }
    return r;
}

// Gives the time, as written to the file, of the first bar a window starting at dt can produce.
// TrimEdges compares file lines with it. A start of 10:00 with 60 minutes gives 11:00; a daily
// window from the 28th gives the 28th at 23:58, since the stamp of the 29th at 00:00 is moved
// back.
TDateTime TsFirstWrittenTime(TDateTime dt, int interval)
{
    int64_t start = DateTimeToMs(dt);
    // Seconds are rounded up to a whole minute, as the lines hold no seconds.
    if (start % Minute)
        start += Minute - start % Minute;
    const int64_t day = DayNumber(dt);
    int64_t stamp = 0;
    if (interval > 0) {
        stamp = start + interval * Minute;
    } else if (interval == HistoryDay) {
        stamp = (day + 1) * MSecsPerDay;
    } else if (interval == HistoryWeek) {
        // The next Saturday after the day.
        int64_t d = day + 1;
        // The search begins on the following day, so a window that starts on a Saturday gets the
        // Saturday a week later.
        while (DayOfWeek(double(d)) != 7)
            ++d;
        stamp = d * MSecsPerDay;
    } else {
        const QDate q = DateTimeToQDate(dt);
        stamp = dayAfterLastWeekday(q.year(), q.month());
        // A start after the month's last weekday is already past this month's stamp, so the next
        // month's is taken. From Saturday the 29th of a month whose last weekday was the 28th, the
        // result lies at the end of the following month.
        if (stamp <= start) {
            const QDate n = q.addMonths(1);
            stamp = dayAfterLastWeekday(n.year(), n.month());
        }
    }
    TDateTime moved = 0;
    // With weekEnd on, a Sunday is not refused, so the return value can be ignored.
    MovedBarTime(MsToDateTime(stamp), interval, true, true, moved);
    return moved;
}

// The word Time in this line is what later reads look for to tell the two layouts apart.
QByteArray TsHeader(bool hasTime)
{
    return hasTime ? QByteArrayLiteral("\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n")
                   : QByteArrayLiteral("\"Date\",\"O\",\"H\",\"L\",\"C\"\r\n");
}

void AppendTsLine(QByteArray& out, TDateTime written, bool hasTime, int decimals, float o, float h, float l, float c)
{
    const TDecodedDateTime d = DecodeDateTime(written);
    // Date and time take at most 16 bytes, four prices of up to 60 characters with their
    // separators 244 and the line feed 1, which makes 261 of the 320 bytes.
    char line[320];
    int k = 0;
    auto two = [&](int v) {
        line[k++] = char('0' + v / 10 % 10);
        line[k++] = char('0' + v % 10);
    };
    two(d.month);
    line[k++] = '/';
    two(d.day);
    line[k++] = '/';
    two(d.year / 100);
    two(d.year % 100);
    line[k++] = ',';
    if (hasTime) {
        two(d.hour);
        two(d.minute);
        line[k++] = ',';
    }
    const float p[4] = {o, h, l, c};
    for (int i = 0; i < 4; ++i) {
        k += formatPrice(line + k, decimals, p[i]);
        // The last price is followed by the carriage return instead of a comma, and the line feed
        // completes the pair.
        line[k++] = i < 3 ? ',' : '\r';
    }
    line[k++] = '\n';
    out.append(line, k);
}

// Adapts the start of an existing file to the window beginning at Dt. Older lines are cut off, and
// a file that starts too late is deleted if the history has bars for the gap. Errors are reported
// and not passed on, so the export continues with the file as it is.
void TrimEdges(const QString& FileName, TDateTime Dt, const THTask& task, int SymID, TExportEnv& env)
{
    try {
        QFile f(FileName);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return;
        bool ok = false;
        const QByteArray header = readFirstLine(f, &env.bytesRead, ok);
        // readFirstLine has read past the header, so the position is set back to the first data
        // line.
        if (!ok || !f.seek(header.size()))
            return;
        const bool hasTime = header.contains("Time");
        const bool local = hasTime && WritesLocalTime(task.TimeType, task.Interval);
        const TDateTime R = TsFirstWrittenTime(Dt, task.Interval);
        const int64_t rMs = DateTimeToMs(R);
        bool first = true;
        bool dropped = false;
        qint64 keepFrom = -1;
        while (!f.atEnd()) {
            const qint64 at = f.pos();
            const QByteArray raw = f.readLine(MaxTsLineBytes);
            env.bytesRead += raw.size();
            if (!raw.endsWith('\n') && !f.atEnd())
                return; // a line too long: the file is left to the append-point search
            const QByteArray line = raw.trimmed();
            TDateTime t = 0;
            // The time is read without restoring midnight, because R is also in its written form:
            // 23:58 is compared with 23:58. Lines that cannot be read are skipped here, and are
            // copied along if they follow the first kept line.
            if (line.size() < 17 || line.indexOf(',') != 10
                || !TsLineTime(line, hasTime, task.Interval, local, env.tz, false, t))
                continue;
            if (first) {
                first = false;
                log(env, TrShown(QStringLiteral("Данные в файле c ")) + stampText(t));
                log(env, TrShown(QStringLiteral("Запрос данных с ")) + stampText(R));
                if (rMs < DateTimeToMs(t)) {
                    // The file starts later than the window: are there bars for the gap? R is
                    // already the first bar the window writes, so computing it again gives R.
                    log(env, TrShown(QStringLiteral("Данные в базе: ")) + stampText(R));
                    log(env, QStringLiteral("Проверяем наличие дополнительных данных в базе."));
                    int gap = 0;
                    if (env.hd) {
                        THistoryList bars;
                        TDateTime last = 0;
                        // The request covers the time between the window's start and the file's
                        // first line.
                        if (env.hd->GetHistory(bars, task.Interval, SymID, last, Dt, t, false)) {
                            for (const THistoryBar& b : bars) {
                                TDateTime moved = 0;
                                // Counts just the bars the export would really write into the gap.
                                // A Sunday bar with WeekEnd off must not count, or the file would
                                // be deleted on each run without the gap being filled.
                                if (DateTimeToMs(b.DT) > DateTimeToMs(Dt)
                                    && MovedBarTime(b.DT, task.Interval, true, task.WeekEnd, moved)
                                    && DateTimeToMs(moved) > DateTimeToMs(Dt) && DateTimeToMs(moved) < DateTimeToMs(t))
                                    ++gap;
                            }
                        }
                        TSrQBase::FreeHistory(bars);
                    }
                    if (gap > 0) {
                        log(env, QStringLiteral("Файл удаляется, т.к. есть данные для дополнения файла."));
                        f.close();
                        // Appending cannot add lines at the front. Once the file is gone, the
                        // export creates it anew from the window's start.
                        QFile::remove(FileName);
                    } else {
                        log(env, TrShown(QStringLiteral("Данные в базе отсутствуют")));
                    }
                    return;
                }
                if (DateTimeToMs(t) < rMs)
                    log(env,
                        QStringLiteral("Данные от начала файла обрезаются. Требуемое начало данных: ") + stampText(R));
            }
            // Relies on ascending times: the first line at or after R ends the scan, and the rest
            // is copied unread.
            if (DateTimeToMs(t) < rMs) {
                dropped = true;
                continue;
            }
            if (!dropped)
                return; // the file starts in the window: nothing to cut
            keepFrom = at;
            break;
        }
        if (!dropped)
            return;
        // No readable line reaches into the window, so nothing is worth keeping and the export
        // starts a new file.
        if (keepFrom < 0) {
            f.close();
            QFile::remove(FileName);
            return;
        }
        // Copy the header and the lines from keepFrom beside the file and rename it over.
        QSaveFile out(FileName);
        // The copy goes to a temporary file. If an exception leaves this block before the commit,
        // the target keeps its old content.
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error(out.errorString().toStdString());
        out.write(header);
        if (!f.seek(keepFrom))
            throw std::runtime_error(TrShown(QStringLiteral("ошибка позиционирования в файле")).toStdString());
        while (!f.atEnd()) {
            const QByteArray block = f.read(1 << 20);
            if (block.isEmpty())
                break;
            env.bytesRead += block.size();
            out.write(block);
        }
        // The source is closed before the commit, since Windows does not let an open file be
        // replaced.
        f.close();
        // QSaveFile remembers a failed write, so this check also covers the writes above whose
        // results are not looked at.
        if (!out.commit())
            throw std::runtime_error(out.errorString().toStdString());
    } catch (const std::exception& e) {
        if (env.error)
            env.error(QStringLiteral("TrimEdges: ") + FileName + QStringLiteral(": ") + whatText(e));
    }
}

// Brings one symbol's file up to date. A name that cannot be used is reported and skipped, whereas
// file errors are thrown to the caller. dt1, when above 0, forces the bars from that time on to be
// written again.
void ExportTradeStationFile(
    const THTask& task, const TSymbolBasic& symbol, TDateTime windowStart, TDateTime dt1, TExportEnv& env)
{
    const QString name = TradeStationFileName(symbol.UpperName(), task.Interval);
    if (name.isEmpty()) {
        if (env.error)
            env.error(QStringLiteral("Export2text: symbol %1 has no name usable as a file name").arg(symbol.ID));
        return;
    }
    const QString fileName = task.TextPath + name;
    log(env, TrShown(QStringLiteral("Обработка: ")) + fileName);
    // This must run before the file is opened below, as it may delete or replace it.
    TrimEdges(fileName, windowStart, task, symbol.ID, env);

    QFile f(fileName);
    // ReadWrite creates a missing file, which then counts as empty and gets a header.
    if (!f.open(QIODevice::ReadWrite))
        throw std::runtime_error((fileName + QStringLiteral(": ") + f.errorString()).toStdString());
    const bool intraday = task.Interval > 0;
    const bool localTime = WritesLocalTime(task.TimeType, task.Interval);
    TTsAppendPoint ap;
    try {
        ap = FindTsAppendPoint(f, task.Interval, dt1, intraday, localTime, env.tz, &env.bytesRead);
    } catch (...) {
        // If the search throws, the file is treated as having no append point and is written anew.
        ap = TTsAppendPoint{};
        ap.hasTime = intraday;
    }
    QByteArray out;
    if (!ap.found) {
        if (!f.resize(0))
            throw std::runtime_error((fileName + QStringLiteral(": ") + f.errorString()).toStdString());
        // A file that had a header keeps its column layout even when its content is rewritten;
        // otherwise the interval decides.
        ap.hasTime = ap.header ? ap.hasTime : intraday;
        out += TsHeader(ap.hasTime);
        ap.L = windowStart;
    } else if (!f.resize(ap.keepBytes)) {
        throw std::runtime_error((fileName + QStringLiteral(": ") + f.errorString()).toStdString());
    }
    // From here on L is the time of the last kept bar, or the window's start for a new file. Bars
    // after it are wanted.
    TDateTime L = ap.L;
    log(env, TrShown(QStringLiteral("Запрос данных старше чем: ")) + stampText(L));
    int64_t lMs = DateTimeToMs(L);
    if (lMs % Minute)
        lMs += Minute - lMs % Minute;
    L = MsToDateTime(lMs);
    // The request may start earlier than L; the surplus bars are dropped in the loop by comparison
    // with lMs.
    TDateTime from = L;
    if (task.Interval == 5 || task.Interval == 60)
        from = MsToDateTime(lMs - task.Interval * Minute);
    else if (task.Interval == HistoryDay && ap.found)
        // A daily request's first interval is the day after its start, even when that day is a
        // Sunday; from the day before, Saturday's bar goes with Sunday's into Monday's interval
        // as it does in a file written at once.
        from = MsToDateTime(lMs - MSecsPerDay);
    else if (task.Interval == HistoryMonth && ap.found)
        // The first month of a request also takes the last day of the month before; from a
        // month earlier the walk reaches the append point with the boundaries of a file written
        // at once.
        from = MsToDateTime(lMs - 32 * MSecsPerDay);
    THistoryList bars;
    TDateTime last = 0;
    if (env.hd && env.hd->GetHistory(bars, task.Interval, symbol.ID, last, from, 0, false)) {
        log(env,
            TrShown(QStringLiteral("Данные: %1  Количество: %2")).arg(stampText(bars.front().DT)).arg(bars.size()));
        if (env.status)
            env.status(QStringLiteral("Генерация: ") + fileName);
        const int decimals = symbol.Decimals();
        out.reserve(out.size() + qsizetype(bars.size()) * 48);
        const bool timed = ap.hasTime;
        for (const THistoryBar& b : bars) {
            TDateTime moved = 0;
            // A bar must lie past L both by its stamp and by its moved time. If the last kept
            // daily line reads back as the 29th at 00:00, the bar with that stamp is skipped as
            // already present, while the one stamped the 30th, moved to the 29th at 23:58, is
            // written.
            if (DateTimeToMs(b.DT) <= lMs || !MovedBarTime(b.DT, task.Interval, true, task.WeekEnd, moved)
                || DateTimeToMs(moved) <= lMs)
                continue;
            // The midnight shift comes first and the zone conversion second; TsLineTime undoes
            // them in reverse order. env.tz has to be set when localTime is true.
            const TDateTime written = localTime ? ServerToLocal(*env.tz, moved) : moved;
            AppendTsLine(out, written, timed, decimals, b.O, b.H, b.L, b.C);
        }
    } else {
        log(env, TrShown(QStringLiteral("Данные в базе отсутствуют")));
    }
    TSrQBase::FreeHistory(bars);
    // Header and bars go out in one write at the end. A new file without bars still gets its
    // header, and a short write counts as an error.
    if (!f.seek(f.size()) || (!out.isEmpty() && f.write(out) != out.size()))
        throw std::runtime_error((fileName + QStringLiteral(": ") + f.errorString()).toStdString());
    f.close();
    // The volume column is added just when env.old is set and a file named "zz" lies in the output
    // folder. The data file has to be closed by then, because it is replaced.
    if (env.old && QFileInfo(task.TextPath + QStringLiteral("zz")).isFile())
        VolumeColumnFile(fileName, env);
}

namespace {
// Sets the V field (index v) of a line: 1 changed, 0 it already held the value, -1 passed over.
int setVolumeField(QByteArray& line, qsizetype v, const QByteArray& value)
{
    QList<QByteArray> fields = line.split(',');
    // v is both the field's index and the number of fields before it. A line with exactly v fields
    // gets the value appended, and a shorter one is left alone.
    if (fields.size() < v)
        return -1;
    if (fields.size() == v) {
        line += ',';
        line += value;
        return 1;
    }
    if (fields[v] == value)
        return 0;
    fields[v] = value;
    line = fields.join(',');
    return 1;
}

// "1.0712" gives "10712". A line with too few fields gives an empty value.
QByteArray fieldWithoutDots(const QByteArray& line, qsizetype index)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < index; ++i) {
        start = line.indexOf(',', start);
        if (start < 0)
            return {};
        ++start;
    }
    qsizetype end = line.indexOf(',', start);
    if (end < 0)
        end = line.size();
    QByteArray f = line.mid(start, end - start);
    f.replace(".", "");
    return f;
}
} // namespace

// Works on lines without terminators, the header first. With a time column a bar's V is the next
// bar's open without its dot, and the last bar, having no successor, takes its own close. If the
// next bar opens at 1.0713, V is 10713.
bool AddVolumeColumn(QList<QByteArray>& lines)
{
    if (lines.size() <= 2)
        return false;
    bool changed = false;
    QByteArray& header = lines[0];
    const qsizetype v = header.contains("Time") ? 6 : 5;
    if (!header.contains("\"V\"")) {
        header += ",\"V\"";
        changed = true;
    }
    int same = 0;
    for (qsizetype i = lines.size() - 2; i >= 1; --i) {
        const int r = setVolumeField(lines[i], v, fieldWithoutDots(lines[i + 1], 2));
        if (r > 0)
            changed = true;
        // New lines stand at the end, so the walk goes backwards and stops once twenty lines
        // already held their value. The count is a total, not a run, and earlier lines are taken
        // as done.
        if (r == 0 && ++same >= 20)
            break;
    }
    QByteArray& last = lines.back();
    if (setVolumeField(last, v, fieldWithoutDots(last, 5)) > 0)
        changed = true;
    return changed;
}

// Loads the whole file, completes the V column and replaces the file if something changed. Larger
// files are refused, because the content and its split lines are held in memory together.
void VolumeColumnFile(const QString& fileName, TExportEnv& env)
{
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return;
        if (f.size() > MaxVolumeFileBytes) {
            if (env.error)
                env.error(QStringLiteral("Export2text: %1: the file is larger than %2 bytes, no volume column")
                              .arg(fileName)
                              .arg(MaxVolumeFileBytes));
            return;
        }
        const QByteArray all = f.read(MaxVolumeFileBytes);
        env.bytesRead += all.size();
        if (all.size() != f.size())
            return; // read short: never write a part back over the whole
        f.close();
        QList<QByteArray> lines = all.split('\n');
        // A final line feed leaves an empty last element, which would otherwise be treated as the
        // last bar.
        if (all.endsWith('\n'))
            lines.removeLast();
        for (QByteArray& l : lines) {
            // Carriage returns are removed so that new fields are not placed behind them; the
            // output gets "\r\n" on each line again.
            if (l.endsWith('\r'))
                l.chop(1);
        }
        if (!AddVolumeColumn(lines))
            return;
        QByteArray out;
        out.reserve(all.size() + lines.size() * 12);
        for (const QByteArray& l : lines) {
            out += l;
            out += "\r\n";
        }
        QSaveFile s(fileName);
        if (!s.open(QIODevice::WriteOnly) || s.write(out) != out.size() || !s.commit())
            throw std::runtime_error((fileName + QStringLiteral(": ") + s.errorString()).toStdString());
    } catch (const std::exception& e) {
        if (env.error)
            env.error(QStringLiteral("Export2text: ") + whatText(e));
    }
}

// Writes the task's symbols one after another into a single file, replaced on each run. Skipped
// symbols and missing history do not make it fail: the file is then written with what there is,
// down to the bare header. False means that the file could not be written.
bool ExportMetaStockFile(const THTask& task, TDateTime windowStart, TExportEnv& env)
{
    const QString fileName = task.TextPath + MetaStockFileBase(task.Interval) + QStringLiteral(".txt");
    const bool intraday = task.Interval > 0;
    const bool localTime = WritesLocalTime(task.TimeType, task.Interval);
    const QByteArray period = MetaStockPeriod(task.Interval).toLatin1();
    QByteArray out = intraday ? QByteArrayLiteral("<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n")
                              : QByteArrayLiteral("<TICKER>,<PER>,<DTYYYYMMDD>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n");
    for (int id : SymbolListIDs(task.SymbolList)) {
        const TSymbolBasic* s = SymbolByID(id);
        // List entries that are no ID arrive as 0 and are passed over, like IDs without a symbol.
        if (!s || id <= 0)
            continue;
        QString dm = s->DMName.isEmpty() ? s->UpperName() : s->DMName;
        // The format has no quoting, so a comma or line break in the name would shift the fields
        // that follow.
        if (dm.contains(QLatin1Char(',')) || dm.contains(QLatin1Char('\r')) || dm.contains(QLatin1Char('\n'))) {
            if (env.error)
                env.error(
                    QStringLiteral("Export2text: the name \"%1\" of symbol %2 holds \",\" and is not exported to %3")
                        .arg(dm)
                        .arg(id)
                        .arg(fileName));
            continue;
        }
        const QByteArray name = dm.toUtf8();
        THistoryList bars;
        TDateTime last = 0;
        if (env.hd && env.hd->GetHistory(bars, task.Interval, id, last, windowStart, 0, false)) {
            if (env.status)
                env.status(QStringLiteral("Генерация: ") + fileName);
            const int decimals = s->Decimals();
            out.reserve(out.size() + qsizetype(bars.size()) * 64);
            for (const THistoryBar& b : bars) {
                TDateTime moved = 0;
                // The TradeStation rule is off here, so an intraday bar stamped 00:00 keeps that
                // time, while a daily bar stamped the 29th at 00:00 is written under the 28th.
                if (!MovedBarTime(b.DT, task.Interval, false, task.WeekEnd, moved))
                    continue;
                const TDecodedDateTime d = DecodeDateTime(localTime ? ServerToLocal(*env.tz, moved) : moved);
                out += name;
                out += ',';
                out += period;
                out += ',';
                put4(out, d.year);
                put2(out, d.month);
                put2(out, d.day);
                out += ',';
                if (intraday) {
                    put2(out, d.hour);
                    put2(out, d.minute);
                    // The time field includes seconds, which are always zero: 14:30 becomes
                    // "143000".
                    out += "00,";
                }
                appendPrice(out, decimals, b.O);
                out += ',';
                appendPrice(out, decimals, b.H);
                out += ',';
                appendPrice(out, decimals, b.L);
                out += ',';
                appendPrice(out, decimals, b.C);
                out += "\r\n";
            }
        }
        TSrQBase::FreeHistory(bars);
    }
    QSaveFile f(fileName);
    // The previous file stays in place until the commit succeeds, so a failed write does not leave
    // a partial one.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (env.error)
            env.error(QStringLiteral("Export2text: ") + fileName + QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}
