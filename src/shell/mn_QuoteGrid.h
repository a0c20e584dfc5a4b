#pragma once
// The main quote grid's model: one row per chosen symbol (qList, kept as symbol IDs in row
// order) with the day values of the symbol model, the rise/fall mark of the last quote, and the
// grid's settings in Marrowind.ini ([QGrid], [QGridSort]).
//
// Rows hold symbol IDs and read the symbols through the symbol model at every look, so a row
// never refers to a freed symbol. A quote repaints its row (one dataChanged); a timer pass
// counts the symbols' highlight counters down and repaints, in one dataChanged, the status cells
// whose counter reached 0. The counter is a field of the symbol chosen at construction: the main
// grid counts Status, the floating window's grid counts StatusFly, so two grids never count the
// same counter twice a pass.
//
// The model has one blank row when the list is empty, so a view always shows a data row.
#include "model/mn_Const.h"

#include <QAbstractTableModel>
#include <QHash>
#include <array>
#include <vector>

class TSymbolModel;
class TIniFile;

enum TQuoteGridColumn {
    qgcSymbol = 0,
    qgcStatus = 1,
    qgcBid = 2,
    qgcAsk = 3,
    qgcOpen = 4,
    qgcHigh = 5,
    qgcLow = 6,
    qgcTime = 7,
    qgcSource = 8,
    qgcFill = 9,
};
constexpr int QuoteGridColumnCount = 10;
/// The designed widths of the ten columns.
constexpr std::array<int, QuoteGridColumnCount> QuoteGridDesignWidths = {65, 18, 54, 56, 54, 58, 61, 62, 64, 64};

/// The mark in the status column.
enum class TQuoteGlyph { None = 0, Rising, Falling, Unchanged };
/// The mark of a symbol whose highlight counter is counter: none at 0 or below; rising when the
/// bid before the last one is set and below the last bid, falling when above it, otherwise
/// (equal, or no earlier bid) unchanged.
TQuoteGlyph QuoteGlyph(const TSymbolBasic& symbol, int counter);
/// The cell's content is drawn only when the column is wider than this many pixels (the symbol
/// column always; the status mark above 4; the others above 3).
int QuoteGridDrawThreshold(int column);
/// The width the floating window's grid gives a column whose widest text is textWidth pixels
/// wide: the symbol + 2, the status mark at least 12, the prices + 4, the time + 6 (the caller
/// measures the header word for an empty time).
int FlyGridFitWidth(int column, int textWidth);
/// The floating grid's change mark: its top below the cell's top, (row height - 10) / 2, one
/// pixel lower for the rising and the falling mark. (The main grid draws only the falling mark
/// lower.)
int FlyQuoteGlyphTop(int rowHeight, TQuoteGlyph glyph);
/// The floating grid's header row: as high as the font's pixel height + 5.
int FlyHeaderHeight(int fontPixelHeight);
/// The floating grid's header caption is written for the symbol and status columns always, for
/// the others only when the column is wider than 3 pixels.
bool FlyHeaderCaptionShown(int column, int width);
/// The header texts in the interface language (0 Russian, 1 English); column 9 has none.
QString QuoteGridHeader(int column, int lang);
/// The chooser's captions of columns 0..7, Russian (the dictionary translates them).
std::vector<QString> QuoteGridChooserCaptions();

// ---- The grid's panel in the main window ----
/// [Main] BetaMode: the quote grid, its menu item and its button exist at all.
bool QuoteGridAllowed(const TIniFile& ini);
/// The panel is shown at start: BetaMode and [QGrid] Show (default true).
bool QuoteGridShown(const TIniFile& ini);
/// The largest panel width taken from [QGrid] Width.
constexpr int MaxQuoteGridPanelWidth = 10000;
/// [QGrid] Width (default 400) bounded to 20..MaxQuoteGridPanelWidth.
int QuoteGridPanelWidth(const TIniFile& ini);
/// Writes [QGrid] Show and Width in one file write. Logs its failures.
void SaveQuoteGridPanel(TIniFile& ini, bool show, int width);

/// One entry of the symbol choice.
struct TSymbolChoice {
    int ID = 0;
    QString Name;
    bool Checked = false;
};

class TQuoteGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// Roles beyond Qt's own.
    enum Roles {
        /// TQuoteGlyph of the status cell (int).
        GlyphRole = Qt::UserRole + 1,
        /// The row's symbol ID (0 for the blank row).
        SymbolIDRole,
    };

    /// counter: the symbol field this grid counts down (&TSymbolBasic::Status for the main grid).
    explicit TQuoteGridModel(
        TSymbolModel& symbols, int TSymbolBasic::*counter = &TSymbolBasic::Status, QObject* parent = nullptr);

    // ---- The list ----
    /// Symbol IDs in row order (qList).
    const std::vector<int>& RowIDs() const { return ids_; }
    /// Replaces the list; unknown and repeated IDs are dropped.
    void SetRowIDs(const std::vector<int>& ids);
    /// Data rows (0 when the list is empty, though the model then shows one blank row).
    int Count() const { return int(ids_.size()); }
    /// The row's symbol; nullptr for the blank row or a symbol that no longer exists.
    TSymbolBasic* SymbolAt(int row) const;
    /// The first row of the symbol, -1 when it has none.
    int RowOf(int symbolID) const;

    // ---- Settings ----
    /// [QGrid]: seeds the list once with every symbol (FirstInit), reads Count and the IDs
    /// (unknown and repeated IDs dropped, the work bounded by the section's lines), then orders
    /// the rows by [QGridSort]. Logs its own failures ("QGrid.Load: ").
    void Load(TIniFile& ini);
    /// Writes [QGrid] Count and the IDs in row order in one file write. Logs its failures.
    void Save(TIniFile& ini) const;

    // ---- Commands ----
    /// Whether a drag of row from onto row to may be dropped (both data rows, different).
    bool CanMoveRow(int from, int to) const;
    /// Moves the entry of row from so that it stands at row to. False when refused.
    bool MoveRow(int from, int to);
    /// Removes the row (the delete-symbol command); false for the blank row.
    bool DeleteRow(int row);
    /// The symbols offered by the symbol choice: every symbol not deleted, in list order,
    /// checked when it has a row.
    std::vector<TSymbolChoice> SymbolChoices() const;
    /// Appends the checked symbols without a row and removes the rows of unchecked ones.
    void ApplySymbolChoices(const std::vector<TSymbolChoice>& choices);

    // ---- Hooks (each does nothing while the program closes) ----
    /// A quote changed the symbol's day values: repaints its first row.
    void DayQuote(int symbolID);
    /// One timer pass: counts the highlight counters down and repaints the status cells whose
    /// counter reached 0, in one dataChanged.
    void Refresh();
    /// Repaints every row (the quote-server client's request, day values loaded).
    void RepaintAll();
    /// The symbol was deleted in the portfolio editor: removes its first row.
    void SymbolDeleted(int symbolID);

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
        int destinationChild) override;

    /// The status column's header when set ("S" otherwise; the floating window's grid has " ").
    QString StatusHeader;

    /// The text of a data cell (empty for the blank row and columns 1 and 9).
    QString CellText(int row, int column) const;

private:
    void rebuildIndex();
    void resetRows(std::vector<int> ids);

    TSymbolModel& symbols_;
    int TSymbolBasic::*counter_;
    std::vector<int> ids_;
    /// First row of each symbol ID.
    QHash<int, int> rowOf_;
};
