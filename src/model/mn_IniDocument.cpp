/*
 * Keeps an INI text as a list of parts, each a header line with the lines under it, so that an
 * edit touches only the lines it concerns. Parse decodes and splits the bytes, then fills two
 * indexes: folded section name to part positions, and within a part folded key to line position.
 * Lookups go through both with folded names. An edit must leave both matching the lines, by a
 * rebuild or by moving no indexed position. Serialize joins the lines again and writes UTF-8
 * whatever the source encoding was.
 */
#include "model/mn_IniDocument.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringView>

namespace {
bool isBlank(QChar c)
{
    return c.unicode() <= ' ';
}

// The result is a view into the caller's text and must not outlive it. Text made only of blanks
// gives an empty view.
QStringView trimmedView(QStringView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.mid(b, e - b);
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

QString decodeWith(QStringConverter::Encoding enc, QByteArrayView bytes)
{
    // The caller has removed the byte-order mark; a second one is text.
    QStringDecoder dec(enc, QStringConverter::Flag::ConvertInitialBom);
    return dec(bytes);
}

// A UTF-16 code unit that is half of a pair without its other half cannot be written as
// UTF-8 (the encoder would write "?"): it becomes the replacement character.
void ReplaceLoneSurrogates(QString& s)
{
    if (QStringView(s).isValidUtf16())
        return;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
}

QString decode1251(QByteArrayView bytes)
{
    QStringDecoder dec("windows-1251");
    if (dec.isValid())
        return dec(bytes);
    // Without the converter library the legacy text is read byte by byte; it cannot be lost
    // silently because the upper half shows as other letters, and ASCII keys still work.
    return QString::fromLatin1(bytes.data(), bytes.size());
}
} // namespace

QString IniTrim(const QString& s)
{
    return trimmedView(s).toString();
}

// The tests protect the way back through Parse: a "]" would end the name early, a line break would
// split the header, and outer blanks would be trimmed off.
bool IsValidIniSectionName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char(']')) && !hasLineBreak(name) && IniTrim(name) == name;
}

// A key outside these rules would read back as something else: "a=b" as key "a", ";a" as a comment
// and "[a]" as a section header.
bool IsValidIniKeyName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.startsWith(QLatin1Char('['))
        && !name.startsWith(QLatin1Char(';')) && !hasLineBreak(name) && IniTrim(name) == name;
}

QString DecodeIniBytes(const QByteArray& bytes, TIniEncoding* encoding)
{
    TIniEncoding enc;
    QString text;
    const QByteArrayView v(bytes);
    if (v.startsWith("\xEF\xBB\xBF")) {
        enc = TIniEncoding::Utf8Bom;
        text = decodeWith(QStringConverter::Utf8, v.sliced(3));
    } else if (v.startsWith("\xFF\xFE")) {
        enc = TIniEncoding::Utf16Le;
        text = decodeWith(QStringConverter::Utf16LE, v.sliced(2));
    } else if (v.startsWith("\xFE\xFF")) {
        enc = TIniEncoding::Utf16Be;
        text = decodeWith(QStringConverter::Utf16BE, v.sliced(2));
    } else {
        // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the
        // decoder would hold it back for a later call and report none. hasError tells something
        // only after the conversion on the next line.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8(v);
        enc = TIniEncoding::Utf8;
        if (utf8.hasError()) {
            enc = TIniEncoding::Windows1251;
            text = decode1251(v);
        }
    }
    ReplaceLoneSurrogates(text);
    if (encoding)
        *encoding = enc;
    return text;
}

TIniDocument::TIniDocument()
{
    // Part 0 has no header and exists from the start, so Parse and Set can use parts_.back()
    // without a test for an empty list.
    parts_.emplace_back();
}

QString TIniDocument::Fold(const QString& s)
{
    return s.toCaseFolded();
}

QString TIniDocument::KeyOf(const Line& line)
{
    return trimmedView(QStringView(line.text).left(line.eq)).toString();
}

QString TIniDocument::ValueOf(const Line& line)
{
    QStringView v = trimmedView(QStringView(line.text).mid(line.eq + 1));
    // Quotes come off after the trim, so blanks inside them survive. The size test keeps a single
    // quote mark from counting as a pair.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.toString();
}

QString TIniDocument::EncodeValue(const QString& value)
{
    QString v = value;
    for (QChar& c : v) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            c = QLatin1Char(' ');
    }
    if (v.isEmpty())
        return v;
    const QChar first = v.front(), last = v.back();
    // A value that is itself quoted gets a second pair: 'x' is written as "'x'", and ValueOf takes
    // off just the outer one.
    const bool quotedPair = v.size() >= 2 && first == last && (first == QLatin1Char('"') || first == QLatin1Char('\''));
    if (isBlank(first) || isBlank(last) || quotedPair)
        return QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

void TIniDocument::ClassifyLine(Line& line)
{
    line.eq = -1;
    const QStringView t = trimmedView(line.text);
    if (t.isEmpty() || t.front() == QLatin1Char(';'))
        return;
    // eq counts from the start of the untrimmed text, because KeyOf, ValueOf and Set cut the line
    // there. In "a=b=c" it is 1 and the value is "b=c". A line with nothing before the "=" is no
    // key line.
    const qsizetype eq = line.text.indexOf(QLatin1Char('='));
    if (eq < 0 || trimmedView(QStringView(line.text).left(eq)).isEmpty())
        return;
    line.eq = int(eq);
}

void TIniDocument::IndexPart(Part& part) const
{
    part.keys.clear();
    for (int i = 0; i < int(part.lines.size()); ++i) {
        const Line& l = part.lines[size_t(i)];
        if (l.eq < 0)
            continue;
        const QString key = Fold(KeyOf(l));
        if (!part.keys.contains(key))
            part.keys.insert(key, i);
    }
}

void TIniDocument::IndexSections()
{
    sections_.clear();
    for (int p = 0; p < int(parts_.size()); ++p) {
        // Part 0 is left out, and that is why keys before the first header are not found although
        // IndexPart lists them.
        if (parts_[size_t(p)].hasHeader)
            sections_[Fold(parts_[size_t(p)].name)].push_back(p);
    }
}

TIniDocument TIniDocument::Parse(const QByteArray& bytes)
{
    TIniDocument doc;
    const QString text = DecodeIniBytes(bytes, &doc.encoding_);
    bool eolSeen = false;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype nl = text.indexOf(QLatin1Char('\n'), pos);
        Line line;
        if (nl < 0) {
            line.text = text.mid(pos);
            pos = n;
        } else {
            qsizetype end = nl;
            // The test of end against pos keeps an empty first line from reading before the text.
            // For "a\r\n" nl is 2 and the line's text ends at 1.
            if (end > pos && text[end - 1] == QLatin1Char('\r')) {
                --end;
                line.eol = Eol::CrLf;
            } else {
                line.eol = Eol::Lf;
            }
            line.text = text.mid(pos, end - pos);
            pos = nl + 1;
        }
        if (!eolSeen && line.eol != Eol::None) {
            eolSeen = true;
            doc.eol_ = line.eol;
        }
        const QStringView t = trimmedView(line.text);
        // "[Main] x" gives close 5, and the four characters between are the name. A "[" line
        // without "]" goes on to ClassifyLine and may still be a key line.
        const qsizetype close = t.startsWith(QLatin1Char('[')) ? t.indexOf(QLatin1Char(']')) : -1;
        if (close > 0) {
            Part part;
            part.hasHeader = true;
            part.name = trimmedView(t.mid(1, close - 1)).toString();
            part.header = std::move(line);
            doc.parts_.push_back(std::move(part));
            continue;
        }
        ClassifyLine(line);
        doc.parts_.back().lines.push_back(std::move(line));
    }
    for (Part& p : doc.parts_)
        doc.IndexPart(p);
    doc.IndexSections();
    return doc;
}

void TIniDocument::AppendLine(QString& out, const Line& line)
{
    out += line.text;
    if (line.eol == Eol::CrLf)
        out += QLatin1String("\r\n");
    else if (line.eol == Eol::Lf)
        out += QLatin1Char('\n');
}

QByteArray TIniDocument::Serialize() const
{
    QString out;
    qsizetype total = 0;
    for (const Part& p : parts_) {
        total += p.header.text.size() + 2;
        for (const Line& l : p.lines)
            total += l.text.size() + 2;
    }
    out.reserve(total);
    for (const Part& p : parts_) {
        if (p.hasHeader)
            AppendLine(out, p.header);
        for (const Line& l : p.lines) {
            AppendLine(out, l);
        }
    }
    // Parse has already repaired its text, but a value given to Set can bring in new half pairs.
    ReplaceLoneSurrogates(out);
    QByteArray bytes = out.toUtf8();
    // A text that itself begins with U+FEFF (read from a UTF-16 file) gets a byte-order mark in
    // front, or the next read would take that character for the mark and drop it.
    if (encoding_ == TIniEncoding::Utf8Bom || out.startsWith(QChar(0xFEFF)))
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

const TIniDocument::Line* TIniDocument::FindLine(const QString& folded, const QString& foldedKey) const
{
    const auto it = sections_.constFind(folded);
    if (it == sections_.constEnd())
        return nullptr;
    // Parts are tried in file order and each index names the first line of a key, so the first
    // duplicate in the file wins.
    for (int p : *it) {
        const Part& part = parts_[size_t(p)];
        const auto k = part.keys.constFind(foldedKey);
        if (k != part.keys.constEnd())
            return &part.lines[size_t(*k)];
    }
    return nullptr;
}

std::optional<QString> TIniDocument::Value(const QString& section, const QString& key) const
{
    const Line* l = FindLine(Fold(section), Fold(key));
    if (!l)
        return std::nullopt;
    return ValueOf(*l);
}

bool TIniDocument::HasSection(const QString& section) const
{
    return sections_.contains(Fold(section));
}

QStringList TIniDocument::Sections() const
{
    QStringList out;
    QSet<QString> seen;
    for (const Part& p : parts_) {
        if (p.hasHeader) {
            const QString f = Fold(p.name);
            if (!seen.contains(f)) {
                seen.insert(f);
                out << p.name;
            }
        }
    }
    return out;
}

std::vector<std::pair<QString, QString>> TIniDocument::Values(const QString& section) const
{
    std::vector<std::pair<QString, QString>> out;
    const auto it = sections_.constFind(Fold(section));
    if (it == sections_.constEnd())
        return out;
    QSet<QString> seen;
    for (int p : *it) {
        for (const Line& l : parts_[size_t(p)].lines) {
            if (l.eq < 0)
                continue;
            // seen spans all parts of the section, so a key repeated under a later header is
            // skipped and the list agrees with what Value returns.
            const QString key = KeyOf(l);
            const QString f = Fold(key);
            if (seen.contains(f))
                continue;
            seen.insert(f);
            out.emplace_back(key, ValueOf(l));
        }
    }
    return out;
}

QStringList TIniDocument::Keys(const QString& section) const
{
    QStringList out;
    for (auto& kv : Values(section))
        out << kv.first;
    return out;
}

TIniDocument::Line* TIniDocument::LastLine()
{
    for (auto p = parts_.rbegin(); p != parts_.rend(); ++p) {
        if (!p->lines.empty())
            return &p->lines.back();
        if (p->hasHeader)
            return &p->header;
    }
    return nullptr;
}

void TIniDocument::Set(const QString& section, const QString& key, const QString& value)
{
    const QString fs = Fold(section), fk = Fold(key);
    const QString encoded = EncodeValue(value);
    const auto it = sections_.constFind(fs);
    if (it != sections_.constEnd()) {
        for (int p : *it) {
            Part& part = parts_[size_t(p)];
            const auto k = part.keys.constFind(fk);
            if (k == part.keys.constEnd())
                continue;
            Line& l = part.lines[size_t(*k)];
            // Key spelling, blanks around "=" and the line end stay. In "Key = old" eq is 4, keep
            // moves from 5 to 6 and only "old" is replaced; an empty value drops the blanks after
            // "=" too.
            qsizetype keep = l.eq + 1;
            if (!encoded.isEmpty()) {
                while (keep < l.text.size() && (l.text[keep] == QLatin1Char(' ') || l.text[keep] == QLatin1Char('\t')))
                    ++keep;
            }
            l.text = l.text.left(keep) + encoded;
            return;
        }
        Part& part = parts_[size_t(it->front())];
        // Steps back over trailing comments and blank lines to just after the last key line. Only
        // lines without a key shift at the insert, so part.keys stays valid without IndexPart.
        size_t at = part.lines.size();
        while (at > 0 && part.lines[at - 1].eq < 0)
            --at;
        // A last line without a line end must get one, or the new key would be joined to it.
        // Without key lines the neighbour is the header, which parts listed in sections_ always
        // have.
        Line& before = at > 0 ? part.lines[at - 1] : part.header;
        if (before.eol == Eol::None)
            before.eol = eol_;
        Line line{key + QLatin1Char('=') + encoded, eol_, int(key.size())};
        part.lines.insert(part.lines.begin() + qsizetype(at), std::move(line));
        part.keys.insert(fk, int(at));
        return;
    }
    // LastLine gives null only for a document without lines, which then starts directly with the
    // header. The blank line is left out when the text already ends in one.
    if (Line* last = LastLine()) {
        if (last->eol == Eol::None)
            last->eol = eol_;
        if (!trimmedView(last->text).isEmpty())
            parts_.back().lines.push_back(Line{QString(), eol_, -1});
    }
    Part part;
    part.hasHeader = true;
    part.name = section;
    part.header = Line{QLatin1Char('[') + section + QLatin1Char(']'), eol_, -1};
    part.lines.push_back(Line{key + QLatin1Char('=') + encoded, eol_, int(key.size())});
    part.keys.insert(fk, 0);
    parts_.push_back(std::move(part));
    // Appending moves no other part, so one new entry is enough and IndexSections need not run.
    sections_[fs].push_back(int(parts_.size()) - 1);
}

bool TIniDocument::DeleteKey(const QString& section, const QString& key)
{
    const QString fk = Fold(key);
    const auto it = sections_.constFind(Fold(section));
    if (it == sections_.constEnd())
        return false;
    bool removed = false;
    for (int p : *it) {
        Part& part = parts_[size_t(p)];
        if (!part.keys.contains(fk))
            continue;
        // All duplicates go, since a later one left behind would become the key's value. The
        // remaining lines move up, so the part is indexed again at once.
        std::erase_if(part.lines, [&](const Line& l) { return l.eq >= 0 && Fold(KeyOf(l)) == fk; });
        IndexPart(part);
        removed = true;
    }
    return removed;
}

bool TIniDocument::EraseSection(const QString& section)
{
    const QString fs = Fold(section);
    if (!sections_.contains(fs))
        return false;
    // The lines under each header go with it, comments included, while part 0 stays. Later parts
    // move down, so sections_ is rebuilt; their key maps count lines within the part and remain
    // valid.
    std::erase_if(parts_, [&](const Part& p) { return p.hasHeader && Fold(p.name) == fs; });
    IndexSections();
    return true;
}
