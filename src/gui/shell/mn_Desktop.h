#pragma once
// The desktop a window is kept on: every screen together, not only the primary one, so that a
// window left on a second screen comes back there.
#include <QRect>

class QWidget;

/// The smallest rectangle holding the available area of every screen; an 800 x 600 area at the
/// origin when the system reports no screen.
QRect DesktopArea();

/// Moves a window back onto DesktopArea() when less than margin pixels of it would remain there
/// (CheckSizeAndPosition); with enforceMinimum a smaller window is enlarged to minWidth x minHeight.
void KeepOnDesktop(QWidget& window, int margin, bool enforceMinimum = false, int minWidth = 0, int minHeight = 0);
