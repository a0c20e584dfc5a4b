#pragma once
// The main window's web terminal, portfolio editor and update check: the menu entries, the
// terminal page in the browser panel, and the main timer's hooks (the terminal's first page,
// its timed refresh, the update check offered on every pass; its own gates keep it to once an
// hour and once a day).
class TfrmMain;

void InstallTerminalAndUpdates(TfrmMain* window);
