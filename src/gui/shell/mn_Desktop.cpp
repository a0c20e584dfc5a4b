/*
 * Fits a window's geometry to one desktop rectangle computed from every screen's available area.
 */
#include "gui/shell/mn_Desktop.h"

#include "model/mn_Tools.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect DesktopArea()
{
    std::vector<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas.push_back(s->availableGeometry());
    const QRect area = DesktopRect(areas);
    // An empty result falls back to 800x600 at the origin.
    return area.isEmpty() ? QRect(0, 0, 800, 600) : area;
}

void KeepOnDesktop(QWidget& window, int margin, bool enforceMinimum, int minWidth, int minHeight)
{
    const QRect kept
        = CheckSizeAndPosition(window.geometry(), DesktopArea(), margin, enforceMinimum, minWidth, minHeight);
    // Both calls exclude the window frame; an unchanged rectangle causes no move or resize.
    if (kept != window.geometry())
        window.setGeometry(kept);
}
