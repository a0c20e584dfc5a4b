#pragma once
// The text of one INI file as lines, with an index for lookups. TIniFile keeps one per file;
// the parser is also used on its own (fuzzing, tools).
//
// Rules (Windows profile semantics):
// - A line is split at "\n"; a "\r" before it belongs to the line end. Each line keeps its own
//   end ("\r\n", "\n" or none for a last line without one), so untouched lines are written back
//   byte for byte. New lines take the first line end found in the file ("\r\n" for a new file).
// - A section header is a line whose trimmed text starts with "[" and holds a "]"; the name is
//   the trimmed text between "[" and the first "]". Text after "]" is ignored.
// - A key line holds "="; the key is the trimmed text before the first "=", the value the
//   trimmed text after it, with one pair of surrounding double or single quotes removed.
//   Lines whose trimmed text starts with ";" are comments; lines without "=" and keys before
//   the first section header are kept but never read.
// - Trimming removes characters up to and including the blank (blanks, tabs, control codes).
// - Names match without regard to case. Of duplicate keys the first wins. A section that
//   appears more than once is read as one section: its keys are looked up in file order
//   across every header of that name (so the first of duplicate keys still wins), a new key
//   goes to the first header's part, and erasing the section removes every part.
// - A new key goes after the last key line of its section (after the header when it has
//   none), so comments and blank lines that lead into the next section stay where they are.
//   A new section goes to the end of the file, after a blank line.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/// How the bytes of a file were decoded.
enum class TIniEncoding {
    Utf8, // no byte-order mark
    Utf8Bom,
    Utf16Le, // with byte-order mark; rewritten as UTF-8
    Utf16Be, // with byte-order mark; rewritten as UTF-8
    Windows1251, // no mark and not valid UTF-8; rewritten as UTF-8
};

/// Decodes the bytes of an INI file: a UTF-8 or UTF-16 byte-order mark decides; otherwise
/// valid UTF-8 is UTF-8 and anything else is Windows-1251.
QString DecodeIniBytes(const QByteArray& bytes, TIniEncoding* encoding = nullptr);

/// Whether a name can be written as a section name (after trimming: not empty, no "]", no
/// line break).
bool IsValidIniSectionName(const QString& trimmedName);
/// Whether a name can be written as a key (after trimming: not empty, no "=", does not start
/// with "[" or ";", no line break).
bool IsValidIniKeyName(const QString& trimmedName);
/// Trims characters up to and including the blank at both ends.
QString IniTrim(const QString& s);

class TIniDocument {
public:
    /// An empty file.
    TIniDocument();

    static TIniDocument Parse(const QByteArray& bytes);
    /// The file's bytes: UTF-8 (with the byte-order mark when the file had one).
    QByteArray Serialize() const;
    TIniEncoding Encoding() const { return encoding_; }

    /// The value of a key (trimmed, one pair of quotes removed); nullopt when absent.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    bool HasSection(const QString& section) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    std::vector<std::pair<QString, QString>> Values(const QString& section) const;

    /// Sets a key. The caller checks the names with IsValidIni...Name. A value that would
    /// not read back as written (blanks at an end, or one pair of quotes around it) is
    /// written inside double quotes; line breaks in a value become blanks.
    void Set(const QString& section, const QString& key, const QString& value);
    /// Removes every line of the key in the section; false when there was none.
    bool DeleteKey(const QString& section, const QString& key);
    /// Removes every part of the section; false when there was none.
    bool EraseSection(const QString& section);

private:
    enum class Eol : uint8_t { None, Lf, CrLf };
    struct Line {
        QString text; // without the line end
        Eol eol = Eol::None;
        int eq = -1; // index of the first "=" of a key line, else -1
    };
    struct Part {
        bool hasHeader = false;
        Line header;
        QString name; // trimmed name as written in the header
        std::vector<Line> lines;
        QHash<QString, int> keys; // folded key -> first line of the key in this part
    };

    static QString Fold(const QString& s);
    static QString KeyOf(const Line& line);
    static QString ValueOf(const Line& line);
    static QString EncodeValue(const QString& value);
    static void ClassifyLine(Line& line);
    static void AppendLine(QString& out, const Line& line);
    void IndexPart(Part& part) const;
    void IndexSections();
    const Line* FindLine(const QString& folded, const QString& foldedKey) const;
    Line* LastLine();

    TIniEncoding encoding_ = TIniEncoding::Utf8;
    Eol eol_ = Eol::CrLf; // line end of new lines: the file's first, else CR LF
    std::vector<Part> parts_; // parts_[0]: lines before the first header (never read)
    QHash<QString, std::vector<int>> sections_; // folded name -> parts in file order
};
