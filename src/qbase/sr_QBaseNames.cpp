/*
 * Reads, judges and repairs the base ID to symbol name table of the quote database. Keeping the
 * copy is one path: the names file is read with a size bound, parsed, tested for soundness against
 * the symbol list and the present copy, and only then written over that copy. Recovery is the
 * other: the copy and the backups are parsed into sources, and a name is chosen from them for each
 * wanted base ID or refused. The recovery functions only return their result, so applying the
 * chosen names is left to the caller.
 */
#include "qbase/sr_QBaseNames.h"

#include "model/mn_IniDocument.h"
#include "platform/mn_AtomicFile.h"
#include "qbase/sr_QBaseObject.h"
#include "qbase/sr_QBaseRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace {

/// Backups of the names file asked at most.
constexpr int MaxNameSources = 1000;

/// The whole file when it exists and holds at most QBaseNameFileMax bytes.
std::optional<QByteArray> readNamesFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly) || f.size() > QBaseNameFileMax)
        return std::nullopt;
    // One byte more than the limit is asked for, so a file that grew after the size test shows up
    // as too large instead of being cut silently.
    QByteArray bytes = f.read(QBaseNameFileMax + 1);
    if (bytes.size() > QBaseNameFileMax || f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

QString QBaseNamesCopyFileName(const QString& baseFileName)
{
    return QBaseSiblingFileName(baseFileName, QStringLiteral(".n1"));
}

bool QBaseNameReadable(const QString& name)
{
    // Tested apart because all_of is true for an empty range.
    if (name.isEmpty())
        return false;
    return std::all_of(name.cbegin(), name.cend(),
        [](QChar c) { return c.isPrint() && c != QChar::ReplacementCharacter && !c.isSurrogate(); });
}

TQBaseNamesText QBaseReadNames(const QByteArray& bytes)
{
    TQBaseNamesText out;
    const TIniDocument doc = TIniDocument::Parse(bytes);
    for (const auto& [key, value] : doc.Values(QStringLiteral("Main"))) {
        bool ok = false;
        const int id = key.trimmed().toInt(&ok);
        // Keys are compared as numbers, so "7" and "007" are one base ID and the first line wins.
        if (!ok || id < 1 || id > QBaseMaxBaseID || out.Names.contains(id))
            continue;
        const QString name = value.trimmed().toUpper();
        // An unreadable name is stored too: it holds its base ID against a later duplicate line,
        // and the caller can still show what was there.
        out.Names.insert(id, name);
        if (!QBaseNameReadable(name))
            out.Unreadable.insert(id);
    }
    return out;
}

bool QBaseNamesSound(const QByteArray& names, const QByteArray* copy, const TQBaseNameInList& inList)
{
    if (names.size() < QBaseNameFileMin || names.size() > QBaseNameFileMax)
        return false;
    const TQBaseNamesText text = QBaseReadNames(names);
    if (text.Names.isEmpty() || !text.Unreadable.isEmpty())
        return false;
    const QMap<int, QString> copied = copy ? QBaseReadNames(*copy).Names : QMap<int, QString>();
    QSet<QString> seen;
    for (auto it = text.Names.cbegin(); it != text.Names.cend(); ++it) {
        if (seen.contains(it.value()))
            return false;
        seen.insert(it.value());
        // A name outside the list passes only when the copy agrees. For example, 5=ABC needs 5=ABC
        // in the copy; a copy without base ID 5 gives an empty string here and the file is
        // refused.
        if (copy && !inList(it.value()) && copied.value(it.key()) != it.value())
            return false;
    }
    return true;
}

TQBaseNamesCopy QBaseKeepNamesCopy(const QString& baseFileName, const TQBaseNameInList& inList, QString* error)
{
    const QString namesFile = QBaseSiblingFileName(baseFileName, QStringLiteral(".s1"));
    const QString copyFile = QBaseNamesCopyFileName(baseFileName);
    const std::optional<QByteArray> names = readNamesFile(namesFile);
    if (!names)
        return TQBaseNamesCopy::NotSound;
    const std::optional<QByteArray> copy = QFileInfo::exists(copyFile) ? readNamesFile(copyFile) : std::nullopt;
    // Equal bytes return before the soundness test, so Same does not say that the names file is
    // sound.
    if (copy && *copy == *names)
        return TQBaseNamesCopy::Same;
    // A copy that cannot be read (too large, unreadable) is judged as none.
    if (!QBaseNamesSound(*names, copy ? &*copy : nullptr, inList))
        return TQBaseNamesCopy::NotSound;
    QString why;
    if (!WriteFileAtomic(copyFile, *names, &why)) {
        if (error)
            *error = why;
        return TQBaseNamesCopy::Failed;
    }
    return TQBaseNamesCopy::Written;
}

std::vector<TQBaseNameSource> QBaseNameSources(const QString& baseFileName)
{
    std::vector<TQBaseNameSource> out;
    auto add = [&out](const QString& file) {
        if (const std::optional<QByteArray> bytes = readNamesFile(file))
            out.push_back({QFileInfo(file).fileName(), QBaseNamesOf(TIniDocument::Parse(*bytes))});
    };
    add(QBaseNamesCopyFileName(baseFileName));
    const QFileInfo s1(QBaseSiblingFileName(baseFileName, QStringLiteral(".s1")));
    // QDir::Time sorts by modification time, newest first, so the number in a backup's name plays
    // no part in the order.
    const QFileInfoList backups = QDir(s1.path()).entryInfoList(
        {s1.fileName() + QStringLiteral(".bak*")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& fi : backups) {
        if (out.size() >= size_t(MaxNameSources))
            break;
        if (fi.size() <= QBaseNameFileMax)
            add(fi.filePath());
    }
    return out;
}

TQBaseNameChoices QBaseChooseNames(const QMap<int, QString>& fileNames, const std::map<int, QString>& wanted,
    const std::vector<TQBaseNameSource>& sources, const TQBaseNameInList& inList)
{
    TQBaseNameChoices out;
    // A source that names a sound entry of the file otherwise belongs to another database.
    std::vector<const TQBaseNameSource*> trusted;
    for (const TQBaseNameSource& s : sources) {
        bool agrees = true;
        for (auto it = s.Names.cbegin(); agrees && it != s.Names.cend(); ++it) {
            const auto own = fileNames.constFind(it.key());
            // A source is foreign only when both names are credible and differ. With 7=EURUSD in
            // the file and 7 not wanted, a source with 7=GBPUSD is dropped if both are in the
            // list; an unlisted name on either side proves nothing and the source stays.
            agrees = own == fileNames.cend() || wanted.count(it.key()) != 0 || *own == it.value()
                || !QBaseNameReadable(*own) || !inList(*own) || !inList(it.value());
        }
        if (agrees)
            trusted.push_back(&s);
        else
            out.Foreign << s.File;
    }
    std::vector<TQBaseNameChoice> candidates;
    QMap<QString, int> wantedBy; // candidate name -> how many wanted base IDs it would take
    for (const auto& [id, damaged] : wanted) {
        for (const TQBaseNameSource* s : trusted) {
            const QString name = s->Names.value(id);
            if (name.isEmpty() || !QBaseNameReadable(name) || !inList(name))
                continue;
            candidates.push_back({id, damaged, name, s->File});
            wantedBy[name] += 1;
            // The search ends at the first usable name, so a candidate refused below is not
            // replaced by one from an older source.
            break;
        }
    }
    for (const TQBaseNameChoice& c : candidates) {
        // 0 can mean "no carrier" because base IDs start at 1.
        int carrier = 0;
        for (auto it = fileNames.cbegin(); it != fileNames.cend() && carrier == 0; ++it)
            if (it.key() != c.BaseID && it.value() == c.Name)
                carrier = it.key();
        // Two base IDs must never share a name. If 12 and 15 are both wanted and both get EURUSD,
        // the count is 2 and both are refused, since nothing tells which one is right.
        if (carrier != 0 || wantedBy.value(c.Name) > 1)
            out.Refused.push_back({c, carrier});
        else
            out.Chosen.push_back(c);
    }
    return out;
}

QString QBaseNameForLog(const QString& name)
{
    QString out;
    // The cut to 40 comes before the escaping, so the result can be longer: U+0001 becomes the
    // four characters \x01.
    for (const QChar c : name.left(40)) {
        if (c.isPrint() && c != QChar::ReplacementCharacter)
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return name.size() > 40 ? out + QStringLiteral("…") : out;
}

QMap<int, QString> QBaseNamesOf(const TIniDocument& doc)
{
    QStringList sections = doc.Sections();
    // [Main] goes first because the first name found for a base ID is kept; the other sections
    // hold their order and only fill gaps.
    std::stable_partition(sections.begin(), sections.end(),
        [](const QString& n) { return n.compare(QStringLiteral("Main"), Qt::CaseInsensitive) == 0; });
    QMap<int, QString> names;
    for (const QString& section : sections) {
        if (section.compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0)
            continue;
        for (const auto& [key, value] : doc.Values(section)) {
            bool ok = false;
            const int id = key.trimmed().toInt(&ok);
            const QString name = value.trimmed().toUpper();
            // Unlike in QBaseReadNames, an empty name does not take its base ID, so a later line
            // or section can still supply it.
            if (ok && id >= 1 && id <= QBaseMaxBaseID && !name.isEmpty() && !names.contains(id))
                names.insert(id, name);
        }
    }
    return names;
}
