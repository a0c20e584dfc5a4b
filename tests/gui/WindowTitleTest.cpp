// Window titles as the window system shows them: the program's name once, never appended again
// by Qt. Qt appends the application's display name, when one is set, to every title that does
// not already end with it; the program names its application as main() does and sets none.
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_Run.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "shell/mn_Startup.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace {
/// Whether a display name of its own is set (applicationDisplayName follows the application's
/// name only while none is).
bool displayNameSet()
{
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("title-probe"));
    const bool set = QGuiApplication::applicationDisplayName() != QStringLiteral("title-probe");
    QCoreApplication::setApplicationName(name);
    return set;
}

/// The title the window system is given for a window's title (Qt's rule).
QString shownTitle(const QString& title)
{
    if (!displayNameSet())
        return title;
    const QString name = QGuiApplication::applicationDisplayName();
    if (title.endsWith(name))
        return title;
    return title.isEmpty() ? name : title + QStringLiteral(" \u2014 ") + name;
}
} // namespace

TEST(WindowTitles, TheProgramsNameShowsOnce)
{
    TestWorkDir dir;
    FakePrompt::Install(dir.Context());
    dir.Write("Marrowind.ini", "[Main]\nLang=1\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
    dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
    dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
    dir.Context().NoBrowser = -1;
    ReadVersionInfo();
    NameApplication();
    EXPECT_FALSE(displayNameSet());

    TfrmMain w;
    w.show();
    const QString main = ProgramTitle() + ' ' + dir.Context().VersionText + ' ' + dir.Context().BuildText;
    EXPECT_EQ(w.windowTitle(), main);
    EXPECT_EQ(shownTitle(w.windowTitle()), main);

    struct Case {
        TMsgDlgType Type;
        QString Caption;
        QString Want;
    };
    const Case cases[] = {
        {mtCustom, QString(), QStringLiteral("Dunmeade Marrowind")}, // untitled: the program's name
        {mtConfirmation, QString(), QStringLiteral("Confirm")},
        {mtInformation, QStringLiteral("TradeStation"), QStringLiteral("TradeStation")},
    };
    dir.Context().ProgramLang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Want.toStdString());
        std::unique_ptr<TMessageForm> dlg(CreateMessageDialog2("?", c.Type, mbOKOnly, {}, true, c.Caption, &w));
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), c.Want);
        EXPECT_EQ(shownTitle(dlg->windowTitle()), c.Want);
    }
}
