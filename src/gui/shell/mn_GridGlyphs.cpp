/*
 * Draws the grid marks as filled shapes with a darker outline of the same colour. Both functions
 * return without touching the painter for a value that has no mark. Otherwise they save and
 * restore its state, so pen, brush and antialiasing do not carry over into what the grid draws
 * next.
 */
#include "gui/shell/mn_GridGlyphs.h"

#include <QPainter>
#include <QPolygon>

void PaintQuoteGlyph(QPainter& painter, QPoint at, TQuoteGlyph glyph)
{
    if (glyph == TQuoteGlyph::None)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int x = at.x(), y = at.y();
    QPolygon shape;
    QColor fill;
    switch (glyph) {
    case TQuoteGlyph::Rising:
        shape << QPoint(x + 6, y + 1) << QPoint(x + 11, y + 9) << QPoint(x + 1, y + 9);
        fill = QColor(0, 160, 0);
        break;
    case TQuoteGlyph::Falling:
        shape << QPoint(x + 1, y + 1) << QPoint(x + 11, y + 1) << QPoint(x + 6, y + 9);
        fill = QColor(210, 0, 0);
        break;
    // A mark other than None, Rising and Falling is a 6 x 4 rectangle in the middle of the 12 x 10
    // box.
    default:
        shape << QPoint(x + 3, y + 3) << QPoint(x + 9, y + 3) << QPoint(x + 9, y + 7) << QPoint(x + 3, y + 7);
        fill = QColor(70, 110, 200);
        break;
    }
    painter.setPen(fill.darker(140));
    painter.setBrush(fill);
    painter.drawPolygon(shape);
    painter.restore();
}

void PaintServiceLamp(QPainter& painter, const QRect& cell, TServiceLamp lamp)
{
    QColor fill;
    switch (lamp) {
    case TServiceLamp::Running:
        fill = QColor(0, 190, 0);
        break;
    case TServiceLamp::ReserveReady:
        fill = QColor(230, 200, 0);
        break;
    case TServiceLamp::ReserveActive:
        fill = QColor(240, 120, 0);
        break;
    case TServiceLamp::Waiting:
        fill = QColor(150, 150, 150);
        break;
    default:
        return;
    }
    // For a cell 30 wide and 20 high at 100, 50 the box starts at 109, 54. The ellipse is drawn
    // one pixel inside it, which leaves room for the outline.
    const QRect box(cell.x() + (cell.width() - ServiceLampSize) / 2, cell.y() + (cell.height() - ServiceLampSize) / 2,
        ServiceLampSize, ServiceLampSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(fill.darker(160));
    painter.setBrush(fill);
    painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    painter.restore();
}
