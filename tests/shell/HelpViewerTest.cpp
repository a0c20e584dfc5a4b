/*
 * Checks which help page is opened for a command, a topic number and a language, and what happens
 * when a page or a program to show it is missing. The viewer searches its folders in order and
 * hands a file URL to an opener; a fake opener records the URLs instead of showing them. The last
 * test goes through ApplicationHelp, which uses the viewer installed in the context.
 */
#include "model/mn_AppContext.h"
#include "shell/mn_HelpViewer.h"
#include "support/FakeUrlOpener.h"
#include "support/TestWorkDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class HelpViewer : public ::testing::Test {
protected:
    // Only Russian help is set up, and only in the work folder. A test that needs English pages
    // has to create them.
    void SetUp() override
    {
        program = prog.path() + "/";
        work.Write("mvhelp_ru/index.html", "ru");
        work.Write("mvhelp_ru/702000000.html", "page");
    }
    QString logText() const { return QString::fromUtf8(work.Read("Log/Marrowind.log")); }

    TestWorkDir work;
    QTemporaryDir prog;
    QString program;
    FakeUrlOpener opener;
};

TEST_F(HelpViewer, PagesByCommandLanguageAndFolder)
{
    // Beside the program first, then the work folder.
    QDir().mkpath(program + "mvhelp_en");
    QFile f(program + "mvhelp_en/index.html");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TMyHtmlHelpViewer viewer(opener, {program, work.Path()});
    struct Case {
        THelpCommand command;
        qint64 data;
        int lang;
        QString page;
    };
    // A topic without a page of its own falls back to the index of the same language: 702000000
    // has a page in Russian but not in English. Finder opens the index even though it is given a
    // topic.
    const Case cases[] = {
        {THelpCommand::Contents, 0, 0, work.File("mvhelp_ru/index.html")},
        {THelpCommand::Context, 702000000, 0, work.File("mvhelp_ru/702000000.html")},
        {THelpCommand::ContextPopup, 702000000, 0, work.File("mvhelp_ru/702000000.html")},
        {THelpCommand::Context, 5, 0, work.File("mvhelp_ru/index.html")}, // no page of its own
        {THelpCommand::Finder, 702000000, 0, work.File("mvhelp_ru/index.html")},
        {THelpCommand::Contents, 0, 1, program + "mvhelp_en/index.html"},
        {THelpCommand::Context, 702000000, 1, program + "mvhelp_en/index.html"},
    };
    for (const Case& c : cases) {
        opener.Opened.clear();
        EXPECT_TRUE(viewer.OnHelp(c.command, c.data, c.lang));
        ASSERT_EQ(opener.Opened.size(), 1);
        EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(c.page)) << c.page.toStdString();
    }
    opener.Opened.clear();
    // Quit counts as handled but opens nothing.
    EXPECT_TRUE(viewer.OnHelp(THelpCommand::Quit, 0, 0));
    EXPECT_TRUE(opener.Opened.isEmpty());
}

TEST_F(HelpViewer, OutsideHelpFileIsNotOurs)
{
    TMyHtmlHelpViewer viewer(opener, {work.Path()});
    // The upper-case name is still accepted, so the comparison ignores case.
    viewer.HelpFile = "MVHELP_EN.CHM";
    EXPECT_TRUE(viewer.OnHelp(THelpCommand::Contents, 0, 0));
    viewer.HelpFile = "other.chm";
    EXPECT_FALSE(viewer.OnHelp(THelpCommand::Contents, 0, 0));
    EXPECT_EQ(opener.Opened.size(), 1);
}

TEST_F(HelpViewer, MissingHelpAndMissingHandlerAreLoggedOnce)
{
    TMyHtmlHelpViewer viewer(opener, {program, work.Path()});
    // The program folder is empty in this test, so there is no English index to find.
    for (int i = 0; i < 3; ++i)
        viewer.OnHelp(THelpCommand::Contents, 0, 1);
    EXPECT_TRUE(opener.Opened.isEmpty());
    EXPECT_EQ(logText().count("Не найден файл справки"), 1) << logText().toStdString();

    opener.Accepts = false;
    for (int i = 0; i < 3; ++i)
        viewer.OnHelp(THelpCommand::Contents, 0, 0);
    // Each call still tries the opener; only the log message is held back after the first failure.
    EXPECT_EQ(opener.Opened.size(), 3);
    EXPECT_EQ(logText().count("Нет программы для просмотра справки"), 1);
}

TEST_F(HelpViewer, ApplicationHelpUsesTheInstalledViewerAndLanguage)
{
    EXPECT_FALSE(ApplicationHelp(THelpCommand::Contents)); // none installed
    auto owned = std::make_unique<FakeUrlOpener>();
    // Taken before the move below; the object itself stays where it is, so the reference remains
    // valid.
    FakeUrlOpener& fake = *owned;
    TShellWindows& w = work.Context().Windows;
    // The opener must be installed first, because the viewer is built with a reference to it.
    w.UrlOpener = std::move(owned);
    w.Help = std::make_unique<TMyHtmlHelpViewer>(*w.UrlOpener, QStringList{work.Path()});
    // ApplicationHelp has no language argument and takes it from here.
    work.Context().ProgramLang = 0;
    EXPECT_TRUE(ApplicationHelp(THelpCommand::Context, 702000000));
    ASSERT_EQ(fake.Opened.size(), 1);
    EXPECT_EQ(fake.Opened[0], QUrl::fromLocalFile(work.File("mvhelp_ru/702000000.html")));
}
