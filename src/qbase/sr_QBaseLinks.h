#pragma once
// The History Database's side of the history links: the download service becomes its
// IHistoryDownload while attached, and downloaded text files are imported into its store.
#include "services/sr_HistoryLinks.h"

/// Installs both directions into HistoryLinks() (idempotent).
void InstallQBaseHistoryLinks();
