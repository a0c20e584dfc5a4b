#include "model/mn_IniFiles.h"

#include "model/mn_FileOperations.h"
#include "model/mn_IniDocument.h"
#include "model/mn_ShownText.h"
#include "platform/mn_AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace {
// What is known of the file on disk when it was last read or written. Size, modification and
// status-change times and the file's identity together catch a change behind the object, also
// an edit within the same second and a rename over the file.
struct TFileState {
    bool exists = false;
    bool isFile = false;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds where the system gives them, else milliseconds
    qint64 changed = 0;
    quint64 device = 0, inode = 0;
    bool operator==(const TFileState&) const = default;
};

TFileState StatFile(const QString& fileName)
{
    TFileState s;
#ifdef Q_OS_UNIX
    // One system call, with nanosecond times and the inode.
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.isFile = S_ISREG(st.st_mode);
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
#else
    const QFileInfo fi(fileName);
    s.exists = fi.exists();
    if (!s.exists)
        return s;
    s.isFile = fi.isFile();
    s.size = fi.size();
    s.modified = fi.lastModified().toMSecsSinceEpoch();
    s.changed = fi.metadataChangeTime().toMSecsSinceEpoch();
#endif
    return s;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The leading whole number of a value, or the whole value in hexadecimal after "0x" or "$"
// (wrapping to the signed type of the given width, as the old readers did).
std::optional<int64_t> ParseIniInteger(const QString& value, int bits)
{
    const QString trimmed = IniTrim(value);
    const QStringView s(trimmed);
    QStringView hex;
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')))
        hex = s.mid(2);
    else if (s.size() > 1 && s[0] == QLatin1Char('$'))
        hex = s.mid(1);
    if (!hex.isEmpty()) {
        if (hex.size() > bits / 4)
            return std::nullopt;
        uint64_t v = 0;
        for (QChar c : hex) {
            const int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            v = v * 16 + uint64_t(d);
        }
        if (bits == 32)
            return int64_t(int32_t(uint32_t(v)));
        return int64_t(v);
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    const uint64_t limit = bits == 32 ? (negative ? 2147483648ULL : 2147483647ULL)
                                      : (negative ? 9223372036854775808ULL : 9223372036854775807ULL);
    uint64_t v = 0;
    const qsizetype first = i;
    for (; i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9'; ++i) {
        v = v * 10 + uint64_t(s[i].unicode() - '0');
        if (v > limit)
            return std::nullopt;
    }
    if (i == first)
        return std::nullopt;
    if (negative)
        return v == 9223372036854775808ULL ? std::numeric_limits<int64_t>::min() : -int64_t(v);
    return int64_t(v);
}

std::optional<double> ParseIniFloat(const QString& value)
{
    QString t = IniTrim(value);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "H:mm[:ss[.zzz]]" as a time of day.
std::optional<TDateTime> ParseIniTime(const QString& value)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,3}))?)?$"));
    const QRegularExpressionMatch m = re.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.capturedView(1).toInt(), mi = m.capturedView(2).toInt();
    const int sec = m.hasCaptured(3) ? m.capturedView(3).toInt() : 0;
    const int ms = m.hasCaptured(4) ? m.captured(4).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    if (h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return EncodeTime(h, mi, sec, ms);
}

} // namespace

std::optional<TDateTime> IniTextToDateTime(const QString& value)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})(?:\\s+(.*))?$"));
    const QString v = IniTrim(value);
    const QRegularExpressionMatch m = re.match(v);
    if (!m.hasMatch())
        return ParseIniTime(v);
    TDateTime date;
    if (!TryEncodeDate(m.capturedView(3).toInt(), m.capturedView(2).toInt(), m.capturedView(1).toInt(), date))
        return std::nullopt;
    if (!m.hasCaptured(4))
        return date;
    const std::optional<TDateTime> time = ParseIniTime(m.captured(4));
    if (!time)
        return std::nullopt;
    return MsToDateTime(DateTimeToMs(date) + DateTimeToMs(*time));
}

namespace {
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
} // namespace

namespace {

std::mutex& unreadableLock()
{
    static std::mutex m;
    return m;
}

std::vector<TUnreadableSettings>& unreadableList()
{
    static std::vector<TUnreadableSettings> list;
    return list;
}

void noteUnreadable(const TUnreadableSettings& found)
{
    const std::lock_guard<std::mutex> hold(unreadableLock());
    auto& list = unreadableList();
    for (const TUnreadableSettings& known : list) {
        if (known.FileName == found.FileName && known.Copy == found.Copy)
            return;
    }
    if (list.size() < 100) // bounded: a file that changes all the time is told of once anyway
        list.push_back(found);
}

/// Whether two files hold the same bytes (read in pieces: a refused file may be large).
bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(64 * 1024);
        if (x.isEmpty() || x != fb.read(64 * 1024))
            return false;
    }
    return fb.atEnd();
}

} // namespace

std::vector<TUnreadableSettings> TakeUnreadableSettings()
{
    const std::lock_guard<std::mutex> hold(unreadableLock());
    return std::exchange(unreadableList(), {});
}

struct TIniFile::Impl {
    QString fileName;
    TIniDocument doc;
    TFileState state;
    bool loaded = false;
    bool contentKnown = true; // false: too large or unreadable; writes are refused
    bool problemLogged = false;
    TFileState problemState;
    int depth = 0;
    bool dirty = false;
    bool sync = true;

    void Refuse(const QString& why)
    {
        contentKnown = false;
        if (problemLogged && problemState == state)
            return;
        problemLogged = true;
        problemState = state;
        const QString copy = CopyAside();
        LogError(TrShown(QStringLiteral("TIniFile: %1: %2; прочитан как пустой, запись запрещена")).arg(fileName, why)
            + (copy.isEmpty() ? QString() : TrShown(QStringLiteral("; копия сохранена как ")) + copy));
        noteUnreadable({fileName, copy, true});
    }

    /// Copies a file that cannot be read as settings to "<name>.bad-<its time>" before anything
    /// may write over it; the copy's name, or "" when it could not be made. A copy of the same
    /// bytes that is already there counts; a copy of other bytes under that name is never
    /// replaced: the new one takes the next free name "<name>.bad-<its time>-<n>".
    QString CopyAside()
    {
        const QFileInfo fi(fileName);
        const QString first
            = fileName + QStringLiteral(".bad-") + fi.lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (int n = 0; n < 100; ++n) {
            const QString copy = n == 0 ? first : first + QLatin1Char('-') + QString::number(n);
            if (!QFileInfo::exists(copy))
                return QFile::copy(fileName, copy) ? copy : QString();
            if (sameBytes(fileName, copy))
                return copy;
        }
        return QString();
    }

    /// Binary bytes (NUL) or a line longer than MaxIniLineBytes: not a settings file as written
    /// by a program or an editor. The file is copied aside and the user told; its other lines
    /// count (overlong lines and NUL bytes are left out, so a write leaves a sound file), and
    /// the copy keeps everything it held. Returns the bytes to parse.
    QByteArray CheckReadable(const QByteArray& bytes)
    {
        bool bad = false;
        qsizetype longest = 0;
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            longest = std::max(longest, end - start);
            start = end + 1;
        }
        const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
        const bool binary = !utf16 && bytes.contains('\0');
        bad = binary || longest > MaxIniLineBytes;
        if (!bad)
            return bytes;
        const QString copy = CopyAside();
        if (copy.isEmpty()) {
            Refuse(TrShown(QStringLiteral("не файл настроек, и копию сделать не удалось")));
            return QByteArray();
        }
        if (!problemLogged || !(problemState == state)) {
            problemLogged = true;
            problemState = state;
            LogError(TrShown(QStringLiteral("Файл настроек %1 не читается (%2); его копия сохранена как %3"))
                         .arg(fileName,
                             binary ? TrShown(QStringLiteral("двоичные данные"))
                                    : TrShown(QStringLiteral("строка длиной %1 байт")).arg(longest),
                             copy));
            noteUnreadable({fileName, copy, false});
        }
        QByteArray kept;
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', start);
            end = end < 0 ? bytes.size() : end + 1;
            QByteArray line = bytes.mid(start, end - start);
            if (line.size() <= MaxIniLineBytes)
                kept += binary ? line.replace('\0', "") : line;
            start = end;
        }
        return kept;
    }

    void Load(const TFileState& now)
    {
        state = now;
        loaded = true;
        contentKnown = true;
        doc = TIniDocument();
        if (!now.exists)
            return;
        if (!now.isFile)
            return Refuse(TrShown(QStringLiteral("не обычный файл")));
        if (now.size > MaxIniFileBytes)
            return Refuse(
                TrShown(QStringLiteral("файл слишком велик (%1 байт, предел %2)")).arg(now.size).arg(MaxIniFileBytes));
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return Refuse(TrShown(QStringLiteral("не читается: ")) + f.errorString());
        // Read what the file holds (a read of the limit itself would allocate and clear 16 MB
        // each time); one byte more tells a file that grew since it was measured.
        const qint64 want = std::min(now.size, MaxIniFileBytes) + 1;
        QByteArray bytes = f.read(want);
        if (bytes.size() == want)
            bytes += f.read(MaxIniFileBytes + 1 - bytes.size());
        if (bytes.size() > MaxIniFileBytes)
            return Refuse(TrShown(QStringLiteral("файл слишком велик (более %1 байт)")).arg(MaxIniFileBytes));
        if (bytes.count('\n') > MaxIniFileLines)
            return Refuse(TrShown(QStringLiteral("слишком много строк (более %1)")).arg(MaxIniFileLines));
        doc = TIniDocument::Parse(CheckReadable(bytes));
    }

    /// Brings the cache up to date with the file, unless a batch holds unwritten changes.
    const TIniDocument& Fresh()
    {
        if (dirty)
            return doc;
        const TFileState now = StatFile(fileName);
        if (!loaded || !(now == state))
            Load(now);
        return doc;
    }

    void Save()
    {
        const QByteArray bytes = doc.Serialize();
        QString error;
        if (bytes.size() > MaxIniFileBytes) {
            error = QStringLiteral("the file would exceed %1 bytes").arg(MaxIniFileBytes);
        } else {
            // Every write, the flush and the rename are checked: a full disk leaves the old file.
            WriteFileAtomic(fileName, bytes, &error, sync);
        }
        if (!error.isEmpty()) {
            loaded = false; // the change is dropped: the next read sees the file as it is
            throw EIniFileException(QStringLiteral("cannot write %1: %2").arg(fileName, error).toStdString());
        }
        state = StatFile(fileName);
        loaded = true;
    }

    template <class F> void Modify(F&& change)
    {
        Fresh();
        if (!contentKnown)
            throw EIniFileException(
                QStringLiteral("cannot write %1: the file could not be read").arg(fileName).toStdString());
        if (!change(doc))
            return;
        if (depth > 0) {
            dirty = true;
            return;
        }
        Save();
    }
};

TIniFile::TIniFile(const QString& fileName)
    : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
}

TIniFile::~TIniFile() = default;

void TIniFile::SetSyncWrites(bool sync)
{
    d->sync = sync;
}

QString TIniFile::FileName() const
{
    return d->fileName;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    const std::optional<QString> v = d->Fresh().Value(IniTrim(section), IniTrim(ident));
    return v ? *v : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    const std::optional<int64_t> v = ParseIniInteger(ReadString(section, ident, QString()), 32);
    return v ? int(*v) : def;
}

int64_t TIniFile::ReadInt64(const QString& section, const QString& ident, int64_t def) const
{
    const std::optional<int64_t> v = ParseIniInteger(ReadString(section, ident, QString()), 64);
    return v ? *v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& ident, double def) const
{
    const std::optional<double> v = ParseIniFloat(ReadString(section, ident, QString()));
    return v ? *v : def;
}

TDateTime TIniFile::ReadDateTime(const QString& section, const QString& ident, TDateTime def) const
{
    const std::optional<TDateTime> v = IniTextToDateTime(ReadString(section, ident, QString()));
    return v ? *v : def;
}

TDateTime TIniFile::ReadDate(const QString& section, const QString& ident, TDateTime def) const
{
    return TIniFile::ReadDateTime(section, ident, def);
}

TDateTime TIniFile::ReadTime(const QString& section, const QString& ident, TDateTime def) const
{
    return TIniFile::ReadDateTime(section, ident, def);
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    const QString s = IniTrim(section), k = IniTrim(ident);
    if (!IsValidIniSectionName(s))
        throw EIniFileException(
            QStringLiteral("%1: invalid section name \"%2\"").arg(d->fileName, section).toStdString());
    if (!IsValidIniKeyName(k))
        throw EIniFileException(QStringLiteral("%1: invalid key name \"%2\"").arg(d->fileName, ident).toStdString());
    d->Modify([&](TIniDocument& doc) {
        doc.Set(s, k, value);
        return true;
    });
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteInt64(const QString& section, const QString& ident, int64_t value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TIniFile::WriteDateTime(const QString& section, const QString& ident, TDateTime value)
{
    WriteString(section, ident, FormatDateTime(kDateTimeFormat, value));
}

void TIniFile::WriteDate(const QString& section, const QString& ident, TDateTime value)
{
    WriteString(section, ident, FormatDateTime(kDateFormat, value));
}

void TIniFile::WriteTime(const QString& section, const QString& ident, TDateTime value)
{
    WriteString(section, ident, FormatDateTime(kTimeFormat, value));
}

bool TIniFile::SectionExists(const QString& section) const
{
    return d->Fresh().HasSection(IniTrim(section));
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return d->Fresh().Value(IniTrim(section), IniTrim(ident)).has_value();
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    return d->Fresh().Keys(IniTrim(section));
}

QStringList TIniFile::ReadSections() const
{
    return d->Fresh().Sections();
}

std::vector<std::pair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const
{
    return d->Fresh().Values(IniTrim(section));
}

void TIniFile::EraseSection(const QString& section)
{
    const QString s = IniTrim(section);
    d->Modify([&](TIniDocument& doc) { return doc.EraseSection(s); });
}

void TIniFile::DeleteKey(const QString& section, const QString& ident)
{
    const QString s = IniTrim(section), k = IniTrim(ident);
    d->Modify([&](TIniDocument& doc) { return doc.DeleteKey(s, k); });
}

void TIniFile::BeginUpdate()
{
    ++d->depth;
}

void TIniFile::EndUpdate()
{
    if (d->depth == 0)
        return;
    if (--d->depth > 0 || !d->dirty)
        return;
    d->dirty = false;
    d->Save();
}

void TIniFile::Reload()
{
    if (!d->dirty)
        d->loaded = false;
}

// ---- TMVIniFile: a date or time is kept as a number under Name + "f" (exact, read first)
// and as text under Name (for people reading the file, and for files of older versions).

namespace {
constexpr double kMissingFloat = -246.9;
constexpr double kMissingBelow = -123.45;

// The number under Name + "f", or NaN when it is missing, not a number or not a date.
double ReadFloatKey(const TIniFile& ini, const QString& section, const QString& ident)
{
    const double f = ini.ReadFloat(section, IniTrim(ident) + QLatin1Char('f'), kMissingFloat);
    return f < kMissingBelow || !IsValidDateTime(f) ? std::nan("") : f;
}
} // namespace

TDateTime TMVIniFile::ReadDateTime(const QString& section, const QString& ident, TDateTime def) const
{
    const double f = ReadFloatKey(*this, section, ident);
    return std::isnan(f) ? TIniFile::ReadDateTime(section, ident, def) : f;
}

TDateTime TMVIniFile::ReadDate(const QString& section, const QString& ident, TDateTime def) const
{
    const double f = ReadFloatKey(*this, section, ident);
    return std::isnan(f) ? TIniFile::ReadDate(section, ident, def) : f;
}

TDateTime TMVIniFile::ReadTime(const QString& section, const QString& ident, TDateTime def) const
{
    const double f = ReadFloatKey(*this, section, ident);
    return std::isnan(f) ? TIniFile::ReadTime(section, ident, def) : f;
}

void TMVIniFile::WriteDateTime(const QString& section, const QString& ident, TDateTime value)
{
    WriteBoth(section, ident, value, FormatDateTime(kDateTimeFormat, value));
}

void TMVIniFile::WriteDate(const QString& section, const QString& ident, TDateTime value)
{
    WriteBoth(section, ident, value, FormatDateTime(kDateFormat, value));
}

void TMVIniFile::WriteTime(const QString& section, const QString& ident, TDateTime value)
{
    WriteBoth(section, ident, value, FormatDateTime(kTimeFormat, value));
}

// Both keys go out in one file write.
void TMVIniFile::WriteBoth(const QString& section, const QString& ident, TDateTime value, const QString& text)
{
    TIniBatch batch(*this);
    // General format with 15 significant digits, "." as separator.
    WriteString(section, IniTrim(ident) + QLatin1Char('f'), QString::number(value, 'g', 15));
    WriteString(section, ident, text);
    batch.Commit();
}

TIniBatch::~TIniBatch() noexcept
{
    if (!ini_)
        return;
    try {
        ini_->EndUpdate();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniBatch: ") + whatText(e));
    }
}

void TIniBatch::Commit()
{
    TIniFile* ini = ini_;
    ini_ = nullptr;
    if (ini)
        ini->EndUpdate();
}
