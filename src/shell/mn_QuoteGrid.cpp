/*
 * Presents an ordered list of symbol IDs as a Qt table of quotes, together with the column
 * metrics, captions and stored panel settings that go with it. Rows hold only IDs; cells look
 * their symbol up in the shared symbol model when asked, so DayQuote merely signals a repaint. The
 * ID list and its reverse map must change together, between Qt's begin and end calls. Refresh
 * counts down one integer per symbol, and that integer decides whether the status glyph is drawn.
 * Load and Save tie the list to the QGrid section of the settings.
 */
#include "shell/mn_QuoteGrid.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "shell/mn_GridTools.h"

#include <QSet>
#include <cstdlib>

namespace {

const QString kQGrid = QStringLiteral("QGrid");

bool closing()
{
    return HasAppContext() && AppContext().AppClosing;
}

QString timeText(TDateTime dt)
{
    // A zero or invalid time gives a blank cell; otherwise each part is padded to two digits, as
    // in 09:05:03.
    if (dt == 0 || !IsValidDateTime(dt))
        return QString();
    const TDecodedDateTime d = DecodeDateTime(dt);
    return QStringLiteral("%1:%2:%3")
        .arg(d.hour, 2, 10, QChar(u'0'))
        .arg(d.minute, 2, 10, QChar(u'0'))
        .arg(d.second, 2, 10, QChar(u'0'));
}

} // namespace

TQuoteGlyph QuoteGlyph(const TSymbolBasic& symbol, int counter)
{
    if (counter < 1)
        return TQuoteGlyph::None;
    // A last bid of 0 means there is nothing to compare with, so a first bid of 1.12 gives
    // Unchanged, not Rising. After 1.10 the same bid gives Rising.
    if (symbol.DayLastBid != 0 && symbol.DayLastBid < symbol.DayBid)
        return TQuoteGlyph::Rising;
    if (symbol.DayLastBid > symbol.DayBid)
        return TQuoteGlyph::Falling;
    return TQuoteGlyph::Unchanged;
}

int QuoteGridDrawThreshold(int column)
{
    switch (column) {
    case qgcSymbol:
        return 0;
    case qgcStatus:
        return 4;
    default:
        return 3;
    }
}

int FlyGridFitWidth(int column, int textWidth)
{
    // Adds a margin that depends on the column: a 40 wide text needs 44 for Bid and 46 for Time.
    // Status ignores the text, and columns without a case, Source among them, return 0.
    switch (column) {
    case qgcSymbol:
        return textWidth + 2;
    case qgcStatus:
        return 12;
    case qgcBid:
    case qgcAsk:
    case qgcOpen:
    case qgcHigh:
    case qgcLow:
        return textWidth + 4;
    case qgcTime:
        return textWidth + 6;
    default:
        return 0;
    }
}

int FlyQuoteGlyphTop(int rowHeight, TQuoteGlyph glyph)
{
    // Centres a height of 10 in the row, with integer division. A row of 17 gives 3, and 4 for a
    // rising or falling glyph.
    const int top = (rowHeight - 10) / 2;
    return glyph == TQuoteGlyph::Rising || glyph == TQuoteGlyph::Falling ? top + 1 : top;
}

int FlyHeaderHeight(int fontPixelHeight)
{
    // The sign of the font height is ignored: 11 and -11 both give 16.
    return std::abs(fontPixelHeight) + 5;
}

bool FlyHeaderCaptionShown(int column, int width)
{
    // Relies on the order of the column constants: those before qgcBid keep their caption at any
    // width, the others need at least 4.
    return column < qgcBid || width > 3;
}

QString QuoteGridHeader(int column, int lang)
{
    // Any language number other than 1 gives the Russian captions.
    const bool en = lang == 1;
    switch (column) {
    case qgcSymbol:
        return en ? QStringLiteral("Symbol") : QStringLiteral("Символ");
    case qgcStatus:
        return QStringLiteral("S");
    case qgcBid:
        return QStringLiteral("Bid");
    case qgcAsk:
        return QStringLiteral("Ask");
    case qgcOpen:
        return QStringLiteral("Open");
    case qgcHigh:
        return QStringLiteral("High");
    case qgcLow:
        return QStringLiteral("Low");
    case qgcTime:
        return en ? QStringLiteral("Time") : QStringLiteral("Время");
    case qgcSource:
        return en ? QStringLiteral("Source") : QStringLiteral("Источник");
    default:
        return QString();
    }
}

std::vector<QString> QuoteGridChooserCaptions()
{
    return {QStringLiteral("Символ"), QStringLiteral("Статус"), QStringLiteral("Bid"), QStringLiteral("Ask"),
        QStringLiteral("Open"), QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("Время")};
}

bool QuoteGridAllowed(const TIniFile& ini)
{
    return ReadMainBool(ini, QStringLiteral("BetaMode"));
}

bool QuoteGridShown(const TIniFile& ini)
{
    // BetaMode comes first: a stored Show has no effect without it. With it, a missing Show counts
    // as shown.
    return QuoteGridAllowed(ini) && ini.ReadBool(kQGrid, QStringLiteral("Show"), true);
}

int QuoteGridPanelWidth(const TIniFile& ini)
{
    // Read as 64 bits and clamped before the narrowing, so a huge stored number ends at the
    // maximum instead of wrapping. A missing width gives 400 and a stored 5 gives 20.
    const int64_t w = ini.ReadInt64(kQGrid, QStringLiteral("Width"), 400);
    return int(std::clamp<int64_t>(w, 20, MaxQuoteGridPanelWidth));
}

void SaveQuoteGridPanel(TIniFile& ini, bool show, int width)
{
    try {
        TIniBatch batch(ini);
        ini.WriteBool(kQGrid, QStringLiteral("Show"), show);
        // Stored as given; the limits are applied when QuoteGridPanelWidth reads it back.
        ini.WriteInteger(kQGrid, QStringLiteral("Width"), width);
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Save: ") + whatText(e));
    }
}

// The counter is a pointer to a member of TSymbolBasic, so models given different members count
// down independently over the same symbols.
TQuoteGridModel::TQuoteGridModel(TSymbolModel& symbols, int TSymbolBasic::*counter, QObject* parent)
    : QAbstractTableModel(parent)
    , symbols_(symbols)
    , counter_(counter)
{
}

// ---- The list ----

TSymbolBasic* TQuoteGridModel::SymbolAt(int row) const
{
    // Null covers both the blank row of an empty grid and an ID the symbol model no longer knows,
    // so callers must test the result.
    if (row < 0 || row >= Count())
        return nullptr;
    return symbols_.SymbolByID(ids_[size_t(row)]);
}

int TQuoteGridModel::RowOf(int symbolID) const
{
    return rowOf_.value(symbolID, -1);
}

void TQuoteGridModel::rebuildIndex()
{
    // Must follow every change of ids_, because RowOf and SymbolChoices consult only this map.
    rowOf_.clear();
    // Walked backwards, so the first row of an ID is the one kept.
    for (size_t i = ids_.size(); i-- > 0;)
        rowOf_.insert(ids_[i], int(i));
}

void TQuoteGridModel::resetRows(std::vector<int> ids)
{
    beginResetModel();
    ids_ = std::move(ids);
    rebuildIndex();
    endResetModel();
}

void TQuoteGridModel::SetRowIDs(const std::vector<int>& ids)
{
    std::vector<int> rows;
    QSet<int> seen;
    for (int id : ids) {
        // Repeated and unknown IDs are dropped and the first occurrence keeps its place: 3, 9, 3
        // with 9 unknown leaves just 3.
        if (seen.contains(id) || !symbols_.SymbolByID(id))
            continue;
        seen.insert(id);
        rows.push_back(id);
    }
    resetRows(std::move(rows));
}

// ---- Settings ----

void TQuoteGridModel::Load(TIniFile& ini)
{
    try {
        // The first load stores the IDs of the whole symbol list and sets the flag; the block
        // below then reads them back like any stored list. Because of the flag, a grid the user
        // has emptied later stays empty. The separate try lets the stored list load even if this
        // step fails.
        if (!ini.ReadBool(kQGrid, QStringLiteral("FirstInit"), false)) {
            std::vector<int> all;
            for (const auto& s : symbols_.SymbolList())
                all.push_back(s->ID);
            TIniBatch batch(ini);
            ini.WriteBool(kQGrid, QStringLiteral("FirstInit"), true);
            WriteIDList(ini, kQGrid, all);
            batch.Commit();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Load: ") + whatText(e));
    }
    try {
        std::vector<int> rows;
        QSet<int> seen;
        int dropped = 0;
        for (int id : ReadIDList(ini, kQGrid)) {
            if (seen.contains(id) || !symbols_.SymbolByID(id)) {
                ++dropped;
                continue;
            }
            seen.insert(id);
            rows.push_back(id);
        }
        if (dropped > 0)
            LogInfo(
                TrShown(QStringLiteral("QGrid.Load: %1 [QGrid]: пропущено неизвестных или повторных ID символов: %2"))
                    .arg(ini.FileName())
                    .arg(dropped));
        // The rows are themselves IDs, hence the identity function. Sorting happens before the
        // reset, so views see one change with the final order.
        IDOrder(rows, QStringLiteral("QGridSort"), ini, [](int id) { return id; });
        resetRows(std::move(rows));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Load: ") + whatText(e));
    }
}

void TQuoteGridModel::Save(TIniFile& ini) const
{
    try {
        WriteIDList(ini, kQGrid, ids_);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QGrid.Save: ") + whatText(e));
    }
}

// ---- Commands ----

bool TQuoteGridModel::CanMoveRow(int from, int to) const
{
    return from >= 0 && from < Count() && to >= 0 && to < Count() && from != to;
}

bool TQuoteGridModel::MoveRow(int from, int to)
{
    if (!CanMoveRow(from, to))
        return false;
    // Qt names the row before which the moved row lands, counted before the move.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    // The target is the row's final position, counted after the removal. Moving 1 to 3 announces 4
    // to Qt, then erases at 1 and inserts at 3; moving 3 to 1 announces 1.
    const int id = ids_[size_t(from)];
    ids_.erase(ids_.begin() + from);
    ids_.insert(ids_.begin() + to, id);
    rebuildIndex();
    endMoveRows();
    return true;
}

bool TQuoteGridModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
    const QModelIndex& destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1)
        return false;
    // destinationChild counts before the move: a row moved down lands one above it.
    const int to = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    // With source row 1, a destination of 4 becomes 3. Destinations 1 and 2 both become 1, which
    // MoveRow refuses as no move.
    return MoveRow(sourceRow, to);
}

bool TQuoteGridModel::DeleteRow(int row)
{
    if (row < 0 || row >= Count())
        return false;
    // An empty list still reports one row, so announcing a removal here would contradict rowCount;
    // a reset is used instead.
    if (Count() == 1) {
        // The blank row takes the place of the last one.
        resetRows({});
        return true;
    }
    beginRemoveRows(QModelIndex(), row, row);
    ids_.erase(ids_.begin() + row);
    rebuildIndex();
    endRemoveRows();
    return true;
}

std::vector<TSymbolChoice> TQuoteGridModel::SymbolChoices() const
{
    std::vector<TSymbolChoice> out;
    for (const auto& s : symbols_.SymbolList()) {
        if (s->Deleted())
            continue;
        out.push_back({s->ID, s->Name(), rowOf_.contains(s->ID)});
    }
    return out;
}

void TQuoteGridModel::ApplySymbolChoices(const std::vector<TSymbolChoice>& choices)
{
    // Works on a copy, keeping the order of the remaining rows and adding new ones at the end.
    // Rows 1, 2, 3 with 2 unchecked and 5 checked become 1, 3, 5; IDs absent from the choices
    // stay.
    std::vector<int> rows = ids_;
    QSet<int> present(rows.begin(), rows.end());
    for (const TSymbolChoice& c : choices) {
        if (c.Checked && !present.contains(c.ID) && symbols_.SymbolByID(c.ID)) {
            rows.push_back(c.ID);
            // The set is kept in step with the rows, so a repeated choice cannot add an ID twice
            // or make the erase below search for one already gone.
            present.insert(c.ID);
        } else if (!c.Checked && present.contains(c.ID)) {
            rows.erase(std::find(rows.begin(), rows.end(), c.ID));
            present.remove(c.ID);
        }
    }
    // Without a change there is no reset, which would cost the views their selection.
    if (rows != ids_)
        resetRows(std::move(rows));
}

// ---- Hooks ----

void TQuoteGridModel::DayQuote(int symbolID)
{
    if (closing() || ids_.empty())
        return;
    try {
        // A quote for a symbol outside the grid gives -1 and is ignored.
        const int row = RowOf(symbolID);
        if (row >= 0)
            Q_EMIT dataChanged(index(row, 0), index(row, QuoteGridColumnCount - 1));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("otOnDayQuote_InvalidateRow: ") + whatText(e));
    }
}

void TQuoteGridModel::Refresh()
{
    if (closing() || ids_.empty())
        return;
    try {
        // A counter at 0 repaints its cell (the glyph goes); any other is counted down, and its
        // glyph stays drawn until the pass that finds it at 0. Runs of cells at 0 repaint
        // together; a cell still counting is never repainted by the pass.
        int first = -1;
        // Signals the open run up to the given row and closes it; with no run open it does
        // nothing.
        auto flush = [this, &first](int last) {
            if (first >= 0)
                Q_EMIT dataChanged(index(first, qgcStatus), index(last, qgcStatus));
            first = -1;
        };
        for (size_t i = 0; i < ids_.size(); ++i) {
            TSymbolBasic* s = symbols_.SymbolByID(ids_[i]);
            int* counter = s ? &(s->*counter_) : nullptr;
            // Counters 0, 0, 2, 0 signal rows 0 and 1 together, lower row 2 to 1 without a
            // repaint, and signal row 3 by itself.
            if (counter && *counter > 0) {
                --*counter;
                flush(int(i) - 1);
                continue;
            }
            // A row whose symbol is gone has no counter; it ends the run and is not repainted.
            if (!counter) {
                flush(int(i) - 1);
                continue;
            }
            if (first < 0)
                first = int(i);
        }
        // Closes a run that reaches the last row.
        flush(int(ids_.size()) - 1);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("otOnTimer_InvalidateCell: ") + whatText(e));
    }
}

void TQuoteGridModel::RepaintAll()
{
    if (closing() || ids_.empty())
        return;
    Q_EMIT dataChanged(index(0, 0), index(Count() - 1, QuoteGridColumnCount - 1));
}

void TQuoteGridModel::SymbolDeleted(int symbolID)
{
    if (closing() || ids_.empty())
        return;
    try {
        // Found through the ID map, so this works whether or not the symbol model still holds the
        // symbol.
        const int row = RowOf(symbolID);
        if (row >= 0)
            DeleteRow(row);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("otSymAfterDel_DelSym: ") + whatText(e));
    }
}

// ---- QAbstractTableModel ----

int TQuoteGridModel::rowCount(const QModelIndex& parent) const
{
    // An empty list shows one blank row, so rowCount and Count differ there, and code that indexes
    // ids_ must check against Count.
    return parent.isValid() ? 0 : std::max(1, Count());
}

int TQuoteGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : QuoteGridColumnCount;
}

QString TQuoteGridModel::CellText(int row, int column) const
{
    const TSymbolBasic* s = SymbolAt(row);
    if (!s)
        return QString();
    const int d = s->Decimals();
    // Status has no text and falls to the default; its content comes through GlyphRole. Prices use
    // the symbol's own number of decimals.
    switch (column) {
    case qgcSymbol:
        return s->Name();
    case qgcBid:
        return f2s(d, s->DayBid);
    case qgcAsk:
        return f2s(d, s->DayAsk);
    case qgcOpen:
        return f2s(d, s->DayO);
    case qgcHigh:
        return f2s(d, s->DayH);
    case qgcLow:
        return f2s(d, s->DayL);
    case qgcTime:
        return timeText(s->DayDT);
    case qgcSource:
        return s->DaySource;
    default:
        return QString();
    }
}

QVariant TQuoteGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, column);
    case Qt::TextAlignmentRole:
        switch (column) {
        case qgcSymbol:
        case qgcSource:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case qgcStatus:
        case qgcTime:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        default:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
    case GlyphRole: {
        // Other columns and rows without a symbol report None, so a delegate can ask for this role
        // on any cell.
        const TSymbolBasic* s = column == qgcStatus ? SymbolAt(row) : nullptr;
        return int(s ? QuoteGlyph(*s, s->*counter_) : TQuoteGlyph::None);
    }
    case SymbolIDRole:
        // The blank row answers 0 in place of an ID.
        return row < Count() ? ids_[size_t(row)] : 0;
    default:
        return QVariant();
    }
}

QVariant TQuoteGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= QuoteGridColumnCount)
        return QVariant();
    // The test is for null, not empty, so an empty but non-null StatusHeader blanks the caption.
    // Without a context the language falls back to 0, which gives Russian.
    if (role == Qt::DisplayRole)
        return section == qgcStatus && !StatusHeader.isNull()
            ? StatusHeader
            : QuoteGridHeader(section, HasAppContext() ? AppContext().ProgramLang : 0);
    if (role == Qt::TextAlignmentRole)
        return int((section == qgcSource ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TQuoteGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The blank row can be selected but neither dragged nor dropped on, as it stands for no entry
    // in ids_.
    if (index.row() < Count())
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}
