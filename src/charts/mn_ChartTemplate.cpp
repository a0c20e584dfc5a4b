/*
 * Applies preset looks to a chart and converts a look to template text and back, in memory and on
 * disk. Writing and parsing both go through the field table of mn_ChartEditor, so the two sides
 * agree on keys and value forms. Loading runs from the file through ParseChartTemplate into a
 * separate look, which replaces the caller's one only after the whole text has passed. Saving runs
 * from ChartTemplateText into a QSaveFile.
 */
#include "charts/mn_ChartTemplate.h"

#include "charts/mn_ChartEditor.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

const char* const ChartTemplateHeader = "Marrowind chart template 1";

// Sets only part of the look: font names, the chart line, the labels' colour and style, and the
// gradient's middle and direction stay as the caller had them.
void SetFlyChartBase(TChartLook& look)
{
    look.GridColor = 0xC0C0C0;
    look.GridVisible = true;
    look.BorderVisible = false;
    look.TitleBold = true;
    look.TitleColor = 0x000000;
    look.AxisColor = 0x000000;
    look.AxisFontSize = 7;
    // The gradients end in yellow and start in white; their visibility is kept.
    look.GradientEnd = 0xFFFF00;
    look.GradientStart = 0xFFFFFF;
}

void SetFlyChartBGColor(TChartLook& look, uint32_t color)
{
    // Bits above the low 24 are dropped: 0xFF80BFFF is stored as 0x80BFFF.
    look.Color = color & 0xFFFFFF;
    look.GradientVisible = false;
    look.GradientStart = look.GradientEnd = look.GradientMiddle = look.Color;
}

void SetFlyChartDefaultShort(TChartLook& look, uint32_t tooltipColor)
{
    SetFlyChartBGColor(look, tooltipColor);
    look.BorderVisible = false;
    // A size of 1 or less counts as not set and becomes 8; a size of 2 or more is kept.
    if (look.TitleFontSize <= 1)
        look.TitleFontSize = 8;
}

void SetFlyChartCustomShort(TChartLook& look)
{
    look.Color = 0xFFFFFF;
    look.GradientVisible = true;
    look.GradientStart = 0xA6FFD2;
    look.GradientEnd = 0x80BFFF;
    look.GradientMiddle = 0xFFFFFF;
    look.BorderVisible = false;
    if (look.TitleFontSize <= 1)
        look.TitleFontSize = 8;
}

void SetFlyChartDefault(TChartLook& look, uint32_t tooltipColor)
{
    // The base must come first: it writes its own gradient start and end, which the second call
    // then replaces with the background colour.
    SetFlyChartBase(look);
    SetFlyChartDefaultShort(look, tooltipColor);
}

void SetFlyChartCustom(TChartLook& look)
{
    // Same order for the same reason: run last, the base would put white and yellow over the
    // custom gradient's ends.
    SetFlyChartBase(look);
    SetFlyChartCustomShort(look);
}

void SetChartFont(TChartLook& look, const QString& family, int pointSize, bool bold, bool italic, uint32_t color)
{
    // A blank family keeps both current fonts. The cut to 64 matches the longest font name a
    // template field takes.
    if (!family.trimmed().isEmpty())
        look.AxisFont = look.TitleFont = family.trimmed().left(64);
    // A size of 0 or less falls back to the labels' size for the title too: with labels at 7, a
    // size of 0 gives 7 to both, while 100 is clamped to 72.
    look.AxisFontSize = look.TitleFontSize = std::clamp(pointSize > 0 ? pointSize : look.AxisFontSize, 1, 72);
    look.AxisBold = look.TitleBold = bold;
    look.AxisItalic = look.TitleItalic = italic;
    look.AxisFontColor = look.TitleColor = color & 0xFFFFFF;
}

QByteArray ChartTemplateText(const TChartLook& l)
{
    QStringList lines;
    lines << QString::fromLatin1(ChartTemplateHeader);
    for (const TChartLookField& f : ChartLookFields())
        lines << QLatin1String(f.Key) + QLatin1Char('=') + ChartLookFieldText(l, f);
    // The closing newline gives ParseChartTemplate an empty last line, which it skips.
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

std::optional<TChartLook> ParseChartTemplate(const QByteArray& text, QString* error)
{
    // Every refusal goes through here; the reason is dropped when the caller passed no error
    // string.
    auto fail = [&](const QString& why) -> std::optional<TChartLook> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (text.size() < ChartTemplateMinSize || text.size() > ChartTemplateMaxSize)
        return fail(QStringLiteral("size %1 outside %2..%3 bytes")
                        .arg(text.size())
                        .arg(ChartTemplateMinSize)
                        .arg(ChartTemplateMaxSize));
    const QString all = QString::fromUtf8(text);
    // fromUtf8 puts U+FFFD in place of bytes that are not valid UTF-8, so finding it, or a zero
    // character, refuses binary data.
    if (all.contains(QChar(0xFFFD)) || all.contains(QChar(0)))
        return fail(QStringLiteral("not a text file"));
    QStringList lines = all.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (lines.isEmpty() || lines.first() != QLatin1String(ChartTemplateHeader))
        return fail(QStringLiteral("line 1: not a chart template of this version"));
    // Parsing starts from the struct's defaults, not from the chart's current look: a key absent
    // from the text gets its default, and a key given twice ends with the later value.
    TChartLook look;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Covers both a line without "=" (-1) and one that starts with it (0). The first "="
        // splits the line, so a value may hold more of them.
        if (eq <= 0)
            return fail(QStringLiteral("line %1: no key").arg(i + 1));
        const QString key = line.left(eq).trimmed();
        const QString v = line.mid(eq + 1).trimmed();
        // Keys of later versions of this format are passed over.
        const TChartLookField* field = ChartLookField(key);
        if (field && !SetChartLookFieldText(look, *field, v))
            return fail(QStringLiteral("line %1: bad value for %2").arg(i + 1).arg(key.left(40)));
    }
    return look;
}

bool LoadChartFromFileCheck(TChartLook& look, const QString& fileName)
{
    try {
        if (fileName.isEmpty())
            return false;
        const QFileInfo info(fileName);
        if (!info.isFile())
            return false;
        if (info.size() < ChartTemplateMinSize || info.size() > ChartTemplateMaxSize) {
            // Refused without a word to the user: a debug line only.
            LogDebug(TrShown(QStringLiteral("LoadChartFromFileCheck: %1: размер %2 байт вне %3..%4"))
                         .arg(fileName)
                         .arg(info.size())
                         .arg(ChartTemplateMinSize)
                         .arg(ChartTemplateMaxSize));
            return false;
        }
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            LogError(QStringLiteral("LoadChartFromFileCheck: %1: %2").arg(fileName, f.errorString()));
            return false;
        }
        // One byte more than allowed is asked for: if the file has grown since the size check, the
        // text comes out too long and is refused by the parser instead of being cut off and
        // accepted.
        const QByteArray text = f.read(ChartTemplateMaxSize + 1);
        QString why;
        const auto parsed = ParseChartTemplate(text, &why);
        if (!parsed) {
            LogError(QStringLiteral("LoadChartFromFileCheck: %1: %2").arg(fileName, why));
            return false;
        }
        look = *parsed;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadChartFromFileCheck: ") + whatText(e));
    }
    return false;
}

bool SaveChartToFileCheck(const TChartLook& look, const QString& fileName)
{
    try {
        if (fileName.isEmpty())
            return false;
        const QString folder = QFileInfo(fileName).absolutePath();
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            // No save and no message to the user: a debug line only.
            LogDebug(TrShown(QStringLiteral("SaveChartToFileCheck: %1: папку не удалось создать")).arg(fileName));
            return false;
        }
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) {
            LogError(QStringLiteral("SaveChartToFileCheck: %1: %2").arg(fileName, f.errorString()));
            return false;
        }
        const QByteArray text = ChartTemplateText(look);
        // A short write skips commit, and without a commit QSaveFile does not replace the target
        // file.
        if (f.write(text) != text.size() || !f.commit()) {
            LogError(QStringLiteral("SaveChartToFileCheck: %1: %2").arg(fileName, f.errorString()));
            f.cancelWriting();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SaveChartToFileCheck: ") + whatText(e));
    }
    return false;
}

QString FlyChartDefaultFile(const QString& workDir)
{
    // Plain joining: "D:/Work/" gives "D:/Work/Chart/FlyChartDefault.mvc", while "D:/Work" would
    // give "D:/WorkChart/FlyChartDefault.mvc".
    return workDir + QStringLiteral("Chart/FlyChartDefault.mvc");
}

QString FlyChartCustomFile(const QString& workDir)
{
    return workDir + QStringLiteral("Chart/FlyChartCustom.mvc");
}

bool SaveFlyChartDefault(const TChartLook& look, const QString& workDir)
{
    return SaveChartToFileCheck(look, FlyChartDefaultFile(workDir));
}

QString ChartTemplateFileForTypedName(const QString& typed)
{
    // The name is tried as typed first because an apostrophe is legal in a file name; stripping at
    // once would miss an existing "it's.mvc".
    if (QFileInfo(typed).isFile())
        return typed;
    static const char16_t strip[]
        = {u'"', u'\u201A', u'\u201E', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'?', u'*', u'\''};
    QString name = typed;
    for (char16_t c : strip)
        name.remove(QChar(c));
    // The stripped name is not checked for existence, so the caller must be ready for a file that
    // is not there.
    return name;
}
