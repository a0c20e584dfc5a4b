#include "qbase/sr_QBaseObject.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "platform/mn_AtomicFile.h"
#include "qbase/sr_QBaseLock.h"
#include "qbase/sr_QBaseNames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const QString NotFoundText = QStringLiteral("Не найден запрошенный блок данных.");
const QString NotOpenText = QStringLiteral("база данных не загружена");

/// A failed read or write of a database file, with the system's error number.
class TQBaseIoError : public std::runtime_error {
public:
    TQBaseIoError(const std::string& text, int err)
        : std::runtime_error(text)
        , Err(err)
    {
    }
    int Err;
};

[[noreturn]] void throwErrno(const QString& action, const QString& file, int err)
{
    throw TQBaseIoError((action + ' ' + file + ": " + QString::fromLocal8Bit(std::strerror(err))).toStdString(), err);
}

[[noreturn]] void throwErrno(const QString& action, const QString& file)
{
    throwErrno(action, file, errno);
}

bool isDiskFull(const std::exception& e)
{
    const auto* io = dynamic_cast<const TQBaseIoError*>(&e);
    return io && IsDiskFullError(io->Err);
}

int openFile(const QString& name, int flags)
{
    const QByteArray path = QFile::encodeName(name);
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t fileSize(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

/// Reads exactly n bytes at offset; false when the file ends first.
bool readAt(int fd, uint8_t* buf, int64_t n, int64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, buf, size_t(n), off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throwErrno(QStringLiteral("read"), QString());
        if (r == 0)
            return false;
        buf += r;
        n -= r;
        offset += r;
    }
    return true;
}

void writeAt(int fd, const uint8_t* buf, int64_t n, int64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pwrite(fd, buf, size_t(n), off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throwErrno(QStringLiteral("write"), QString(), r < 0 ? errno : ENOSPC);
        buf += r;
        n -= r;
        offset += r;
    }
}

void syncFile(int fd, const QString& name, bool on = true)
{
    if (!on)
        return;
    int r;
    do {
        r = ::fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        throwErrno(QStringLiteral("sync"), name);
}

/// Writes a whole file beside its place and renames it over the old one.
void writeFileAtomic(const QString& name, const std::vector<uint8_t>& bytes, bool sync = true)
{
    const QString tmp = name + QStringLiteral(".new");
    const int fd = openFile(tmp, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throwErrno(QStringLiteral("create"), tmp);
    try {
        writeAt(fd, bytes.data(), int64_t(bytes.size()), 0);
        syncFile(fd, tmp, sync);
    } catch (...) {
        ::close(fd);
        ::unlink(QFile::encodeName(tmp).constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(tmp).constData());
        throwErrno(QStringLiteral("close"), tmp, err);
    }
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(name).constData()) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(tmp).constData());
        errno = err;
        throwErrno(QStringLiteral("rename"), tmp);
    }
    const int dir = openFile(QFileInfo(name).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        if (sync)
            ::fsync(dir);
        ::close(dir);
    }
}

/// The summary of parts: the open of the first present part, the highest high, the lowest low
/// and the close of the last present part. Without a present part only the open is cleared.
void summarize(const RdbBar* parts, int n, RdbBar& out)
{
    out.O = 0;
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const RdbBar& p = parts[i];
        if (p.O == 0)
            continue;
        if (first) {
            out.O = p.O;
            out.H = p.H;
            out.L = p.L;
            first = false;
        } else {
            if (p.H > out.H)
                out.H = p.H;
            if (p.L < out.L)
                out.L = p.L;
        }
        out.C = p.C;
    }
}

QString f2s(double v, int decimals)
{
    return QString::number(v, 'f', std::clamp(decimals, 0, 10));
}

int tuningLimit()
{
    return HasAppContext() ? int(std::ceil(double(AppContext().UnloadIdleLimit))) : 3;
}

/// A day number as the date text of log lines; a number that is no date stays a number.
QString dateOfDay(int day)
{
    const QString text = FormatDateTime(QStringLiteral("dd.MM.yyyy"), double(day));
    return text.isEmpty() ? QString::number(day) : text;
}

/// Reports dropped index entries as debug lines of the owner: an invalid header by its day and
/// base ID, an entry out of its place by its offset.
class TIndexReporter : public IQBaseReadReporter {
public:
    explicit TIndexReporter(IQBaseHost& host)
        : host_(host)
    {
    }
    void InvalidHeader(int64_t, const RdbDay& day) override
    {
        host_.lgd(QStringLiteral("QBase.Create.InvalidData1: ") + dateOfDay(day.Day) + QStringLiteral(" SymbolID ")
            + QString::number(day.BaseID));
    }
    void Dropped(int64_t offset, int64_t, const QString& reason) override
    {
        host_.lgd(TrShown(QStringLiteral("QBase.Create.InvalidData1: элемент по адресу %1: ")).arg(offset) + reason);
    }

private:
    IQBaseHost& host_;
};

/// Reports dropped corrected blocks to the error log, each line after the prefix.
class TErrorReporter : public IQBaseReadReporter {
public:
    explicit TErrorReporter(QString prefix)
        : prefix_(std::move(prefix))
    {
    }
    void Dropped(int64_t, int64_t, const QString& reason) override { LogError(prefix_ + reason); }

private:
    QString prefix_;
};

/// Finds an entry of a folder whose name matches without regard to case; "" for none.
QString findEntry(const QString& dir, const QString& name)
{
    if (QFileInfo::exists(dir + name))
        return name;
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return QString();
}

} // namespace

bool CheckBarValues(float O, float H, float L, float C, bool allowEmpty)
{
    const double e = 1e-7;
    const double o = O, h = H, l = L, c = C;
    if (allowEmpty && std::fabs(o) <= e && std::fabs(h) <= e && std::fabs(l) <= e && std::fabs(c) <= e)
        return true;
    auto inRange = [](double v) { return v > 1e-5 && v < 1000000.0; }; // NaN fails
    if (!inRange(o) || !inRange(h) || !inRange(l) || !inRange(c))
        return false;
    return l - e <= o && o <= h + e && l - e <= c && c <= h + e && l <= h + e;
}

void RestoreUnloadDefaults()
{
    AppContext().UnloadInterval = 3.0f;
    AppContext().UnloadIdleLimit = 3.0f;
}

QString QBaseResolveFileName(const QString& baseFile)
{
    QString s = baseFile.trimmed();
    s.replace('\\', '/');
    if (s.isEmpty())
        s = QStringLiteral("Database/Database.q1");
    QString root;
    if (s.size() >= 2 && s[1] == ':' && s[0].isLetter()) {
        // A drive letter of the Windows layout: the rest counts from the work folder.
        s = s.mid(2);
        while (s.startsWith('/'))
            s.remove(0, 1);
    }
    if (s.startsWith('/')) {
        root = QStringLiteral("/");
        s = s.mid(1);
    } else {
        root = HasAppContext() ? AppContext().WorkDir : QDir::currentPath() + '/';
    }
    const QStringList parts = s.split('/', Qt::SkipEmptyParts);
    QString path = root;
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        QString part = parts[i];
        const QString found = findEntry(path, part);
        if (!found.isEmpty())
            part = found;
        else if (!last && part.compare(QStringLiteral("database"), Qt::CaseInsensitive) == 0)
            part = QStringLiteral("Database");
        path += part;
        if (!last)
            path += '/';
    }
    return path;
}

QString QBaseSiblingFileName(const QString& baseFileName, const QString& ext)
{
    const QFileInfo fi(baseFileName);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    QString dir = fi.path();
    if (!dir.endsWith('/'))
        dir += '/';
    const QString wanted = stem + ext;
    const QString found = findEntry(dir, wanted);
    return dir + (found.isEmpty() ? wanted : found);
}

TQBase::TQBase(IQBaseHost& par, IQBaseSymbols& symbols)
    : par_(par)
    , symbols_(symbols)
{
}

TQBase::~TQBase()
{
    try {
        if (started_)
            SaveData(false);
        loaded_.clear();
        dirty_.clear();
        symbolsDays_.clear();
        pendingDays_.clear();
        pendingChains_.clear();
        correctedList_.clear();
        closeFiles();
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Destroy: ") + whatText(e));
    }
}

void TQBase::unmap()
{
    if (map_)
        ::munmap(const_cast<uint8_t*>(map_), size_t(mapSize_));
    map_ = nullptr;
    mapSize_ = 0;
    populated_.clear();
}

bool TQBase::mapRecord(int64_t addr)
{
    if (map_ && addr >= 0 && addr + QBaseRecordSize <= mapSize_)
        return true;
    if (dataFd_ < 0 || addr < 0)
        return false;
    const int64_t size = fileSize(dataFd_);
    if (addr + QBaseRecordSize > size)
        return false;
    unmap();
    void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, dataFd_, 0);
    if (p == MAP_FAILED)
        throwErrno(QStringLiteral("mmap"), baseFileName_);
    map_ = static_cast<const uint8_t*>(p);
    mapSize_ = size;
    return true;
}

const RdbBar* TQBase::ReadBars(PldDay day, int barType)
{
    try {
        if (!day || barType < 1 || barType > 3)
            return nullptr;
        const RdbData* data = day->Data.get();
        if (!data) {
            if (!mapRecord(day->Addr))
                throw std::runtime_error(TrShown(QStringLiteral("запись по адресу %1 лежит за концом файла данных"))
                                             .arg(day->Addr)
                                             .toStdString());
            const uint8_t* rec = map_ + day->Addr;
            const RdbDay header = DecodeDayHeader(rec);
            if (header.Day != day->Day.Day || header.BaseID != day->Day.BaseID)
                throw std::runtime_error(
                    TrShown(QStringLiteral("запись по адресу %1 содержит день %2, базовый ID %3 вместо дня %4"))
                        .arg(day->Addr)
                        .arg(header.Day)
                        .arg(header.BaseID)
                        .arg(day->Day.Day)
                        .toStdString());
            if constexpr (std::endian::native == std::endian::little && sizeof(RdbBar) == QBaseBarSize
                && sizeof(RdbData) == QBaseDataSize) {
                // The stored bars are this machine's floats, 4-byte aligned: read in place.
                const auto* bars = reinterpret_cast<const RdbData*>(rec + QBaseHeaderSize);
                return barType == 1 ? bars->m1 : barType == 2 ? bars->m5 : bars->mH;
            } else {
                if (!scratch_)
                    scratch_ = std::make_unique<RdbData>();
                DecodeDayData(rec + QBaseHeaderSize, *scratch_);
                data = scratch_.get();
            }
        }
        return barType == 1 ? data->m1 : barType == 2 ? data->m5 : data->mH;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Get: ") + whatText(e));
        return nullptr;
    }
}

void TQBase::PrefetchRecords(const std::vector<PldDay>& days, int barType)
{
#ifdef MADV_POPULATE_READ
    try {
        if (barType < 1 || barType > 3 || dataFd_ < 0)
            return;
        // The bytes a walk reads of each record: the header and its kind's bars.
        const int64_t from = barType == 1 ? 0
            : barType == 2                ? QBaseHeaderSize + int64_t(QBaseM1Count) * QBaseBarSize
                                          : QBaseHeaderSize + int64_t(QBaseM1Count + QBaseM5Count) * QBaseBarSize;
        const int64_t upTo = barType == 1 ? QBaseHeaderSize + int64_t(QBaseM1Count) * QBaseBarSize
            : barType == 2                ? QBaseHeaderSize + int64_t(QBaseM1Count + QBaseM5Count) * QBaseBarSize
                                          : QBaseRecordSize;
        int64_t lo = -1, hi = -1, wanted = 0;
        for (PldDay d : days) {
            if (!d || d->Data || d->Addr < 0)
                continue;
            lo = lo < 0 ? d->Addr : std::min(lo, d->Addr);
            hi = std::max(hi, d->Addr + QBaseRecordSize);
            wanted += upTo - from;
        }
        // A few days are not worth a call; a span mostly of other records is left to fault as read.
        if (lo < 0 || wanted < (int64_t(1) << 20) || hi - lo > 4 * wanted || !mapRecord(hi - QBaseRecordSize))
            return;
        const int64_t page = 4096;
        int64_t begin = lo / page * page;
        const int64_t end = std::min(mapSize_, (hi + page - 1) / page * page);
        // Only what this map has not faulted in yet: asking again for a faulted-in span walks
        // its page tables for nothing, which a warm walk would pay on every request.
        auto populate = [this](int64_t b, int64_t e) {
            if (e > b)
                ::madvise(const_cast<uint8_t*>(map_) + b, size_t(e - b), MADV_POPULATE_READ);
        };
        auto it = populated_.upper_bound(begin);
        if (it != populated_.begin() && std::prev(it)->second >= begin)
            --it;
        int64_t spanBegin = begin, spanEnd = end;
        while (it != populated_.end() && it->first <= end) {
            populate(begin, it->first);
            begin = std::max(begin, it->second);
            spanBegin = std::min(spanBegin, it->first);
            spanEnd = std::max(spanEnd, it->second);
            it = populated_.erase(it);
        }
        populate(begin, end);
        populated_[spanBegin] = spanEnd;
    } catch (const std::exception& e) {
        // Only a hint: the walk reads the records either way.
        Q_UNUSED(e);
    }
#else
    Q_UNUSED(days);
    Q_UNUSED(barType);
#endif
}

void TQBase::DaysInRange(int SymbolID, int d1, int d2, std::vector<PldDay>& out) const
{
    TDayList* days = findDays(SymbolID);
    if (!days)
        return;
    for (auto it = days->lower_bound(d1); it != days->end() && it->first <= d2; ++it)
        out.push_back(&it->second);
}

void TQBase::closeFiles()
{
    unmap();
    if (dataFd_ >= 0)
        ::close(dataFd_);
    if (indexFd_ >= 0)
        ::close(indexFd_);
    dataFd_ = indexFd_ = -1;
    decodeIni_.reset();
}

bool TQBase::usable(const char* method)
{
    if (dataFd_ >= 0)
        return true;
    par_.Eo(QStringLiteral("QBase.") + QString::fromLatin1(method) + QStringLiteral(": ") + NotOpenText);
    return false;
}

bool TQBase::makeMissingFiles()
{
    QDir().mkpath(QFileInfo(baseFileName_).absolutePath());
    for (const QString& ext : {QStringLiteral(".q1"), QStringLiteral(".i1")}) {
        const QString name = ext == QStringLiteral(".q1") ? baseFileName_ : QBaseSiblingFileName(baseFileName_, ext);
        if (QFileInfo::exists(name))
            continue;
        const int fd = openFile(name, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0)
            throwErrno(QStringLiteral("create"), name);
        ::close(fd);
    }
    const QString c1 = QBaseSiblingFileName(baseFileName_, QStringLiteral(".c1"));
    if (!QFileInfo::exists(c1))
        writeFileAtomic(c1, EncodeCorrectedFile(TCorrectedHeader(), TBlockList()));
    return true;
}

bool TQBase::Create(const QString& baseFile, const TQBaseCheckFn& check)
{
    started_ = false;
    try {
        closeFiles();
        correctedHeader_ = TCorrectedHeader();
        correctedList_.clear();
        correctedChange_ = false;
        baseFileName_ = QBaseResolveFileName(baseFile);
        inUse_ = false;
        if (!lock_) {
            QString error;
            lock_ = TQBaseLock::Take(baseFileName_, error, &inUse_);
            if (!lock_) {
                par_.lgcd(error);
                par_.Eo(QStringLiteral("QBase.Create: ") + error);
                return false;
            }
        }

        par_.lgcd(QStringLiteral("Проверка базы данных"));
        const int code = check ? check(baseFileName_) : (makeMissingFiles() ? 300 : 305);
        switch (code) {
        case 300:
            par_.lgcd(QStringLiteral("Проверка базы данных: ok"));
            break;
        case 301:
            par_.lgcd(QStringLiteral("Проверка базы данных: отложена пользователем"));
            break;
        case 302:
            par_.lgcd(QStringLiteral("Проверка базы данных: режим ручного восстановления"));
            return false;
        case 303:
            par_.lgcd(QStringLiteral("Проверка базы данных: отменена пользователем"));
            return false;
        default:
            par_.lgcd(QStringLiteral("Проверка базы данных: критическая ошибка"));
            return false;
        }

        par_.lgcd(QStringLiteral("Загрузка базы данных:") + ' ' + baseFileName_);
        dataFd_ = openFile(baseFileName_, O_RDWR);
        if (dataFd_ < 0)
            throwErrno(QStringLiteral("open"), baseFileName_);
        const QString indexName = QBaseSiblingFileName(baseFileName_, QStringLiteral(".i1"));
        indexFd_ = openFile(indexName, O_RDWR);
        if (indexFd_ < 0)
            throwErrno(QStringLiteral("open"), indexName);
        decodeIni_ = std::make_unique<TIniFile>(QBaseSiblingFileName(baseFileName_, QStringLiteral(".s1")));

        par_.lgcd(QStringLiteral("Чтение индексного файла..."));
        loadIndex();
        loadCorrected();
        par_.lgcd(QStringLiteral("Чтение индексного файла: ok"));
        par_.lgcd(QStringLiteral("Чтение файла s1..."));
        if (!decodeIni_->ReadBool(QStringLiteral("Start"), QStringLiteral("Check"), false)) {
            decodeIni_->WriteBool(QStringLiteral("Start"), QStringLiteral("Check"), true);
            BaseCheck();
        }
        keepNamesCopy();
        par_.lgcd(QStringLiteral("Чтение файла s1: ok"));
        par_.lgcd(QStringLiteral("Проверена БД в ") + baseFileName_);
        started_ = true;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Create: ") + whatText(e));
        loaded_.clear();
        dirty_.clear();
        symbolsDays_.clear();
        pendingDays_.clear();
        pendingChains_.clear();
        closeFiles();
        started_ = false;
    }
    if (!started_)
        lock_.reset();
    return started_;
}

void TQBase::keepNamesCopy()
{
    try {
        QString error;
        const TQBaseNamesCopy r = QBaseKeepNamesCopy(
            baseFileName_, [this](const QString& name) { return symbols_.FindSymbol(name) > 0; }, &error);
        if (r == TQBaseNamesCopy::Failed)
            par_.lg(QStringLiteral("QBase.NamesCopy: ") + error);
    } catch (const std::exception& e) {
        par_.lg(QStringLiteral("QBase.NamesCopy: ") + whatText(e));
    }
}

void TQBase::AdoptLock(std::unique_ptr<TQBaseLock> lock)
{
    lock_ = std::move(lock);
}

int TQBase::symbolOfBaseID(int baseID, QSet<int>* misses)
{
    const auto it = baseID_.constFind(baseID);
    if (it != baseID_.cend())
        return it.value();
    if (misses && misses->contains(baseID))
        return 0;
    const QString name = decodeIni_->ReadString(QStringLiteral("Main"), QString::number(baseID), QString()).trimmed();
    const int id = name.isEmpty() ? 0 : symbols_.FindSymbol(name.toUpper());
    if (id <= 0) {
        if (misses)
            misses->insert(baseID);
        return 0;
    }
    baseID_.insert(baseID, id);
    if (!localID_.contains(id))
        localID_.insert(id, baseID);
    return id;
}

TQBase::TDayList& TQBase::daysOf(int SymbolID) const
{
    TDayList& days = symbolsDays_.try_emplace(SymbolID, &dayPool_).first->second;
    const auto p = pendingChains_.find(SymbolID);
    if (p != pendingChains_.end()) {
        const TPendingChain chain = p->second;
        pendingChains_.erase(p);
        buildDays(SymbolID, days, chain);
        if (pendingChains_.empty()) {
            pendingDays_.clear();
            pendingDays_.shrink_to_fit();
        }
    }
    return days;
}

TQBase::TDayList* TQBase::findDays(int SymbolID) const
{
    if (pendingChains_.count(SymbolID) != 0)
        return &daysOf(SymbolID);
    const auto s = symbolsDays_.find(SymbolID);
    return s == symbolsDays_.end() ? nullptr : &s->second;
}

void TQBase::buildDays(int SymbolID, TDayList& days, TPendingChain chain) const
{
    // Entries come in file order, which is mostly day order: the place after the last day is
    // tried first. Of two entries of one day the later one wins.
    for (uint32_t k = chain.First; k != 0 && k <= pendingDays_.size();) {
        const TPendingDay& e = pendingDays_[k - 1];
        k = e.Next;
        const int key = e.Day.Day;
        TDayList::iterator slot;
        if (days.empty() || days.rbegin()->first < key) {
            slot = days.emplace_hint(days.end(), key, RldDay());
        } else {
            bool added = false;
            std::tie(slot, added) = days.try_emplace(key);
            if (!added) {
                par_.lg(TrShown(QStringLiteral("QBase.Create: %1 SymbolID %2: запись %3 заменяет запись %4"))
                            .arg(dayText(e.Day.Day))
                            .arg(e.Day.BaseID)
                            .arg(e.Entry)
                            .arg(slot->second.Addr / QBaseRecordSize));
                slot->second = RldDay();
            }
        }
        RldDay& day = slot->second;
        day.Addr = int64_t(e.Entry) * QBaseRecordSize;
        day.Day = e.Day;
        day.LocalID = SymbolID;
        day.LastAccess = loadTick_;
    }
}

void TQBase::loadIndex()
{
    symbolsDays_.clear();
    pendingDays_.clear();
    pendingDays_.shrink_to_fit();
    pendingChains_.clear();
    dayPool_.release();
    loaded_.clear();
    dirty_.clear();
    dataSize_ = fileSize(dataFd_);
    indexSize_ = fileSize(indexFd_);
    if (dataSize_ < 0 || indexSize_ < 0)
        throwErrno(QStringLiteral("stat"), baseFileName_);
    loadTick_ = par_.TickCounter();
    QSet<int> misses;
    TIndexReporter reporter(par_);
    maxRecordBaseID_ = 0;
    // Each accepted entry is at its own place (Addr = entry * QBaseRecordSize), and there are
    // at most QBaseIndexFileMax / QBaseIndexEntrySize of them: the entry number fits 32 bits.
    pendingDays_.reserve(size_t(std::min(indexSize_, QBaseIndexFileMax) / QBaseIndexEntrySize));
    int lastSym = 0;
    TPendingChain* chain = nullptr;
    auto accept = [&](int64_t entry, const RdbIndexEntry& e) {
        maxRecordBaseID_ = std::max(maxRecordBaseID_, int(e.Day.BaseID));
        const int sym = symbolOfBaseID(e.Day.BaseID, &misses);
        if (sym <= 0 || entry < 0 || entry >= int64_t(UINT32_MAX) - 1)
            return; // the day stays in the files untouched
        if (!chain || sym != lastSym) {
            chain = &pendingChains_[sym];
            lastSym = sym;
        }
        pendingDays_.push_back({e.Day, uint32_t(entry), 0});
        const auto k = uint32_t(pendingDays_.size());
        if (chain->Last != 0)
            pendingDays_[chain->Last - 1].Next = k;
        else
            chain->First = k;
        chain->Last = k;
    };
    constexpr int64_t chunkEntries = 32768;
    std::vector<uint8_t> buf(size_t(std::min(chunkEntries * QBaseIndexEntrySize, indexSize_)));
    for (int64_t first = 0; first * QBaseIndexEntrySize < indexSize_; first += chunkEntries) {
        const int64_t offset = first * QBaseIndexEntrySize;
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), indexSize_ - offset);
        if (!readAt(indexFd_, buf.data(), n, offset))
            break; // the file shrank under us: what was read stands
        DecodeIndexChunk(buf.data(), n, first, dataSize_, accept, &reporter);
    }
}

void TQBase::loadCorrected()
{
    const QString name = QBaseSiblingFileName(baseFileName_, QStringLiteral(".c1"));
    const int fd = openFile(name, O_RDONLY);
    if (fd < 0) {
        LogError(
            QStringLiteral("QBase.Create.BlockList1: ") + name + ": " + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    std::vector<uint8_t> bytes(size_t(std::clamp<int64_t>(fileSize(fd), 0, QBaseCorrectedFileMax)));
    int64_t n = int64_t(bytes.size());
    try {
        if (!readAt(fd, bytes.data(), n, 0))
            n = 0;
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    TErrorReporter reporter(QStringLiteral("QBase.Create.BlockList1: "));
    if (!DecodeCorrectedFile(bytes.data(), n, correctedHeader_, correctedList_, &reporter))
        correctedChange_ = true; // an unreadable header is written anew at the next save
}

PldDay TQBase::DayRecord(int SymbolID, int day) const
{
    TDayList* days = findDays(SymbolID);
    if (!days)
        return nullptr;
    const auto d = days->find(day);
    return d == days->end() ? nullptr : &d->second;
}

int TQBase::QBaseMin(int SymbolID) const
{
    const TDayList* days = findDays(SymbolID);
    return !days || days->empty() ? 0 : days->begin()->first;
}

int TQBase::QBaseMax(int SymbolID) const
{
    const TDayList* days = findDays(SymbolID);
    return !days || days->empty() ? 0 : days->rbegin()->first;
}

QString TQBase::dayText(int day) const
{
    return dateOfDay(day);
}

bool TQBase::FindDay(int SymbolID, TDateTime DT, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly)
{
    try {
        if (!usable("FindDay"))
            return false;
        const int64_t d = IsValidDateTime(DT) ? DayNumber(DT) : 0;
        if (d < QBaseMinDay || d > QBaseMaxDay || SymbolID < 1 || SymbolID > QBaseMaxSymbolID) {
            par_.Eo(QStringLiteral("QBase.FindDay: ") + FormatDateTime(QStringLiteral("dd.MM.yyyy hh:mm:ss"), DT)
                + QStringLiteral("  %1  %2").arg(d).arg(SymbolID));
            return false;
        }
        PldDay day = nullptr;
        if (ADay && ADay->LocalID == SymbolID && ADay->Day.Day == d) {
            day = ADay;
        } else {
            if (!symbols_.SymbolExists(SymbolID))
                return false;
            day = DayRecord(SymbolID, int(d));
            if (!day) {
                if (!flCreate)
                    return false;
                day = CreateDay(SymbolID, double(d));
                if (!day)
                    return false;
            }
        }
        if (!day->Data && (fLoad || flCreate) && !LoadData(day, ReadOnly))
            return false; // never hand out a day without its bars
        ADay = day;
        day->LastAccess = par_.TickCounter();
        day->ReadOnly = ReadOnly;
        return true;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.FindDay: ") + whatText(e));
        return false;
    }
}

PldDay TQBase::CreateDay(int SymbolID, TDateTime DT)
{
    try {
        if (!usable("CreateDay") || !symbols_.SymbolExists(SymbolID))
            return nullptr;
        const int64_t d = IsValidDateTime(DT) ? DayNumber(DT) : 0;
        if (d < QBaseMinDay || d > QBaseMaxDay)
            throw std::runtime_error(TrShown(QStringLiteral("день %1 вне диапазона")).arg(d).toStdString());
        if (PldDay existing = DayRecord(SymbolID, int(d)))
            return existing;

        // A partial record at the end is passed over.
        const int64_t addr = (dataSize_ + QBaseRecordSize - 1) / QBaseRecordSize * QBaseRecordSize;

        int baseID = localID_.value(SymbolID, 0);
        if (baseID == 0) {
            const QString name = symbols_.UpperName(SymbolID);
            int id = GetFreeID(name);
            const bool known = id >= 1
                && decodeIni_->ReadString(QStringLiteral("Main"), QString::number(id), QString()).trimmed().toUpper()
                    == name;
            // A base ID that stored records carry is never given to another name, even when its
            // line was lost from the .s1 file.
            if (id >= 1 && !known && id <= maxRecordBaseID_)
                id = maxRecordBaseID_ + 1;
            if (id < 1)
                throw std::runtime_error(QStringLiteral("Не найден LocalID для символа %1, SymbolID: %2")
                                             .arg(name)
                                             .arg(SymbolID)
                                             .toStdString());
            if (id > QBaseMaxBaseID) {
                // Refused before anything is written; said once per name.
                if (!refusedNames_.contains(name)) {
                    refusedNames_.insert(name);
                    par_.Eo(QStringLiteral("QBase.CreateDay: ")
                        + QStringLiteral(
                            "В базе нет свободного номера символа (больше %1) для символа %2, SymbolID: %3")
                              .arg(QBaseMaxBaseID)
                              .arg(name)
                              .arg(SymbolID));
                }
                return nullptr;
            }
            if (!known) {
                decodeIni_->WriteString(QStringLiteral("Main"), QString::number(id), name);
                keepNamesCopy();
            }
            baseID_.insert(id, SymbolID);
            localID_.insert(SymbolID, id);
            maxRecordBaseID_ = std::max(maxRecordBaseID_, id);
            baseID = id;
        }

        // The place is the day's from now on, also when the disk is full: the record then
        // waits in memory (changed) for a save that can write it.
        dataSize_ = std::max(dataSize_, addr + QBaseRecordSize);
        auto data = std::make_unique<RdbData>();
        ClearDayData(*data);
        RldDay& rec = daysOf(SymbolID)[int(d)];
        rec = RldDay();
        rec.Addr = addr;
        rec.Day.Day = int32_t(d);
        rec.Day.BaseID = baseID;
        rec.LocalID = SymbolID;
        rec.Change = true;
        rec.LastAccess = par_.TickCounter();
        rec.Data = std::move(data);
        PldDay p = &rec;
        loaded_.insert(p);
        markChanged(p);
        correctedChange_ = true; // the .c1 file records the sizes of the other two
        writeNewEntry(p);
        return p;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.CreateDay: ") + whatText(e));
        return nullptr;
    }
}

/// A new day reaches the files at once, in the order a save keeps: the record, fdatasync, its
/// index entry, fdatasync, then the .c1 file with the new sizes. A process killed after this
/// leaves a sound database: no index rebuild at the next start.
void TQBase::writeNewEntry(PldDay day)
{
    try {
        std::vector<uint8_t> buf(static_cast<size_t>(QBaseRecordSize));
        EncodeRecord(day->Day, *day->Data, buf.data());
        writeAt(dataFd_, buf.data(), QBaseRecordSize, day->Addr);
        syncFile(dataFd_, baseFileName_, syncWrites_);
        uint8_t entry[QBaseIndexEntrySize];
        EncodeIndexEntry(RdbIndexEntry{day->Addr, day->Day}, entry);
        const int64_t at = day->Addr / QBaseRecordSize * QBaseIndexEntrySize;
        writeAt(indexFd_, entry, QBaseIndexEntrySize, at);
        indexSize_ = std::max(indexSize_, at + QBaseIndexEntrySize);
        syncFile(indexFd_, baseFileName_, syncWrites_);
        saveCorrected();
    } catch (const std::exception& e) {
        writeFailed(QStringLiteral("QBase.CreateDay: "), e);
    }
}

void TQBase::writeFailed(const QString& prefix, const std::exception& e)
{
    if (!isDiskFull(e)) {
        par_.Eo(prefix + whatText(e));
        return;
    }
    if (diskFull_)
        return; // said once until a save succeeds
    diskFull_ = true;
    par_.Eo(prefix + whatText(e) + QStringLiteral(" (") + QStringLiteral("бары хранятся в памяти до освобождения места")
        + ')');
}

void TQBase::ClearDay(PldDay Day)
{
    if (Day && Day->Data)
        ClearDayData(*Day->Data);
}

int TQBase::GetFreeID(const QString& SymbolName)
{
    try {
        if (SymbolName.isEmpty() || !decodeIni_)
            return -1;
        const QString wanted = SymbolName.toUpper();
        int highest = 0;
        for (const auto& kv : decodeIni_->ReadSectionValues(QStringLiteral("Main"))) {
            bool ok = false;
            const int key = kv.first.trimmed().toInt(&ok);
            if (!ok || key < 1)
                continue;
            if (kv.second.trimmed().toUpper() == wanted)
                return key;
            highest = std::max(highest, key);
        }
        return highest == INT32_MAX ? -1 : highest + 1;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.GetFreeID: ") + whatText(e));
        return -1;
    }
}

bool TQBase::LoadData(PldDay& Day, bool ReadOnly)
{
    try {
        if (!usable("LoadData") || !Day)
            return false;
        if (Day->Data)
            return true;
        std::vector<uint8_t> buf(static_cast<size_t>(QBaseRecordSize));
        if (!readAt(dataFd_, buf.data(), QBaseRecordSize, Day->Addr))
            throw std::runtime_error(TrShown(QStringLiteral("запись по адресу %1 лежит за концом файла данных"))
                                         .arg(Day->Addr)
                                         .toStdString());
        const RdbDay header = DecodeDayHeader(buf.data());
        if (header.Day != Day->Day.Day || header.BaseID != Day->Day.BaseID)
            throw std::runtime_error(TrShown(
                QStringLiteral("запись по адресу %1 содержит день %2, базовый ID %3 вместо дня %4, базового ID %5"))
                                         .arg(Day->Addr)
                                         .arg(header.Day)
                                         .arg(header.BaseID)
                                         .arg(Day->Day.Day)
                                         .arg(Day->Day.BaseID)
                                         .toStdString());
        // The record is written before its index entry: its day bar is the newer one.
        if (CheckDayHeader(header))
            Day->Day = header;
        auto data = std::make_unique<RdbData>();
        DecodeDayData(buf.data() + QBaseHeaderSize, *data);
        Day->Data = std::move(data);
        loaded_.insert(Day);
        Day->LastAccess = par_.TickCounter();
        Day->Change = false;
        Day->ReadOnly = ReadOnly;
        return true;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.LoadData: ") + whatText(e));
        return false;
    }
}

void TQBase::markChanged(PldDay day)
{
    day->Change = true;
    dirty_.insert({day->LocalID, day->Day.Day});
}

void TQBase::unloadDay(PldDay day)
{
    loaded_.erase(day);
    day->Data.reset();
}

int TQBase::LoadedCount() const
{
    return int(loaded_.size());
}

void TQBase::Put(int SymbolID, TDateTime DT, float O, float H, float L, float C)
{
    try {
        if (!usable("Put"))
            return;
        PldDay day = nullptr;
        if (!FindDay(SymbolID, DT, true, day, true, false)) {
            if (!diskFull_ && !refusedNames_.contains(symbols_.UpperName(SymbolID)))
                par_.Eo(QStringLiteral("QBase.Put: ") + NotFoundText);
            return;
        }
        PutDay(day, DT, O, H, L, C);
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Put: ") + whatText(e));
    }
}

void TQBase::PutDay(PldDay& Day, TDateTime DT, float O, float H, float L, float C)
{
    try {
        if (!usable("PutDay"))
            return;
        int target = 0, s = 0;
        if (!Day || !QBaseMinuteSlot(DT, target, s)) {
            par_.Eo(QStringLiteral("QBase.PutDay: ") + NotFoundText);
            return;
        }
        if (!CheckBarValues(O, H, L, C, true)) {
            const QString name
                = symbols_.SymbolExists(Day->LocalID) ? symbols_.Name(Day->LocalID) : QStringLiteral("???");
            par_.lg(QStringLiteral("%1  %2  %3  %4,%5,%6,%7")
                        .arg(QStringLiteral("Бар не сохранен. Неправильные данные: "), name,
                            FormatDateTime(QStringLiteral("  dd.MM.yyyy  hh:mm"), DT))
                        .arg(f2s(O, 4), f2s(H, 4), f2s(L, 4), f2s(C, 4)));
            return;
        }
        if (Day->Day.Day != target) {
            PldDay other = Day;
            if (!FindDay(Day->LocalID, double(target), true, other, true, false)) {
                par_.Eo(QStringLiteral("QBase.PutDay: ") + NotFoundText);
                return;
            }
            Day = other;
        }
        if (!Day->Data && !LoadData(Day, false)) {
            par_.Eo(QStringLiteral("QBase.PutDay: ") + NotFoundText);
            return;
        }
        try {
            RdbData& data = *Day->Data;
            data.m1[s] = RdbBar{O, H, L, C};
            Day->LastAccess = par_.TickCounter();
            const int j = s / 5;
            summarize(&data.m1[j * 5], 5, data.m5[j]);
            const int h = s / 60;
            summarize(&data.m5[h * 12], 12, data.mH[h]);
            RdbBar dayBar{Day->Day.O, Day->Day.H, Day->Day.L, Day->Day.C};
            summarize(data.mH, QBaseHCount, dayBar);
            Day->Day.O = dayBar.O;
            Day->Day.H = dayBar.H;
            Day->Day.L = dayBar.L;
            Day->Day.C = dayBar.C;
        } catch (const std::exception& e) {
            par_.Eo(QStringLiteral("QBase.PutDay1: ") + whatText(e));
        }
        markChanged(Day);
        Day->LastAccess = par_.TickCounter();
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.PutDay2: ") + whatText(e));
    }
}

// Saving, and why a killed process loses nothing that an earlier save wrote.
//
// The data and index files keep their layout: record k at 28,056 × k, entry k at 32 × k. A day
// record gets its place once, when it is made (CreateDay appends it, empty, at the end of the
// data file, passing over a partial record, with its entry); a save rewrites records in place
// and writes their index entries. While the disk is full a save stops at the first record it
// cannot write (the later ones wait, so no hole opens) and says so once. A save writes in this order:
//   1. every changed record (header and bars), in address order, then fdatasync of the data
//      file;
//   2. the index entries of the records that were written, then fdatasync of the index;
//   3. the .c1 file, whole, to "<name>.new", fsync, rename over the old one, fsync of the folder.
// What a kill at any point leaves:
//   - in 1: records partly rewritten. A record's Day and BaseID are the same before and after,
//     so its header stays valid; each byte is either the last saved value or the new one, so a
//     bar that did not change since the last save is intact, and an index entry still points
//     at its record. The day bar of the header may mix old and new prices (all in range); the
//     next PutDay of that day rebuilds it.
//   - in 2: entries whose header copy is older than their record. The store reads the day bar
//     from the record when it loads a day's bars; the check sees the difference and rebuilds
//     the index from the records.
//   - in 3: the old .c1 file or the new one, never a mixture; a leftover "<name>.new" is
//     replaced at the next save.
//   - a new day (CreateDay) writes its empty record, fdatasync, its entry, fdatasync and the
//     .c1 file at once, so a kill after its creation leaves a sound database. A kill inside
//     CreateDay leaves a record without its entry, or a partial record at the end: both hold
//     no saved bar and lie beyond what the index names; the store ignores them (an entry counts
//     only when its Addr is its own place and the record lies wholly inside the file) and the
//     check cuts the partial record and indexes the whole one.
// The index is never written ahead of its record, so an entry never names bytes that were not
// written; the fdatasync between 1 and 2 keeps that order on the disk itself (a power loss), not
// only in the page cache (a killed process). No save writes anywhere but at a record's own
// place and its entry's own place.
void TQBase::SaveData(bool fSaveCorrected)
{
    if (saveFlag_) {
        saveAgain_ = true; // the running save makes one more pass
        return;
    }
    saveFlag_ = true;
    try {
        if (usable("SaveData")) {
            int passes = 0;
            do {
                saveAgain_ = false;
                savePass(fSaveCorrected);
            } while (saveAgain_ && ++passes < 3);
        }
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.SaveData: ") + whatText(e));
    }
    saveFlag_ = false;
}

void TQBase::savePass(bool fSaveCorrected)
{
    std::vector<PldDay> toWrite;
    toWrite.reserve(dirty_.size());
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        PldDay p = DayRecord(it->first, it->second);
        if (!p || !p->Change || !p->Data) {
            it = dirty_.erase(it);
            continue;
        }
        if (!CheckDayHeader(p->Day)) {
            par_.Eo(QStringLiteral("QBase.SaveData.InvalidData1: ") + dayText(p->Day.Day) + QStringLiteral(" SymbolID ")
                + QString::number(p->Day.BaseID));
        } else {
            toWrite.push_back(p);
        }
        ++it;
    }
    std::sort(toWrite.begin(), toWrite.end(), [](PldDay a, PldDay b) { return a->Addr < b->Addr; });

    std::vector<PldDay> written;
    written.reserve(toWrite.size());
    std::vector<uint8_t> buf(static_cast<size_t>(QBaseRecordSize));
    bool ok = true;
    for (PldDay p : toWrite) {
        try {
            EncodeRecord(p->Day, *p->Data, buf.data());
            writeAt(dataFd_, buf.data(), QBaseRecordSize, p->Addr);
            written.push_back(p);
        } catch (const std::exception& e) {
            ok = false;
            writeFailed(QStringLiteral("QBase.SaveData1: "), e);
            if (isDiskFull(e))
                break; // records after this one wait, so that no hole opens in the files
        }
    }
    if (!written.empty()) {
        try {
            syncFile(dataFd_, baseFileName_, syncWrites_);
        } catch (const std::exception& e) {
            writeFailed(QStringLiteral("QBase.SaveData1: "), e);
            lastSaveOk_ = false;
            return; // the days stay changed; no entry goes ahead of its record
        }
        bool any = false;
        uint8_t entry[QBaseIndexEntrySize];
        for (PldDay p : written) {
            try {
                EncodeIndexEntry(RdbIndexEntry{p->Addr, p->Day}, entry);
                const int64_t at = p->Addr / QBaseRecordSize * QBaseIndexEntrySize;
                writeAt(indexFd_, entry, QBaseIndexEntrySize, at);
                indexSize_ = std::max(indexSize_, at + QBaseIndexEntrySize);
                p->Change = false;
                dirty_.erase({p->LocalID, p->Day.Day});
                any = true;
            } catch (const std::exception& e) {
                ok = false;
                writeFailed(QStringLiteral("QBase.SaveData1: "), e);
            }
        }
        if (any) {
            try {
                syncFile(indexFd_, baseFileName_, syncWrites_);
            } catch (const std::exception& e) {
                ok = false;
                writeFailed(QStringLiteral("QBase.SaveData1: "), e);
            }
            correctedChange_ = true;
        }
    }
    if (correctedChange_ || fSaveCorrected)
        ok = saveCorrected() && ok;
    lastSaveOk_ = ok;
    if (ok && diskFull_) {
        diskFull_ = false;
        par_.lg(TrShown(QStringLiteral("QBase.SaveData: место на диске есть, несохраненные бары записаны")));
    }
}

bool TQBase::saveCorrected()
{
    try {
        BlockListCheck(
            correctedList_, QStringLiteral("QBase.SaveData.BlockList1: "), [](const QString& text) { LogError(text); });
        BlockListCountSum(correctedList_, correctedHeader_.SpikeCount, correctedHeader_.SpikeSum);
        correctedHeader_.BaseFileSize = fileSize(dataFd_);
        correctedHeader_.IndexFileSize = fileSize(indexFd_);
        writeFileAtomic(QBaseSiblingFileName(baseFileName_, QStringLiteral(".c1")),
            EncodeCorrectedFile(correctedHeader_, correctedList_), syncWrites_);
    } catch (const std::exception& e) {
        writeFailed(QStringLiteral("QBase.SaveData2: "), e);
        // A full disk keeps the change for the next save: the old file stays whole meanwhile.
        if (isDiskFull(e))
            return false;
        correctedChange_ = false;
        return false;
    }
    correctedChange_ = false;
    return true;
}

void TQBase::Unload()
{
    try {
        if (!usable("Unload"))
            return;
        const int64_t today = DayNumber(par_.NowLocal());
        const int tick = par_.TickCounter();
        const int limit = tuningLimit();
        std::vector<PldDay> release;
        for (PldDay p : loaded_)
            if (p->Day.Day != today && !p->Change && int64_t(tick) - p->LastAccess >= limit)
                release.push_back(p);
        for (PldDay p : release)
            unloadDay(p);
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Unload: ") + whatText(e));
    }
}

bool TQBase::GetRequest(int SymbolID, TDateTime DT1, TDateTime DT2, int BarType, QGet& Sym)
{
    try {
        if (BarType < 1 || BarType > 4)
            return false;
        if (!usable("GetRequest"))
            return false;
        if (!IsValidDateTime(DT1) || !IsValidDateTime(DT2)) {
            par_.Eo(QStringLiteral("QBase.GetRequest: invalid range"));
            return false;
        }
        Sym = QGet();
        Sym.SymbolID = SymbolID;
        Sym.BarType = BarType;
        int64_t lo = DateTimeToMs(std::min(DT1, DT2)) - MSecsPerMinute;
        int64_t hi = DateTimeToMs(std::max(DT1, DT2));
        auto split = [](int64_t ms, int& day, int& minute) {
            int64_t d = ms / MSecsPerDay;
            if (ms - d * MSecsPerDay < 0)
                --d;
            day = int(d);
            minute = int((ms - d * MSecsPerDay) / MSecsPerMinute);
        };
        split(lo, Sym.d1, Sym.m1);
        split(hi, Sym.d2, Sym.m2);
        Sym.m1 = QBaseSlotOfType(Sym.m1, BarType);
        Sym.m2 = QBaseSlotOfType(Sym.m2, BarType);
        if (!symbols_.SymbolExists(SymbolID)) {
            Sym.d1 = 1; // an empty range: Get yields nothing
            Sym.d2 = 0;
            return true;
        }
        const int minDay = QBaseMin(SymbolID);
        if (minDay == 0)
            return false;
        if (Sym.d1 < minDay) {
            Sym.d1 = minDay;
            Sym.m1 = 0;
        }
        const int maxDay = QBaseMax(SymbolID);
        if (Sym.d2 > maxDay) {
            Sym.d2 = maxDay;
            Sym.m2 = QBaseLastSlot(BarType);
        }
        return true;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.GetRequest: ") + whatText(e));
        return false;
    }
}

bool TQBase::Get(QGet& Sym, bool ReadOnly)
{
    try {
        if (Sym.BarType < 1 || Sym.BarType > 4 || !usable("Get"))
            return false;
        const int last = QBaseLastSlot(Sym.BarType);
        const int64_t today = DayNumber(par_.NowLocal());
        for (;;) {
            if (Sym.CurrDay == 0) {
                Sym.CurrDay = Sym.d1;
                Sym.CurrMin = Sym.m1;
            } else if (Sym.CurrMin >= last) {
                ++Sym.CurrDay;
                Sym.CurrMin = 0;
            } else {
                ++Sym.CurrMin;
            }
            if (Sym.CurrDay > Sym.d2 || (Sym.CurrDay == Sym.d2 && Sym.CurrMin > Sym.m2))
                return false;
            PldDay prev = Sym.Day;
            if (prev && prev->Day.Day != Sym.CurrDay && prev->ReadOnly && prev->Data && !prev->Change
                && prev->Day.Day <= today - 120) {
                unloadDay(prev);
                prev->ReadOnly = false;
            }
            PldDay p = prev;
            if (!FindDay(Sym.SymbolID, double(Sym.CurrDay), false, p, Sym.BarType != 4, ReadOnly)) {
                if (Sym.CurrDay < Sym.d2) {
                    Sym.CurrMin = last;
                    continue;
                }
                return false;
            }
            Sym.Day = p;
            p->LastAccess = par_.TickCounter();
            RdbBar b;
            switch (Sym.BarType) {
            case 1:
                b = p->Data->m1[Sym.CurrMin];
                break;
            case 2:
                b = p->Data->m5[Sym.CurrMin];
                break;
            case 3:
                b = p->Data->mH[Sym.CurrMin];
                break;
            default:
                b = RdbBar{p->Day.O, p->Day.H, p->Day.L, p->Day.C};
                break;
            }
            // A damaged value (NaN, infinity) is never handed out as a bar.
            if (b.O == 0 || !std::isfinite(b.O) || !std::isfinite(b.H) || !std::isfinite(b.L) || !std::isfinite(b.C))
                continue;
            Sym.o = b.O;
            Sym.h = b.H;
            Sym.l = b.L;
            Sym.c = b.C;
            Sym.BarDT = QBaseSlotEnd(Sym.CurrDay, Sym.CurrMin, Sym.BarType);
            return true;
        }
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.Get: ") + whatText(e));
        return false;
    }
}

void TQBase::BaseCheck()
{
    try {
        if (!usable("BaseCheck"))
            return;
        par_.lg(QStringLiteral("Производим считывание всей БД с целью проверки правильности построения баров."));
        SaveData(false); // the file then holds every day as it is in memory
        constexpr int64_t chunkRecords = 64;
        std::vector<uint8_t> buf(size_t(chunkRecords * QBaseRecordSize));
        RdbData data;
        const int64_t size = fileSize(dataFd_);
        for (int64_t first = 0; (first + 1) * QBaseRecordSize <= size; first += chunkRecords) {
            const int64_t n = std::min<int64_t>(chunkRecords, size / QBaseRecordSize - first);
            if (!readAt(dataFd_, buf.data(), n * QBaseRecordSize, first * QBaseRecordSize))
                break;
            for (int64_t r = 0; r < n; ++r) {
                const uint8_t* rec = buf.data() + r * QBaseRecordSize;
                const int64_t addr = (first + r) * QBaseRecordSize;
                const RdbDay header = DecodeDayHeader(rec);
                if (!CheckDayHeader(header))
                    continue;
                const QString name
                    = decodeIni_->ReadString(QStringLiteral("Main"), QString::number(header.BaseID), QString())
                          .trimmed();
                const int sym = name.isEmpty() ? 0 : symbols_.FindSymbol(name.toUpper());
                if (sym <= 0)
                    continue;
                PldDay live = DayRecord(sym, header.Day);
                if (!live || live->Addr != addr)
                    continue; // not the record the store uses for this day
                DecodeDayData(rec + QBaseHeaderSize, data);
                const int decimals = symbols_.FRound(sym);
                for (int i = 0; i < QBaseM1Count; ++i) {
                    RdbBar b = data.m1[i];
                    if (CheckBarValues(b.O, b.H, b.L, b.C, true))
                        continue;
                    const TDateTime t = QBaseSlotEnd(header.Day, i, 1);
                    const QString lead
                        = symbols_.DMName(sym) + ' ' + FormatDateTime(QStringLiteral("dd.MM.yyyy hh:mm"), t) + ' ';
                    auto p = [&](float v) { return f2s(v, decimals); };
                    bool corrected = false;
                    auto rule = [&](const char* a, float x, const char* op, const char* b2, float y, auto fix) {
                        par_.lg(lead + a + '(' + p(x) + ") " + op + ' ' + b2 + '(' + p(y) + ')');
                        fix();
                        corrected = true;
                    };
                    // The rules build on each other: each sees the bar as the ones before left it.
                    if (b.O < b.L)
                        rule("O", b.O, "<", "L", b.L, [&] { b.L = b.O; });
                    if (b.O > b.H)
                        rule("O", b.O, ">", "H", b.H, [&] { b.H = b.O; });
                    if (b.C < b.L)
                        rule("C", b.C, "<", "L", b.L, [&] { b.L = b.C; });
                    if (b.C > b.H)
                        rule("C", b.C, ">", "H", b.H, [&] { b.H = b.C; });
                    if (b.L > b.H)
                        rule("L", b.L, ">", "H", b.H, [&] { std::swap(b.L, b.H); });
                    if (!corrected)
                        continue;
                    PldDay day = live;
                    if (FindDay(sym, double(header.Day), false, day, true, false))
                        PutDay(day, t, b.O, b.H, b.L, b.C);
                }
            }
        }
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("QBase.BaseCheck: ") + whatText(e));
    }
}

void TQBase::CorrectedListUpdate(const QString& fFileName, TBlockList& spikeList, const TDHSFileNameParser& parse)
{
    try {
        QString name = fFileName;
        name.replace('\\', '/');
        name = name.mid(name.lastIndexOf('/') + 1);
        TDHSFileName f;
        if (!parse || !parse(name, f))
            return;
        auto toErrorLog = [](const QString& text) { LogError(text); };
        BlockListCheck(spikeList, QStringLiteral("TQBase.BlockList: "), toErrorLog);
        BlockListCheck(correctedList_, QStringLiteral("TQBase.BlockList1: "), toErrorLog);
        TBlockList collected;
        for (const TBlockData& b : spikeList) {
            if (int(b.Day) != f.Day)
                continue;
            if (f.Kind == 8 || (int(b.Kind) == f.Kind && (f.Complete || f.DT > b.DT)))
                collected.push_back(b);
        }
        if (collected.empty())
            return;
        for (const TBlockData& c : collected) {
            auto it = std::find_if(correctedList_.begin(), correctedList_.end(),
                [&](const TBlockData& x) { return x.Day == c.Day && x.Kind == c.Kind; });
            if (it != correctedList_.end())
                it->DT = c.DT;
            else
                correctedList_.push_back(c);
        }
        BlockListCountSum(correctedList_, correctedHeader_.SpikeCount, correctedHeader_.SpikeSum);
        correctedChange_ = true;
    } catch (const std::exception& e) {
        par_.Eo(QStringLiteral("TQBase.BlockList1Update: ") + whatText(e));
    }
}
