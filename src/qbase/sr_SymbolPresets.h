#pragma once
// The selection presets of the symbol check lists (the popup "Выбрать все", "Cнять выделение",
// "Выделить основные валюты", ...): a headless check list and PopSelectSymbols, which applies one
// preset to it. The windows (TfrmSelect, the export task dialog, the database window's delete
// page) keep a TCheckList beside their list widget, carry the preset row on each menu action and
// show the ticks back.
#include <QString>
#include <QStringList>
#include <vector>

/// One row of a check list: its text, the symbol ID it stands for (0 none) and its tick.
struct TCheckItem {
    QString Text;
    int SymbolID = 0;
    bool Checked = false;
};
using TCheckList = std::vector<TCheckItem>;

/// The presets in menu order (12 rows; row 2 is the separator).
constexpr int SymbolPresetCount = 12;
/// Menu captions as stored (row 1 begins with a Latin "C").
QStringList SymbolPresetCaptions();
/// Object names of the menu items ("mnuSelectAll", ...).
QStringList SymbolPresetItemNames();
/// Whether a preset row is visible in a menu made with noSymbols (only rows 0 and 1).
bool SymbolPresetVisible(int row, bool noSymbols);

/// Applies preset row presetRow to the list: -1 checks every item, 0 unchecks every item, the
/// separator changes nothing, the others check each item whose symbol's DMName (Kind 1; the
/// symbol looked up by ID, empty when it is gone) contains one of the preset's texts
/// (case-sensitive). Items that do not match keep their state. Rows out of range do nothing.
void PopSelectSymbols(TCheckList& List, int presetRow, int Kind = 1);
/// Whether at least one item is checked (OK of a MustChecked dialog).
bool AnyChecked(const TCheckList& List);

/// The symbols of the program's list that are not deleted, in list order, as a check list; ticked
/// when their ID is in checked.
TCheckList SymbolCheckList(const std::vector<int>& checked);
/// The same in the order of the export dialog: first the built-in table's symbols in its order,
/// then every other one in list order; ticked when "," + ID + "," is in symbolList.
TCheckList ExportSymbolCheckList(const QString& symbolList);
/// The IDs of the checked items, in list order.
std::vector<int> CheckedIDs(const TCheckList& List);
