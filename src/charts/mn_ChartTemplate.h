#pragma once
// The look of the floating window's chart and its template files (Chart/FlyChartDefault.mvc,
// Chart/FlyChartCustom.mvc and any file the user picks). A template is a small versioned text
// file of "key=value" lines; it never holds the lines' data. A file is read whole and checked
// before anything is applied: a file that is too small or too large, of another kind or with
// a bad value leaves the chart as it was. Saving writes beside the file and renames over it.
#include <QString>
#include <cstdint>
#include <optional>

/// Colours are 0xRRGGBB.
struct TChartLook {
    uint32_t Color = 0xFFFFFF;
    bool GradientVisible = false;
    uint32_t GradientStart = 0xFFFFFF;
    uint32_t GradientEnd = 0xFFFF00;
    uint32_t GradientMiddle = 0xFFFFFF;
    /// 0 top to bottom, 1 bottom to top, 2 left to right, 3 right to left.
    int GradientDirection = 0;
    bool BorderVisible = false;

    QString TitleFont = QStringLiteral("Tahoma");
    int TitleFontSize = 8;
    bool TitleBold = true;
    bool TitleItalic = false;
    uint32_t TitleColor = 0x000000;

    QString AxisFont = QStringLiteral("Tahoma");
    /// Label font size in points.
    int AxisFontSize = 7;
    bool AxisBold = false;
    bool AxisItalic = false;
    uint32_t AxisFontColor = 0x000000;
    uint32_t AxisColor = 0x000000;
    uint32_t GridColor = 0xC0C0C0;
    bool GridVisible = true;

    uint32_t LineColor = 0xFF0000;
    int LineWidth = 1;

    bool operator==(const TChartLook&) const = default;
};

/// The base look every chart starts from (white walls, silver dotted grid, black bold title).
void SetFlyChartBase(TChartLook& look);
/// The background colour, the gradient hidden and set to the same colour.
void SetFlyChartBGColor(TChartLook& look, uint32_t color);
/// Default colours: the background of tool tips (given by the caller), no border.
void SetFlyChartDefaultShort(TChartLook& look, uint32_t tooltipColor);
/// Custom colours: white with a green-to-blue gradient, no border.
void SetFlyChartCustomShort(TChartLook& look);
void SetFlyChartDefault(TChartLook& look, uint32_t tooltipColor);
void SetFlyChartCustom(TChartLook& look);
/// The font chosen for the chart: the axes' labels and the title both take its name (at most 64
/// characters), size (1..72 points; none keeps the labels' size), style and colour.
void SetChartFont(TChartLook& look, const QString& family, int pointSize, bool bold, bool italic, uint32_t color);

/// The template file's first line.
extern const char* const ChartTemplateHeader;
constexpr qint64 ChartTemplateMinSize = 15;
constexpr qint64 ChartTemplateMaxSize = 10 * 1024 * 1024;

/// The template text of a look.
QByteArray ChartTemplateText(const TChartLook& look);
/// Reads a template text; nullopt with the reason in error (naming the line) when it is not a
/// template of ours or holds a bad value.
std::optional<TChartLook> ParseChartTemplate(const QByteArray& text, QString* error = nullptr);

/// Loads a template file into look: false, with look untouched, for an empty name, a missing
/// file, a size outside 15 bytes..10 MB, or a file that does not parse (logged with its name).
bool LoadChartFromFileCheck(TChartLook& look, const QString& fileName);
/// Saves look as a template, creating the folder; false (logged) when it cannot be written, in
/// which case an existing file stays whole.
bool SaveChartToFileCheck(const TChartLook& look, const QString& fileName);

/// The fixed template files of a work folder (given with its trailing "/").
QString FlyChartDefaultFile(const QString& workDir);
QString FlyChartCustomFile(const QString& workDir);
/// Saves look as the work folder's default template (after the chart editor closes and after a
/// new background colour); false when it could not be written.
bool SaveFlyChartDefault(const TChartLook& look, const QString& workDir);
/// The file a typed template name stands for: the name itself when that file exists, else the
/// name without quotation marks, typographic quotes, apostrophes, question marks and asterisks.
QString ChartTemplateFileForTypedName(const QString& typed);
