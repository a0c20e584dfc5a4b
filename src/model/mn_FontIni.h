#pragma once
// Font records in Marrowind.frm of the work folder. A font is kept under a section and a key
// prefix as ten keys: prefix + "_FontCharset", "_FontColor", "_FontHeight", "_FontName",
// "_FontPitch", "_FontSize", "_FontBold", "_FontItalic", "_FontUnderline", "_FontStrikeout".
// Pairs in use: [frmMain] "fdlg" (main quote grid), the floating window's "fdlg2".
//
// The record holds no toolkit type; gui/shell/mn_FontQt.h converts it to and from QFont.
#include <QString>
#include <cstdint>

struct TFontRecord {
    /// Character set byte (1: the system default).
    int Charset = 1;
    /// Colour as 0x00BBGGRR; a negative value names a system colour (-16777208: window text).
    int32_t Color = -16777208;
    /// Height in pixels, negative for the character height; follows Size after a load.
    int Height = -11;
    QString Name = QStringLiteral("Arial");
    /// 0 default, 1 variable, 2 fixed.
    int Pitch = 0;
    /// Points.
    int Size = 8;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikeout = false;

    bool operator==(const TFontRecord&) const = default;
};

/// Height for a size in points at the given pixels per inch (negative: character height).
int FontHeightForSize(int size, int pixelsPerInch = 96);

/// The file of the font records: Marrowind.frm in the work folder.
QString FontIniFileName();

/// Writes the ten keys in one file write. False (logged "SaveFontToIni ...") on failure.
bool SaveFontToIni(const QString& section, const QString& prefix, const TFontRecord& font);

/// Reads the ten keys, each with the record's current value as default, and applies
/// character set, colour, height, name, pitch and then size (so the size wins: the height is
/// recomputed from it); the style is rebuilt from the four Boolean keys. A value out of range
/// (hand-edited file) is logged naming the file and key, and the current value kept.
/// A missing file or key leaves the value as it is.
void LoadFontFromIni(const QString& section, const QString& prefix, TFontRecord& font, int pixelsPerInch = 96);
