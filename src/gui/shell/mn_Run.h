#pragma once
// The run of the program: the frame's start-up steps, the main window and its message loop, then
// the exit actions. Returns the process's exit code.
#include "platform/mn_WorkFolderLock.h"

#include <QStringList>

class QApplication;

/// arguments: the whole command line, program name first. workLock: the work folder (its
/// folder is the run's work folder), taken by main() with the result taken; a copy refused it
/// says so and ends here.
int RunProgram(
    QApplication& app, const QStringList& arguments, TWorkFolderLock& workLock, TWorkFolderLock::TResult taken);

/// Closes the modal question that is open, if any (an end request during the start).
void CloseOpenQuestion();

/// Before the application object exists: the work folder of this command line.
QString StartWorkFolder(int argc, char** argv);
/// Before the application object exists: fixes the interface scale stored by the settings
/// dialog (unless QT_SCALE_FACTOR is already set by the user).
void PrepareStartScale(const QString& workDir);
