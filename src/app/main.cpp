// Program entry: the application object, then the run of the program.
#include "gui/shell/mn_Application.h"
#include "gui/shell/mn_Run.h"
#include "shell/mn_Startup.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The work folder is this copy's before any of its files is read (the scale is read from it).
    TWorkFolderLock workLock(StartWorkFolder(argc, argv));
    const TWorkFolderLock::TResult taken = workLock.Take();
    const TStartSwitches sw = TStartSwitches::Parse(StartArguments(argc, argv));
    if (RunsBeside(sw, taken)) {
        // /WHO, or /EXT beside the copy that holds the work folder: no window, no settings file,
        // and no display needed (an installer may run it unattended).
        QCoreApplication app(argc, argv);
        NameApplication();
        return RunBeside(app, sw, workLock.Folder());
    }
    if (taken != TWorkFolderLock::TResult::InUse)
        PrepareStartScale(workLock.Folder());
    TApplication app(argc, argv);
    NameApplication();
    return RunProgram(app, QApplication::arguments(), workLock, taken);
}
