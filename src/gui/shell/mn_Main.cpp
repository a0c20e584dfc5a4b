#include "gui/shell/mn_Main.h"

#include "mw_version.h"

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmMain");
    setWindowTitle(QStringLiteral("Marrowind %1").arg(MARROWIND_VERSION_TEXT));
    resize(900, 600);
}
