#include "charts/mn_ChartTemplate.h"

#include "model/mn_FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

const char* const ChartTemplateHeader = "Marrowind chart template 1";

namespace {

QString colorText(uint32_t c)
{
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

bool parseColor(const QString& v, uint32_t& out)
{
    if (v.size() != 7 || !v.startsWith(QLatin1Char('#')))
        return false;
    bool ok = false;
    const uint value = v.mid(1).toUInt(&ok, 16);
    if (!ok)
        return false;
    out = value;
    return true;
}

bool parseBool(const QString& v, bool& out)
{
    if (v == QLatin1String("1") || v == QLatin1String("0")) {
        out = v == QLatin1String("1");
        return true;
    }
    return false;
}

bool parseInt(const QString& v, int lo, int hi, int& out)
{
    bool ok = false;
    const int value = v.toInt(&ok);
    if (!ok || value < lo || value > hi)
        return false;
    out = value;
    return true;
}

bool parseFontName(const QString& v, QString& out)
{
    if (v.isEmpty() || v.size() > 64)
        return false;
    for (QChar c : v)
        if (c.isNull() || c.category() == QChar::Other_Control)
            return false;
    out = v;
    return true;
}

} // namespace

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
    look.Color = color & 0xFFFFFF;
    look.GradientVisible = false;
    look.GradientStart = look.GradientEnd = look.GradientMiddle = look.Color;
}

void SetFlyChartDefaultShort(TChartLook& look, uint32_t tooltipColor)
{
    SetFlyChartBGColor(look, tooltipColor);
    look.BorderVisible = false;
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
    SetFlyChartBase(look);
    SetFlyChartDefaultShort(look, tooltipColor);
}

void SetFlyChartCustom(TChartLook& look)
{
    SetFlyChartBase(look);
    SetFlyChartCustomShort(look);
}

QByteArray ChartTemplateText(const TChartLook& l)
{
    QStringList lines;
    lines << QString::fromLatin1(ChartTemplateHeader);
    lines << QStringLiteral("Color=") + colorText(l.Color);
    lines << QStringLiteral("GradientVisible=%1").arg(l.GradientVisible ? 1 : 0);
    lines << QStringLiteral("GradientStart=") + colorText(l.GradientStart);
    lines << QStringLiteral("GradientEnd=") + colorText(l.GradientEnd);
    lines << QStringLiteral("GradientMiddle=") + colorText(l.GradientMiddle);
    lines << QStringLiteral("GradientDirection=%1").arg(l.GradientDirection);
    lines << QStringLiteral("BorderVisible=%1").arg(l.BorderVisible ? 1 : 0);
    lines << QStringLiteral("TitleFont=") + l.TitleFont;
    lines << QStringLiteral("TitleFontSize=%1").arg(l.TitleFontSize);
    lines << QStringLiteral("TitleBold=%1").arg(l.TitleBold ? 1 : 0);
    lines << QStringLiteral("TitleColor=") + colorText(l.TitleColor);
    lines << QStringLiteral("AxisFont=") + l.AxisFont;
    lines << QStringLiteral("AxisFontSize=%1").arg(l.AxisFontSize);
    lines << QStringLiteral("AxisFontColor=") + colorText(l.AxisFontColor);
    lines << QStringLiteral("AxisColor=") + colorText(l.AxisColor);
    lines << QStringLiteral("GridColor=") + colorText(l.GridColor);
    lines << QStringLiteral("GridVisible=%1").arg(l.GridVisible ? 1 : 0);
    lines << QStringLiteral("LineColor=") + colorText(l.LineColor);
    lines << QStringLiteral("LineWidth=%1").arg(l.LineWidth);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

std::optional<TChartLook> ParseChartTemplate(const QByteArray& text, QString* error)
{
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
    if (all.contains(QChar(0xFFFD)) || all.contains(QChar(0)))
        return fail(QStringLiteral("not a text file"));
    QStringList lines = all.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (lines.isEmpty() || lines.first() != QLatin1String(ChartTemplateHeader))
        return fail(QStringLiteral("line 1: not a chart template of this version"));
    TChartLook look;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(QStringLiteral("line %1: no key").arg(i + 1));
        const QString key = line.left(eq).trimmed();
        const QString v = line.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("Color"))
            ok = parseColor(v, look.Color);
        else if (key == QLatin1String("GradientVisible"))
            ok = parseBool(v, look.GradientVisible);
        else if (key == QLatin1String("GradientStart"))
            ok = parseColor(v, look.GradientStart);
        else if (key == QLatin1String("GradientEnd"))
            ok = parseColor(v, look.GradientEnd);
        else if (key == QLatin1String("GradientMiddle"))
            ok = parseColor(v, look.GradientMiddle);
        else if (key == QLatin1String("GradientDirection"))
            ok = parseInt(v, 0, 3, look.GradientDirection);
        else if (key == QLatin1String("BorderVisible"))
            ok = parseBool(v, look.BorderVisible);
        else if (key == QLatin1String("TitleFont"))
            ok = parseFontName(v, look.TitleFont);
        else if (key == QLatin1String("TitleFontSize"))
            ok = parseInt(v, 1, 72, look.TitleFontSize);
        else if (key == QLatin1String("TitleBold"))
            ok = parseBool(v, look.TitleBold);
        else if (key == QLatin1String("TitleColor"))
            ok = parseColor(v, look.TitleColor);
        else if (key == QLatin1String("AxisFont"))
            ok = parseFontName(v, look.AxisFont);
        else if (key == QLatin1String("AxisFontSize"))
            ok = parseInt(v, 1, 72, look.AxisFontSize);
        else if (key == QLatin1String("AxisFontColor"))
            ok = parseColor(v, look.AxisFontColor);
        else if (key == QLatin1String("AxisColor"))
            ok = parseColor(v, look.AxisColor);
        else if (key == QLatin1String("GridColor"))
            ok = parseColor(v, look.GridColor);
        else if (key == QLatin1String("GridVisible"))
            ok = parseBool(v, look.GridVisible);
        else if (key == QLatin1String("LineColor"))
            ok = parseColor(v, look.LineColor);
        else if (key == QLatin1String("LineWidth"))
            ok = parseInt(v, 1, 10, look.LineWidth);
        // Keys of later versions of this format are passed over.
        if (!ok)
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
            LogError(QStringLiteral("LoadChartFromFileCheck: %1: size %2 outside %3..%4 bytes")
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
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) {
            LogError(QStringLiteral("SaveChartToFileCheck: %1: %2").arg(fileName, f.errorString()));
            return false;
        }
        const QByteArray text = ChartTemplateText(look);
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
    return workDir + QStringLiteral("Chart/FlyChartDefault.mvc");
}

QString FlyChartCustomFile(const QString& workDir)
{
    return workDir + QStringLiteral("Chart/FlyChartCustom.mvc");
}

QString ChartTemplateFileForTypedName(const QString& typed)
{
    if (QFileInfo(typed).isFile())
        return typed;
    static const char16_t strip[]
        = {u'"', u'\u201A', u'\u201E', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'?', u'*', u'\''};
    QString name = typed;
    for (char16_t c : strip)
        name.remove(QChar(c));
    return name;
}
