#pragma once
// The run of the program: the frame's start-up steps, the main window and its message loop, then
// the exit actions. Returns the process's exit code.
#include "platform/mn_WorkFolderLock.h"

#include <QStringList>

class QApplication;
class QCoreApplication;
struct TStartSwitches;

/// arguments: the whole command line, program name first. workLock: the work folder (its
/// folder is the run's work folder), taken by main() with the result taken; a copy refused it
/// says so and ends here.
int RunProgram(
    QApplication& app, const QStringList& arguments, TWorkFolderLock& workLock, TWorkFolderLock::TResult taken);

/// The run beside the program (RunsBeside: /WHO, or /EXT beside the copy that holds the work
/// folder): no window, no settings file; /WHO writes ipub.txt, then the other copies of this
/// user are ended. workDir: the work folder of the command line.
int RunBeside(QCoreApplication& app, const TStartSwitches& sw, const QString& workDir);

/// The application's name ("Marrowind": settings and runtime paths). No display name is set:
/// the window system would append it to every window's title; the windows take the program's
/// name from ProgramTitle() where they show it.
void NameApplication();

/// Closes the modal question that is open, if any (an end request during the start).
void CloseOpenQuestion();

/// Before the application object exists: the arguments of the command line (without the
/// program's name).
QStringList StartArguments(int argc, char** argv);
/// Before the application object exists: the work folder of this command line.
QString StartWorkFolder(int argc, char** argv);
/// Before the application object exists: fixes the interface scale stored by the settings
/// dialog (unless QT_SCALE_FACTOR is already set by the user).
void PrepareStartScale(const QString& workDir);
