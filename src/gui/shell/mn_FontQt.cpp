/*
 * Converts a font record to a QFont and back, and its colour number to a QColor and back.
 * QFontToFontRecord() starts from a base record, so the fields it does not set keep their base
 * values.
 */
#include "gui/shell/mn_FontQt.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>

QFont FontRecordToQFont(const TFontRecord& record)
{
    QFont font(record.Name);
    // A positive Size in points wins; otherwise a Height of either sign gives pixels, so -16
    // becomes 16. With neither, the QFont keeps its default size.
    if (record.Size > 0)
        font.setPointSize(record.Size);
    else if (record.Height != 0)
        font.setPixelSize(std::abs(record.Height));
    font.setBold(record.Bold);
    font.setItalic(record.Italic);
    font.setUnderline(record.Underline);
    font.setStrikeOut(record.Strikeout);
    if (record.Pitch == 2) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    } else if (record.Pitch == 1) {
        font.setFixedPitch(false);
    }
    return font;
}

TFontRecord QFontToFontRecord(const QFont& font, const TFontRecord& base, int pixelsPerInch)
{
    TFontRecord r = base;
    r.Name = font.family();
    int size = font.pointSize();
    // A font set in pixels reports a point size of -1, so the size is computed: 16 pixels at 96
    // per inch give 16 * 72 / 96 = 12 points.
    if (size <= 0 && font.pixelSize() > 0)
        size = int(std::lround(font.pixelSize() * 72.0 / pixelsPerInch));
    if (size > 0)
        r.Size = size;
    r.Height = FontHeightForSize(r.Size, pixelsPerInch);
    r.Bold = font.bold();
    r.Italic = font.italic();
    r.Underline = font.underline();
    r.Strikeout = font.strikeOut();
    if (font.fixedPitch())
        r.Pitch = 2;
    else if (r.Pitch == 2)
        r.Pitch = 0;
    return r;
}

QColor FontRecordColor(const TFontRecord& record)
{
    if (record.Color < 0)
        return QGuiApplication::palette().color(QPalette::WindowText);
    // The lowest byte is red: 0x00C86E46 gives 70, 110, 200.
    const auto c = uint32_t(record.Color);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void SetFontRecordColor(TFontRecord& record, const QColor& color)
{
    record.Color = int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}
