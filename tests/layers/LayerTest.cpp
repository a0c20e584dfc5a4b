// The include order of src/, bottom up: model/ and platform/ (side by side) -> services/ ->
// netclient/, qbase/, history/, feeds/, charts/ (side by side, never each other) -> shell/ ->
// gui/ -> app/. A file includes only its own folder and the folders below it. The scan reads
// every #include "folder/..." line of every .h and .cpp under src/.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <map>

namespace {

struct TLayer {
    int Rank;
    /// Folders of the same rank this folder may include besides itself.
    QStringList Beside;
};

const std::map<QString, TLayer>& Layers()
{
    static const std::map<QString, TLayer> layers = {
        {QStringLiteral("model"), {0, {QStringLiteral("platform")}}},
        {QStringLiteral("platform"), {0, {QStringLiteral("model")}}},
        {QStringLiteral("services"), {1, {}}},
        {QStringLiteral("netclient"), {2, {}}},
        {QStringLiteral("qbase"), {2, {}}},
        {QStringLiteral("history"), {2, {}}},
        {QStringLiteral("feeds"), {2, {}}},
        {QStringLiteral("charts"), {2, {}}},
        {QStringLiteral("shell"), {3, {}}},
        {QStringLiteral("gui"), {4, {}}},
        {QStringLiteral("app"), {5, {}}},
    };
    return layers;
}

struct TInclude {
    QString File;
    int Line = 0;
    QString Target;
};

/// Every quoted include naming a folder, of every source file under root.
std::vector<TInclude> ReadIncludes(const QString& root, QStringList& unknownFolders)
{
    static const QRegularExpression re(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    std::vector<TInclude> out;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (rel.contains('/') && !Layers().count(rel.section('/', 0, 0)))
            unknownFolders << rel;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int line = 0;
        while (!f.atEnd()) {
            ++line;
            const QString text = QString::fromUtf8(f.readLine());
            const auto m = re.match(text);
            if (m.hasMatch() && m.captured(1).contains('/'))
                out.push_back({rel, line, m.captured(1)});
        }
    }
    return out;
}

/// Why an include breaks the order, or "" when it keeps it.
QString Violation(const TInclude& inc)
{
    const QString own = inc.File.section('/', 0, 0);
    const QString target = inc.Target.section('/', 0, 0);
    const auto ownLayer = Layers().find(own);
    const auto targetLayer = Layers().find(target);
    if (ownLayer == Layers().end() || targetLayer == Layers().end() || own == target)
        return {};
    if (targetLayer->second.Rank < ownLayer->second.Rank)
        return {};
    if (targetLayer->second.Rank == ownLayer->second.Rank && ownLayer->second.Beside.contains(target))
        return {};
    return QStringLiteral("%1:%2 includes %3: %4/ may not include %5/ (%6)")
        .arg(inc.File)
        .arg(inc.Line)
        .arg(inc.Target, own, target,
            targetLayer->second.Rank == ownLayer->second.Rank ? QStringLiteral("side by side; share a header below")
                                                              : QStringLiteral("a folder above its own"));
}

} // namespace

TEST(LayerTest, NoFileOfSrcIncludesAFolderAboveItsOwn)
{
    const QString root = QStringLiteral(MARROWIND_SOURCE_DIR "/src");
    ASSERT_TRUE(QDir(root).exists()) << root.toStdString();
    QStringList unknown;
    const auto includes = ReadIncludes(root, unknown);
    ASSERT_GT(includes.size(), 100u) << "the scan found too few includes to be reading src/";
    QStringList broken;
    for (const auto& inc : includes) {
        const QString why = Violation(inc);
        if (!why.isEmpty())
            broken << why;
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    // A new folder needs its place in the order above before it holds code.
    EXPECT_TRUE(unknown.isEmpty()) << "folders without a layer: " << unknown.join(' ').toStdString();
}

TEST(LayerTest, TheRuleItselfRefusesUpwardAndSidewaysIncludes)
{
    struct Case {
        const char* File;
        const char* Target;
        bool Allowed;
    };
    const Case cases[] = {
        {"model/a.cpp", "model/b.h", true},
        {"model/a.cpp", "platform/b.h", true},
        {"platform/a.cpp", "model/b.h", true},
        {"services/a.cpp", "model/b.h", true},
        {"qbase/a.cpp", "services/b.h", true},
        {"shell/a.cpp", "qbase/b.h", true},
        {"gui/shell/a.cpp", "shell/b.h", true},
        {"app/main.cpp", "gui/shell/b.h", true},
        {"model/a.cpp", "shell/b.h", false},
        {"platform/a.cpp", "services/b.h", false},
        {"services/a.cpp", "netclient/b.h", false},
        {"netclient/a.cpp", "qbase/b.h", false},
        {"qbase/a.h", "shell/b.h", false},
        {"shell/a.cpp", "gui/shell/b.h", false},
        {"gui/a.cpp", "app/b.h", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Violation({QString::fromLatin1(c.File), 1, QString::fromLatin1(c.Target)}).isEmpty(), c.Allowed)
            << c.File << " -> " << c.Target;
}
