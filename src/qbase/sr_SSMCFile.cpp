/*
 * Turns the control file's bytes into a verified header and a list of corrected blocks, and that
 * list into requests to fetch history again. ReadSSMCFile bounds the size and hands the bytes to
 * ReadSSMC, which checks ranges, version and exact length before it walks the day counts and block
 * records and recomputes their sums. PlanSpikeDownload then weighs an accepted list against the
 * server time and the local database. MakeSSMC writes the same layout, so its field order and
 * summing rules must change together with the reader's.
 */
#include "qbase/sr_SSMCFile.h"

#include "model/mn_HistoryFiles.h"
#include "model/mn_ShownText.h"
#include "model/ws_WorkWeek.h"

#include <QFile>
#include <QHash>
#include <cstring>

namespace {

const QString ReadHead = QStringLiteral("Ошибка чтения");
const QString LoadHead = QStringLiteral("Ошибка загрузки");
const QString Blank = QStringLiteral("\r\n\r\n");

int32_t le32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int64_t le64(const uint8_t* p)
{
    // The low half goes through uint32_t because a negative int32_t would extend its sign over the
    // high half: FF FF FF FF 00 00 00 00 must give 4294967295, not -1.
    return int64_t(uint64_t(uint32_t(le32(p))) | uint64_t(uint32_t(le32(p + 4))) << 32);
}
void put32(QByteArray& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(uint32_t(v) >> (8 * i)));
}
void put64(QByteArray& b, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.append(char(uint64_t(v) >> (8 * i)));
}

} // namespace

std::function<QString(const QString&)>& SSMCTranslator()
{
    // Callers install a translator by assigning through the returned reference. Texts are looked
    // up on each call, so a change applies to the next message.
    static std::function<QString(const QString&)> translate;
    return translate;
}

namespace {
QString tr(const QString& text)
{
    return SSMCTranslator() ? SSMCTranslator()(text) : TrShown(text);
}
} // namespace

QString SSMCMessage(int code)
{
    // The heading and the rest of an error text are translated separately, so a dictionary needs
    // both pieces. Codes 27 and 28 end without the blank line, as they may repeat for many records
    // and 28 is continued with the record's details. An unknown code gives an empty text.
    switch (code) {
    case 20:
        return tr(QStringLiteral("Чтение контрольного файла..."));
    case 21:
        return tr(QStringLiteral("Чтение контрольного файла завершено."));
    case 23:
        return tr(ReadHead) + tr(QStringLiteral(": файл %s отсутствует или имеет размер < min, > max.")) + Blank;
    case 24:
        return tr(ReadHead) + tr(QStringLiteral(": неверный заголовок файла: %d %d %d %d %d %d %d %d")) + Blank;
    case 25:
        return tr(ReadHead) + tr(QStringLiteral(": неверная версия файла v.%d, необходима v.%d и выше")) + Blank;
    case 26:
        return tr(ReadHead) + tr(QStringLiteral(": неверный размер файла %d %d")) + Blank;
    case 27:
        return tr(ReadHead) + tr(QStringLiteral(": неверные данные дня: %d %d %d"));
    case 28:
        return tr(ReadHead) + tr(QStringLiteral(": неверные данные блока: "));
    case 29:
        return tr(ReadHead)
            + tr(QStringLiteral(": данные не соответствуют контрольным суммам. Прочитанные: %d %d %d %d %d. "
                                "Подсчитанные: %d %d %d %d %d"))
            + Blank;
    case 30:
        return tr(QStringLiteral("Дата контрольного файла: %s"));
    case 31:
        return tr(QStringLiteral("Дата контрольного файла %s не совпадает с локальной %s"));
    case 90:
        return tr(QStringLiteral("Загрузка контрольного файла..."));
    case 91:
        return tr(QStringLiteral("Загрузка контрольного файла завершена."));
    case 93:
        return tr(LoadHead) + tr(QStringLiteral(": прерывание загрузки по тайм-ауту.")) + Blank;
    case 94:
        return tr(LoadHead) + tr(QStringLiteral(": запрет частого скачивания, ожидание до %s.")) + Blank;
    case 95:
        return tr(LoadHead) + tr(QStringLiteral(": код %d.")) + Blank;
    case 96:
        return tr(LoadHead) + tr(QStringLiteral(": файл не является zip-архивом.")) + Blank;
    case 97:
        return tr(QStringLiteral("Получено байт: %d, адрес: %s."));
    case 98:
        return tr(QStringLiteral("Дата/время контрольного файла на сервере: %s."));
    case 100:
        return tr(QStringLiteral("Распаковка контрольного файла..."));
    case 101:
        return tr(QStringLiteral("Распаковка контрольного файла завершена."));
    case 102:
        return tr(QStringLiteral("Ошибка распаковки %d %d.")) + Blank;
    default:
        return {};
    }
}

namespace {
/// Fills %d and %s in order.
QString fill(QString text, const QStringList& values)
{
    for (const QString& v : values) {
        const qsizetype d = text.indexOf(QLatin1String("%d"));
        const qsizetype s = text.indexOf(QLatin1String("%s"));
        // Takes whichever placeholder stands first, so a translation must keep them in the order
        // of the values. Surplus values are ignored and surplus placeholders stay in the text.
        qsizetype at = d < 0 ? s : s < 0 ? d : std::min(d, s);
        if (at < 0)
            break;
        text.replace(at, 2, v);
    }
    return text;
}
QString n(int64_t v)
{
    return QString::number(v);
}
} // namespace

TSSMCReadResult ReadSSMC(const QByteArray& bytes)
{
    TSSMCReadResult r;
    const qint64 size = bytes.size();
    if (size < SSMCMinSize || size > SSMCMaxSize) {
        r.Log << fill(SSMCMessage(23), {QStringLiteral("hstmntbr.bin")});
        return r;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    TSSMCHeader h;
    // The offsets follow the order of the put32 and put64 calls in MakeSSMC: five 4-byte fields,
    // then five 8-byte sums, 60 bytes together.
    h.Version = le32(p);
    h.SymbolCount = le32(p + 4);
    h.MaxDate = le32(p + 8);
    h.SpikeCount = le32(p + 12);
    h.EndBlockSize = le32(p + 16);
    h.SymbolSum = le64(p + 20);
    h.DateSum = le64(p + 28);
    h.MinuteSum = le64(p + 36);
    h.SpikeSum = le64(p + 44);
    h.EndBlockSum = le64(p + 52);
    // These limits come before any arithmetic on the fields: the lower bound of MaxDate keeps the
    // day index positive, and the upper bounds keep the expected size far from overflow.
    if (h.Version < 1 || h.Version > 1024 || h.SymbolCount < 1 || h.SymbolCount > 512 || h.MaxDate < 42643
        || h.MaxDate > 74825 || h.SpikeCount < 0 || h.SpikeCount > 103920 || h.EndBlockSize < 0
        || h.EndBlockSize > 38841344 || h.SymbolSum < 0 || h.DateSum < 0 || h.MinuteSum < 0 || h.SpikeSum < 0) {
        r.Log << fill(SSMCMessage(24),
            {n(h.Version), n(h.SymbolCount), n(h.MaxDate), n(h.SpikeCount), n(h.EndBlockSize), n(h.SymbolSum),
                n(h.DateSum), n(h.MinuteSum)});
        return r;
    }
    if (h.Version < 3) {
        r.Log << fill(SSMCMessage(25), {n(h.Version), n(3)});
        return r;
    }
    // Day index 0 is day number 36894. MaxDate 42643 gives D = 5749, so each symbol has 5750
    // two-byte counts, 11500 bytes.
    const int64_t D = int64_t(h.MaxDate) - 36894;
    const int64_t S = h.SymbolCount;
    const int64_t countsBytes = S * (D + 1) * 2;
    const int64_t want = SSMCHeaderSize + countsBytes + 11 * int64_t(h.SpikeCount) + h.EndBlockSize;
    // The loops below move a raw pointer by these same counts without further bounds checks, so
    // the length must match exactly before they start.
    if (want != size) {
        r.Log << fill(SSMCMessage(26), {n(size), n(want)});
        return r;
    }
    int64_t symbolSum = 0, dateSum = 0, minuteSum = 0, maxD = 0;
    int64_t badCounts = 0;
    const uint8_t* c = p + SSMCHeaderSize;
    for (int64_t s = 1; s <= S; ++s) {
        int64_t validDays = 0, daySum = 0, minutes = 0;
        // The pointer advances in the loop header, so a skipped count still moves it on and the
        // later days stay aligned.
        for (int64_t d = 0; d <= D; ++d, c += 2) {
            const int count = int(c[0]) | int(c[1]) << 8;
            // A count above 1440, the minutes of a day, is left out of all the sums and of maxD,
            // but does not by itself refuse the file. Symbol 3 with counts 0, 1440, 2000 on days 0
            // to 2 has two valid days: it adds 6 to symbolSum, 1 to dateSum and 1440 to minuteSum.
            // A zero count is a valid day.
            if (count > 1440) {
                // a damaged file could name millions: the log takes the first thousand
                if (++badCounts <= 1000)
                    r.Log << fill(SSMCMessage(27), {n(s), n(d), n(count)});
                continue;
            }
            ++validDays;
            daySum += d;
            minutes += count;
            if (d > maxD)
                maxD = d;
        }
        symbolSum += s * validDays;
        dateSum += daySum;
        minuteSum += minutes;
    }
    // One closing line with symbol 0 and day 0 carries the total of bad counts.
    if (badCounts > 1000)
        r.Log << fill(SSMCMessage(27), {n(0), n(0), n(badCounts)}) + QStringLiteral(" (...)");
    TBlockList spikes;
    spikes.reserve(size_t(h.SpikeCount));
    for (int i = 0; i < h.SpikeCount; ++i, c += 11)
        spikes.push_back(DecodeBlockData(c));
    // the invalid records are dropped in one pass (removing them one by one from a list of
    // 100,000 costs seconds); each is reported as the store's list check reports it
    {
        TBlockList kept;
        kept.reserve(spikes.size());
        QStringList dropped;
        for (size_t i = 0; i < spikes.size(); ++i) {
            if (CheckBlockData(spikes[i])) {
                kept.push_back(spikes[i]);
                continue;
            }
            const TBlockData& b = spikes[i];
            // Prepending lists the highest index first. Past 1000 lines the last one goes, so the
            // log keeps the records nearest the end of the file.
            dropped.prepend(SSMCMessage(28)
                + QStringLiteral("№ %1 -  %2  %3  %4")
                      .arg(i)
                      .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy"), double(b.Day) + 36894))
                      .arg(b.Kind)
                      .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy hh:mm:ss"), b.DT)));
            if (dropped.size() > 1000)
                dropped.removeLast();
        }
        r.Log << dropped;
        spikes.swap(kept);
    }
    int count = 0;
    int64_t spikeSum = 0;
    // Only the kept records are summed, while the header's SpikeCount counts the dropped ones too
    // and may exceed the size of the accepted list.
    BlockListCountSum(spikes, count, spikeSum);
    const int64_t maxDate = 36894 + maxD;
    // An accepted result can still carry log lines for bad counts or dropped records. A refused
    // one keeps its default header and empty list.
    if (h.SymbolSum == symbolSum && h.DateSum == dateSum && h.MinuteSum == minuteSum && h.MaxDate == maxDate
        && h.SpikeSum == spikeSum) {
        r.Accepted = true;
        r.Header = h;
        r.SpikeList = std::move(spikes);
        return r;
    }
    r.Log << fill(SSMCMessage(29),
        {n(h.SymbolSum), n(h.DateSum), n(h.MinuteSum), n(h.MaxDate), n(h.SpikeSum), n(symbolSum), n(dateSum),
            n(minuteSum), n(maxDate), n(spikeSum)});
    return r;
}

TSSMCReadResult ReadSSMCFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.exists() || f.size() < SSMCMinSize || f.size() > SSMCMaxSize || !f.open(QIODevice::ReadOnly)) {
        TSSMCReadResult r;
        r.Log << fill(SSMCMessage(23), {fileName});
        return r;
    }
    // The read is bounded again in case the file grew after the size test, and ReadSSMC repeats
    // that test on the bytes actually read.
    return ReadSSMC(f.read(SSMCMaxSize));
}

QByteArray MakeSSMC(int symbolCount, int maxDate, const std::function<int(int, int)>& counts, const TBlockList& blocks,
    int endBlockSize)
{
    const int D = maxDate - 36894;
    // The body is built first because the header in front of it needs the sums gathered on the
    // way.
    QByteArray body;
    body.reserve(qsizetype(symbolCount) * (D + 1) * 2 + qsizetype(blocks.size()) * 11 + endBlockSize);
    int64_t symbolSum = 0, dateSum = 0, minuteSum = 0;
    for (int s = 1; s <= symbolCount; ++s)
        for (int d = 0; d <= D; ++d) {
            // Without a callback each count is 0. Counts must lie in 0..65535: two bytes are
            // stored, while the sums use the full value.
            const int v = counts ? counts(s, d) : 0;
            body.append(char(v & 0xFF));
            body.append(char((v >> 8) & 0xFF));
            if (v <= 1440) {
                symbolSum += s;
                dateSum += d;
                minuteSum += v;
            }
        }
    for (const TBlockData& b : blocks) {
        uint8_t rec[11];
        EncodeBlockData(b, rec);
        body.append(reinterpret_cast<const char*>(rec), 11);
    }
    body.append(QByteArray(endBlockSize, '\0'));
    // The sum comes from a checked copy, to agree with the reader, which sums valid records only.
    // The records and their count are written from the list as given, so invalid ones can be put
    // into a file on purpose.
    TBlockList valid = blocks;
    BlockListCheck(valid, QString(), {});
    int count = 0;
    int64_t spikeSum = 0;
    BlockListCountSum(valid, count, spikeSum);
    QByteArray out;
    put32(out, 4);
    put32(out, symbolCount);
    put32(out, maxDate);
    put32(out, int32_t(blocks.size()));
    put32(out, endBlockSize);
    put64(out, symbolSum);
    put64(out, dateSum);
    put64(out, minuteSum);
    put64(out, spikeSum);
    put64(out, 0);
    return out + body;
}

int SSMCLastClosedDay(TDateTime serverTime)
{
    TDateTime x = serverTime;
    const bool unchanged = CutToWorkWeek(x);
    const int day = int(DayNumber(x));
    // A weekend time moved back to Friday means Friday itself is closed. A time left as it was,
    // say on a Wednesday, gives the day before, Tuesday.
    if (!unchanged && DayOfTheWeek(x) == 5)
        return day;
    return day - 1;
}

TBlockList PlanSpikeDownload(const TSSMCPlanInput& in)
{
    TBlockList out;
    if (!in.Spikes)
        return out;
    const int c = SSMCLastClosedDay(in.ServerTime);
    const bool current = c == in.MaxDate;
    // L is the last day that is both closed on the server and covered by the file: with MaxDate
    // 45000, a closed day of 44999 gives 44999 and 45001 gives 45000.
    const int L = current ? in.MaxDate : std::min(c, in.MaxDate);
    QHash<quint32, double> corrected;
    // Day and kind share one key, the kind in the low eight bits. For a repeated key the later
    // entry wins.
    if (in.Corrected)
        for (const TBlockData& b : *in.Corrected)
            corrected.insert(quint32(b.Day) << 8 | b.Kind, b.DT);
    // Remembers the answer for each day, so several blocks of one day ask the database once.
    QHash<int, bool> localDays;
    const double threeSeconds = 3.0 / 86400.0;
    for (const TBlockData& b : *in.Spikes) {
        const int date = int(b.Day) + 36894;
        auto it = corrected.constFind(quint32(b.Day) << 8 | b.Kind);
        // Already corrected to the same time, give or take three seconds: 10:00:00 against
        // 10:00:02 is skipped, against 10:00:05 it is not.
        if (it != corrected.constEnd() && std::abs(*it - b.DT) <= threeSeconds)
            continue;
        auto known = localDays.constFind(date);
        bool local = false;
        if (known != localDays.constEnd())
            local = *known;
        else
            localDays.insert(date, local = in.LocalDay && in.LocalDay(date));
        // Days the database does not hold are not requested; without a LocalDay callback the plan
        // is empty.
        if (!local)
            continue;
        const TBlockData whole{b.Day, 8, double(date)};
        // On a closed day any corrected part asks for the whole day. Two such blocks of one day
        // give two equal entries, as nothing is merged here.
        if (date <= L) {
            out.push_back(whole);
            continue;
        }
        // The day is past L, so a whole-day request is not made for it.
        if (b.Kind == 8)
            continue;
        // The added 1e-7 day, about 9 ms, keeps a rounding error from putting the time just below
        // a boundary.
        const TDateTime t = DHSSetTM(b.DT) + 1e-7;
        const int tDay = int(DayNumber(t));
        // A part that reaches past midnight, or Friday's close, completes its day, so the whole
        // day is requested even though it lies after L.
        if (tDay > date
            || (tDay == date && DayOfTheWeek(TDateTime(date)) == 5 && TimeOf(t) >= DayCloseTime(2, TDateTime(date)))) {
            out.push_back(whole);
            continue;
        }
        // Single parts are requested only while the file's MaxDate is the last closed day;
        // otherwise they are left out.
        if (!current)
            continue;
        out.push_back(TBlockData{b.Day, b.Kind, t});
    }
    return out;
}
