#pragma once
// Log writers and file routines with numeric result codes.
//
// The log functions below are the interface every module calls to report. Their first
// implementation only writes to stderr and to Log/Marrowind.log; the full writer (rollover,
// header, the main window's memo behind a sink) replaces it without changing these calls.
#include <QString>

/// Appends one line (or the separator block) to Log/<fileName> of the work folder.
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
/// "ERROR: " + text + " | " + build text, to the panel and the file, with the log sound.
void AddErrorLog(const QString& text);
/// The error log every routine uses for its own failures: AddErrorLog(text).
void LogError(const QString& text);
