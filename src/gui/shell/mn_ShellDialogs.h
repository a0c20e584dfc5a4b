#pragma once
// Installs the program's message dialog, progress windows and help viewer in the current
// context, so that core code reaches them (MessageDlg2, ProgressOpen, ApplicationHelp).
class QWidget;

/// owner: the main window (may be null). Help pages are looked for beside the program, then in
/// the work folder.
void InstallShellDialogs(QWidget* owner);
