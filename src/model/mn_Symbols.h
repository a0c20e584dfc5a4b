#pragma once
// The symbol model: the lists of symbols and synonyms with their look-up indexes, loading from
// the symbols file (Marrowind.sym) and saving the day values.
//
// TSymbolModel owns every symbol, synonym and link. The look-ups that run for every quote
// (a symbol by upper-case name, in SymbolList or in a synonym; a symbol by ID; a synonym by ID;
// a symbol's name in a synonym) are hash look-ups. Each returns what a walk of the list in
// order would return: the first entry that matches and whose symbol is not deleted. The
// indexes are kept in step by the mutation functions below, which are the only way to change
// a name, a link or a deleted mark.
//
// Symbols live as long as the model; a link refers to its symbol without owning it, and the
// model frees the synonyms (and so the links) before the symbols.
#include "model/mn_Const.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class TIniFile;

class TSymbolModel : public QObject {
    Q_OBJECT
public:
    explicit TSymbolModel(QObject* parent = nullptr);
    ~TSymbolModel() override;

    /// The built-in symbols first in table order, then the user's symbols in ID order.
    const std::vector<std::unique_ptr<TSymbol>>& SymbolList() const { return symbols_; }
    /// Symbols by ID (refers only).
    const TAr<TSymbol>& SymbolIndex() const { return symbolIndex_; }
    const std::vector<std::unique_ptr<TSynonym>>& SynonymList() const { return synonyms_; }

    // Look-ups (names are compared exactly: callers pass NameUpperCase of the name).
    /// With a synonym: the symbol of its first live link of that name; without: the first live
    /// symbol of SymbolList of that upper name.
    bool FindSymbol(const TSynonym* synonym, TSymbolBasic*& symbol, const QString& upperName) const;
    /// The first synonym of SynonymList with that ID.
    bool FindSynonym(TSynonym*& synonym, int id) const;
    TSymbolBasic* SymbolByID(int id) const { return symbolIndex_.Get(id); }
    /// The upper name of the symbol's first link in the synonym ("" when none); without a
    /// synonym the symbol's own upper name; "" for no symbol.
    QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol) const;

    // Changes. Each raises EModelError for a value it refuses and then changes nothing.
    /// Creates the symbol of that ID (1..TArIndexLimit), appends it to SymbolList, puts it into
    /// SymbolIndex and loads its record from the symbols file (TSymbolBasic::Load).
    TSymbol* CreateSymbol(int id, TIniFile& symIni);
    /// Appends a symbol (ID 1..TArIndexLimit) to SymbolList and SymbolIndex.
    TSymbol* AddSymbol(std::unique_ptr<TSymbol> symbol);
    /// Sets Name and UpperName; refuses a name holding "^", CR or LF.
    void SetSymbolName(TSymbolBasic& symbol, const QString& name);
    void SetSymbolDeleted(TSymbolBasic& symbol, bool deleted);
    TSynonym* AddSynonym(std::unique_ptr<TSynonym> synonym);
    /// Renames a synonym of this model (Name and UpperName); refuses an unstorable name.
    void SetSynonymName(TSynonym& synonym, const QString& name);
    /// Appends a link of the symbol named name to the synonym (both of this model); refuses an
    /// unstorable name.
    /// In the "DUNMEADE" synonym the symbol's DMName follows the link.
    TSymLink* AddLink(TSynonym& synonym, TSymbolBasic& symbol, const QString& name);
    /// Renames a link of the synonym and points it at symbol.
    void SetLink(TSynonym& synonym, TSymLink& link, TSymbolBasic& symbol, const QString& name);
    /// Removes and frees a link of the synonym.
    void RemoveLink(TSynonym& synonym, TSymLink* link);
    /// Frees everything (synonyms and links first).
    void Clear();

    // The symbols file. Each logs its own failures and goes on with the next record.
    /// Loads SynonymList from [Synonym] (after the one-time transfer of the symbol data of an
    /// older Marrowind.ini); the built-in schemes 1 "DUNMEADE" and 2 "SIGNAL" always exist.
    void InitSynonym(TIniFile& symIni, TIniFile& mainIni);
    /// Loads SymbolList from [Symbol], restores deleted built-in symbols, writes missing ones,
    /// and puts the built-in symbols first in table order.
    void InitSymbol(TIniFile& symIni);
    /// Reads the day values of every symbol from [DayData]. localToGmt1Offset (days) turns
    /// local time into server time, for DayDT1.
    void LoadDayData(TIniFile& symIni, TDateTime localToGmt1Offset);
    /// Writes the day values of every symbol to [DayData] in one file write.
    void SaveDayData(TIniFile& symIni);

    /// TSymbolBasic::Load: reads the symbol's [Symbol] record and applies it.
    void LoadSymbol(TSymbolBasic& symbol, TIniFile& symIni);
    /// Applies the fields of one [Symbol] record to a symbol, up to the first bad field (which
    /// raises). With symIni, a leading "*" and the one-time CADJPY decimals correction are
    /// written back to the record; without it the record is only read.
    void ApplySymbolRecord(TSymbolBasic& symbol, const QString& record, TIniFile* symIni);

    /// The record written for a missing built-in symbol (row 0-based).
    static QString BuiltinSymbolRecord(int row);
    /// Whether a name can be used in a [DayData] key.
    static bool IsDayDataName(const QString& name);

Q_SIGNALS:
    /// A loading step's text for the status panel ("" hides the panel).
    void StatusText(const QString& text);
    /// InitSymbol has finished: the portfolio editor may be opened.
    void SymbolsLoaded();
    /// LoadDayData has finished: grids showing day values repaint.
    void DayDataLoaded();

private:
    /// Raise EModelError for a symbol of another model (or, with mustBeListed, of none) and
    /// for a synonym not in SynonymList: their indexes would not be kept here.
    void checkOwnSymbol(const TSymbolBasic& symbol, bool mustBeListed) const;
    void checkOwnSynonym(const TSynonym& synonym) const;
    void transferFromMainIni(TIniFile& symIni, TIniFile& mainIni);
    void refreshSymbolKey(const QString& upperName);
    void offerSymbolKey(TSymbolBasic* symbol);
    static void refreshLinkKey(TSynonym& synonym, const QString& upperName);
    static void refreshLinkSymbol(TSynonym& synonym, const TSymbolBasic* symbol);
    void followDMName(const TSynonym& synonym, TSymbolBasic& symbol);
    void rebuildSymbolIndexes();
    void dropLinksTo(const TSymbolBasic* symbol);
    void loadRecord(TSymbolBasic& symbol, const QString& record, TIniFile& symIni);
    bool loadNewSymbol(int id, TIniFile& symIni, const QString& record, const char* prefix);

    // Declared before synonyms_: destroyed after them, so no link outlives its symbol.
    std::vector<std::unique_ptr<TSymbol>> symbols_;
    TAr<TSymbol> symbolIndex_;
    /// Position of each symbol in symbols_, for the first-in-list rule.
    QHash<const TSymbolBasic*, int> position_;
    QHash<QString, TSymbolBasic*> byName_;
    std::vector<std::unique_ptr<TSynonym>> synonyms_;
    QHash<int, TSynonym*> synonymById_;
};

// The shared look-up routines over the application's model (AppContext().Symbols()).
bool FindSymbol(const TSynonym* synonym, TSymbolBasic*& symbol, const QString& upperName);
bool FindSynonym(TSynonym*& synonym, int id);
TSymbolBasic* SymbolByID(int id);
QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol);
/// 1-based row of BuiltinSymbols whose ShortName is the symbol's upper name; -1 when none.
int BuiltinSymbolIndex(const TSymbolBasic* symbol);

inline TSymbolBasic* SymbolOfListItem(TSymbolBasic* item)
{
    return item;
}
template <class T> TSymbolBasic* SymbolOfListItem(const std::unique_ptr<T>& item)
{
    return item.get();
}
/// The list's item at index when the list exists, the index is in range and the item is set.
template <class List> bool GetTListSymbolCheck(TSymbolBasic*& symbol, qsizetype index, const List* list)
{
    symbol = nullptr;
    if (!list || index < 0 || index >= qsizetype(list->size()))
        return false;
    symbol = SymbolOfListItem((*list)[size_t(index)]);
    return symbol != nullptr;
}
