/*
 * Checks the quote grid from its stored rows to its painted cells. Row IDs are read from the QGrid
 * section of Marrowind.ini into TQuoteGridModel, changed there by moves, deletions and symbol
 * choices, and saved back. Quotes and periodic Refresh passes work on counters kept in the
 * symbols, which decide how long a change mark stays and which cells are repainted. The other
 * tests cover column widths, the panel settings and the header of the floating grid. Tests that
 * change the ini text go through WriteIni, which reloads the settings after writing.
 */
#include "model/mn_IniFiles.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_QuoteGrid.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

/// Symbols 1..5 of the service fixture, and Marrowind.ini of the work folder.
class QuoteGrid : public ::testing::Test {
protected:
    ServiceFixture f;
    TIniFile& Ini() { return Services().Ini(); }
    // The reload is what makes the new text visible through Ini(); without it the test would read
    // the settings loaded earlier.
    void WriteIni(const QByteArray& text) { f.Dir().Write(QStringLiteral("Marrowind.ini"), text), Ini().Reload(); }
    std::vector<int> Loaded(const QByteArray& text)
    {
        WriteIni(text);
        // A new model for each call, so no rows of an earlier case remain.
        TQuoteGridModel m(f.Model());
        m.Load(Ini());
        return m.RowIDs();
    }
};

/// Counts the model's dataChanged signals and remembers the last range.
struct ChangeLog {
    explicit ChangeLog(QAbstractItemModel& m)
    {
        // The lambda holds this, and no receiver object ends the connection with the log. So a
        // ChangeLog must not be copied or moved, and the model must not signal after the log is
        // gone; declaring it after the model is enough in these tests.
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            ++Count;
            Top = a.row(), Bottom = b.row(), Left = a.column(), Right = b.column();
            Rows.push_back({a.row(), b.row()});
        });
    }
    int Count = 0;
    std::vector<std::pair<int, int>> Rows;
    // The value -1 tells "no signal yet" from a change in row or column 0.
    int Top = -1, Bottom = -1, Left = -1, Right = -1;
};

} // namespace

TEST_F(QuoteGrid, FirstStartSeedsEverySymbolOnce)
{
    // Without FirstInit the symbols of the model become the list, and loading also writes the flag
    // and the count back.
    WriteIni("");
    TQuoteGridModel m(f.Model());
    m.Load(Ini());
    EXPECT_EQ(m.RowIDs(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Ini().ReadBool("QGrid", "FirstInit", false));
    EXPECT_EQ(Ini().ReadInteger("QGrid", "Count", 0), 5);

    // Once seeded, the stored list is what loads.
    Ini().WriteInteger("QGrid", "Count", 1);
    // The count of 1 now hides the other stored keys. Seeding again would have brought all five
    // rows back.
    m.Load(Ini());
    EXPECT_EQ(m.RowIDs(), (std::vector<int>{1}));
}

// A key counts only if its number is below Count, and rows follow the key numbers, not the lines.
// In the repeated case 2, 2, 3, 2 becomes 2, 3, since the first place wins. A Count of 2147483647
// must not cause a loop of that length.
TEST_F(QuoteGrid, LoadDropsUnknownAndRepeatedIDsAndBoundsTheCount)
{
    struct Case {
        const char* name;
        QByteArray ini;
        std::vector<int> rows;
    };
    // In the QGridSort case the stored rows are 1, 2, 3. The sort list puts 3 first, its 9 matches
    // no row, and 1 and 2 follow in their old order.
    const Case cases[] = {
        {"unknown ID skipped", "[QGrid]\nFirstInit=1\nCount=3\n0=5\n1=999\n2=1\n", {5, 1}},
        {"repeated ID once", "[QGrid]\nFirstInit=1\nCount=4\n0=2\n1=2\n2=3\n3=2\n", {2, 3}},
        {"keys beyond Count ignored", "[QGrid]\nFirstInit=1\nCount=2\n0=4\n1=3\n2=1\n", {4, 3}},
        {"missing and bad keys skipped", "[QGrid]\nFirstInit=1\nCount=4\n0=4\n2=x\n3=1\n", {4, 1}},
        {"huge Count costs only the lines", "[QGrid]\nFirstInit=1\nCount=2147483647\n0=3\n1=2\n", {3, 2}},
        {"Count beyond 32 bits", "[QGrid]\nFirstInit=1\nCount=99999999999999\n0=1\n", {1}},
        {"negative Count", "[QGrid]\nFirstInit=1\nCount=-5\n0=1\n", {}},
        {"keys out of order", "[QGrid]\nFirstInit=1\nCount=3\n2=1\n0=5\n1=4\n", {5, 4, 1}},
        {"padded key is another key", "[QGrid]\nFirstInit=1\nCount=2\n00=5\n1=4\n", {4}},
        {"QGridSort reorders", "[QGrid]\nFirstInit=1\nCount=3\n0=1\n1=2\n2=3\n[QGridSort]\nCount=2\n0=3\n1=9\n",
            {3, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loaded(c.ini), c.rows) << c.name;
}

TEST_F(QuoteGrid, SaveWritesTheRowsAndDropsLeftoverKeys)
{
    WriteIni("[QGrid]\nFirstInit=1\nCount=5\n0=1\n1=2\n2=3\n3=4\n4=5\nShow=0\n");
    TQuoteGridModel m(f.Model());
    m.Load(Ini());
    // Removes ID 1, so the rows before the move are 2 3 4 5.
    ASSERT_TRUE(m.DeleteRow(0));
    ASSERT_TRUE(m.MoveRow(0, 2)); // 2 3 4 5 -> 3 4 2 5
    m.Save(Ini());
    // Reads the file again, so the checks below see what was really written and not what is still
    // in memory.
    Ini().Reload();
    EXPECT_EQ(ReadIDList(Ini(), "QGrid"), (std::vector<int>{3, 4, 2, 5}));
    // Four rows use keys 0 to 3, so key 4 of the old list has to be removed.
    EXPECT_FALSE(Ini().ValueExists("QGrid", "4"));
    EXPECT_FALSE(Ini().ReadBool("QGrid", "Show", true)) << "other keys of the section stay";
}

TEST_F(QuoteGrid, MoveRowTable)
{
    // Rows as the user sees them (1-based); the dragged row lands on the target row.
    struct Case {
        int from, to;
        // False for a row dropped on itself and for positions outside the six rows, here 0 and 7;
        // the order then stays as it was.
        bool moved;
        std::vector<int> order;
    };
    const Case cases[] = {
        {2, 5, true, {1, 3, 4, 5, 2, 6}},
        {5, 2, true, {1, 5, 2, 3, 4, 6}},
        {1, 6, true, {2, 3, 4, 5, 6, 1}},
        {6, 1, true, {6, 1, 2, 3, 4, 5}},
        {3, 4, true, {1, 2, 4, 3, 5, 6}},
        {4, 3, true, {1, 2, 4, 3, 5, 6}},
        {3, 3, false, {1, 2, 3, 4, 5, 6}},
        {0, 3, false, {1, 2, 3, 4, 5, 6}},
        {3, 7, false, {1, 2, 3, 4, 5, 6}},
    };
    // Six symbols: the fixture's five and one more.
    TSymbol* s6 = f.Model().AddSymbol(std::make_unique<TSymbol>(6));
    f.Model().SetSymbolName(*s6, "EURJPY");
    for (const Case& c : cases) {
        TQuoteGridModel m(f.Model());
        // SetRowIDs drops IDs that the model doesn't know, so symbol 6 has to be added before this
        // call.
        m.SetRowIDs({1, 2, 3, 4, 5, 6});
        int moves = 0;
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
        EXPECT_EQ(m.MoveRow(c.from - 1, c.to - 1), c.moved) << c.from << "->" << c.to;
        EXPECT_EQ(m.RowIDs(), c.order) << c.from << "->" << c.to;
        // A refused move must not signal, or attached views would shift rows that never moved.
        EXPECT_EQ(moves, c.moved ? 1 : 0);
        if (c.moved) {
            // Looking up a row by its ID has to follow the move as well.
            EXPECT_EQ(m.RowOf(m.RowIDs()[size_t(c.to - 1)]), c.to - 1);
            // The same move through Qt's interface (destination counted before the move).
            TQuoteGridModel q(f.Model());
            q.SetRowIDs({1, 2, 3, 4, 5, 6});
            // Qt names the row before which the moved one is inserted, counted with the moved row
            // still in place. From 2 to 5 the source is 1 and the destination 5, one past the
            // target's index 4; from 5 to 2 the destination is simply index 1.
            const int dest = c.to > c.from ? c.to : c.to - 1;
            EXPECT_TRUE(q.moveRows(QModelIndex(), c.from - 1, 1, QModelIndex(), dest));
            EXPECT_EQ(q.RowIDs(), c.order);
        }
    }
}

// The counter is decided first: at 0 or below there is no mark, however the bids differ. Then a
// last bid of 0 counts as unchanged, because there is nothing to compare with, and only after that
// are the two bids compared.
TEST_F(QuoteGrid, GlyphTable)
{
    struct Case {
        float lastBid, bid;
        int counter;
        TQuoteGlyph glyph;
    };
    const Case cases[] = {
        {1.1f, 1.2f, 3, TQuoteGlyph::Rising},
        {1.3f, 1.2f, 3, TQuoteGlyph::Falling},
        {1.2f, 1.2f, 1, TQuoteGlyph::Unchanged},
        {0.0f, 1.2f, 2, TQuoteGlyph::Unchanged}, // no earlier bid
        {1.1f, 1.2f, 0, TQuoteGlyph::None},
        {1.3f, 1.2f, -1, TQuoteGlyph::None},
    };
    TSymbol& s = *f.Symbol(1);
    for (const Case& c : cases) {
        s.DayLastBid = c.lastBid;
        s.DayBid = c.bid;
        EXPECT_EQ(QuoteGlyph(s, c.counter), c.glyph) << c.lastBid << " " << c.bid << " " << c.counter;
    }
}

TEST_F(QuoteGrid, QuoteRepaintsItsRowAndThePassCountsDownItsOwnCounter)
{
    TQuoteGridModel main(f.Model());
    // The second argument chooses which counter of the symbol this grid counts down. The default,
    // used by main, is Status, so the two grids don't shorten each other's marks.
    TQuoteGridModel fly(f.Model(), &TSymbolBasic::StatusFly);
    main.SetRowIDs({1, 2, 3});
    fly.SetRowIDs({2});
    ChangeLog changes(main);

    // Takes a symbol ID, not a row: symbol 2 stands in row 1. The whole row is repainted, from the
    // first column to the last.
    main.DayQuote(2);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(changes.Top, 1);
    EXPECT_EQ(changes.Bottom, 1);
    EXPECT_EQ(changes.Right, QuoteGridColumnCount - 1);
    main.DayQuote(4); // no row
    EXPECT_EQ(changes.Count, 1);

    TSymbol& s2 = *f.Symbol(2);
    TSymbol& s3 = *f.Symbol(3);
    // Both counters start at 3, so any mixing between the grids would show in the values below.
    s2.Status = s2.StatusFly = 3;
    s3.Status = 1;
    s2.DayLastBid = 1.0f, s2.DayBid = 1.1f;
    EXPECT_EQ(
        TQuoteGlyph(main.data(main.index(1, qgcStatus), TQuoteGridModel::GlyphRole).toInt()), TQuoteGlyph::Rising);

    // Each grid counts its own counter once a pass. A counter at 0 repaints its cell; any other
    // is counted down, and a cell that just reached 0 keeps its glyph until the next pass.
    using Runs = std::vector<std::pair<int, int>>;
    auto pass = [&] {
        // Cleared before each pass, so the result holds only the ranges signalled by that pass.
        changes.Rows.clear();
        main.Refresh();
        return changes.Rows;
    };
    // Symbol 1 is already at 0, so its cell is repainted. Symbol 2 goes from 3 to 2 and symbol 3
    // from 1 to 0.
    EXPECT_EQ(pass(), (Runs{{0, 0}})) << "row 1 at 0; row 3 reached 0 and keeps its glyph";
    fly.Refresh();
    EXPECT_EQ(s2.Status, 2);
    EXPECT_EQ(s2.StatusFly, 2);
    EXPECT_EQ(s3.Status, 0);
    EXPECT_EQ(changes.Left, qgcStatus);
    EXPECT_EQ(changes.Right, qgcStatus);
    EXPECT_EQ(pass(), (Runs{{0, 0}, {2, 2}})) << "row 3 goes now; row 2 still counting";
    EXPECT_EQ(s2.Status, 1);
    // At 1 the mark is still shown; only a counter at 0 removes it.
    EXPECT_EQ(
        TQuoteGlyph(main.data(main.index(1, qgcStatus), TQuoteGridModel::GlyphRole).toInt()), TQuoteGlyph::Rising);
    EXPECT_EQ(pass(), (Runs{{0, 0}, {2, 2}})) << "row 2 reached 0: not repainted yet";
    EXPECT_EQ(s2.Status, 0);
    // All three counters are at 0 now, and neighbouring rows are joined into one range instead of
    // three signals.
    EXPECT_EQ(pass(), (Runs{{0, 2}})) << "the pass after: row 2's glyph goes";
    EXPECT_EQ(TQuoteGlyph(main.data(main.index(1, qgcStatus), TQuoteGridModel::GlyphRole).toInt()), TQuoteGlyph::None);
    // Only the single fly.Refresh above lowered this counter; the four passes of the main grid
    // left it alone.
    EXPECT_EQ(s2.StatusFly, 2) << "the floating grid's counter is not the main grid's";
}

TEST_F(QuoteGrid, HooksDoNothingWhileClosing)
{
    TQuoteGridModel m(f.Model());
    m.SetRowIDs({1, 2});
    ChangeLog changes(m);
    // Set to 1 so that a Refresh which ignored the closing flag would be seen to count it down.
    f.Symbol(1)->Status = 1;
    AppContext().AppClosing = true;
    m.DayQuote(1);
    m.Refresh();
    m.RepaintAll();
    m.SymbolDeleted(1);
    EXPECT_EQ(changes.Count, 0);
    EXPECT_EQ(f.Symbol(1)->Status, 1);
    // The row of the deleted symbol stays too, so nothing in the grid changes during shutdown.
    EXPECT_EQ(m.Count(), 2);
}

TEST_F(QuoteGrid, CellsAndTheBlankRow)
{
    TQuoteGridModel m(f.Model());
    // The blank row exists only for the view: Count() doesn't include it, and it can't be deleted.
    EXPECT_EQ(m.rowCount(), 1) << "an empty grid shows one blank row";
    EXPECT_FALSE(m.DeleteRow(0));
    EXPECT_EQ(m.CellText(0, qgcSymbol), QString());

    TSymbol& s = *f.Symbol(3); // 2 decimals
    // More digits than the symbol shows, so the text must be rounded to 150.26, while 149.5 below
    // is padded to "149.50".
    s.DayBid = 150.256f;
    s.DayO = 149.5f;
    // The 600 ms are cut off, not rounded up, so the cell shows 09:05:07.
    s.DayDT = EncodeDateTime(2026, 3, 2, 9, 5, 7, 600);
    s.DaySource = "Random";
    m.SetRowIDs({3, 3, 77}); // repeated and unknown IDs dropped
    EXPECT_EQ(m.RowIDs(), (std::vector<int>{3}));
    EXPECT_EQ(m.CellText(0, qgcSymbol), "USDJPY");
    EXPECT_EQ(m.CellText(0, qgcBid), "150.26");
    EXPECT_EQ(m.CellText(0, qgcOpen), "149.50");
    EXPECT_EQ(m.CellText(0, qgcTime), "09:05:07");
    EXPECT_EQ(m.CellText(0, qgcSource), "Random");
    s.DayDT = 0;
    EXPECT_EQ(m.CellText(0, qgcTime), QString()) << "no quote yet: no time";

    // Removes the row of that symbol, after which the grid is back to its single blank row.
    m.SymbolDeleted(3);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.rowCount(), 1);
}

TEST_F(QuoteGrid, SymbolChoiceOffersLiveSymbolsAndAppliesTheMarks)
{
    TQuoteGridModel m(f.Model());
    m.SetRowIDs({2, 4});
    // The symbol stays in the model but is marked deleted, which leaves four of the five to offer.
    f.Model().SetSymbolDeleted(*f.Symbol(5), true);
    std::vector<TSymbolChoice> c = m.SymbolChoices();
    // Stops the test if the size is wrong, since the entries are read by index below.
    ASSERT_EQ(c.size(), 4u) << "a deleted symbol is not offered";
    EXPECT_EQ(c[1].ID, 2);
    EXPECT_TRUE(c[1].Checked);
    EXPECT_FALSE(c[0].Checked);
    c[0].Checked = true; // add 1
    c[1].Checked = false; // drop 2
    m.ApplySymbolChoices(c);
    // Rows that stay keep their place and newly checked symbols go to the end, hence 4 before 1
    // and not the order of the choice list.
    EXPECT_EQ(m.RowIDs(), (std::vector<int>{4, 1}));
}

TEST_F(QuoteGrid, ColumnChooserTable)
{
    // Stored widths by column number: 44 is usable for column 3, and -7 for column 5 is not.
    WriteIni("[qGridLC]\n3=44\n5=-7\n");
    std::vector<int> widths(QuoteGridDesignWidths.begin(), QuoteGridDesignWidths.end());
    const std::vector<QString> captions = QuoteGridChooserCaptions();
    // Starts with every column checked and then clears the ones listed, so choose({}) asks for all
    // columns to be shown.
    auto choose = [&](std::initializer_list<int> hidden) {
        std::vector<TColumnChoice> c = GridColumnChoices(widths, captions);
        for (auto& x : c)
            x.Checked = true;
        for (int h : hidden)
            c[size_t(h)].Checked = false;
        return ApplyGridColumnChoices(widths, c, "qGridLC", Ini());
    };
    ASSERT_EQ(GridColumnChoices(widths, captions).size(), 8u);

    // Hiding Bid keeps its width; showing it again restores it.
    ASSERT_TRUE(choose({qgcBid}));
    // A hidden column is simply one of width 0, and the chooser reads its check mark from that.
    EXPECT_EQ(widths[qgcBid], 0);
    // The width before hiding is kept under the column number, which is where showing it again
    // finds the 54.
    EXPECT_EQ(Ini().ReadInteger("qGridLC", "2", 0), 54);
    EXPECT_FALSE(GridColumnChoices(widths, captions)[qgcBid].Checked);
    ASSERT_TRUE(choose({}));
    EXPECT_EQ(widths[qgcBid], 54);

    // A column hidden before with a stored width, and one whose stored width is bad.
    widths[qgcAsk] = 0;
    widths[qgcHigh] = 0;
    widths[qgcLow] = 0;
    ASSERT_TRUE(choose({}));
    EXPECT_EQ(widths[qgcAsk], 44);
    EXPECT_EQ(widths[qgcHigh], 60) << "a bad stored width gives 60";
    EXPECT_EQ(widths[qgcLow], 60) << "never shown before: 60";

    // Every column unchecked: nothing changes.
    const std::vector<int> before = widths;
    // Hiding every column is refused, as it would leave nothing of the grid to see.
    EXPECT_FALSE(choose({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(widths, before);

    // The widths are saved under the same name in "-grid"; the start-up name finds them.
    std::vector<int> loaded(QuoteGridColumnCount, 1);
    // The name differs in the case of its first letter, so finding the section must not depend on
    // case. The vector starts with 1 in each place, so a match shows that the values were really
    // read.
    LoadGridColumns("QGridLC", loaded, Ini());
    EXPECT_EQ(loaded, widths);
}

TEST_F(QuoteGrid, GridColumnsAndLastColumn)
{
    WriteIni("[g-grid]\n0=30\n1=-4\n2=99999\n3=abc\n");
    std::vector<int> w = {10, 20, 30, 40};
    LoadGridColumns("g", w, Ini());
    // Only the 30 for column 0 is taken. The negative, the too large and the non-numeric value
    // each leave the width the caller passed in.
    EXPECT_EQ(w, (std::vector<int>{30, 20, 30, 40})) << "out-of-range and bad values keep the width";
    EXPECT_TRUE(f.MainLog.Lines.join('\n').contains("g-grid")) << "the bad value is logged with its section";

    struct Case {
        std::vector<int> widths;
        int grid;
        bool fitted;
        int last;
    };
    // The last column gets what the others leave: 100 - 60 is 40. A remainder of 1 is raised to 3,
    // and a remainder of 0 leaves the old width. The two-column grid isn't fitted even though 90
    // would be left.
    const Case cases[] = {
        {{10, 20, 30, 5}, 100, true, 40},
        {{10, 20, 69, 5}, 100, true, 3},
        {{10, 20, 70, 5}, 100, false, 5},
        {{10, 5}, 100, false, 5},
        {{0, 0, 0, 5}, 50, true, 50},
    };
    for (const Case& c : cases) {
        std::vector<int> x = c.widths;
        EXPECT_EQ(FitLastColumn(x, c.grid), c.fitted);
        EXPECT_EQ(x.back(), c.last);
    }
}

TEST_F(QuoteGrid, PanelSettings)
{
    struct Case {
        QByteArray ini;
        bool allowed, shown;
        int width;
    };
    // Without BetaMode the panel is neither allowed nor shown, even with Show=1. With it the panel
    // is shown unless Show is 0. The width is 400 if absent, is raised to 20 if smaller, and stops
    // at the maximum even when the number doesn't fit 32 bits.
    const Case cases[] = {
        {"", false, false, 400},
        {"[Main]\nBetaMode=1\n", true, true, 400},
        {"[Main]\nBetaMode=1\n[QGrid]\nShow=0\nWidth=5\n", true, false, 20},
        {"[Main]\nBetaMode=0\n[QGrid]\nShow=1\nWidth=99999999999\n", false, false, MaxQuoteGridPanelWidth},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        EXPECT_EQ(QuoteGridAllowed(Ini()), c.allowed) << c.ini.constData();
        EXPECT_EQ(QuoteGridShown(Ini()), c.shown) << c.ini.constData();
        EXPECT_EQ(QuoteGridPanelWidth(Ini()), c.width) << c.ini.constData();
    }
    SaveQuoteGridPanel(Ini(), false, 321);
    EXPECT_EQ(QuoteGridPanelWidth(Ini()), 321);
    // Read directly, because the last case left BetaMode at 0 and QuoteGridShown would be false
    // whatever was saved. The default of true proves that the key was written.
    EXPECT_FALSE(Ini().ReadBool("QGrid", "Show", true));
}

TEST(FlyGridHeader, ChangeMarksSitOnePixelLowerWhenTheBidMoved)
{
    struct Case {
        // The row height sets the base, 3 for a height of 17 and 2 for 14, and a bid moved either
        // way adds one.
        int rowHeight;
        TQuoteGlyph glyph;
        int top;
    };
    const Case cases[] = {
        {17, TQuoteGlyph::Unchanged, 3},
        {17, TQuoteGlyph::Rising, 4},
        {17, TQuoteGlyph::Falling, 4},
        {14, TQuoteGlyph::Unchanged, 2},
        {14, TQuoteGlyph::Rising, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlyQuoteGlyphTop(c.rowHeight, c.glyph), c.top) << c.rowHeight << " " << int(c.glyph);
}

TEST(FlyGridHeader, HeightAndCaptionsTable)
{
    // The header is 5 higher than the font size, taken without its sign.
    EXPECT_EQ(FlyHeaderHeight(11), 16);
    EXPECT_EQ(FlyHeaderHeight(-11), 16) << "a font height given negative counts by its size";
    struct Case {
        int column, width;
        bool shown;
    };
    // Captions need a width above 3: Bid is hidden at 3 and shown at 4. The symbol and status
    // columns are exempt and keep theirs at 1 and 2.
    const Case cases[] = {
        {qgcSymbol, 1, true},
        {qgcStatus, 2, true},
        {qgcBid, 3, false},
        {qgcBid, 4, true},
        {qgcAsk, 0, false},
        {qgcLow, 3, false},
        {qgcTime, 4, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlyHeaderCaptionShown(c.column, c.width), c.shown) << c.column << " at " << c.width;
}
