#pragma once
// The portfolio editor without its window: the symbol rows (name, decimals, description) and
// the synonym rows with the current symbol's name in each synonym, over the shared symbol
// model. Every posted row is written at once to the symbols file (Marrowind.sym) and to the
// model, so services see the change without a restart.
//
// Records written ([Symbol] key = the symbol ID):
//   Name^0^0^1^Comment^Round^0^0^0^ followed by ^<synonym ID>^<name> for every synonym row,
//   in row order, in which the symbol has a name; a new symbol gets
//   N^0^0^1^^4^0^0^0^^1^N^2^N A0-FX.
// [Synonym] key = the synonym ID: Name^Comment^CanDelete. A deleted record gets a leading "*".
//
// Typed values are checked before anything is written: names, descriptions and synonym values
// are trimmed; one holding "^", CR, LF or NUL, starting with "*", longer than its field, or
// naming another symbol (in the list, or in the same synonym) is refused with a message, and
// nothing changes. The refusal texts are Russian; the window passes them through the
// dictionary.
//
// The model refers to the symbol model and the symbols file; both must outlive it.
#include <QString>
#include <functional>
#include <vector>

class TIniFile;
class TSymbolModel;
class TSymbolBasic;
class TSynonym;
class TSymLink;

struct TPortfolioSymbolRow {
    int ID = 0;
    QString Name;
    QString Comment;
    int Round = 0;
    TSymbolBasic* Object = nullptr;
};

struct TPortfolioSynonymRow {
    int ID = 0;
    QString Name;
    /// Always empty (the stored comment is not shown).
    QString Comment;
    /// The current symbol's name in this synonym ("" when it has none).
    QString Value;
    TSynonym* Object = nullptr;
    /// The current symbol's link in this synonym (nullptr when none).
    TSymLink* Link = nullptr;
    int CanDelete = 1;
};

class TPortfolioModel {
public:
    static constexpr int NameLimit = 32;
    static constexpr int CommentLimit = 80;
    static constexpr int RoundLimit = 8;

    /// english: descriptions of the built-in symbols in English (else Russian).
    TPortfolioModel(TSymbolModel& symbols, TIniFile& symIni, bool english);

    /// A symbol was deleted (the quote grids drop its rows).
    std::function<void(int symbolId)> SymbolDeleted;
    /// A symbol was added: the preset quote-server client restarts when it runs.
    std::function<void()> RestartPresetClient;
    /// Looks up a shown text in the interface dictionary (identity when not set).
    std::function<QString(const QString&)> Translate;

    /// Fills the rows from the model (every symbol of SymbolList in list order, deleted ones
    /// included, and every synonym) and selects the first symbol.
    void Load();

    const std::vector<TPortfolioSymbolRow>& Symbols() const { return symbols_; }
    const std::vector<TPortfolioSynonymRow>& Synonyms() const { return synonyms_; }
    /// The current symbol row (-1 when there is none).
    int CurrentSymbol() const { return current_; }
    /// Makes row the current symbol and fills the synonym rows' values for it.
    void SelectSymbol(int row);
    /// Whether the current symbol may be deleted (its CanDelete is 1).
    bool CanDeleteCurrent() const;

    // Commands. Each returns "" when done, otherwise the refusal (nothing changed).
    /// Adds the symbol named name (as typed in the name dialog; an empty name adds nothing and
    /// returns ""). On success the new row is current and *row (when given) holds it.
    QString AddSymbol(const QString& name, int* row = nullptr);
    /// Posts the symbol row with these values (it becomes current first).
    QString PostSymbol(int row, const QString& name, const QString& comment, int round);
    /// Posts a synonym row (row -1 appends a new synonym) with its name and the current
    /// symbol's name in it. A value of exactly one blank is the symbol's own name; an empty
    /// value removes the symbol's name from the synonym.
    QString PostSynonym(int row, const QString& name, const QString& value, int* newRow = nullptr);
    /// Deletes a symbol row (refused when its CanDelete is not 1).
    QString DeleteSymbol(int row);
    /// Deletes a synonym row; a built-in one (CanDelete not 1) is kept and false returned.
    bool DeleteSynonym(int row);

    /// Orders the symbol rows by name (upper case) keeping the current symbol current.
    void SortByName();
    /// The first row at or after text in name order (rows must be sorted); -1 for no rows.
    int SearchRow(const QString& text) const;

    /// The record that PostSymbol writes for the current symbol row.
    QString CurrentSymbolRecord() const;

private:
    QString tr(const QString& text) const;
    QString checkText(const QString& text, int limit, bool required, const QString& what) const;
    int nextSymbolId() const;
    void writeSymbolRecord();

    TSymbolModel& model_;
    TIniFile& ini_;
    bool english_;
    std::vector<TPortfolioSymbolRow> symbols_;
    std::vector<TPortfolioSynonymRow> synonyms_;
    int current_ = -1;
};
