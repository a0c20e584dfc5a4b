// The logic behind the database window and the check lists: presets, bar edits, the delete
// checks and the delete job on a real store.
#include "HistoryFixture.h"
#include "qbase/sr_QBaseEdit.h"
#include "qbase/sr_QBaseObject.h"
#include "qbase/sr_SymbolPresets.h"
#include "support/FakePlatform.h"

#include <QDir>

namespace {

// Adds symbols 3 to 7 to the two the loop takes for granted: IDs 1 and 2, which the tests below
// know as EURUSD and GBPUSD. The expected lists in the tests are written as these IDs, so a
// renumbered or renamed symbol changes what the preset table has to say.
class QBaseEdit : public HistoryFixture {
protected:
    QBaseEdit()
    {
        addSymbol(3, "XAUUSD");
        addSymbol(4, "XAGUSD");
        addSymbol(5, "EURGBP");
        addSymbol(6, "USDJPY");
        addSymbol(7, "NODM");
        // The loop starts at 1, so IDs 1 and 2 must exist before this constructor body runs; the
        // pointer is used without a check.
        for (int id = 1; id <= 7; ++id) {
            TSymbolBasic* s = AppContext().Symbols().SymbolByID(id);
            // Symbol 7 is left with an empty DMName, which gives the preset tests an entry that
            // has an ID and a caption but no name to match.
            s->DMName = id == 7 ? QString() : s->UpperName();
            s->SetRound(4);
        }
    }
    TCheckList list(std::initializer_list<int> checked = {})
    {
        TCheckList l = SymbolCheckList(std::vector<int>(checked));
        return l;
    }
    static std::vector<int> ticked(const TCheckList& l) { return CheckedIDs(l); }
};

// Each row ticks the IDs in before, applies one preset and compares the ticks with after. Rows
// with ticks in before show whether a preset replaces or adds: 4 turns {1} into {1, 3, 4}, while 1
// clears {1, 2, 7}. Symbol 7 is ticked by preset 0 although its DMName is empty, so that preset
// does not go by name.
TEST_F(QBaseEdit, PresetTable)
{
    struct Row {
        int preset;
        std::vector<int> before;
        std::vector<int> after;
    } rows[] = {
        {0, {}, {1, 2, 3, 4, 5, 6, 7}},
        {1, {1, 2, 7}, {}},
        {2, {1, 7}, {1, 7}}, // the separator changes nothing
        {3, {}, {1, 2, 6}}, // majors: EURUSD, GBPUSD, USDJPY; not EURGBP
        {4, {1}, {1, 3, 4}}, // metals add to the selection
        {5, {}, {1, 5}}, // crosses of EUR
        {7, {}, {6}}, // crosses of JPY include USDJPY
        {6, {}, {2, 5}},
        {11, {3}, {3}}, // nothing holds NZD
        {12, {1}, {1}}, // out of range
        {-1, {1}, {1}},
    };
    for (const Row& r : rows) {
        // The list is built anew for each row, so no row depends on the ticks left by the one
        // before.
        TCheckList l = SymbolCheckList(r.before);
        PopSelectSymbols(l, r.preset, 1);
        EXPECT_EQ(ticked(l), r.after) << "preset " << r.preset;
    }
}

// The list is made by hand because it needs an ID that no symbol has, 99, beside symbol 7 with its
// empty DMName. Presets that choose by currency must pass over both without a tick or a crash.
TEST_F(QBaseEdit, PresetsSkipEmptyNamesAndGoneSymbols)
{
    TCheckList l = {{QStringLiteral("NODM"), 7, false}, {QStringLiteral("gone"), 99, false}};
    PopSelectSymbols(l, 5, 1);
    PopSelectSymbols(l, 3, 1);
    EXPECT_FALSE(AnyChecked(l));
    // Preset 0 does tick something in this same list, which shows that the entries can be ticked
    // and that the two presets above really skipped them.
    PopSelectSymbols(l, 0, 1);
    EXPECT_TRUE(AnyChecked(l));
    // The Cyrillic letter of the same shape is another code point and would not compare equal.
    EXPECT_EQ(SymbolPresetCaptions()[1].at(0), QLatin1Char('C')); // Latin C
    EXPECT_TRUE(SymbolPresetVisible(1, true));
    EXPECT_FALSE(SymbolPresetVisible(3, true));
}

TEST_F(QBaseEdit, DeletedSymbolsAreNotListed)
{
    AppContext().Symbols().SetSymbolDeleted(*AppContext().Symbols().SymbolByID(5), true);
    for (const TCheckItem& i : SymbolCheckList({}))
        EXPECT_NE(i.SymbolID, 5);
    // The export list takes its selection as text, with a comma on both sides of each ID. Symbol 5
    // is named in that text and must still stay out of the list once it is marked deleted.
    for (const TCheckItem& i : ExportSymbolCheckList(QStringLiteral(",5,1,")))
        EXPECT_NE(i.SymbolID, 5);
}

// Most refused rows break several rules at once, and the message must name the first. With time
// false and four zero prices the answer is about the time; with a valid time and the same zeros it
// is about Open.
TEST_F(QBaseEdit, BarEditChecksInOrder)
{
    // An empty want means that the bar is accepted. The NaN row matters because every ordered
    // comparison with NaN is false, so a check written only as "not above zero is bad" in the form
    // o <= 0 would let it through.
    struct Row {
        bool time;
        double o, h, l, c;
        const char* want;
    } rows[] = {
        {true, 1.1, 1.2, 1.0, 1.1, ""},
        {false, 0, 0, 0, 0, "Дата/Время"},
        {true, 0, 0, 0, 0, "поле Open"},
        {true, 1.1, 0, 0, 0, "поле High"},
        {true, 1.1, 1.2, 0, 0, "поле Low"},
        {true, 1.1, 1.2, 1.0, 0, "поле Close"},
        {true, 1.1, 1.0, 1.2, 1.1, "High < Low"},
        {true, std::nan(""), 1.2, 1.0, 1.1, "поле Open"},
    };
    for (const Row& r : rows) {
        const QString m = CheckEditedBar(r.time, r.o, r.h, r.l, r.c);
        // The empty case needs its own branch: contains() with an empty string is true for every
        // message, so a refusal would pass unnoticed.
        if (*r.want == 0)
            EXPECT_TRUE(m.isEmpty()) << m.toStdString();
        else
            EXPECT_TRUE(m.contains(QString::fromUtf8(r.want))) << m.toStdString();
    }
}

// A refused post must leave the old bar whole, here High 1.2, and an accepted one replaces it in
// the same minute, so the day still lists one bar afterwards.
TEST_F(QBaseEdit, PostedBarLowAboveHighLeavesTheMinute)
{
    TSrQBase* s = startService();
    s->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    QString m;
    EXPECT_FALSE(PostEditedBar(EUR, At(2024, 3, 11, 10, 1), 1.1, 1.0, 1.2, 1.1, m));
    EXPECT_TRUE(m.contains(QStringLiteral("High < Low")));
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).H, 1.2f);
    EXPECT_TRUE(PostEditedBar(EUR, At(2024, 3, 11, 10, 1), 1.1, 1.3, 1.0, 1.2, m)) << m.toStdString();
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).H, 1.3f);
    const std::vector<TEditBar> day = ReadEditorDay(EUR, At(2024, 3, 11));
    ASSERT_EQ(day.size(), 1u);
    // Times are compared as whole milliseconds, since a TDateTime is a fraction of a day and two
    // ways to compute one minute may differ in the last bits.
    EXPECT_EQ(DateTimeToMs(day[0].DTime), DateTimeToMs(At(2024, 3, 11, 10, 1)));
    EXPECT_TRUE(DeleteEditedBar(EUR, At(2024, 3, 11, 10, 1)));
    EXPECT_TRUE(ReadEditorDay(EUR, At(2024, 3, 11)).empty());
    EXPECT_TRUE(ReadEditorDay(GBP, At(2024, 3, 11)).empty());
}

// Checks the text as typed, before it becomes numbers. Each refusal must give both the field to
// return to and a message. A time alone takes the selected day; a time with a date must fall on
// that day. High below Low is put on High, and an Open or Close outside the Low to High range on
// that price itself.
TEST_F(QBaseEdit, TypedBarChecksInOrderAndNameTheField)
{
    using F = TBarField;
    // In the 1e999 row the text is beyond the range of a double. In the last row all four prices
    // are equal and positive, so the sign and order checks pass and only their size is left to
    // refuse them.
    struct Row {
        const char* time;
        const char *o, *h, *l, *c;
        F field;
        const char* want;
    } rows[] = {
        {"10:05", "1.1", "1.2", "1.0", "1.15", F::None, ""},
        {" 10:05 ", "1,1", "1,2", "1,0", "1,15", F::None, ""},
        {"11.03.2024 10:05", "1.1", "1.2", "1.0", "1.15", F::None, ""},
        {"11.03.24 00:00", "1.1", "1.2", "1.0", "1.15", F::None, ""}, // the end of the day before
        {"23:59", "1.1", "1.2", "1.0", "1.15", F::None, ""},
        {"", "1.1", "1.2", "1.0", "1.15", F::DTime, "Дата/Время"},
        {"25:00", "1.1", "1.2", "1.0", "1.15", F::DTime, "Дата/Время"},
        {"10:5x", "1.1", "1.2", "1.0", "1.15", F::DTime, "Дата/Время"},
        {"12.03.2024 10:05", "1.1", "1.2", "1.0", "1.15", F::DTime, "внутри выбранного дня"},
        {"10.03.2024 23:59", "1.1", "1.2", "1.0", "1.15", F::DTime, "внутри выбранного дня"},
        {"10:05", "", "1.2", "1.0", "1.15", F::Open, "поле Open"},
        {"10:05", "0", "1.2", "1.0", "1.15", F::Open, "поле Open"},
        {"10:05", "-1.1", "1.2", "1.0", "1.15", F::Open, "поле Open"},
        {"10:05", "nan", "1.2", "1.0", "1.15", F::Open, "поле Open"},
        {"10:05", "1.1", "inf", "1.0", "1.15", F::High, "поле High"},
        {"10:05", "1.1", "1.2", "1e999", "1.15", F::Low, "поле Low"},
        {"10:05", "1.1", "1.2", "1.0", "x", F::Close, "поле Close"},
        {"10:05", "1.1", "1.0", "1.2", "1.1", F::High, "High < Low"},
        {"10:05", "1.3", "1.2", "1.0", "1.15", F::Open, "Open должно"},
        {"10:05", "0.9", "1.2", "1.0", "1.15", F::Open, "Open должно"},
        {"10:05", "1.1", "1.2", "1.0", "1.25", F::Close, "Close должно"},
        {"10:05", "1.1", "1.2", "1.0", "0.95", F::Close, "Close должно"},
        {"10:05", "2000000", "2000000", "2000000", "2000000", F::Open, "Open, High, Low, Close"},
    };
    for (const Row& r : rows) {
        const TBarText in{QString::fromUtf8(r.time), QString::fromUtf8(r.o), QString::fromUtf8(r.h),
            QString::fromUtf8(r.l), QString::fromUtf8(r.c)};
        const TBarVerdict v = CheckBarText(in, At(2024, 3, 11));
        EXPECT_EQ(int(v.Field), int(r.field)) << r.time << " " << r.o << " " << r.h << " " << r.l << " " << r.c;
        // An accepted row has an empty want, which contains() finds in any text, hence the isEmpty
        // check that follows for those rows.
        EXPECT_TRUE(v.Message.contains(QString::fromUtf8(r.want))) << v.Message.toStdString();
        if (r.field == F::None)
            EXPECT_TRUE(v.Message.isEmpty());
    }
    // The day is passed with 17:30 on it to show that only its date counts: 10:05 gives 10:05 of
    // 11 March, with nothing added from the 17:30.
    const TBarVerdict ok = CheckBarText({"10:05", "1.1", "1.2", "1.0", "1.15"}, At(2024, 3, 11, 17, 30));
    EXPECT_EQ(DateTimeToMs(ok.Bar.DTime), DateTimeToMs(At(2024, 3, 11, 10, 5)));
    EXPECT_FLOAT_EQ(ok.Bar.C, 1.15f);
}

TEST_F(QBaseEdit, ProposedNewBarTimeStaysInsideTheDay)
{
    // The proposal is one minute after the given bar. With 0 for no bar it is 00:01, because a bar
    // is named by its end and 00:00 ends the day before. After 23:59 it stays at 23:59, as one
    // more minute would leave the day.
    EXPECT_EQ(
        DateTimeToMs(ProposedBarTime(At(2024, 3, 11, 10, 5), At(2024, 3, 11))), DateTimeToMs(At(2024, 3, 11, 10, 6)));
    EXPECT_EQ(DateTimeToMs(ProposedBarTime(0, At(2024, 3, 11))), DateTimeToMs(At(2024, 3, 11, 0, 1)));
    EXPECT_EQ(
        DateTimeToMs(ProposedBarTime(At(2024, 3, 11, 23, 59), At(2024, 3, 11))), DateTimeToMs(At(2024, 3, 11, 23, 59)));
}

// All bytes of the database folder: a save changes them.
QByteArray databaseBytes(const QString& folder)
{
    QByteArray all;
    // Sorting by name keeps the order of the files the same from call to call, so two results
    // differ only when the contents or the set of files do. A file that cannot be opened adds
    // nothing.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

TEST_F(QBaseEdit, EditorAddsChangesAndDeletesBarsAtomicallyAndSaves)
{
    TSrQBase* s = startService();
    s->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    // Saved before the first snapshot, so that the bar put above is already on disk and a later
    // change in the bytes can only come from the editor.
    s->QBase()->SaveData(false);
    const QString folder = QFileInfo(QBaseResolveFileName(s->BaseFile)).absolutePath();
    TQBaseBarEditor editor;

    // A refused field writes nothing at all.
    QByteArray before = databaseBytes(folder);
    TBarVerdict v = editor.AddBar(EUR, At(2024, 3, 11), {"10:02", "1.1", "1.2", "1.0", "1.3"});
    EXPECT_EQ(v.Field, TBarField::Close);
    // An Open of 0 is how an empty minute reads back.
    EXPECT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).O, 0.0f);
    EXPECT_EQ(databaseBytes(folder), before);
    // A minute that holds a bar is edited in its own row, not added over.
    v = editor.AddBar(EUR, At(2024, 3, 11), {"10:01", "1.1", "1.2", "1.0", "1.1"});
    // The prices of this bar are sound, so the refusal lands on the time field, and Close stays
    // 1.15 instead of the typed 1.1.
    EXPECT_EQ(v.Field, TBarField::DTime);
    EXPECT_TRUE(v.Message.contains(QStringLiteral("уже есть")));
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.15f);
    EXPECT_EQ(databaseBytes(folder), before);

    // A sound new bar is stored and saved at once.
    v = editor.AddBar(EUR, At(2024, 3, 11), {"10:02", "1.1", "1.2", "1.0", "1.19"});
    ASSERT_TRUE(v.Ok()) << v.Message.toStdString();
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).C, 1.19f);
    // The test does not call SaveData here; the changed bytes show that AddBar saved by itself.
    EXPECT_NE(databaseBytes(folder), before);
    EXPECT_EQ(ReadEditorDay(EUR, At(2024, 3, 11)).size(), 2u);

    // Changing keeps the bar's time; a refused change leaves the minute.
    before = databaseBytes(folder);
    // The time text may be empty here, since ChangeBar takes the minute from its own argument.
    // High 1.0 under Low 1.2 is refused, and neither the store nor the files may change.
    v = editor.ChangeBar(EUR, At(2024, 3, 11, 10, 1), {"", "1.1", "1.0", "1.2", "1.1"});
    EXPECT_EQ(v.Field, TBarField::High);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).H, 1.2f);
    EXPECT_EQ(databaseBytes(folder), before);
    v = editor.ChangeBar(EUR, At(2024, 3, 11, 10, 1), {"", "1.1", "1.4", "1.0", "1.3"});
    ASSERT_TRUE(v.Ok()) << v.Message.toStdString();
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).H, 1.4f);
    // The bar ending at midnight belongs to the day it ends.
    v = editor.ChangeBar(EUR, At(2024, 3, 12), {"", "1.1", "1.4", "1.0", "1.3"});
    // No bar was stored at this minute before, so ChangeBar also writes to an empty minute.
    EXPECT_TRUE(v.Ok()) << v.Message.toStdString();

    EXPECT_TRUE(editor.DeleteBar(EUR, At(2024, 3, 11, 10, 2)));
    EXPECT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).O, 0.0f);
    // What the four writes left: 10:01 changed, 10:02 erased, the bar ending at midnight.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.3f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 12)).C, 1.3f);

    // A closed store refuses.
    s->Stop();
    // The two calls report the closed store differently: AddBar through a verdict that is not Ok,
    // DeleteBar through false.
    v = editor.AddBar(EUR, At(2024, 3, 11), {"10:03", "1.1", "1.2", "1.0", "1.19"});
    EXPECT_FALSE(v.Ok());
    EXPECT_FALSE(editor.DeleteBar(EUR, At(2024, 3, 11, 10, 1)));
}

TEST_F(QBaseEdit, DeleteRangeChecksInOrder)
{
    // The second row has no ticked symbol and also an end before its start; the symbol message
    // must win. The last two rows give dates as plain day numbers, in order and two days apart, so
    // only the outer limits can refuse them.
    struct Row {
        int ticked;
        TDateTime s, e;
        const char* want;
    } rows[] = {
        {1, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 11, 0), ""},
        {0, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 9, 0), "ни один символ"},
        {1, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 10, 0), "больше или равна"},
        {1, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 10, 0, 30), "меньше одной минуты"},
        {1, 24001, 24003, "пределы"},
        {1, 74824, 74826, "пределы"},
    };
    for (const Row& r : rows) {
        const QString m = CheckDeleteRange(r.ticked, r.s, r.e);
        if (*r.want == 0)
            EXPECT_TRUE(m.isEmpty()) << m.toStdString();
        else
            EXPECT_TRUE(m.contains(QString::fromUtf8(r.want))) << m.toStdString();
    }
    // One second past the minute is enough to move up: 10:00:01 becomes 10:01.
    EXPECT_EQ(DateTimeToMs(RoundUpToMinute(At(2024, 3, 11, 10, 0, 1))), DateTimeToMs(At(2024, 3, 11, 10, 1)));
}

TEST_F(QBaseEdit, DeleteJobErasesOnlyTheTickedSymbolInTheRange)
{
    TSrQBase* s = startService();
    AppContext().Symbols().SetSymbolDeleted(*AppContext().Symbols().SymbolByID(5), true);
    // Both symbols get a bar every 7 minutes, m = 0 to 175, which is 26 each from 23:00 to 01:55.
    // The job's range crosses midnight, so it has to erase in two days. It covers m = 30 to 120,
    // that is the 13 bars from 35 to 119, and leaves 13.
    for (int sym : {EUR, GBP})
        for (int m = 0; m < 180; m += 7)
            s->QBase()->Put(sym, At(2024, 3, 11, 23, 0) + m / 1440.0, 1.1f, 1.2f, 1.0f, 1.15f);
    TQBaseDeleteJob job({EUR}, At(2024, 3, 11, 23, 30), At(2024, 3, 12, 1, 0));
    int finished = 0;
    qint64 total = -1;
    QObject::connect(&job, &TQBaseDeleteJob::Finished, [&](qint64 t, bool done) {
        ++finished;
        total = t;
        EXPECT_TRUE(done);
    });
    job.Start();
    // Start returns before the job has ended, so the result is only there after the signal.
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    int left = 0, other = 0;
    for (int m = 0; m < 180; m += 7) {
        // The time is rebuilt from whole milliseconds so that the range test below does not hang
        // on rounding of m / 1440.0.
        const TDateTime t = MsToDateTime(DateTimeToMs(At(2024, 3, 11, 23, 0)) + m * MSecsPerMinute);
        const bool inRange = DateTimeToMs(t) >= DateTimeToMs(At(2024, 3, 11, 23, 30))
            && DateTimeToMs(t) <= DateTimeToMs(At(2024, 3, 12, 1, 0));
        const RdbBar e = storedMinute(*s, EUR, t);
        EXPECT_EQ(e.O == 0, inRange) << m;
        left += e.O != 0;
        other += storedMinute(*s, GBP, t).O != 0;
    }
    EXPECT_EQ(other, 26);
    // The reported total counts bars really erased, not minutes visited: 26 - 13 = 13.
    EXPECT_EQ(total, 26 - left);
}

TEST_F(QBaseEdit, DeleteJobStopsWhenTheStoreCloses)
{
    TSrQBase* s = startService();
    s->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    TQBaseDeleteJob job({EUR}, At(2024, 3, 1), At(2024, 3, 20));
    // Starts as true so that only a Finished signal with done false can make the last check pass.
    bool completed = true;
    int finished = 0;
    QObject::connect(&job, &TQBaseDeleteJob::Finished, [&](qint64, bool done) {
        completed = done;
        ++finished;
    });
    job.Start();
    // The store closes after Start and before the test waits, while the job still has work. It
    // must still send Finished, once, or whoever waits for the end would hang.
    s->Stop();
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(completed);
}

TEST_F(QBaseEdit, DeleteJobLogsTheEstimateAndEveryTickedSymbol)
{
    TSrQBase* s = startService();
    TMemoryLogSink log;
    // The sink is a local object, so the context's pointer to it has to be cleared before it goes
    // out of scope.
    AppContext().MainLogSink = &log;
    s->QBase()->Put(EUR, At(2024, 3, 11, 10, 5), 1.1f, 1.2f, 1.0f, 1.15f);
    s->QBase()->Put(GBP, At(2024, 3, 1, 10, 5), 1.1f, 1.2f, 1.0f, 1.15f); // stored, but not in the range
    // 30 minutes: 33 steps a symbol
    TQBaseDeleteJob job({EUR, GBP, 3}, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 10, 30));
    bool over = false;
    QObject::connect(&job, &TQBaseDeleteJob::Finished, [&](qint64, bool) { over = true; });
    job.Start();
    ASSERT_TRUE(waitFor([&] { return over; }));
    AppContext().MainLogSink = nullptr;
    QStringList lines; // without the time stamp "dd.mm.yyyy hh:nn:ss.zzz "
    // The stamp takes 11 characters for the date with its space and 13 for the time with its
    // space, 24 in all. A log line with no text becomes an empty string, which compares equal to
    // QString().
    for (const QString& l : log.Lines)
        lines << l.mid(24);
    // The estimate is 3 symbols x 33 steps = 99 and says nothing of what is stored; the final
    // total is 1. GBPUSD has no bar in the range and XAUUSD none at all, yet each gets its own
    // start and end lines.
    const QStringList expected{QString(), QStringLiteral("Удаление данных... "),
        QStringLiteral("Выбран(о) 3 символ(а/ов). Начальная дата: 11.03.2024 10:00 . Конечная дата: 11.03.2024 10:30"),
        QStringLiteral("Предполагаемое количество удаляемых баров: 99"), QString(),
        QStringLiteral("Удаление данных EURUSD..."),
        QStringLiteral("Удаление данных EURUSD завершено. Удалено баров: 1"), QString(),
        QStringLiteral("Удаление данных GBPUSD..."),
        QStringLiteral("Удаление данных GBPUSD завершено. Удалено баров: 0"), QString(),
        QStringLiteral("Удаление данных XAUUSD..."),
        QStringLiteral("Удаление данных XAUUSD завершено. Удалено баров: 0"), QString(),
        QStringLiteral("Всего удалено баров: 1"), QStringLiteral("Удаление данных завершено.")};
    EXPECT_EQ(lines, expected) << lines.join(QLatin1Char('\n')).toStdString();
    // halves round to even, as the estimate always did
    EXPECT_EQ(DeletePasses(At(2024, 3, 11, 10, 0), At(2024, 3, 11, 10, 5)), 6);
    // The spans here fit 1.1 steps a minute: 30 minutes give 33, 5 give 5.5 and so 6, 15 give 16.5
    // and so 16. The start is after the end in this call, so the length counts and not the order.
    EXPECT_EQ(DeletePasses(At(2024, 3, 11, 10, 15), At(2024, 3, 11, 10, 0)), 16);
}

} // namespace
