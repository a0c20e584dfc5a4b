#pragma once
// What other services may ask of the feeds without knowing them. The feed installs its part
// while it exists; without it each call does nothing.
#include <functional>

/// After the history download service has loaded a downloaded history file: starts
/// TradeStation (asking first when the TradeStation service says so) when that service exists,
/// works and has RunTS set.
void StartTradeStationAfterHistory();
/// Installed by the TradeStation service (empty to remove).
void SetTradeStationStarter(std::function<void()> starter);
