#pragma once
// INI files with Windows profile semantics:
// sections and keys match without regard to case, the first of duplicate keys wins, values are
// trimmed and one pair of surrounding quotes is stripped, lines without "=" are ignored, a
// written key keeps its line and a new key goes to the end of its section. Every write is
// atomic (temporary file + rename). Reads come from a parsed cache revalidated by the file's
// size, modification and status-change times. A batch (TIniBatch) holds writes until it ends:
// one file write. A write that fails leaves the old file whole and forgets the change.
//
// Details of the text rules: model/mn_IniDocument.h. Values are read like this:
// - ReadInteger/ReadInt64: the leading whole number ("12abc" is 12), or the whole value as
//   hexadecimal after "0x" or "$"; anything else, or a number out of range, gives the default.
// - ReadBool: ReadInteger(..., def ? 1 : 0) != 0.
// - ReadFloat: the whole value as a number with "." or "," as decimal separator; anything else,
//   NaN or infinity gives the default. WriteFloat writes the shortest text that reads back as
//   the same double, with ".".
// - ReadDateTime/ReadDate/ReadTime (TIniFile): text "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy" or
//   "HH:mm:ss" (seconds optional, milliseconds after "." allowed), the value as parsed; the
//   writers write those three forms.
// - A file larger than MaxIniFileBytes or with more than MaxIniFileLines lines, or one that
//   cannot be read, reads as empty (logged once
//   per state of the file) and refuses writes, so that it is never replaced by a stub; a copy
//   "<name>.bad-<its time>" is kept beside it.
#include "model/mn_DateTime.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

/// Raised when the file system refuses a write.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The date text of the INI files: "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy" or "HH:mm:ss" (one-digit
/// day, month and hour allowed, seconds optional, milliseconds after "."); nullopt otherwise.
std::optional<TDateTime> IniTextToDateTime(const QString& text);

class TIniFile {
public:
    static constexpr qint64 MaxIniFileBytes = 16 * 1024 * 1024;
    /// More lines than this (counted as line-feed bytes) are refused like an oversize file:
    /// it bounds the memory of the parsed form.
    static constexpr qint64 MaxIniFileLines = 1000000;
    /// A longer line (or a NUL byte) marks a file that is not settings: it is copied aside to
    /// "<name>.bad-<its time>" before anything writes over it, and the error log says so.
    static constexpr qint64 MaxIniLineBytes = 8 * 1024 * 1024;

    explicit TIniFile(const QString& fileName);
    virtual ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const;

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    int64_t ReadInt64(const QString& section, const QString& ident, int64_t def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    double ReadFloat(const QString& section, const QString& ident, double def) const;
    virtual TDateTime ReadDateTime(const QString& section, const QString& ident, TDateTime def) const;
    virtual TDateTime ReadDate(const QString& section, const QString& ident, TDateTime def) const;
    virtual TDateTime ReadTime(const QString& section, const QString& ident, TDateTime def) const;

    /// Each write throws EIniFileException when the file cannot be written.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteInt64(const QString& section, const QString& ident, int64_t value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    virtual void WriteDateTime(const QString& section, const QString& ident, TDateTime value);
    virtual void WriteDate(const QString& section, const QString& ident, TDateTime value);
    virtual void WriteTime(const QString& section, const QString& ident, TDateTime value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    /// Key names of a section, in file order (first of duplicates only).
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    /// name=value pairs of a section, in file order.
    std::vector<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);

    /// Batches nest; the file is written once when the outermost batch ends.
    void BeginUpdate();
    /// Throws EIniFileException when the final write fails.
    void EndUpdate();
    /// Forgets the cache so that the next read goes to the file (not while a batch holds
    /// unwritten changes).
    void Reload();
    /// Whether a write waits until the file is on the disk (the default). Off for a file
    /// rewritten several times a second with values that the next write renews: the write is
    /// still atomic (the file is whole, old or new), but a power cut may lose its last changes.
    void SetSyncWrites(bool sync);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// The settings files' INI class: a date or time is stored twice, as a number (general format,
/// 15 significant digits, ".") under Name + "f" and as text under Name. A read takes the number
/// when it is present, a number, a valid date and not below -123.45; otherwise the text.
class TMVIniFile : public TIniFile {
public:
    using TIniFile::TIniFile;
    TDateTime ReadDateTime(const QString& section, const QString& ident, TDateTime def) const override;
    TDateTime ReadDate(const QString& section, const QString& ident, TDateTime def) const override;
    TDateTime ReadTime(const QString& section, const QString& ident, TDateTime def) const override;
    void WriteDateTime(const QString& section, const QString& ident, TDateTime value) override;
    void WriteDate(const QString& section, const QString& ident, TDateTime value) override;
    void WriteTime(const QString& section, const QString& ident, TDateTime value) override;

private:
    void WriteBoth(const QString& section, const QString& ident, TDateTime value, const QString& text);
};

/// A settings file that could not be read as settings and was copied aside (reported once per
/// state of the file, by any TIniFile of the process).
struct TUnreadableSettings {
    QString FileName; ///< the settings file
    QString Copy; ///< where its bytes are kept; empty when no copy could be made
    /// true: the whole file reads as empty and is not written until it is mended; false: its
    /// readable lines count and the unreadable ones are left out of the next write
    bool WritesRefused = false;
};
/// Settings files found unreadable since the last call, oldest first; the list is emptied.
/// The start-up tells the user of them.
std::vector<TUnreadableSettings> TakeUnreadableSettings();

/// Holds an INI file's writes until the scope ends (one file write). Commit() ends the batch
/// and throws EIniFileException when the write fails; a batch that ends by leaving the scope
/// without Commit() writes too, but a failure is only logged (a destructor never throws).
class TIniBatch {
public:
    explicit TIniBatch(TIniFile& ini)
        : ini_(&ini)
    {
        ini_->BeginUpdate();
    }
    ~TIniBatch() noexcept;
    TIniBatch(const TIniBatch&) = delete;
    TIniBatch& operator=(const TIniBatch&) = delete;

    /// Ends the batch now; throws EIniFileException when the file cannot be written.
    void Commit();

private:
    TIniFile* ini_;
};
