#pragma once
// MoveFileCheck with progress and cancel: the long move of a file to another file system, told
// block by block to a callback that can stop it. The plain routines and their result codes are
// in mn_FileOperations.h.
#include <QString>
#include <cstdint>
#include <functional>

/// The move's progress: bytes moved of the total; a false answer asks the move to stop.
using TMoveProgress = std::function<bool(int64_t done, int64_t total)>;

/// MoveFileCheck with progress and cancel, for a long move to another file system (run it on a
/// worker thread or for a small file: it blocks while it copies). progress is asked before the
/// move begins and after each block copied, and told the end. A false answer stops the move:
/// the target's partial copy is removed, the source stays whole, and the result is
/// MoveCancelledByUser (not logged as a failure). Within one file system the move is a rename.
/// The other results are those of MoveFileCheck.
int MoveFileCheck(const QString& source, const QString& target, bool logFlag, const TMoveProgress& progress);
