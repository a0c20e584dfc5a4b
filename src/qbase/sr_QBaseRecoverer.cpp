/*
 * Checks a database made of a data file of fixed-size day records (.q1), its index (.i1), a names
 * file (.s1) and a block file (.c1), and repairs what it finds damaged. The work runs as a queue
 * of step codes: Run takes the front step, a step may push others in front of the rest, and an
 * exception or finish ends the run with a result code. Steps talk through the facts in d_, so
 * their order matters: sizes are measured first, the free-space check chooses the temporary names,
 * a rebuild writes there, and the replacement then swaps the files. A full rebuild first asks the
 * user, which makes Run return NeedAnswer until Answer is called. Symbol names missing from the
 * .s1 file are gathered while headers are read and written back at the end of a scan or rebuild.
 * Messages exist in Russian and English and go out through the host, as do progress, cancel and
 * warnings.
 */
#include "qbase/sr_QBaseRecoverer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileMove.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniDocument.h"
#include "model/mn_Progress.h"
#include "platform/mn_FreeSpace.h"
#include "platform/mn_ScatterRead.h"
#include "qbase/sr_QBaseObject.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- raw files ---------------------------------------------------------------------------

[[noreturn]] void fail(const QString& action, const QString& file, int err)
{
    throw std::runtime_error((action + ' ' + file + ": " + QString::fromLocal8Bit(std::strerror(err))).toStdString());
}

/// One open file of the check; closed when it goes.
class TRawFile {
public:
    // Opens at once and throws when it cannot, so an object that exists holds a valid descriptor
    // and the other methods need not test it. The mode 0644 counts when flags contain O_CREAT; an
    // existing file keeps its own mode.
    TRawFile(const QString& name, int flags)
        : name_(name)
    {
        const QByteArray p = QFile::encodeName(name);
        do {
            // A signal can interrupt open before it has done anything, so EINTR means trying
            // again. O_CLOEXEC keeps the descriptor from leaking into a program started meanwhile.
            fd_ = ::open(p.constData(), flags | O_CLOEXEC, 0644);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0)
            fail(QStringLiteral("open"), name, errno);
    }
    ~TRawFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice, the second time perhaps one that the system
    // has given to another file by then.
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;

    int64_t Size() const
    {
        struct stat st { };
        if (::fstat(fd_, &st) != 0)
            fail(QStringLiteral("stat"), name_, errno);
        return int64_t(st.st_size);
    }
    /// Reads up to n bytes at offset; returns how many were read (fewer at the end of the file).
    int64_t Read(void* buf, int64_t n, int64_t offset) const
    {
        // pread may return less than asked for although more follows, so the loop goes on until n
        // bytes are in or a read gives 0, the end of the file. It takes its own offset and leaves
        // the file position alone, so the order of reads does not matter.
        int64_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, size_t(n - done), off_t(offset + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                fail(QStringLiteral("read"), name_, errno);
            if (r == 0)
                break;
            done += r;
        }
        return done;
    }
    // False means the file ends before offset + n; a real read error throws instead. Callers use
    // this to tell a short file from a failing disk.
    bool ReadAll(void* buf, int64_t n, int64_t offset) const { return Read(buf, n, offset) == n; }
    int Fd() const { return fd_; }
    void Write(const void* buf, int64_t n, int64_t offset)
    {
        // Like Read, it repeats after a partial write or a signal. A result of 0 counts as a
        // failure, since the loop would otherwise make no progress and not end.
        int64_t done = 0;
        while (done < n) {
            const ssize_t r
                = ::pwrite(fd_, static_cast<const char*>(buf) + done, size_t(n - done), off_t(offset + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                fail(QStringLiteral("write"), name_, errno);
            done += r;
        }
    }
    // Without fsync the bytes may still be in the system's cache when the file is renamed over an
    // old one, and a power loss could then cost both.
    void Sync()
    {
        if (::fsync(fd_) != 0)
            fail(QStringLiteral("sync"), name_, errno);
    }
    // Sets the exact length: a shorter size cuts the tail off, a longer one would fill with zeros.
    void Truncate(int64_t size)
    {
        if (::ftruncate(fd_, off_t(size)) != 0)
            fail(QStringLiteral("truncate"), name_, errno);
    }

private:
    QString name_;
    int fd_ = -1;
};

/// Present one-minute bars (open not 0) of the record at addr; 0 when it cannot be read.
int64_t countBars(const TRawFile& data, int64_t addr)
{
    // The minute bars follow the record's header directly, so the read starts at addr +
    // QBaseHeaderSize. The result serves the tally of dropped bars, which is why an unreadable
    // record gives 0 here and does not throw.
    std::vector<uint8_t> bytes(size_t(QBaseM1Count * QBaseBarSize));
    if (addr < 0 || !data.ReadAll(bytes.data(), int64_t(bytes.size()), addr + QBaseHeaderSize))
        return 0;
    int64_t n = 0;
    for (int i = 0; i < QBaseM1Count; ++i) {
        float o;
        std::memcpy(&o, bytes.data() + i * QBaseBarSize, sizeof o); // little-endian, as stored
        n += o != 0 ? 1 : 0;
    }
    return n;
}

/// Writes a whole small file beside its place, syncs it and renames it over the old one.
void writeSmallFile(const QString& name, const QByteArray& bytes)
{
    // A reader sees either the whole old file or the whole new one, since a rename within one
    // folder replaces the name in a single step. The old contents stay reachable through another
    // hard link, which keepDamagedNames relies on.
    const QString tmp = name + QStringLiteral(".new");
    {
        // The inner block closes the file before the rename; the sync comes first so that the new
        // name does not point at contents that are not yet on the disk.
        TRawFile f(tmp, O_WRONLY | O_CREAT | O_TRUNC);
        f.Write(bytes.constData(), bytes.size(), 0);
        f.Sync();
    }
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(name).constData()) != 0) {
        // Saved before unlink, which may set errno itself and would hide why the rename failed.
        const int err = errno;
        ::unlink(QFile::encodeName(tmp).constData());
        fail(QStringLiteral("rename"), tmp, err);
    }
}

/// A text of the check's own in its language (1 English).
QString ownText(int lang, const char* russian, const char* english)
{
    // Any language other than 1 gets the Russian text, the same rule as in RecovererMessage.
    return lang == 1 ? QString::fromUtf8(english) : QString::fromUtf8(russian);
}

/// Reads a whole file of at most limit bytes; a larger one raises (in the check's language).
QByteArray readSmallFile(int lang, const QString& name, int64_t limit)
{
    TRawFile f(name, O_RDONLY);
    // The size is tested before memory is taken, so a damaged or wrong file of huge length cannot
    // make the check allocate it. A size equal to limit still passes.
    const int64_t size = f.Size();
    if (size > limit)
        throw std::runtime_error(ownText(lang, "%1: %2 байт, больше %3", "%1: %2 bytes, more than %3")
                                     .arg(name)
                                     .arg(size)
                                     .arg(limit)
                                     .toStdString());
    QByteArray bytes(qsizetype(size), '\0');
    // The file may have become shorter between the size query and the read; the array is cut to
    // what was really read, so no zero bytes are left at its end.
    bytes.resize(qsizetype(f.Read(bytes.data(), size, 0)));
    return bytes;
}

/// The first free of "<name>.bak", "<name>.bak.2", ...; "" when something other than a file of
/// ours stands in the way or all are taken.
QString freeBackupName(const QString& name)
{
    // The numbers run ".bak", ".bak.2", ".bak.3" and so on up to QBaseMaxBackups. With ".bak" and
    // ".bak.2" present the result is ".bak.3"; a gap left by a deleted backup is filled first, so
    // a higher number need not mean a newer file.
    for (int i = 1; i <= QBaseMaxBackups; ++i) {
        const QString candidate = name + QStringLiteral(".bak") + (i == 1 ? QString() : '.' + QString::number(i));
        const QFileInfo fi(candidate);
        // exists() follows a link and says no for one whose target is gone, so the link itself is
        // tested too; otherwise a dangling link would pass as a free name.
        if (!fi.exists() && !fi.isSymLink())
            return candidate;
        if (!fi.isFile() || fi.isSymLink())
            break; // not a backup of ours: nothing is put beside it
    }
    return QString();
}

QString whatOf(const std::exception& e)
{
    return whatText(e);
}

QByteArray defaultCorrectedFile()
{
    // A default header and an empty block list. scanCorrectedFile accepts this form without
    // comparing the recorded sizes, so a newly made file passes the next check.
    const std::vector<uint8_t> b = EncodeCorrectedFile(TCorrectedHeader(), TBlockList());
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

/// "<name padded> = <value>\r\n"
QString dumpLine(const QString& name, const QString& value, int width = 25, const QString& indent = QString())
{
    // leftJustified pads but does not cut: "BaseFileSize" has 12 characters and gets 13 spaces
    // before "= ", while a name longer than width would push its value to the right.
    return indent + name.leftJustified(width, ' ') + QStringLiteral("= ") + value + QStringLiteral("\r\n");
}
QString dumpLine(const QString& name, int64_t value, int width = 25, const QString& indent = QString())
{
    return dumpLine(name, QString::number(value), width, indent);
}
// The separate bool and int forms matter: without this one a bool would be promoted to int and
// print as 1 or 0, and without the int one a call with an int could not choose between int64_t and
// bool.
QString dumpLine(const QString& name, bool value, int width = 25, const QString& indent = QString())
{
    return dumpLine(name, boolText(value), width, indent);
}
QString dumpLine(const QString& name, int value, int width = 25, const QString& indent = QString())
{
    return dumpLine(name, QString::number(value), width, indent);
}

// ---- messages ------------------------------------------------------------------------------

struct TMessage {
    // UTF-8 text; it may hold %d for the method number or %1, %2 for values that the caller puts
    // in.
    const char* Ru;
    const char* En;
    // Asks RecovererMessage for two line ends after the text, which sets off a finished stage from
    // the next one in the log.
    bool Blank;
};

const QHash<int, TMessage>& messageTable()
{
    // Built on first use and then shared. Codes that messageKey folds together, such as 31 or 41,
    // have no entry of their own, so a new method message needs a look at messageKey too.
    static const QHash<int, TMessage> table = {
        {0, {"Проверка базы данных Marrowind...", "Checking the Marrowind database...", true}},
        {1,
            {"Сбой при проверке/восстановлении базы данных Marrowind.",
                "The check/repair of the Marrowind database failed.", false}},
        {2,
            {"Повторите попытку, перезапустив сервис History Databasе или Marrowind.",
                "Try again by restarting the History Database service or Marrowind.", false}},
        {3, {"Проверка базы данных Marrowind завершена.", "The check of the Marrowind database is complete.", true}},
        {10, {"Восстановление базы данных по методу %d ...", "Repairing the database by method %d ...", false}},
        {11,
            {"Сбой восстановления базы данных по методу %d .", "The repair of the database by method %d failed.",
                false}},
        {12,
            {"Восстановление базы данных по методу  %d завершено.",
                "The repair of the database by method  %d is complete.", true}},
        {13,
            {"Файл базы данных Marrowind *.s1 поврежден.\r\nАвтоматическое восстановление невозможно.\r\nСоздана "
             "новая (пустая) база данных.\r\n\r\nДля бэкапа созданы резервные (*.bak) копии файлов старой базы "
             "данных.",
                "The Marrowind database file *.s1 is damaged.\r\nAutomatic repair is impossible.\r\nA new (empty) "
                "database has been created.\r\n\r\nBackup (*.bak) copies of the old database files have been made.",
                false}},
        {33, {"Результат восстановления по методу %d :", "Result of the repair by method %d :", true}},
        {34, {"Восстановление индекса", "Rebuilding the index", false}},
        {35,
            {"Восстановление базы данных по методу %d прервано пользователем.",
                "The repair of the database by method %d was cancelled by the user.", true}},
        {44, {"Сканирование индекса", "Scanning the index", false}},
        {45, {"Восстановление базы данных", "Repairing the database", false}},
        {46,
            {"Файлы базы данных Marrowind повреждены.\r\nПроцесс может занять длительное время (1-15 "
             "минут).\r\n\r\nХотите запустить процедуру восстановления?",
                "The Marrowind database files are damaged.\r\nThe repair may take a long time (1-15 "
                "minutes).\r\n\r\nDo you want to start the repair?",
                false}},
        {47,
            {"Восстановление базы данных отложено пользователем.",
                "The repair of the database was postponed by "
                "the user.",
                false}},
        {63,
            {"Файл базы данных Marrowind *.c1 поврежден.\r\nАвтоматическое восстановление невозможно.\r\nСоздан "
             "новый (пустой) файл *.c1.",
                "The Marrowind database file *.c1 is damaged.\r\nAutomatic repair is impossible.\r\nA new (empty) "
                "*.c1 file has been created.",
                false}},
        {64,
            {"Файл базы данных Marrowind *.c1 не найден.\r\nСоздан новый (пустой) файл *.c1.",
                "The Marrowind database file *.c1 was not found.\r\nA new (empty) *.c1 file has been created.", false}},
        {100, {"Сбор данных о файлах...", "Gathering the facts of the files...", false}},
        {101, {"Сбой при сборе данных о файлах.", "Gathering the facts of the files failed.", false}},
        {102, {"Сбор данных о файлах завершен.", "The facts of the files are gathered.", true}},
        {103,
            {"Неверное расширение файла базы (должно быть *.q1).",
                "Wrong extension of the database file (must be *.q1).", false}},
        {104, {"Данные файлов:", "Facts of the files:", false}},
        {120, {"Сканирование файла *.s1...", "Scanning the *.s1 file...", false}},
        {121, {"Сбой при сканировании файла *.s1.", "Scanning the *.s1 file failed.", false}},
        {122, {"Сканирование файла *.s1 завершено.", "The scan of the *.s1 file is complete.", true}},
        {123, {"Результат сканирования файла *.s1:", "Result of the scan of the *.s1 file:", false}},
        {130, {"Сканирование индекса...", "Scanning the index...", false}},
        {131, {"Сбой при сканировании индекса.", "Scanning the index failed.", false}},
        {132, {"Сканирование индекса завершено.", "The scan of the index is complete.", true}},
        {133, {"Результат сканирования индекса:", "Result of the scan of the index:", false}},
        {140, {"Проверка свободного места...", "Checking the free space...", false}},
        {141, {"Сбой при проверке свободного места.", "Checking the free space failed.", false}},
        {142, {"Проверка свободного места завершена.", "The check of the free space is complete.", true}},
        {144,
            {"Для восстановления базы данных не хватает свободного места.\r\n\r\nПожалуйста, освободите место на "
             "диске с базой данных Marrowind \r\nили на диске с системным каталогом для временных файлов\r\nи "
             "перезапустите сервис History Database.\r\n\r\nНеобходимо:",
                "There is not enough free space to repair the database.\r\n\r\nPlease free space on the disk of "
                "the Marrowind database \r\nor on the disk of the system's temporary folder\r\nand restart the "
                "History Database service.\r\n\r\nNeeded:",
                false}},
        {145, {"Свободно на диске ", "Free on disk ", false}},
        {150,
            {"Замена поврежденных файлов базы данных восстановленными...",
                "Replacing the damaged database files with the repaired ones...", false}},
        {151, {"Сбой при замене поврежденных файлов.", "Replacing the damaged files failed.", false}},
        {152, {"Замена поврежденных файлов завершена.", "The damaged files are replaced.", true}},
        {156,
            {"Ошибка удаления поврежденных файлов базы данных (*.q1, *.i1).",
                "Error deleting the damaged database files (*.q1, *.i1).", false}},
        {157,
            {"Ошибка перемещения восcтановленных файлов базы данных (*.q1.tmp, *.i1.tmp).",
                "Error moving the repaired database files (*.q1.tmp, *.i1.tmp).", false}},
        {158,
            {"Восстановленные файлы не перемещены в папку базы данных Marrowind.\r\n\r\nНеобходимо переместить "
             "восстановленные файлы вручную:\r\n1. Закройте Marrowind.\r\n2. Удалите или переместите в другую "
             "папку старые файлы базы данных:",
                "The repaired files were not moved into the Marrowind database folder.\r\n\r\nMove the repaired "
                "files by hand:\r\n1. Close Marrowind.\r\n2. Delete the old database files or move them to "
                "another folder:",
                false}},
        {159,
            {"3. Переместите в папку базы данных восстановленные файлы (удалив расширение '.tmp'):",
                "3. Move the repaired files into the database folder (removing the extension '.tmp'):", false}},
        {160,
            {"Замена поврежденных файлов восстановленными отменена пользователем",
                "The replacement of the damaged files was cancelled by the user", false}},
        {170, {"Сканирование файла *.c1...", "Scanning the *.c1 file...", false}},
        {171, {"Сбой при сканировании файла *.c1.", "Scanning the *.c1 file failed.", false}},
        {172, {"Сканирование файла *.c1 завершено.", "The scan of the *.c1 file is complete.", true}},
        {173, {"Результат сканирования файла *.c1:", "Result of the scan of the *.c1 file:", false}},
        {200, {"Создание резервной (*.bak) копии файла:", "Making a backup (*.bak) copy of the file:", false}},
        {201,
            {"Удаление старых резервных файлов базы данных (*.?1.bak):",
                "Deleting old backup files of the database (*.?1.bak):", false}},
        {202,
            {"Удаление старых временных файлов базы данных (*.?1.tmp):",
                "Deleting old temporary files of the database (*.?1.tmp):", false}},
        {203,
            {"Удаление старого файла базы данных (*.i1, *.q1):", "Deleting an old database file (*.i1, *.q1):", false}},
        {204,
            {"Перемещение восстановленных файлов базы данных (*.i1, *.q1):",
                "Moving the repaired database files (*.i1, *.q1):", false}},
        {206, {"Резервная копия: ", "Backup: ", false}},
        {207,
            {"Файл пуст и удален без резервной копии.", "The file is empty and was deleted without a backup.", false}},
        {208,
            {"Записи символов без имени в файле *.s1 сохранены под именами:",
                "Records of symbols without a name in the *.s1 file are kept under the names:", false}},
        {209, {"Заголовки записей восстановлены из индекса:", "Record headers restored from the index:", false}},
        {210,
            {"Восстановлена база данных: сохранено дней %1, отброшено дней %2 (минутных баров %3)",
                "The database was repaired: %1 days kept, %2 days dropped (%3 one-minute bars)", false}},
        {211, {"; символы без имени: ", "; symbols without a name: ", false}},
        {212, {"; резервные копии: ", "; backups: ", false}},
        {213, {"; заголовков восстановлено из индекса: ", "; headers restored from the index: ", false}},
        {214,
            {"Дата или символ дня выбраны по данным базы (запись, индекс → итог):",
                "The date or symbol of a day chosen by what the database holds (record, index → result):", false}},
        {217,
            {"Неизвестный метод восстановления ForceMethod=%1 в файле *.s1: используется 0 (автоматическая проверка).",
                "Unknown recovery method ForceMethod=%1 in the *.s1 file: 0 is used (the automatic check).", false}},
        {215, {"; дней с исправленной датой или символом: ", "; days whose date or symbol was corrected: ", false}},
        {216,
            {"Файл базы данных Marrowind *.s1 поврежден.\r\nИмена символов взяты из него и из его резервных копий, "
             "остальные записаны как #<номер>.\r\nДанные базы сохранены.",
                "The Marrowind database file *.s1 is damaged.\r\nThe symbol names were taken from it and from its "
                "backups, the others are written as #<number>.\r\nThe database's data are kept.",
                false}},
        {218,
            {"Имена символов в файле *.s1 взяты из его копии:", "Symbol names of the *.s1 file taken from its copy:",
                false}},
        {219, {"%1: %2 → %3, из %4", "%1: %2 → %3, from %4", false}},
        {220,
            {"Имена символов в файле *.s1 не взяты из копий:", "Symbol names of the *.s1 file not taken from copies:",
                false}},
        {221, {"%1: %2 (%3) — это имя уже у номера %4", "%1: %2 (%3) — base ID %4 has this name already", false}},
        {222,
            {"%1: %2 (%3) — то же имя дают и другому номеру", "%1: %2 (%3) — another base ID would get the same name",
                false}},
        {223, {"Копия от другой базы данных, не используется: ", "A copy of another database, not used: ", false}},
        {224, {"Сохранена копия файла *.s1:", "The copy of the *.s1 file is saved:", false}},
        {225, {"Не удалось сохранить копию файла *.s1:", "The copy of the *.s1 file could not be saved:", false}},
        {226, {"; имена из копии файла *.s1: ", "; names from the copy of the *.s1 file: ", false}},
        {205,
            {"Удаление временного файла из-за отмены восстановления базы данных:",
                "Deleting a temporary file because the repair was cancelled:", false}},
    };
    return table;
}

/// The generic message of a method family (10, 11, 12, 33, 35 for every method).
int messageKey(int code)
{
    // In 10 to 69 the tens digit is the method and the last digit the kind of message: 30, 31 and
    // 32 become 10, 11 and 12 (start, failure, end), 43 becomes 33 (result), 48 becomes 35
    // (cancelled). The codes in the list have a text of their own and must be tested first, or 13
    // would turn into 33 and 63 too.
    if (code >= 10 && code < 70) {
        const int last = code % 10;
        if (code == 13 || code == 34 || code == 44 || code == 45 || code == 46 || code == 47 || code == 63
            || code == 64)
            return code;
        if (last <= 2)
            return 10 + last;
        if (last == 3)
            return 33;
        if (last == 5 || code == 48)
            return 35;
    }
    return code;
}

const QString ScriptFileName = QStringLiteral("DBRScript.dbr");

} // namespace

QString RecovererMessage(int code, int lang)
{
    // The table is searched by the folded code, but %d gets the method from the code as given: 42
    // finds text 12 and prints method 4. A code without an entry gives an empty string, so a
    // caller logs nothing rather than failing.
    const auto it = messageTable().constFind(messageKey(code));
    if (it == messageTable().cend())
        return QString();
    QString text = QString::fromUtf8(lang == 1 ? it->En : it->Ru);
    text.replace(QStringLiteral("%d"), QString::number(code / 10));
    if (it->Blank)
        text += QStringLiteral("\r\n\r\n");
    return text;
}

QString FreeSpaceVariantName(int variant)
{
    // Used for the log alone; a value outside the list prints as fsUndefined.
    switch (variant) {
    case fsNoOne:
        return QStringLiteral("fsNoOne");
    case fsMVDrive:
        return QStringLiteral("fsMVDrive");
    case fsMVDriveNoOld:
        return QStringLiteral("fsMVDriveNoOld");
    case fsTmpDrive:
        return QStringLiteral("fsTmpDrive");
    case fsTmpDriveNoOld:
        return QStringLiteral("fsTmpDriveNoOld");
    default:
        return QStringLiteral("fsUndefined");
    }
}

namespace {
/// The script's keywords (in lower case) and their step codes.
const QHash<QString, int>& keywordTable()
{
    // Keys are in lower case because the lookup lowers the script's word first; a key with a
    // capital letter would not be found. The plain fmgetbasefilesdata and its _none form share one
    // code, whose mask is 0.
    static const QHash<QString, int> table = {
        {QStringLiteral("fmignorescriptfile"), fmIgnoreScriptFile},
        {QStringLiteral("fmnocheck"), fmNoCheck},
        {QStringLiteral("fmdorecover_method1"), fmDoRecoverMethod1},
        {QStringLiteral("fmdorecover_method2"), fmDoRecoverMethod2},
        {QStringLiteral("fmdorecover_method3"), fmDoRecoverMethod3},
        {QStringLiteral("fmdorecover_method4"), fmDoRecoverMethod4},
        {QStringLiteral("fmdorecover_method5"), fmDoRecoverMethod5},
        {QStringLiteral("fmdorecover_method6"), fmDoRecoverMethod6},
        {QStringLiteral("fmscanbaseidfile"), fmScanBaseIDFile},
        {QStringLiteral("fmscanindexfile"), fmScanIndexFile},
        {QStringLiteral("fmcheckfreespace"), fmCheckFreeSpace},
        {QStringLiteral("fmreplaceoldfiles"), fmReplaceOldFiles},
        {QStringLiteral("fmscancorrectedfile"), fmScanCorrectedFile},
        {QStringLiteral("fmgetbasefilesdata"), fmGetBaseFilesData},
        {QStringLiteral("fmgetbasefilesdata_none"), fmGetBaseFilesData},
        {QStringLiteral("fmgetbasefilesdata_base"), fmGetBaseFilesDataBase},
        {QStringLiteral("fmgetbasefilesdata_index"), fmGetBaseFilesDataIndex},
        {QStringLiteral("fmgetbasefilesdata_baseindex"), fmGetBaseFilesDataBaseIndex},
        {QStringLiteral("fmgetbasefilesdata_baseid"), fmGetBaseFilesDataBaseID},
        {QStringLiteral("fmgetbasefilesdata_corrected"), fmGetBaseFilesDataCorrected},
        {QStringLiteral("fmgetbasefilesdata_all"), fmGetBaseFilesDataAll},
        {QStringLiteral("fmneededspaceonlyindexset_true"), fmNeededSpaceOnlyIndexTrue},
        {QStringLiteral("fmneededspaceonlyindexset_false"), fmNeededSpaceOnlyIndexFalse},
        {QStringLiteral("fmdorecover_method3_call"), fmNewIndexCall},
        {QStringLiteral("fmdorecover_method4_call"), fmFullRebuildCall},
        {QStringLiteral("fmdorecover_method5_call"), fmCutAndNewIndexCall},
    };
    return table;
}
} // namespace

int QBaseScriptKeywordCode(const QString& keyword)
{
    // Case and surrounding blanks do not matter. An unknown word becomes fmNone, which does
    // nothing, so a typing error skips one step and leaves the rest of the script in force.
    return keywordTable().value(keyword.trimmed().toLower(), fmNone);
}

bool QBaseIsForceMethod(int code)
{
    // Tells whether a number from the .s1 file has a step behind it. The table is keyed by word,
    // so its values are searched one after another; 0 stands for the automatic check and needs no
    // keyword.
    if (code == 0)
        return true;
    const QHash<QString, int>& table = keywordTable();
    return std::find(table.cbegin(), table.cend(), code) != table.cend();
}

std::vector<int> ParseDBRScript(const QByteArray& bytes)
{
    const TIniDocument doc = TIniDocument::Parse(bytes);
    const QString section = QStringLiteral("Script");
    bool ok = false;
    // A missing, unreadable or negative Count gives an empty script. The upper limit keeps a
    // damaged number from asking for a huge list.
    int count = doc.Value(section, QStringLiteral("Count")).value_or(QString()).toInt(&ok);
    if (!ok || count < 0)
        count = 0;
    count = std::min(count, QBaseScriptMaxCount);
    std::vector<int> codes;
    codes.reserve(size_t(count));
    // Keys are numbered from 1. A missing number still takes its place as fmNone: with Count=3 and
    // no key 2 the result has three codes, the middle one fmNone.
    for (int i = 1; i <= count; ++i)
        codes.push_back(
            QBaseScriptKeywordCode(doc.Value(section, QString::number(i)).value_or(QStringLiteral("fmNone"))));
    return codes;
}

// Decides for each place of a rebuilt file which address of the old data file its record comes
// from; -1 means nothing usable. An entry's own address has priority, the place's natural address
// (place × record size) is the fallback, and no record is handed out twice. validAt reads from the
// disk, so it is called once per distinct address first and then just for fallbacks not yet tested
// as kept.
std::vector<int64_t> QBaseRebuildPlan(
    const std::vector<int64_t>& entryAddr, int64_t baseFileSize, const std::function<bool(int64_t)>& validAt)
{
    const int64_t R = QBaseRecordSize;
    const size_t n = entryAddr.size();
    // The whole record must fit, so the last valid start is baseFileSize - R. For a file shorter
    // than one record that bound is negative and no address passes.
    auto inFile = [&](int64_t a) { return a >= 0 && a <= baseFileSize - R; };

    // The distinct addresses of whole records, each tested once.
    std::vector<int64_t> cand;
    cand.reserve(n);
    for (int64_t a : entryAddr)
        if (inFile(a))
            cand.push_back(a);
    // Sorted order serves three purposes: duplicates stand side by side, the header reads move
    // forward through the file, and overlaps show between neighbours.
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    std::vector<int64_t> valid;
    valid.reserve(cand.size());
    for (int64_t a : cand)
        if (validAt(a))
            valid.push_back(a);
    // A valid address that overlaps another valid one is discarded (sorted: neighbours suffice).
    std::vector<int64_t> kept;
    kept.reserve(valid.size());
    for (size_t k = 0; k < valid.size(); ++k) {
        // Two valid starts closer than one record cannot both be real, and nothing here tells
        // which one is, so both are left out. A distance of exactly R is fine: the records touch
        // but do not overlap.
        const bool before = k > 0 && valid[k] - valid[k - 1] < R;
        const bool after = k + 1 < valid.size() && valid[k + 1] - valid[k] < R;
        if (!before && !after)
            kept.push_back(valid[k]);
    }
    // Marks records already given to a place. Without it, two entries with the same address would
    // copy one day twice and lose another.
    std::vector<bool> taken(kept.size(), false);
    auto keptIndex = [&](int64_t a) -> int64_t {
        const auto it = std::lower_bound(kept.begin(), kept.end(), a);
        return it != kept.end() && *it == a ? int64_t(it - kept.begin()) : -1;
    };
    // Looks at the nearest kept start on each side. With starts 0 and 2R kept, R passes since both
    // distances equal R, while R + 1 fails because 2R is then nearer than one record.
    auto overlapsKept = [&](int64_t a) {
        const auto it = std::lower_bound(kept.begin(), kept.end(), a);
        if (it != kept.end() && *it - a < R)
            return true;
        return it != kept.begin() && a - *(it - 1) < R;
    };

    std::vector<int64_t> plan(n, -1);
    // Example with entries {0, 0, 2R} and valid records at 0, R and 2R: place 0 takes 0; place 1
    // finds 0 taken and falls back to its own R, which touches both neighbours but overlaps
    // neither; place 2 takes 2R. The plan is {0, R, 2R}, so the doubled entry costs no day.
    for (size_t d = 0; d < n; ++d) {
        const int64_t k = inFile(entryAddr[d]) ? keptIndex(entryAddr[d]) : -1;
        if (k >= 0 && !taken[size_t(k)]) {
            taken[size_t(k)] = true;
            plan[d] = entryAddr[d];
            continue;
        }
        const int64_t own = int64_t(d) * R;
        if (!inFile(own))
            continue;
        // If the natural address is among the kept ones, it is used just when still free. If not,
        // it was either not named by an entry or dropped for an overlap, so it is tested again
        // here against the kept records and by its header.
        const int64_t ko = keptIndex(own);
        if (ko >= 0) {
            if (!taken[size_t(ko)]) {
                taken[size_t(ko)] = true;
                plan[d] = own;
            }
        } else if (!overlapsKept(own) && validAt(own)) {
            plan[d] = own;
        }
    }
    return plan;
}

// ---- the machine -----------------------------------------------------------------------------

TQBaseRecoverer::TQBaseRecoverer(const QString& baseFileName, IQBaseRecovererHost& host, int lang)
    : givenName_(baseFileName)
    , host_(host)
    , lang_(lang)
{
    // The check starts with one step; stepStart and what follows fill the queue as the facts
    // become known.
    queue_.push_back({stStart, false});
}

// Stores the reply and lets Run go on. The waiting step is still at the front of the queue, so the
// next Run calls it again and it finds the answer there.
void TQBaseRecoverer::Answer(int modalResult)
{
    answer_ = modalResult;
    if (state_ == TState::NeedAnswer)
        state_ = TState::Running;
}

// Walks the list backwards because each push lands in front: pushing {A, B, C} as C, B, A leaves A
// to run first. Steps already queued come after the whole group, which is how a caller places a
// verdict step behind a repair.
void TQBaseRecoverer::pushFront(std::initializer_list<int> codes, bool manual)
{
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
        queue_.push_front({*it, manual});
}

// Closes the run once; a second call changes the result but does not save the names or report
// again. Clearing the queue and setting Done is what ends the loop in Run.
void TQBaseRecoverer::finish(int result)
{
    // A copy of the names is kept when the check ended well or the user put the rebuild off, and
    // not in manual mode. After an error, a cancel or giving up, the names file may be in doubt
    // and an earlier copy is left as it is.
    if (state_ != TState::Done && (result == QBaseCheckOk || result == QBaseCheckSuspended) && !manual_)
        keepNamesCopy();
    if (state_ != TState::Done)
        reportSummary();
    queue_.clear();
    result_ = result;
    state_ = TState::Done;
}

// Works through the queue until it is empty, a question is open or the run is done. Once it has
// returned NeedAnswer, a call without Answer returns at once with the same state.
TQBaseRecoverer::TState TQBaseRecoverer::Run()
{
    if (state_ != TState::Running)
        return state_;
    while (!queue_.empty() && state_ == TState::Running) {
        const TStep step = queue_.front();
        queue_.pop_front();
        try {
            // A step that returns false has changed nothing but its question. It goes back to the
            // front, in front of whatever it was to be followed by.
            if (!runStep(step)) {
                queue_.push_front({step.Code, false}); // asked again, without a second announcement
                state_ = TState::NeedAnswer;
                return state_;
            }
        } catch (const ESuspendedByUserException& e) {
            // The special exceptions come before std::exception; in the opposite order the general
            // handler would take a cancel or a postponement for an error.
            onException(&e, 1);
        } catch (const ECancelByUserException& e) {
            onException(&e, 2);
        } catch (const ECancelByRecovererException& e) {
            onException(&e, 3);
        } catch (const std::exception& e) {
            onException(&e, 4);
        } catch (...) {
            onException(nullptr, 4);
        }
    }
    // An empty queue without a finish counts as a good end.
    if (state_ == TState::Running)
        finish(QBaseCheckOk);
    return state_;
}

// Turns an exception from a step into the end of the run, or in manual mode into a fresh automatic
// check. kind says who stopped it: 1 the user put it off, 2 the user cancelled, 3 the check gave
// up with a text for the user, 4 any other error.
void TQBaseRecoverer::onException(const std::exception* e, int kind)
{
    const QString text = e ? whatOf(*e) : QStringLiteral("unknown exception");
    // A reply not yet used must not answer a later question, so it is dropped here together with a
    // progress window left open.
    answer_ = -1;
    host_.ProgressClose();
    if (manual_) {
        // Manual mode ends as not run; the automatic check follows on fresh facts.
        log(QStringLiteral("ERROR: CheckForceMethod: ") + text);
        queue_.clear();
        // Cleared before the new steps are queued: a failure in the automatic check that follows
        // then goes to the switch below and ends the run instead of starting over again.
        manual_ = false;
        queue_.push_back({stRemeasure, false});
        return;
    }
    switch (kind) {
    case 1:
        finish(QBaseCheckSuspended);
        break;
    case 2:
        finish(QBaseCheckCancelled);
        break;
    case 3:
        // Kinds 3 and 4 leave a final message, which QBaseCheckRecoverWith shows after the run; a
        // postponement or cancel came from the user and needs none.
        finalMessage_ = msg(1) + QStringLiteral("\r\n\r\n") + text;
        finish(QBaseCheckGaveUp);
        break;
    default:
        log(QStringLiteral("ERROR: QBaseCheckRecover: ") + text);
        finalMessage_ = msg(1) + QStringLiteral("\r\n") + msg(2) + QStringLiteral("\r\n\r\n") + text;
        finish(QBaseCheckError);
        break;
    }
}

// Replaces a compound repair by its single steps, put in front of the queue. Each chain ends by
// measuring the replaced files again, because the verdict step behind it and the summary work with
// the sizes and day counts in d_.
void TQBaseRecoverer::expandComposite(int code, bool manual)
{
    switch (code) {
    case fmNewIndexCall:
        // The space setting must come before the free-space check, which uses it for the amount
        // needed; that check in turn sets the temporary name that method 3 writes to, and the
        // replacement later looks at the setting to know that the data file stays.
        pushFront({stOnlyIndexTrue, fmCheckFreeSpace, fmDoRecoverMethod3, fmReplaceOldFiles, fmGetBaseFilesDataIndex},
            manual);
        break;
    case fmFullRebuildCall:
        pushFront({fmNeededSpaceOnlyIndexFalse, fmCheckFreeSpace, fmDoRecoverMethod4, fmReplaceOldFiles,
                      fmGetBaseFilesDataBaseIndex},
            manual);
        break;
    case fmCutAndNewIndexCall:
        // The tail of the data file is cut first and the file measured again, so that method 3
        // sees the new day count and no remainder.
        pushFront({fmDoRecoverMethod5, fmGetBaseFilesDataBase, stOnlyIndexTrue, fmCheckFreeSpace, fmDoRecoverMethod3,
                      fmReplaceOldFiles, fmGetBaseFilesDataIndex},
            manual);
        break;
    default:
        break;
    }
}

// One log line per manual step. Negative codes and 0 are passed over in silence.
void TQBaseRecoverer::announceManual(int code)
{
    if (code == 0)
        return;
    if (code == fmIgnoreScriptFile)
        log(QStringLiteral(" *** Manual mode: ignore recovery script file.\r\n"));
    else if (code == fmNoCheck)
        log(QStringLiteral(" *** Manual mode: check/recover disabled.\r\n"));
    else if (code >= 0)
        log(QStringLiteral(" *** Manual mode: call Method № ") + QString::number(code) + QStringLiteral("\r\n"));
}

// Codes of the machine itself are handled here, everything a script or ForceMethod can name goes
// to runMethod. The announcement depends on the step's own flag and not on manual_, so parts of a
// compound step stay silent.
bool TQBaseRecoverer::runStep(const TStep& step)
{
    if (step.Manual)
        announceManual(step.Code);
    switch (step.Code) {
    case stStart:
        stepStart();
        return true;
    case stRemeasure:
        stepRemeasure();
        return true;
    case stAutoCorrected:
        stepAutoCorrected();
        return true;
    case stAutoMain:
        stepAutoMain();
        return true;
    case stAutoIndex:
        stepAutoIndex();
        return true;
    case stAutoAfterCut:
        stepAutoAfterCut();
        return true;
    case stAutoEnd:
        finish(QBaseCheckOk);
        return true;
    case stOnlyIndexTrue:
        d_.NeededSpaceOnlyIndex = true;
        return true;
    case stManualEnd:
        stepManualEnd();
        return true;
    default:
        return runMethod(step.Code, step.Manual);
    }
}

/// Fresh facts of all four files, then the manual mode or the automatic decision.
void TQBaseRecoverer::stepStart()
{
    // Facts from an earlier run must not mix with the new ones, so both the data and the set of
    // known base IDs start empty.
    d_ = TQBaseRecovererData();
    known_.reset();
    host_.LogSeparator();
    log(msg(0));
    d_.BaseFileName = givenName_;
    // All four files are measured before checkForceMethod, which needs the .s1 file's name and may
    // itself create or rewrite that file.
    getBaseFilesData(15);
    checkForceMethod();
    // In manual mode checkForceMethod has already queued its steps and the closing one. Otherwise
    // the .c1 file is settled first and then the data, names and index.
    if (!manual_)
        pushFront({stAutoCorrected, stAutoMain});
}

/// After a manual mode that failed: measure again when it changed anything, then decide.
void TQBaseRecoverer::stepRemeasure()
{
    // The manual steps may have replaced or cut files before one of them failed, so the earlier
    // sizes no longer hold.
    if (manualRan_)
        getBaseFilesData(15);
    pushFront({stAutoCorrected, stAutoMain});
}

/// A missing or damaged .c1 file is made new.
void TQBaseRecoverer::stepAutoCorrected()
{
    // Missing files and files of impossible size are sorted out before the scan: scanCorrectedFile
    // throws when it cannot open its file, and that would end the whole check for a file that can
    // simply be made new.
    if (!d_.CorrectedFileExist || d_.CorrectedFileSizeTooSmall || d_.CorrectedFileSizeTooLarge
        || d_.CorrectedFileSizeTooLargeD5) {
        method6();
        return;
    }
    scanCorrectedFile();
    if (d_.CorrectedVersionErr || d_.CorrectedCountErr || d_.CorrectedSizeErr || d_.CorrectedErrDataCount > 0
        || d_.CorrectedSumErr || d_.CorrectedConformityErr)
        method6();
}

/// A missing or damaged data or .s1 file makes a new empty database; otherwise the index is
/// scanned (or made new when it is missing).
void TQBaseRecoverer::stepAutoMain()
{
    // A data file of 0 bytes is a new, empty database; a missing or short names file beside it is
    // no damage and does not lead to method 1.
    const bool emptyBase = d_.BaseFileExist && d_.BaseFileSize == 0;
    const bool s1Bad
        = !d_.BaseIDFileExist || d_.BaseIDFileSizeTooSmall || d_.BaseIDFileSizeTooLarge || d_.BaseIDFileSizeTooLargeD5;
    // Records that can be read keep the database whatever became of the names (rebuildNames).
    const bool dataReadable
        = d_.BaseFileExist && !d_.BaseFileSizeTooSmall && !d_.BaseFileSizeTooLargeD5 && d_.BaseDayCount > 0;
    // Names alone do not cost the data: with at least one whole record in the data file a bad .s1
    // file is rebuilt further down. Method 1 runs when the data file is missing, too small or over
    // the 2 GB mark, or when neither names nor records can be used and the database is not just
    // empty.
    if ((s1Bad && !dataReadable && !(emptyBase && !d_.BaseIDFileSizeTooLarge && !d_.BaseIDFileSizeTooLargeD5))
        || !d_.BaseFileExist || d_.BaseFileSizeTooSmall || d_.BaseFileSizeTooLargeD5) {
        method1();
        pushFront({stAutoEnd});
        return;
    }
    // A names file of bad size is not read here, so the ID count is not raised and the rebuild of
    // the names takes over if there are records.
    if (!s1Bad)
        scanBaseIDFile();
    if (d_.BaseIDCount > 0)
        restoreNames();
    if (d_.BaseIDCount == 0 && dataReadable)
        rebuildNames();
    // Without a usable index there is nothing to scan. The verdict step is pushed first and the
    // repair after it, so the repair runs first and the verdict then judges the new index and the
    // dead records method 3 counted.
    if (!d_.IndexFileExist || d_.IndexFileSizeTooSmall || d_.IndexFileSizeTooLargeD5) {
        pushFront({stAutoIndex});
        expandComposite(fmNewIndexCall, false);
        return;
    }
    scanIndexFile();
    pushFront({stAutoIndex});
}

/// The index scan's verdict: a full rebuild, a new index, or sound.
void TQBaseRecoverer::stepAutoIndex()
{
    // The heavier repair is tested first because it makes a new index as well. It is chosen when
    // the data file is above its maximum, when entries point into their record's range but not at
    // its start, or when the dead days pass a limit in number or percent; a value equal to the
    // limit is still accepted.
    if (d_.BaseFileSizeTooLarge || d_.AddrMultiplicityErrCount > 0 || d_.IndexWrongDaysCount > QBaseWrongDaysLimit
        || d_.IndexWrongDaysPart > QBaseWrongDaysPartLimit || d_.BaseWrongDaysCount > QBaseWrongDaysLimit
        || d_.BaseWrongDaysPart > QBaseWrongDaysPartLimit) {
        pushFront({stAutoEnd});
        expandComposite(fmFullRebuildCall, false);
    } else if (d_.IndexFileSizeTooLarge || d_.IndexDayCount != d_.BaseDayCount || d_.IndexRemainder != 0
        || d_.BaseRemainder != 0 || d_.AddrErrCount > 0 || d_.DataConformityErrCount > 0 || d_.IndexErrDataCount > 0) {
        // Mismatched counts, cut-off tails and wrong entries can be mended without copying the
        // data: cut the tail, then read every record's header into a new index.
        pushFront({stAutoAfterCut});
        expandComposite(fmCutAndNewIndexCall, false);
    } else {
        log(msg(3));
        pushFront({stAutoEnd});
    }
}

/// After a new index: too many dead records ask for a full rebuild.
void TQBaseRecoverer::stepAutoAfterCut()
{
    // Method 3 counts the dead records as it goes, so their number is known just now. A sound
    // index over many dead records still wastes space, and the rebuild leaves them out.
    if (d_.BaseWrongDaysCount > QBaseWrongDaysLimit || d_.BaseWrongDaysPart > QBaseWrongDaysPartLimit) {
        pushFront({stAutoEnd});
        expandComposite(fmFullRebuildCall, false);
    } else {
        log(msg(3));
        pushFront({stAutoEnd});
    }
}

void TQBaseRecoverer::stepManualEnd()
{
    log(manualScript_ ? QStringLiteral(" *** Manual mode: script DBRScript.dbr processing end.\r\n")
                      : QStringLiteral(" *** Manual mode: *.s1 force method end.\r\n"));
    // Reached when the queued manual steps have run without an exception. The result tells the
    // caller that no automatic verdict was made.
    manual_ = false;
    finish(QBaseCheckManual);
}

/// One step by its code (the methods, scans and settings of the manual mode); false while the
/// step waits for the user's answer.
bool TQBaseRecoverer::runMethod(int code, bool manual)
{
    switch (code) {
    case fmDoRecoverMethod1:
        method1();
        return true;
    case fmDoRecoverMethod3:
        method3();
        return true;
    case fmDoRecoverMethod4:
        // The one step here that can return false: it asks the user before it copies the whole
        // database.
        return method4();
    case fmDoRecoverMethod5:
        method5();
        return true;
    case fmDoRecoverMethod6:
        method6();
        return true;
    case fmScanBaseIDFile:
        scanBaseIDFile();
        return true;
    case fmScanIndexFile:
        scanIndexFile();
        return true;
    case fmCheckFreeSpace:
        checkFreeSpace();
        return true;
    case fmReplaceOldFiles:
        replaceOldFiles();
        return true;
    case fmScanCorrectedFile:
        scanCorrectedFile();
        return true;
    case fmGetBaseFilesData:
    case fmGetBaseFilesDataBase:
    case fmGetBaseFilesDataIndex:
    case fmGetBaseFilesDataBaseIndex:
    case fmGetBaseFilesDataBaseID:
    case fmGetBaseFilesDataCorrected:
    case fmGetBaseFilesDataAll:
        // The distance from the first code of this family is the mask itself: bit 1 data, 2 index,
        // 4 names, 8 the .c1 file. The codes must therefore stay in line with the bits.
        getBaseFilesData(code - fmGetBaseFilesData);
        return true;
    case fmNeededSpaceOnlyIndexTrue:
        d_.NeededSpaceOnlyIndex = true;
        return true;
    case fmNeededSpaceOnlyIndexFalse:
        d_.NeededSpaceOnlyIndex = false;
        return true;
    case fmNewIndexCall:
    case fmFullRebuildCall:
    case fmCutAndNewIndexCall:
        expandComposite(code, false); // its parts are not announced again
        // Pushed after the parts and so run before them. The scan fills the set of known base IDs,
        // which the automatic path has loaded by this point but a manual call has not.
        if (manual)
            pushFront({fmScanBaseIDFile});
        return true;
    default:
        return true; // 0, 2 and the codes that do nothing
    }
}

// ---- file facts ----------------------------------------------------------------------------

void TQBaseRecoverer::getBaseFilesData(int mask)
{
    log(msg(100));
    try {
        // The neighbours' names follow from the data file's name and are set on the full
        // measurement alone; partial ones, such as after a replacement, use the names already
        // there.
        if (mask == 15) {
            const int dir = CheckDir(d_.BaseFileName, 0, false);
            if (dir != 0)
                throw std::runtime_error((CheckDirErrStr(dir) + ' ' + d_.BaseFileName).toStdString());
            d_.IndexFileName = QBaseSiblingFileName(d_.BaseFileName, QStringLiteral(".i1"));
            d_.BaseIDFileName = QBaseSiblingFileName(d_.BaseFileName, QStringLiteral(".s1"));
            d_.CorrectedFileName = QBaseSiblingFileName(d_.BaseFileName, QStringLiteral(".c1"));
        }
        TCheckFileInfo fi;
        if (mask & 1) {
            // Another extension ends the check with a text for the user: the sibling names are
            // derived from this file, and a repair under wrong names could touch files that belong
            // to something else.
            if (QFileInfo(d_.BaseFileName).suffix().compare(QStringLiteral("q1"), Qt::CaseInsensitive) != 0
                || QFileInfo(d_.BaseFileName).fileName().indexOf('.') < 0)
                throw ECancelByRecovererException(
                    (msg(103) + QStringLiteral("\r\n\r\n") + d_.BaseFileName).toStdString());
            CheckFile(d_.BaseFileName, fi, false, 0, QBaseDataFileMax, QBaseDataFileMin);
            // A negative size counts as 0, so the divisions below give 0 days and no remainder.
            d_.BaseFileSize = std::max<int64_t>(fi.Size, 0);
            d_.BaseFileExist = fi.Exists;
            // A 0-byte data file is an empty database, not a damaged one.
            d_.BaseFileSizeTooSmall = fi.BelowMin && d_.BaseFileSize != 0;
            d_.BaseFileSizeTooLarge = fi.AboveMax;
            d_.BaseFileSizeTooLargeD5 = fi.Over2GB;
            // Division splits the size into whole records and a tail: three records and 10 more
            // bytes give BaseDayCount 3 and BaseRemainder 10. The quotient is held to the int
            // range before it is narrowed.
            d_.BaseDayCount = int(std::min<int64_t>(d_.BaseFileSize / QBaseRecordSize, INT32_MAX));
            d_.BaseRemainder = int(d_.BaseFileSize % QBaseRecordSize);
        }
        if (mask & 2) {
            CheckFile(d_.IndexFileName, fi, false, 0, QBaseIndexFileMax, QBaseIndexFileMin);
            d_.IndexFileSize = std::max<int64_t>(fi.Size, 0);
            d_.IndexFileExist = fi.Exists;
            // An empty index is right for an empty data file. This looks at BaseFileSize, so with
            // a mask that leaves out the data file the value from the last measurement counts.
            d_.IndexFileSizeTooSmall = fi.BelowMin && !(d_.IndexFileSize == 0 && d_.BaseFileSize == 0);
            d_.IndexFileSizeTooLarge = fi.AboveMax;
            d_.IndexFileSizeTooLargeD5 = fi.Over2GB;
            d_.IndexDayCount = int(std::min<int64_t>(d_.IndexFileSize / QBaseIndexEntrySize, INT32_MAX));
            d_.IndexRemainder = int(d_.IndexFileSize % QBaseIndexEntrySize);
        }
        if (mask & 4) {
            CheckFile(d_.BaseIDFileName, fi, false, 0, QBaseNameFileMax, QBaseNameFileMin);
            d_.BaseIDFileSize = std::max<int64_t>(fi.Size, 0);
            d_.BaseIDFileExist = fi.Exists;
            // Unlike for the data and index files, 0 bytes get no exception here.
            d_.BaseIDFileSizeTooSmall = fi.BelowMin;
            d_.BaseIDFileSizeTooLarge = fi.AboveMax;
            d_.BaseIDFileSizeTooLargeD5 = fi.Over2GB;
        }
        if (mask & 8) {
            CheckFile(d_.CorrectedFileName, fi, false, 0, QBaseCorrectedFileMax, QBaseCorrectedFileMin);
            d_.CorrectedFileSize = std::max<int64_t>(fi.Size, 0);
            d_.CorrectedFileExist = fi.Exists;
            d_.CorrectedFileSizeTooSmall = fi.BelowMin;
            d_.CorrectedFileSizeTooLarge = fi.AboveMax;
            d_.CorrectedFileSizeTooLargeD5 = fi.Over2GB;
        }
        log(msg(104) + QStringLiteral("\r\n") + dumpFiles(mask));
        log(msg(102));
    } catch (const ECancelByRecovererException& e) {
        // The text is already the message for the user, so it is logged without the "failed"
        // heading that other errors get.
        log(whatOf(e));
        throw;
    } catch (const std::exception& e) {
        log(msg(101) + QStringLiteral("\r\n") + whatOf(e) + QStringLiteral("\r\n\r\n"));
        throw;
    }
}

QString TQBaseRecoverer::dumpFiles(int mask) const
{
    QString s;
    if (mask & 1) {
        s += dumpLine(QStringLiteral("BaseFileName"), d_.BaseFileName);
        s += dumpLine(QStringLiteral("BaseFileSize"), d_.BaseFileSize);
        s += dumpLine(QStringLiteral("BaseDayCount"), d_.BaseDayCount);
        s += dumpLine(QStringLiteral("BaseRemainder"), d_.BaseRemainder);
        s += dumpLine(QStringLiteral("BaseFileExist"), d_.BaseFileExist);
        s += dumpLine(QStringLiteral("BaseFileSizeTooSmall"), d_.BaseFileSizeTooSmall);
        s += dumpLine(QStringLiteral("BaseFileSizeTooLarge"), d_.BaseFileSizeTooLarge);
        s += dumpLine(QStringLiteral("BaseFileSizeTooLargeD5"), d_.BaseFileSizeTooLargeD5);
    }
    if (mask & 2) {
        s += dumpLine(QStringLiteral("IndexFileName"), d_.IndexFileName);
        s += dumpLine(QStringLiteral("IndexFileSize"), d_.IndexFileSize);
        s += dumpLine(QStringLiteral("IndexDayCount"), d_.IndexDayCount);
        s += dumpLine(QStringLiteral("IndexRemainder"), d_.IndexRemainder);
        s += dumpLine(QStringLiteral("IndexFileExist"), d_.IndexFileExist);
        s += dumpLine(QStringLiteral("IndexFileSizeTooSmall"), d_.IndexFileSizeTooSmall);
        s += dumpLine(QStringLiteral("IndexFileSizeTooLarge"), d_.IndexFileSizeTooLarge);
        s += dumpLine(QStringLiteral("IndexFileSizeTooLargeD5"), d_.IndexFileSizeTooLargeD5);
    }
    if (mask & 4) {
        s += dumpLine(QStringLiteral("BaseIDFileName"), d_.BaseIDFileName);
        s += dumpLine(QStringLiteral("BaseIDFileSize"), d_.BaseIDFileSize);
        s += dumpLine(QStringLiteral("BaseIDFileExist"), d_.BaseIDFileExist);
        s += dumpLine(QStringLiteral("BaseIDFileSizeTooSmall"), d_.BaseIDFileSizeTooSmall);
        s += dumpLine(QStringLiteral("BaseIDFileSizeTooLarge"), d_.BaseIDFileSizeTooLarge);
        s += dumpLine(QStringLiteral("BaseIDFileSizeTooLargeD5"), d_.BaseIDFileSizeTooLargeD5);
    }
    if (mask & 8) {
        // These names are longer, up to 27 characters, so the column is 28 wide here to keep the
        // equal signs in line.
        s += dumpLine(QStringLiteral("CorrectedFileName"), d_.CorrectedFileName, 28);
        s += dumpLine(QStringLiteral("CorrectedFileSize"), d_.CorrectedFileSize, 28);
        s += dumpLine(QStringLiteral("CorrectedFileExist"), d_.CorrectedFileExist, 28);
        s += dumpLine(QStringLiteral("CorrectedFileSizeTooSmall"), d_.CorrectedFileSizeTooSmall, 28);
        s += dumpLine(QStringLiteral("CorrectedFileSizeTooLarge"), d_.CorrectedFileSizeTooLarge, 28);
        s += dumpLine(QStringLiteral("CorrectedFileSizeTooLargeD5"), d_.CorrectedFileSizeTooLargeD5, 28);
    }
    return s;
}

// ---- manual mode ---------------------------------------------------------------------------

void TQBaseRecoverer::checkForceMethod()
{
    try {
        // [Start] ForceMethod, written back so that the key is always there.
        TIniDocument doc;
        // A missing .s1 file gives an empty document, and the write-back below then creates the
        // file. The facts measured before still say that it did not exist, and the later steps
        // decide by those facts.
        if (QFileInfo::exists(d_.BaseIDFileName))
            doc = TIniDocument::Parse(readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax));
        bool ok = false;
        const QString raw = doc.Value(QStringLiteral("Start"), QStringLiteral("ForceMethod")).value_or(QString());
        int force = raw.toInt(&ok);
        if (!ok)
            force = 0;
        // A blank or missing value quietly counts as 0, but other text that is no number, or a
        // number without a step, is reported. At most 40 characters of it go into the log, since a
        // damaged file could hold a very long value.
        if (!QBaseIsForceMethod(force) || (!ok && !raw.trimmed().isEmpty())) {
            // A value no step has (a damaged byte, a typing error) would keep the database
            // closed at every start: it counts as 0, and 0 is written back, so it is said once.
            log(msg(217).arg(raw.trimmed().left(40)));
            force = 0;
        }
        d_.ForceMethod = force;
        // A missing key also differs from the number and is written. When the file already holds
        // the same text nothing is written, so a normal start leaves the file untouched.
        if (doc.Value(QStringLiteral("Start"), QStringLiteral("ForceMethod")) != QString::number(force)) {
            doc.Set(QStringLiteral("Start"), QStringLiteral("ForceMethod"), QString::number(force));
            writeSmallFile(d_.BaseIDFileName, doc.Serialize());
        }

        const QString script = QFileInfo(d_.BaseFileName).path() + '/' + ScriptFileName;
        const bool haveScript = CheckFileSimple(script, QBaseScriptMax, QBaseScriptMin) == 0;
        // A script in the database's folder takes precedence over a forced method, except when
        // ForceMethod says to ignore scripts. Ignoring the script without naming another method
        // leads to the automatic check.
        if (force == fmIgnoreScriptFile || !haveScript) {
            if (force != 0 && force != fmIgnoreScriptFile) {
                log(QStringLiteral(" *** Manual mode: *.s1 force method start.\r\n"));
                manual_ = true;
                manualRan_ = true;
                manualScript_ = false;
                // Pushed first so that it ends up behind the forced step. A value such as
                // fmNoCheck does nothing in runMethod, and the run then ends here as manual.
                queue_.push_front({stManualEnd, false});
                queue_.push_front({force, true});
            }
            return;
        }
        log(QStringLiteral(" *** Manual mode: script DBRScript.dbr processing start.\r\n"));
        const std::vector<int> codes = ParseDBRScript(readSmallFile(lang_, script, QBaseScriptMax));
        manual_ = true;
        manualRan_ = true;
        manualScript_ = true;
        queue_.push_front({stManualEnd, false});
        // Backwards again, so that the script's first line runs first and the closing step stays
        // last.
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            queue_.push_front({*it, true});
    } catch (const std::exception& e) {
        // Trouble with the script or the names file is no reason to leave the database unchecked:
        // the queue is emptied and, with manual_ false, stepStart queues the automatic steps.
        log(QStringLiteral("ERROR: CheckForceMethod: ") + whatOf(e));
        manual_ = false;
        queue_.clear();
    }
}

// ---- scans ---------------------------------------------------------------------------------

void TQBaseRecoverer::scanBaseIDFile()
{
    log(msg(120));
    try {
        // Set to empty before the file is read, so a failed read does not leave IDs from an
        // earlier scan.
        known_.reset();
        d_.BaseIDCount = 0;
        const TIniDocument doc = TIniDocument::Parse(readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax));
        for (const QString& key : doc.Keys(QStringLiteral("Main"))) {
            bool ok = false;
            const int id = key.trimmed().toInt(&ok);
            // Counts distinct base IDs within 1 to QBaseMaxBaseID; the bit test makes "7" and "07"
            // count once, and keys that are not numbers are passed over. The range test must come
            // before the bit is looked at.
            if (ok && id >= 1 && id <= QBaseMaxBaseID && !known_.test(size_t(id))) {
                known_.set(size_t(id));
                ++d_.BaseIDCount;
            }
        }
        log(msg(123) + QStringLiteral("\r\n") + dumpLine(QStringLiteral("BaseIDCount"), d_.BaseIDCount));
        log(msg(122));
    } catch (const std::exception& e) {
        log(msg(121) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

int TQBaseRecoverer::percentOfDays(int count) const
{
    if (count <= 0 || d_.BaseDayCount <= 0)
        return 0;
    // Widened before the multiplication, which would overflow an int from about 21.5 million days
    // on. The percent is cut down, not rounded: 5 of 300 days give 1.
    return int(int64_t(count) * 100 / d_.BaseDayCount);
}

void TQBaseRecoverer::scanIndexFile()
{
    log(msg(130));
    try {
        TRawFile data(d_.BaseFileName, O_RDONLY);
        TRawFile index(d_.IndexFileName, O_RDONLY);
        d_.AddrErrCount = d_.DataConformityErrCount = d_.AddrMultiplicityErrCount = 0;
        d_.IndexBaseID0Count = d_.IndexErrDataCount = d_.IndexWrongDaysCount = d_.IndexWrongDaysPart = 0;
        // Entries are judged as far as both files reach. A difference in length is not counted
        // here; stepAutoIndex compares the two day counts itself.
        const int64_t n = std::min(d_.BaseDayCount, d_.IndexDayCount);
        const int64_t dataSize = data.Size();

        // Every entry in its place is compared with its record's header: the verdict depends on
        // the files alone. The headers of a chunk are read together (one system call for many
        // where the kernel allows it, in a few lanes side by side on a machine that has the
        // processors: a million headers scattered over a large file are a million waits on
        // memory).
        constexpr int64_t chunk = 65536;
        // The buffers are made once for the largest chunk and used again, the last chunk filling
        // just part of them.
        std::vector<uint8_t> buf(size_t(chunk * QBaseIndexEntrySize));
        std::vector<uint8_t> heads(static_cast<size_t>(chunk * QBaseHeaderSize));
        std::vector<int64_t> offsets(static_cast<size_t>(chunk));
        std::vector<int32_t> got(static_cast<size_t>(chunk));
        std::vector<RdbIndexEntry> toCompare(static_cast<size_t>(chunk));
        TScatterReader reader(data.Fd(), QBaseHeaderSize, 1024, true, TScatterReader::MachineLanes());
        for (int64_t first = 0; first < n; first += chunk) {
            // Asked once per chunk, so a cancel takes effect after at most 65536 entries.
            if (host_.Cancelled())
                throw ECancelByUserException(msg(131).toStdString());
            const int64_t count = std::min(chunk, n - first);
            if (!index.ReadAll(buf.data(), count * QBaseIndexEntrySize, first * QBaseIndexEntrySize))
                throw std::runtime_error(
                    (ownText(lang_, "файл прочитан не полностью: ", "short read ") + d_.IndexFileName).toStdString());
            size_t reads = 0;
            for (int64_t i = 0; i < count; ++i) {
                const int64_t c = first + i;
                const RdbIndexEntry e = DecodeIndexEntry(buf.data() + i * QBaseIndexEntrySize);
                const int64_t place = c * QBaseRecordSize;
                // Entry c must point into its own record, from c × record size up to the last byte
                // before the next one. An entry that points elsewhere is counted once here and not
                // looked at further, as its header would be compared with the wrong record.
                if (e.Addr < place || e.Addr > place + QBaseRecordSize - 1 || e.Addr > d_.BaseFileSize) {
                    ++d_.AddrErrCount;
                    continue;
                }
                // Valid (a base ID without a name counts: it is named once its record agrees).
                if (CheckDayHeader(e.Day)) {
                    // A header that would run past the end of the data file cannot be read and
                    // counts as a mismatch at once.
                    if (e.Addr + QBaseHeaderSize > dataSize) {
                        ++d_.DataConformityErrCount;
                    } else {
                        // offsets and toCompare are filled without gaps and share the index reads,
                        // not i, so that answer r of the reader belongs to entry r of toCompare.
                        offsets[reads] = e.Addr;
                        toCompare[reads] = e;
                        ++reads;
                    }
                    // Inside the right record but not at its start, for example at 2R + 5 for
                    // entry 2. A single one of these leads to the full rebuild.
                    if (e.Addr != place)
                        ++d_.AddrMultiplicityErrCount;
                } else if (e.Day.BaseID != 0) {
                    // A base ID of 0 marks a dead day and is expected after earlier repairs; a
                    // nonzero ID with an invalid header is damage. The two are counted apart
                    // because a single damaged entry asks for a new index while dead days may pile
                    // up to a limit.
                    ++d_.IndexErrDataCount;
                } else {
                    ++d_.IndexBaseID0Count;
                }
            }
            reader.Read(offsets.data(), reads, QBaseHeaderSize, heads.data(), got.data());
            for (size_t r = 0; r < reads; ++r) {
                // The reader reports a failure per header as a negative error number. Such an
                // error ends the scan, whereas a short read below is merely a mismatch.
                if (got[r] < 0)
                    fail(QStringLiteral("read"), d_.BaseFileName, -got[r]);
                if (got[r] != QBaseHeaderSize
                    || !SameDayHeader(DecodeDayHeader(heads.data() + r * QBaseHeaderSize), toCompare[r].Day))
                    ++d_.DataConformityErrCount; // the repair reads the record's base ID itself
                else
                    acceptHeader(toCompare[r].Day);
            }
        }
        // Dead and damaged days together are what the limits in stepAutoIndex are held against.
        d_.IndexWrongDaysCount = d_.IndexBaseID0Count + d_.IndexErrDataCount;
        d_.IndexWrongDaysPart = percentOfDays(d_.IndexWrongDaysCount);
        log(msg(133) + QStringLiteral("\r\n") + dumpIndex());
        // After a scan without an exception the IDs found in agreeing headers but absent from the
        // .s1 file get their names. This can rewrite the file, so even a scan may end in a repair.
        adoptUnnamed();
        log(msg(132));
    } catch (const std::exception& e) {
        log(msg(131) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

bool TQBaseRecoverer::acceptHeader(const RdbDay& day)
{
    // A header passes at once when checkHeader takes it. One that fails there but is valid in
    // itself is still accepted, and its base ID is remembered for adoptUnnamed, so a lost name
    // does not cost the days stored under it. Calling this has that side effect: do not use it on
    // a header that may yet be rejected.
    if (checkHeader(day))
        return true;
    if (!CheckDayHeader(day))
        return false;
    unnamed_.insert(day.BaseID);
    return true;
}

void TQBaseRecoverer::rebuildNames()
{
    log(msg(216));
    TIniDocument old;
    // A file too large or unreadable is no obstacle: the salvage is then empty and the names come
    // from copies or become "#<number>".
    try {
        if (QFileInfo::exists(d_.BaseIDFileName))
            old = TIniDocument::Parse(readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax));
    } catch (const std::exception& e) {
        log(d_.BaseIDFileName + QStringLiteral(": ") + whatOf(e));
    }
    // Taken while the old file is still in its place; the backup that follows moves it away.
    salvaged_ = QBaseNamesOf(old);
    if (QFileInfo::exists(d_.BaseIDFileName))
        backupFile(d_.BaseIDFileName, true);
    namesKept_ = true; // the new file is no damaged one
    // A new file with the settings the old one held; the names follow from the records.
    TIniDocument doc;
    // These settings are carried over because the new file replaces the old one whole; a lost
    // ForceMethod or Check value would change how the next start behaves.
    for (const QString& key : {QStringLiteral("Check"), QStringLiteral("ForceMethod")}) {
        const std::optional<QString> v = old.Value(QStringLiteral("Start"), key);
        if (v)
            doc.Set(QStringLiteral("Start"), key, *v);
    }
    if (!doc.Value(QStringLiteral("Start"), QStringLiteral("ForceMethod")))
        doc.Set(QStringLiteral("Start"), QStringLiteral("ForceMethod"), QStringLiteral("0"));
    writeSmallFile(d_.BaseIDFileName, doc.Serialize());
    // The facts are corrected by hand to match the file just written, so method 1 or a later step
    // does not take the names file for missing or damaged.
    d_.BaseIDFileExist = true;
    d_.BaseIDFileSize = GetFileSize64(d_.BaseIDFileName);
    d_.BaseIDFileSizeTooSmall = d_.BaseIDFileSizeTooLarge = d_.BaseIDFileSizeTooLargeD5 = false;
    // No ID is known now. Each valid record header met from here on adds its ID to unnamed_, and
    // adoptUnnamed fills the file at the end of that pass.
    known_.reset();
    d_.BaseIDCount = 0;
    repaired_ = true;
    host_.Warn(msg(216));
}

// Gives a name to each base ID that valid headers use but the .s1 file lacks, and writes the file
// once for all of them. The scan and both rebuilds call it at their end, when the set is complete.
void TQBaseRecoverer::adoptUnnamed()
{
    if (unnamed_.empty())
        return;
    QByteArray before;
    if (QFileInfo::exists(d_.BaseIDFileName))
        before = readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax);
    TIniDocument doc = TIniDocument::Parse(before);
    QMap<int, QString> carried = QBaseReadNames(before).Names;
    const std::vector<TQBaseNameSource> sources = QBaseNameSources(d_.BaseFileName);
    // Keeps four things in step: the document to be written, the names in use, the known IDs and
    // their count. Later choices look at carried, so a name given here is not given again to
    // another ID.
    auto give = [&](int id, const QString& name) {
        doc.Set(QStringLiteral("Main"), QString::number(id), name);
        carried.insert(id, name);
        known_.set(size_t(id));
        ++d_.BaseIDCount;
    };
    std::set<int> left = unnamed_;
    TQBaseNameChoices choices;
    if (symbolNames_) {
        // The names the damaged file still held count first, then the copies; only a symbol of
        // the list that no other base ID carries is given.
        std::vector<TQBaseNameSource> all{{QFileInfo(d_.BaseIDFileName).fileName(), salvaged_}};
        all.insert(all.end(), sources.begin(), sources.end());
        std::map<int, QString> wanted;
        for (const int id : unnamed_)
            wanted.emplace(id, QString());
        // All unnamed IDs are wanted with an empty damaged name. The chosen ones leave the set and
        // the rest fall through to the looser rule below.
        choices = QBaseChooseNames(carried, wanted, all, [this](const QString& n) { return listed(n); });
        for (const TQBaseNameChoice& c : choices.Chosen) {
            give(c.BaseID, c.Name);
            left.erase(c.BaseID);
        }
    }
    // The rest as before: the name the damaged file still held, the newest earlier version's,
    // else "#<base ID>"; a name that another base ID carries is not given a second time.
    std::vector<QMap<int, QString>> docs{salvaged_};
    for (const TQBaseNameSource& src : sources)
        docs.push_back(src.Names);
    QStringList lines;
    for (const int id : left) {
        const QString key = QString::number(id);
        QString name;
        // Sources are tried in order until one gives a name that no other ID has. If ID 12 was
        // called AAA in the salvage but ID 3 carries AAA now, the next source is asked, and
        // without one the result is "#12". Clearing the name also ends the inner search.
        for (const QMap<int, QString>& b : docs) {
            name = b.value(id);
            for (auto it = carried.cbegin(); !name.isEmpty() && it != carried.cend(); ++it)
                if (it.key() != id && it.value() == name)
                    name.clear();
            if (!name.isEmpty())
                break;
        }
        if (name.isEmpty())
            name = QStringLiteral("#") + key;
        give(id, name);
        lines << key + '=' + name;
    }
    // The current file is kept first when names from the list or copies are about to go in; this
    // has to come before the write.
    if (!choices.Chosen.empty())
        keepDamagedNames();
    writeSmallFile(d_.BaseIDFileName, doc.Serialize());
    // Emptied after the write has succeeded, so a failed write leaves the IDs waiting.
    unnamed_.clear();
    repaired_ = true;
    logNameChoices(choices);
    if (!lines.isEmpty()) {
        adopted_ << lines;
        log(msg(208) + QStringLiteral("\r\n  ") + lines.join(QStringLiteral("\r\n  ")));
    }
}

void TQBaseRecoverer::restoreNames()
{
    // A name that cannot be taken back is no reason to end the check: the names stay as they are.
    try {
        restoreNamesFromCopies();
    } catch (const std::exception& e) {
        log(msg(220) + QStringLiteral("\r\n  ") + d_.BaseIDFileName + QStringLiteral(": ") + whatOf(e));
    }
}

void TQBaseRecoverer::restoreNamesFromCopies()
{
    if (!QFileInfo::exists(d_.BaseIDFileName))
        return;
    // Names and document are both made from this one reading, so what is judged and what is
    // changed are the same text.
    const QByteArray bytes = readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax);
    const TQBaseNamesText text = QBaseReadNames(bytes);
    // A name is up for replacement when its bytes could not be read as text, or when a symbol list
    // was given and does not contain it. Without a list just the unreadable ones count, since
    // there is nothing to compare the others with.
    std::map<int, QString> wanted;
    for (auto it = text.Names.cbegin(); it != text.Names.cend(); ++it)
        if (text.Unreadable.contains(it.key()) || (symbolNames_ && !listed(it.value())))
            wanted.emplace(it.key(), it.value());
    if (wanted.empty())
        return;
    const TQBaseNameChoices choices = QBaseChooseNames(
        text.Names, wanted, QBaseNameSources(d_.BaseFileName), [this](const QString& n) { return givable(n); });
    // The file is touched when at least one name was found. The refusals are logged either way, so
    // the user can see why a damaged name stayed.
    if (!choices.Chosen.empty()) {
        keepDamagedNames();
        TIniDocument doc = TIniDocument::Parse(bytes);
        for (const TQBaseNameChoice& c : choices.Chosen)
            doc.Set(QStringLiteral("Main"), QString::number(c.BaseID), c.Name);
        writeSmallFile(d_.BaseIDFileName, doc.Serialize());
        d_.BaseIDFileSize = GetFileSize64(d_.BaseIDFileName);
        repaired_ = true;
    }
    logNameChoices(choices);
}

void TQBaseRecoverer::keepDamagedNames()
{
    // One backup per check is enough: namesKept_ is set by the first try, and by rebuildNames,
    // which has moved the damaged file away already. A second backup would hold a half-repaired
    // file.
    if (namesKept_ || !QFileInfo::exists(d_.BaseIDFileName))
        return;
    namesKept_ = true;
    const QString bak = freeBackupName(d_.BaseIDFileName);
    const bool ok = !bak.isEmpty()
        && (::link(QFile::encodeName(d_.BaseIDFileName).constData(), QFile::encodeName(bak).constData()) == 0
            || QFile::copy(d_.BaseIDFileName, bak));
    if (ok)
        backups_ << bak;
    log(msg(200) + QStringLiteral("\r\n") + d_.BaseIDFileName + QStringLiteral("\r\n")
        + (ok ? msg(206) + bak : CreateBakFileErrStr(8)));
}

void TQBaseRecoverer::logNameChoices(const TQBaseNameChoices& choices)
{
    if (!choices.Chosen.empty()) {
        QString text = msg(218);
        for (const TQBaseNameChoice& c : choices.Chosen) {
            const QString damaged = c.Damaged.isEmpty() ? QStringLiteral("—") : QBaseNameForLog(c.Damaged);
            // The three texts go in with one call, which replaces them in a single pass; a "%" and
            // digit inside a name is then not taken for a placeholder of the next value.
            text += QStringLiteral("\r\n  ") + msg(219).arg(c.BaseID).arg(damaged, c.Name, c.From);
            restored_ << QString::number(c.BaseID) + '=' + c.Name;
        }
        log(text);
    }
    if (!choices.Refused.empty() || !choices.Foreign.isEmpty()) {
        QString text = msg(220);
        for (const TQBaseNameRefusal& r : choices.Refused) {
            const TQBaseNameChoice& c = r.Candidate;
            // CarriedBy tells the two refusals apart: a number is the ID that has this name
            // already, 0 means that another ID would get the same name and neither does.
            text += QStringLiteral("\r\n  ")
                + (r.CarriedBy != 0 ? msg(221).arg(c.BaseID).arg(c.Name, c.From).arg(r.CarriedBy)
                                    : msg(222).arg(c.BaseID).arg(c.Name, c.From));
        }
        for (const QString& f : choices.Foreign)
            text += QStringLiteral("\r\n  ") + msg(223) + f;
        log(text);
    }
}

void TQBaseRecoverer::keepNamesCopy()
{
    // Runs inside finish, so an exception must not get out: the result of the check would be lost
    // over a mere copy. Failures are logged, and a copy that needed no writing is not mentioned.
    try {
        QString error;
        switch (QBaseKeepNamesCopy(
            d_.BaseFileName, [this](const QString& n) { return listed(n); }, &error)) {
        case TQBaseNamesCopy::Written:
            log(msg(224) + QStringLiteral("\r\n") + QBaseNamesCopyFileName(d_.BaseFileName));
            break;
        case TQBaseNamesCopy::Failed:
            log(msg(225) + QStringLiteral("\r\n") + error);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        log(msg(225) + QStringLiteral("\r\n") + whatOf(e));
    }
}

void TQBaseRecoverer::refreshCorrectedSizes()
{
    // The .c1 header records the sizes of the data and index files. After a cut or a replacement
    // those sizes are wrong, and the next scan would report a conformity error and replace the
    // file with an empty one; writing the new sizes keeps its blocks.
    try {
        if (!QFileInfo::exists(d_.CorrectedFileName))
            return;
        QByteArray c = readSmallFile(lang_, d_.CorrectedFileName, QBaseCorrectedFileMax);
        if (c.size() < QBaseCorrectedHeaderSize)
            return;
        auto* bytes = reinterpret_cast<uint8_t*>(c.data());
        TCorrectedHeader h = DecodeCorrectedHeader(bytes);
        // The same bounds as in the scan, with the file size as the cross-check: header plus
        // SpikeCount blocks must give exactly the bytes read. The count is widened first so that
        // the product cannot overflow.
        if (h.Version < 1 || h.Version > 1024 || h.SpikeCount < 0 || h.SpikeCount > QBaseMaxSpikeCount
            || QBaseCorrectedHeaderSize + int64_t(h.SpikeCount) * QBaseBlockDataSize != c.size())
            return; // a damaged file is the scan's to judge
        h.BaseFileSize = std::max<int64_t>(0, GetFileSize64(d_.BaseFileName));
        h.IndexFileSize = std::max<int64_t>(0, GetFileSize64(d_.IndexFileName));
        EncodeCorrectedHeader(h, bytes);
        writeSmallFile(d_.CorrectedFileName, c);
    } catch (const std::exception& e) {
        // Logged and not passed on: by now the database files have been changed, and this must not
        // turn that repair into a failure.
        log(d_.CorrectedFileName + QStringLiteral(": ") + whatOf(e));
    }
}

void TQBaseRecoverer::reportSummary()
{
    // A check that changed nothing reports nothing. Otherwise one text goes both to the log and to
    // the host, with the optional parts added just when they have something to say.
    if (!repaired_)
        return;
    QString text
        = msg(210).arg(keptDays_ >= 0 ? keptDays_ : d_.BaseDayCount - droppedDays_).arg(droppedDays_).arg(droppedBars_);
    if (restoredHeaders_ > 0)
        text += msg(213) + QString::number(restoredHeaders_);
    if (decidedHeaders_ > 0)
        text += msg(215) + QString::number(decidedHeaders_);
    if (!restored_.isEmpty())
        text += msg(226) + restored_.join(QStringLiteral(", "));
    if (!adopted_.isEmpty())
        text += msg(211) + adopted_.join(QStringLiteral(", "));
    if (!backups_.isEmpty()) {
        QStringList names;
        for (const QString& b : backups_)
            names << QFileInfo(b).fileName();
        text += msg(212) + names.join(QStringLiteral(", "));
    }
    log(text);
    host_.Summary(text);
}

QString TQBaseRecoverer::dumpIndex() const
{
    return dumpLine(QStringLiteral("AddrErrCount"), d_.AddrErrCount)
        + dumpLine(QStringLiteral("DataConformityErrCount"), d_.DataConformityErrCount)
        + dumpLine(QStringLiteral("AddrMultiplicityErrCount"), d_.AddrMultiplicityErrCount)
        + dumpLine(QStringLiteral("IndexBaseID0Count"), d_.IndexBaseID0Count)
        + dumpLine(QStringLiteral("IndexErrDataCount"), d_.IndexErrDataCount)
        + dumpLine(QStringLiteral("IndexWrongDaysCount"), d_.IndexWrongDaysCount)
        + dumpLine(QStringLiteral("IndexWrongDaysPart"), QString::number(d_.IndexWrongDaysPart) + '%');
}

void TQBaseRecoverer::scanCorrectedFile()
{
    log(msg(170));
    try {
        // Flags are set back first because the file can be scanned more than once in a run, for
        // instance by a script.
        d_.CorrectedVersionErr = d_.CorrectedCountErr = d_.CorrectedSizeErr = false;
        d_.CorrectedSumErr = d_.CorrectedConformityErr = false;
        d_.CorrectedErrDataCount = 0;
        TRawFile f(d_.CorrectedFileName, O_RDONLY);
        const int64_t size = f.Size();
        uint8_t head[QBaseCorrectedHeaderSize];
        // A file shorter than its header is a size error; nothing else about it can be judged.
        if (size < QBaseCorrectedHeaderSize || !f.ReadAll(head, QBaseCorrectedHeaderSize, 0)) {
            d_.CorrectedSizeErr = true;
        } else {
            const TCorrectedHeader h = DecodeCorrectedHeader(head);
            d_.CorrectedVersionErr = h.Version < 1 || h.Version > 1024;
            d_.CorrectedCountErr = h.SpikeCount < 0 || h.SpikeCount > QBaseMaxSpikeCount;
            // The count must be plausible before it is used for a size: with 3 blocks the file
            // must have header + 3 × block bytes. A bad count therefore leaves the size flag
            // false, and the count flag alone condemns the file.
            d_.CorrectedSizeErr
                = !d_.CorrectedCountErr && QBaseCorrectedHeaderSize + QBaseBlockDataSize * h.SpikeCount != size;
            if (!d_.CorrectedVersionErr && !d_.CorrectedCountErr && !d_.CorrectedSizeErr) {
                std::vector<uint8_t> blocks(size_t(h.SpikeCount * QBaseBlockDataSize));
                if (!f.ReadAll(blocks.data(), int64_t(blocks.size()), QBaseCorrectedHeaderSize))
                    throw std::runtime_error(
                        (ownText(lang_, "файл прочитан не полностью: ", "short read ") + d_.CorrectedFileName)
                            .toStdString());
                // The header stores a checksum, the sum of Day + Kind over the blocks. Invalid
                // blocks are counted and not added, so their loss usually shows in the sum as
                // well.
                int64_t sum = 0;
                for (int i = 0; i < h.SpikeCount; ++i) {
                    const TBlockData b = DecodeBlockData(blocks.data() + size_t(i) * QBaseBlockDataSize);
                    if (CheckBlockData(b))
                        sum += b.Day + b.Kind;
                    else
                        ++d_.CorrectedErrDataCount;
                }
                d_.CorrectedSumErr = sum != h.SpikeSum;
                // The default header (no block, no sizes), as the check writes it, claims
                // nothing: it is sound until the store's next save records the sizes.
                const bool fresh = h.SpikeCount == 0 && h.BaseFileSize == 0 && h.IndexFileSize == 0;
                d_.CorrectedConformityErr = !fresh
                    && (h.BaseFileSize != GetFileSize64(d_.BaseFileName)
                        || h.IndexFileSize != GetFileSize64(d_.IndexFileName));
            }
        }
        log(msg(173) + QStringLiteral("\r\n") + dumpCorrected());
        log(msg(172));
    } catch (const std::exception& e) {
        log(msg(171) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

QString TQBaseRecoverer::dumpCorrected() const
{
    return dumpLine(QStringLiteral("CorrectedVersionErr"), d_.CorrectedVersionErr, 28)
        + dumpLine(QStringLiteral("CorrectedCountErr"), d_.CorrectedCountErr, 28)
        + dumpLine(QStringLiteral("CorrectedSizeErr"), d_.CorrectedSizeErr, 28)
        + dumpLine(QStringLiteral("CorrectedErrDataCount"), d_.CorrectedErrDataCount, 28)
        + dumpLine(QStringLiteral("CorrectedSumErr"), d_.CorrectedSumErr, 28)
        + dumpLine(QStringLiteral("CorrectedConformityErr"), d_.CorrectedConformityErr, 28);
}

// ---- free space ----------------------------------------------------------------------------

namespace {
struct TOldBackup {
    QString Path;
    int64_t Size = 0;
    qint64 Time = 0;
    // 1 for a plain ".bak", n for ".bak.<n>"; it decides between backups of equal age.
    int Number = 1;
};

/// The backups of database files in a folder ("<name>.?1.bak", "<name>.?1.bak.<n>") that may be
/// removed to make room, oldest first: every one but the newest of each file. Age is the time
/// of the last write (a backup keeps its file's), then the number.
std::vector<TOldBackup> removableBackups(const QString& folder)
{
    QHash<QString, std::vector<TOldBackup>> byFile;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& fi : files) {
        // A link is passed over: removing it would free no space, and the size read through it
        // belongs to another file.
        if (fi.isSymLink())
            continue;
        const QString name = fi.fileName();
        // The last ".bak" counts, so that a database whose own name contains ".bak" is still split
        // at the right point.
        const int at = name.lastIndexOf(QLatin1String(".bak"), -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        TOldBackup b;
        const QString tail = name.mid(at + 4);
        if (!tail.isEmpty()) {
            bool ok = false;
            b.Number = tail.mid(1).toInt(&ok);
            // The number must be written as the backup routine writes it: a dot and a plain number
            // from 2 up. ".bak.2" passes; ".bak.02", ".bak.1" and ".bak2" do not and are left
            // alone as foreign files.
            if (tail[0] != u'.' || !ok || b.Number < 2 || tail.mid(1) != QString::number(b.Number))
                continue;
        }
        const QString base = name.left(at);
        // "*.?1": the database file's extension is one character and a "1".
        if (base.size() < 4 || base[base.size() - 3] != u'.' || base[base.size() - 1] != u'1')
            continue;
        b.Path = fi.absoluteFilePath();
        b.Size = fi.size();
        b.Time = fi.lastModified().toMSecsSinceEpoch();
        // Grouped by the lowered name, so the newest backup is found per database file and not per
        // spelling.
        byFile[base.toLower()].push_back(b);
    }
    auto older = [](const TOldBackup& a, const TOldBackup& b) {
        return a.Time != b.Time ? a.Time < b.Time : a.Number < b.Number;
    };
    std::vector<TOldBackup> out;
    for (auto& list : byFile) {
        std::sort(list.begin(), list.end(), older);
        // Leaves out the last and newest of each group. With "a.q1.bak", "a.q1.bak.2" and
        // "a.q1.bak.3" written in that order, the first two are offered. A group has at least one
        // member, so end() - 1 is valid.
        out.insert(out.end(), list.begin(), list.end() - 1);
    }
    // Sorted again over all files, since the groups were added one behind the other in the hash's
    // order.
    std::sort(out.begin(), out.end(), older);
    return out;
}

int64_t backupsSize(const std::vector<TOldBackup>& list)
{
    int64_t total = 0;
    for (const TOldBackup& b : list)
        total += b.Size;
    return total;
}
} // namespace

// Fills the facts of one candidate folder for the temporary files. ofs, 100 for the database's
// folder and 200 for the temporary one, later forms the variant code.
void TQBaseRecoverer::measureDrive(TDriveFreeSpace& place, const QString& folder, int ofs)
{
    place = TDriveFreeSpace();
    place.TmpPathName = IncludeTrailingBackSlashCheck(folder);
    place.fsDriveOfs = ofs;
    place.FreeSpaceSize = host_.FreeSpace().FreeBytes(place.TmpPathName);
    // What could be won back: the backups that may go and temporary files left by an earlier run,
    // both counted in this folder alone.
    place.FileSizeOld = backupsSize(removableBackups(place.TmpPathName))
        + GetFilesSizeByMask(place.TmpPathName, QStringLiteral("*.?1.tmp"), false);
    // A folder in memory has no room for a rebuild.
    const bool usable = place.FreeSpaceSize >= 0 && !(ofs == 200 && host_.FreeSpace().InMemory(place.TmpPathName));
    // Both tests ask for more than the needed space, not just as much. The second adds what
    // deleting would free, so it is true whenever the first is. A negative free size means that
    // the place cannot be used at all.
    place.FreeSpaceOK = usable && d_.NeededSpace < place.FreeSpaceSize;
    place.FreeSpaceNoOldOK = usable && d_.NeededSpace < place.FreeSpaceSize + place.FileSizeOld;
}

void TQBaseRecoverer::checkFreeSpace()
{
    log(msg(140));
    try {
        // A fifth is added to the estimate. For the index alone it is day count × entry size,
        // taken from the data file since the old index may be missing or wrong; for a full rebuild
        // it is the size of both files now.
        const double need = d_.NeededSpaceOnlyIndex ? 1.2 * double(int64_t(d_.BaseDayCount) * QBaseIndexEntrySize)
                                                    : 1.2 * double(d_.BaseFileSize + d_.IndexFileSize);
        d_.NeededSpace = std::min<int64_t>(int64_t(need), 128995948906LL);
        const QString baseFolder = QFileInfo(d_.BaseFileName).path();
        const QString tmpFolder = host_.FreeSpace().TempFolder();
        measureDrive(d_.MVDriveFreeSpace, baseFolder, 100);
        d_.BaseAndTempOnSameDrive = host_.FreeSpace().SameDrive(baseFolder, tmpFolder);
        // On one drive the second measurement would count the same space twice, so the database's
        // folder stands for both.
        if (d_.BaseAndTempOnSameDrive)
            d_.TmpDriveFreeSpace = d_.MVDriveFreeSpace;
        else
            measureDrive(d_.TmpDriveFreeSpace, tmpFolder, 200);
        const TDriveFreeSpace& mv = d_.MVDriveFreeSpace;
        const TDriveFreeSpace& tmp = d_.TmpDriveFreeSpace;

        // Ends the check with a text that names the space needed and what is free; it throws, so
        // nothing after a call to it runs. It is also used when a deletion that was counted on has
        // failed.
        auto notEnough = [&]() {
            d_.FreeSpaceVariant = fsNoOne;
            QString text = msg(144) + ' ' + SizeToStr(d_.NeededSpace);
            if (mv.FreeSpaceSize >= 0)
                text += QStringLiteral("\r\n") + msg(145) + host_.FreeSpace().DriveName(mv.TmpPathName) + ' '
                    + SizeToStr(mv.FreeSpaceSize);
            if (!d_.BaseAndTempOnSameDrive && tmp.FreeSpaceSize >= 0)
                text += QStringLiteral("\r\n") + msg(145) + host_.FreeSpace().DriveName(tmp.TmpPathName) + ' '
                    + SizeToStr(tmp.FreeSpaceSize);
            log(text);
            throw ECancelByRecovererException(text.toStdString());
        };
        if (!mv.FreeSpaceNoOldOK && !tmp.FreeSpaceNoOldOK)
            notEnough();
        // Room without deleting wins, the database's drive first. If neither has that, the
        // database's drive is taken just when the temporary one is no option even after deleting.
        // With one shared drive both references hold equal facts and the choice makes no
        // difference.
        const bool chooseMV = mv.FreeSpaceOK || (mv.FreeSpaceNoOldOK && !tmp.FreeSpaceOK && !tmp.FreeSpaceNoOldOK);
        const TDriveFreeSpace& place = chooseMV ? mv : tmp;
        // These two names are what method 3, method 4 and the replacement work with; the rebuilds
        // refuse to start while they are empty.
        d_.BaseFileNameTmp = place.TmpPathName + QFileInfo(d_.BaseFileName).fileName() + QStringLiteral(".tmp");
        d_.IndexFileNameTmp = place.TmpPathName + QFileInfo(d_.IndexFileName).fileName() + QStringLiteral(".tmp");
        if (place.FreeSpaceOK) {
            // 101 or 201 for room as it is, 102 or 202 when old files have to go first.
            d_.FreeSpaceVariant = place.fsDriveOfs + 1;
        } else {
            d_.FreeSpaceVariant = place.fsDriveOfs + 2;
            int64_t total = 0;
            // Old backups go oldest first until the temporaries' room and theirs is enough; the
            // newest backup of each file stays.
            int64_t room
                = place.FreeSpaceSize + GetFilesSizeByMask(place.TmpPathName, QStringLiteral("*.?1.tmp"), false);
            int bak = 0;
            QString removed;
            // Example: 120 needed, 50 free and 20 in old temporary files make 70. Backups of 30
            // and 40 go, giving 100 and then 140, and a third of 50 stays. The temporary files are
            // counted in from the start because they are deleted below in any case.
            for (const TOldBackup& b : removableBackups(place.TmpPathName)) {
                if (d_.NeededSpace < room)
                    break;
                const int code = DeleteFileCheck(b.Path, false);
                if (code != 0) {
                    // One failed deletion stops the loop: the room counted on is not coming, and
                    // further backups are not given up for nothing.
                    bak = code;
                    removed += QStringLiteral("\r\n") + b.Path + QStringLiteral("\r\n") + DeleteFileCheckErrStr(code);
                    break;
                }
                removed += QStringLiteral("\r\n") + b.Path;
                room += b.Size;
            }
            log(msg(201) + ' ' + place.TmpPathName + QStringLiteral("*.?1.bak ") + removed + QStringLiteral("\r\n")
                + (bak == 0 ? FileMaskOperationsErrStr(0) : QString()));
            const int tmpDel = FileMaskOperations(place.TmpPathName, QStringLiteral("*.?1.tmp"), 1, false, total);
            log(msg(202) + ' ' + place.TmpPathName + QStringLiteral("*.?1.tmp ") + QStringLiteral("\r\n")
                + FileMaskOperationsErrStr(tmpDel));
            if (bak != 0 || tmpDel != 0)
                notEnough();
        }
        log(msg(143) + QStringLiteral("\r\n") + dumpFreeSpace());
        log(msg(142));
    } catch (const ECancelByRecovererException&) {
        // The text was logged where it was made, so it passes through without a second entry.
        throw;
    } catch (const std::exception& e) {
        log(msg(141) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

QString TQBaseRecoverer::dumpFreeSpace() const
{
    auto place = [](const TDriveFreeSpace& p) {
        const QString in = QStringLiteral("  ");
        return dumpLine(QStringLiteral("TmpPathName"), p.TmpPathName, 25, in)
            + dumpLine(QStringLiteral("FreeSpaceSize"), p.FreeSpaceSize, 25, in)
            + dumpLine(QStringLiteral("FileSizeOld"), p.FileSizeOld, 25, in)
            + dumpLine(QStringLiteral("FreeSpaceOK"), p.FreeSpaceOK, 25, in)
            + dumpLine(QStringLiteral("FreeSpaceNoOldOK"), p.FreeSpaceNoOldOK, 25, in)
            + dumpLine(QStringLiteral("fsDriveOfs"), p.fsDriveOfs, 25, in);
    };
    return dumpLine(QStringLiteral("NeededSpace"), d_.NeededSpace)
        + dumpLine(QStringLiteral("NeededSpaceOnlyIndex"), d_.NeededSpaceOnlyIndex)
        + dumpLine(QStringLiteral("BaseAndTempOnSameDrive"), d_.BaseAndTempOnSameDrive)
        + dumpLine(QStringLiteral("FreeSpaceVariant"), FreeSpaceVariantName(d_.FreeSpaceVariant))
        + dumpLine(QStringLiteral("BaseFileNameTmp"), d_.BaseFileNameTmp)
        + dumpLine(QStringLiteral("IndexFileNameTmp"), d_.IndexFileNameTmp) + QStringLiteral("MVDriveFreeSpace: \r\n")
        + place(d_.MVDriveFreeSpace) + QStringLiteral("TmpDriveFreeSpace: \r\n") + place(d_.TmpDriveFreeSpace);
}

// ---- backups -------------------------------------------------------------------------------

/// Renames a file to its first free backup name ("<name>.bak", "<name>.bak.2", ...), so that
/// no backup is ever replaced; a file that holds nothing (0 bytes, a .c1 file of no block) is
/// deleted instead. Something other than a file standing at "<name>.bak" makes the backup fail.
/// Logs what was really done; returns the result code (CreateBakFile's, or DeleteFileCheck's).
int TQBaseRecoverer::backupFile(const QString& name, bool logIt)
{
    const int64_t size = GetFileSize64(name);
    // A .c1 file no longer than its header has no blocks, so deleting it loses nothing and spares
    // a backup number.
    const bool empty = size == 0 || (name == d_.CorrectedFileName && size <= QBaseCorrectedHeaderSize);
    if (empty) {
        const int code = DeleteFileCheck(name, false);
        if (logIt)
            log(msg(200) + QStringLiteral("\r\n") + name + QStringLiteral("\r\n")
                + (code == 0 ? msg(207) : DeleteFileCheckErrStr(code)));
        return code;
    }
    const QString bak = freeBackupName(name);
    int code = 8;
    // An empty name means no free backup name was found; the code then stays 8, the same as for a
    // failed move.
    if (!bak.isEmpty())
        code = MoveFileCheck(name, bak, false) == 0 ? 0 : 8;
    // Remembered for the summary; the list holds just the backups that were really made.
    if (code == 0)
        backups_ << bak;
    if (logIt)
        log(msg(200) + QStringLiteral("\r\n") + name + QStringLiteral("\r\n")
            + (code == 0 ? msg(206) + bak : CreateBakFileErrStr(code)));
    return code;
}

void TQBaseRecoverer::deleteTemp(const QString& name)
{
    // The result is logged and otherwise ignored, as this runs while a cancel is already under
    // way.
    const int code = DeleteFileCheck(name, false);
    log(msg(205) + QStringLiteral("\r\n") + name + QStringLiteral("\r\n") + DeleteFileCheckErrStr(code));
}

// ---- methods -------------------------------------------------------------------------------

void TQBaseRecoverer::method1()
{
    log(msg(10));
    try {
        // The user is warned when records may have been given up because of the names: the data
        // file has contents and a usable size, but the .s1 file is missing, of bad size or without
        // a base ID. It is worked out now, before the files are moved.
        const bool warn = (!d_.BaseIDFileExist || d_.BaseIDFileSizeTooSmall || d_.BaseIDFileSizeTooLarge
                              || d_.BaseIDFileSizeTooLargeD5 || d_.BaseIDCount == 0)
            && d_.BaseFileExist && !d_.BaseFileSizeTooSmall && !d_.BaseFileSizeTooLargeD5 && d_.BaseFileSize > 0;
        // The files the facts found (a .c1 file that method 6 has just made is not among them).
        const std::pair<QString, bool> files[]
            = {{d_.BaseFileName, d_.BaseFileExist}, {d_.IndexFileName, d_.IndexFileExist},
                {d_.BaseIDFileName, d_.BaseIDFileExist}, {d_.CorrectedFileName, d_.CorrectedFileExist}};
        for (const auto& [name, existed] : files) {
            if (!existed || !QFileInfo::exists(name))
                continue;
            backupFile(name, true);
            // A data or index file that is still there was not backed up: it is not emptied.
            if ((name == d_.BaseFileName || name == d_.IndexFileName) && QFileInfo::exists(name)
                && GetFileSize64(name) > 0)
                throw ECancelByRecovererException(
                    (msg(11) + QStringLiteral("\r\n") + CreateBakFileErrStr(8) + QStringLiteral("\r\n") + name)
                        .toStdString());
        }
        for (const QString& name : {d_.BaseFileName, d_.IndexFileName}) {
            // Opened without O_TRUNC and then cut, so the file is made if missing and emptied if
            // it is still there.
            TRawFile f(name, O_WRONLY | O_CREAT);
            f.Truncate(0);
        }
        writeSmallFile(d_.CorrectedFileName, defaultCorrectedFile());
        // The sound copy of the names belongs to the old database: it goes with its backups,
        // so that it never names the new one's symbols.
        const QString namesCopy = QBaseNamesCopyFileName(d_.BaseFileName);
        if (QFileInfo::exists(namesCopy))
            backupFile(namesCopy, true);
        // A database that had data counts as repaired with 0 days kept, and the summary gives its
        // days as lost. An empty one reports nothing.
        if (d_.BaseFileSize > 0) {
            repaired_ = true;
            keptDays_ = 0;
        }
        if (warn) {
            log(msg(13));
            host_.Warn(msg(13));
        }
        log(msg(12));
    } catch (const ECancelByRecovererException& e) {
        log(whatOf(e));
        throw;
    } catch (const std::exception& e) {
        log(msg(11) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

// Writes a new index with one entry per record, in order, entry a pointing at a × record size. On
// the way it compares each record's header with the old entry: a damaged header is put back from
// the entry, a hopeless one marks the record dead, and two valid ones that disagree are left to
// decideHeaders.
void TQBaseRecoverer::method3()
{
    log(msg(30));
    bool tmpMade = false;
    try {
        // The name comes from checkFreeSpace; a script that leaves that step out ends here.
        if (d_.IndexFileNameTmp.isEmpty())
            throw std::runtime_error(
                ownText(lang_, "IndexFileNameTmp не задан (проверка свободного места не выполнялась)",
                    "IndexFileNameTmp is not set (no free-space check ran)")
                    .toStdString());
        host_.ProgressOpen(msg(34), false);
        TRawFile out(d_.IndexFileNameTmp, O_RDWR | O_CREAT | O_TRUNC);
        tmpMade = true;
        // Opened for writing, since headers are mended in the data file itself while the loop
        // runs. A cancel removes the temporary index but does not take these changes back.
        TRawFile data(d_.BaseFileName, O_RDWR);
        // The old index, for headers damaged in the record but sound in their entry.
        std::unique_ptr<TRawFile> oldIndex;
        if (QFileInfo::exists(d_.IndexFileName))
            oldIndex = std::make_unique<TRawFile>(d_.IndexFileName, O_RDONLY);
        d_.BaseWrongDaysCount = 0;
        QStringList restored;
        std::vector<THeaderConflict> conflicts;
        const int64_t n = d_.BaseDayCount;
        std::vector<uint8_t> buf;
        buf.reserve(size_t(4096 * QBaseIndexEntrySize));
        int64_t bufFirst = 0;
        // The old index, read a chunk at a time: the entry of record a when it is in its place.
        std::vector<uint8_t> oldBuf(size_t(4096 * QBaseIndexEntrySize));
        int64_t oldFirst = 0, oldCount = 0;
        // Gives the old entry of record a, if it points exactly at that record and its header is
        // valid. Other entries are worth nothing as evidence, as they may describe another day.
        auto oldEntry = [&](int64_t a, RdbIndexEntry& entry) {
            if (!oldIndex)
                return false;
            // Record numbers come in rising order, so a read is due once per 4096 entries. Beyond
            // the end of the old index the count is 0 and the answer is no.
            if (a < oldFirst || a >= oldFirst + oldCount) {
                oldFirst = a;
                oldCount = oldIndex->Read(oldBuf.data(), int64_t(oldBuf.size()), a * QBaseIndexEntrySize)
                    / QBaseIndexEntrySize;
                if (oldCount <= 0)
                    return false;
            }
            entry = DecodeIndexEntry(oldBuf.data() + (a - oldFirst) * QBaseIndexEntrySize);
            return entry.Addr == a * QBaseRecordSize && CheckDayHeader(entry.Day);
        };
        for (int64_t a = 0; a < n; ++a) {
            // True at every 1024th record, 0 included, which keeps progress and the cancel test
            // from slowing the loop.
            if ((a & 1023) == 0) {
                host_.ProgressStep(double(a + 1) / double(n));
                if (host_.Cancelled())
                    throw ECancelByUserException(msg(35).toStdString());
            }
            uint8_t head[QBaseHeaderSize];
            if (!data.ReadAll(head, QBaseHeaderSize, a * QBaseRecordSize))
                throw std::runtime_error(
                    (ownText(lang_, "файл прочитан не полностью: ", "short read ") + d_.BaseFileName).toStdString());
            RdbDay day = DecodeDayHeader(head);
            RdbIndexEntry entry;
            const bool haveEntry = oldEntry(a, entry);
            if (haveEntry && CheckDayHeader(day) && (day.Day != entry.Day.Day || day.BaseID != entry.Day.BaseID)) {
                // Both valid, naming another day or symbol: the rest of the store decides below.
                conflicts.push_back(THeaderConflict{a, day, entry.Day, day});
            } else if (!acceptHeader(day) && haveEntry && acceptHeader(entry.Day)) {
                // The record's header is damaged, its entry is not: the entry's copy goes back.
                day = entry.Day;
                EncodeDayHeader(day, head);
                data.Write(head, QBaseHeaderSize, a * QBaseRecordSize);
                ++restoredHeaders_;
                restored << QStringLiteral("%1 (%2, %3)").arg(a).arg(day.Day).arg(day.BaseID);
            }
            // The record just queued as a conflict is the last in the list. It must skip the test
            // below, where acceptHeader would note its ID too early.
            const bool conflict = !conflicts.empty() && conflicts.back().Place == a;
            if (!conflict && !acceptHeader(day)) {
                ++d_.BaseWrongDaysCount;
                // The bars are counted from the data file before the record is given up, so the
                // summary can say what was lost.
                droppedBars_ += countBars(data, a * QBaseRecordSize);
                // A record already at base ID 0 is dead and is not written again.
                if (day.BaseID != 0) {
                    // The record is dead from now on.
                    day.BaseID = 0;
                    EncodeDayHeader(day, head);
                    data.Write(head, QBaseHeaderSize, a * QBaseRecordSize);
                }
            }
            const size_t at = buf.size();
            buf.resize(at + size_t(QBaseIndexEntrySize));
            // The entry's address follows from the place, not from the old index. For a conflict
            // this holds the record's header for now, and decideHeaders overwrites it.
            EncodeIndexEntry(RdbIndexEntry{a * QBaseRecordSize, day}, buf.data() + at);
            // Written when 4096 entries are together or the last record is done. bufFirst is the
            // number of the first entry in the buffer: after record 4095 the block goes to entry 0
            // and bufFirst becomes 4096.
            if (buf.size() >= size_t(4096 * QBaseIndexEntrySize) || a + 1 == n) {
                out.Write(buf.data(), int64_t(buf.size()), bufFirst * QBaseIndexEntrySize);
                bufFirst = a + 1;
                buf.clear();
            }
        }
        host_.ProgressStep(1.0);
        if (!conflicts.empty())
            decideHeaders(conflicts, d_.BaseFileName);
        data.Sync();
        out.Sync();
        d_.IndexFileSizeTmp = out.Size();
        d_.BaseWrongDaysPart = percentOfDays(d_.BaseWrongDaysCount);
        if (!restored.isEmpty())
            log(msg(209) + QStringLiteral("\r\n  ") + restored.join(QStringLiteral("\r\n  ")));
        // Before the log of the decided headers, which looks up symbol names in the .s1 file that
        // this writes.
        adoptUnnamed();
        if (!conflicts.empty())
            logDecidedHeaders(conflicts);
        repaired_ = true;
        droppedDays_ = d_.BaseWrongDaysCount;
        keptDays_ = int(n) - d_.BaseWrongDaysCount;
        host_.ProgressClose();
        log(msg(33) + QStringLiteral("\r\n") + dumpRebuild(false));
        log(msg(32));
    } catch (const ECancelByUserException&) {
        host_.ProgressClose();
        if (tmpMade)
            deleteTemp(d_.IndexFileNameTmp);
        log(msg(35));
        throw;
    } catch (const std::exception& e) {
        host_.ProgressClose();
        log(msg(31) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

namespace {

/// The day bar of a record's hourly bars; false when none is present or it cannot be read.
bool hourlyDayBar(const TRawFile& data, int64_t addr, float (&ohlc)[4])
{
    uint8_t bytes[QBaseHCount * QBaseBarSize];
    // The hourly bars lie behind the minute and five-minute bars, so the offset skips the header
    // and both of those blocks.
    const int64_t at = addr + QBaseHeaderSize + int64_t(QBaseM1Count + QBaseM5Count) * QBaseBarSize;
    if (!data.ReadAll(bytes, sizeof bytes, at))
        return false;
    bool any = false;
    for (int h = 0; h < QBaseHCount; ++h) {
        float bar[4];
        std::memcpy(bar, bytes + h * QBaseBarSize, sizeof bar); // little-endian, as stored
        if (bar[0] == 0)
            continue;
        // The first bar present gives the open and the starting high and low, the last one the
        // close. Bars 10, 12, 9, 11 and 11, 15, 10, 14 (open, high, low, close) give 10, 15, 9,
        // 14; an open of 0 marks an absent hour.
        if (!any) {
            ohlc[0] = bar[0];
            ohlc[1] = bar[1];
            ohlc[2] = bar[2];
        }
        ohlc[1] = std::max(ohlc[1], bar[1]);
        ohlc[2] = std::min(ohlc[2], bar[2]);
        ohlc[3] = bar[3];
        any = true;
    }
    return any;
}

bool sameDayBar(const RdbDay& day, const float (&ohlc)[4])
{
    // The prices are floats, so equality is taken with a small allowance, compared in double so
    // that the difference itself is exact enough.
    constexpr double e = 1e-7;
    return std::abs(double(day.O) - ohlc[0]) <= e && std::abs(double(day.H) - ohlc[1]) <= e
        && std::abs(double(day.L) - ohlc[2]) <= e && std::abs(double(day.C) - ohlc[3]) <= e;
}

/// Today's day number (local date).
int todayDayNumber()
{
    // Days since 30 December 1899, the count that TDateTime uses: 1 January 2000 is day 36526.
    return int(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

} // namespace

// Settles records whose header and index entry are both valid but name different days or symbols,
// by how well each choice fits the records not in dispute. dataName is the file the places refer
// to: the database itself for method 3, the new temporary file for method 4.
void TQBaseRecoverer::decideHeaders(std::vector<THeaderConflict>& conflicts, const QString& dataName)
{
    TRawFile data(dataName, O_RDWR);
    TRawFile index(d_.IndexFileNameTmp, O_RDWR);
    // The other records of every base ID involved: (record number, day) in record order.
    std::map<int, std::vector<std::pair<int64_t, int32_t>>> chains;
    std::set<int64_t> places;
    for (const THeaderConflict& c : conflicts) {
        // The bare lookup makes an empty list for the ID, and the scan below collects for those
        // IDs alone, which keeps memory small on a large database.
        chains[c.Record.BaseID];
        chains[c.Entry.BaseID];
        places.insert(c.Place);
    }
    constexpr int64_t chunk = 4096;
    std::vector<uint8_t> buf(size_t(chunk * QBaseIndexEntrySize));
    const int64_t n = index.Size() / QBaseIndexEntrySize;
    for (int64_t first = 0; first < n; first += chunk) {
        const int64_t count = std::min(chunk, n - first);
        if (!index.ReadAll(buf.data(), count * QBaseIndexEntrySize, first * QBaseIndexEntrySize))
            throw std::runtime_error(
                (ownText(lang_, "файл прочитан не полностью: ", "short read ") + d_.IndexFileNameTmp).toStdString());
        for (int64_t i = 0; i < count; ++i) {
            const RdbIndexEntry e = DecodeIndexEntry(buf.data() + i * QBaseIndexEntrySize);
            const auto chain = chains.find(e.Day.BaseID);
            // Records in dispute are left out, as their entries hold just a provisional answer.
            // The index is read from front to back, so each list comes out sorted by record
            // number, which the search in score needs.
            if (chain != chains.end() && CheckDayHeader(e.Day) && !places.count(first + i))
                chain->second.emplace_back(first + i, e.Day.Day);
        }
    }
    const int tomorrow = todayDayNumber() + 1;
    // How well a day and a base ID at record k fit the rest of the store.
    auto score = [&](int64_t k, int32_t day, int32_t baseID) {
        // Points are 8 for a known symbol, 8 for a possible date, 4 for a day the symbol does not
        // have yet and 1 each for fitting after the record before and before the one behind.
        // Either 8 outweighs the other three together (6).
        const auto& chain = chains[baseID];
        int s = 0;
        if (known_.test(size_t(baseID)) || !chain.empty())
            s += 8; // a symbol the store knows
        if (day <= tomorrow)
            s += 8; // no day after tomorrow is stored
        if (std::none_of(chain.begin(), chain.end(), [day](const auto& r) { return r.second == day; }))
            s += 4; // one record per symbol and day
        // A symbol's days are mostly stored in date order.
        const auto next = std::lower_bound(chain.begin(), chain.end(), std::make_pair(k, int32_t(INT32_MIN)));
        if (next == chain.begin() || std::prev(next)->second < day)
            s += 1;
        if (next == chain.end() || next->second > day)
            s += 1;
        return s;
    };
    for (THeaderConflict& c : conflicts) {
        // Each field from the record or the entry; a tie keeps the record's (written first).
        const std::pair<int32_t, int32_t> choices[] = {{c.Record.Day, c.Record.BaseID}, {c.Entry.Day, c.Entry.BaseID},
            {c.Entry.Day, c.Record.BaseID}, {c.Record.Day, c.Entry.BaseID}};
        std::pair<int32_t, int32_t> best = choices[0];
        int bestScore = score(c.Place, best.first, best.second);
        for (const auto& choice : choices) {
            const int s = score(c.Place, choice.first, choice.second);
            if (s > bestScore) {
                best = choice;
                bestScore = s;
            }
        }
        // A decided record is not added to the lists, so the next conflict is again weighed
        // against undisputed records alone.
        c.Chosen = c.Record;
        c.Chosen.Day = best.first;
        c.Chosen.BaseID = best.second;
        float ohlc[4] = {0, 0, 0, 0};
        // The day's prices come from the entry when the hourly bars match it and not the record.
        // In method 4 the entry side carries the record's own prices, so there this changes
        // nothing.
        if (hourlyDayBar(data, c.Place * QBaseRecordSize, ohlc) && !sameDayBar(c.Record, ohlc)
            && sameDayBar(c.Entry, ohlc)) {
            c.Chosen.O = c.Entry.O;
            c.Chosen.H = c.Entry.H;
            c.Chosen.L = c.Entry.L;
            c.Chosen.C = c.Entry.C;
        }
        // One buffer serves both writes: the bare header for the data file, then the whole entry
        // with its address for the index.
        uint8_t head[QBaseIndexEntrySize];
        if (!SameDayHeader(c.Chosen, c.Record)) {
            EncodeDayHeader(c.Chosen, head);
            data.Write(head, QBaseHeaderSize, c.Place * QBaseRecordSize);
        }
        EncodeIndexEntry(RdbIndexEntry{c.Place * QBaseRecordSize, c.Chosen}, head);
        index.Write(head, QBaseIndexEntrySize, c.Place * QBaseIndexEntrySize);
        // Now that the choice is final, its base ID may be noted for naming.
        acceptHeader(c.Chosen);
        ++decidedHeaders_;
    }
}

void TQBaseRecoverer::logDecidedHeaders(const std::vector<THeaderConflict>& conflicts)
{
    TIniDocument names;
    try {
        names = TIniDocument::Parse(readSmallFile(lang_, d_.BaseIDFileName, QBaseNameFileMax));
    } catch (const std::exception&) {
        // the days are named by their base IDs
    }
    // Names a day as "<symbol> <date>". If the .s1 file could not be read or has no name for the
    // ID, "#<base ID>" stands in, so the log line is complete in any case.
    auto text = [&](const RdbDay& day) {
        const QString key = QString::number(day.BaseID);
        QString name = names.Value(QStringLiteral("Main"), key).value_or(QString());
        if (name.isEmpty())
            name = QStringLiteral("#") + key;
        return name + ' ' + FormatDateTime(QStringLiteral("dd.MM.yyyy"), TDateTime(day.Day));
    };
    QStringList lines;
    for (const THeaderConflict& c : conflicts)
        lines << QStringLiteral("№ %1: %2, %3 → %4").arg(c.Place).arg(text(c.Record), text(c.Entry), text(c.Chosen));
    log(msg(214) + QStringLiteral("\r\n  ") + lines.join(QStringLiteral("\r\n  ")));
}

QString TQBaseRecoverer::dumpRebuild(bool withData) const
{
    QString s;
    if (withData)
        s += dumpLine(QStringLiteral("BaseFileSizeTmp"), d_.BaseFileSizeTmp);
    return s + dumpLine(QStringLiteral("IndexFileSizeTmp"), d_.IndexFileSizeTmp)
        + dumpLine(QStringLiteral("BaseWrongDaysCount"), d_.BaseWrongDaysCount)
        + dumpLine(QStringLiteral("BaseWrongDaysPart"), QString::number(d_.BaseWrongDaysPart) + '%');
}

// Copies the usable records one after another into new data and index files and leaves the rest
// out. It is entered twice: first without an answer, to put the question, then again with the
// reply. The database's own files are just read here; the replacement is a later step.
bool TQBaseRecoverer::method4()
{
    if (answer_ < 0) {
        log(msg(40));
        question_ = TPromptRequest();
        question_.Text = msg(46);
        question_.Type = mtConfirmation;
        question_.Buttons = mbYesNo;
        return false;
    }
    const int answer = answer_;
    // Used up at once, so a second rebuild in the same run asks again.
    answer_ = -1;
    if (answer != mrYes) {
        log(msg(47));
        // No or a closed question counts as postponed: the run ends as suspended with the files as
        // they are.
        throw ESuspendedByUserException(msg(47).toStdString());
    }
    bool tmpMade = false;
    try {
        if (d_.BaseFileNameTmp.isEmpty() || d_.IndexFileNameTmp.isEmpty())
            throw std::runtime_error(
                ownText(lang_, "BaseFileNameTmp не задан (проверка свободного места не выполнялась)",
                    "BaseFileNameTmp is not set (no free-space check ran)")
                    .toStdString());
        TRawFile data(d_.BaseFileName, O_RDONLY);
        const int64_t baseSize = data.Size();
        // addr holds for each place the address its index entry names. The day count comes from
        // the last measurement of the data file and is capped here, so the index's own length does
        // not matter.
        std::vector<int64_t> addr(size_t(std::min(d_.BaseDayCount, 3827137)));
        // The day and base ID of each valid entry (0, 0 for none), to be weighed against its record.
        std::vector<std::pair<int32_t, int32_t>> entryDays(addr.size(), {0, 0});
        {
            // Without an index every place keeps its own address.
            const bool haveIndex = QFileInfo::exists(d_.IndexFileName);
            std::unique_ptr<TRawFile> index;
            if (haveIndex)
                index = std::make_unique<TRawFile>(d_.IndexFileName, O_RDONLY);
            host_.ProgressOpen(msg(44), true);
            const int64_t n = int64_t(addr.size());
            constexpr int64_t chunk = 4096;
            std::vector<uint8_t> buf(size_t(chunk * QBaseIndexEntrySize));
            for (int64_t first = 0; first < n; first += chunk) {
                host_.ProgressStep(0.5 * double(first) / double(n));
                if (host_.Cancelled())
                    throw ECancelByUserException(msg(48).toStdString());
                const int64_t count = std::min(chunk, n - first);
                // got is the number of whole entries read. Where the index is missing or ends
                // early the places keep their natural address, so their records are still found.
                const int64_t got = index
                    ? index->Read(buf.data(), count * QBaseIndexEntrySize, first * QBaseIndexEntrySize)
                        / QBaseIndexEntrySize
                    : 0;
                for (int64_t i = 0; i < count; ++i) {
                    if (i < got) {
                        const RdbIndexEntry e = DecodeIndexEntry(buf.data() + i * QBaseIndexEntrySize);
                        addr[size_t(first + i)] = e.Addr;
                        // The address is taken from an invalid entry too, since the record's
                        // header is tested on its own. The day and base ID are kept just from
                        // valid entries.
                        if (CheckDayHeader(e.Day))
                            entryDays[size_t(first + i)] = {e.Day.Day, e.Day.BaseID};
                    } else {
                        addr[size_t(first + i)] = (first + i) * QBaseRecordSize;
                    }
                }
            }
        }
        // The entry in its own place that points at a whole record a, valid: it can give the record
        // its day and base ID back when the record's header is damaged.
        auto ownEntry = [&](int64_t a) -> const std::pair<int32_t, int32_t>* {
            // Answers with the entry's day and base ID when record a lies on a record boundary and
            // the entry of that very place points at it. An entry elsewhere is not trusted to
            // describe this record.
            const int64_t i = a / QBaseRecordSize;
            if (a < 0 || a % QBaseRecordSize != 0 || i >= int64_t(addr.size()) || addr[size_t(i)] != a
                || entryDays[size_t(i)].second == 0)
                return nullptr;
            return &entryDays[size_t(i)];
        };
        int64_t tested = 0;
        const std::vector<int64_t> plan = QBaseRebuildPlan(addr, baseSize, [&](int64_t a) {
            // The plan tests at most each entry's address and each place's natural address, so
            // twice the number of places bounds the count; the 1 added avoids a division by zero.
            // This fills the second half of the progress bar.
            if ((++tested & 1023) == 0) {
                host_.ProgressStep(0.5 + 0.5 * std::min(1.0, double(tested) / double(2 * addr.size() + 1)));
                if (host_.Cancelled())
                    throw ECancelByUserException(msg(48).toStdString());
            }
            uint8_t head[QBaseHeaderSize];
            // A record with a damaged header stays in the plan if its entry can mend it below.
            return data.ReadAll(head, QBaseHeaderSize, a) && (acceptHeader(DecodeDayHeader(head)) || ownEntry(a));
        });
        host_.ProgressClose();

        host_.ProgressOpen(msg(45), true);
        TRawFile outData(d_.BaseFileNameTmp, O_WRONLY | O_CREAT | O_TRUNC);
        tmpMade = true;
        TRawFile outIndex(d_.IndexFileNameTmp, O_WRONLY | O_CREAT | O_TRUNC);
        d_.BaseWrongDaysCount = 0;
        std::vector<THeaderConflict> conflicts;
        QStringList restored;
        std::vector<uint8_t> rec(static_cast<size_t>(QBaseRecordSize));
        uint8_t entry[QBaseIndexEntrySize];
        // The number of records copied so far and the next free place in the new files. A plan of
        // {0, -1, 2R} ends with two records, the second moved from 2R down to R, so no gap is
        // left.
        int64_t written = 0;
        const int64_t n = int64_t(plan.size());
        for (int64_t dd = 0; dd < n; ++dd) {
            if ((dd & 63) == 0) {
                host_.ProgressStep(double(dd + 1) / double(n));
                if (host_.Cancelled())
                    throw ECancelByUserException(msg(48).toStdString());
            }
            const int64_t a = plan[size_t(dd)];
            if (a < 0 || !data.ReadAll(rec.data(), QBaseRecordSize, a)) {
                // Counts a place without a usable record, or one that could not be read in full,
                // as a lost day.
                ++d_.BaseWrongDaysCount;
                continue;
            }
            RdbDay day = DecodeDayHeader(rec.data());
            // Mended in the buffer, not in the old file. If the header is still invalid with day
            // and ID restored, the prices must be damaged as well and are set to 0.
            if (const auto* own = ownEntry(a); own && !CheckDayHeader(day)) {
                // The record's header is damaged, its entry is not: the entry's day and base ID go
                // back (the day bar when its prices are damaged too is rebuilt by the next bar).
                day.Day = own->first;
                day.BaseID = own->second;
                if (!CheckDayHeader(day))
                    day.O = day.H = day.L = day.C = 0;
                EncodeDayHeader(day, rec.data());
                ++restoredHeaders_;
                restored << QStringLiteral("%1 (%2, %3)").arg(a / QBaseRecordSize).arg(day.Day).arg(day.BaseID);
            }
            // A valid record whose own entry names another day or symbol: decided below.
            const auto [entryDay, entryBaseID] = entryDays[size_t(dd)];
            // The entry speaks for this record just when the plan followed its address; a record
            // reached by the fallback has no entry of its own to disagree with.
            const bool conflict = a == addr[size_t(dd)] && entryBaseID != 0 && CheckDayHeader(day)
                && (day.Day != entryDay || day.BaseID != entryBaseID);
            if (conflict) {
                RdbDay fromEntry = day;
                fromEntry.Day = entryDay;
                fromEntry.BaseID = entryBaseID;
                // The place is the one in the new file, since decideHeaders works on the temporary
                // files. The record is written below with its own header until then.
                conflicts.push_back(THeaderConflict{written, day, fromEntry, day});
            } else if (!acceptHeader(day)) {
                ++d_.BaseWrongDaysCount;
                droppedBars_ += countBars(data, a);
                continue;
            }
            // Data first, then the entry that points at it; both use the same number, so the new
            // index is in place order from the start.
            outData.Write(rec.data(), QBaseRecordSize, written * QBaseRecordSize);
            EncodeIndexEntry(RdbIndexEntry{written * QBaseRecordSize, day}, entry);
            outIndex.Write(entry, QBaseIndexEntrySize, written * QBaseIndexEntrySize);
            ++written;
        }
        host_.ProgressStep(1.0);
        if (!conflicts.empty())
            decideHeaders(conflicts, d_.BaseFileNameTmp);
        outData.Sync();
        outIndex.Sync();
        d_.BaseFileSizeTmp = outData.Size();
        d_.IndexFileSizeTmp = outIndex.Size();
        d_.BaseWrongDaysPart = percentOfDays(d_.BaseWrongDaysCount);
        if (!restored.isEmpty())
            log(msg(209) + QStringLiteral("\r\n  ") + restored.join(QStringLiteral("\r\n  ")));
        adoptUnnamed();
        if (!conflicts.empty())
            logDecidedHeaders(conflicts);
        repaired_ = true;
        droppedDays_ = d_.BaseWrongDaysCount;
        keptDays_ = int(written);
        host_.ProgressClose();
        log(msg(43) + QStringLiteral("\r\n") + dumpRebuild(true));
        log(msg(42));
    } catch (const ECancelByUserException&) {
        host_.ProgressClose();
        // Both names are deleted although the second file may not have been made yet; the log then
        // shows the result for it.
        if (tmpMade) {
            deleteTemp(d_.BaseFileNameTmp);
            deleteTemp(d_.IndexFileNameTmp);
        }
        log(msg(48));
        throw;
    } catch (const std::exception& e) {
        host_.ProgressClose();
        log(msg(41) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
    return true;
}

void TQBaseRecoverer::method5()
{
    try {
        const int64_t size = GetFileSize64(d_.BaseFileName);
        // The bytes behind the last whole record, for example 10 in a file of three records and 10
        // bytes. A negative size for a missing file gives a remainder that is not above 0 and ends
        // here as well.
        const int64_t remainder = size % QBaseRecordSize;
        if (remainder <= 0)
            return;
        log(msg(50));
        TRawFile f(d_.BaseFileName, O_RDWR);
        // The cut happens in place and without a backup; what goes is less than one record.
        f.Truncate(size - remainder);
        f.Sync();
        // The data file has a new length, which the .c1 header has to follow.
        refreshCorrectedSizes();
        log(msg(52));
    } catch (const std::exception& e) {
        log(msg(51) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

void TQBaseRecoverer::method6()
{
    log(msg(60));
    try {
        // Asked before the backup moves the file away; the answer chooses between the messages for
        // a damaged and for a missing file.
        const bool existed = QFileInfo::exists(d_.CorrectedFileName);
        if (existed)
            backupFile(d_.CorrectedFileName, true);
        writeSmallFile(d_.CorrectedFileName, defaultCorrectedFile());
        log(msg(existed ? 63 : 64));
        log(msg(62));
    } catch (const std::exception& e) {
        log(msg(61) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

// Puts the rebuilt files in the place of the old ones. With temporaries beside the database the
// old files become backups and the new ones are renamed. From the temporary folder they come over
// with backups if there is room for both sets, and otherwise the old files are deleted first.
void TQBaseRecoverer::replaceOldFiles()
{
    log(msg(150));
    try {
        const bool onlyIndex = d_.NeededSpaceOnlyIndex;
        const bool inTmp = d_.FreeSpaceVariant == fsTmpDrive || d_.FreeSpaceVariant == fsTmpDriveNoOld;
        // Room for the new files with a fifth to spare, from their real sizes now and not from the
        // estimate made before the rebuild.
        const double x = 1.2 * double(onlyIndex ? d_.IndexFileSizeTmp : d_.BaseFileSizeTmp + d_.IndexFileSizeTmp);
        const int64_t free = host_.FreeSpace().FreeBytes(QFileInfo(d_.BaseFileName).path());
        QStringList olds, tmps;
        // After method 3 just the index is exchanged; the data file was mended in place and has no
        // temporary.
        if (!onlyIndex) {
            olds << d_.BaseFileName;
            tmps << d_.BaseFileNameTmp;
        }
        olds << d_.IndexFileName;
        tmps << d_.IndexFileNameTmp;

        // Without every rebuilt file the old ones are not touched: a backup would take the
        // database away with nothing to put in its place.
        for (const QString& tmp : tmps)
            if (tmp.isEmpty() || !QFileInfo::exists(tmp))
                throw std::runtime_error(
                    (ownText(lang_, "нет восстановленного файла ", "no rebuilt file ") + tmp).toStdString());

        QStringList failedOld, failedTmp;
        int failMessage = 0;
        // Renaming within one folder takes no space, so backups are free there. From another drive
        // the old and new files must fit side by side.
        const bool backup = !inTmp || double(free) > x;
        if (inTmp && backup) {
            moveInFromTemp(olds, tmps);
            return;
        }
        for (const QString& old : olds) {
            if (!QFileInfo::exists(old))
                continue;
            if (backup) {
                backupFile(old, true); // a failed backup is logged and ignored
            } else {
                const int code = DeleteFileCheck(old, false);
                log(msg(203) + QStringLiteral("\r\n") + old + QStringLiteral("\r\n") + DeleteFileCheckErrStr(code));
                if (code != 0) {
                    failedOld << old;
                    failMessage = 156;
                }
            }
        }
        bool cancelled = false;
        for (int i = 0; i < olds.size(); ++i) {
            // An old file that could not be deleted blocks its place, so the rebuilt one stays
            // where it is and both are named for the user.
            if (failedOld.contains(olds[i])) {
                failedTmp << tmps[i];
                continue;
            }
            // Deleted old files cannot come back: this move shows its progress but cannot be
            // cancelled.
            const int code = inTmp ? moveWithProgress(tmps[i], olds[i], false) : MoveFileCheck(tmps[i], olds[i], false);
            log(msg(204) + QStringLiteral("\r\n") + tmps[i] + QStringLiteral("\r\n") + olds[i] + QStringLiteral("\r\n")
                + MoveFileCheckErrStr(code));
            if (code == MoveCancelledByUser)
                cancelled = true;
            if (code != 0) {
                failedOld << olds[i];
                failedTmp << tmps[i];
                // The first cause is kept: a failed deletion is reported as such even if a move
                // fails afterwards.
                if (failMessage == 0)
                    failMessage = 157;
            }
        }
        if (cancelled) {
            log(msg(160));
            throw ECancelByUserException(msg(160).toStdString());
        }
        if (!failedOld.isEmpty()) {
            // The two lists are in step, old file and the rebuilt one for its place, and the text
            // tells the user how to finish by hand.
            const QString text = msg(failMessage) + QStringLiteral("\r\n") + msg(158) + QStringLiteral("\r\n  ")
                + failedOld.join(QStringLiteral("\r\n  ")) + QStringLiteral("\r\n") + msg(159)
                + QStringLiteral("\r\n  ") + failedTmp.join(QStringLiteral("\r\n  "));
            log(text);
            throw ECancelByRecovererException(text.toStdString());
        }
        log(msg(152));
        // Comes last, as the new sizes exist just after the moves.
        refreshCorrectedSizes();
    } catch (const ECancelByRecovererException&) {
        throw;
    } catch (const ECancelByUserException&) {
        throw;
    } catch (const std::exception& e) {
        log(msg(151) + QStringLiteral("\r\n") + whatOf(e));
        throw;
    }
}

int TQBaseRecoverer::moveWithProgress(const QString& from, const QString& to, bool cancelAllowed)
{
    // At least 1, so that an empty file does not lead to a division by zero in the progress.
    const int64_t total = std::max<int64_t>(1, GetFileSize64(from));
    host_.ProgressOpen(msg(150), cancelAllowed);
    // The callback's answer says whether to go on. With cancelAllowed false it stays true whatever
    // the host reports, so a stray cancel cannot leave a file half moved.
    const int code = MoveFileCheck(from, to, false, [&](int64_t done, int64_t) {
        host_.ProgressStep(std::min(1.0, double(done) / double(total)));
        return !cancelAllowed || !host_.Cancelled();
    });
    host_.ProgressClose();
    return code;
}

// Works in two stages, so that the slow copying from another drive is over before an old file is
// touched.
void TQBaseRecoverer::moveInFromTemp(const QStringList& olds, const QStringList& tmps)
{
    // The rebuilt files come over from the temporary folder first, each beside its old file
    // ("<old>.move"), with progress and cancel; only when all of them have arrived are the old
    // files backed up and the new ones renamed in place (a rename in one folder). A cancel or a
    // failed move leaves the old files whole.
    QStringList arrived, failedOld, failedNew;
    bool cancelled = false;
    for (int i = 0; i < olds.size(); ++i) {
        const QString landing = olds[i] + QStringLiteral(".move");
        DeleteFileCheck(landing, false); // a leftover of an earlier move that was cut short
        const int code = moveWithProgress(tmps[i], landing, true);
        log(msg(204) + QStringLiteral("\r\n") + tmps[i] + QStringLiteral("\r\n") + olds[i] + QStringLiteral("\r\n")
            + MoveFileCheckErrStr(code));
        if (code == MoveCancelledByUser) {
            cancelled = true;
            break;
        }
        if (code != 0) {
            // The first failure ends the copying: the new data and index files belong together,
            // and one without the other is of no use.
            failedOld << olds[i];
            failedNew << tmps[i];
            break;
        }
        arrived << landing;
    }
    if (cancelled) {
        // as a cancelled rebuild: the rebuilt files go, the old ones stay as they were
        for (const QString& f : arrived + tmps) {
            if (!QFileInfo::exists(f))
                continue;
            const int code = DeleteFileCheck(f, false);
            log(msg(205) + QStringLiteral("\r\n") + f + QStringLiteral("\r\n") + DeleteFileCheckErrStr(code));
        }
        log(msg(160));
        throw ECancelByUserException(msg(160).toStdString());
    }
    if (failedOld.isEmpty()) {
        for (int i = 0; i < arrived.size(); ++i) {
            if (QFileInfo::exists(olds[i]))
                backupFile(olds[i], true); // a failed backup is logged and ignored
            // By now both names are in one folder. A failure is noted and the next file still
            // tried, so the message can list what is left to move by hand.
            const int code = MoveFileCheck(arrived[i], olds[i], false);
            log(msg(204) + QStringLiteral("\r\n") + arrived[i] + QStringLiteral("\r\n") + olds[i]
                + QStringLiteral("\r\n") + MoveFileCheckErrStr(code));
            if (code != 0) {
                failedOld << olds[i];
                failedNew << arrived[i];
            }
        }
    } else {
        // the old files are untouched; the files that did arrive are named where they are
        for (int i = 0; i < arrived.size(); ++i) {
            failedOld << olds[i];
            failedNew << arrived[i];
        }
    }
    if (!failedOld.isEmpty()) {
        const QString text = msg(157) + QStringLiteral("\r\n") + msg(158) + QStringLiteral("\r\n  ")
            + failedOld.join(QStringLiteral("\r\n  ")) + QStringLiteral("\r\n") + msg(159) + QStringLiteral("\r\n  ")
            + failedNew.join(QStringLiteral("\r\n  "));
        log(text);
        throw ECancelByRecovererException(text.toStdString());
    }
    log(msg(152));
    refreshCorrectedSizes();
}

// ---- running a whole check -----------------------------------------------------------------

int QBaseCheckRecoverWith(const QString& baseFileName, IQBaseRecovererHost& host, int lang,
    const std::function<int(const TPromptRequest&)>& ask, const QSet<QString>* symbolNames)
{
    // Runs the machine from start to end for a caller that can answer questions at once. Without
    // ask a question gets mrNone, which method 4 takes as not agreed, so an unattended check does
    // not start a full rebuild.
    TQBaseRecoverer r(baseFileName, host, lang);
    // Without a list the names are not compared with symbols, and just unreadable ones are looked
    // up in the copies.
    if (symbolNames)
        r.SetSymbolNames(*symbolNames);
    while (r.Run() == TQBaseRecoverer::TState::NeedAnswer)
        r.Answer(ask ? ask(r.Question()) : mrNone);
    if (!r.FinalMessage().isEmpty() && ask) {
        // Shown after the run is over, so the files are closed and the log is complete while the
        // message waits.
        TPromptRequest req;
        req.Text = r.FinalMessage();
        req.Type = mtError;
        req.Buttons = mbOKOnly;
        ask(req);
    }
    return r.Result();
}

void WriteRecovererLog(const QString& text, bool separator)
{
    // Before the program's context exists there is no clock or language setting to use, so the
    // text is dropped.
    if (!HasAppContext())
        return;
    const TDateTime now = AppContext().Clock().NowLocal();
    const QString header = AppContext().ProgramLang == 1
        ? QStringLiteral("Marrowind database (History Database) checking log file.")
        : QStringLiteral("Log файл проверки базы данных Marrowind (History Database).");
    bool keep = false;
    // A separator goes out without a text; other lines start with date and time.
    WriteLogFile(separator ? QString()
                           : FormatDateTime(QStringLiteral("dd.MM.yyyy"), now) + ' '
                + FormatDateTime(QStringLiteral("HH:mm:ss"), now) + QStringLiteral("  ") + text,
        QStringLiteral("DatabaseCheck.log"), header, separator, keep);
}

struct TDirectRecovererHost::Progress {
    TProgressData Data;
    // True between open and close. It lets ProgressClose be called at any time, which the methods
    // and onException make use of.
    bool Open = false;
};

TDirectRecovererHost::TDirectRecovererHost(IFreeSpace& freeSpace)
    : freeSpace_(freeSpace)
    , progress_(std::make_unique<Progress>())
{
}

TDirectRecovererHost::~TDirectRecovererHost()
{
    // Closes a progress window that is still open, as when the host goes away in the middle of a
    // step.
    ProgressClose();
}

void TDirectRecovererHost::Log(const QString& text)
{
    WriteRecovererLog(text, false);
}

void TDirectRecovererHost::LogSeparator()
{
    WriteRecovererLog(QString(), true);
}

void TDirectRecovererHost::ProgressOpen(const QString& caption, bool cancelAllowed)
{
    // At most one window is open at a time, so a new stage first closes the last one. The cancel
    // mark is cleared with it, so a cancel of one stage does not stop the next before it has
    // begun.
    ProgressClose();
    cancelled_ = false;
    ::ProgressOpen(progress_->Data, caption, cancelAllowed);
    progress_->Open = true;
}

void TDirectRecovererHost::ProgressStep(double partDone)
{
    if (!progress_->Open)
        return;
    progress_->Data.PartDone = float(partDone);
    // Once set, the mark holds until the next open: the methods ask for it later, in their own
    // loops, and not at the moment of the click.
    if (::ProgressStep(progress_->Data))
        cancelled_ = true;
}

void TDirectRecovererHost::ProgressClose()
{
    if (progress_ && progress_->Open) {
        ::ProgressClose(progress_->Data);
        progress_->Open = false;
    }
}

void TDirectRecovererHost::Warn(const QString& text)
{
    MessageDlg2Show(text, mtWarning, mbOKOnly, QString(), {});
}
