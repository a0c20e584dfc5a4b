#pragma once
// Where the services meet the main window: the watchdog's alerts and log sounds reach
// TfrmMain::AlertAdd and TfrmMain::PlayLogSound, and the main window stays disabled while a
// service's start asks it to (the History Database while its check runs). Called once for the
// main window by the program's run; the links end with the window.
class TfrmMain;

void LinkServiceAlerts(TfrmMain& window);
