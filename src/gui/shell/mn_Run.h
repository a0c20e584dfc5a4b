#pragma once
// The run of the program: the frame's start-up steps, the main window and its message loop, then
// the exit actions. Returns the process's exit code.
#include <QStringList>

class QApplication;

/// arguments: the whole command line, program name first.
int RunProgram(QApplication& app, const QStringList& arguments);

/// Closes the modal question that is open, if any (an end request during the start).
void CloseOpenQuestion();

/// Before the application object exists: fixes the interface scale stored by the settings
/// dialog (unless QT_SCALE_FACTOR is already set by the user).
void PrepareStartScale(int argc, char** argv);
