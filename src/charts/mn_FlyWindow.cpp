/*
 * Reads and writes the quote window's settings and symbol list through the ini file, and computes
 * its opacity and size from plain numbers. Loading bounds the numeric values that have limits and
 * drops list entries that no longer fit the symbol model; saving groups its writes into a batch.
 * The size functions share one minimum grid size, so fitting the window and limiting a user's
 * resize agree on the same heights.
 */
#include "charts/mn_FlyWindow.h"

#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"

#include <QSet>
#include <algorithm>

namespace {

const QString kFly = QStringLiteral("Fly");
const QString kList = QStringLiteral("QGridFly");

/// a / b rounded to the nearest whole number, halves to even (a >= 0, b > 0).
int divHalfEven(int a, int b)
{
    const int q = a / b;
    const int r = a % b;
    if (2 * r > b || (2 * r == b && (q % 2) != 0))
        return q + 1;
    return q;
}

} // namespace

TFlySettings TFlySettings::Load(const TIniFile& ini, const TFlySettings& current)
{
    TFlySettings s = current;
    s.FlyShow = ini.ReadBool(kFly, QStringLiteral("FlyShow"), true);
    // Out-of-range values are pulled to the nearest limit instead of being replaced by the
    // default: a Win of 0 becomes 1. Left, Top and CTop are taken as they are.
    s.Win = std::clamp(ini.ReadInteger(kFly, QStringLiteral("Win"), 5), 1, 7200);
    s.FlyChart = ini.ReadBool(kFly, QStringLiteral("FlyChart"), false);
    s.Left = ini.ReadInteger(kFly, QStringLiteral("Left"), current.Left);
    s.Top = ini.ReadInteger(kFly, QStringLiteral("Top"), current.Top);
    s.Width = std::clamp(ini.ReadInteger(kFly, QStringLiteral("Width"), current.Width), 10, 20000);
    s.Chart = ini.ReadBool(kFly, QStringLiteral("Chart"), true);
    s.CHeight = std::clamp(ini.ReadInteger(kFly, QStringLiteral("CHeight"), current.CHeight), 30, 20000);
    s.CTop = ini.ReadInteger(kFly, QStringLiteral("CTop"), current.CTop);
    s.Time = ini.ReadBool(kFly, QStringLiteral("Time"), true);
    s.GridHeader = ini.ReadBool(kFly, QStringLiteral("GridHeader"), true);
    s.HotKey = ini.ReadBool(kFly, QStringLiteral("HotKey"), true);
    s.Transparent = std::clamp(ini.ReadInteger(kFly, QStringLiteral("Transparent"), 255), 0, 255);
    s.TransparentBC = ini.ReadBool(kFly, QStringLiteral("TransparentBC"), false);
    return s;
}

void TFlySettings::Save(TIniFile& ini) const
{
    // FlyShow is the main window's: it writes it whenever it switches the window on or off, so
    // a save of the window's own settings never brings back a stale value.
    TIniBatch batch(ini);
    ini.WriteInteger(kFly, QStringLiteral("Win"), Win);
    ini.WriteBool(kFly, QStringLiteral("FlyChart"), FlyChart);
    ini.WriteInteger(kFly, QStringLiteral("Left"), Left);
    ini.WriteInteger(kFly, QStringLiteral("Top"), Top);
    ini.WriteInteger(kFly, QStringLiteral("Width"), Width);
    ini.WriteBool(kFly, QStringLiteral("Chart"), Chart);
    ini.WriteInteger(kFly, QStringLiteral("CHeight"), CHeight);
    ini.WriteInteger(kFly, QStringLiteral("CTop"), CTop);
    ini.WriteBool(kFly, QStringLiteral("Time"), Time);
    ini.WriteBool(kFly, QStringLiteral("GridHeader"), GridHeader);
    ini.WriteBool(kFly, QStringLiteral("HotKey"), HotKey);
    ini.WriteInteger(kFly, QStringLiteral("Transparent"), Transparent);
    ini.WriteBool(kFly, QStringLiteral("TransparentBC"), TransparentBC);
    batch.Commit();
}

std::vector<int> LoadFlyList(const TIniFile& ini, const TSymbolModel& symbols, int* actSymRow)
{
    std::vector<int> ids;
    // Set before anything can throw, so the caller gets 0 on a failure too.
    if (actSymRow)
        *actSymRow = 0;
    try {
        // A damaged Count never makes the loop longer than the keys the section has.
        const int keys = int(ini.ReadSection(kList).size());
        const int count = std::clamp(ini.ReadInteger(kList, QStringLiteral("Count"), 0), 0, keys);
        QSet<int> seen;
        for (int i = 0; i < count; ++i) {
            const int id = ini.ReadInteger(kList, QString::number(i), 0);
            const TSymbolBasic* s = symbols.SymbolByID(id);
            // Unknown, deleted and repeated IDs are skipped, so the result can be shorter than
            // Count.
            if (!s || s->Deleted() || seen.contains(id))
                continue;
            seen.insert(id);
            ids.push_back(id);
        }
        IDOrder(ids, QStringLiteral("QGridSortFly"), ini, [](int id) { return id; });
        // Looked up after IDOrder, because the row depends on the final order: with IDs 7, 3, 9
        // and ActSym 9 the row is 3.
        const int act = ini.ReadInteger(kList, QStringLiteral("ActSym"), 0);
        if (actSymRow && act != 0) {
            const auto it = std::find(ids.begin(), ids.end(), act);
            if (it != ids.end())
                *actSymRow = int(it - ids.begin()) + 1;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.Create: ") + whatText(e));
    }
    return ids;
}

void SaveFlyList(TIniFile& ini, const std::vector<int>& ids, int actSym)
{
    TIniBatch batch(ini);
    // The old count must be read before it is overwritten, since it tells which row keys are left
    // over. Going from 5 symbols to 3 deletes keys "3" and "4".
    const int old = ini.ReadInteger(kList, QStringLiteral("Count"), 0);
    ini.WriteInteger(kList, QStringLiteral("Count"), int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        ini.WriteInteger(kList, QString::number(i), ids[i]);
    // The bound of 100000 keys stops a damaged old Count from making this loop run for ages.
    for (int i = int(ids.size()); i < std::min(old, int(ids.size()) + 100000); ++i)
        ini.DeleteKey(kList, QString::number(i));
    ini.WriteInteger(kList, QStringLiteral("ActSym"), actSym);
    batch.Commit();
}

const std::vector<int>& FlyTransparencyItems()
{
    static const std::vector<int> items{80, 70, 60, 50, 40, 30, 20, 10, 0};
    return items;
}

int FlyAlphaForPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // 0 % gives 255 and 100 % gives 0. For 30 % the product 7650 is a tie at 76.5, rounds to the
    // even 76 and gives 179.
    return 255 - divHalfEven(percent * 255, 100);
}

int FlyCheckedPercent(int alpha)
{
    alpha = std::clamp(alpha, 0, 255);
    const int level = divHalfEven(alpha * 100, 255);
    for (int t : FlyTransparencyItems())
        if (std::abs(level - 100 + t) < 2)
            return t;
    return -1;
}

TFlyMinSize FlyMinSize(const TFlyGeometryInput& in)
{
    TFlyMinSize m;
    // The header row is part of RowCount but has its own height, hence the minus one. Header 20,
    // row height 17 and 6 rows give 20 + 85 + 3 = 108.
    m.Height = in.HeaderHeight + in.RowHeight * std::max(0, in.RowCount - 1) + 3;
    m.Width = std::min(in.ColumnWidthSum, in.ScreenWidth);
    return m;
}

TFlyHeights FlyCheckForm(const TFlyGeometryInput& in)
{
    const TFlyMinSize m = FlyMinSize(in);
    TFlyHeights h;
    // The inner max keeps the upper limit from dropping below 30, which std::clamp requires, when
    // a long grid leaves no room on the screen. A hidden chart takes no height.
    h.Chart = in.ChartShown ? std::clamp(in.ChartHeight, 30, std::max(30, in.ScreenHeight - m.Height - 3)) : 0;
    h.Grid = m.Height;
    h.Window = m.Height + h.Chart + 2;
    return h;
}

TFlySize FlyCanResize(const TFlyGeometryInput& in, TFlySize wanted)
{
    const TFlyMinSize m = FlyMinSize(in);
    TFlySize out = wanted;
    if (in.ChartShown)
        out.Height = std::clamp(wanted.Height, m.Height + 32, std::max(m.Height + 32, in.ScreenHeight));
    else
        out.Height = std::min(m.Height + 2, in.ScreenHeight - 2);
    out.Width = std::max({wanted.Width, m.Width, 40});
    return out;
}
