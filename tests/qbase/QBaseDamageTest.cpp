// Damaged database files: one flipped byte, a cut or a deleted file, per file. Each case says
// what the check must keep, what it backs up and what it tells the user; no case may lose a bar
// outside the damaged bytes, and the same damaged files give the same verdict at every opening.
#include "QBaseDbBuilder.h"
#include "QBaseFakes.h"
#include "model/mn_IniDocument.h"
#include "qbase/sr_QBaseLock.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeProgress.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace {

using TKey = std::tuple<int, int, float>; // day, base ID, price of one-minute slot 600

constexpr int Records = 30;

/// 30 records: days 45000.., base IDs 1..3 (EURUSD, GBPUSD, USDJPY), one bar each.
QBaseDbBuilder database()
{
    QBaseDbBuilder b;
    b.Names[3] = QStringLiteral("USDJPY");
    for (int i = 0; i < Records; ++i)
        b.Add(45000 + i / 3, 1 + i % 3, 1.0f + float(i) * 0.01f);
    b.MakeIndex();
    return b;
}

enum class TDamage { Flip, Truncate, Delete };

struct TCase {
    const char* Name;
    const char* File; ///< ".q1", ".i1", ".s1", ".c1"
    TDamage Damage;
    int64_t Offset; ///< the byte flipped, or the size cut to
    std::set<int> Lost; ///< records whose bars lie in the damaged bytes
    std::vector<const char*> Backups; ///< files that must be there afterwards
    const char* Told; ///< a text of the check's log the user sees
    bool WholeDatabaseInBackup = false; ///< a new empty database; the old one is in the backups
    uint8_t Mask = 0x41; ///< the bits a flip turns
};

/// What the whole table lost, counted over its cases: days filed under another date or symbol,
/// days no longer in use, and their one-minute bars (each record holds one).
struct TTally {
    int Cases = 0;
    int DaysMoved = 0;
    int DaysLost = 0;
    int BarsLost = 0;
};

class QBaseDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(wd.File("Database"));
        fs.Tmp = tmpDir.path() + '/';
        base = wd.File("Database/Database.q1");
    }
    QString name(const char* ext) const { return wd.File(QStringLiteral("Database/Database") + ext); }
    QByteArray bytes(const char* ext) const { return wd.Read(QStringLiteral("Database/Database") + ext); }
    QString log() const { return QString::fromUtf8(wd.Read("Log/DatabaseCheck.log")); }
    /// Dates a file two days back, so that it is the older of two backups.
    static void makeOlder(const QString& file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    }

    int check()
    {
        TDirectRecovererHost host(fs);
        return QBaseCheckRecoverWith(base, host, 0, [](const TPromptRequest&) { return int(mrYes); });
    }
    /// The methods a check ran, in order: its verdict.
    QStringList verdict(const QString& logText) const
    {
        QStringList out;
        for (const QString& line : logText.split('\n'))
            if (line.contains(QStringLiteral("Восстановление базы данных по методу")) && line.contains("..."))
                out << line.mid(line.indexOf(QStringLiteral("по методу")));
        return out;
    }
    /// The records the index names whose headers are valid, read from the files.
    std::multiset<TKey> records() const
    {
        const QByteArray data = bytes(".q1"), index = bytes(".i1");
        std::multiset<TKey> out;
        for (int64_t k = 0; (k + 1) * QBaseIndexEntrySize <= index.size(); ++k) {
            const RdbIndexEntry e
                = DecodeIndexEntry(reinterpret_cast<const uint8_t*>(index.constData()) + k * QBaseIndexEntrySize);
            if (e.Addr < 0 || e.Addr + QBaseRecordSize > data.size())
                continue;
            const auto* rec = reinterpret_cast<const uint8_t*>(data.constData()) + e.Addr;
            const RdbDay day = DecodeDayHeader(rec);
            EXPECT_TRUE(SameDayHeader(day, e.Day)) << "entry " << k;
            if (!CheckDayHeader(day))
                continue;
            auto bars = std::make_unique<RdbData>();
            DecodeDayData(rec + QBaseHeaderSize, *bars);
            out.insert({day.Day, day.BaseID, bars->m1[600].O});
        }
        return out;
    }
    void damage(const TCase& c)
    {
        const QString file = name(c.File);
        switch (c.Damage) {
        case TDamage::Flip: {
            QByteArray b = wd.Read(QStringLiteral("Database/Database") + c.File);
            ASSERT_LT(c.Offset, b.size());
            b[int(c.Offset)] = char(b[int(c.Offset)] ^ c.Mask);
            QBaseDbBuilder::WriteFile(file, b);
            break;
        }
        case TDamage::Truncate:
            ASSERT_TRUE(QFile::resize(file, c.Offset));
            break;
        case TDamage::Delete:
            ASSERT_TRUE(QFile::remove(file));
            break;
        }
    }
    void clean()
    {
        QDir(wd.File("Database")).removeRecursively();
        QDir().mkpath(wd.File("Database"));
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        prompt.Requests.clear();
    }

    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    FakeProgressWindows& progress = FakeProgressWindows::Install(wd.Context());
    QTemporaryDir tmpDir;
    FakeFreeSpace fs;
    QString base;
};

const int64_t Rec = QBaseRecordSize;
const int64_t Ent = QBaseIndexEntrySize;
const int64_t Slot600 = QBaseHeaderSize + 600 * QBaseBarSize;

TEST_F(QBaseDamage, EachDamageKeepsEveryBarOutsideTheDamagedBytes)
{
    const TCase cases[] = {
        // the index: the records are whole, so a new index keeps every day
        {"index: day field of an entry", ".i1", TDamage::Flip, 5 * Ent + 8, {}, {".i1.bak"},
            "сохранено дней 30, отброшено дней 0"},
        {"index: base ID of an entry", ".i1", TDamage::Flip, 7 * Ent + 12, {}, {".i1.bak"},
            "сохранено дней 30, отброшено дней 0"},
        {"index: address of an entry", ".i1", TDamage::Flip, 9 * Ent + 1, {}, {".i1.bak"}, "отброшено дней 0"},
        {"index: cut inside an entry", ".i1", TDamage::Truncate, 20 * Ent + 7, {}, {".i1.bak"}, "отброшено дней 0"},
        {"index: deleted", ".i1", TDamage::Delete, 0, {}, {}, "сохранено дней 30, отброшено дней 0"},
        // the data file: a damaged header comes back from the index; a bar is its own bytes
        {"data: day field of a record", ".q1", TDamage::Flip, 4 * Rec + 3, {}, {".i1.bak"},
            "заголовков восстановлено из индекса: 1"},
        {"data: base ID of a record", ".q1", TDamage::Flip, 11 * Rec + 7, {}, {".i1.bak"},
            "заголовков восстановлено из индекса: 1"},
        // a header field that keeps a valid value: the rest of the store decides, the day stays
        {"data: day field of a record, a valid day years on", ".q1", TDamage::Flip, 4 * Rec + 1, {}, {".i1.bak"},
            "GBPUSD 16.03.2023"},
        {"data: day field of a record, a free earlier day", ".q1", TDamage::Flip, 9 * Rec, {}, {".i1.bak"},
            "EURUSD 18.03.2023"},
        {"data: day field of a record, a day the symbol has", ".q1", TDamage::Flip, 3 * Rec, {}, {".i1.bak"},
            "EURUSD 16.03.2023", false, 0x03},
        {"data: base ID of a record, an unnamed ID", ".q1", TDamage::Flip, 13 * Rec + 4, {}, {".i1.bak"},
            "GBPUSD 19.03.2023"},
        {"data: base ID of a record, another named ID", ".q1", TDamage::Flip, 15 * Rec + 4, {}, {".i1.bak"},
            "EURUSD 20.03.2023", false, 0x02},
        {"index: base ID of an entry, another named ID", ".i1", TDamage::Flip, 6 * Ent + 12, {}, {".i1.bak"},
            "сохранено дней 30, отброшено дней 0", false, 0x02},
        {"data: day bar of a record", ".q1", TDamage::Flip, 3 * Rec + 9, {}, {".i1.bak"}, "отброшено дней 0"},
        {"data: one bar", ".q1", TDamage::Flip, 2 * Rec + Slot600 + 1, {2}, {},
            "Проверка базы данных Marrowind завершена."},
        {"data: cut inside the last record", ".q1", TDamage::Truncate, 29 * Rec + 100, {29}, {".i1.bak"},
            "сохранено дней 29"},
        {"data: deleted", ".q1", TDamage::Delete, 0, {}, {".i1.bak", ".s1.bak"},
            "Восстановление базы данных по методу 1", true},
        // the names: records of a base ID without a name are kept under "#<base ID>"
        {"names: line break before a name", ".s1", TDamage::Flip, 27, {}, {}, "3=#3"},
        // names that cannot be read come from the damaged file's lines or its backups, else "#<id>"
        {"names: section header", ".s1", TDamage::Flip, 2, {}, {".s1.bak"}, "1=EURUSD"},
        {"names: deleted", ".s1", TDamage::Delete, 0, {}, {}, "1=#1"},
        // the corrected-block file holds no bar
        {"corrected: version", ".c1", TDamage::Flip, 3, {}, {}, "Файл базы данных Marrowind *.c1 поврежден."},
        {"corrected: cut", ".c1", TDamage::Truncate, 20, {}, {}, "Файл базы данных Marrowind *.c1 поврежден."},
        {"corrected: deleted", ".c1", TDamage::Delete, 0, {}, {}, "Файл базы данных Marrowind *.c1 не найден."},
    };
    const QBaseDbBuilder b = database();
    TTally tally;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++tally.Cases;
        clean();
        b.Write(base);
        ASSERT_EQ(b.NamesBytes().mid(27, 3), QByteArray("\n3=")); // the byte the names case flips
        damage(c);
        // The same damaged files, kept aside for a second opening.
        const QString aside = tmpDir.path() + "/aside/";
        QDir(aside).removeRecursively();
        QDir().mkpath(aside);
        for (const char* ext : {".q1", ".i1", ".s1", ".c1"})
            QFile::copy(name(ext), aside + "Database" + ext);

        EXPECT_EQ(check(), QBaseCheckOk) << log().toStdString();
        const QString first = log();
        EXPECT_TRUE(first.contains(QString::fromUtf8(c.Told))) << first.toStdString();
        for (const char* bak : c.Backups)
            EXPECT_TRUE(QFileInfo::exists(name(bak))) << bak;
        // The log names every backup it made.
        for (const QString& f : QDir(wd.File("Database")).entryList({"*.bak*"}))
            EXPECT_TRUE(first.contains(f)) << f.toStdString();

        if (c.WholeDatabaseInBackup) {
            // A new empty database; every byte of the old one is in its backup.
            EXPECT_EQ(bytes(".q1").size(), 0);
            if (QString::fromLatin1(c.File) != QStringLiteral(".q1")) {
                // the records were readable: every day is out of use
                tally.DaysLost += Records - int(c.Lost.size());
                tally.BarsLost += Records - int(c.Lost.size());
            }
            if (QFileInfo::exists(name(".q1.bak"))) {
                EXPECT_EQ(wd.Read("Database/Database.q1.bak"), b.DataBytes());
            }
        } else {
            const std::multiset<TKey> got = records();
            for (int i = 0; i < Records; ++i) {
                const auto& r = b.Records[size_t(i)];
                if (c.Lost.count(i))
                    continue;
                EXPECT_EQ(got.count({r.Day.Day, r.Day.BaseID, r.Price}), 1u) << "record " << i;
                if (got.count({r.Day.Day, r.Day.BaseID, r.Price}) > 0)
                    continue;
                // Its bar under another date or symbol is a day moved; nowhere, a day lost.
                const bool elsewhere = std::any_of(got.begin(), got.end(), [&](const TKey& k) {
                    return std::get<2>(k) == r.Price && std::get<1>(k) >= 1 && std::get<1>(k) <= 3;
                });
                const bool unnamed = std::any_of(got.begin(), got.end(), [&](const TKey& k) {
                    return std::get<2>(k) == r.Price && (std::get<1>(k) < 1 || std::get<1>(k) > 3);
                });
                if (elsewhere || unnamed) {
                    ++tally.DaysMoved;
                } else {
                    ++tally.DaysLost;
                    ++tally.BarsLost;
                }
            }
            // Every record's base ID has a name again, and no other base ID gets one.
            const QByteArray names = bytes(".s1");
            for (int id = 1; id <= 3; ++id)
                EXPECT_TRUE(names.contains(QByteArray::number(id) + '=')) << id;
            const QMap<int, QString> named = QBaseNamesOf(TIniDocument::Parse(names));
            EXPECT_EQ(named.keys(), (QList<int>{1, 2, 3})) << names.toStdString();
        }

        // The second opening of the same damaged files gives the same verdict.
        const QStringList firstVerdict = verdict(first);
        clean();
        for (const char* ext : {".q1", ".i1", ".s1", ".c1"})
            QFile::copy(aside + "Database" + ext, name(ext));
        EXPECT_EQ(check(), QBaseCheckOk);
        EXPECT_EQ(verdict(log()), firstVerdict);
        // And the repaired files pass untouched.
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        EXPECT_EQ(check(), QBaseCheckOk);
        EXPECT_TRUE(verdict(log()).isEmpty()) << log().toStdString();
    }
    std::printf("damage table: cases %d, days moved %d, days lost %d, bars lost %d\n", tally.Cases, tally.DaysMoved,
        tally.DaysLost, tally.BarsLost);
    EXPECT_EQ(tally.DaysMoved, 0);
    EXPECT_EQ(tally.DaysLost, 0);
    EXPECT_EQ(tally.BarsLost, 0);
}

TEST_F(QBaseDamage, FullRebuildKeepsRecordsWhoseHeaderOnlyIsDamaged)
{
    struct TFlip {
        int64_t Offset;
        uint8_t Mask;
    };
    struct TRebuildCase {
        const char* Name;
        std::vector<TFlip> Flips;
        const char* Told;
    };
    const TRebuildCase cases[] = {
        // record 4's day becomes a valid day years on; its entry still holds the right one
        {"a disagreeing valid header is decided", {{4 * Rec + 1, 0x41}}, "GBPUSD 16.03.2023"},
        // record 4's day is no day, record 7's base ID none: their entries give them back
        {"damaged headers come back from their entries", {{4 * Rec + 3, 0x41}, {7 * Rec + 6, 0x41}},
            "заголовков восстановлено из индекса: 2"},
    };
    QBaseDbBuilder b = database();
    b.Index[20].Addr += 8; // a misaligned entry asks for the full rebuild
    for (const TRebuildCase& c : cases) {
        SCOPED_TRACE(c.Name);
        clean();
        b.Write(base);
        QByteArray data = bytes(".q1");
        for (const TFlip& f : c.Flips)
            data[int(f.Offset)] = char(data[int(f.Offset)] ^ f.Mask);
        QBaseDbBuilder::WriteFile(name(".q1"), data);

        EXPECT_EQ(check(), QBaseCheckOk);
        EXPECT_TRUE(log().contains(QStringLiteral("по методу 4"))) << log().toStdString();
        EXPECT_TRUE(log().contains(QString::fromUtf8(c.Told))) << log().toStdString();
        const std::multiset<TKey> got = records();
        for (const auto& r : b.Records)
            EXPECT_EQ(got.count({r.Day.Day, r.Day.BaseID, r.Price}), 1u) << r.Day.Day << ' ' << r.Day.BaseID;
    }
}

TEST_F(QBaseDamage, UnnamedBaseIDTakesItsNameFromTheNewestBackup)
{
    const QBaseDbBuilder b = database();
    b.Write(base);
    // Two older backups of the names: the newer one names base ID 3.
    QBaseDbBuilder::WriteFile(name(".s1.bak"), "[Main]\r\n3=OLDNAME\r\n");
    QBaseDbBuilder::WriteFile(name(".s1.bak.2"), "[Main]\r\n3=USDJPY\r\n");
    makeOlder(name(".s1.bak"));
    QBaseDbBuilder::WriteFile(name(".s1"), "[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n");

    EXPECT_EQ(check(), QBaseCheckOk);
    EXPECT_TRUE(bytes(".s1").contains("3=USDJPY")) << bytes(".s1").toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("3=USDJPY")));
    EXPECT_EQ(records().size(), size_t(Records));

    // The store serves the records under their name again.
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    TQBase q(host, syms);
    ASSERT_TRUE(q.Create(base, [](const QString&) { return QBaseCheckOk; }));
    EXPECT_EQ(q.QBaseMin(3), 45000);
}

TEST_F(QBaseDamage, RepairsNeverReplaceAnEarlierBackup)
{
    const QBaseDbBuilder b = database();
    QByteArray firstIndex;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        b.Write(base);
        QByteArray index = bytes(".i1");
        index[int(round * Ent + 8)] = char(index[int(round * Ent + 8)] ^ 0x41); // a day field
        QBaseDbBuilder::WriteFile(name(".i1"), index);
        if (round == 0)
            firstIndex = index;
        EXPECT_EQ(check(), QBaseCheckOk);
    }
    EXPECT_EQ(wd.Read("Database/Database.i1.bak"), firstIndex);
    EXPECT_TRUE(QFileInfo::exists(name(".i1.bak.2")));
    EXPECT_TRUE(QFileInfo::exists(name(".i1.bak.3")));
    EXPECT_TRUE(log().contains(name(".i1.bak.3")));
}

TEST_F(QBaseDamage, NamesFileThatNamesNothingKeepsTheDatabase)
{
    const QBaseDbBuilder b = database();
    b.Write(base);
    QByteArray names = bytes(".s1");
    names[2] = 'x'; // "[Mxin]": no base ID is named
    QBaseDbBuilder::WriteFile(name(".s1"), names);
    EXPECT_EQ(check(), QBaseCheckOk);
    // The damaged file is kept beside the database (with the ForceMethod key the check writes
    // back before it decides); the data file is untouched and every record is in use.
    EXPECT_TRUE(wd.Read("Database/Database.s1.bak").startsWith(names.left(names.indexOf("[Start]"))));
    EXPECT_FALSE(QFileInfo::exists(name(".q1.bak")));
    EXPECT_EQ(bytes(".q1"), b.DataBytes());
    EXPECT_EQ(records().size(), size_t(Records));
    EXPECT_TRUE(log().contains(name(".s1.bak")));
    // The names the damaged lines still held, and the settings of [Start].
    const QByteArray now = bytes(".s1");
    for (const char* line : {"1=EURUSD", "2=GBPUSD", "3=USDJPY", "Check=1"})
        EXPECT_TRUE(now.contains(line)) << line << "\n" << now.toStdString();
    // The user is warned that the names were taken again.
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtWarning);
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("*.s1 поврежден")));

    // The store serves the days under their names.
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    TQBase q(host, syms);
    ASSERT_TRUE(q.Create(base, [](const QString&) { return QBaseCheckOk; }));
    EXPECT_EQ(q.QBaseMin(1), 45000);
    EXPECT_EQ(q.QBaseMin(2), 45000);
}

TEST_F(QBaseDamage, UnreadableNamesComeFromTheNewestBackupThatHasThem)
{
    const QBaseDbBuilder b = database();
    b.Write(base);
    // The older backup names 1 and 2, the newer one only 1: base ID 1 takes the newer name, 2 the
    // older one's, and 3, which no backup names, is "#3".
    QBaseDbBuilder::WriteFile(name(".s1.bak"), "[Main]\r\n1=OLDEURUSD\r\n2=GBPUSD\r\n");
    QBaseDbBuilder::WriteFile(name(".s1.bak.2"), "[Main]\r\n1=EURUSD\r\n");
    makeOlder(name(".s1.bak"));
    ASSERT_TRUE(QFile::remove(name(".s1")));

    EXPECT_EQ(check(), QBaseCheckOk);
    const QByteArray now = bytes(".s1");
    for (const char* line : {"1=EURUSD", "2=GBPUSD", "3=#3"})
        EXPECT_TRUE(now.contains(line)) << line << "\n" << now.toStdString();
    EXPECT_EQ(bytes(".q1"), b.DataBytes());
    EXPECT_EQ(records().size(), size_t(Records));
    EXPECT_FALSE(log().contains(QStringLiteral("по методу 1")));
}

TEST_F(QBaseDamage, FirstStartSaysTheCorrectedFileWasCreated)
{
    EXPECT_EQ(check(), QBaseCheckOk);
    EXPECT_TRUE(log().contains(QStringLiteral("*.c1 не найден")));
    EXPECT_FALSE(log().contains(QStringLiteral("*.c1 поврежден")));
}

TEST_F(QBaseDamage, SecondStoreOnOneFolderIsRefused)
{
    TFakeQBaseHost host1, host2;
    TFakeQBaseSymbols syms;
    auto first = std::make_unique<TQBase>(host1, syms);
    ASSERT_TRUE(first->Create(DefaultBaseFile));
    first->Put(1, EncodeDate(2024, 3, 4) + 10 * OneHour, 1, 1, 1, 1);

    TQBase second(host2, syms);
    EXPECT_FALSE(second.Create(DefaultBaseFile));
    EXPECT_TRUE(second.InUse());
    ASSERT_FALSE(host2.Status.isEmpty());
    EXPECT_TRUE(host2.Status.last().contains(QStringLiteral("используется другой копией программы")));
    second.Put(1, EncodeDate(2024, 3, 4) + 11 * OneHour, 2, 2, 2, 2); // refused, nothing written

    // Once the first store is closed, the database opens again.
    first.reset();
    TQBase third(host2, syms);
    EXPECT_TRUE(third.Create(DefaultBaseFile));
    EXPECT_EQ(third.QBaseMin(1), int(EncodeDate(2024, 3, 4)));
}

} // namespace
