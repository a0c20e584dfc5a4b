#pragma once
// What other services may ask of the feeds without knowing them. The feed installs its part
// while it exists; without it each call does nothing.
#include <QString>
#include <functional>

/// After the history download service has loaded a downloaded history file: starts
/// TradeStation (asking first when the TradeStation service says so) when that service exists,
/// works and has RunTS set.
void StartTradeStationAfterHistory();
/// Installed by the TradeStation service (empty to remove).
void SetTradeStationStarter(std::function<void()> starter);

/// GlobalServer as the history import of its files sees it: whether it may be started and where
/// its program is (the settings the Portal Server's watchdog keeps), the watchdog told of a
/// start so that it leaves GlobalServer time to come up, and GlobalServer's import folder.
/// Installed by the composition root while the feeds exist; an empty member means "no".
struct TGlobalServerLink {
    std::function<bool()> GlobalStart;
    std::function<QString()> GlobalServerExe;
    std::function<void()> StartedByImport;
    std::function<void(const QString& folder)> SetImportFolder;
};
TGlobalServerLink& GlobalServerLink();
