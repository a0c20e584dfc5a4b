// The symbol model: loading the symbols file, the built-in table, day values, quotes and the
// look-up indexes.
#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <cmath>

namespace {

class SymbolsFile : public ::testing::Test {
protected:
    TestWorkDir work;
    TSymbolModel& model = work.Context().Symbols();

    /// Opens the files the way the program does and loads synonyms and symbols.
    void Load()
    {
        // Synonyms go first because a symbol record names its links by scheme ID, and a pair whose
        // scheme is not known is skipped. Load does not clear the model, so a test that loads
        // twice calls Clear in between.
        TMVIniFile sym(work.File("Marrowind.sym"));
        TMVIniFile main(work.File("Marrowind.ini"));
        model.InitSynonym(sym, main);
        model.InitSymbol(sym);
    }
    QString SymRecord(int id)
    {
        // Opens the file anew, so the answer comes from what was stored and not from the model.
        TMVIniFile sym(work.File("Marrowind.sym"));
        return sym.ReadString("Symbol", QString::number(id), "");
    }
    QStringList Names()
    {
        QStringList out;
        for (const auto& s : model.SymbolList())
            out << s->Name();
        return out;
    }
    TSynonym* Synonym(int id)
    {
        // A null result stands for a missing scheme, which lets tests compare with nullptr
        // directly.
        TSynonym* s = nullptr;
        return model.FindSynonym(s, id) ? s : nullptr;
    }
};

TEST_F(SymbolsFile, EmptyFileGivesTheBuiltinSymbolsAndBothSchemes)
{
    Load();
    ASSERT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount));
    for (int i = 0; i < BuiltinSymbolCount; ++i) {
        // With no records in the file the IDs are handed out from 1 in table order, so list
        // position i holds ID i + 1.
        const TSymbol& s = *model.SymbolList()[size_t(i)];
        EXPECT_EQ(s.ID, i + 1);
        EXPECT_EQ(s.Name(), QString::fromUtf8(BuiltinSymbols[i].ShortName));
        EXPECT_EQ(s.FRound, BuiltinSymbols[i].Round);
        EXPECT_EQ(s.CanDelete, 0);
        EXPECT_EQ(s.Comment, QString::fromUtf8(BuiltinSymbols[i].DescriptionRu));
        EXPECT_EQ(model.SymbolByID(i + 1), &s);
        EXPECT_EQ(BuiltinSymbolIndex(&s), i + 1);
    }
    const TSymbolBasic& eur = *model.SymbolList()[0];
    EXPECT_EQ(eur.Comment, QString::fromUtf8("Евро / Доллар США"));
    EXPECT_EQ(eur.DMName, "EURUSD");
    EXPECT_EQ(eur.TextFormat, "#,##0.0000");

    ASSERT_EQ(model.SynonymList().size(), 2u);
    EXPECT_EQ(model.SynonymList()[0]->ID, 1);
    EXPECT_EQ(model.SynonymList()[0]->Name(), "DUNMEADE");
    EXPECT_EQ(model.SynonymList()[0]->CanDelete, 0);
    EXPECT_EQ(model.SynonymList()[1]->ID, 2);
    EXPECT_EQ(model.SynonymList()[1]->Name(), "SIGNAL");
    TSymbolBasic* found = nullptr;
    EXPECT_TRUE(model.FindSymbol(Synonym(1), found, "EURUSD"));
    EXPECT_EQ(found, &eur);
    // One symbol answers to a different name in each scheme, and both look-ups must lead to the
    // same object.
    EXPECT_TRUE(model.FindSymbol(Synonym(2), found, "EUR A0-FX"));
    EXPECT_EQ(found, &eur);
    EXPECT_EQ(model.GetSymbolName(Synonym(2), &eur), "EUR A0-FX");

    TMVIniFile sym(work.File("Marrowind.sym"));
    // The counter holds the last ID given out, here 75 for the 75 built-in symbols.
    EXPECT_EQ(sym.ReadInteger("Main", "SymbolID", 0), 75);
    // A user's first synonym must not take the built-in schemes' IDs.
    EXPECT_GE(sym.ReadInteger("Main", "SynonymID", 0), 2);
    // The record is split by "^": name, category, exchange, a flag that is 0 for built-in symbols,
    // comment and decimals come first. After four further fields follow pairs of scheme ID and
    // name, here 1 with EURUSD and 2 with EUR A0-FX.
    EXPECT_EQ(SymRecord(1), QString::fromUtf8("EUR^0^0^0^Евро / Доллар США^4^0^0^0^^1^EURUSD^2^EUR A0-FX"));
}

TEST_F(SymbolsFile, SecondStartReadsWhatTheFirstWrote)
{
    Load();
    const QByteArray first = work.Read("Marrowind.sym");
    // Clearing imitates a restart. Comparing the whole file shows that a second load adds no
    // records and leaves the counters alone.
    model.Clear();
    Load();
    EXPECT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount));
    EXPECT_EQ(work.Read("Marrowind.sym"), first);
}

TEST_F(SymbolsFile, MakerNameIsTheLastDunmeadeLinkOfTheRecord)
{
    // DMName follows the last pair of scheme 1, in upper case. In the first record the pairs are 1
    // first.one, 2 MYSYM SIG and 1 Second.One, which gives SECOND.ONE; with no pair of scheme 1 it
    // stays empty.
    struct Case {
        const char* record;
        const char* dmName;
    };
    const Case cases[] = {
        {"MYSYM^0^0^1^^4^0^0^0^^1^first.one^2^MYSYM SIG^1^Second.One", "SECOND.ONE"},
        {"MYSYM^0^0^1^^4^0^0^0^^1^only", "ONLY"}, {"MYSYM^0^0^1^^4^0^0^0^^2^MYSYM SIG", ""},
        {"MYSYM^0^0^1^^4^0^0^0^^1^a^1^b^9^c^1^c", "C"}, // an unknown scheme's pair is skipped
    };
    for (const Case& c : cases) {
        model.Clear();
        work.Write(
            "Marrowind.sym", QByteArray("[Main]\r\nSymbolID=1\r\nSynonymID=2\r\n[Symbol]\r\n1=") + c.record + "\r\n");
        Load();
        const TSymbolBasic* my = model.SymbolByID(1);
        ASSERT_NE(my, nullptr) << c.record;
        EXPECT_EQ(my->Name(), "MYSYM") << c.record;
        EXPECT_EQ(my->DMName, QString::fromLatin1(c.dmName)) << c.record;
    }
    // Every link of the record is still a name of the symbol in the scheme.
    TSymbolBasic* found = nullptr;
    // The model still holds the last case, whose scheme 1 names are a, b and c; the first one must
    // be found although DMName is C.
    EXPECT_TRUE(model.FindSymbol(Synonym(1), found, "A"));
    EXPECT_EQ(found, model.SymbolByID(1));
}

TEST_F(SymbolsFile, DeletedBuiltinSymbolComesBack)
{
    // A leading "*" marks a record as deleted. For a built-in symbol the mark is taken off on
    // loading and the record keeps its ID, which is why the stored text must equal this string
    // without its first character.
    const QString eur = QString::fromUtf8("*EUR^0^0^0^Евро / Доллар США^4^0^0^0^^1^EURUSD^2^EUR A0-FX");
    work.Write("Marrowind.sym", ("[Main]\r\nSymbolID=1\r\nSynonymID=2\r\n[Symbol]\r\n1=" + eur + "\r\n").toUtf8());
    Load();
    ASSERT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount));
    EXPECT_EQ(model.SymbolList()[0]->Name(), "EUR");
    EXPECT_EQ(model.SymbolList()[0]->ID, 1);
    EXPECT_EQ(SymRecord(1), eur.mid(1));
    // EUR keeps ID 1 and the other 74 built-in symbols take 2 to 75, so the last of them lands on
    // 75.
    EXPECT_EQ(model.SymbolByID(75)->Name(), "USX");
}

TEST_F(SymbolsFile, UserSymbolsFollowTheBuiltinOnes)
{
    // Record 1 is a user's own symbol, linked to the user's scheme 3, and record 2 is a built-in
    // symbol in lower case. The built-in one moves to its table position at the front of the list
    // but keeps the ID and spelling of its record.
    work.Write("Marrowind.sym",
        "[Main]\r\nSymbolID=2\r\nSynonymID=3\r\n"
        "[Synonym]\r\n3=Mine^^1\r\n"
        "[Symbol]\r\n1=MYSYM^0^0^1^my own^3^0^0^0^^1^MYSYM^3^my.sym\r\n"
        "2=eur^0^0^1^^4^0^0^0^^1^EURUSD\r\n");
    Load();
    // "eur" is the built-in EUR under another spelling: it is not written a second time.
    ASSERT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount) + 1);
    EXPECT_EQ(model.SymbolList()[0]->Name(), "eur");
    // The record says 1 in the flag field, but a built-in symbol is kept as not deletable whatever
    // the file says.
    EXPECT_EQ(model.SymbolList()[0]->CanDelete, 0);
    const TSymbolBasic& my = *model.SymbolList().back();
    EXPECT_EQ(my.Name(), "MYSYM");
    EXPECT_EQ(my.ID, 1);
    EXPECT_EQ(my.CanDelete, 1);
    EXPECT_EQ(my.Comment, "my own");
    EXPECT_EQ(my.TextFormat, "#,##0.000");
    TSymbolBasic* found = nullptr;
    EXPECT_TRUE(model.FindSymbol(Synonym(3), found, "MY.SYM"));
    EXPECT_EQ(found, &my);
    // IDs 1 and 2 are taken by the records, so the first built-in symbol without a record, GBP,
    // gets 3.
    EXPECT_EQ(model.SymbolByID(3)->Name(), "GBP");
    EXPECT_EQ(Synonym(3)->Name(), "Mine");
    ASSERT_EQ(model.SynonymList().size(), 3u);
    // Schemes are not reordered as symbols are: the one read from the file stays first and the
    // missing built-in ones are added behind it.
    EXPECT_EQ(model.SynonymList()[0]->ID, 3);
    EXPECT_EQ(model.SynonymList()[1]->Name(), "DUNMEADE");
}

TEST_F(SymbolsFile, DamagedRecordsAndCountersAreBounded)
{
    // Both counters are far too large to use. Key 4000001 is one above the highest ID allowed, and
    // 07 is refused for its leading zero, so neither becomes a symbol. Scheme 7 has a bad third
    // field and scheme 8 is marked deleted.
    work.Write("Marrowind.sym",
        "[Main]\r\nSymbolID=2147483647\r\nSynonymID=99999999999\r\n"
        "[Synonym]\r\n1=Renamed^^1\r\n7=Bad^^x\r\n8=*Gone^^1\r\n"
        "[Symbol]\r\n5=NOFOUR^1^2^^c^2\r\n9=HALF^x\r\n"
        "4000001=FAR^0^0^1\r\n07=ZERO^0^0^1\r\n");
    Load();
    // Every built-in symbol, NOFOUR and HALF (both kept with what was read before the bad field).
    ASSERT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount) + 2);
    // Reading stops at the empty fourth field, so category and exchange are set and the rest keep
    // their defaults.
    const TSymbolBasic* nofour = model.SymbolByID(5);
    ASSERT_NE(nofour, nullptr);
    EXPECT_EQ(nofour->Name(), "NOFOUR");
    EXPECT_EQ(nofour->CategoryID, 1);
    EXPECT_EQ(nofour->ExchangeID, 2);
    EXPECT_EQ(model.SymbolByID(9)->Name(), "HALF");
    // The counter fell back to the highest usable record ID; new symbols follow it.
    EXPECT_EQ(model.SymbolByID(10)->Name(), "EUR");
    TMVIniFile sym(work.File("Marrowind.sym"));
    // The highest usable record ID is 9, and 75 built-in symbols follow it: 9 + 75 = 84.
    EXPECT_EQ(sym.ReadInteger("Main", "SymbolID", 0), 84);
    // The built-in schemes have fixed names, so a renamed record is put right on loading.
    EXPECT_EQ(Synonym(1)->Name(), "DUNMEADE");
    EXPECT_EQ(Synonym(1)->CanDelete, 0);
    EXPECT_EQ(Synonym(7), nullptr);
    EXPECT_EQ(Synonym(8), nullptr);
}

TEST_F(SymbolsFile, CounterBelowTheRecordsNeverOverwritesOne)
{
    // A counter that is too low, not a number or negative must give way to the highest record ID,
    // 2. Otherwise a new built-in symbol would be written over a user's record; instead EUR starts
    // at 3.
    for (const char* counter : {"1", "abc", "-5"}) {
        model.Clear();
        work.Write("Marrowind.sym",
            QByteArray("[Main]\r\nSymbolID=") + counter + "\r\n[Symbol]\r\n1=MYSYM^0^0^1\r\n2=OTHER^0^0^1\r\n");
        Load();
        EXPECT_EQ(SymRecord(1), "MYSYM^0^0^1") << counter;
        EXPECT_EQ(SymRecord(2), "OTHER^0^0^1") << counter;
        EXPECT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount) + 2) << counter;
        EXPECT_EQ(model.SymbolByID(3)->Name(), "EUR") << counter;
    }
}

TEST_F(SymbolsFile, OlderSettingsAreTransferredOnce)
{
    // There is no Marrowind.sym yet, so the settings come from the main file. The old counter
    // bounds what is copied: record 2 lies above SymbolID=1 and stays behind, while F1, which is
    // not a numeric key, is carried over.
    work.Write("Marrowind.ini",
        "[Main]\r\nSymbolID=1\r\nSynonymID=3\r\n"
        "[Symbol]\r\n1=OLD^0^0^1^^2^0^0^0^^3^old\r\nF1=x\r\n2=BEYOND^0^0^1\r\n"
        "[Synonym]\r\n3=Legacy^^1\r\n");
    Load();
    TMVIniFile sym(work.File("Marrowind.sym"));
    EXPECT_EQ(sym.ReadString("Symbol", "F1", ""), "x");
    EXPECT_FALSE(work.Read("Marrowind.sym").contains("BEYOND"));
    EXPECT_EQ(model.SymbolList().back()->Name(), "OLD");
    TSymbolBasic* found = nullptr;
    EXPECT_TRUE(model.FindSymbol(Synonym(3), found, "OLD"));
    // One transferred symbol and 75 built-in ones make 76.
    EXPECT_EQ(sym.ReadInteger("Main", "SymbolID", 0), 76);
}

TEST_F(SymbolsFile, CadJpyDecimalsAreCorrectedOnceAndKept)
{
    // The record carries 4 decimals for CADJPY, and loading changes them to 2 both in the model
    // and in the file. The flag checked at the end is stored in the file to mark the correction as
    // done.
    work.Write("Marrowind.sym",
        "[Main]\r\nSymbolID=1\r\nSynonymID=2\r\n"
        "[Symbol]\r\n1=CADJPY^0^0^0^^4^0^0^0^^1^CADJPY\r\n");
    Load();
    EXPECT_EQ(model.SymbolByID(1)->FRound, 2);
    EXPECT_EQ(SymRecord(1), "CADJPY^0^0^0^^2^0^0^0^^1^CADJPY");
    TMVIniFile sym(work.File("Marrowind.sym"));
    EXPECT_TRUE(sym.ReadBool("Main", "CADJPYRoundCorrected", false));
}

TEST_F(SymbolsFile, DayValuesRoundTrip)
{
    Load();
    TSymbolBasic& eur = *model.SymbolList()[0];
    eur.DayBid = 1.0855f;
    eur.DayAsk = 1.0857f;
    eur.DayO = 1.08f;
    eur.DayH = 1.09f;
    eur.DayL = 1.07f;
    eur.DayDT = EncodeDateTime(2024, 3, 13, 23, 30, 0);
    TSymbolBasic& jpy = *model.SymbolList()[3];
    jpy.DayBid = 151.234f;
    // The symbol has to be listed in the model before it can be named. Its name contains "=",
    // which would split the key A=B_Bid in the wrong place, so its day values must be left out of
    // the file.
    TSymbolBasic& bad = *model.AddSymbol(std::make_unique<TSymbol>(200));
    model.SetSymbolName(bad, "A=B");
    bad.DayBid = 5;
    {
        TMVIniFile sym(work.File("Marrowind.sym"));
        model.SaveDayData(sym);
    }
    EXPECT_FALSE(work.Read("Marrowind.sym").contains("A=B_Bid"));

    // A second folder with a copy of the file gives a model that knows nothing but what was saved.
    TestWorkDir other;
    other.Write("Marrowind.sym", work.Read("Marrowind.sym"));
    TSymbolModel& fresh = other.Context().Symbols();
    TMVIniFile sym(other.File("Marrowind.sym"));
    TMVIniFile main(other.File("Marrowind.ini"));
    fresh.InitSynonym(sym, main);
    fresh.InitSymbol(sym);
    // The third value is an offset in days, here minus two hours.
    fresh.LoadDayData(sym, -2.0 / 24);
    const TSymbolBasic& e2 = *fresh.SymbolList()[0];
    // Exact comparison is intended: the stored text has to carry enough digits to give back the
    // same float.
    EXPECT_EQ(e2.DayBid, 1.0855f);
    EXPECT_EQ(e2.DayAsk, 1.0857f);
    EXPECT_EQ(e2.DayO, 1.08f);
    EXPECT_EQ(e2.DayH, 1.09f);
    EXPECT_EQ(e2.DayL, 1.07f);
    // The time comes back unshifted. It is compared in milliseconds because a day fraction stored
    // as text need not return bit for bit.
    EXPECT_EQ(DateTimeToMs(e2.DayDT), DateTimeToMs(EncodeDateTime(2024, 3, 13, 23, 30, 0)));
    // DayDT1 is a bare date. Adding the offset to 23:30 gives 21:30, still the 13th, while
    // subtracting it would give 01:30 on the 14th.
    EXPECT_EQ(e2.DayDT1, EncodeDate(2024, 3, 13));
    EXPECT_EQ(fresh.SymbolList()[3]->DayBid, 151.234f);
    // A symbol with no saved time must stay at zero and not turn into a date made of the offset
    // alone.
    EXPECT_EQ(fresh.SymbolList()[1]->DayDT, 0);
    EXPECT_EQ(fresh.SymbolList()[1]->DayDT1, 0);
}

TEST_F(SymbolsFile, BadDayValuesReadAsZero)
{
    // Each value is judged separately: the negative bid, the ask beyond the range of a float and
    // the impossible time become 0, while the valid opening price next to them is kept.
    work.Write("Marrowind.sym", "[DayData]\r\nEUR_Bid=-1\r\nEUR_Ask=1e300\r\nEUR_Open=1.5\r\nEUR_DTimef=1e300\r\n");
    Load();
    TMVIniFile sym(work.File("Marrowind.sym"));
    model.LoadDayData(sym, 0);
    const TSymbolBasic& eur = *model.SymbolList()[0];
    EXPECT_EQ(eur.DayBid, 0);
    EXPECT_EQ(eur.DayAsk, 0);
    EXPECT_EQ(eur.DayO, 1.5f);
    EXPECT_EQ(eur.DayDT, 0);
}

TEST_F(SymbolsFile, UnwritableFileIsLoggedAndTheModelStillLoads)
{
    // A folder where the file should be: every write fails, and nothing is thrown.
    QDir().mkpath(work.File("Marrowind.sym"));
    Load();
    EXPECT_EQ(model.SymbolList().size(), size_t(BuiltinSymbolCount));
    EXPECT_EQ(model.SynonymList().size(), 2u);
    TMVIniFile sym(work.File("Marrowind.sym"));
    // A value other than zero gives SaveDayData something to write, so that the failure really
    // occurs and reaches the log.
    model.SymbolList()[0]->DayBid = 1;
    EXPECT_NO_THROW(model.SaveDayData(sym));
    EXPECT_TRUE(work.Read("Log/Marrowind.log").contains("SaveDayData: "));
}

TEST(Quote, CreationStampsGmt)
{
    TestWorkDir work;
    // Local time runs 180 minutes ahead of GMT, so 12:00 becomes 09:00 in the quote. The clock
    // must be set before the quote is created, since the constructor takes the time.
    work.Clock().SetLocal(EncodeDateTime(2024, 7, 1, 12, 0, 0), 180);
    TQuote q;
    EXPECT_EQ(q.DT, EncodeDateTime(2024, 7, 1, 9, 0, 0));
    EXPECT_EQ(q.QType, 1);
    EXPECT_EQ(q.Symbol, nullptr);
    EXPECT_EQ(q.SymbolID, 0);
    // The text is split at "^": the stream name stands before it and the expiry after it. Without
    // a separator the whole text is the stream name.
    q.SetStream("s1^2024-12-20");
    EXPECT_EQ(q.Stream(), "s1");
    EXPECT_EQ(q.Expire, "2024-12-20");
    q.SetStream("s2");
    EXPECT_EQ(q.Stream(), "s2");
}

TEST(Symbol, PricesAndDecimals)
{
    TSymbol s(1);
    s.SetBid(1.5f);
    // The second call moves the old bid into LastBID before storing the new one.
    s.SetBid(1.6f);
    EXPECT_EQ(s.LastBID, 1.5f);
    EXPECT_EQ(s.Bid(), 1.6f);
    // Negative, NaN and infinite prices are refused before anything is changed, so the bid is
    // still 1.6 afterwards.
    for (const float bad : {-0.0001f, NAN, INFINITY}) {
        EXPECT_THROW(s.SetBid(bad), EModelError);
        EXPECT_THROW(s.SetAsk(bad), EModelError);
    }
    EXPECT_EQ(s.Bid(), 1.6f);
    try {
        s.SetAsk(-1);
    } catch (const EModelError& e) {
        EXPECT_STREQ(e.what(), "Invalid Symbol.ASK value");
    }

    struct Case {
        int round;
        const char* format;
        float onePoint;
        int decimals;
    };
    // FRound keeps the number as given, while Decimals limits it to 0 to 15: -5 counts as 0 and 99
    // as 15. With no decimals OnePoint is 0.001 and not 1, the same as for three decimals.
    const Case cases[] = {{3, "#,##0.000", 0.001f, 3}, {0, "#,##0", 0.001f, 0}, {-5, "#,##0", 0.001f, 0},
        {1, "#,##0.0", 0.1f, 1}, {99, "#,##0.000000000000000", 1e-15f, 15}};
    for (const Case& c : cases) {
        s.SetRound(c.round);
        EXPECT_EQ(s.FRound, c.round);
        EXPECT_EQ(s.TextFormat, c.format) << c.round;
        EXPECT_FLOAT_EQ(s.OnePoint, c.onePoint) << c.round;
        EXPECT_EQ(s.Decimals(), c.decimals);
    }
}

TEST(IndexArray, GrowsAndBounds)
{
    TAr<int> ar;
    int x = 0;
    // Putting at index 10 grows the array to 11 places and leaves the ten before it null.
    ar.Put(10, &x);
    EXPECT_EQ(ar.Count(), 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ar.Get(i), nullptr);
    EXPECT_EQ(ar[10], &x);
    EXPECT_EQ(ar.Get(11), nullptr);
    EXPECT_EQ(ar.Get(-1), nullptr);
    // A negative index is ignored without an exception, unlike one above the limit.
    ar.Put(-1, &x);
    EXPECT_EQ(ar.Count(), 11);
    // The limit itself is a valid index, so the count may reach one more than the limit. Even a
    // null item makes the array grow.
    ar.Put(TArIndexLimit, nullptr);
    EXPECT_EQ(ar.Count(), TArIndexLimit + 1);
    try {
        ar.Put(TArIndexLimit + 1, nullptr);
        FAIL();
    } catch (const EModelError& e) {
        EXPECT_STREQ(e.what(), "TAR.PUT: TAR.PUT: Index=4000001 memory limit/Index=4000001 @00000000");
    }
}

TEST(Names, UpperCaseKeepsLengthAndRefusesSeparators)
{
    EXPECT_EQ(NameUpperCase(QString::fromUtf8("eur/usd ёлка")), QString::fromUtf8("EUR/USD ЁЛКА"));
    // Full upper-casing would turn "ß" into "SS" and give 7 characters; the length has to stay 6.
    EXPECT_EQ(NameUpperCase(QString::fromUtf8("straße")).size(), 6);
    // The first letter lies outside the basic plane and takes two UTF-16 units, so it must be
    // converted as one character and not unit by unit.
    EXPECT_EQ(NameUpperCase(QString::fromUtf8("𐐨x")), QString::fromUtf8("𐐀X"));
    // "^" separates the fields of a record and a line break ends it, so a name holding either
    // could not be read back.
    EXPECT_FALSE(IsStorableName("A^B"));
    EXPECT_FALSE(IsStorableName("A\nB"));
    EXPECT_FALSE(IsStorableName("A\rB"));
    EXPECT_TRUE(IsStorableName(QString::fromUtf8("Нефть Brent")));

    TestWorkDir work;
    TSymbolModel& model = work.Context().Symbols();
    TSymbolBasic& s = *model.AddSymbol(std::make_unique<TSymbol>(1));
    model.SetSymbolName(s, "OK");
    // The name is checked before it is stored, so a refused name leaves the old one in place.
    EXPECT_THROW(model.SetSymbolName(s, "X^Y"), EModelError);
    EXPECT_EQ(s.Name(), "OK");
    TSynonym& syn = *model.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE"));
    EXPECT_THROW(model.AddLink(syn, s, "a\nb"), EModelError);
    // A refused link must not leave a half-made entry in the scheme's list.
    EXPECT_TRUE(syn.SymList().empty());
    EXPECT_THROW(TSynonym(3, "x^y"), EModelError);
    // Indexes are kept by the model that lists the objects: others are refused.
    TSymbolModel other;
    EXPECT_THROW(other.SetSymbolName(s, "X"), EModelError);
    EXPECT_THROW(other.SetSymbolDeleted(s, true), EModelError);
    TSymbol loose(9);
    EXPECT_THROW(model.AddLink(syn, loose, "L"), EModelError);
    TSynonym unlisted(5, "F");
    EXPECT_THROW(model.AddLink(unlisted, s, "L"), EModelError);
    TSymLink* link = model.AddLink(syn, s, "L");
    TSynonym& syn2 = *model.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL"));
    // The link belongs to syn, so changing it through syn2 is refused and its name stays as it
    // was.
    EXPECT_THROW(model.SetLink(syn2, *link, s, "M"), EModelError);
    EXPECT_EQ(link->Name(), "L");
    // IDs run from 1 to TArIndexLimit; both neighbours of that range are refused.
    EXPECT_THROW(model.AddSymbol(std::make_unique<TSymbol>(0)), EModelError);
    EXPECT_THROW(model.AddSymbol(std::make_unique<TSymbol>(TArIndexLimit + 1)), EModelError);
}

/// The look-ups against a walk of the lists in order, after every change of a random sequence.
TEST(Indexes, MatchAWalkOfTheListsAfterEveryChange)
{
    TestWorkDir work;
    TSymbolModel& model = work.Context().Symbols();
    // Seven spellings give four upper-case names, so several symbols and links soon share a name
    // and the order in which they are found matters.
    const QStringList names = {"a", "A", "b", "B", QString::fromUtf8("ж"), QString::fromUtf8("Ж"), "c"};
    TSynonym& s1 = *model.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE"));
    TSynonym& s2 = *model.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL"));
    // This second scheme with ID 1 is there for the last check, where the look-up by ID must
    // return the one added first.
    model.AddSynonym(std::make_unique<TSynonym>(1, "second one"));
    TSynonym* syns[] = {&s1, &s2};
    // The fixed seed repeats the same sequence in each run, so a step number in a failure message
    // can be reproduced.
    QRandomGenerator rng(7);
    auto pick = [&](const QStringList& l) { return l[int(rng.bounded(l.size()))]; };

    // Works out each answer by walking the lists and compares it with the model's look-ups. The
    // walks define the rules: the earliest match in list order wins, and deleted symbols are
    // passed over when searching by name.
    auto check = [&](int step) {
        for (const QString& n : names) {
            const QString key = NameUpperCase(n);
            TSymbolBasic* expected = nullptr;
            for (const auto& s : model.SymbolList()) {
                if (!s->Deleted() && s->UpperName() == key) {
                    expected = s.get();
                    break;
                }
            }
            TSymbolBasic* got = nullptr;
            EXPECT_EQ(model.FindSymbol(nullptr, got, key), expected != nullptr) << step;
            EXPECT_EQ(got, expected) << step << " " << key.toStdString();
            for (TSynonym* syn : syns) {
                TSymbolBasic* want = nullptr;
                for (const auto& l : syn->SymList()) {
                    if (l->UpperName() == key && !l->Symbol()->Deleted()) {
                        want = l->Symbol();
                        break;
                    }
                }
                EXPECT_TRUE(model.FindSymbol(syn, got, key) == (want != nullptr)) << step;
                // got may still hold the symbol from the previous look-up, so a failed search has
                // to reset it to null.
                EXPECT_EQ(got, want) << step;
            }
        }
        for (const auto& s : model.SymbolList()) {
            EXPECT_EQ(model.SymbolByID(s->ID), s.get());
            for (TSynonym* syn : syns) {
                // From symbol to name the first link counts, and a deleted symbol still has its
                // name. A symbol without a link in the scheme gives an empty string.
                QString want;
                for (const auto& l : syn->SymList()) {
                    if (l->Symbol() == s.get()) {
                        want = l->UpperName();
                        break;
                    }
                }
                EXPECT_EQ(model.GetSymbolName(syn, s.get()), want) << step;
                if (syn == &s1) {
                    // DMName goes the other way and takes the last link, in the scheme with ID 1
                    // alone. It therefore has to follow when links are added, changed or removed.
                    QString last;
                    for (const auto& l : syn->SymList())
                        if (l->Symbol() == s.get())
                            last = l->UpperName();
                    EXPECT_EQ(s->DMName, last) << step;
                }
            }
        }
    };

    int nextId = 1;
    for (int step = 0; step < 600; ++step) {
        const auto& list = model.SymbolList();
        // Stays null until the first symbol has been added, hence the tests of any below. Symbols
        // are marked deleted and not taken out of the list, so deleted ones are picked as well.
        TSymbolBasic* any = list.empty() ? nullptr : list[rng.bounded(quint32(list.size()))].get();
        TSynonym& syn = *syns[rng.bounded(2)];
        switch (rng.bounded(7)) {
        case 0:
            model.SetSymbolName(*model.AddSymbol(std::make_unique<TSymbol>(nextId++)), pick(names));
            break;
        case 1:
            if (any)
                model.SetSymbolName(*any, pick(names));
            break;
        case 2:
            // Switches the mark both ways, because a restored symbol must win back its names from
            // later symbols that took them over.
            if (any)
                model.SetSymbolDeleted(*any, !any->Deleted());
            break;
        case 3:
            if (any)
                model.AddLink(syn, *any, pick(names));
            break;
        case 4:
            // A link can change its symbol and its name in one call, so the index entries of the
            // old pair and of the new one both have to be right afterwards.
            if (any && !syn.SymList().empty())
                model.SetLink(syn, *syn.SymList()[rng.bounded(quint32(syn.SymList().size()))], *any, pick(names));
            break;
        case 5:
            if (!syn.SymList().empty())
                model.RemoveLink(syn, syn.SymList()[rng.bounded(quint32(syn.SymList().size()))].get());
            break;
        default:
            break;
        }
        check(step);
    }
    TSynonym* first = nullptr;
    // The free function searches the schemes of the current context, which is the one work has set
    // up.
    ASSERT_TRUE(FindSynonym(first, 1));
    EXPECT_EQ(first, &s1);
}

TEST(Lists, ItemCheck)
{
    TSymbol a(1);
    // The null entry shows that an index within the list is not enough: the item itself must exist
    // too.
    std::vector<TSymbolBasic*> raw = {&a, nullptr};
    TSymbolBasic* s = nullptr;
    EXPECT_TRUE(GetTListSymbolCheck(s, 0, &raw));
    EXPECT_EQ(s, &a);
    EXPECT_FALSE(GetTListSymbolCheck(s, 1, &raw));
    EXPECT_FALSE(GetTListSymbolCheck(s, 2, &raw));
    EXPECT_FALSE(GetTListSymbolCheck(s, -1, &raw));
    // The cast gives the null pointer a list type; a missing list is answered with false like a
    // bad index.
    EXPECT_FALSE(GetTListSymbolCheck(s, 0, static_cast<std::vector<TSymbolBasic*>*>(nullptr)));
    EXPECT_EQ(BuiltinSymbolIndex(nullptr), -1);
    // The symbol has ID 1, as EUR has in a new file, but the ID alone does not make it a built-in
    // one.
    EXPECT_EQ(BuiltinSymbolIndex(&a), -1);
}

} // namespace
