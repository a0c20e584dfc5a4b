#pragma once
// Conversion between the stored font record and QFont / QColor.
#include "model/mn_FontIni.h"

#include <QColor>
#include <QFont>

/// The font of a record: family, point size, style and pitch (character set and colour are
/// not part of a QFont).
QFont FontRecordToQFont(const TFontRecord& record);
/// A record of a font; character set and colour are taken from base.
TFontRecord QFontToFontRecord(const QFont& font, const TFontRecord& base = TFontRecord(), int pixelsPerInch = 96);
/// The record's colour; a system colour gives the palette's window text colour.
QColor FontRecordColor(const TFontRecord& record);
/// Stores a colour in the record (as 0x00BBGGRR).
void SetFontRecordColor(TFontRecord& record, const QColor& color);
