#pragma once
// What the floating quote window decides without a screen: its settings in Marrowind.ini
// ([Fly], [QGridFly]), the list of its symbols (FlyList, kept as symbol IDs), the
// transparency items and opacity values, and the size rules that fit the window to its grid
// and chart.
#include <QString>
#include <vector>

class TIniFile;
class TSymbolModel;

/// [Fly] settings with their defaults.
struct TFlySettings {
    /// Read at start; written only by the main window's toggle (Save leaves it alone).
    bool FlyShow = true;
    /// The chart window in minutes (DefWin).
    int Win = 5;
    /// The placement keys exist (written on the first creation).
    bool FlyChart = false;
    int Left = 0, Top = 0, Width = 322;
    bool Chart = true;
    int CHeight = 150;
    int CTop = 0;
    bool Time = true;
    /// The grid's header row is hidden.
    bool GridHeader = true;
    bool HotKey = true;
    /// Opacity 0..255 (255 opaque).
    int Transparent = 255;
    bool TransparentBC = false;

    /// Reads [Fly]; the current placement is the default of Left, Top, Width, CHeight and CTop.
    static TFlySettings Load(const TIniFile& ini, const TFlySettings& current);
    /// Writes every key but FlyShow in one file write; throws EIniFileException when it cannot be written.
    void Save(TIniFile& ini) const;
};

/// The symbols of [QGridFly] (Count, then "0".."Count-1" = symbol IDs) that still exist and are
/// not deleted, each once, ordered by [QGridSortFly]. actSymRow gets the 1-based row of
/// [QGridFly] ActSym (0 when it is not in the list). A damaged Count is bounded by the keys
/// the section really has.
std::vector<int> LoadFlyList(const TIniFile& ini, const TSymbolModel& symbols, int* actSymRow = nullptr);
/// Writes [QGridFly] Count, the IDs and ActSym in one file write (stale row keys removed).
void SaveFlyList(TIniFile& ini, const std::vector<int>& ids, int actSym);

/// The percentages of the transparency menu, in menu order.
const std::vector<int>& FlyTransparencyItems();
/// The opacity a percentage item writes: 255 - round(t * 2.55), halves to even (50 % gives 127).
int FlyAlphaForPercent(int percent);
/// The item checked for an opacity: the one with |round(alpha / 2.55) - 100 + t| < 2 (halves to
/// even); -1 when none matches (the caller then checks 0 % and writes 255).
int FlyCheckedPercent(int alpha);

/// The window's size rules.
struct TFlyGeometryInput {
    int HeaderHeight = 0;
    int RowHeight = 17;
    /// Rows of the grid including the header row (count + 1, 2 when the list is empty).
    int RowCount = 2;
    int ColumnWidthSum = 0;
    int ScreenWidth = 1920;
    int ScreenHeight = 1080;
    bool ChartShown = true;
    int ChartHeight = 150;
};
/// The grid's needed height and width (QMinH, QMinW).
struct TFlyMinSize {
    int Height = 0;
    int Width = 0;
};
TFlyMinSize FlyMinSize(const TFlyGeometryInput& in);
/// CheckForm: the heights of the window, grid and chart that fit grid and chart.
struct TFlyHeights {
    int Window = 0;
    int Grid = 0;
    int Chart = 0;
};
TFlyHeights FlyCheckForm(const TFlyGeometryInput& in);
/// FormCanResize: the size a user's resize may reach.
struct TFlySize {
    int Width = 0;
    int Height = 0;
};
TFlySize FlyCanResize(const TFlyGeometryInput& in, TFlySize wanted);
