#pragma once
// Routines shared by the program's grids (the main quote grid, the services grid and the
// floating window's grid): column widths kept in Marrowind.ini under "<name>-grid", the last
// column stretched to fill the grid, the column chooser, and ID lists kept as Count and keys
// "0".."Count-1" of a section. The widths are plain vectors: the windows apply them to their
// views, so everything here runs without a screen.
#include <QString>
#include <vector>

class TIniFile;

/// The largest column width taken from the settings file; a larger or negative value (a hand
/// edit) keeps the column's current width.
constexpr int MaxGridColumnWidth = 10000;

/// Writes every width to [name + "-grid"] keys "0".."n-1" in one file write. Raises on a failed
/// write (the calling handler logs it).
void SaveGridColumns(const QString& name, const std::vector<int>& widths, TIniFile& ini);
/// Sets each width from [name + "-grid"] key i, the current width being the default. A value
/// out of 0..MaxGridColumnWidth is logged naming the file, section and key and not taken.
void LoadGridColumns(const QString& name, std::vector<int>& widths, const TIniFile& ini);

/// The last column's width once it fills a grid of gridWidth pixels: gridWidth minus the sum
/// of the other widths, at least 3. The widths are left alone (false) while the program closes,
/// with 2 columns or fewer, or when the other columns already fill the grid.
bool FitLastColumn(std::vector<int>& widths, int gridWidth);

/// One entry of the column chooser.
struct TColumnChoice {
    QString Caption;
    bool Checked = false;
};
/// The chooser's entries for the first captions.size() columns: checked when the column is shown
/// (its width is not 0).
std::vector<TColumnChoice> GridColumnChoices(const std::vector<int>& widths, const std::vector<QString>& captions);
/// Applies the chooser's answer: a column unchecked while shown keeps its width in [name] "i"
/// and gets width 0; a column checked while hidden takes [name] "i" (default 60, a stored value
/// out of 1..MaxGridColumnWidth gives 60 too). At least one entry stays checked: an answer with
/// none checked changes nothing (false). Then the widths are saved under name (SaveGridColumns).
/// Raises on a failed write.
bool ApplyGridColumnChoices(
    std::vector<int>& widths, const std::vector<TColumnChoice>& choices, const QString& name, TIniFile& ini);

/// The IDs of an ID list: the values of keys "0".."Count-1" of the section in key order
/// (missing keys and keys that are no number are left out). The work is bounded by the
/// section's own lines, whatever Count says; a negative Count gives no IDs and a log line.
std::vector<int> ReadIDList(const TIniFile& ini, const QString& section);
/// Writes Count and the keys "0".."n-1" in one file write and removes numbered keys left over
/// from a longer list. Raises on a failed write.
void WriteIDList(TIniFile& ini, const QString& section, const std::vector<int>& ids);
