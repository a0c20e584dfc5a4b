// Texts of our own that the data server, the relays and the GlobalServer set-up write to the
// logs and status texts follow the interface language: the program's dictionary is loaded as the
// start loads it, the roads below run in English and in Russian, and every line they wrote is
// read back. In English no line may hold the Russian of a text the table names, in Russian no
// line may hold its English, and the road must have written the text in the shown language.
#include "PortalTestClient.h"
#include "feeds/sr_PortalSetup.h"
#include "feeds/sr_Redirector.h"
#include "shell/mn_Lang.h"
#include "support/FakePrompt.h"
#include "support/PortalServerSetup.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

/// A text of ours: its Russian with %1.. where values go, and where it comes from.
struct TOwnText {
    const char* Russian;
    const char* Where;
};

const std::vector<TOwnText> OwnTexts = {
    {"Подключен:", "data server: a connection accepted"},
    {"Создан Portal Client:", "data server: a logon makes a Portal Client"},
    {"%1: вход без имени программы с адреса %2; соединение закрыто", "data server: a logon without a name"},
    {"\"%1\" не является адресом или именем компьютера", "data server: a Host that names no computer"},
    {"Адрес \"%1\" не является IP-адресом", "relay: a listening address that is no address"},
    {"\"%1\" не является номером порта", "relay: a listening port that is no port"},
    {"размер блока %1", "data server: a block too short for its own header"},
    {"на этом компьютере не установлены ни GlobalServer, ни программа Signal; менять нечего",
        "set-up: nothing to change"},
};

class FeedsLanguage : public testing::TestWithParam<int> {
protected:
    ServiceFixture fx;
    QStringList seen;

    FeedsLanguage()
    {
        EXPECT_TRUE(QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"),
            fx.Dir().File(QStringLiteral("Marrowind.mld"))));
        LoadDictionary();
        SetDictionaryLang(GetParam());
        FakePrompt::Install(fx.Dir().Context());
    }
    ~FeedsLanguage() override { Services().Clear(); }

    void watch(TService* s)
    {
        QObject::connect(s, &TService::LogLine, [this](const QString& l) { seen << l; });
    }

    /// Runs the roads and returns every line and status text they wrote.
    void runRoads()
    {
        const TPortalServerSetup setup = MakePortalServerOnQuotes(fx);
        TsrPortalServer* server = setup.server;
        watch(server);
        // No GlobalServer and no Signal software on this computer: the set-up says so once.
        server->Start();
        ASSERT_EQ(server->Status, 1);
        // A program logs on (a Portal Client is made), another without a name.
        TPortalTestClient named;
        named.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
        named.LogOn(QStringLiteral("Language Chart"), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return named.StatusNumbers.size() == 2; }, 20000));
        // then a block whose size field is too small for a block: its reason is in the line
        named.SendRaw(QByteArray(40, '\0'));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !seen.filter(QStringLiteral("размер блока")).isEmpty()
                    || !seen.filter(QStringLiteral("block size")).isEmpty();
            },
            20000));
        TPortalTestClient nameless;
        nameless.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
        nameless.SendRaw(TPortalTestClient::ShortLogon(QString(), 52));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return nameless.Socket().state() == QAbstractSocket::UnconnectedState; }, 20000));
        // A Host that names no computer.
        server->Stop();
        server->NetServer = true;
        server->Host = QStringLiteral("two words");
        server->Start();
        seen << server->FComment;

        // A relay whose listening address and port are no address and no port.
        auto* relay = fx.Make<TsrRedirector>(5);
        watch(relay);
        relay->Host = QStringLiteral("relay host");
        relay->Start();
        seen << relay->FComment;
        relay->Host = QStringLiteral("127.0.0.1");
        relay->Port = QStringLiteral("port");
        relay->Start();
        seen << relay->FComment;

        seen << fx.MainLog.Lines;
    }
};

} // namespace

TEST_P(FeedsLanguage, TextsOfOurOwnFollowTheInterfaceLanguage)
{
    const bool english = GetParam() == 1;
    TDictionary dict;
    ASSERT_TRUE(dict.LoadFromFile(fx.Dir().File(QStringLiteral("Marrowind.mld"))));
    runRoads();
    ASSERT_FALSE(seen.isEmpty());
    for (const TOwnText& t : OwnTexts) {
        const QString russian = QString::fromUtf8(t.Russian);
        ASSERT_TRUE(dict.Contains(russian)) << "no English entry for " << t.Russian << " (" << t.Where << ")";
        const QString englishText = dict.Lookup(russian);
        const QRegularExpression wanted = patternOf(english ? englishText : russian);
        const QRegularExpression foreign = patternOf(english ? russian : englishText);
        bool found = false;
        for (const QString& line : seen) {
            found = found || wanted.match(line).hasMatch();
            EXPECT_FALSE(foreign.match(line).hasMatch())
                << (english ? "Russian in the English interface: " : "English in the Russian interface: ") << t.Russian
                << " (" << t.Where << ") in " << line.toStdString();
        }
        EXPECT_TRUE(found) << "the road did not write " << (english ? englishText : russian).toStdString() << " ("
                           << t.Where << ")\n"
                           << seen.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FeedsLanguage, testing::Values(1, 0),
    [](const testing::TestParamInfo<int>& info) { return info.param == 1 ? "English" : "Russian"; });
