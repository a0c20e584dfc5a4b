// The start's message about a settings file that could not be read and was copied aside.
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_MainStart.h"
#include "support/TestWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Reads a settings file containing binary bytes, which sets a copy aside, then checks the message
// naming both files. The report waits in process-wide state until TellUnreadableSettings shows it,
// so the test first drains what is there and finally removes the prompt. openMessage searches the
// visible top-level windows and gives null when no message is open.
TMessageForm* openMessage()
{
    TMessageForm* open = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<TMessageForm*>(w); m && m->isVisible())
            open = m;
    }
    return open;
}
} // namespace

TEST(UnreadableSettingsMessage, AppearsWithTheFileAndItsCopyAndClosesWithOk)
{
    TestWorkDir w;
    TakeUnreadableSettings(); // whatever earlier tests left
    InstallShellDialogs(nullptr);
    const char binary[] = "[Main]\r\nLang=0\r\n\x00\x01\x02garbage\r\n";
    // The length is given explicitly because the data contains a zero byte; subtracting one drops
    // the literal's own terminator.
    w.Write("Marrowind.ini", QByteArray(binary, int(sizeof binary) - 1));
    // The default of 5 differs from the stored 0, so a lost line would show.
    EXPECT_EQ(MainIniFile().ReadInteger("Main", "Lang", 5), 0) << "its readable lines count";
    const QStringList copies = QDir(w.Path()).entryList({"Marrowind.ini.bad-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_EQ(openMessage(), nullptr);

    TellUnreadableSettings();
    TMessageForm* m = openMessage();
    ASSERT_NE(m, nullptr) << "shown without waiting";
    const QString text = m->MessageLabel()->text();
    EXPECT_TRUE(text.contains(w.File("Marrowind.ini"))) << text.toStdString();
    EXPECT_TRUE(text.contains(w.File(copies[0]))) << text.toStdString();
    ASSERT_NE(m->Button(mbOK), nullptr);
    EXPECT_EQ(m->Button(mbCancel), nullptr);
    m->Button(mbOK)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openMessage(), nullptr);
    AppContext().Windows.Prompt.reset();
}
