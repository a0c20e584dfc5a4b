#pragma once
// The history web server's files as the download service sees them: part-day file names, the
// newest-files list "last.txt", the check of a reply's content and the one member taken out of
// a downloaded zip. Everything here is pure and works on bytes the caller has bounded.
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QString>

/// Host names of the maker's history web server (build settings).
QString HistoryHost1();
QString HistoryHost2();

/// Hours that cut the server's day into part-day blocks.
constexpr int DHSBlockHour1 = 6;
constexpr int DHSBlockHour2 = 19;
/// First and last server day number a history file may name (2001-01-03 .. 2104-11-10).
constexpr int DHSFirstDay = 36894;
constexpr int DHSLastDay = 74825;
/// Largest reply body taken for a history file (a day's zip is a megabyte or two), and for the
/// control file's archive.
constexpr qint64 MaxHistoryReplyBytes = 16LL * 1024 * 1024;
constexpr qint64 MaxControlReplyBytes = 80LL * 1024 * 1024;
/// Largest text file unpacked from a daily zip: a day of one-minute bars of every symbol is a few
/// megabytes (about 70 bytes a bar); anything larger is not a day file.
constexpr qint64 MaxHistoryTextBytes = 24LL * 1024 * 1024;

/// The name (without extension) of the part-day file of block kind Kind (1, 2, 4, 8) that
/// reaches DT (server time); empty when the kind does not fit DT's time of day.
QString DateTimeToDHSFileName(int Kind, TDateTime DT);
/// Reads a history file name with its extension: Day is the day number less 36894, Kind the
/// block kind, DT the time the file reaches and Complete whether it holds its block complete.
/// False (all outputs zero) for a name that is not one of the server's.
bool DHSFileNameToDateTime(const QString& Name, int& Day, int& Kind, TDateTime& DT, bool& Complete);
/// Moves a time onto the server's two-minute grid, one step on from a time on the grid.
TDateTime DHSSetTM(TDateTime DT);

/// File types of the download queue and their extensions.
enum THistFileType { hftBid = 1, hftTrade = 2, hftText = 3 };
QString HistFileExt(int fileType);
/// "#Bid", "#Trade", "#Text" or empty; "#Interval", "#Chart", "#Block" or empty.
QString FileTypeName(int fileType);
QString ListModeName(int mode);
/// ddmmyy of a server day.
QString DDMMYY(TDateTime day);

/// The three names of "today/last.txt" (bid, trade, text part-day names without extension).
/// True only for at least three lines of which the first three are names of the form
/// 999999-9999-9999; lines may end CR LF, LF or CR and a name may carry a folder ("/" or "\").
bool ParseLastTxt(const QByteArray& body, QString names[3]);

/// Whether a reply is the file it names: a zip starts "PK\3\4" (at least 4 bytes), an XPO file
/// (at least 14 bytes) ends with the XPO tail; any other name is never good.
bool CheckHistoryContent(const QString& workFile, const QByteArray& body);

/// Takes the one member memberName (a base name, compared without regard to case) out of the zip
/// archive zipBytes. Fails with a reason for a broken archive, a missing member, a member whose
/// name holds a folder part or "..", or one larger than maxBytes.
bool ExtractZipMember(
    const QByteArray& zipBytes, const QString& memberName, qint64 maxBytes, QByteArray& out, QString& error);
/// The same for an archive file; the file itself is read up to maxZipBytes.
bool ExtractZipMemberFile(const QString& zipFile, const QString& memberName, qint64 maxZipBytes, qint64 maxBytes,
    QByteArray& out, QString& error);
