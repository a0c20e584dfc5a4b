// The portfolio editor's model on a temporary symbols file: the records it writes, blank and
// cleared values, deletion rules and refused names.
#include "charts/mn_PortfolioModel.h"
#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

namespace {

// Runs the portfolio editor against a symbols file and compares three views of each change: the
// editor's rows, the objects in the symbol model and the record text on disk. Opening loads
// synonyms and symbols into the model and then builds the editor on both, so calling it again
// inside a test shows what survives a restart. The editor reports deletions and restart requests
// through callbacks, which the fixture only records. Edits return a message, and an empty one
// means that nothing was refused.
class Portfolio : public ::testing::Test {
protected:
    // Declared first because model refers into its context. Members are destroyed in reverse
    // order, so the editor goes before the symbols file it was built on, and both go before this
    // directory.
    TestWorkDir work;
    TSymbolModel& model = work.Context().Symbols();
    std::unique_ptr<TMVIniFile> sym;
    std::unique_ptr<TPortfolioModel> editor;
    std::vector<int> deleted;
    int restarts = 0;

    void SetUp() override { Open(); }

    /// Loads the symbols file the way the program starts and opens the editor on it.
    void Open()
    {
        // The editor was built on the old sym object, so it has to go before sym is replaced.
        editor.reset();
        model.Clear();
        sym = std::make_unique<TMVIniFile>(work.File("Marrowind.sym"));
        TMVIniFile main(work.File("Marrowind.ini"));
        // Symbol records refer to synonyms by number, so the synonyms are loaded before the
        // symbols.
        model.InitSynonym(*sym, main);
        model.InitSymbol(*sym);
        editor = std::make_unique<TPortfolioModel>(model, *sym, false);
        // The list and the counter are not reset here, so they keep adding up when a test opens
        // the editor a second time.
        editor->SymbolDeleted = [this](int id) { deleted.push_back(id); };
        editor->RestartPresetClient = [this] { ++restarts; };
        editor->Load();
    }
    /// The record as stored on disk (a fresh reader).
    QString Stored(const char* section, int id)
    {
        TMVIniFile f(work.File("Marrowind.sym"));
        return f.ReadString(section, QString::number(id), "<none>");
    }
    // The comparison is exact, including case. The result is -1 for an unknown name, which must be
    // ruled out before it is used as an index.
    int RowOf(const QString& name)
    {
        for (size_t i = 0; i < editor->Symbols().size(); ++i)
            if (editor->Symbols()[i].Name == name)
                return int(i);
        return -1;
    }
    int SynRowOf(int id)
    {
        for (size_t i = 0; i < editor->Synonyms().size(); ++i)
            if (editor->Synonyms()[i].ID == id)
                return int(i);
        return -1;
    }
    // The value belongs to the symbol selected in the editor, so select that symbol first. The
    // synonym must be in the list, because the row is used as an index without a check.
    QString ValueIn(int synonymId) { return editor->Synonyms()[size_t(SynRowOf(synonymId))].Value; }
};

TEST_F(Portfolio, AddingWritesTheNewRecordAndShowsItsNames)
{
    // The counter holds the last number given out, so 80 makes the new symbol 81.
    sym->WriteInteger("Main", "SymbolID", 80);
    ASSERT_EQ(editor->AddSymbol("ABC"), "");
    // The fields are separated by carets: the name comes first, the comment is the fifth field
    // (empty here) and the rounding the sixth (4). From the eleventh field on come pairs of
    // synonym number and name, here 1 with ABC and 2 with ABC A0-FX.
    EXPECT_EQ(Stored("Symbol", 81), "ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX");
    TMVIniFile f(work.File("Marrowind.sym"));
    EXPECT_EQ(f.ReadInteger("Main", "SymbolID", 0), 81);
    EXPECT_EQ(editor->Symbols()[size_t(editor->CurrentSymbol())].Name, "ABC");
    EXPECT_EQ(ValueIn(1), "ABC");
    EXPECT_EQ(ValueIn(2), "ABC A0-FX");
    EXPECT_TRUE(editor->CanDeleteCurrent());
    EXPECT_EQ(restarts, 1);
    TSymbolBasic* found = nullptr;
    ASSERT_TRUE(model.FindSymbol(nullptr, found, "ABC"));
    EXPECT_EQ(model.SymbolByID(81), found);
    EXPECT_EQ(found->DMName, "ABC");

    // It survives a restart with its links.
    Open();
    ASSERT_GE(RowOf("ABC"), 0);
    editor->SelectSymbol(RowOf("ABC"));
    EXPECT_EQ(ValueIn(2), "ABC A0-FX");
}

TEST_F(Portfolio, NewIdSkipsOccupiedKeysAndEmptyNameAddsNothing)
{
    sym->WriteInteger("Main", "SymbolID", 80);
    // Both records are written after the editor was opened, so it has no rows for them and must
    // look at the keys themselves. A leading star marks a deleted record, yet its number stays
    // taken: from 80 the search passes 81 and 82 and stops at 83.
    sym->WriteString("Symbol", "81", "*OLD^0^0^1^^4^0^0^0^");
    sym->WriteString("Symbol", "82", "*OLDER^0^0^1^^4^0^0^0^");
    const size_t rows = editor->Symbols().size();
    // A blank name is not an error: the message is empty although no row was added, so an empty
    // message alone does not prove that a symbol was created.
    EXPECT_EQ(editor->AddSymbol("   "), "");
    EXPECT_EQ(editor->Symbols().size(), rows);
    EXPECT_EQ(restarts, 0);
    ASSERT_EQ(editor->AddSymbol("  NEW1 "), "");
    EXPECT_EQ(Stored("Symbol", 81), "*OLD^0^0^1^^4^0^0^0^");
    EXPECT_EQ(Stored("Symbol", 83), "NEW1^0^0^1^^4^0^0^0^^1^NEW1^2^NEW1 A0-FX");
}

TEST_F(Portfolio, RefusedValuesChangeNothing)
{
    ASSERT_EQ(editor->AddSymbol("ABC"), "");
    const int row = editor->CurrentSymbol();
    const QString before = Stored("Symbol", editor->Symbols()[size_t(row)].ID);
    const int eur = RowOf("EUR");
    struct Case {
        const char* what;
        QString name;
        QString comment;
        int round;
        int row;
    };
    // A caret would split the record into extra fields, a line break would end its line in the
    // file, and a leading star would read as a deletion mark. The other cases step just outside
    // the length and rounding limits or collide with an existing name.
    const Case cases[] = {
        {"caret", "A^B", "", 4, row},
        {"line feed", "AB\nC", "", 4, row},
        {"carriage return", "AB\rC", "", 4, row},
        {"leading star", "*ABC", "", 4, row},
        {"empty", "  ", "", 4, row},
        {"too long", QString(33, 'X'), "", 4, row},
        {"duplicate in other case", "eur", "", 4, row},
        {"comment with caret", "ABC", "a^b", 4, row},
        {"comment with line feed", "ABC", "a\nb", 4, row},
        {"comment too long", "ABC", QString(81, 'c'), 4, row},
        {"round below 0", "ABC", "", -1, row},
        {"round above 8", "ABC", "", 9, row},
        {"renaming EUR to ABC", "ABC", "", 4, eur},
    };
    for (const Case& c : cases) {
        EXPECT_NE(editor->PostSymbol(c.row, c.name, c.comment, c.round), "") << c.what;
        EXPECT_EQ(Stored("Symbol", editor->Symbols()[size_t(row)].ID), before) << c.what;
    }
    EXPECT_EQ(editor->Symbols()[size_t(RowOf("ABC"))].Name, "ABC");
    // Adding refuses the same way.
    EXPECT_NE(editor->AddSymbol("abc"), "");
    EXPECT_NE(editor->AddSymbol("X^Y"), "");
    EXPECT_NE(editor->AddSymbol("*XY"), "");
}

TEST_F(Portfolio, PostingWritesTheRecordWithTheSynonymPairs)
{
    ASSERT_EQ(editor->AddSymbol("ABC"), "");
    const int row = editor->CurrentSymbol();
    const int id = editor->Symbols()[size_t(row)].ID;
    ASSERT_EQ(editor->PostSymbol(row, "  ABD ", " My pair ", 3), "");
    // Outer blanks are trimmed from the name and the comment. The synonym pairs still say ABC,
    // because renaming a symbol does not touch its links.
    EXPECT_EQ(Stored("Symbol", id), "ABD^0^0^1^My pair^3^0^0^0^^1^ABC^2^ABC A0-FX");
    TSymbolBasic* s = model.SymbolByID(id);
    EXPECT_EQ(s->Name(), "ABD");
    EXPECT_EQ(s->UpperName(), "ABD");
    EXPECT_EQ(s->FRound, 3);
    // The display format follows the rounding, so 3 gives three zeros after the point.
    EXPECT_EQ(s->TextFormat, "#,##0.000");

    // One blank in a synonym stores the symbol's own name; clearing removes the pair.
    ASSERT_EQ(editor->PostSynonym(SynRowOf(1), "DUNMEADE", " "), "");
    EXPECT_EQ(ValueIn(1), "ABD");
    EXPECT_EQ(s->DMName, "ABD");
    ASSERT_EQ(editor->PostSynonym(SynRowOf(2), "SIGNAL", ""), "");
    EXPECT_EQ(Stored("Symbol", id), "ABD^0^0^1^My pair^3^0^0^0^^1^ABD");
    TSynonym* signal = nullptr;
    ASSERT_TRUE(model.FindSynonym(signal, 2));
    TSymbolBasic* found = nullptr;
    // Clearing the value removes the lookup entry as well as the pair in the record, so the old
    // text no longer leads to the symbol.
    EXPECT_FALSE(model.FindSymbol(signal, found, "ABC A0-FX"));
    ASSERT_EQ(editor->PostSynonym(SynRowOf(1), "DUNMEADE", ""), "");
    EXPECT_EQ(s->DMName, "");
    // With the last pair gone, the empty field in front of the pairs goes too, and the record ends
    // with one caret after the last zero.
    EXPECT_EQ(Stored("Symbol", id), "ABD^0^0^1^My pair^3^0^0^0^");
}

TEST_F(Portfolio, NewSynonymRenameAndDeletion)
{
    ASSERT_EQ(editor->AddSymbol("ABC"), "");
    const int id = editor->Symbols()[size_t(editor->CurrentSymbol())].ID;
    int row = -1;
    // Row -1 asks for a new synonym, and the last argument receives the row it was given. The
    // value is stored for the selected symbol, ABC.
    ASSERT_EQ(editor->PostSynonym(-1, " MT4 ", "abc.m", &row), "");
    const int synId = editor->Synonyms()[size_t(row)].ID;
    EXPECT_EQ(synId, 3);
    EXPECT_EQ(Stored("Synonym", 3), "MT4^^1");
    EXPECT_EQ(Stored("Symbol", id), "ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX^3^abc.m");
    TSynonym* mt4 = nullptr;
    ASSERT_TRUE(model.FindSynonym(mt4, 3));
    TSymbolBasic* found = nullptr;
    // The link was stored as abc.m and is found as ABC.M, so lookup through a synonym ignores
    // case.
    EXPECT_TRUE(model.FindSymbol(mt4, found, "ABC.M"));

    // Renaming updates the synonym object too; duplicates and built-in renames are refused.
    ASSERT_EQ(editor->PostSynonym(row, "MT5", "abc.m"), "");
    EXPECT_EQ(mt4->Name(), "MT5");
    EXPECT_EQ(mt4->UpperName(), "MT5");
    EXPECT_EQ(Stored("Synonym", 3), "MT5^^1");
    // This collides with the built-in SIGNAL, since names are compared without case. The next two
    // are refused for renaming a built-in synonym and for a caret in the value.
    EXPECT_NE(editor->PostSynonym(row, "signal", "abc.m"), "");
    EXPECT_NE(editor->PostSynonym(SynRowOf(1), "OTHER", ""), "");
    EXPECT_NE(editor->PostSynonym(row, "MT5", "a^b"), "");
    // Another symbol may not take the same name in that synonym.
    editor->SelectSymbol(RowOf("EUR"));
    // The row still points to MT5 after the switch, because the synonym list is shared and only
    // the values follow the selected symbol. ABC already holds abc.m there.
    EXPECT_NE(editor->PostSynonym(row, "MT5", "ABC.M"), "");

    // Built-in synonyms are never deleted; others get the "*".
    EXPECT_FALSE(editor->DeleteSynonym(SynRowOf(1)));
    EXPECT_FALSE(editor->DeleteSynonym(SynRowOf(2)));
    EXPECT_GE(SynRowOf(1), 0);
    EXPECT_GE(SynRowOf(2), 0);
    EXPECT_TRUE(editor->DeleteSynonym(row));
    EXPECT_EQ(Stored("Synonym", 3), "*MT5^^1");
    Open();
    EXPECT_EQ(SynRowOf(3), -1);
}

TEST_F(Portfolio, DeletingHonoursCanDelete)
{
    const int eur = RowOf("EUR");
    editor->SelectSymbol(eur);
    EXPECT_FALSE(editor->CanDeleteCurrent());
    // The refusal must leave no trace: the record keeps its name without a star, and the deletion
    // callback stays silent.
    EXPECT_NE(editor->DeleteSymbol(eur), "");
    EXPECT_EQ(Stored("Symbol", 1).left(3), "EUR");
    EXPECT_TRUE(deleted.empty());

    ASSERT_EQ(editor->AddSymbol("ABC"), "");
    const int row = editor->CurrentSymbol();
    const int id = editor->Symbols()[size_t(row)].ID;
    ASSERT_EQ(editor->DeleteSymbol(row), "");
    // Deleting only puts a star before the record and keeps its pairs. The row and the name lookup
    // disappear, but the model still returns the object by number, marked as deleted.
    EXPECT_EQ(Stored("Symbol", id), "*ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX");
    EXPECT_EQ(deleted, std::vector<int>{id});
    EXPECT_EQ(RowOf("ABC"), -1);
    TSymbolBasic* found = nullptr;
    EXPECT_FALSE(model.FindSymbol(nullptr, found, "ABC"));
    EXPECT_TRUE(model.SymbolByID(id)->Deleted());
    // The name is free again.
    EXPECT_EQ(editor->AddSymbol("ABC"), "");
}

TEST_F(Portfolio, BuiltinShowsTheTableDescriptionAndSavingStoresIt)
{
    // The text in the file differs from the built-in description, so the expected comment can only
    // come from the table. Posting the row unchanged then replaces the stale text and turns the
    // fourth field from 0 to 1.
    sym->WriteString("Symbol", "1", "EUR^0^0^0^stale text^4^0^0^0^^1^EURUSD^2^EUR A0-FX");
    Open();
    const int eur = RowOf("EUR");
    EXPECT_EQ(editor->Symbols()[size_t(eur)].Comment, QString::fromUtf8("Евро / Доллар США"));
    const auto& r = editor->Symbols()[size_t(eur)];
    ASSERT_EQ(editor->PostSymbol(eur, r.Name, r.Comment, r.Round), "");
    EXPECT_EQ(Stored("Symbol", 1), QString::fromUtf8("EUR^0^0^1^Евро / Доллар США^4^0^0^0^^1^EURUSD^2^EUR A0-FX"));
    // The last argument selects the English descriptions. The file holds the Russian text by now,
    // which shows again that the stored comment is not used for a built-in symbol.
    TPortfolioModel english(model, *sym, true);
    english.Load();
    EXPECT_EQ(english.Symbols()[size_t(eur)].Comment, "Euro / US Dollar");
}

TEST_F(Portfolio, SearchFindsTheNearestRowAtOrAfterTheText)
{
    // The search relies on this order, which compares names in upper case.
    editor->SortByName();
    const auto& rows = editor->Symbols();
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(NameUpperCase(rows[i - 1].Name), NameUpperCase(rows[i].Name));
    EXPECT_EQ(rows[size_t(editor->SearchRow("eur"))].Name, "EUR");
    // No row is called EURA, so the first name after it is taken. A text beyond the last name
    // gives the last row rather than -1.
    EXPECT_EQ(rows[size_t(editor->SearchRow("EURA"))].Name, "EURAUD");
    EXPECT_EQ(rows[size_t(editor->SearchRow(""))].Name, rows.front().Name);
    EXPECT_EQ(editor->SearchRow("ZZZZ"), int(rows.size()) - 1);
}

} // namespace
