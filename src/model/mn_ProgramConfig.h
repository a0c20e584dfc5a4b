#pragma once
// The program-wide settings of [Main] that the settings dialog edits, held by the context
// (AppContext().Config()): read once at start by the shell's InitConfig and written back by the
// dialog's Apply. Every part of the program reads them here, never from Marrowind.ini itself, so a
// new installation and the dialog's last Apply are seen the same everywhere.
#include <QString>

/// The settings the settings dialog edits, besides the main font, the log settings and the
/// trading week that the context holds elsewhere. The defaults are those of a new installation.
struct TProgramConfig {
    bool ConfHide = true;
    bool ConfHideWinTB = true;
    bool ConfAni = true;
    bool ConfAutoStart = false;
    bool ConfClose = true;
    bool ConfDelService = true;
    bool ConfDelSynonym = true;
    bool ConfDelSymbol = true;
    bool ConfStopService = false;
    bool ConfStopStream = false;
    bool ConfAutoDownloadData = true;
    bool ConfAutoCheckUpdates = true;
    bool ConfViewData = true;
    bool ConfHint = true;
    bool ConfSound = true;
    /// [Charts] WsAutoSave.
    bool WsAutoSave = false;
    /// 0 Chrome, 1 Internet Explorer (written only).
    int BRType = 0;
    /// Index in the scale list (TScaleMode); applied at the next start. Automatic when unset.
    int ScaleMode = 4;
    /// Pixels per inch for the custom scale mode; 0 when unknown (the screen's is used).
    int PPI = 0;
    /// The skin's name (written only).
    QString Skin = QStringLiteral("Light");
};
