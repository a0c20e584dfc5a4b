// The web terminal's model on a fake browser: links, the page history and its buttons, the
// cache decision, the automatic refresh on a manual clock, zoom, certificates and downloads.
#include "model/mn_IniFiles.h"
#include "shell/mn_WebTerminal.h"
#include "support/FakeTerminalHost.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Members are built in the order they stand: ini needs the folder of work, and term is handed host
// and ini, so it comes after them and is destroyed before them.
class Terminal : public ::testing::Test {
protected:
    TestWorkDir work;
    TMVIniFile ini{work.File("Marrowind.ini")};
    FakeTerminalHost host;
    std::unique_ptr<TWebTerminal> term;
    QStringList status;
    QStringList questions;
    int closes = 0;

    void SetUp() override { Make(); }
    // Replaces the terminal as a new program run would, while ini and host stay. The recorded
    // status, questions and closes are not reset, so their counts run on across terminals.
    void Make()
    {
        term = std::make_unique<TWebTerminal>(host, ini, "www.site.test", "test.site.test");
        QObject::connect(term.get(), &TWebTerminal::StatusText, [this](const QString& t) { status << t; });
        QObject::connect(term.get(), &TWebTerminal::CacheQuestion, [this](const QString& t) { questions << t; });
        QObject::connect(term.get(), &TWebTerminal::CloseMain, [this] { ++closes; });
    }
    /// A page that ends loading with that title.
    void Page(const QString& url, const QString& title, int status = 200)
    {
        // The title has to come before the load ends, because the history entry made for the page
        // carries it; BackHint shows it later.
        term->TitleChange(title);
        term->LoadEnd(QUrl(url), status);
    }
};

TEST_F(Terminal, LinksFollowTheInterfaceLanguage)
{
    EXPECT_EQ(term->LinkAddress(2, false).toString(), "https://www.site.test/Pennywell/Lang/ru/");
    EXPECT_EQ(term->LinkAddress(3, true).toString(), "https://www.site.test/welcome_dunmeade_en.html");
    EXPECT_EQ(
        term->LinkAddress(10, false).toString(), "https://www.site.test/free_forex_quotes/free_forex_quotes.html");
    // A number without a page gives an invalid QUrl rather than a default address.
    EXPECT_FALSE(term->LinkAddress(11, false).isValid());
    EXPECT_EQ(
        term->TestPageAddress().toString(), "https://test.site.test:8443/Pennywell/new_design.asp?spacing=normal");
    // OpenLink has no language argument and takes the language from the context, so 1 here leads
    // to the English page.
    work.Context().ProgramLang = 1;
    term->OpenLink(6);
    EXPECT_EQ(host.Loads, QStringList{"https://www.site.test/forex_for_beginners/forex_en.html"});
    EXPECT_TRUE(status.last().endsWith(" https://www.site.test/forex_for_beginners/forex_en.html"));
}

TEST_F(Terminal, HistoryRulesDecideBackAndForward)
{
    EXPECT_FALSE(term->BackEnabled());
    Page("https://www.site.test/welcome_dunmeade.html?lang=ru", "Welcome");
    Page("about:blank", "about:blank");
    Page("https://www.site.test/pennywell/", "Folder");
    Page("https://www.site.test/charting_library/x.html", "Chart");
    // Just one of the four pages above becomes an entry, and the blank page is not it.
    EXPECT_EQ(term->History().size(), 1);
    Page("https://www.site.test/forex_news_analysis/economic_calendar.html", "Calendar");
    Page("https://other.test/Page", "Other");
    EXPECT_EQ(term->History().size(), 3);
    // Addresses are kept in lower case: the page was loaded as /Page.
    EXPECT_EQ(term->History()[2], "https://other.test/page");
    EXPECT_TRUE(term->BackEnabled());
    // The hint names the entry before the current one: with Other last at index 2, going back
    // leads to Calendar at index 1.
    EXPECT_EQ(term->BackHint(), QString::fromUtf8("Назад: Calendar"));
    EXPECT_FALSE(term->ForwardEnabled());
    EXPECT_EQ(term->ForwardHint(), QString::fromUtf8("Вперед"));
    // The same page again (say after a refresh) records nothing.
    Page("https://www.site.test/forex_news_analysis/economic_calendar.html", "Calendar");
    // Calendar already stands at index 1 but is added again, because Other was shown in between.
    // Only the repeat that directly follows, below, is dropped.
    EXPECT_EQ(term->History().size(), 4);
    Page("https://www.site.test/forex_news_analysis/economic_calendar.html", "Calendar");
    EXPECT_EQ(term->History().size(), 4);
    // A page inside the terminal records on a title change only.
    Page("https://www.site.test/pennywell/clients/quotes.asp", "Quotes");
    Page("https://www.site.test/pennywell/clients/quotes.asp", "Quotes");
    // Two loads with the same title add one entry, so the count goes from 4 to 5.
    EXPECT_EQ(term->History().size(), 5);
    // Missing pages record nothing.
    term->TitleChange("The page cannot be found");
    term->LoadEnd(QUrl("https://www.site.test/nothing.html"), 404);
    EXPECT_EQ(term->History().size(), 5);
}

TEST_F(Terminal, LoggingInStartsTheHistoryAnew)
{
    Page("https://www.site.test/welcome_dunmeade.html", "Welcome");
    Page("https://www.site.test/pennywell/login.asp", "Login");
    ASSERT_EQ(term->History().size(), 2);
    EXPECT_TRUE(term->BackEnabled());
    Page("https://www.site.test/pennywell/trading.asp", "Trading");
    // The first terminal page after the login page replaces both earlier entries instead of
    // becoming a third, so back cannot lead to the login form.
    EXPECT_EQ(term->History(), QStringList{"https://www.site.test/pennywell/trading.asp"});
    EXPECT_FALSE(term->BackEnabled());
    // Logging out clears it too.
    Page("https://www.site.test/pennywell/login.asp", "Login");
    // After a terminal page the login page empties the list and then records itself. After the
    // welcome page above it was simply appended.
    EXPECT_EQ(term->History(), QStringList{"https://www.site.test/pennywell/login.asp"});
}

TEST_F(Terminal, CacheQuestionIsAskedOncePerRun)
{
    Page("https://www.site.test/pennywell/clients/service/updated.asp", "Up");
    EXPECT_TRUE(questions.isEmpty());
    Page("https://www.site.test/pennywell/clients/service/updated.asp", "Up");
    // The first load of the update page is let pass and the second raises the question.
    ASSERT_EQ(questions.size(), 1);
    // The flag is written to the ini when the question is raised, before any answer is given.
    EXPECT_TRUE(ini.ReadBool("Main", "CacheReset", false));
    for (int i = 0; i < 5; ++i)
        Page("https://www.site.test/pennywell/clients/service/updated.asp", "Up");
    EXPECT_EQ(questions.size(), 1);
    // A refusal changes nothing; only the yes below asks for a restart and closes the main window.
    term->CacheAnswer(false);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(work.Context().RestartRequested);
    term->CacheAnswer(true);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(work.Context().RestartRequested);

    // Four notices decide it too; popups do not count.
    work.Context().RestartRequested = false;
    // The new terminal counts its notices from zero and may ask again, while questions still holds
    // the one from the first terminal.
    Make();
    for (int i = 0; i < 3; ++i)
        Page("https://www.site.test/pennywell/lang/ru/warningcache.htm", "W");
    // Called directly because Page cannot mark a load as a popup. This would be the fourth notice,
    // yet the question count stays at 1.
    term->LoadEnd(QUrl("https://www.site.test/pennywell/lang/ru/warningcache.htm"), 200, true);
    EXPECT_EQ(questions.size(), 1);
    // The English notice adds to the three Russian ones, so the count covers both languages and
    // reaches four here.
    Page("https://www.site.test/pennywell/lang/en/warningcache.htm", "W");
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(Terminal, NameResolutionFailureRefreshesEveryThirtySeconds)
{
    // A refused connection is no reason to refresh; of the two errors tried, only -105 turns it
    // on.
    term->LoadError(-3, "net::ERR_CONNECTION_REFUSED", QUrl("https://www.site.test/"));
    EXPECT_FALSE(term->AutoRefresh());
    term->LoadError(-105, "net::err_name_not_resolved", QUrl("https://www.site.test/"));
    EXPECT_TRUE(term->AutoRefresh());
    EXPECT_TRUE(status.last().contains("#-105 net::err_name_not_resolved https://www.site.test/"));
    struct Step {
        int64_t advanceMs;
        int reloads;
    };
    // Advances add up while reloads are running totals: 29999 ms gives none, 30000 the first,
    // 40000 still one, 60000 the second and 90000 the third. The 10000 step shows that the wait
    // starts anew after a reload.
    const Step steps[] = {{0, 0}, {29999, 0}, {1, 1}, {10000, 1}, {20000, 2}, {30000, 3}};
    for (const Step& s : steps) {
        work.Clock().Advance(s.advanceMs);
        // Time moves only through Advance, and the terminal notices it only when TimerPass is
        // called.
        term->TimerPass();
        EXPECT_EQ(host.Reloads, s.reloads) << s.advanceMs;
    }
    // A failed load keeps it on; a page with status 200 ends it.
    Page("https://www.site.test/", "Err", 500);
    EXPECT_TRUE(term->AutoRefresh());
    Page("https://www.site.test/", "Home", 200);
    EXPECT_FALSE(term->AutoRefresh());
    work.Clock().Advance(60000);
    term->TimerPass();
    // A full minute has passed, twice the interval, and the total stays at 3.
    EXPECT_EQ(host.Reloads, 3);
}

TEST_F(Terminal, ZoomIsALevelClampedAndKept)
{
    EXPECT_DOUBLE_EQ(term->ZoomFactor(), 1.0);
    term->ZoomIn();
    term->ZoomIn();
    EXPECT_DOUBLE_EQ(term->ZoomLevel(), 1.0);
    // Two steps make level 1.0, for which the host gets factor 1.2; level 0 above gave factor 1.0.
    EXPECT_DOUBLE_EQ(host.Zoom, 1.2);
    // A new terminal reads the level back from the ini, so the zoom outlives the old one.
    Make();
    EXPECT_DOUBLE_EQ(term->ZoomLevel(), 1.0);
    for (int i = 0; i < 100; ++i)
        term->ZoomOut();
    EXPECT_DOUBLE_EQ(term->ZoomLevel(), TWebTerminal::ZoomMin);
    EXPECT_GE(host.Zoom, 0.25);
    // Values an edited ini could hold. NaN fails every comparison, so a plain clamp would let it
    // through, and 1e308 is finite itself but could overflow once turned into a factor.
    for (const char* stored : {"nan", "inf", "1e308", "-40"}) {
        ini.WriteString("frmMain", "CRMZoom", stored);
        Make();
        EXPECT_TRUE(std::isfinite(term->ZoomFactor())) << stored;
        EXPECT_GE(term->ZoomFactor(), 0.25) << stored;
        EXPECT_LE(term->ZoomFactor(), 5.0) << stored;
    }
}

TEST_F(Terminal, CertificatesDownloadsAndTheContextMenu)
{
    const QUrl test("https://test.site.test:8443/Pennywell/new_design.asp");
    EXPECT_FALSE(term->CertificateError(-200, QUrl("https://www.site.test/")));
    // The test site's certificate error is refused too until DebugLinks is on. The setting is read
    // at the time of the call, since the terminal is not made again after the write.
    EXPECT_FALSE(term->CertificateError(-200, test));
    ini.WriteBool("Main", "DebugLinks", true);
    EXPECT_TRUE(term->CertificateError(-200, test));
    // The port has to match as well as the host: 9443 is refused where 8443 was accepted.
    EXPECT_FALSE(term->CertificateError(-200, QUrl("https://test.site.test:9443/")));
    EXPECT_TRUE(
        QString::fromUtf8(work.Read("Log/Marrowind.log")).contains("CertificateError: #-200 - https://www.site.test/"));

    struct Case {
        const char* suggested;
        const char* path;
    };
    // Only the part after the last slash or backslash is kept, so a suggested name cannot leave
    // the folder. Where no usable name remains, as with "..", an empty name or "dir/", the file is
    // called download.
    const Case cases[] = {{"report.pdf", "/d/report.pdf"}, {"../../etc/passwd", "/d/passwd"},
        {"a\\b\\c.exe", "/d/c.exe"}, {"..", "/d/download"}, {"", "/d/download"}, {"dir/", "/d/download"}};
    for (const Case& c : cases)
        EXPECT_EQ(TWebTerminal::DownloadPath("/d", c.suggested), c.path) << c.suggested;

    // Reduces the menu to its command numbers in order, so a whole menu can be compared as one
    // list.
    auto commands = [this](bool beta) {
        QList<int> out;
        for (const TTerminalMenuItem& i : term->ContextMenu(beta))
            out << i.Command;
        return out;
    };
    EXPECT_EQ(commands(false),
        (QList<int>{TWebTerminal::cmRefresh, 0, TWebTerminal::cmZoomIn, TWebTerminal::cmZoomOut, 0,
            TWebTerminal::cmTerminal, TWebTerminal::cmFloating}));
    // The second menu differs from the first in three ways: the host can go back, a download
    // stands at 40 percent, and beta is true.
    host.CanBack = true;
    term->DownloadUpdated(true, 40);
    EXPECT_TRUE(status.last().endsWith(" 40%"));
    const QList<int> full = commands(true);
    EXPECT_EQ(full.first(), TWebTerminal::cmBack);
    EXPECT_TRUE(full.contains(TWebTerminal::cmStop));
    EXPECT_EQ(full.last(), TWebTerminal::cmQuoteGrid);
    term->ContextMenuCommand(TWebTerminal::cmBack);
    term->ContextMenuCommand(TWebTerminal::cmTerminal);
    EXPECT_EQ(host.Backs, 1);
    // The menu's terminal command opens the same address as link 2.
    EXPECT_EQ(host.Loads.last(), "https://www.site.test/Pennywell/Lang/ru/");
}

} // namespace

TEST_F(Terminal, PopupsAreKeptAboveTheMainWindowAndTheCloseBlanksThePage)
{
    // A plain QObject is enough, as the list is only asked whether it contains this pointer. It
    // must be taken out before the test ends and the object dies.
    QObject popup;
    term->PopupCreated(&popup);
    EXPECT_TRUE(work.Context().Windows.TopFormList.Contains(&popup));
    term->PopupClosing(&popup);
    EXPECT_FALSE(work.Context().Windows.TopFormList.Contains(&popup));

    // Loads a real page first, so the blank page has something to replace.
    term->OpenLink(2);
    term->CloseBlank();
    ASSERT_FALSE(host.Loads.isEmpty());
    EXPECT_EQ(host.Loads.back(), "about:blank");
    // The blank page is no entry of the history.
    const int entries = term->History().size();
    term->LoadEnd(QUrl("about:blank"), 200);
    EXPECT_EQ(term->History().size(), entries);
}
