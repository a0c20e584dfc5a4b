// The user manual as the program opens it: the pages built beside the program, opened from the
// main window's "Help" item (the contents) and by the number a message carries (F1 in the Portal
// Server's set-up error opens its page), in both interface languages; and a manual that is not
// there, told in a message at every request.
#include "feeds/sr_GlobalServer.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_Lang.h"
#include "support/FakeUrlOpener.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

namespace {
// Where the build puts the manual: beside the program (src/ of the build folder).
const QString BuiltManual = QStringLiteral(MARROWIND_BINARY_DIR "/src");
// Help pages the program opens by number.
const qint64 ContextPages[] = {702000000};

QString plain(QString text)
{
    return text.remove('&');
}

// A work folder in the given interface language with the shipped dictionary.
struct LangWorkDir : TestWorkDir {
    explicit LangWorkDir(int lang)
    {
        QFile shipped(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
        EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
        Write("Marrowind.mld", shipped.readAll());
        Write("Marrowind.ini",
            QByteArray("[Main]\nLang=") + QByteArray::number(lang) + "\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
        Context().MainIni = std::make_unique<TMVIniFile>(File("Marrowind.ini"));
        Context().SymIni = std::make_unique<TMVIniFile>(File("Marrowind.sym"));
        Context().NoBrowser = -1;
        LoadDictionary();
        SetDictionaryLang(lang);
        Context().ProgramLang = lang;
    }
};

// The item "Help" of the menu "Help" in the window's language.
QAction* helpItem(TfrmMain& w, int lang)
{
    const QString title = lang == 1 ? QStringLiteral("Help") : QStringLiteral("Помощь");
    for (QAction* m : w.menuBar()->actions()) {
        if (!m->menu() || plain(m->text()) != title)
            continue;
        for (QAction* a : m->menu()->actions())
            if (plain(a->text()) == title)
                return a;
    }
    return nullptr;
}

QList<TMessageForm*> openMessages()
{
    QList<TMessageForm*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TMessageForm*>(w); m && m->isVisible())
            out << m;
    return out;
}
} // namespace

TEST(HelpManual, OpensContentsAndContextPagesInBothLanguages)
{
    struct Case {
        int lang;
        const char* folder;
        const char* title;
    };
    const Case cases[]
        = {{0, "mvhelp_ru", "Руководство пользователя Marrowind"}, {1, "mvhelp_en", "Marrowind user manual"}};
    for (const Case& c : cases) {
        LangWorkDir dir(c.lang);
        TfrmMain w;
        InstallShellDialogs(&w);
        w.InitLang();
        // The desktop is not asked in a test: the addresses are recorded.
        TShellWindows& windows = dir.Context().Windows;
        auto owned = std::make_unique<FakeUrlOpener>();
        FakeUrlOpener& opener = *owned;
        windows.UrlOpener = std::move(owned);
        windows.Help = std::make_unique<TMyHtmlHelpViewer>(*windows.UrlOpener, QStringList{BuiltManual});

        // The menu's item opens the contents.
        QAction* help = helpItem(w, c.lang);
        ASSERT_NE(help, nullptr) << c.lang;
        help->trigger();
        ASSERT_EQ(opener.Opened.size(), 1) << c.lang;
        const QString contents = BuiltManual + '/' + c.folder + "/index.html";
        EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(contents));
        QFile page(contents);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << contents.toStdString();
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.title))) << contents.toStdString();
        EXPECT_TRUE(html.contains("702000000.html"));

        // The Portal Server's set-up error carries its page: F1 in the message opens it.
        FeedsMessage(QStringLiteral("x"), mtError, QString(), 702000000);
        const QList<TMessageForm*> shown = openMessages();
        ASSERT_EQ(shown.size(), 1);
        QTest::keyClick(shown.front(), Qt::Key_F1);
        ASSERT_EQ(opener.Opened.size(), 2);
        EXPECT_EQ(opener.Opened[1], QUrl::fromLocalFile(BuiltManual + '/' + c.folder + "/702000000.html"));
        EXPECT_TRUE(shown.front()->isVisible()) << "help leaves the message open";
        shown.front()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(HelpManual, EveryPageAndLinkOfBothLanguagesIsThere)
{
    for (const char* folder : {"mvhelp_ru", "mvhelp_en"}) {
        const QString dir = BuiltManual + '/' + folder + '/';
        for (qint64 context : ContextPages)
            EXPECT_TRUE(QFileInfo(dir + QString::number(context) + ".html").isFile()) << folder << " " << context;
        EXPECT_TRUE(QFileInfo(dir + "manual.css").isFile()) << folder;
        QStringList pages;
        for (QDirIterator it(dir, {"*.html"}); it.hasNext();)
            pages << it.next();
        EXPECT_GE(pages.size(), 12) << folder;
        const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
        for (const QString& p : pages) {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            for (auto m = href.globalMatch(html); m.hasNext();) {
                const QString target = m.next().captured(1);
                EXPECT_TRUE(QFileInfo(dir + target).isFile()) << p.toStdString() << " -> " << target.toStdString();
            }
        }
        // Both languages have the same pages.
        QStringList names;
        for (const QString& p : pages)
            names << QFileInfo(p).fileName();
        names.sort();
        QStringList other;
        for (QDirIterator it(BuiltManual + (QString(folder) == "mvhelp_ru" ? "/mvhelp_en" : "/mvhelp_ru"), {"*.html"});
             it.hasNext();)
            other << QFileInfo(it.next()).fileName();
        other.sort();
        EXPECT_EQ(names, other);
    }
}

TEST(HelpManual, MissingManualIsToldAtEveryRequestInTheInterfaceLanguage)
{
    struct Case {
        int lang;
        const char* title;
        const char* text;
    };
    const Case cases[]
        = {{0, "Внимание", "Руководство пользователя не найдено:"}, {1, "Warning", "The user manual was not found:"}};
    for (const Case& c : cases) {
        LangWorkDir dir(c.lang);
        TfrmMain w;
        // The program's own wiring: the manual is looked for beside the test program and in the
        // work folder, where there is none.
        InstallShellDialogs(&w);
        w.InitLang();
        QAction* help = helpItem(w, c.lang);
        ASSERT_NE(help, nullptr);
        for (int click = 0; click < 2; ++click) {
            help->trigger();
            const QList<TMessageForm*> shown = openMessages();
            ASSERT_EQ(shown.size(), 1) << "language " << c.lang << ", click " << click;
            EXPECT_EQ(shown.front()->windowTitle(), QString::fromUtf8(c.title));
            const QString text = shown.front()->MessageLabel()->text();
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << text.toStdString();
            EXPECT_TRUE(text.contains(dir.Path())) << "names where it looked: " << text.toStdString();
            shown.front()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
