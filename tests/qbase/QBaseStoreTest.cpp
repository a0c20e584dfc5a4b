/*
 * Tests the bar store TQBase through its public calls on real files in a temporary work folder. A
 * typical test opens a store, puts one-minute bars, looks at the day records and their summary
 * bars in memory, saves, and opens the files again to see what was really stored. States that the
 * store would not write itself, such as duplicate or misplaced index entries, are written byte by
 * byte before the opening. Messages go to a fake host that collects them, so tests can also count
 * how often something was reported. A store must be closed before the same files are opened again.
 */
#include "QBaseFakes.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A whole number of days, with the time of day as the fraction. int(Mar4) is the day number 45355,
// by which the store finds its records.
const TDateTime Mar4 = EncodeDate(2024, 3, 4);
const TDateTime Mar5 = EncodeDate(2024, 3, 5);

// Gives the end time of a bar, since bars are named by the minute in which they end: hm(Mar5, 10,
// 1) is the bar from 10:00 to 10:01.
TDateTime hm(TDateTime day, int h, int m)
{
    return day + h * OneHour + m * OneMinute;
}

/// Hand-made database files for cases the store itself never writes.
struct TDatabaseBuilder {
    explicit TDatabaseBuilder(const TestWorkDir& wd)
        : dir(wd.File("Database/"))
    {
        QDir().mkpath(dir);
    }
    // Writes the record at place k of the data file, whatever the index says about it.
    void record(int64_t k, const RdbDay& day, const RdbData& data) const
    {
        std::vector<uint8_t> buf(static_cast<size_t>(QBaseRecordSize));
        EncodeRecord(day, data, buf.data());
        writeAt("Database.q1", k * QBaseRecordSize, buf);
    }
    // The address is given apart from k, so that an entry can point at a place other than its own.
    void entry(int64_t k, int64_t addr, const RdbDay& day) const
    {
        std::vector<uint8_t> buf(32);
        EncodeIndexEntry({addr, day}, buf.data());
        writeAt("Database.i1", k * 32, buf);
    }
    void names(const QByteArray& text) const
    {
        QFile f(dir + "Database.s1");
        // ASSERT_TRUE leaves only this helper, not the test that called it, but the test is still
        // marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // ReadWrite makes the file when it is missing and keeps its content otherwise. Records can
    // therefore be added one after another, and single bytes of a finished file can be
    // overwritten.
    void writeAt(const QString& name, int64_t offset, const std::vector<uint8_t>& bytes) const
    {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    int64_t size(const QString& name) const { return QFileInfo(dir + name).size(); }
    QString dir;
};

std::unique_ptr<RdbData> emptyData()
{
    auto d = std::make_unique<RdbData>();
    ClearDayData(*d);
    return d;
}

// Holds the work folder, the host that collects messages, and the symbols. The store refers to
// host and syms, and since each test keeps its store in a local variable, the store is gone before
// they are.
class QBaseStore : public testing::Test {
protected:
    // The result of Create is not looked at here; tests for which it matters ask Started().
    std::unique_ptr<TQBase> open()
    {
        auto q = std::make_unique<TQBase>(host, syms);
        q->Create(DefaultBaseFile);
        return q;
    }
    /// The stored one-minute bar ending at dt (read-only lookup).
    RdbBar minute(TQBase& q, int sym, TDateTime dt)
    {
        int day = 0, slot = 0;
        // Splits the end time into a day and a slot counted from 0: 10:05 is minute 605 of the day
        // and has slot 604.
        QBaseMinuteSlot(dt, day, slot);
        PldDay p = nullptr;
        // No stored bar has prices of -1, so a missing day fails the caller's comparison and no
        // null pointer is followed.
        if (!q.FindDay(sym, double(day), false, p, true, true))
            return RdbBar{-1, -1, -1, -1};
        return p->Data->m1[slot];
    }

    TestWorkDir wd;
    TFakeQBaseHost host;
    // The symbol IDs 1, 2 and 3 are EURUSD, GBPUSD and USDJPY. They are not the base IDs of the
    // files, which the store gives out by name.
    TFakeQBaseSymbols syms;
};

// Compares exactly, without a tolerance. Summary bars take their prices over from one-minute bars
// and compute no new ones, so no rounding can come in.
void expectBar(const RdbBar& b, float o, float h, float l, float c)
{
    EXPECT_EQ(b.O, o);
    EXPECT_EQ(b.H, h);
    EXPECT_EQ(b.L, l);
    EXPECT_EQ(b.C, c);
}

} // namespace

// The rows mark the borders of the rule: a bar of zeros passes only when empty bars are allowed,
// 999999 is accepted and 1000000 is not, and 0.00001 is too small. An open one float step above
// the high is let through, a larger excess is not. NaN has a row of its own because every ordered
// comparison with it is false, so a check written only as "too high" or "too low" would let it
// pass.
TEST(QBaseBars, CheckBarValuesTable)
{
    struct Case {
        float o, h, l, c;
        bool allowEmpty, ok;
    } cases[] = {
        {0, 0, 0, 0, true, true},
        {0, 0, 0, 0, false, false},
        {0, 1, 1, 1, true, false},
        {0.5f, 0.49999997f, 0.4f, 0.45f, false, true}, // one float step above the high
        {1, 2, 0.5f, 1.5f, false, true},
        {1, 1000000, 0.5f, 1.5f, false, false},
        {1, 999999, 0.5f, 1.5f, false, true},
        {0.00001f, 0.00002f, 0.00001f, 0.00001f, false, false},
        {3, 2, 1, 1.5f, false, false}, // open above high
        {1, 2, 1.5f, 1.5f, false, false}, // open below low
        {1.5f, 2, 1, 2.5f, false, false}, // close above high
        {1.5f, 1, 2, 1.5f, false, false}, // low above high
        {std::numeric_limits<float>::quiet_NaN(), 2, 1, 1.5f, true, false},
        {1, std::numeric_limits<float>::infinity(), 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.o << " " << c.h << " " << c.l << " " << c.c);
        EXPECT_EQ(CheckBarValues(c.o, c.h, c.l, c.c, c.allowEmpty), c.ok);
    }
}

// The store makes its files itself. The data and index files are empty, while .c1 has its header
// of 32 bytes from the start.
TEST_F(QBaseStore, EmptyFilesAreASoundDatabaseInTheDatabaseFolder)
{
    auto q = open();
    ASSERT_TRUE(q->Started());
    EXPECT_TRUE(QFileInfo(wd.File("Database")).isDir());
    // Guards the exact spelling of the folder, which matters where file names are case-sensitive.
    EXPECT_FALSE(QFileInfo::exists(wd.File("DataBase")));
    EXPECT_EQ(QFileInfo(wd.File("Database/Database.q1")).size(), 0);
    EXPECT_EQ(QFileInfo(wd.File("Database/Database.i1")).size(), 0);
    EXPECT_EQ(QFileInfo(wd.File("Database/Database.c1")).size(), 32);
    EXPECT_TRUE(host.Errors.isEmpty()) << host.Errors.join('\n').toStdString();
    q.reset();
    // Opened again: still sound, nothing reset.
    q = open();
    EXPECT_TRUE(q->Started());
    EXPECT_TRUE(host.Errors.isEmpty());
}

// A folder that already exists under another spelling has to be used, as otherwise a second, empty
// database would appear beside it on a case-sensitive file system. Backslashes in the name are
// accepted too.
TEST_F(QBaseStore, FolderIsFoundWhateverItsSpelling)
{
    QDir().mkpath(wd.File("DATABASE"));
    EXPECT_EQ(QBaseResolveFileName(DefaultBaseFile), wd.File("DATABASE/Database.q1"));
    EXPECT_EQ(QBaseResolveFileName("Database\\Database.q1"), wd.File("DATABASE/Database.q1"));
    EXPECT_EQ(QBaseSiblingFileName(wd.File("DATABASE/Database.q1"), ".i1"), wd.File("DATABASE/Database.i1"));
}

// Follows the summary bars through adding, erasing and a refused bar. The pointer to the day
// record is taken once and read again after each change, so the changes have to be made in place.
TEST_F(QBaseStore, PutRebuildsSummariesAndEmptyBarsErase)
{
    auto q = open();
    ASSERT_TRUE(q->Started());
    // Five minutes ending 10:01..10:05 make five-minute slot 120 and hour slot 10.
    q->Put(1, hm(Mar5, 10, 1), 1.0f, 1.2f, 0.9f, 1.1f);
    q->Put(1, hm(Mar5, 10, 2), 1.1f, 1.5f, 1.0f, 1.4f);
    q->Put(1, hm(Mar5, 10, 3), 1.4f, 1.4f, 0.7f, 0.8f);
    q->Put(1, hm(Mar5, 10, 4), 0.8f, 0.9f, 0.8f, 0.85f);
    // An end time slightly past the minute, as rounding can give, must still land in slot 604 and
    // not in the next one.
    q->Put(1, hm(Mar5, 10, 5) + 0.0001 * OneSecond, 0.85f, 1.0f, 0.8f, 0.95f);
    q->Put(1, hm(Mar5, 12, 30), 2.0f, 2.5f, 1.9f, 2.2f);
    PldDay d = q->DayRecord(1, int(Mar5));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->Data, nullptr);
    expectBar(d->Data->m1[604], 0.85f, 1.0f, 0.8f, 0.95f);
    // The open comes from 10:01, the high from 10:02, the low from 10:03 and the close from 10:05.
    // Slot 604 / 5 gives 120, and 604 / 60 gives hour 10.
    expectBar(d->Data->m5[120], 1.0f, 1.5f, 0.7f, 0.95f);
    expectBar(d->Data->mH[10], 1.0f, 1.5f, 0.7f, 0.95f);
    expectBar(d->Data->mH[12], 2.0f, 2.5f, 1.9f, 2.2f);
    // The day bar joins both hours: the open is that of 10:01, while the high 2.5 and the close
    // 2.2 come from 12:30.
    expectBar(RdbBar{d->Day.O, d->Day.H, d->Day.L, d->Day.C}, 1.0f, 2.5f, 0.7f, 2.2f);
    EXPECT_TRUE(d->Change);

    // Erasing the lowest minute and then the first lifts the low and moves the open.
    q->Put(1, hm(Mar5, 10, 3), 0, 0, 0, 0);
    q->Put(1, hm(Mar5, 10, 1), 0, 0, 0, 0);
    // The bars of 10:02, 10:04 and 10:05 are left. The open is now that of 10:02, the low rises
    // from 0.7 to 0.8, and the high and the close stay.
    expectBar(d->Data->m5[120], 1.1f, 1.5f, 0.8f, 0.95f);
    expectBar(RdbBar{d->Day.O, d->Day.H, d->Day.L, d->Day.C}, 1.1f, 2.5f, 0.8f, 2.2f);
    // Erasing the whole hour leaves its open 0 (empty) and the day bar from the rest.
    for (int m : {2, 4, 5})
        q->Put(1, hm(Mar5, 10, m), 0, 0, 0, 0);
    EXPECT_EQ(d->Data->m5[120].O, 0.0f);
    EXPECT_EQ(d->Data->mH[10].O, 0.0f);
    expectBar(RdbBar{d->Day.O, d->Day.H, d->Day.L, d->Day.C}, 2.0f, 2.5f, 1.9f, 2.2f);

    // An invalid bar is refused with its line and changes nothing.
    q->Put(1, hm(Mar5, 12, 30), 3.0f, 2.0f, 1.0f, 1.5f);
    // The refused bar had an open of 3 above its high of 2. The good bar stored for 12:30, in slot
    // 749, must still be there.
    expectBar(d->Data->m1[749], 2.0f, 2.5f, 1.9f, 2.2f);
    EXPECT_EQ(host.Count("Бар не сохранен. Неправильные данные: "), 1);
    EXPECT_TRUE(host.Lines.last().contains("EURUSD    05.03.2024  12:30  3.0000,2.0000,1.0000,1.5000"))
        << host.Lines.last().toStdString();
}

// Midnight of 5 March is the end of the last minute of 4 March, so the bar belongs to slot 1439
// and hour 23 of that day.
TEST_F(QBaseStore, BarEndingAtMidnightGoesToTheDayBefore)
{
    auto q = open();
    q->Put(2, Mar5, 1.0f, 1.0f, 1.0f, 1.0f);
    PldDay mar4 = q->DayRecord(2, int(Mar4));
    ASSERT_NE(mar4, nullptr);
    expectBar(mar4->Data->m1[1439], 1, 1, 1, 1);
    expectBar(mar4->Data->mH[23], 1, 1, 1, 1);
    // The day of the bar's end was looked up (and made, empty) first.
    PldDay mar5 = q->DayRecord(2, int(Mar5));
    ASSERT_NE(mar5, nullptr);
    EXPECT_EQ(mar5->Day.O, 0.0f);
    // The empty day made by the lookup counts in the range, so the last day is 5 March although it
    // holds no bar.
    EXPECT_EQ(q->QBaseMin(2), int(Mar4));
    EXPECT_EQ(q->QBaseMax(2), int(Mar5));
}

// A known name gives back its base ID, whatever the case of its letters, and a new name gets one
// more than the highest.
TEST_F(QBaseStore, GetFreeIDTable)
{
    TDatabaseBuilder b(wd);
    // Only 1 and 7 count as base IDs; the keys x, -3 and 0 name nothing.
    b.names("[Main]\r\n1=EURUSD\r\n7=gbpusd\r\nx=FOO\r\n-3=BAR\r\n0=BAZ\r\n[Start]\r\nCheck=1\r\n");
    auto q = open();
    ASSERT_TRUE(q->Started());
    EXPECT_EQ(q->GetFreeID("GBPUSD"), 7);
    EXPECT_EQ(q->GetFreeID("EURUSD"), 1);
    // Asking reserves nothing: USDJPY is told 8, and so is FOO on the next line. The ID is taken
    // only when a first day is stored.
    EXPECT_EQ(q->GetFreeID("USDJPY"), 8); // above the highest, although 2..6 are free
    EXPECT_EQ(q->GetFreeID("FOO"), 8); // a non-integer key names nothing
    EXPECT_EQ(q->GetFreeID(""), -1);
    // A new symbol's first day writes its name under the new base ID.
    q->Put(3, hm(Mar5, 9, 0), 150.0f, 150.5f, 149.5f, 150.2f);
    EXPECT_EQ(q->BaseIDOf(3), 8);
    q.reset();
    EXPECT_TRUE(wd.Read("Database/Database.s1").contains("8=USDJPY"));
}

// A base ID can be in use by records although its line in the names file is gone. Giving it to
// another symbol would mix the days of two symbols.
TEST_F(QBaseStore, BaseIDOfStoredRecordsIsNeverGivenToAnotherName)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n[Start]\r\nCheck=1\r\n"); // the line of base ID 4 is lost
    // A day record for base ID 4, which no line of the names file mentions.
    const RdbDay orphan{int(Mar4), 4, 0, 0, 0, 0};
    b.record(0, orphan, *emptyData());
    b.entry(0, 0, orphan);
    auto q = open();
    q->Put(2, hm(Mar5, 10, 0), 1, 1, 1, 1);
    // The names file alone would suggest 2; the stored record raises the highest used ID to 4 and
    // so the next one to 5.
    EXPECT_EQ(q->BaseIDOf(2), 5);
    q->Put(1, hm(Mar5, 10, 0), 1, 1, 1, 1);
    EXPECT_EQ(q->BaseIDOf(1), 1);
    q.reset();
    EXPECT_TRUE(wd.Read("Database/Database.s1").contains("5=GBPUSD"));
}

// Stores three symbols over four days, checks the files before and after the save, and reads every
// bar back through a new store.
TEST_F(QBaseStore, SaveAndReopenRoundTrip)
{
    {
        auto q = open();
        ASSERT_TRUE(q->Started());
        // The minutes are 1, 8, 15, 22 and 29. The price is the sum of symbol and day, so a day
        // read from a neighbour's record would show a wrong price.
        for (int sym = 1; sym <= 3; ++sym)
            for (int day = 0; day < 4; ++day)
                for (int m = 1; m <= 30; m += 7)
                    q->Put(sym, hm(Mar4 + day, 9, m), float(sym + day), float(sym + day) + 0.5f,
                        float(sym + day) - 0.5f, float(sym + day) + 0.25f);
        // Three symbols times four days. The five bars of a day make it dirty only once.
        EXPECT_EQ(q->DirtyCount(), 12);
        // New days have their places in the data file and, once their records are durable,
        // their index entries: a kill before the save leaves a sound database.
        EXPECT_EQ(QFileInfo(wd.File("Database/Database.q1")).size(), 12 * QBaseRecordSize);
        EXPECT_EQ(QFileInfo(wd.File("Database/Database.i1")).size(), 12 * 32);
        q->SaveData(false);
        EXPECT_EQ(q->DirtyCount(), 0);
        EXPECT_FALSE(q->CorrectedChange());
    }
    // The block above has ended and the store is closed, so the files are now in their final
    // state.
    TDatabaseBuilder b(wd);
    EXPECT_EQ(b.size("Database.q1"), 12 * QBaseRecordSize);
    EXPECT_EQ(b.size("Database.i1"), 12 * 32);
    const QByteArray c1 = wd.Read("Database/Database.c1");
    ASSERT_EQ(c1.size(), 32);
    const TCorrectedHeader h = DecodeCorrectedHeader(reinterpret_cast<const uint8_t*>(c1.constData()));
    // The .c1 header repeats the sizes of the other two files. It has to agree with them, because
    // the database check takes a header with other sizes for damaged.
    EXPECT_EQ(h.BaseFileSize, 12 * QBaseRecordSize);
    EXPECT_EQ(h.IndexFileSize, 12 * 32);

    auto q = open();
    ASSERT_TRUE(q->Started());
    for (int sym = 1; sym <= 3; ++sym) {
        EXPECT_EQ(q->QBaseMin(sym), int(Mar4));
        EXPECT_EQ(q->QBaseMax(sym), int(Mar4) + 3);
        for (int day = 0; day < 4; ++day) {
            const float v = float(sym + day);
            for (int m = 1; m <= 30; m += 7)
                expectBar(minute(*q, sym, hm(Mar4 + day, 9, m)), v, v + 0.5f, v - 0.5f, v + 0.25f);
            PldDay d = q->DayRecord(sym, int(Mar4) + day);
            EXPECT_EQ(d->Day.H, v + 0.5f);
        }
    }
    // The lookups above have loaded each of the 12 days once.
    EXPECT_EQ(q->LoadedCount(), 12);
    EXPECT_TRUE(host.Errors.isEmpty()) << host.Errors.join('\n').toStdString();
}

// Finds out whether a record was rewritten by changing its bytes on disk behind the store's back.
TEST_F(QBaseStore, SaveWritesOnlyChangedDays)
{
    auto q = open();
    q->Put(1, hm(Mar4, 9, 1), 1, 1, 1, 1);
    q->Put(1, hm(Mar5, 9, 1), 2, 2, 2, 2);
    q->SaveData(false);
    // Spoil the first record's bytes on disk: a save of the other day must not rewrite it.
    TDatabaseBuilder b(wd);
    const int64_t addr4 = q->DayRecord(1, int(Mar4))->Addr;
    // The offset skips the day header of 24 bytes and 100 bars of 16 bytes, so exactly the
    // one-minute bar of slot 100 is overwritten.
    b.writeAt("Database.q1", addr4 + 24 + 100 * 16, std::vector<uint8_t>(16, 0x11));
    q->Put(1, hm(Mar5, 9, 2), 3, 3, 3, 3);
    EXPECT_EQ(q->DirtyCount(), 1);
    q->SaveData(false);
    const QByteArray data = wd.Read("Database/Database.q1");
    // Writing the record of 4 March again would have put the store's own bytes here.
    EXPECT_EQ(data.at(int(addr4) + 24 + 100 * 16), char(0x11));
}

// Checks which bars a request yields, by bar type: 1 for one minute, 2 for five minutes, 3 for
// hours and 4 for days.
TEST_F(QBaseStore, CursorTable)
{
    auto q = open();
    // The bar ending 10:00 belongs to the hour and the five minutes before, so hour bars end at
    // 10:00 and at 11:00, and five-minute bars at 10:00, 10:05 and 10:10.
    for (int m = 0; m <= 7; ++m)
        q->Put(1, hm(Mar5, 10, m), 1.0f + m, 1.5f + m, 0.5f + m, 1.25f + m);
    for (TDateTime day : {Mar4 - 1, Mar4, Mar5, Mar5 + 1})
        q->Put(1, hm(day, 15, 0), 9, 9, 9, 9);
    // With one-minute bars the cursor goes one bar past the end: up to 10:05 it also yields 10:06.
    // A reversed range gives the same as the ordered one. A day request from 4 March 00:00 starts
    // with 3 March, because midnight still belongs to the day before.
    struct Case {
        const char* what;
        TDateTime from, to;
        int barType;
        std::vector<TDateTime> ends;
    } cases[] = {
        {"one-minute 10:00-10:05", hm(Mar5, 10, 0), hm(Mar5, 10, 5), 1,
            {hm(Mar5, 10, 0), hm(Mar5, 10, 1), hm(Mar5, 10, 2), hm(Mar5, 10, 3), hm(Mar5, 10, 4), hm(Mar5, 10, 5),
                hm(Mar5, 10, 6)}},
        {"reversed range", hm(Mar5, 10, 5), hm(Mar5, 10, 3), 1,
            {hm(Mar5, 10, 3), hm(Mar5, 10, 4), hm(Mar5, 10, 5), hm(Mar5, 10, 6)}},
        {"five-minute", hm(Mar5, 10, 0), hm(Mar5, 10, 30), 2, {hm(Mar5, 10, 0), hm(Mar5, 10, 5), hm(Mar5, 10, 10)}},
        {"hourly", hm(Mar5, 0, 0), hm(Mar5, 23, 0), 3, {hm(Mar5, 10, 0), hm(Mar5, 11, 0), hm(Mar5, 15, 0)}},
        {"day bars 4 March 00:00 - 5 March 12:00", Mar4, hm(Mar5, 12, 0), 4, {Mar4 - 1, Mar4, Mar5}},
        {"a range past the last day", hm(Mar5, 15, 0), Mar5 + 4000, 1, {hm(Mar5, 15, 0), hm(Mar5 + 1, 15, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QGet g;
        ASSERT_TRUE(q->GetRequest(1, c.from, c.to, c.barType, g));
        std::vector<TDateTime> ends;
        // The limit of 100 ends the loop if the cursor should never run out.
        while (q->Get(g, true) && ends.size() < 100)
            ends.push_back(g.BarDT);
        ASSERT_EQ(ends.size(), c.ends.size());
        // The sizes were asserted to be equal, so both lists can be indexed. The tolerance of 1e-9
        // days is less than a tenth of a millisecond.
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_NEAR(ends[i], c.ends[i], 1e-9) << i;
    }
    QGet g;
    EXPECT_TRUE(q->GetRequest(1, hm(Mar5, 10, 2), hm(Mar5, 10, 2), 1, g));
    ASSERT_TRUE(q->Get(g, true));
    expectBar(RdbBar{g.o, g.h, g.l, g.c}, 3.0f, 3.5f, 2.5f, 3.25f);
    EXPECT_FALSE(q->GetRequest(1, Mar4, Mar5, 5, g));
    EXPECT_FALSE(q->GetRequest(2, Mar4, Mar5, 1, g)); // a symbol without days
    ASSERT_TRUE(q->GetRequest(77, Mar4, Mar5, 1, g)); // no such symbol: nothing to yield
    EXPECT_FALSE(q->Get(g, true));
    EXPECT_TRUE(host.Errors.isEmpty()) << host.Errors.join('\n').toStdString();
}

// Moving a cursor on from an old day frees that day's bars, unless they hold changes that are not
// saved yet.
TEST_F(QBaseStore, CursorReleasesOldReadOnlyDaysButNeverUnsavedEdits)
{
    auto q = open();
    const TDateTime old1 = Mar4 - 200, old2 = Mar4 - 199;
    q->Put(1, hm(old1, 10, 0), 1, 1, 1, 1);
    q->Put(1, hm(old2, 10, 0), 2, 2, 2, 2);
    q->SaveData(false);
    q->Put(1, hm(old1, 10, 1), 3, 3, 3, 3); // unsaved edit of the first day
    struct Case {
        bool saveFirst;
        bool released;
    } cases[] = {{false, false}, {true, true}};
    // The first pass leaves the edit unsaved and the bars must stay; the second saves first and
    // they must be freed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveFirst);
        if (c.saveFirst)
            q->SaveData(false);
        QGet g;
        ASSERT_TRUE(q->GetRequest(1, old1, old2 + 1, 1, g));
        ASSERT_TRUE(q->Get(g, true));
        EXPECT_EQ(g.Day, q->DayRecord(1, int(old1)));
        // The first day has two bars, 10:00 and the added 10:01, so only the third call reaches
        // the second day.
        ASSERT_TRUE(q->Get(g, true));
        ASSERT_TRUE(q->Get(g, true)); // moved on to the second day
        EXPECT_EQ(g.BarDT, hm(old2, 10, 0));
        // Only the bars are freed. The day record itself stays in the list and can be found.
        EXPECT_EQ(q->DayRecord(1, int(old1))->Data == nullptr, c.released);
    }
    q->SaveData(false);
    q.reset();
    q = open();
    expectBar(minute(*q, 1, hm(old1, 10, 1)), 3, 3, 3, 3);
}

// A day is unloaded after it has been idle for UnloadIdleLimit ticks, which is 3 by default.
// Today's day and changed days are exempt.
TEST_F(QBaseStore, UnloadFollowsTheTickCounter)
{
    // The limit lies in the application context, not in the store, so it is put back to its
    // default here and again at the end.
    RestoreUnloadDefaults();
    host.Now = hm(Mar5, 12, 0);
    auto q = open();
    q->Put(1, hm(Mar4, 10, 0), 1, 1, 1, 1);
    q->Put(1, hm(Mar5, 10, 0), 1, 1, 1, 1); // today's day stays
    q->Put(2, hm(Mar4, 10, 0), 1, 1, 1, 1);
    q->SaveData(false);
    q->Put(2, hm(Mar4, 10, 1), 2, 2, 2, 2); // changed: stays until saved
    // After 2 ticks nothing is old enough and 3 days stay. The third tick frees 4 March of symbol
    // 1. The save then makes symbol 2's day unchanged, so it goes without a further tick and only
    // today's day is left.
    struct Step {
        int advance;
        bool save;
        int loaded;
    } steps[] = {{2, false, 3}, {1, false, 2}, {0, true, 1}};
    for (const Step& s : steps) {
        host.Tick += s.advance;
        if (s.save)
            q->SaveData(false);
        q->Unload();
        EXPECT_EQ(q->LoadedCount(), s.loaded) << host.Tick;
    }
    EXPECT_NE(q->DayRecord(1, int(Mar5))->Data, nullptr);
    AppContext().UnloadIdleLimit = 60;
    q->Put(1, hm(Mar4, 10, 2), 1, 1, 1, 1);
    q->SaveData(false);
    // 59 ticks are below the new limit of 60, so the reloaded day stays beside today's.
    host.Tick += 59;
    q->Unload();
    EXPECT_EQ(q->LoadedCount(), 2);
    RestoreUnloadDefaults();
    EXPECT_EQ(AppContext().UnloadIdleLimit, 3.0f);
}

// Blocks of a spike list are taken over into the store's own list only when a file that covers
// them has been processed.
TEST_F(QBaseStore, CorrectedListUpdate)
{
    auto q = open();
    const int d = 7727; // 2022-03-01
    const double date = d + QBaseBlockDayOffset;
    // Day d has the kinds 1, 2 and 4, and the next day has a kind 2. The block of kind 9 is
    // invalid.
    TBlockList spikes{{uint16_t(d), 1, date + 3 * OneHour}, {uint16_t(d), 2, date + 12 * OneHour},
        {uint16_t(d), 4, date + 20 * OneHour}, {uint16_t(d + 1), 2, date + 1.5}, {uint16_t(d), 9, date}};
    // Plays the parser of history file names. It is given the bare name, so the store has to take
    // the folder "History\" off first.
    auto parser = [&](const QString& name, TDHSFileName& out) {
        if (name == "whole.zip")
            out = {d, 8, date, false};
        else if (name == "part-early.txt")
            out = {d, 2, date + 11 * OneHour, false};
        else if (name == "part-done.txt")
            out = {d, 2, date + 19 * OneHour, true};
        else
            return false;
        return true;
    };
    q->CorrectedListUpdate("History\\part-early.txt", spikes, parser);
    EXPECT_EQ(spikes.size(), 4u); // the invalid block was cleaned out
    // The file reaches 11:00 while the block of kind 2 has the time 12:00. The second file reaches
    // 19:00, and then the block is taken over.
    EXPECT_TRUE(q->CorrectedList().empty()); // the file ends before the block's time
    EXPECT_FALSE(q->CorrectedChange());
    q->CorrectedListUpdate("History\\unknown", spikes, parser);
    EXPECT_TRUE(q->CorrectedList().empty());

    q->CorrectedListUpdate("History\\part-done.txt", spikes, parser);
    ASSERT_EQ(q->CorrectedList().size(), 1u);
    EXPECT_EQ(q->CorrectedList()[0].Kind, 2);
    EXPECT_TRUE(q->CorrectedChange());

    // Cleaning kept the order of the list, so this is still the block of kind 2 of day d.
    spikes[1].DT = date + 13 * OneHour;
    q->CorrectedListUpdate("whole.zip", spikes, parser);
    // The name of the whole file has kind 8, which covers the kinds 1, 2 and 4 together. The block
    // of the next day is not among them.
    ASSERT_EQ(q->CorrectedList().size(), 3u); // kind 2 updated in place, kinds 1 and 4 added
    EXPECT_EQ(q->CorrectedList()[0].DT, date + 13 * OneHour);
    EXPECT_EQ(q->CorrectedHeader().SpikeCount, 3);
    // The sum adds day and kind of each block: three times 7727, plus 1 + 2 + 4, gives 23188.
    EXPECT_EQ(q->CorrectedHeader().SpikeSum, 3 * d + 7);

    q->SaveData(true);
    // The header of 32 bytes is followed by three blocks of 11 bytes, 65 bytes in all.
    EXPECT_EQ(wd.Read("Database/Database.c1").size(), 32 + 3 * 11);
    q.reset();
    q = open();
    EXPECT_EQ(q->CorrectedList().size(), 3u);
}

// The index promises a day that its record does not hold. The day is listed from the index alone,
// and the mismatch shows only when the bars are loaded.
TEST_F(QBaseStore, FailedLoadMakesFindDayFail)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n[Start]\r\nCheck=1\r\n");
    const RdbDay good{int(Mar4), 1, 1, 1, 1, 1};
    b.record(0, RdbDay{int(Mar4) - 7, 1, 1, 1, 1, 1}, *emptyData()); // another day than its entry says
    b.entry(0, 0, good);
    auto q = open();
    ASSERT_NE(q->DayRecord(1, int(Mar4)), nullptr);
    PldDay p = nullptr;
    // The pointer must come back null along with the failure, so that the caller cannot use the
    // half-known day.
    EXPECT_FALSE(q->FindDay(1, Mar4, false, p, true, true));
    EXPECT_EQ(p, nullptr);
    q->Put(1, hm(Mar4, 10, 0), 1, 1, 1, 1);
    EXPECT_EQ(host.Count("QBase.Put: Не найден запрошенный блок данных."), 1);
    // The refused bar must not mark the day as changed, or a save would write over a record that
    // could not be read.
    EXPECT_EQ(q->DirtyCount(), 0);
}

// Base ID 5000 is taken, so the next would be 5001, which is above the limit.
TEST_F(QBaseStore, BaseIDAboveTheLimitIsRefusedOnceAndNothingIsWritten)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n5000=OTHER\r\n[Start]\r\nCheck=1\r\n");
    auto q = open();
    for (int m = 1; m <= 3; ++m)
        q->Put(1, hm(Mar4, 10, m), 1, 1, 1, 1);
    // Three bars are refused but the reason is given once, and the general line of Put does not
    // appear at all.
    EXPECT_EQ(host.Count("больше 5000"), 1);
    EXPECT_EQ(host.Count("QBase.Put:"), 0);
    EXPECT_EQ(b.size("Database.q1"), 0);
    EXPECT_FALSE(wd.Read("Database/Database.s1").contains("5001"));
}

// Walks along the borders of what the store accepts: symbol IDs from 1 to 5000 and day numbers
// from 24002 to 74825.
TEST_F(QBaseStore, FindDayRefusesDaysAndSymbolIDsOutsideTheStore)
{
    // The high IDs are given names, so a refusal comes from the ID itself and not from a missing
    // symbol.
    syms.Names[5000] = "XAGUSD";
    syms.Names[5001] = "XAUUSD";
    syms.Names[6000] = "XPTUSD";
    auto q = open();
    struct Case {
        int id;
        TDateTime dt;
        bool found;
    } cases[] = {
        {1, hm(Mar4, 10, 0), true},
        {5000, hm(Mar4, 10, 0), true},
        {5001, hm(Mar4, 10, 0), false},
        {6000, hm(Mar4, 10, 0), false},
        {0, hm(Mar4, 10, 0), false},
        {-1, hm(Mar4, 10, 0), false},
        {1, 24001.5, false}, // 16.09.1965
        {1, 24002, true},
        {1, 74825.5, true}, // 10.11.2104
        {1, 74826, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.dt);
        // Cleared for each case, so that the count below belongs to one call.
        host.Errors.clear();
        PldDay p = nullptr;
        EXPECT_EQ(q->FindDay(c.id, c.dt, true, p, true, false), c.found);
        EXPECT_EQ(p != nullptr, c.found);
        EXPECT_EQ(host.Count("QBase.FindDay: "), c.found ? 0 : 1);
    }
    host.Errors.clear();
    PldDay p = nullptr;
    q->FindDay(5001, hm(Mar4, 10, 30), false, p, false, true);
    // The line holds the time asked for, the day number 45355 and the symbol ID.
    EXPECT_EQ(host.Errors, QStringList{QStringLiteral("QBase.FindDay: 04.03.2024 10:30:00  45355  5001")});

    // a bar of such a symbol is refused and it gets no base ID
    host.Errors.clear();
    q->Put(5001, hm(Mar4, 10, 0), 2000, 2001, 1999, 2000);
    EXPECT_EQ(host.Count("QBase.Put: Не найден запрошенный блок данных."), 1);
    EXPECT_EQ(q->DayRecord(5001, int(Mar4)), nullptr);
    q->SaveData(true);
    EXPECT_FALSE(wd.Read("Database/Database.s1").contains("XAUUSD"));
    EXPECT_TRUE(wd.Read("Database/Database.s1").contains("XAGUSD"));
}

// Two index entries name the same day, and the one later in the file is used. The price, 1 or 2,
// tells which record was read.
TEST_F(QBaseStore, DuplicateDayEntriesLastWins)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n[Start]\r\nCheck=1\r\n");
    auto older = emptyData(), newer = emptyData();
    older->m1[600] = RdbBar{1, 1, 1, 1};
    newer->m1[600] = RdbBar{2, 2, 2, 2};
    const RdbDay day{int(Mar4), 1, 0, 0, 0, 0};
    b.record(0, day, *older);
    b.record(1, day, *newer);
    b.entry(0, 0, day);
    b.entry(1, QBaseRecordSize, day);
    auto q = open();
    // The day's address must be that of the second record, so that later saves go there as well.
    EXPECT_EQ(q->DayRecord(1, int(Mar4))->Addr, QBaseRecordSize);
    expectBar(minute(*q, 1, hm(Mar4, 10, 1)), 2, 2, 2, 2);
    EXPECT_EQ(host.Count("заменяет"), 1);
}

TEST_F(QBaseStore, InterleavedSymbolsKeepEveryDayWhicheverIsUsedFirst)
{
    // Two symbols' days interleaved in file order, one day of GBPUSD stored twice and one out of
    // day order; whichever symbol is used first (a new day, a lookup, a range), each keeps
    // every day at its record, the later of two entries wins, and a reopening sees the same.
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n");
    struct Rec {
        int Day, BaseID;
    };
    const int d0 = int(Mar4);
    // The place in this list is the place in the file. GBPUSD has the places 1, 3, 5 and 6, where
    // 3 and 6 are the same day and 5 is an earlier day than 3.
    const Rec recs[] = {{d0, 1}, {d0, 2}, {d0 + 1, 1}, {d0 + 2, 2}, {d0 + 2, 1}, {d0 + 1, 2}, {d0 + 2, 2}};
    for (int k = 0; k < int(std::size(recs)); ++k) {
        auto data = emptyData();
        // The price is the place plus one, so a bar of price 6 can only come from place 5.
        data->m1[600] = RdbBar{float(k + 1), float(k + 1), float(k + 1), float(k + 1)};
        const RdbDay day{recs[k].Day, recs[k].BaseID, 0, 0, 0, 0};
        b.record(k, day, *data);
        b.entry(k, k * QBaseRecordSize, day);
    }
    // Used for both stores, so the two orders of first use are held to the same expectations. It
    // expects the day d0 + 3, which the first store adds before the call.
    const auto expectDays = [&](TQBase& q) {
        EXPECT_EQ(q.QBaseMin(2), d0);
        EXPECT_EQ(q.QBaseMax(2), d0 + 3) << "the new day";
        std::vector<PldDay> gbp;
        q.DaysInRange(2, d0, d0 + 2, gbp);
        // Leaves the lambda when the size is wrong, so the three accesses below stay within the
        // list.
        ASSERT_EQ(gbp.size(), 3u);
        EXPECT_EQ(gbp[0]->Addr, 1 * QBaseRecordSize);
        EXPECT_EQ(gbp[1]->Addr, 5 * QBaseRecordSize);
        EXPECT_EQ(gbp[2]->Addr, 6 * QBaseRecordSize) << "the later of two entries wins";
        for (PldDay p : gbp)
            EXPECT_EQ(p->LocalID, 2);
        EXPECT_EQ(q.DayRecord(1, d0)->Addr, 0);
        EXPECT_EQ(q.DayRecord(1, d0 + 1)->Addr, 2 * QBaseRecordSize);
        EXPECT_EQ(q.DayRecord(1, d0 + 2)->Addr, 4 * QBaseRecordSize);
        EXPECT_EQ(q.DayRecord(1, d0 + 2)->LocalID, 1);
        expectBar(minute(q, 2, hm(Mar4 + 1, 10, 1)), 6, 6, 6, 6);
        expectBar(minute(q, 1, hm(Mar4 + 2, 10, 1)), 5, 5, 5, 5);
    };
    {
        auto q = open();
        ASSERT_TRUE(q->Started());
        // A new day of GBPUSD first: its list is built before the new day joins it.
        q->Put(2, hm(Mar4 + 3, 10, 0), 9, 9, 9, 9);
        expectBar(minute(*q, 2, hm(Mar4 + 3, 10, 0)), 9, 9, 9, 9);
        expectDays(*q);
        q->SaveData(false);
    }
    // The replaced entry was reported by the first store, once for the whole opening and use.
    EXPECT_EQ(host.Count("заменяет"), 1);
    auto q = open();
    ASSERT_TRUE(q->Started());
    // EURUSD first this time.
    EXPECT_EQ(q->QBaseMax(1), d0 + 2);
    expectDays(*q);
    expectBar(minute(*q, 2, hm(Mar4 + 3, 10, 0)), 9, 9, 9, 9);
    EXPECT_EQ(q->QBaseMax(2), d0 + 3);
}

// Two entries point at record 0. If the second were believed, saving 5 March would overwrite the
// bars of 4 March.
TEST_F(QBaseStore, MisplacedIndexEntryIsNeverWrittenThrough)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n[Start]\r\nCheck=1\r\n");
    auto d0 = emptyData();
    d0->m1[10] = RdbBar{5, 5, 5, 5};
    b.record(0, RdbDay{int(Mar4), 1}, *d0);
    b.record(1, RdbDay{int(Mar5), 1}, *emptyData());
    b.entry(0, 0, RdbDay{int(Mar4), 1});
    b.entry(1, 0, RdbDay{int(Mar5), 1}); // points at record 0
    auto q = open();
    // The entry is not taken in, because its address is not that of its own place.
    EXPECT_EQ(q->DayRecord(1, int(Mar5)), nullptr);
    q->Put(1, hm(Mar5, 10, 0), 1, 1, 1, 1);
    // The new record goes to the end of the file, as place 2, and leaves the doubtful place 1
    // alone.
    EXPECT_EQ(q->DayRecord(1, int(Mar5))->Addr, 2 * QBaseRecordSize);
    q->SaveData(false);
    q.reset();
    q = open();
    // Slot 10 is the minute that ends at 00:11. Its bar shows that record 0 was not written over.
    expectBar(minute(*q, 1, hm(Mar4, 0, 11)), 5, 5, 5, 5);
    expectBar(minute(*q, 1, hm(Mar5, 10, 0)), 1, 1, 1, 1);
}

namespace {
/// An owner that saves again from inside a save (through the error report of the save).
class TReenteringHost : public TFakeQBaseHost {
public:
    // The text is recorded first, and then the store is entered again, but only once: without the
    // reentered flag a report from the nested save would start yet another one.
    void Eo(const QString& text) override
    {
        TFakeQBaseHost::Eo(text);
        if (store && !reentered) {
            reentered = true;
            store->Put(2, EncodeDate(2024, 3, 4) + 10 * OneHour, 7, 7, 7, 7);
            store->SaveData(false);
        }
    }
    // While this is null, the host only collects messages.
    TQBase* store = nullptr;
    bool reentered = false;
};
} // namespace

// A save called from inside a save must come back at once, and the running save must make another
// pass for what was changed meanwhile.
TEST_F(QBaseStore, NestedSaveReturnsAndTheRunningSaveGoesAgain)
{
    TReenteringHost h;
    auto q = std::make_unique<TQBase>(h, syms);
    ASSERT_TRUE(q->Create(DefaultBaseFile));
    q->Put(1, hm(Mar4, 10, 0), 1, 1, 1, 1);
    q->Put(3, hm(Mar4, 10, 0), 1, 1, 1, 1);
    // Written straight into the record, past the price check of Put. The day is already marked as
    // changed, so the save tries it, fails and reports.
    q->DayRecord(3, int(Mar4))->Day.H = 1e21f; // this day cannot be saved: its report re-enters
    // Set only now, so that no message from opening or filling the store can trigger the second
    // entry.
    h.store = q.get();
    q->SaveData(false);
    EXPECT_TRUE(h.reentered);
    EXPECT_FALSE(q->DayRecord(1, int(Mar4))->Change);
    EXPECT_FALSE(q->DayRecord(2, int(Mar4))->Change); // written by the second pass
    // A day that could not be written keeps its mark and is tried again by a later save.
    EXPECT_TRUE(q->DayRecord(3, int(Mar4))->Change);
    // Makes the day storable again before the store is closed.
    q->DayRecord(3, int(Mar4))->Day.H = 1;
    // The store is destroyed before its host. Without this, a message during closing could call
    // back into a store that is being taken down.
    h.store = nullptr;
}

// The check at the opening corrects a bad bar in steps, each working on the result of the one
// before, and touches only the records that are in use.
TEST_F(QBaseStore, BaseCheckCorrectsLiveRecordsCumulatively)
{
    TDatabaseBuilder b(wd);
    b.names("[Main]\r\n1=EURUSD\r\n"); // no [Start] Check: the opening runs the full check
    auto stale = emptyData(), live = emptyData();
    // The same bad bar is put into slot 700, the minute ending 11:41, of the record that the later
    // entry replaces.
    stale->m1[700] = RdbBar{1.0f, 0.9f, 1.1f, 1.2f};
    live->m1[600] = RdbBar{1.0f, 0.9f, 1.1f, 1.2f};
    live->m1[601] = RdbBar{1.0f, 1.0f, 1.0f, 1.0f};
    const RdbDay day{int(Mar4), 1, 0, 0, 0, 0};
    b.record(0, day, *stale);
    b.record(1, day, *live);
    b.entry(0, 0, day);
    b.entry(1, QBaseRecordSize, day);
    auto q = open();
    ASSERT_TRUE(q->Started());
    // O < L lowers the low to the open, O > H raises the high, then C > H raises it again.
    expectBar(minute(*q, 1, hm(Mar4, 10, 1)), 1.0f, 1.2f, 1.0f, 1.2f);
    // The five-minute bar is rebuilt from the corrected bar and the good bar of slot 601, which
    // gives the close of 1.0.
    expectBar(q->DayRecord(1, int(Mar4))->Data->m5[120], 1.0f, 1.2f, 1.0f, 1.0f);
    EXPECT_EQ(host.Count("EURUSD 04.03.2024 10:01 O(1.0000) < L(1.1000)"), 1);
    EXPECT_EQ(host.Count("O(1.0000) > H(0.9000)"), 1);
    EXPECT_EQ(host.Count("C(1.2000) > H(1.0000)"), 1);
    EXPECT_EQ(host.Count("11:41"), 0); // the stale record of the day is left alone
    EXPECT_EQ(host.Count("Бар не сохранен"), 0);
    // The mark is written when the check is done, and it is what keeps the next opening from
    // checking again.
    EXPECT_TRUE(wd.Read("Database/Database.s1").contains("Check=1"));
    q.reset();
    // Forgets the messages of the first opening, so that the count below is about the second one
    // only.
    host.Lines.clear();
    q = open();
    EXPECT_EQ(host.Count("Производим считывание"), 0); // once per database
}
