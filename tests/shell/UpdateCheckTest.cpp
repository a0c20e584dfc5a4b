// The update check: reply tables, the gates on a manual clock, the check against a local HTTP
// server (offer, host switching, size limits) and the installer stage with its checks.
#include "LocalHttpServer.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "platform/mn_SignatureVerifier.h"
#include "shell/mn_UpdateCheck.h"
#include "shell/mn_UpdateInstall.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

namespace {

// Builds the three-value reply the tests serve or parse. The text before extra is converted to
// UTF-8 as a whole, while extra is appended byte for byte, so it must bring its own line ends.
QByteArray Body(const QString& version, const QString& name, const QString& size, const QByteArray& extra = {})
{
    return ("Version=" + version + "\r\nFileName=" + name + "\r\nFileSize=" + size + "\r\n").toUtf8() + extra;
}

// A verdict's log starts with the three received values, and a complaint adds one more line. The
// loop therefore expects exactly three lines for a clean reply and exactly four otherwise.
TEST(UpdateReply, ValuesAreCheckedAsTheTableSays)
{
    struct Case {
        const char* what;
        QString version, name, size;
        bool usable;
        const char* logged; // a piece of the last log line ("" = none beyond the three values)
    };
    const Case cases[] = {
        {"good", "1.20.300.4000", "MarrowindSetup.exe", "2500000", true, ""},
        {"12 characters", "10.20.30.400", "a.exe", "102400", true, ""},
        {"commas", "10,20,30,400", "A.EXE", "102400", true, ""},
        {"7 characters", "1.0.0.0", "a.exe", "102400", false, "Version"},
        {"17 characters", "1.20.300.40001234", "a.exe", "102400", false, "Version"},
        {"part above 65535", "1.2.65536.1234", "a.exe", "102400", false, "65536"},
        {"three parts", "1.2.345678901", "a.exe", "102400", false, "1.2.345678901"},
        {"letters", "1.2.3.4a56789", "a.exe", "102400", false, "4a56789"},
        {"short name", "1.20.300.4000", ".exe", "102400", false, "FileName"},
        {"long name", "1.20.300.4000", QString(237, 'a') + ".exe", "102400", false, "FileName"},
        {"path in name", "1.20.300.4000", "../../x.exe", "102400", false, "FileName"},
        {"folder in name", "1.20.300.4000", "dir/x.exe", "102400", false, "FileName"},
        {"backslash", "1.20.300.4000", "c:\\x.exe", "102400", false, "FileName"},
        {"not exe", "1.20.300.4000", "setup.zip", "102400", false, "setup.zip"},
        {"size of 5 digits below the range", "1.20.300.4000", "a.exe", "50000", true, "50000"},
        {"size of 4 digits", "1.20.300.4000", "a.exe", "5000", false, "FileSize"},
        {"size of 10 digits", "1.20.300.4000", "a.exe", "1000000000", false, "FileSize"},
        {"size not a number", "1.20.300.4000", "a.exe", "12ab5", false, "12ab5"},
        {"negative size", "1.20.300.4000", "a.exe", "-102400", false, "-102400"},
    };
    for (const Case& c : cases) {
        const TUpdateVerdict v = CheckUpdateReply(TUpdateReply::Parse(Body(c.version, c.name, c.size)));
        EXPECT_EQ(v.Usable, c.usable) << c.what;
        // ASSERT rather than EXPECT, because the next lines index into the log and a shorter one
        // would be read past its end.
        ASSERT_GE(v.Log.size(), 3) << c.what;
        // The received text is logged as it came, so the version with commas must reappear with
        // its commas.
        EXPECT_TRUE(v.Log[0].endsWith(c.version)) << c.what;
        // Looks at the first character of the expected text; an empty string means that no fourth
        // line may follow.
        if (*c.logged) {
            ASSERT_EQ(v.Log.size(), 4) << c.what;
            EXPECT_TRUE(v.Log[3].contains(QString::fromUtf8(c.logged))) << c.what << ": " << v.Log[3].toStdString();
        } else {
            EXPECT_EQ(v.Log.size(), 3) << c.what;
        }
    }
    // A usable verdict also carries the values in converted form: the version packed by
    // StrToVersion64 and the size as a number.
    const TUpdateVerdict v = CheckUpdateReply(TUpdateReply::Parse(Body("2.0.100.12345", "a.exe", "2500000")));
    EXPECT_EQ(v.Version64, StrToVersion64("2.0.100.12345"));
    EXPECT_EQ(v.FileSize, 2500000);
}

TEST(UpdateReply, ParsingNamesEncodingsAndDescription)
{
    // The names differ in case and spacing, "Version" occurs twice, and line ends are mixed. The
    // first occurrence must win, so 9.9.9.9999999 is ignored, and neither the line without an
    // equals sign nor the one without a name may disturb the rest.
    const QByteArray text = "version = 1.20.300.4000\nVERSION=9.9.9.9999999\nno equals sign\n=x\n"
                            "LineEN0=Heading\r\nLineEN1=<b>first</b>\r\nLineEN2=second\r\nLineEN4=after a gap\r\n"
                            "LineRU0=Заголовок\r\n";
    const TUpdateReply r = TUpdateReply::Parse(text);
    EXPECT_EQ(r.Value("Version"), "1.20.300.4000");
    // The flag picks the EN or the RU lines. Collection runs from number 0 upwards and ends at the
    // first missing number, so LineEN4 is left out because there is no LineEN3.
    EXPECT_EQ(UpdateDescription(r, true), (QStringList{"Heading", "<b>first</b>", "second"}));
    EXPECT_EQ(UpdateDescription(r, false), QStringList{QString::fromUtf8("Заголовок")});
    EXPECT_TRUE(UpdateDescription(TUpdateReply::Parse("LineEN1=x\n"), true).isEmpty());

    // UTF-16 with its mark, and Windows-1251 without one.
    QByteArray utf16("\xFF\xFE", 2);
    // Appends the low byte before the high byte, as the FF FE mark announces: П is U+041F and
    // becomes 1F 04. The comma joins both appends into one statement, so the loop needs no braces.
    for (QChar c : QStringLiteral("LineRU0=Привет\r\n"))
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    EXPECT_EQ(TUpdateReply::Parse(utf16).Value("LineRU0"), QString::fromUtf8("Привет"));
    // The bytes CF F0 E8 are not valid UTF-8, because F0 cannot continue the sequence CF begins.
    // That is what lets the parser tell this text from UTF-8 without a mark.
    EXPECT_EQ(TUpdateReply::Parse("LineRU0=\xcf\xf0\xe8\n").Value("LineRU0"), QString::fromUtf8("При"));
}

TEST(UpdateLogFile, HeaderByLanguageAndTheMainLogOnRequest)
{
    struct Case {
        int lang;
        bool fileLogging, toMainLog;
        const char* header; // nullptr: no file
    };
    const Case cases[] = {
        {0, true, false, "Log файл обновления."},
        {1, true, true, "Update log file."},
        {0, false, true, nullptr},
    };
    for (const Case& c : cases) {
        // A new work folder per case keeps an earlier case's log file from supplying the header or
        // making the "no file" case fail.
        TestWorkDir work;
        work.Clock().SetLocal(EncodeDateTime(2026, 12, 10, 12, 0, 5));
        work.Context().ProgramLang = c.lang;
        work.Context().LogSave = c.fileLogging;
        TMemoryLogSink mainLog;
        // The context keeps a plain pointer to a sink that lives only for this pass of the loop,
        // so it is set back to nullptr at the end of the pass, before the sink is destroyed.
        work.Context().MainLogSink = &mainLog;
        UpdateLog(QStringLiteral("Проверка"), c.toMainLog);
        const std::string what = "lang " + std::to_string(c.lang) + " file " + std::to_string(c.fileLogging);
        if (c.header) {
            const QStringList lines = QString::fromUtf8(work.Read("Log/Update.log")).split("\r\n");
            ASSERT_GE(lines.size(), 3) << what;
            EXPECT_EQ(lines[0], QString::fromUtf8(c.header)) << what;
            EXPECT_EQ(lines[2], QString::fromUtf8("10.12.2026 12:00:05 12:00:05  Marrowind: Проверка")) << what;
        } else {
            EXPECT_FALSE(work.Exists("Log/Update.log")) << what;
        }
        // The main log depends on the argument alone: the last case writes no file but still
        // reaches the main log, and the first does the reverse.
        EXPECT_EQ(mainLog.Lines.join('|').contains(QString::fromUtf8("Проверка")), c.toMainLog) << what;
        work.Context().MainLogSink = nullptr;
    }
}

TEST(UpdateGates, OnceAnHourAndOnceADay)
{
    // Times are counted in days, so .5 is noon, an hour is 1/24 and a minute is 1/1440. 61 minutes
    // ago is therefore now - 1/24 - 1/1440.
    const TDateTime now = 46000.5;
    const TDateTime hour = 1.0 / 24;
    struct Case {
        const char* what;
        bool enabled;
        TDateTime lastTry, lastSuccess;
        bool due;
    };
    // Both gates must be open. The rows about the last success put the last try two hours back, so
    // the hour gate is open and the day gate decides. Exactly one hour is still too early, a
    // success time in the future does not block, and a stored NaN keeps the check from running.
    const Case cases[] = {
        {"never succeeded, tried 61 min ago", true, now - hour - 1.0 / 1440, 0, true},
        {"tried 55 min ago (start-up)", true, now - 55.0 / 1440, 0, false},
        {"tried exactly an hour ago", true, now - hour, 0, false},
        {"succeeded 23 h ago", true, now - 2 * hour, now - 23 * hour, false},
        {"succeeded 25 h ago", true, now - 2 * hour, now - 25 * hour, true},
        {"success in the future (clock set back)", true, now - 2 * hour, now + 2, true},
        {"setting off", false, now - 2 * hour, 0, false},
        {"damaged stored time", true, now - 2 * hour, std::nan(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoCheckDue(c.enabled, now, c.lastTry, c.lastSuccess), c.due) << c.what;
}

TEST(UpdateTexts, FormatsAndStatusTexts)
{
    // %x gives upper-case digits here, so 0x4D and 0x5A come out as "4D5A", the form in which the
    // installer check logs a file's first two bytes.
    EXPECT_EQ(FormatUpdateText("%s, %d, %.2f, %x%x", {"a", 5, 1.5, 0x4D, 0x5A}), "a, 5, 1.50, 4D5A");
    EXPECT_EQ(HttpStatusText(0), "OK");
    EXPECT_EQ(HttpStatusText(413), "Payload Too Large");
    EXPECT_EQ(HttpStatusText(530), "Site is frozen");
    // An unknown status gives an empty text rather than a placeholder.
    EXPECT_EQ(HttpStatusText(299), "");
    EXPECT_EQ(UpdateText(4), "OK");
    EXPECT_EQ(UpdateText(7), "");
    EXPECT_TRUE(UpdateErrorText(50, 10061, "http://h/", "r", "").contains("http://h/"));
    // A code outside the unreachable group gets the described form, in which the extra text comes
    // before the reason, the reverse of the argument order.
    EXPECT_TRUE(UpdateErrorText(50, 99, "http://h/", "reason", "extra").endsWith("extra\r\nreason"));
}

// Runs a real TUpdateCheck against two local servers on a manual clock and gathers its signals in
// plain members. Tests set the replies first, then call Run and compare the collected offers,
// messages, log and ini values.
class UpdateCheckFixture : public ::testing::Test {
protected:
    TestWorkDir work;
    // Takes its path from work, so work has to be declared above it.
    TMVIniFile ini{work.File("Marrowind.ini")};
    LocalHttpServer primary;
    LocalHttpServer second;
    // Declared after the ini file and the servers, so it is destroyed before them; members go in
    // reverse order of declaration.
    std::unique_ptr<TUpdateCheck> check;
    std::vector<TUpdateOffer> offers;
    // The first value is the kind of message. The tests below expect 0 when the version is the
    // same, 1 when the request or reply failed and 2 when a reply arrived but its values are
    // unusable.
    std::vector<std::pair<int, QString>> messages;
    int finished = 0;

    void SetUp() override
    {
        work.Clock().SetLocal(46000.5);
        work.Context().Version64 = StrToVersion64("1.0.0.100");
        work.Context().FileVersionText = "1.0.0.100";
        // The order matters: the primary server is asked first and the second one takes over after
        // a failure.
        check = std::make_unique<TUpdateCheck>(ini, QStringList{primary.Host(), second.Host()});
        QObject::connect(check.get(), &TUpdateCheck::Offer, [this](const TUpdateOffer& o) { offers.push_back(o); });
        QObject::connect(check.get(), &TUpdateCheck::Message,
            [this](int kind, const QString& text) { messages.emplace_back(kind, text); });
        QObject::connect(check.get(), &TUpdateCheck::Finished, [this] { ++finished; });
    }
    // Waits for one more Finished than before, since the counter keeps growing within a test. The
    // count is taken before Start, so a signal sent during that call is counted too. Use it only
    // for checks that are expected to end, not for ones a gate holds back.
    void Run(bool manual)
    {
        const int before = finished;
        check->Start(manual);
        ASSERT_TRUE(WaitBounded([&] { return finished > before; }));
    }
    QString UpdateLogText() { return QString::fromUtf8(work.Read("Log/Update.log")); }
};

TEST_F(UpdateCheckFixture, NewerVersionIsOfferedOnceAutomaticallyButAgainFromTheMenu)
{
    primary.Responses["/marrowind/update"] = LocalHttpServer::Raw(
        200, Body("2.0.100.12345", "Setup.exe", "2500000", "LineRU0=Новое\r\nLineRU1=<i>x</i>\r\n"));
    Run(true);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].Version, "2.0.100.12345");
    EXPECT_EQ(offers[0].FileName, "Setup.exe");
    EXPECT_EQ(offers[0].FileSize, 2500000);
    EXPECT_EQ(offers[0].Description, (QStringList{QString::fromUtf8("Новое"), "<i>x</i>"}));
    // The download base is the update address without its last part, so the installer is fetched
    // from the host that made the offer.
    EXPECT_EQ(offers[0].DownloadBase.toString(), "http://" + primary.Host() + "/marrowind/");
    // The version is part of the key, so having shown one version does not silence the next one.
    EXPECT_TRUE(ini.ReadBool("Main", "CheckUpdatesVersionShown2.0.100.12345", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "dtCheckUpdatesSuccess", 0), 46000.5);
    EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8("Доступна новая версия 2.0.100.12345")));

    // The automatic check: gated for a day after the usable reply, then the version was shown.
    check->Start(false);
    // Start is called directly because no Finished is awaited here. The total of three requests at
    // the end confirms that this gated call sent none.
    EXPECT_FALSE(check->Busy());
    // 25 hours opens both the hour gate and the day gate. The automatic check then really asks the
    // server, and only the stored "shown" flag keeps the offer count at 1; the menu check after it
    // ignores that flag.
    work.Clock().Advance(25 * MSecsPerHour);
    Run(false);
    EXPECT_EQ(offers.size(), 1u);
    Run(true);
    EXPECT_EQ(offers.size(), 2u);
    EXPECT_EQ(primary.Paths.size(), 3);
}

TEST_F(UpdateCheckFixture, ACheckFromTheMenuDropsTheOneStillWaitingForItsReply)
{
    primary.Responses["/marrowind/update"] = LocalHttpServer::Raw(200, Body("2.0.100.12345", "Setup.exe", "2500000"));
    // Leaves the first request without a reply, so that the check is still busy when the second
    // one starts.
    primary.Hold = 1;
    check->Start(true);
    ASSERT_TRUE(WaitBounded([&] { return primary.Paths.size() == 1; }));
    EXPECT_TRUE(check->Busy());
    EXPECT_EQ(primary.Closed, 0);

    Run(true);
    // Two closed connections are the dropped one and the answered one. The server notices them
    // through the event loop, hence the wait instead of a direct comparison.
    EXPECT_TRUE(WaitBounded([&] { return primary.Closed == 2; })) << "the waiting request was dropped";
    EXPECT_EQ(primary.Paths.size(), 2);
    EXPECT_EQ(finished, 1) << "only the new check ends";
    EXPECT_EQ(offers.size(), 1u);
    EXPECT_TRUE(messages.empty()) << "the dropped request is no failure";
}

TEST_F(UpdateCheckFixture, SameVersionIsReportedToTheMenuOnly)
{
    // The running version is set to the one the server announces, so a usable reply leads to a
    // message of kind 0 instead of an offer.
    work.Context().Version64 = StrToVersion64("10.20.30.400");
    work.Context().FileVersionText = "10.20.30.400";
    primary.Responses["/marrowind/update"] = LocalHttpServer::Raw(200, Body("10.20.30.400", "Setup.exe", "2500000"));
    Run(true);
    EXPECT_TRUE(offers.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 0);
    EXPECT_TRUE(messages[0].second.endsWith("10.20.30.400"));
}

TEST_F(UpdateCheckFixture, AnUnusableReplyIsReportedAsAnErrorToTheMenuOnly)
{
    struct Case {
        const char* what;
        QByteArray body;
        const char* logged;
    };
    // Each row spoils one value and leaves the other two good, so the logged line belongs to the
    // value that caused the rejection.
    const Case cases[] = {
        {"version too short", Body("2.0.1.1", "Setup.exe", "2500000"), "Версия: 2.0.1.1"},
        {"not an installer", Body("2.0.100.12345", "Setup.zip", "2500000"), "Имя файла: Setup.zip"},
        {"size not a number", Body("2.0.100.12345", "Setup.exe", "25x0000"), "Размер файла: 25x0000"},
    };
    for (const Case& c : cases)
        for (bool manual : {true, false}) {
            primary.Responses["/marrowind/update"] = LocalHttpServer::Raw(200, c.body);
            messages.clear();
            work.Clock().Advance(2 * MSecsPerHour); // past the automatic check's hour
            Run(manual);
            const std::string what = std::string(c.what) + (manual ? " (menu)" : " (automatic)");
            EXPECT_TRUE(offers.empty()) << what;
            if (manual) {
                ASSERT_EQ(messages.size(), 1u) << what;
                EXPECT_EQ(messages[0].first, 2) << what;
                EXPECT_EQ(messages[0].second, UpdateText(50)) << what;
            } else {
                EXPECT_TRUE(messages.empty()) << what;
            }
            // An unusable reply must not count as a success. With no success time stored the day
            // gate stays open, which is why moving the clock by two hours is enough for every
            // automatic run in this loop.
            EXPECT_FALSE(ini.ValueExists("Main", "dtCheckUpdatesSuccess")) << what;
            EXPECT_EQ(check->UpdateAddress().port(), primary.Port()) << what;
            EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8(c.logged))) << what;
        }
    EXPECT_EQ(second.Paths.size(), 0) << "the server answered: the host stays";
    EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8("Проверка обновлений вручную")));
    EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8("Автоматическая проверка обновлений")));
}

TEST_F(UpdateCheckFixture, FailedRepliesSwitchTheHost)
{
    struct Case {
        const char* what;
        QByteArray response;
        const char* logged;
    };
    const QByteArray good = Body("2.0.100.12345", "Setup.exe", "2500000");
    QByteArray wrongLength = LocalHttpServer::Raw(200, good);
    // Announces 10 bytes while the longer body stays as it is. The replacement needs the exact
    // header text that Raw writes; if that spelling changes, nothing is replaced and the reply is
    // simply a good one.
    wrongLength.replace("Content-Length: " + QByteArray::number(good.size()), "Content-Length: 10");
    // The 404 reply carries a good body, so the status alone has to reject it. The last row also
    // pins the limit: 107400 - 5000 makes ReplyLimit 102400.
    const Case cases[] = {
        {"29 bytes", LocalHttpServer::Raw(200, QByteArray(29, 'x')), "RcvdCount: 29"},
        {"status 404", LocalHttpServer::Raw(404, good), "Not Found"},
        {"length differs", wrongLength, "ContentLength: 10"},
        {"over the limit", LocalHttpServer::Raw(200, QByteArray(ReplyLimit + 5000, 'x')), "ContentLength: 107400"},
    };
    // Index 12 stands for the primary server and 13 for the second. Starting at 12, the four
    // failures go 13, 12, 13, 12, so each server is asked twice, as the counts after the loop
    // check.
    int expectedIndex = 12;
    for (const Case& c : cases) {
        LocalHttpServer& target = expectedIndex == 12 ? primary : second;
        target.Responses["/marrowind/update"] = c.response;
        messages.clear();
        Run(true);
        expectedIndex = expectedIndex == 12 ? 13 : 12;
        EXPECT_EQ(check->HostIndex(), expectedIndex) << c.what;
        EXPECT_TRUE(UpdateLogText().contains(c.logged)) << c.what << UpdateLogText().right(300).toStdString();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].first, 1) << c.what;
    }
    EXPECT_EQ(primary.Paths.size(), 2);
    EXPECT_EQ(second.Paths.size(), 2);
    EXPECT_TRUE(offers.empty());
}

TEST_F(UpdateCheckFixture, AnExistingWindowIsOnlyShownAgain)
{
    int shown = 0;
    check->WindowExists = [] { return true; };
    QObject::connect(check.get(), &TUpdateCheck::ShowWindow, [&] { ++shown; });
    // There is nothing to wait for: ShowWindow must arrive before Start returns, and no request is
    // sent.
    check->Start(true);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(check->Busy());
    EXPECT_TRUE(primary.Paths.isEmpty());
    EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8("Окно уже отображается")));
}

TEST(UpdateTexts, QtNetworkErrorsGetTheUnreachableTextOrTheDescribedOne)
{
    struct Case {
        QNetworkReply::NetworkError error;
        bool timedOut;
        int code;
        bool unreachable;
    };
    // A proxy error shares the code of its direct counterpart, for example 10061 for both kinds of
    // refusal. OperationCanceledError appears twice: with the timeout flag it becomes 10060,
    // without it the Qt number is kept and the described text is used.
    const Case cases[] = {
        {QNetworkReply::ConnectionRefusedError, false, 10061, true},
        {QNetworkReply::HostNotFoundError, false, 11001, true},
        {QNetworkReply::TimeoutError, false, 10060, true},
        {QNetworkReply::OperationCanceledError, true, 10060, true},
        {QNetworkReply::TemporaryNetworkFailureError, false, 10050, true},
        {QNetworkReply::NetworkSessionFailedError, false, 10050, true},
        {QNetworkReply::ProxyConnectionRefusedError, false, 10061, true},
        {QNetworkReply::ProxyNotFoundError, false, 11001, true},
        {QNetworkReply::ProxyTimeoutError, false, 10060, true},
        {QNetworkReply::RemoteHostClosedError, false, int(QNetworkReply::RemoteHostClosedError), false},
        {QNetworkReply::SslHandshakeFailedError, false, int(QNetworkReply::SslHandshakeFailedError), false},
        {QNetworkReply::OperationCanceledError, false, int(QNetworkReply::OperationCanceledError), false},
        {QNetworkReply::UnknownNetworkError, false, int(QNetworkReply::UnknownNetworkError), false},
    };
    const QString unreachable = QString::fromUtf8("недоступен");
    for (const Case& c : cases) {
        const int code = UpdateNetworkCode(int(c.error), c.timedOut);
        EXPECT_EQ(code, c.code) << int(c.error);
        const QString text = UpdateErrorText(50, code, "http://h/marrowind/update", "why", "");
        EXPECT_EQ(text.contains(unreachable), c.unreachable) << int(c.error) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::number(c.code))) << text.toStdString();
        if (!c.unreachable) {
            EXPECT_TRUE(text.endsWith("why")) << text.toStdString();
        }
    }
}

TEST_F(UpdateCheckFixture, ARefusedConnectionIsLoggedAsAnUnreachableAddress)
{
    // Listening lets the system choose a free port, and closing it again leaves a port where a
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The new object replaces the one from SetUp, and the old connections go with it, so the
    // signals this test needs are connected again.
    check = std::make_unique<TUpdateCheck>(ini, QStringList{"127.0.0.1:" + QString::number(port), second.Host()});
    QObject::connect(check.get(), &TUpdateCheck::Finished, [this] { ++finished; });
    QObject::connect(check.get(), &TUpdateCheck::Message,
        [this](int kind, const QString& text) { messages.emplace_back(kind, text); });
    Run(true);
    EXPECT_TRUE(UpdateLogText().contains(QString::fromUtf8("недоступен, код: 10061"))) << UpdateLogText().toStdString();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, UpdateText(54));
}

TEST_F(UpdateCheckFixture, OldMessageBoxesAreClosedBeforeANewCheck)
{
    QStringList closed;
    check->DeleteDialogs = [&](const QString& caption) { closed << caption; };
    primary.Responses["/marrowind/update"] = LocalHttpServer::Raw(200, Body("1.0.0.100", "Setup.exe", "2500000"));
    Run(true);
    // The list comparison fixes the order too: first the caption from UpdateText(1), then the
    // English one.
    EXPECT_EQ(closed, (QStringList{UpdateText(1), "Check Marrowind updates"}));
    // Not while the update window is shown: that window is only shown again.
    closed.clear();
    check->WindowExists = [] { return true; };
    check->Start(true);
    EXPECT_TRUE(closed.isEmpty());
}

// ---- the installer stage

QByteArray Installer(qint64 size, const QByteArray& head = "MZ")
{
    QByteArray b(size, 'x');
    // Overwrites the start instead of inserting, so the total stays at size: Installer(1000) is
    // "MZ" followed by 998 filler bytes.
    b.replace(0, head.size(), head);
    return b;
}

TEST(InstallerChecks, SizeFormatAndPresence)
{
    TestWorkDir work;
    work.Write("ok.exe", Installer(InstallerMinSize));
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // "ELF" would be read as part of it.
    work.Write("elf.exe",
        Installer(InstallerMinSize,
            "\x7f"
            "ELF"));
    work.Write("small.exe", Installer(1000));
    struct Case {
        const char* file;
        qint64 announced, received;
        int result;
    };
    // Each failing row breaks one condition and keeps the others: small.exe begins with "MZ" and
    // its sizes agree, so 213 can come only from the minimum size. elf.exe has a proper size and
    // fails on its first bytes.
    const Case cases[] = {
        {"ok.exe", InstallerMinSize, InstallerMinSize, 0},
        {"ok.exe", InstallerMinSize + 1, InstallerMinSize, 212},
        {"small.exe", 1000, 1000, 213},
        {"elf.exe", InstallerMinSize, InstallerMinSize, 214},
        {"missing.exe", InstallerMinSize, InstallerMinSize, 216},
    };
    for (const Case& c : cases) {
        QStringList log;
        EXPECT_EQ(CheckInstallerFile(work.File(c.file), c.announced, c.received, log), c.result) << c.file;
        // One line is logged per call, on success as well.
        EXPECT_EQ(log.size(), 1) << c.file;
    }
    QStringList log;
    CheckInstallerFile(work.File("elf.exe"), InstallerMinSize, InstallerMinSize, log);
    EXPECT_TRUE(log[0].endsWith("7F45")) << log[0].toStdString();

    // Zero means the download may go on, which needs mode 3. When both flags are set, the second
    // one decides: 206 instead of 205.
    EXPECT_EQ(DownloadStopReason(3, false, false, 10, 10), 0);
    EXPECT_EQ(DownloadStopReason(1, false, false, 10, 10), 204);
    EXPECT_EQ(DownloadStopReason(3, true, false, 10, 10), 205);
    EXPECT_EQ(DownloadStopReason(3, true, true, 10, 10), 206);
    // One byte past the announced size plus InstallerOverrun stops the download. The next call
    // tests the fixed ceiling, which holds even when the announced size is as large as the ceiling
    // itself.
    EXPECT_EQ(DownloadStopReason(3, false, false, 10 + InstallerOverrun + 1, 10), 207);
    EXPECT_EQ(DownloadStopReason(3, false, false, InstallerMaxSize + 1, InstallerMaxSize), 207);

    const QStringList args = InstallerArguments(work.Path(), true);
    EXPECT_EQ(args.mid(0, 3), (QStringList{"/S", "/INST:PORTABLE", "/LANG:EN"}));
    EXPECT_FALSE(args[3].endsWith('/'));
    // The presence of Unwise.exe in the program folder switches the argument from PORTABLE to
    // INSTALLATION, so the portable case has to be checked before this file is written.
    work.Write("Unwise.exe", "x");
    EXPECT_EQ(InstallerArguments(work.Path(), false)[1], "/INST:INSTALLATION");
}

// Stands in for the real verifier and by default vouches for the expected signer. It records the
// files it was asked about, so tests can compare them with what was started.
class FakeVerifier : public ISignatureVerifier {
public:
    bool Available() const override { return true; }
    void Verify(const QString& file, std::function<void(const TSignatureResult&)> done) override
    {
        Files << file;
        TSignatureResult r;
        r.Trusted = Trusted;
        r.Signer = Signer;
        // Answers through the event loop after Verify has returned. Both captures are copies
        // because the locals are gone by then, so changing Trusted or Signer later does not affect
        // an answer already under way.
        QTimer::singleShot(0, [done, r] { done(r); });
    }
    bool Trusted = true;
    QString Signer = "Maker Ltd";
    QStringList Files;
};

class InstallerStageFixture : public ::testing::Test {
protected:
    TestWorkDir work;
    LocalHttpServer server;
    FakeVerifier verifier;
    TFakeProcessControl processes;
    // Declared after the fakes it is built with, so it is destroyed before them.
    std::unique_ptr<TInstallerStage> stage;
    std::vector<int> modes;
    int closes = 0;

    // Not done in SetUp, because a test chooses the verifier. "Maker Ltd" is the signer the stage
    // will accept.
    void Make(ISignatureVerifier& v)
    {
        stage = std::make_unique<TInstallerStage>(v, processes, "Maker Ltd");
        QObject::connect(
            stage.get(), &TInstallerStage::ModeChanged, [this](int mode, const QString&) { modes.push_back(mode); });
        QObject::connect(stage.get(), &TInstallerStage::CloseProgram, [this] { ++closes; });
    }
    // Mode 3 lasts through the download and the checks; the tests then see 5 when the installer is
    // to be started and 4 when a check failed. The wait relies on StartDownload having entered
    // mode 3 before it returns, as it would otherwise end at once.
    void Download(qint64 announced)
    {
        stage->StartDownload(
            QUrl("http://" + server.Host() + "/marrowind/"), work.File("Update"), "Setup.exe", announced);
        ASSERT_TRUE(WaitBounded([&] { return stage->Mode() != 3; }));
    }
};

TEST_F(InstallerStageFixture, AVerifiedInstallerIsStartedAndTheProgramCloses)
{
    Make(verifier);
    server.Responses["/marrowind/Setup.exe"] = LocalHttpServer::Raw(200, Installer(200000), "application/octet-stream");
    Download(200000);
    EXPECT_EQ(modes, (std::vector<int>{3, 5}));
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(processes.Calls.size(), 1u);
    EXPECT_EQ(processes.Calls[0].Program, work.File("Update/Setup.exe"));
    EXPECT_EQ(processes.Calls[0].Args[0], "/S");
    // The file that was verified is the same one that was started, and it was verified once.
    EXPECT_EQ(verifier.Files, QStringList{work.File("Update/Setup.exe")});
}

TEST_F(InstallerStageFixture, FailedChecksNeverStartTheInstaller)
{
    struct Case {
        const char* what;
        QByteArray body;
        qint64 announced;
        bool trusted;
        QString signer;
        const char* logged;
    };
    // The signer must match exactly: "Maker Ltd." fails although it begins with the expected name.
    // "PK" appears in the log as 504B, its two bytes in hex. The last body is 10 bytes beyond the
    // allowed overrun.
    const Case cases[] = {
        {"another signer", Installer(200000), 200000, true, "Other Ltd", "неверную цифровую подпись"},
        {"signer with a longer name", Installer(200000), 200000, true, "Maker Ltd.", "неверную цифровую подпись"},
        {"no valid signature", Installer(200000), 200000, false, "", "неверную цифровую подпись"},
        {"size differs", Installer(200000), 200001, true, "Maker Ltd", "должно быть: 200001"},
        {"not a Windows program", Installer(200000, "PK"), 200000, true, "Maker Ltd", "неверный формат файла: 504B"},
        {"far too long", Installer(200000 + InstallerOverrun + 10), 200000, true, "Maker Ltd", "превышен лимит"},
    };
    // One stage serves all the cases, so this also shows that a new download can begin after a
    // failed one.
    Make(verifier);
    for (const Case& c : cases) {
        // Cleared so that the last mode belongs to this case and not to the one before.
        modes.clear();
        verifier.Trusted = c.trusted;
        verifier.Signer = c.signer;
        server.Responses["/marrowind/Setup.exe"] = LocalHttpServer::Raw(200, c.body, "application/octet-stream");
        Download(c.announced);
        EXPECT_EQ(modes.back(), 4) << c.what;
        EXPECT_TRUE(QString::fromUtf8(work.Read("Log/Update.log")).contains(QString::fromUtf8(c.logged))) << c.what;
    }
    EXPECT_TRUE(processes.Calls.empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(InstallerStageFixture, WithoutAVerifierTheCheckFailsClosed)
{
    // Points at a program that does not exist. The download is the same intact one that passes
    // with the fake, so the missing verifier is the sole reason for mode 4.
    TOsslSignVerifier none(work.File("no-such-verifier"));
    Make(none);
    server.Responses["/marrowind/Setup.exe"] = LocalHttpServer::Raw(200, Installer(200000), "application/octet-stream");
    Download(200000);
    EXPECT_EQ(modes.back(), 4);
    EXPECT_TRUE(processes.Calls.empty());
}

TEST_F(InstallerStageFixture, AFailingStartOffersTheDownloadPage)
{
    processes.FailWith = "Exec format error";
    Make(verifier);
    server.Responses["/marrowind/Setup.exe"] = LocalHttpServer::Raw(200, Installer(200000), "application/octet-stream");
    Download(200000);
    // Mode 5 is reached because the checks passed, and 6 follows when the start fails.
    // CloseProgram must not be sent then, or the user would be left with neither the old program
    // nor the installer.
    EXPECT_EQ(modes, (std::vector<int>{3, 5, 6}));
    EXPECT_EQ(closes, 0);
}

TEST(SignatureVerifier, OutputOfTheVerifierIsRead)
{
    const QByteArray good = "Current PE checksum   : 00000000\n"
                            "Signature Index: 0  (Primary Signature)\n"
                            "Signer's certificate:\n"
                            "\tSigner #0:\n"
                            "\t\tSubject: /C=CY/O=Maker Ltd/CN=Maker Ltd\n"
                            "\t\tIssuer : /CN=Some CA\n"
                            "\nNumber of verified signatures: 1\nSucceeded\n";
    // The signer comes from the CN of the Subject line, not from the Issuer, which names "Some CA"
    // here.
    TSignatureResult r = ParseOsslVerifyOutput(good, 0);
    EXPECT_TRUE(r.Trusted);
    EXPECT_EQ(r.Signer, "Maker Ltd");
    // The same successful text is refused when the second argument is not zero, so the words in
    // the output are not enough.
    EXPECT_FALSE(ParseOsslVerifyOutput(good, 1).Trusted);
    QByteArray two = good;
    // Adds a second signature entry while the text still ends in "Succeeded". Trust requires a
    // single signature, so this must be refused.
    two.replace("\nNumber", "\nSignature Index: 1  (Nested Signature)\nNumber");
    EXPECT_FALSE(ParseOsslVerifyOutput(two, 0).Trusted);
    EXPECT_FALSE(ParseOsslVerifyOutput("Failed\n", 1).Trusted);
    // The other notation of a subject, with commas instead of slashes. O is "X" here, which shows
    // that CN is the part used, and the name must end before the comma that precedes OU.
    EXPECT_EQ(
        ParseOsslVerifyOutput("Signer's certificate:\n Subject: C=CY, O=X, CN=Maker Ltd, OU=Y\nSucceeded\n", 0).Signer,
        "Maker Ltd");
}

} // namespace
