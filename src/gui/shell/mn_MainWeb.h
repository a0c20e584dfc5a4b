#pragma once
// The main window's web terminal, portfolio editor and update check: the menu entries, the
// terminal page in the browser panel, and the main timer's hooks (the terminal's first page,
// its timed refresh, the update check offered on every pass; its own gates keep it to once an
// hour and once a day).
#include <functional>

class QWidget;
class TfrmMain;
class TWebTerminal;

void InstallTerminalAndUpdates(TfrmMain* window);

/// Joins a terminal to the main window: its first page and timed refresh on the main timer, the
/// floating-window and quote-grid commands, the cache question, the page set to "about:blank"
/// when the close hides the window, and the toolbar item. browser takes the keyboard focus
/// (may be null); showToolbar shows or hides the terminal's toolbar.
void ConnectTerminal(TfrmMain* window, TWebTerminal* model, QWidget* browser, std::function<void(bool)> showToolbar);
