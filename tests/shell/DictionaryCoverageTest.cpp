// Every Russian text the program shows has an English entry in resources/Marrowind.mld.
//
// The scan reads every .h and .cpp under src/, skips comments and character literals, joins
// adjacent string literals ("a" "b"), decodes their escapes and takes those holding Cyrillic
// letters. Such a text needs a dictionary entry unless it is one of:
//   - a log text: a literal inside a call of a log writer (LogError, AddMainLog, a service's
//     lg/lgd/lgcd...) or inside an exception raised for the log (std::runtime_error), since the
//     program writes its logs in Russian by design; a log text that is looked up (inside
//     IvTranslateString) still needs its entry;
//   - the Russian half of LangText(russian, english), whose English stands in code beside it;
//   - a literal that starts on a line marked with the comment "both languages": a text that
//     holds both languages at once (asked before the language is known) or a language name;
//   - a row of a table written in both languages: a literal in braces followed, in the same
//     braces, by a literal that reads like its English (Latin letters, no Cyrillic, starting
//     with a capital or "&", or holding a blank), as in {"EUR", "Евро / Доллар США", "Euro /
//     US Dollar", ...}. Object names ("mnuConfig") do not count as English.
//
// The log lines the program adds are its own texts too: written in Russian and looked up, so that
// they follow the interface language. A log text in English prose (two words or more once the
// routine's name before its colon, the %1.. places and date formats are left out) fails the second
// scan unless it is a line the program keeps in English as written, listed with its reason.
#include "shell/mn_Lang.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <set>

namespace {
const QStringList LogWriters = {QStringLiteral("LogError"), QStringLiteral("AddMainLog"), QStringLiteral("LogDebug"),
    QStringLiteral("LogInfo"), QStringLiteral("AddErrorLog"), QStringLiteral("WriteLog"),
    QStringLiteral("WriteLogFile"), QStringLiteral("lgd"), QStringLiteral("lgs"), QStringLiteral("AddLog"),
    QStringLiteral("lg"), QStringLiteral("lgcd"), QStringLiteral("lge"), QStringLiteral("runtime_error")};
const QStringList LookUps = {QStringLiteral("IvTranslateString"), QStringLiteral("IvTransFilter"),
    QStringLiteral("TrShown"), QStringLiteral("FeedsTr")};
// Calls that only wrap a literal into a string; they do not decide how it is used.
const QStringList Wrappers = {QStringLiteral("QStringLiteral"), QStringLiteral("QString"),
    QStringLiteral("QLatin1String"), QStringLiteral("fromUtf8"), QStringLiteral("u8")};

struct Frame {
    /// The called name, or "{" for braces.
    QString Name;
    int Commas = 0;
    int Id = 0;
};

struct Literal {
    QString Text;
    int Line = 0;
    std::vector<Frame> Calls;
    bool Marked = false;
};

bool hasCyrillic(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    }
    return false;
}

// A small C++ lexer: enough for string literals, comments, parentheses and commas.
class Scanner {
public:
    explicit Scanner(const QString& src)
        : s_(src)
    {
        const QStringList lines = src.split('\n');
        for (const QString& l : lines)
            marked_.push_back(l.contains(QStringLiteral("both languages")));
    }

    std::vector<Literal> Run()
    {
        std::vector<Literal> out;
        while (i_ < s_.size()) {
            const QChar c = s_.at(i_);
            if (skipCommentOrSpace())
                continue;
            if (c == '\'') {
                readQuoted('\'');
                continue;
            }
            if (literalStartsHere()) {
                Literal lit;
                lit.Line = line_;
                lit.Marked = line_ - 1 < int(marked_.size()) && marked_[line_ - 1];
                lit.Calls = stack_;
                lit.Text = readLiteral();
                // Adjacent literals form one text.
                for (;;) {
                    while (skipCommentOrSpace()) { }
                    if (!literalStartsHere())
                        break;
                    lit.Text += readLiteral();
                }
                out.push_back(lit);
                continue;
            }
            if (c.isLetter() || c == '_') {
                const qsizetype start = i_;
                while (i_ < s_.size() && (s_.at(i_).isLetterOrNumber() || s_.at(i_) == '_'))
                    ++i_;
                lastIdent_ = s_.mid(start, i_ - start);
                continue;
            }
            if (c == '(' || c == '{') {
                stack_.push_back({c == '{' ? QStringLiteral("{") : lastIdent_, 0, ++frames_});
            } else if (c == ')' || c == '}') {
                if (!stack_.empty())
                    stack_.pop_back();
            } else if (c == ',') {
                if (!stack_.empty())
                    ++stack_.back().Commas;
            }
            if (c == '\n')
                ++line_;
            if (!c.isSpace())
                lastIdent_.clear();
            ++i_;
        }
        return out;
    }

private:
    bool skipCommentOrSpace()
    {
        if (i_ >= s_.size())
            return false;
        const QChar c = s_.at(i_);
        if (c == '\n') {
            ++line_;
            ++i_;
            return true;
        }
        if (c.isSpace()) {
            ++i_;
            return true;
        }
        if (c == '/' && i_ + 1 < s_.size() && s_.at(i_ + 1) == '/') {
            while (i_ < s_.size() && s_.at(i_) != '\n')
                ++i_;
            return true;
        }
        if (c == '/' && i_ + 1 < s_.size() && s_.at(i_ + 1) == '*') {
            i_ += 2;
            while (i_ + 1 < s_.size() && !(s_.at(i_) == '*' && s_.at(i_ + 1) == '/')) {
                if (s_.at(i_) == '\n')
                    ++line_;
                ++i_;
            }
            i_ += 2;
            return true;
        }
        return false;
    }

    // A string literal with an optional encoding prefix (u8, u, U, L) and R for raw.
    bool literalStartsHere() const
    {
        qsizetype j = i_;
        if (j < s_.size() && s_.at(j) == '"')
            return true;
        static const QStringList prefixes = {QStringLiteral("u8R"), QStringLiteral("uR"), QStringLiteral("UR"),
            QStringLiteral("LR"), QStringLiteral("R"), QStringLiteral("u8"), QStringLiteral("u"), QStringLiteral("U"),
            QStringLiteral("L")};
        if (j > 0 && (s_.at(j - 1).isLetterOrNumber() || s_.at(j - 1) == '_'))
            return false;
        for (const QString& p : prefixes) {
            if (s_.mid(j, p.size()) == p && j + p.size() < s_.size() && s_.at(j + p.size()) == '"')
                return true;
        }
        return false;
    }

    QString readLiteral()
    {
        bool raw = false;
        while (s_.at(i_) != '"') {
            raw |= s_.at(i_) == 'R';
            ++i_;
        }
        if (raw) {
            ++i_;
            const qsizetype open = s_.indexOf('(', i_);
            const QString end = ')' + s_.mid(i_, open - i_) + '"';
            const qsizetype close = s_.indexOf(end, open);
            const QString text = s_.mid(open + 1, close - open - 1);
            line_ += int(text.count('\n'));
            i_ = close + end.size();
            return text;
        }
        return readQuoted('"');
    }

    QString readQuoted(QChar quote)
    {
        QString text;
        ++i_;
        while (i_ < s_.size() && s_.at(i_) != quote) {
            QChar c = s_.at(i_);
            if (c == '\\' && i_ + 1 < s_.size()) {
                const QChar e = s_.at(++i_);
                c = e == 'n' ? QChar('\n') : e == 't' ? QChar('\t') : e == 'r' ? QChar('\r') : e;
            }
            if (c == '\n' && s_.at(i_) == '\n')
                ++line_;
            text += c;
            ++i_;
        }
        ++i_;
        return text;
    }

    QString s_;
    qsizetype i_ = 0;
    int line_ = 1;
    QString lastIdent_;
    std::vector<Frame> stack_;
    int frames_ = 0;
    std::vector<bool> marked_;
};

bool insideCallOf(const Literal& lit, const QStringList& names)
{
    for (const Frame& f : lit.Calls) {
        if (names.contains(f.Name))
            return true;
    }
    return false;
}

// The Russian half of LangText(russian, english).
bool russianHalfOfLangText(const Literal& lit)
{
    for (auto it = lit.Calls.rbegin(); it != lit.Calls.rend(); ++it) {
        if (Wrappers.contains(it->Name))
            continue;
        return it->Name == QStringLiteral("LangText") && it->Commas == 0;
    }
    return false;
}

// A literal that reads like an English text: Latin letters, no Cyrillic, a capital or "&" first
// or a blank inside.
bool looksEnglish(const QString& s)
{
    if (s.isEmpty() || hasCyrillic(s))
        return false;
    bool latin = false;
    for (const QChar c : s)
        latin |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return latin && (s.at(0).isUpper() || s.at(0) == '&' || s.contains(' '));
}

// The innermost braces around a literal (0 when it stands in a call).
int braceOf(const Literal& lit)
{
    return !lit.Calls.empty() && lit.Calls.back().Name == QStringLiteral("{") ? lit.Calls.back().Id : 0;
}

// A Russian literal of a table row that carries its English after it.
bool rowWithEnglish(const std::vector<Literal>& all, size_t i)
{
    const int brace = braceOf(all[i]);
    if (brace == 0)
        return false;
    for (size_t j = i + 1; j < all.size() && braceOf(all[j]) == brace; ++j) {
        if (looksEnglish(all[j].Text))
            return true;
    }
    return false;
}

bool needsEntry(const Literal& lit)
{
    if (!hasCyrillic(lit.Text))
        return false;
    if (insideCallOf(lit, LookUps))
        return true;
    if (insideCallOf(lit, LogWriters))
        return false;
    if (russianHalfOfLangText(lit))
        return false;
    return !lit.Marked;
}

std::vector<Literal> scan(const QString& source)
{
    return Scanner(source).Run();
}

// Calls whose literals hold both languages at once: their English stands beside the Russian.
const QStringList BothLanguages = {QStringLiteral("LangText"), QStringLiteral("ownText")};

/// English prose: two or more English words once a leading routine name ("Routine: ",
/// "Routine.Step Name: "), the %1.. places and date formats are left out. A word stands between
/// blanks and holds letters only (punctuation may close it); "Main.Create" or "Update.log" is a
/// name, not a word.
bool englishProse(const QString& text)
{
    static const QRegularExpression routine(
        QStringLiteral("^\\s*[A-Za-z0-9_.#\\[\\]/+]+( [A-Za-z0-9_.#\\[\\]/+]+)?:(\\s|$)"));
    static const QRegularExpression places(QStringLiteral("%[1-9]"));
    static const QRegularExpression word(QStringLiteral("^\\(?[A-Za-z]{2,}[,.;:!?)]*$"));
    static const QRegularExpression dateFormat(QStringLiteral("^(yyyy|yy|MM|dd|HH|hh|mm|nn|ss|zzz)$"));
    if (hasCyrillic(text))
        return false;
    QString t = text;
    t.remove(routine).replace(places, QStringLiteral(" "));
    int words = 0;
    for (const QString& token : t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words += word.match(token).hasMatch() && !dateFormat.match(token).hasMatch();
    return words >= 2;
}

/// The English literals of log calls that are not looked up.
QStringList englishLogTexts(const QString& source)
{
    QStringList out;
    for (const Literal& lit : scan(source)) {
        if (insideCallOf(lit, LogWriters) && !insideCallOf(lit, LookUps) && !insideCallOf(lit, BothLanguages)
            && englishProse(lit.Text))
            out << lit.Text;
    }
    return out;
}

QStringList textsNeedingEntries(const QString& source)
{
    QStringList out;
    const std::vector<Literal> all = scan(source);
    for (size_t i = 0; i < all.size(); ++i) {
        if (needsEntry(all[i]) && !rowWithEnglish(all, i))
            out << all[i].Text;
    }
    return out;
}
} // namespace

TEST(DictionaryCoverage, ScannerDecidesWhichTextsNeedEntries)
{
    const QString source = QString::fromUtf8(R"src(
        label->setText(QStringLiteral("Параметры"));          // shown
        // comment "Комментарий" is no text
        LogError(QStringLiteral("Ошибка записи: ") + name);   // log only
        AddMainLog(IvTranslateString(QStringLiteral("Экспорт")));  // looked up, then logged
        x = LangText(QStringLiteral("Да"), QStringLiteral("Yes"));
        y = LangText(QStringLiteral("No"), QStringLiteral("Нет"));
        z = QStringLiteral("Выберите язык / Choose"); // both languages
        w = QStringLiteral("Первая "
                           "вторая");
        c = 'я'; s = "a\"Б\"";
        r = R"(Сырой "текст")";
        /* "Блок" */ f(g("Вложенный"), h);
        const Row rows[] = {{"EUR", "Евро / Доллар США", "Euro / US Dollar", 4},
                            {"Yes", "Да", "&Yes", 6},
                            {"Меню", "mnuConfig"}};
        const char* alone[] = {"Внимание", "Ошибка"};
        return {"Итог", x};
    )src");
    const QStringList got = textsNeedingEntries(source);
    const QStringList want = {QStringLiteral("Параметры"), QStringLiteral("Экспорт"), QStringLiteral("Нет"),
        QStringLiteral("Первая вторая"), QStringLiteral("a\"Б\""), QStringLiteral("Сырой \"текст\""),
        QStringLiteral("Вложенный"), QStringLiteral("Меню"), QStringLiteral("Внимание"), QStringLiteral("Ошибка"),
        QStringLiteral("Итог")};
    EXPECT_EQ(got.join('|').toStdString(), want.join('|').toStdString());
}

TEST(DictionaryCoverage, EveryShownRussianTextHasAnEnglishEntry)
{
    TDictionary dict;
    const QString dictFile = QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld");
    ASSERT_TRUE(dict.LoadFromFile(dictFile)) << dictFile.toStdString();
    EXPECT_TRUE(dict.Problems().isEmpty()) << dict.Problems().join('\n').toStdString();

    std::set<QString> missing;
    int scannedFiles = 0;
    QDirIterator it(QStringLiteral(MARROWIND_SOURCE_DIR "/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scannedFiles;
        for (const QString& text : textsNeedingEntries(QString::fromUtf8(f.readAll()))) {
            if (!dict.Contains(text))
                missing.insert(TDictionary::Escape(text));
        }
    }
    EXPECT_GT(scannedFiles, 10);
    QString report;
    for (const QString& m : missing)
        report += m + QStringLiteral("\t?\n");
    EXPECT_TRUE(missing.empty()) << "Russian texts without an English entry (add them to resources/Marrowind.mld):\n"
                                 << report.toStdString();
}

TEST(DictionaryCoverage, ScannerFindsEnglishLogTextsOfOurOwn)
{
    const QString source = QString::fromUtf8(R"src(
        LogError(QStringLiteral("CacheReset: %1 could not be removed").arg(x));   // English prose
        LogError(QStringLiteral("InitLang: ") + whatText(e));                    // a routine's prefix
        lg(QStringLiteral("Тайм-аут: ") + name);                                 // Russian
        lgd(TrShown(QStringLiteral("Нет данных")) + QStringLiteral(" (EURUSD)"));
        lgd(t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));                  // a date format
        lg(QStringLiteral("Debug SDK on"));                                      // English prose
        AddMainLog(LangText(QStringLiteral("Готово"), QStringLiteral("All done now")));
        throw std::runtime_error("no rebuilt file");                             // English prose
        WriteLog(line, QStringLiteral("Update.log"), QStringLiteral("Main.Create.Prepare "));  // names
        lg(QStringLiteral("Start TS: ") + x);                                    // a routine's prefix
        label->setText(QStringLiteral("Not a log line at all"));
    )src");
    EXPECT_EQ(englishLogTexts(source).join('|').toStdString(),
        "CacheReset: %1 could not be removed|Debug SDK on|no rebuilt file");
}

TEST(DictionaryCoverage, LogLinesOfOurOwnAreNotWrittenInEnglish)
{
    // Lines the program keeps in English as written: the traces of the TradeStation feed and of
    // the browser, the GlobalServer import's state trace, the services' start error prefix, the
    // grid toggle and the log files' header lines.
    static const std::set<QString> keptEnglish = {
        QStringLiteral("Marrowind main log"),
        QStringLiteral("Start server "),
        QStringLiteral("BetaMode On"),
        QStringLiteral("BetaMode Off"),
        QStringLiteral("Update log file."),
        QStringLiteral("Chromim inspector ON."),
        QStringLiteral("Chromim inspector OFF."),
        QStringLiteral("Load testing page..."),
        QStringLiteral("sp.com: %1 sp.com < cmdGlobal1 0"),
        QStringLiteral("Start SDK error 01: "),
        QStringLiteral("Start SDK error 02"),
        QStringLiteral("Start SDK error %1"),
        QStringLiteral("SDK is Initialized."),
        QStringLiteral("SDK is not Initialized!"),
        QStringLiteral("Debug SDK on"),
        QStringLiteral("Debug SDK off"),
        QStringLiteral("Req.Exchange List ID %1"),
        QStringLiteral("Timer.Exchange List.start"),
        QStringLiteral("Timer.Exchange List.end"),
        QStringLiteral("%1 ResolnQty %2 ResolnId %3 - GMT1: %4 - %5"),
        QStringLiteral("ResolnId: Tick, MV: 0, not supported!"),
        QStringLiteral("ResolnId: Minute, MV: 1"),
        QStringLiteral("ResolnId: Day, MV: -1"),
        QStringLiteral("ResolnId: Week, MV: -2"),
        QStringLiteral("ResolnId: Month, MV: -3"),
        QStringLiteral("ResolnId: Year, MV: 0. not supported!"),
        QStringLiteral("ResolnId: %1 , MV: not supported!"),
        QStringLiteral("Timer.History.Start.HaveData %1 BarCount %2 BarCountSrc %3"),
        // the data server's debug line when a charting program opens its quote stream
        QStringLiteral("MetaStock connect!"),
    };
    QStringList found;
    int scannedFiles = 0;
    const QString root = QStringLiteral(MARROWIND_SOURCE_DIR "/src/");
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scannedFiles;
        for (const QString& text : englishLogTexts(QString::fromUtf8(f.readAll())))
            if (!keptEnglish.count(text))
                found << path.mid(root.size()) + QStringLiteral(": ") + text;
    }
    EXPECT_GT(scannedFiles, 10);
    EXPECT_TRUE(found.isEmpty()) << "English log texts of our own (write them in Russian, look them up and add "
                                    "their English to resources/Marrowind.mld):\n"
                                 << found.join('\n').toStdString();
}
