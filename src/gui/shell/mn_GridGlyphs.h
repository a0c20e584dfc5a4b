#pragma once
// The small marks the grids draw: the rise/fall/unchanged mark of the quote grids (12 x 10) and
// the status lamps of the services grid (12 x 12). The unchanged mark is also the services
// grid's data mark.
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceGrid.h"

#include <QRect>

class QPainter;

constexpr int QuoteGlyphWidth = 12;
constexpr int QuoteGlyphHeight = 10;
constexpr int ServiceLampSize = 12;

/// Draws the mark in a 12 x 10 box whose top-left corner is at.
void PaintQuoteGlyph(QPainter& painter, QPoint at, TQuoteGlyph glyph);
/// Draws the lamp centred in cell (nothing for TServiceLamp::None).
void PaintServiceLamp(QPainter& painter, const QRect& cell, TServiceLamp lamp);
