/*
 * Translates the interface's Russian texts into English and settles which language a start uses.
 * LoadDictionary fills a TDictionary from a file, puts it into the application context and gives
 * core code the same look-up. From then on IvTranslateString and IvTranslateStatus ask that
 * dictionary while ProgramLang is 1, and otherwise hand the text back unchanged. Loading fills
 * map_ first and derives patterns_ from it; composed_ remembers answers that depend on both, so
 * the three are cleared together.
 */
#include "shell/mn_Lang.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

// Works in one pass, copying plain characters and replacing each backslash pair with one
// character: the four characters a, \, n, b become three, with a line break in the middle. On
// false, out holds only the part decoded so far and must not be used.
bool TDictionary::Unescape(const QString& field, QString& out)
{
    out.clear();
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has no partner, so the whole field is refused.
        if (i + 1 >= field.size())
            return false;
        const QChar e = field.at(++i);
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else if (e == '\\')
            out += '\\';
        else
            return false;
    }
    return true;
}

// The inverse of Unescape: the backslash is doubled as well, or a text that really contains a
// backslash and an n would come back as a line break.
QString TDictionary::Escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

int TDictionary::LoadFromText(const QByteArray& bytes, const QString& sourceName)
{
    Clear();
    problems_.clear();
    // Stateless makes a sequence cut off at the end of the data count as an error at once, instead
    // of being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        problems_ << sourceName + QStringLiteral(": not valid UTF-8 (bad bytes replaced)");
    const QStringList lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        // A mark that survived the decoding would become part of the first key, and that entry
        // would never be found.
        if (n == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        // Files with Windows line ends would otherwise carry the carriage return into each English
        // text.
        if (line.endsWith('\r'))
            line.chop(1);
        // The trimmed copy serves only the blank and comment tests. The entry is cut from the
        // untrimmed line, because blanks at the ends of a text are part of its key.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QString where = QStringLiteral("%1, line %2: ").arg(sourceName).arg(n + 1);
        // The first tab separates the sides; a further raw tab stays in the English text, since
        // Unescape copies it.
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0) {
            problems_ << where + QStringLiteral("no tab between the Russian and the English text");
            continue;
        }
        QString russian;
        QString english;
        if (!Unescape(line.left(tab), russian) || !Unescape(line.mid(tab + 1), english)) {
            problems_ << where + QStringLiteral("bad escape (only \\n, \\t and \\\\ are known)");
            continue;
        }
        if (russian.isEmpty() || english.isEmpty()) {
            problems_ << where + QStringLiteral("empty text");
            continue;
        }
        // Lengths are taken after decoding, so an escape pair counts as one character.
        if (russian.size() > MaxTextChars || english.size() > MaxTextChars) {
            problems_ << where + QStringLiteral("text longer than %1 characters").arg(MaxTextChars);
            continue;
        }
        if (map_.contains(russian)) {
            problems_ << where + QStringLiteral("repeats an earlier entry; the first one is kept");
            continue;
        }
        map_.insert(russian, english);
    }
    buildPatterns();
    return int(map_.size());
}

// Turns every key with numbered places into an anchored expression with one group for each place.
// The key "a%2b%1" gives ^a(.*?)b(.*?)$ with Numbers 2, 1, so the first group belongs to %2.
void TDictionary::buildPatterns()
{
    patterns_.clear();
    composed_.clear();
    static const QRegularExpression place(QStringLiteral("%([1-9])"));
    for (auto it = map_.constBegin(); it != map_.constEnd(); ++it) {
        const QString& key = it.key();
        if (!key.contains(u'%'))
            continue;
        Pattern p;
        QString re = QStringLiteral("^");
        qsizetype from = 0;
        for (auto m = place.globalMatch(key); m.hasNext();) {
            const auto match = m.next();
            re += QRegularExpression::escape(key.mid(from, match.capturedStart() - from)) + QStringLiteral("(.*?)");
            p.Numbers.push_back(match.captured(1).toInt());
            from = match.capturedEnd();
        }
        // A key such as "50%" has a percent sign but no place, and the exact look-up already
        // covers it.
        if (p.Numbers.empty())
            continue;
        // The closing anchor forces the last lazy group to stretch to the end of the text. The
        // option lets a carried value contain line breaks.
        re += QRegularExpression::escape(key.mid(from)) + u'$';
        p.Russian = QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption);
        p.English = it.value();
        patterns_.push_back(std::move(p));
    }
}

// Tries the cheapest way first: exact entry, remembered answer, patterns, then the longest known
// beginning. The last two scan, which is why their result is remembered.
QString TDictionary::LookupComposed(const QString& russian) const
{
    if (const auto it = map_.constFind(russian); it != map_.constEnd())
        return it.value();
    if (const auto it = composed_.constFind(russian); it != composed_.constEnd())
        return it.value();
    QString english = russian;
    bool found = false;
    for (const Pattern& p : patterns_) {
        const auto m = p.Russian.match(russian);
        if (!m.hasMatch())
            continue;
        // the English places are filled from the highest number down, so "%1" never eats "%10"
        std::vector<std::pair<int, QString>> values;
        // Group 0 is the whole match, so place i is read from group i + 1.
        for (size_t i = 0; i < p.Numbers.size(); ++i)
            values.emplace_back(p.Numbers[i], m.captured(int(i) + 1));
        std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        english = p.English;
        for (const auto& [number, value] : values)
            english.replace(u'%' + QString::number(number), value);
        found = true;
        break;
    }
    // Walks back from the end so that the longest beginning wins. For "Запрос DNS: host" the blank
    // is at index 11: the first 12 characters are tried, then the first 11, and "host" is appended
    // untranslated.
    for (qsizetype i = russian.size() - 1; !found && i > 0; --i) {
        if (russian[i] != u' ')
            continue;
        // the entry may hold the blank ("Запрос DNS: ") or end before it
        for (const qsizetype n : {i + 1, i}) {
            if (const auto it = map_.constFind(russian.left(n)); it != map_.constEnd()) {
                english = it.value() + russian.mid(n);
                found = true;
                break;
            }
        }
    }
    // Texts with changing values would make the store grow without end, so it is emptied at 512
    // entries. Texts without a translation are remembered too.
    if (composed_.size() >= 512)
        composed_.clear();
    composed_.insert(russian, english);
    return english;
}

// The old entries go first, so a failed load leaves the dictionary empty. False with no problem
// recorded means the file does not exist; true only means it was read, even if lines were
// rejected.
bool TDictionary::LoadFromFile(const QString& fileName)
{
    Clear();
    problems_.clear();
    QFile f(fileName);
    if (!f.exists())
        return false;
    if (f.size() > MaxFileBytes) {
        problems_ << fileName + QStringLiteral(": larger than %1 bytes, not read").arg(MaxFileBytes);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        problems_ << fileName + QStringLiteral(": ") + f.errorString();
        return false;
    }
    LoadFromText(f.read(MaxFileBytes), fileName);
    return true;
}

QString TDictionary::Lookup(const QString& russian) const
{
    const auto it = map_.constFind(russian);
    return it == map_.constEnd() ? russian : it.value();
}

int LangSwitch(const QStringList& args)
{
    for (const QString& a : args) {
        if (a.compare(QLatin1String("/ENG"), Qt::CaseInsensitive) == 0)
            return 1;
        if (a.compare(QLatin1String("/RUS"), Qt::CaseInsensitive) == 0)
            return 0;
    }
    return -1;
}

// The switch overrides only a valid stored value: stored 0 with /ENG gives 1, but stored -1 with
// /ENG still asks for a choice.
TStartLang ResolveStartLang(int storedLang, const QStringList& args)
{
    TStartLang r;
    if (storedLang != 0 && storedLang != 1) {
        r.NeedsChoice = true;
        return r;
    }
    r.Lang = storedLang;
    const int sw = LangSwitch(args);
    if (sw >= 0)
        r.Lang = sw;
    return r;
}

void LoadDictionary()
{
    try {
        TAppContext& ctx = AppContext();
        auto dict = std::make_unique<TDictionary>();
        // The work folder's own dictionary wins over the one installed beside the program. Without
        // it every text stays Russian, this line too.
        QString fileName = ctx.WorkDir + DictionaryFileName;
        if (!QFileInfo::exists(fileName) && QCoreApplication::instance())
            fileName = QCoreApplication::applicationDirPath() + '/' + DictionaryFileName;
        // The second existence test tells a missing file from one that could not be read; the
        // latter is reported through Problems() below.
        if (!dict->LoadFromFile(fileName) && !QFileInfo::exists(fileName))
            AddMainLog(QStringLiteral("LoadDictionary: %1 не найден; тексты остаются на русском")
                           .arg(ctx.WorkDir + DictionaryFileName));
        for (const QString& p : dict->Problems())
            LogError("LoadDictionary: " + p);
        // Installed even when empty; look-ups then return their own text.
        ctx.Dictionary = std::move(dict);
        // Core code shows its texts through the same look-up.
        ShownTextLookup() = [](const QString& text) { return IvTranslateString(text); };
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadDictionary: ") + whatText(e));
    }
}

// Any value other than 1 counts as Russian.
void SetDictionaryLang(int lang)
{
    AppContext().ProgramLang = lang == 1 ? 1 : 0;
}

// Can be called before the context exists; the text then stays as it is.
QString IvTranslateString(const QString& text)
{
    if (!HasAppContext())
        return text;
    const TAppContext& ctx = AppContext();
    if (ctx.ProgramLang != 1 || !ctx.Dictionary)
        return text;
    return ctx.Dictionary->Lookup(text);
}

QString IvTranslateStatus(const QString& text)
{
    if (!HasAppContext() || text.isEmpty())
        return text;
    const TAppContext& ctx = AppContext();
    if (ctx.ProgramLang != 1 || !ctx.Dictionary)
        return text;
    return ctx.Dictionary->LookupComposed(text);
}

QString LangText(const QString& russian, const QString& english)
{
    return HasAppContext() && AppContext().ProgramLang == 1 ? english : russian;
}
