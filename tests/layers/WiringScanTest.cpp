// Every hook and signal of src/ is wired by the program itself. A hook is a std::function member
// (or global) declared in a header; it counts as wired when some file under src/ sets it: an
// assignment, a lambda or braces given to it, or a constructor handing it on with std::move. A
// Qt signal counts as connected when some file under src/ names it as Class::Signal (outside a
// call) or through SIGNAL(). A hook set or a signal connected only by tests is a command that
// does nothing in the program. The few hooks that only tests set on purpose are listed below,
// each with its reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <vector>

namespace {

/// Hooks that only tests set, on purpose: name -> why the program leaves them empty.
const std::map<QString, QString>& TestOnlyHooks()
{
    static const std::map<QString, QString> hooks = {
        {QStringLiteral("Defer"),
            QStringLiteral("the close sequence schedules its steps on a single-shot timer; a test injects "
                           "its own scheduler to run them one by one")},
        {QStringLiteral("ResolveHost"),
            QStringLiteral("the history download service asks the system's resolver; a test scripts the "
                           "answer so that no name leaves the machine")},
    };
    return hooks;
}

using TFiles = std::map<QString, QString>;

/// The text without its comments; a block comment keeps its line breaks.
QString StripComments(const QString& text)
{
    QString out;
    out.reserve(text.size());
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const int end = text.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            for (int k = i; k < stop; ++k)
                if (text[k] == u'\n')
                    out += u'\n';
            i = stop;
            continue;
        }
        if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'/') {
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        out += text[i++];
    }
    return out;
}

/// Every .h and .cpp under root/folder, by path relative to root, comments stripped.
TFiles ReadTree(const QString& root, const QString& folder)
{
    TFiles files;
    QDirIterator it(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files[QDir(root).relativeFilePath(path)] = StripComments(QString::fromUtf8(f.readAll()));
    }
    return files;
}

int LineOf(const QString& text, qsizetype offset)
{
    return int(text.left(offset).count(u'\n')) + 1;
}

struct TFinding {
    QString Kind;
    QString Name;
    QString Where;
    bool UsedByTests = false;
    QString Text() const
    {
        return QStringLiteral("%1 %2 (%3): %4")
            .arg(Kind, Name, Where,
                Kind == QLatin1String("hook")
                    ? (UsedByTests ? QStringLiteral("set by tests only") : QStringLiteral("set nowhere"))
                    : (UsedByTests ? QStringLiteral("connected by tests only") : QStringLiteral("connected nowhere")));
    }
};

/// Hooks no file of src sets and signals no file of src connects.
std::vector<TFinding> Scan(const TFiles& src, const TFiles& tests)
{
    std::vector<TFinding> out;
    static const QRegularExpression hookRe(QStringLiteral(
        R"re(std::function<(?:[^<>]|<(?:[^<>]|<[^<>]*>)*>)*>\s+(\w+)\s*(?:=\s*(?:nullptr|\{\s*\})\s*)?;)re"));
    for (const auto& [path, text] : src) {
        if (!path.endsWith(QLatin1String(".h")))
            continue;
        auto m = hookRe.globalMatch(text);
        while (m.hasNext()) {
            const auto hit = m.next();
            const QString name = hit.captured(1);
            const int line = LineOf(text, hit.capturedStart());
            const QString n = QRegularExpression::escape(name);
            const QRegularExpression setter(
                QStringLiteral(R"(\b%1\s*=(?!=)|\b%1\s*\(\s*\[|\b%1\s*\{|\b%1\s*\(\s*std::move\s*\()").arg(n));
            const QString& file = path; // a lambda cannot capture a structured binding in every compiler
            auto wired = [&](const TFiles& tree) {
                for (const auto& [q, u] : tree) {
                    auto s = setter.globalMatch(u);
                    while (s.hasNext()) {
                        const auto set = s.next();
                        if (q == file && LineOf(u, set.capturedStart()) == line)
                            continue;
                        return true;
                    }
                }
                return false;
            };
            if (!wired(src))
                out.push_back(
                    {QStringLiteral("hook"), name, QStringLiteral("%1:%2").arg(path).arg(line), wired(tests)});
        }
    }
    static const QRegularExpression sectionRe(
        QStringLiteral(
            R"re((?:Q_SIGNALS|signals)\s*:(.*?)(?=\n\s*(?:public|private|protected|Q_SLOTS|slots)\b[^\n]*:|\n\};))re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression declRe(QStringLiteral(R"(void\s+(\w+)\s*\()"));
    for (const auto& [path, text] : src) {
        if (!path.endsWith(QLatin1String(".h")))
            continue;
        auto sections = sectionRe.globalMatch(text);
        while (sections.hasNext()) {
            const auto sec = sections.next();
            auto decls = declRe.globalMatch(sec.captured(1));
            while (decls.hasNext()) {
                const auto decl = decls.next();
                const QString name = decl.captured(1);
                const QString n = QRegularExpression::escape(name);
                const QRegularExpression use(QStringLiteral(R"(::%1\b(?!\s*\()|SIGNAL\(\s*%1\b)").arg(n));
                auto used = [&](const TFiles& tree) {
                    for (const auto& [q, u] : tree)
                        if (u.contains(use))
                            return true;
                    return false;
                };
                if (!used(src)) {
                    const int line = LineOf(text, sec.capturedStart(1) + decl.capturedStart());
                    out.push_back(
                        {QStringLiteral("signal"), name, QStringLiteral("%1:%2").arg(path).arg(line), used(tests)});
                }
            }
        }
    }
    return out;
}

} // namespace

TEST(WiringScan, EveryHookIsSetAndEverySignalConnectedByTheProgram)
{
    const QString root = QStringLiteral(MARROWIND_SOURCE_DIR);
    const TFiles src = ReadTree(root, QStringLiteral("src"));
    const TFiles tests = ReadTree(root, QStringLiteral("tests"));
    ASSERT_GT(src.size(), 100u) << "the scan found too few files to be reading src/";
    QStringList unwired;
    QStringList excepted;
    for (const TFinding& f : Scan(src, tests)) {
        const auto why = TestOnlyHooks().find(f.Name);
        if (f.Kind == QLatin1String("hook") && why != TestOnlyHooks().end() && f.UsedByTests) {
            excepted << f.Name;
            continue;
        }
        unwired << f.Text();
    }
    EXPECT_TRUE(unwired.isEmpty()) << "wired only by tests or not at all:\n" << unwired.join('\n').toStdString();
    // An exception that the program now sets, or that no test sets any more, leaves the list.
    for (const auto& [name, why] : TestOnlyHooks())
        EXPECT_TRUE(excepted.contains(name))
            << name.toStdString() << " is no longer a test-only hook: " << why.toStdString();
}

TEST(WiringScan, TheRuleItselfOnSmallTrees)
{
    struct Case {
        const char* Name;
        TFiles Src;
        TFiles Tests;
        QStringList Want;
    };
    const QString decl = QStringLiteral("struct H {\n    std::function<void(int)> OnDone;\n};\n");
    const QString sig
        = QStringLiteral("class C : public QObject {\n    Q_OBJECT\nQ_SIGNALS:\n    void Changed(int a);\n"
                         "public:\n    void Run();\n};\n");
    const Case cases[] = {
        {"hook set by the program", {{"src/a.h", decl}, {"src/a.cpp", "h.OnDone = [](int) {};"}}, {}, {}},
        {"hook set by a constructor", {{"src/a.h", decl}, {"src/a.cpp", "H::H(F f) : OnDone(std::move(f)) {}"}}, {},
            {}},
        {"hook set only by a test", {{"src/a.h", decl}}, {{"tests/t.cpp", "h.OnDone = [](int) {};"}},
            {"hook OnDone (src/a.h:2): set by tests only"}},
        {"hook compared, never set", {{"src/a.h", decl}, {"src/a.cpp", "if (h.OnDone == nullptr) {}"}}, {},
            {"hook OnDone (src/a.h:2): set nowhere"}},
        {"hook set in a comment only", {{"src/a.h", decl}, {"src/a.cpp", "// h.OnDone = f;\n/* h.OnDone = f; */"}}, {},
            {"hook OnDone (src/a.h:2): set nowhere"}},
        {"signal connected by the program", {{"src/c.h", sig}, {"src/w.cpp", "connect(c, &C::Changed, this, f);"}}, {},
            {}},
        {"signal connected by its old name",
            {{"src/c.h", sig}, {"src/w.cpp", "connect(c, SIGNAL(Changed(int)), w, s);"}}, {}, {}},
        {"signal emitted only", {{"src/c.h", sig}, {"src/c.cpp", "Q_EMIT Changed(1);"}}, {},
            {"signal Changed (src/c.h:4): connected nowhere"}},
        {"signal connected only by a test", {{"src/c.h", sig}}, {{"tests/t.cpp", "connect(&c, &C::Changed, f);"}},
            {"signal Changed (src/c.h:4): connected by tests only"}},
    };
    for (const Case& c : cases) {
        QStringList got;
        TFiles src;
        for (const auto& [p, t] : c.Src)
            src[p] = StripComments(t);
        TFiles tests;
        for (const auto& [p, t] : c.Tests)
            tests[p] = StripComments(t);
        for (const TFinding& f : Scan(src, tests))
            got << f.Text();
        EXPECT_EQ(got, c.Want) << c.Name;
    }
}
