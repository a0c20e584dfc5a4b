#pragma once
// The interface language: the dictionary of Russian texts with their English translations
// (the file Marrowind.mld of the work folder) and the look-up every shown text goes through.
//
// Dictionary file format (UTF-8, an optional byte-order mark):
//   - one entry a line: the Russian text, one tab, the English text;
//   - a line whose first non-blank character is "#" is a comment; blank lines are skipped;
//   - inside both texts "\n" stands for a line break, "\t" for a tab and "\\" for a backslash;
//   - the first entry of a Russian text wins; later ones are reported and skipped.
// A line without a tab, with an empty side or over the length limit is reported (file and line
// number) and skipped; the rest of the file still loads.
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

class TDictionary {
public:
    /// Longest file read (bytes) and longest text side (characters).
    static constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;
    static constexpr int MaxTextChars = 16 * 1024;

    /// Replaces the entries with those of the file. False when it is missing or unreadable
    /// (logged unless missing is expected: a missing dictionary only leaves the texts Russian).
    bool LoadFromFile(const QString& fileName);
    /// Replaces the entries with those of the text; problems are logged with sourceName and the
    /// line number. Returns the number of entries loaded.
    int LoadFromText(const QByteArray& bytes, const QString& sourceName);
    /// Problems of the last load ("<source>, line <n>: <why>"), for callers and tests.
    const QStringList& Problems() const { return problems_; }

    /// The English text of a Russian one; the text itself when there is none.
    QString Lookup(const QString& russian) const;
    /// The English of a text composed at run time, such as a service's status: the entry of the
    /// whole text; else an entry with %1..%9 whose fixed parts match it (what stands for the
    /// numbers is carried over); else the longest entry the text begins with, up to a blank (the
    /// rest kept as it is). The text itself when none fits.
    QString LookupComposed(const QString& russian) const;
    bool Contains(const QString& russian) const { return map_.contains(russian); }
    int Count() const { return int(map_.size()); }
    void Clear()
    {
        map_.clear();
        patterns_.clear();
        composed_.clear();
    }

    /// Decodes the escapes of one side of an entry ("\n", "\t", "\\"); false on a bad escape.
    static bool Unescape(const QString& field, QString& out);
    /// The escaped form of a text, as a line of the file holds it.
    static QString Escape(const QString& text);

private:
    void buildPatterns();

    struct Pattern {
        QRegularExpression Russian;
        /// The numbers of the places, in the order they stand in the Russian text.
        std::vector<int> Numbers;
        QString English;
    };
    QHash<QString, QString> map_;
    QStringList problems_;
    std::vector<Pattern> patterns_;
    /// Texts already looked up (bounded: cleared when full).
    mutable QHash<QString, QString> composed_;
};

/// The dictionary file name in the work folder.
inline constexpr const char* DictionaryFileName = "Marrowind.mld";

/// The first whole argument equal to "/ENG" (1) or "/RUS" (0), without regard to case; the scan
/// stops at the first of either. -1 when neither is given. args excludes the program name.
int LangSwitch(const QStringList& args);

/// The language of this start: the stored [Main] Lang when it is 0 or 1, overridden by the
/// command line's switch. Any other stored value asks the user (needsChoice).
struct TStartLang {
    bool NeedsChoice = false;
    int Lang = 0;
};
TStartLang ResolveStartLang(int storedLang, const QStringList& args);

/// Loads the work folder's dictionary into the context (a missing file leaves it empty).
void LoadDictionary();
/// Sets the context's language (0 Russian, 1 English); the dictionary then answers look-ups
/// only in English.
void SetDictionaryLang(int lang);
/// A shown text in the current language: its translation while the language is English and the
/// dictionary has it, else the text unchanged.
QString IvTranslateString(const QString& text);
/// A shown text composed at run time (a service's status) in the current language: its
/// TDictionary::LookupComposed while the language is English, else the text unchanged.
QString IvTranslateStatus(const QString& text);
/// One of two texts written in code in both languages.
QString LangText(const QString& russian, const QString& english);
