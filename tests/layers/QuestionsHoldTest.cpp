// Every question the program waits for holds the program: a message dialog with more than an OK
// button (Yes and No, OK and Cancel, or buttons chosen at run time) is shown through
// MessageDlg2Modal, or through MessageDlg2 that waits for its answer. A question shown without
// holding (MessageDlg2Show, or MessageDlg2 with its modal flag false) lets the window behind it
// take the keys meant for it: Esc closes that window, Enter presses its button again and asks a
// second time. The few questions that must not hold are listed below, each with its reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <map>
#include <vector>

namespace {

/// Questions shown without holding on purpose: "file: first words of the text argument" -> why.
const std::map<QString, QString>& NotHoldingOnPurpose()
{
    static const std::map<QString, QString> list = {};
    return list;
}

struct TCall {
    QString File;
    int Line = 0;
    QString Routine;
    QStringList Args;
};

/// The text without comments and with every string literal emptied (a block comment keeps its
/// line breaks), so that brackets and commas in texts do not count.
QString Code(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            for (qsizetype k = i; k < stop; ++k)
                if (text[k] == u'\n')
                    out += u'\n';
            i = stop;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            out += c;
            ++i;
            while (i < n && text[i] != c && text[i] != u'\n') {
                if (text[i] == u'\\')
                    ++i;
                ++i;
            }
            out += c;
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

/// Every call of the routine in code (a declaration or definition, preceded by a type, is not a
/// call), with its top-level arguments.
std::vector<TCall> Calls(const QString& file, const QString& code, const QString& routine)
{
    std::vector<TCall> calls;
    const QString open = routine + u'(';
    for (qsizetype at = code.indexOf(open); at >= 0; at = code.indexOf(open, at + 1)) {
        if (at > 0 && (code[at - 1].isLetterOrNumber() || code[at - 1] == u'_'))
            continue;
        const QString before = code.left(at).trimmed();
        if (before.endsWith(QStringLiteral("void")) || before.endsWith(QStringLiteral("int")))
            continue;
        TCall call;
        call.File = file;
        call.Line = int(code.left(at).count(u'\n')) + 1;
        call.Routine = routine;
        int depth = 0;
        QString arg;
        for (qsizetype i = at + open.size(); i < code.size(); ++i) {
            const QChar c = code[i];
            if (c == u'(' || c == u'[' || c == u'{')
                ++depth;
            if ((c == u')' || c == u']' || c == u'}') && depth-- == 0)
                break;
            if (c == u',' && depth == 0) {
                call.Args << arg.simplified();
                arg.clear();
                continue;
            }
            arg += c;
        }
        call.Args << arg.simplified();
        calls.push_back(call);
    }
    return calls;
}

/// A question shown without holding: its place and text argument, or empty for none.
QString NotHolding(const TCall& call)
{
    auto at = [&call](int i) { return i < call.Args.size() ? call.Args[i] : QString(); };
    const bool onlyOk = at(2) == QLatin1String("mbOKOnly");
    bool waits = true;
    if (call.Routine == QLatin1String("MessageDlg2Show"))
        waits = false;
    else if (call.Routine == QLatin1String("MessageDlg2"))
        waits = at(3).isEmpty() || at(3) != QLatin1String("false");
    if (onlyOk || waits)
        return QString();
    return call.File + u':' + QString::number(call.Line) + QStringLiteral(": ") + call.Routine;
}

/// The listed reason's key for a call: file and the start of its text argument.
QString ListKey(const TCall& call)
{
    return call.File + QStringLiteral(": ") + (call.Args.isEmpty() ? QString() : call.Args.front().left(40));
}

std::vector<TCall> AllCalls(const QString& file, const QString& text)
{
    const QString code = Code(text);
    std::vector<TCall> all;
    for (const char* routine : {"MessageDlg2Show", "MessageDlg2", "MessageDlg2Modal"}) {
        const std::vector<TCall> some = Calls(file, code, QString::fromLatin1(routine));
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

} // namespace

TEST(QuestionsHold, EveryQuestionOfTheProgramHoldsIt)
{
    const QString root = QStringLiteral(MARROWIND_SOURCE_DIR);
    QStringList offenders;
    int calls = 0;
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString file = QDir(root).relativeFilePath(path);
        for (const TCall& call : AllCalls(file, QString::fromUtf8(f.readAll()))) {
            ++calls;
            const QString where = NotHolding(call);
            if (!where.isEmpty() && !NotHoldingOnPurpose().count(ListKey(call)))
                offenders << where + QStringLiteral(" (") + ListKey(call) + u')';
        }
    }
    EXPECT_GT(calls, 20) << "the scan found the program's message dialogs";
    EXPECT_TRUE(offenders.isEmpty()) << "questions shown without holding the program (use MessageDlg2Modal, "
                                        "or list them with their reason):\n"
                                     << offenders.join(u'\n').toStdString();
}

TEST(QuestionsHold, TheRuleItselfOnSmallSources)
{
    struct Case {
        const char* code;
        bool flagged;
    };
    const Case cases[] = {
        {R"(MessageDlg2Show(text, mtConfirmation, mbYesNo, QString(), [](int) {});)", true},
        {R"(MessageDlg2Show(tr("a, b (c"), mtInformation, mbOKOnly, QString(), {});)", false},
        {R"(MessageDlg2Show(text, TMsgDlgType(type), buttons, QString(), [self](int a) { f(a, 1); });)", true},
        {R"(MessageDlg2Modal(text, mtConfirmation, mbYesNo, QString(), {});)", false},
        {R"(if (MessageDlg2(q, mtConfirmation, mbYesNo) != mrYes) return;)", false},
        {R"(MessageDlg2(q, mtConfirmation, mbYesNo, false);)", true},
        {R"(MessageDlg2(error, mtWarning, mbOKOnly, false);)", false},
        {R"(// MessageDlg2Show(text, mtConfirmation, mbYesNo, QString(), {});)", false},
        {"void MessageDlg2Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& c,\n"
         "    std::function<void(int)> onAnswer);",
            false},
        {"int MessageDlg2(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, bool modal = true);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        bool flagged = false;
        for (const TCall& call : AllCalls(QStringLiteral("x.cpp"), QString::fromUtf8(c.code)))
            flagged = flagged || !NotHolding(call).isEmpty();
        EXPECT_EQ(flagged, c.flagged);
    }
}
