/*
 * Builds check lists of symbols, applies menu presets to them and reads the ticks back as IDs.
 * SymbolCheckList or ExportSymbolCheckList makes the list from the program's symbols,
 * PopSelectSymbols changes its ticks by menu row, and CheckedIDs returns the result. The preset
 * table, the captions and the item names are parallel lists joined only by row number, so a row
 * must be added or moved in all three.
 */
#include "qbase/sr_SymbolPresets.h"

#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_Symbols.h"

#include <set>

namespace {

struct TPreset {
    int Count;
    // Count gives the number of texts in use, at most seven; -1, 0 and -2 are commands without
    // texts.
    const char* Texts[7];
};

const TPreset Presets[SymbolPresetCount] = {
    {-1, {}},
    {0, {}},
    {-2, {}},
    {7, {"EURUSD", "GBPUSD", "USDCHF", "USDJPY", "USDCAD", "AUDUSD", "NZDUSD"}},
    {2, {"XAU", "XAG"}},
    {1, {"EUR"}},
    {1, {"GBP"}},
    {1, {"JPY"}},
    {1, {"CHF"}},
    {1, {"CAD"}},
    {1, {"AUD"}},
    {1, {"NZD"}},
};

} // namespace

QStringList SymbolPresetCaptions()
{
    return {QStringLiteral("Выбрать все"), QStringLiteral("Cнять выделение"), QStringLiteral("-"),
        QStringLiteral("Выделить основные валюты"), QStringLiteral("Выделить металлы"),
        QStringLiteral("Выделить кроссы EUR"), QStringLiteral("Выделить кроссы GBP"),
        QStringLiteral("Выделить кроссы JPY"), QStringLiteral("Выделить кроссы CHF"),
        QStringLiteral("Выделить кроссы CAD"), QStringLiteral("Выделить кроссы AUD"),
        QStringLiteral("Выделить кроссы NZD")};
}

QStringList SymbolPresetItemNames()
{
    return {QStringLiteral("mnuSelectAll"), QStringLiteral("mnuDeselectAll"), QStringLiteral("mnuSeparator"),
        QStringLiteral("mnuSelectBase"), QStringLiteral("mnuSelectMetals"), QStringLiteral("mnuSelectEUR"),
        QStringLiteral("mnuSelectGBP"), QStringLiteral("mnuSelectJPY"), QStringLiteral("mnuSelectCHF"),
        QStringLiteral("mnuSelectCAD"), QStringLiteral("mnuSelectAUD"), QStringLiteral("mnuSelectNZD")};
}

bool SymbolPresetVisible(int row, bool noSymbols)
{
    // Rows 0 and 1 need no symbol names, so they also suit a list of other things.
    return row >= 0 && row < SymbolPresetCount && (!noSymbols || row < 2);
}

void PopSelectSymbols(TCheckList& List, int presetRow, int Kind)
{
    if (presetRow < 0 || presetRow >= SymbolPresetCount)
        return;
    const TPreset& p = Presets[presetRow];
    for (TCheckItem& item : List) {
        if (p.Count == -1) {
            item.Checked = true;
        } else if (p.Count == 0) {
            item.Checked = false;
        } else if (p.Count > 0) {
            QString text;
            // With another Kind, or an item without a symbol, the text stays empty and the item is
            // passed over.
            if (Kind == 1) {
                if (const TSymbolBasic* s = item.SymbolID > 0 ? SymbolByID(item.SymbolID) : nullptr)
                    text = s->DMName;
            }
            if (text.isEmpty())
                continue;
            for (int i = 0; i < p.Count && i < 7; ++i) {
                // The text may stand anywhere in the name: JPY matches both USDJPY and EURJPY.
                // Matches only add ticks, so presets applied in turn add up.
                if (text.contains(QLatin1String(p.Texts[i]), Qt::CaseSensitive)) {
                    item.Checked = true;
                    break;
                }
            }
        }
    }
}

bool AnyChecked(const TCheckList& List)
{
    for (const TCheckItem& i : List)
        if (i.Checked)
            return true;
    return false;
}

TCheckList SymbolCheckList(const std::vector<int>& checked)
{
    const std::set<int> on(checked.begin(), checked.end());
    TCheckList out;
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (!s || s->Deleted())
            continue;
        // IDs in checked that match no listed symbol are dropped without notice.
        out.push_back(TCheckItem{s->Name(), s->ID, on.count(s->ID) > 0});
    }
    return out;
}

TCheckList ExportSymbolCheckList(const QString& symbolList)
{
    TCheckList out;
    std::set<int> added;
    const auto& list = AppContext().Symbols().SymbolList();
    auto add = [&](const TSymbolBasic& s) {
        added.insert(s.ID);
        // The commas on both sides keep ID 2 from matching inside ",12,". The text must therefore
        // begin and end with a comma: in "5,12," ID 5 is not found.
        out.push_back(TCheckItem{s.Name(), s.ID, symbolList.contains(QStringLiteral(",%1,").arg(s.ID))});
    };
    for (int row = 0; row < BuiltinSymbolCount; ++row) {
        const QString shortName = QString::fromUtf8(BuiltinSymbols[row].ShortName);
        for (const auto& s : list) {
            // There is no break after a match, so several symbols with the same built-in name all
            // come here; the set keeps the second pass from adding them again.
            if (s && !s->Deleted() && !added.count(s->ID) && s->UpperName() == shortName)
                add(*s);
        }
    }
    for (const auto& s : list) {
        if (s && !s->Deleted() && !added.count(s->ID))
            add(*s);
    }
    return out;
}

std::vector<int> CheckedIDs(const TCheckList& List)
{
    std::vector<int> ids;
    for (const TCheckItem& i : List)
        if (i.Checked)
            ids.push_back(i.SymbolID);
    // A ticked row that stands for no symbol returns its ID 0 as well.
    return ids;
}
