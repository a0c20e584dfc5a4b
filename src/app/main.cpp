// Program entry: the application object, then the run of the program.
#include "gui/shell/mn_Application.h"
#include "gui/shell/mn_Run.h"

int main(int argc, char** argv)
{
    // The work folder is this copy's before any of its files is read (the scale is read from it).
    TWorkFolderLock workLock(StartWorkFolder(argc, argv));
    const TWorkFolderLock::TResult taken = workLock.Take();
    if (taken != TWorkFolderLock::TResult::InUse)
        PrepareStartScale(workLock.Folder());
    TApplication app(argc, argv);
    QApplication::setApplicationName("Marrowind");
    return RunProgram(app, QApplication::arguments(), workLock, taken);
}
