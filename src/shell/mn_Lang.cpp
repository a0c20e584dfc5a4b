#include "shell/mn_Lang.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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
    map_.clear();
    problems_.clear();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        problems_ << sourceName + QStringLiteral(": not valid UTF-8 (bad bytes replaced)");
    const QStringList lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (n == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QString where = QStringLiteral("%1, line %2: ").arg(sourceName).arg(n + 1);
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
    return int(map_.size());
}

bool TDictionary::LoadFromFile(const QString& fileName)
{
    map_.clear();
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
        // The work folder's own dictionary wins over the one installed beside the program.
        QString fileName = ctx.WorkDir + DictionaryFileName;
        if (!QFileInfo::exists(fileName) && QCoreApplication::instance())
            fileName = QCoreApplication::applicationDirPath() + '/' + DictionaryFileName;
        if (!dict->LoadFromFile(fileName) && !QFileInfo::exists(fileName))
            AddMainLog(QStringLiteral("LoadDictionary: %1 not found; texts stay Russian")
                           .arg(ctx.WorkDir + DictionaryFileName));
        for (const QString& p : dict->Problems())
            LogError("LoadDictionary: " + p);
        ctx.Dictionary = std::move(dict);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadDictionary: ") + e.what());
    }
}

void SetDictionaryLang(int lang)
{
    AppContext().ProgramLang = lang == 1 ? 1 : 0;
}

QString IvTranslateString(const QString& text)
{
    if (!HasAppContext())
        return text;
    const TAppContext& ctx = AppContext();
    if (ctx.ProgramLang != 1 || !ctx.Dictionary)
        return text;
    return ctx.Dictionary->Lookup(text);
}

QString LangText(const QString& russian, const QString& english)
{
    return HasAppContext() && AppContext().ProgramLang == 1 ? english : russian;
}
