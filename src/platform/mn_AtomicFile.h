#pragma once
// Writing a whole file so that a failure leaves the old one whole: the bytes go to a file
// beside it, every write, the flush to the disk and the close are checked, and only then is
// the new file renamed over the old one (and the folder synced). A full disk, a file-size limit
// or a vanished folder makes the call fail with the old file untouched and no temporary left.
#include <QByteArray>
#include <QString>

/// Writes bytes to fileName atomically. False with a text naming the file and the system's
/// reason in error (when given). Without sync the flush to the disk (of the file and of the
/// folder) is left to the system: still whole, old or new, but a power cut may lose the change.
bool WriteFileAtomic(const QString& fileName, const QByteArray& bytes, QString* error = nullptr, bool sync = true);

/// Whether an errno value says the disk (or the allowed file size) is full: ENOSPC, EDQUOT, EFBIG.
bool IsDiskFullError(int err);
