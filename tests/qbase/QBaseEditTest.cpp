// The logic behind the database window and the check lists: presets, bar edits, the delete
// checks and the delete job on a real store.
#include "HistoryFixture.h"
#include "qbase/sr_QBaseEdit.h"
#include "qbase/sr_SymbolPresets.h"

#include <QDir>

namespace {

class QBaseEdit : public HistoryFixture {
protected:
    QBaseEdit()
    {
        addSymbol(3, "XAUUSD");
        addSymbol(4, "XAGUSD");
        addSymbol(5, "EURGBP");
        addSymbol(6, "USDJPY");
        addSymbol(7, "NODM");
        for (int id = 1; id <= 7; ++id) {
            TSymbolBasic* s = AppContext().Symbols().SymbolByID(id);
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
        TCheckList l = SymbolCheckList(r.before);
        PopSelectSymbols(l, r.preset, 1);
        EXPECT_EQ(ticked(l), r.after) << "preset " << r.preset;
    }
}

TEST_F(QBaseEdit, PresetsSkipEmptyNamesAndGoneSymbols)
{
    TCheckList l = {{QStringLiteral("NODM"), 7, false}, {QStringLiteral("gone"), 99, false}};
    PopSelectSymbols(l, 5, 1);
    PopSelectSymbols(l, 3, 1);
    EXPECT_FALSE(AnyChecked(l));
    PopSelectSymbols(l, 0, 1);
    EXPECT_TRUE(AnyChecked(l));
    EXPECT_EQ(SymbolPresetCaptions()[1].at(0), QLatin1Char('C')); // Latin C
    EXPECT_TRUE(SymbolPresetVisible(1, true));
    EXPECT_FALSE(SymbolPresetVisible(3, true));
}

TEST_F(QBaseEdit, DeletedSymbolsAreNotListed)
{
    AppContext().Symbols().SetSymbolDeleted(*AppContext().Symbols().SymbolByID(5), true);
    for (const TCheckItem& i : SymbolCheckList({}))
        EXPECT_NE(i.SymbolID, 5);
    for (const TCheckItem& i : ExportSymbolCheckList(QStringLiteral(",5,1,")))
        EXPECT_NE(i.SymbolID, 5);
}

TEST_F(QBaseEdit, BarEditChecksInOrder)
{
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
        if (*r.want == 0)
            EXPECT_TRUE(m.isEmpty()) << m.toStdString();
        else
            EXPECT_TRUE(m.contains(QString::fromUtf8(r.want))) << m.toStdString();
    }
}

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
    EXPECT_EQ(DateTimeToMs(day[0].DTime), DateTimeToMs(At(2024, 3, 11, 10, 1)));
    EXPECT_TRUE(DeleteEditedBar(EUR, At(2024, 3, 11, 10, 1)));
    EXPECT_TRUE(ReadEditorDay(EUR, At(2024, 3, 11)).empty());
    EXPECT_TRUE(ReadEditorDay(GBP, At(2024, 3, 11)).empty());
}

TEST_F(QBaseEdit, DeleteRangeChecksInOrder)
{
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
    EXPECT_EQ(DateTimeToMs(RoundUpToMinute(At(2024, 3, 11, 10, 0, 1))), DateTimeToMs(At(2024, 3, 11, 10, 1)));
}

TEST_F(QBaseEdit, DeleteJobErasesOnlyTheTickedSymbolInTheRange)
{
    TSrQBase* s = startService();
    AppContext().Symbols().SetSymbolDeleted(*AppContext().Symbols().SymbolByID(5), true);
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
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    int left = 0, other = 0;
    for (int m = 0; m < 180; m += 7) {
        const TDateTime t = MsToDateTime(DateTimeToMs(At(2024, 3, 11, 23, 0)) + m * MSecsPerMinute);
        const bool inRange = DateTimeToMs(t) >= DateTimeToMs(At(2024, 3, 11, 23, 30))
            && DateTimeToMs(t) <= DateTimeToMs(At(2024, 3, 12, 1, 0));
        const RdbBar e = storedMinute(*s, EUR, t);
        EXPECT_EQ(e.O == 0, inRange) << m;
        left += e.O != 0;
        other += storedMinute(*s, GBP, t).O != 0;
    }
    EXPECT_EQ(other, 26);
    EXPECT_EQ(total, 26 - left);
}

TEST_F(QBaseEdit, DeleteJobStopsWhenTheStoreCloses)
{
    TSrQBase* s = startService();
    s->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    TQBaseDeleteJob job({EUR}, At(2024, 3, 1), At(2024, 3, 20));
    bool completed = true;
    int finished = 0;
    QObject::connect(&job, &TQBaseDeleteJob::Finished, [&](qint64, bool done) {
        completed = done;
        ++finished;
    });
    job.Start();
    s->Stop();
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(completed);
}

} // namespace
