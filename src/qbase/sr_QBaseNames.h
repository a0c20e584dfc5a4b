#pragma once
// The names file of the quote database (.s1: [Main] base ID = upper-case symbol name) as the
// store and the check judge it, and its sound copy.
//
// The sound copy is a byte-for-byte copy of the names file beside it, "<base name>.n1". Whenever
// the store or the check finds the names file sound (the store at its opening and after each
// write of the file, the check when it ends) and the copy is missing or differs, the file's
// bytes are written to the copy atomically. A database from before the copy existed gets it at
// its first sound opening. Programs that know only the four database files pass it by.
//
// When a name of the names file can no longer be read, or names no symbol of the program's
// list, the check takes the base ID's name back from the newest readable earlier version: the
// sound copy first, then the numbered backups of the names file, newest first
// (QBaseChooseNames). A name that is readable and in the list is never replaced.
//
// Everything here reads bounded files (QBaseNameFileMax) and works on any bytes; it runs on the
// check's worker thread as well as on the store's thread and keeps no state.
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

/// The sound copy of the names file of a data file ("Database.q1" → "Database.n1").
QString QBaseNamesCopyFileName(const QString& baseFileName);

/// Whether a stored name can be read as a symbol's name: not empty, every character printable.
bool QBaseNameReadable(const QString& name);

/// The [Main] section of a names file as it reads.
struct TQBaseNamesText {
    /// base ID (1..5000) → trimmed upper-case name, as the store reads them (first of
    /// duplicate keys); names that cannot be read are here too.
    QMap<int, QString> Names;
    /// base IDs whose name cannot be read (QBaseNameReadable).
    QSet<int> Unreadable;
};
TQBaseNamesText QBaseReadNames(const QByteArray& bytes);

/// Whether an upper-case name is a symbol of the program's list.
using TQBaseNameInList = std::function<bool(const QString& upperName)>;

/// Whether the bytes are a sound names file: within the size limits of the .s1 file, at least
/// one base ID named, every name readable, no two base IDs of one name, and
/// every name a symbol of the list or the name that the present copy gives its base ID (while
/// there is no copy, any readable name). copy: the present copy's bytes, null when there is none.
bool QBaseNamesSound(const QByteArray& names, const QByteArray* copy, const TQBaseNameInList& inList);

/// What QBaseKeepNamesCopy did.
enum class TQBaseNamesCopy {
    Same, ///< the copy holds the names file's bytes already
    Written, ///< the copy was missing or differed and was written
    NotSound, ///< the names file is not sound (or missing): the copy is left as it is
    Failed ///< the copy could not be written (error says why); the old copy is whole
};
/// Reads the names file of baseFileName and its copy, and writes the copy when the names file
/// is sound and the copy is missing or differs.
TQBaseNamesCopy QBaseKeepNamesCopy(const QString& baseFileName, const TQBaseNameInList& inList, QString* error);

/// An earlier version of the names file: the sound copy or a numbered backup.
struct TQBaseNameSource {
    QString File; ///< its file name, for the log
    QMap<int, QString> Names;
};

/// The earlier versions of the names file of baseFileName, in the order they are asked: the
/// sound copy, then "<.s1>.bak*" newest first. Files that cannot be read are left out.
std::vector<TQBaseNameSource> QBaseNameSources(const QString& baseFileName);

/// One name taken back.
struct TQBaseNameChoice {
    int BaseID = 0;
    QString Damaged; ///< what the names file held ("" for no line)
    QString Name;
    QString From; ///< the source's file name
};
/// A name a source has for a wanted base ID that is not given.
struct TQBaseNameRefusal {
    TQBaseNameChoice Candidate;
    /// The base ID of the file that carries the name already; 0 when another wanted base ID
    /// would get the same name.
    int CarriedBy = 0;
};
struct TQBaseNameChoices {
    std::vector<TQBaseNameChoice> Chosen;
    std::vector<TQBaseNameRefusal> Refused;
    /// Sources left out as copies of another database.
    QStringList Foreign;
};
/// Chooses names for the base IDs of wanted (base ID → what the names file holds, "" for no
/// line). fileNames: every name of the names file (the wanted ones included). For each wanted
/// base ID the first source (in order) whose name for it is a symbol of the list gives the
/// candidate; it is taken when no other base ID of the file carries that name and no other
/// wanted base ID gets the same candidate. A source that gives a base ID whose name in the file
/// is sound (readable, in the list, not wanted) another name of the list is a copy of another
/// database and is not asked.
TQBaseNameChoices QBaseChooseNames(const QMap<int, QString>& fileNames, const std::map<int, QString>& wanted,
    const std::vector<TQBaseNameSource>& sources, const TQBaseNameInList& inList);

class TIniDocument;
/// The names a .s1 file gives (base ID → upper-case name): its [Main] section, then, for a
/// section header a damaged byte has changed, the integer keys of its other sections but [Start].
QMap<int, QString> QBaseNamesOf(const TIniDocument& doc);

/// A name as the log shows it: control characters as \xHH, at most 40 characters.
QString QBaseNameForLog(const QString& name);
