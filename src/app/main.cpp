// Program entry: the application object, then the run of the program.
#include "gui/shell/mn_Run.h"

#include <QApplication>

int main(int argc, char** argv)
{
    PrepareStartScale(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Marrowind");
    return RunProgram(app, QApplication::arguments());
}
