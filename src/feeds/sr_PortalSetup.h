#pragma once
// Points GlobalServer, MetaStock's data server and the Signal software at this program when the
// Portal Server or the Portal Redirector starts, and puts their previous settings back when it
// stops. The section [WinRos] of Marrowind.ini keeps the switch (Change) and the replaced
// registry values; the INI files of the Signal software keep their replaced values in "Swap_"
// sections.
//
// The set-up checks every precondition before it writes anything and sets Change last, so a
// failed set-up changes nothing. Where neither GlobalServer nor the Signal software is set up
// on this computer, there is nothing to change: it says so once in the log and succeeds.
#include <QString>
#include <optional>

/// Switches the other programs to this data server. network: point them at host (the Portal
/// Server's network address), else at 127.0.0.1. False after a failure (reported).
bool PortalStartSetup(bool network, const QString& host);
/// Restores what PortalStartSetup replaced, when [WinRos] Change is set and restoreDef (the
/// Portal Server's RestoreDef) is on. Without a value (no Portal Server to ask) a set Change is
/// a failure: the settings stay switched, and it is reported. False after a failure (reported).
bool PortalStopSetup(std::optional<bool> restoreDef);
/// The five-line error text of a failed set-up or restore (translated).
QString PortalSetupErrorText();

/// Whether a text may name a computer: letters, digits, dots and hyphens, starting with a letter
/// or digit, at most 253 characters (an address is such a text too).
bool IsComputerName(const QString& text);

/// What the dialog "Сервер данных для GlobalServer" shows: the data source of GlobalServer on
/// this computer (this computer, or the Portal Server of another one).
struct TGsChoice {
    bool Remote = false;
    QString Host = QStringLiteral("127.0.0.1");
};
/// The host last chosen (GsConfig), then the source that GlobalServer's key names now.
TGsChoice LoadGsChoice();
/// Points GlobalServer at the choice: GsConfig keeps the host; both DBC keys (created when
/// missing) get the address and LOCAL or NETWORK. A remote host must be an address or a host
/// name; false (and why in error) otherwise, with nothing written.
bool SaveGsChoice(const TGsChoice& choice, QString& error);
