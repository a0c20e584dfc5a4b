/*
 * Builds and parses the names of history files, checks their contents and unpacks zip members in
 * memory. A day is split into blocks at DHSBlockHour1 and DHSBlockHour2: one function turns a
 * block kind and a time into a name, its counterpart recovers day, kind and end time from a name.
 * The zip path runs from a file on disk through a size check into the in-memory extractor. Bad
 * input is reported by false or an empty string, with a text in error from the zip routines.
 */
#include "model/mn_HistoryFiles.h"

#include "model/mn_Const.h"

#include <QFile>
#include <QRegularExpression>
#include <zip.h>

#ifndef MARROWIND_MAKER_HISTORY_HOST1
// A build can define the macro itself; the value must be a string literal, as QStringLiteral takes
// nothing else.
#define MARROWIND_MAKER_HISTORY_HOST1 "www.history.example.net"
#endif
#ifndef MARROWIND_MAKER_HISTORY_HOST2
#define MARROWIND_MAKER_HISTORY_HOST2 "www2.history.example.net"
#endif

QString HistoryHost1()
{
    return QStringLiteral(MARROWIND_MAKER_HISTORY_HOST1);
}
QString HistoryHost2()
{
    return QStringLiteral(MARROWIND_MAKER_HISTORY_HOST2);
}

namespace {

const int64_t msPerMinute = 60 * 1000;

// Minutes of the day as four digits: 545 gives "0905". Hours do not wrap, so 1440 gives "2400", a
// form the name parser accepts.
QString hhnn(int64_t minutes)
{
    return QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool twoDigits(const QString& s, int at, int& value)
{
    // The length test comes first to keep the indexing in bounds. isDigit also accepts digits of
    // other scripts, which lie above '9' and would spoil the subtraction below.
    if (at + 2 > s.size() || !s[at].isDigit() || !s[at + 1].isDigit() || s[at].unicode() > '9'
        || s[at + 1].unicode() > '9')
        return false;
    value = (s[at].unicode() - '0') * 10 + (s[at + 1].unicode() - '0');
    return true;
}

} // namespace

QString DDMMYY(TDateTime day)
{
    const TDecodedDateTime d = DecodeDateTime(day);
    return QStringLiteral("%1%2%3")
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.year % 100, 2, 10, QLatin1Char('0'));
}

// Kind 1 runs from midnight to the first border, 2 between the borders, 4 from the second border
// on, and 8 is the whole day. The result has no extension and is empty when DT is invalid, the
// kind is unknown or the block has not begun by DT.
QString DateTimeToDHSFileName(int Kind, TDateTime DT)
{
    if (!IsValidDateTime(DT))
        return {};
    // Whole minutes only: 14:30:59 counts as 870, the same as 14:30.
    const int64_t t = MsOfDay(DT) / msPerMinute;
    const int64_t h1 = DHSBlockHour1 * 60, h2 = DHSBlockHour2 * 60;
    const QString day = DDMMYY(DateOf(DT));
    switch (Kind) {
    case 1:
        // The 0600 and 1900 spelt out in these names must agree with DHSBlockHour1 and
        // DHSBlockHour2, against which the parser compares the end time.
        return day + (t > h1 ? QStringLiteral("-0000-0600") : QStringLiteral("-0000-") + hhnn(t));
    case 2:
        if (t > h2)
            return day + QStringLiteral("-0600-1900");
        if (t >= h1)
            return day + QStringLiteral("-0600-") + hhnn(t);
        return {};
    case 4:
        return t >= h2 ? day + QStringLiteral("-1900-") + hhnn(t) : QString();
    case 8:
        return day;
    default:
        return {};
    }
}

bool DHSFileNameToDateTime(const QString& Name, int& Day, int& Kind, TDateTime& DT, bool& Complete)
{
    // Outputs are cleared first and filled only after every check has passed, so a false return
    // leaves them at zero.
    Day = 0;
    Kind = 0;
    DT = 0;
    Complete = false;
    const int n = int(Name.size());
    if (n <= 5)
        return false;
    int dd = 0, mm = 0, yy = 0;
    if (!twoDigits(Name, 0, dd) || !twoDigits(Name, 2, mm) || !twoDigits(Name, 4, yy))
        return false;
    TDateTime date = 0;
    // Restores the century dropped by DDMMYY: 89 becomes 2089, 90 becomes 1990.
    if (!TryEncodeDate(yy < 90 ? 2000 + yy : 1900 + yy, mm, dd, date))
        return false;
    const int64_t dayNo = DayNumber(date);
    if (dayNo < DHSFirstDay || dayNo > DHSLastDay)
        return false;
    int kind = 0;
    bool complete = false;
    TDateTime dt = date;
    // The length tells the form, extension included. Six date digits plus ".xpo" or ".zip" make
    // 10, plus "tr.xpo" 12; the ten characters of a time range raise these to 20 and 22. A new
    // extension of another length needs a change here.
    if (n == 10 || n == 12) {
        kind = 8;
    } else if (n == 20 || n == 22) {
        if (Name[6] != QLatin1Char('-') || Name[11] != QLatin1Char('-'))
            return false;
        int hh = 0, nn = 0;
        // 2400 is allowed as the end of a day. It moves DT to the next midnight, while Day still
        // counts the date in the name.
        if (!twoDigits(Name, 12, hh) || !twoDigits(Name, 14, nn) || hh > 24 || nn > 59 || (hh == 24 && nn != 0))
            return false;
        const int end = hh * 60 + nn;
        dt = MsToDateTime(DateTimeToMs(date) + int64_t(end) * msPerMinute);
        // Kind follows from the end time alone. With borders at 0600 and 1900, "-0600-1430" ends
        // at minute 870 and gives kind 2, while an end exactly on a border belongs to the block it
        // closes and marks it complete. Kinds 4 and 8 never set the complete flag.
        if (end < DHSBlockHour1 * 60)
            kind = 1;
        else if (end == DHSBlockHour1 * 60) {
            kind = 1;
            complete = true;
        } else if (end < DHSBlockHour2 * 60)
            kind = 2;
        else if (end == DHSBlockHour2 * 60) {
            kind = 2;
            complete = true;
        } else
            kind = 4;
    } else {
        return false;
    }
    Day = int(dayNo - DHSFirstDay);
    Kind = kind;
    DT = dt;
    Complete = complete;
    return true;
}

TDateTime DHSSetTM(TDateTime DT)
{
    if (!IsValidDateTime(DT))
        return DT;
    const int64_t step = 2;
    const int64_t m = MsOfDay(DT) / msPerMinute;
    // Moves to the next even minute strictly after DT's minute, dropping seconds: 10:00 and 10:01
    // both give 10:02. 23:59 gives minute 1440, the midnight of the next day.
    return MsToDateTime(DayNumber(DT) * MSecsPerDay + ((m / step) * step + step) * msPerMinute);
}

QString HistFileExt(int fileType)
{
    switch (fileType) {
    case hftBid:
        return QStringLiteral(".xpo");
    case hftTrade:
        // Has no leading dot because it follows the base name directly, as in "050324tr.xpo".
        return QStringLiteral("tr.xpo");
    case hftText:
        return QStringLiteral(".zip");
    default:
        return {};
    }
}

QString FileTypeName(int fileType)
{
    switch (fileType) {
    case hftBid:
        return QStringLiteral("#Bid");
    case hftTrade:
        return QStringLiteral("#Trade");
    case hftText:
        return QStringLiteral("#Text");
    default:
        return {};
    }
}

QString ListModeName(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("#Interval");
    case 2:
        return QStringLiteral("#Chart");
    case 3:
        return QStringLiteral("#Block");
    default:
        return {};
    }
}

// Takes the first three lines and ignores the rest. An empty or malformed line among them fails
// the whole text, and names is written only on success.
bool ParseLastTxt(const QByteArray& body, QString names[3])
{
    static const QRegularExpression form(QStringLiteral("^\\d{6}-\\d{4}-\\d{4}$"));
    QString text = QString::fromLatin1(body);
    // The pair must be replaced before the lone CR; otherwise each CR LF would become two line
    // ends and the empty line between them would be refused.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString got[3];
    int count = 0;
    for (const QString& raw : lines) {
        if (count == 3)
            break;
        QString line = raw.trimmed();
        // lastIndexOf gives -1 when nothing is found, so the larger value is the last separator of
        // either kind.
        const qsizetype cut = std::max(line.lastIndexOf(QLatin1Char('/')), line.lastIndexOf(QLatin1Char('\\')));
        if (cut >= 0)
            line = line.mid(cut + 1);
        if (!form.match(line).hasMatch())
            return false;
        // only ASCII digits: \d also matches other scripts' digits
        for (QChar c : line)
            if (c.unicode() > 127)
                return false;
        got[count++] = line;
    }
    if (count < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        names[i] = got[i];
    return true;
}

bool CheckHistoryContent(const QString& workFile, const QByteArray& body)
{
    // The test looks anywhere in workFile, and "zip" wins when both words occur. An archive
    // without entries is refused, since it does not start with a local file header.
    if (workFile.contains(QLatin1String("zip"), Qt::CaseInsensitive))
        return body.size() >= 4 && body.startsWith(QByteArray("PK\x03\x04", 4));
    if (workFile.contains(QLatin1String("xpo"), Qt::CaseInsensitive)) {
        // The explicit length is needed because the bytes begin with a zero, at which a C string
        // would end.
        static const QByteArray tail("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
        return body.size() >= 14 && body.endsWith(tail);
    }
    return false;
}

bool ExtractZipMember(
    const QByteArray& zipBytes, const QString& memberName, qint64 maxBytes, QByteArray& out, QString& error)
{
    out.clear();
    error.clear();
    if (memberName.isEmpty() || memberName.contains(QLatin1Char('/')) || memberName.contains(QLatin1Char('\\'))) {
        error = QStringLiteral("bad member name");
        return false;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 leaves the buffer with the caller: libzip reads straight from zipBytes, which must
    // stay alive and unchanged until the archive is closed.
    zip_source_t* src = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &zerr);
    if (!src) {
        error = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        return false;
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!za) {
        error = QStringLiteral("not a zip archive: ") + QString::fromUtf8(zip_error_strerror(&zerr));
        // Needed only on this path; once the open succeeds, the archive owns the source and frees
        // it.
        zip_source_free(src);
        zip_error_fini(&zerr);
        return false;
    }
    zip_error_fini(&zerr);
    bool ok = false;
    const zip_int64_t entries = zip_get_num_entries(za, 0);
    zip_int64_t found = -1;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        QString base = name;
        const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
        if (cut >= 0)
            base = base.mid(cut + 1);
        if (base.compare(memberName, Qt::CaseInsensitive) != 0)
            continue;
        // The first entry whose base name matches decides. If it sits in a folder the call fails,
        // even when a later entry would match plainly.
        if (cut >= 0 || name.contains(QLatin1String(".."))) {
            error = QStringLiteral("member with a folder part: ") + name.left(200);
            zip_close(za);
            return false;
        }
        found = i;
        break;
    }
    if (found < 0) {
        error = QStringLiteral("no member ") + memberName;
    } else {
        zip_stat_t st;
        zip_stat_init(&st);
        // The size field has meaning only when its bit in valid is set.
        if (zip_stat_index(za, zip_uint64_t(found), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            error = QStringLiteral("unreadable member ") + memberName;
        } else if (st.size > zip_uint64_t(maxBytes)) {
            error = QStringLiteral("member too large: %1 bytes").arg(qulonglong(st.size));
        } else if (zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(found), 0)) {
            out.resize(qsizetype(st.size));
            zip_int64_t got = 0;
            // One zip_fread may deliver less than asked for; zero or a negative count ends the
            // loop and shows up as a short total.
            while (got < zip_int64_t(st.size)) {
                const zip_int64_t n = zip_fread(zf, out.data() + got, st.size - zip_uint64_t(got));
                if (n <= 0)
                    break;
                got += n;
            }
            // the stored size may lie: one more byte must not be there
            char extra = 0;
            const bool more = got == zip_int64_t(st.size) && zip_fread(zf, &extra, 1) > 0;
            zip_fclose(zf);
            if (got != zip_int64_t(st.size) || more) {
                error = QStringLiteral("member damaged: ") + memberName;
                out.clear();
            } else {
                ok = true;
            }
        } else {
            error = QStringLiteral("cannot open member ") + memberName + QStringLiteral(": ")
                + QString::fromUtf8(zip_strerror(za));
        }
    }
    // Closes the archive without writing anything; it has to follow zip_strerror, which still
    // needs za.
    zip_discard(za);
    return ok;
}

bool ExtractZipMemberFile(const QString& zipFile, const QString& memberName, qint64 maxZipBytes, qint64 maxBytes,
    QByteArray& out, QString& error)
{
    QFile f(zipFile);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open ") + zipFile;
        return false;
    }
    // Refused before reading, so the archive is never loaded in part. The early returns here leave
    // out as it was; use it only after true.
    if (f.size() > maxZipBytes) {
        error = QStringLiteral("archive too large: ") + zipFile;
        return false;
    }
    const QByteArray bytes = f.read(maxZipBytes);
    return ExtractZipMember(bytes, memberName, maxBytes, out, error);
}
