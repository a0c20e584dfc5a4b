#pragma once
// Log writers, the path routine for stored paths, and file routines with numeric result codes.
//
// Logs are UTF-8 text files in Log/ of the work folder, lines ending CR LF. A new file starts
// with its header line and an empty line; a file grown past the context's LogSize is started
// anew. Nothing is written while LogSave is clear. The log writers never throw and never wait.
//
// File routines take paths of this system (LocalPath turns a stored path into one). Each returns
// 0 on success or a code whose message the matching *ErrStr routine gives; with logFlag set a
// failure is logged as "<routine>: <message> <path>".
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <stdexcept>

// ---- Log writers ----

/// Appends one line (or the separator block) to Log/<fileName> of the work folder (only the
/// base name of fileName counts).
/// keep: while set, a file over the size limit is appended to once more; cleared by every call.
void WriteLogFile(const QString& text, const QString& fileName, const QString& header, bool separator, bool& keep);
/// WriteLogFile without a separator, with one keep flag shared by all callers.
void WriteLog(const QString& text, const QString& fileName, const QString& header);
/// The main log: the log panel (when showPanel) and Log/Marrowind.log (when toFile and LogSave).
void AddMainLog(const QString& text, bool toFile = true, bool showPanel = true);
/// AddMainLog(text, true, false) only when LogMode is 2.
void LogDebug(const QString& text);
/// The panel always, the file only when LogMode is 2.
void LogInfo(const QString& text);
/// "ERROR: " + text + " | " + build text, to the panel and the file, with log sound 1 (only
/// while the panel's sound button is down).
void AddErrorLog(const QString& text);
/// Plays log sound n without waiting for it, only while the log panel's "Звуковое уведомление"
/// button is down (no panel: no sound); a failing sound is ignored.
void PlayLogSound(int n);
/// The error log every routine uses for its own failures: AddErrorLog(text).
void LogError(const QString& text);

/// The log panel behind the main log. The main window implements it and sets it as the
/// context's MainLogSink while its panel exists. AddLogLine is called on the main thread for
/// every main-log line; it must not wait or pump events: showing the panel is queued work.
class IMainLogSink {
public:
    virtual ~IMainLogSink() = default;
    /// line is the stamped line; showPanel asks for the log page to be shown and the window raised.
    virtual void AddLogLine(const QString& line, bool showPanel) = 0;
    /// The panel's sound button ("Звуковое уведомление") is down: log sounds may play.
    virtual bool LogSoundOn() const = 0;
};

/// When lines holds more than limit lines, keeps only its last keep lines.
void TrimLogLines(QStringList& lines, int limit, int keep);
/// "dd.mm.yyyy hh:nn:ss.zzz" of a local time, the stamp of every main-log line.
QString LogTimeStamp(double localTime);
/// The byte limit of a log file: size when within 51200..52428800, else 10485760.
int CheckedLogSize(int size);

// ---- Paths ----

/// A stored path as a path of this system. "\" becomes "/"; a relative path is taken against
/// base (the work folder when base is empty); a level missing in the spelling given is looked
/// up without regard to case, so "DataBase\x" finds a folder "Database" and the other way round;
/// a "database" level that exists in no spelling is spelt "Database". A Windows drive or network
/// path ("D:\x", "\\host\share") has no place on this system and gives "". A trailing "\" or "/"
/// is kept.
QString LocalPath(const QString& stored, const QString& base = QString());
/// Whether a stored path is absolute (a drive, network or root path).
bool IsAbsoluteStoredPath(const QString& stored);

// ---- Result codes ----

/// The move was cancelled by the user (the desktop's file operation).
constexpr int MoveCancelledByUser = -1073741824;

/// Raised by CheckFile and CheckDir for a result whose bit the caller's raise mask holds.
class EFileCheckError : public std::runtime_error {
public:
    EFileCheckError(int code, const std::string& message)
        : std::runtime_error(message)
        , Code(code)
    {
    }
    int Code;
};

/// Renames path to path + ".bak" after deleting an old .bak. 1 empty path, 2 file missing,
/// 4 old .bak not deleted, 8 rename failed, 16 other failure.
int CreateBakFile(const QString& path, bool logFlag);
/// Deletes a file. 0 also for an empty path or a missing file; 4 delete failed (also for a
/// folder standing at the path), 8 other failure.
int DeleteFileCheck(const QString& path, bool logFlag);
/// Moves a file or folder; an existing target is never replaced. Across file systems a file is
/// copied, synced and then unlinked. 1 empty source, 2 empty target, 4 source missing,
/// 8 move failed (also: target exists), 16 other failure.
int MoveFileCheck(const QString& source, const QString& target, bool logFlag);

/// Walks the files (not folders) of the folder of path whose names match mask (wildcards * and ?,
/// without regard to case): mode 0 adds their sizes, 1 deletes each (total: files deleted),
/// 2 counts them. 1 empty folder, 2 empty mask, 4 an operation failed, 8 other failure (also a
/// mask holding a path separator or "..").
int FileMaskOperations(const QString& path, const QString& mask, int mode, bool logFlag, int64_t& total);
int64_t GetFilesSizeByMask(const QString& path, const QString& mask, bool logFlag);
int DeleteFilesByMask(const QString& path, const QString& mask, bool logFlag);
int64_t CountFilesByMask(const QString& path, const QString& mask, bool logFlag);

/// What CheckFile found. Size is -1 until the size is known (0 for a missing file).
struct TCheckFileInfo {
    int64_t Size = -1;
    bool Exists = false;
    bool Over2GB = false;
    bool AboveMax = false;
    bool BelowMin = false;
};
/// Checks a file's existence and size against minimum..maximum. 1 other failure, 2 empty path,
/// 4 file missing, 8 below minimum, 16 above maximum, 32 above 2 GB while maximum is below
/// 2^31 (Size holds the real size), 64 bad bounds. A nonzero result is logged when logFlag is
/// set and thrown (EFileCheckError) when raiseMask holds its bit.
int CheckFile(const QString& path, TCheckFileInfo& info, bool logFlag, int raiseMask, int64_t maximum, int64_t minimum);
/// CheckFile without outputs, logging or raising.
int CheckFileSimple(const QString& path, int64_t maximum, int64_t minimum);
/// Makes sure the folder part of path (up to its last "/") exists, creating all missing levels.
/// 0 also when it was created; 1 other failure, 2 empty path or no folder part, 8 create failed.
/// Logged and thrown as CheckFile does.
int CheckDir(const QString& path, int raiseMask, bool logFlag);

QString CreateBakFileErrStr(int code);
QString DeleteFileCheckErrStr(int code);
QString MoveFileCheckErrStr(int code);
QString FileMaskOperationsErrStr(int code);
/// Codes 8 and 16 name the bound.
QString CheckFileErrStr(int code, int64_t maximum = 0, int64_t minimum = 0);
QString CheckDirErrStr(int code);

// ---- File helpers ----

/// 64-bit size of a file, 0 when missing.
int64_t GetFileSize64(const QString& path);
/// The same size (kept for callers that look a file up by search); never cut to 32 bits.
int64_t GetFileSizeBySearch(const QString& path);
/// The size as "1023 б.", "1.50 Кб.", "1.00 Mб.", "Гб.", "Тб." (two decimals above bytes).
QString SizeToStr(int64_t size);
/// The root of the file system holding path (its nearest existing folder), "" when none.
QString ExtractFileDriveCheck(const QString& path);
/// Whether both paths lie on the same file system.
bool CheckSameDrive(const QString& path1, const QString& path2);
/// Free bytes for this user on the file system of path; -1 for an empty path or on failure.
int64_t GetFreeSpaceCheck(const QString& path);
/// The system's temporary folder with a trailing "/".
QString GetTempDirectory();
/// The file name part of a path.
QString GetFileName(const QString& path);
/// The canonical form of an existing path (links resolved); the path unchanged otherwise.
QString GetLongPathName_(const QString& path);
/// path with a trailing "/"; empty stays empty.
QString IncludeTrailingBackSlashCheck(const QString& path);
/// A stored path for use: "" gives def; a relative path is taken against the work folder
/// without an existence check; an absolute path that does not exist (a folder with isFolder,
/// else a file) gives def. With isFolder def and an absolute result get a trailing "/".
QString CheckRelativPath_read(const QString& path, const QString& def, bool isFolder);
/// A path for storing: below the work folder it becomes relative, with "\" separators
/// ("History\Ascii\"; the work folder itself gives ""), after the characters " ‚ „ ‘ ’ “ ” ? * '
/// are removed; any other path is returned unchanged.
QString CheckRelativPath_write(const QString& path, bool isFolder);
/// Copies source over target keeping the source's modification time. The copy goes to a
/// temporary file beside target, is checked for size and synced, then renamed over target: a
/// failed copy leaves target as it was.
bool CopyFileKeepDate(const QString& source, const QString& target);
/// CopyFileKeepDate, then deletes source, only after a complete copy of the right size.
bool MoveFileByCopy(const QString& source, const QString& target);
/// The modification time as a DOS date and time; -1 when missing, a folder, or outside 1980..2107.
int32_t GetFileDosDateTime(const QString& path);

/// The text of an exception for a log line (our exceptions carry UTF-8 texts).
QString whatText(const std::exception& e);
