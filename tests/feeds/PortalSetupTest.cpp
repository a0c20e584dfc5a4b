// Pointing GlobalServer and the Signal software at this program and back: the registry and
// their INI files are given back as they were; a failed precondition writes nothing; a computer
// without them is left alone. And the GlobalServer watchdog with a scripted desktop.
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_PortalSetup.h"
#include "feeds/sr_Redirector.h"
#include "model/mn_IniFiles.h"
#include "platform/pl_IniRegistry.h"
#include "shell/mn_Lang.h"
#include "support/FakeDesktop.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>

using namespace GlobalServerRef;

namespace {

/// Everything of an INI file as section -> key -> value.
using TIniState = std::map<QString, std::map<QString, QString>>;
// The maps compare by section, key and value, so the order of lines in the file does not matter. A
// section without keys gets no entry, because the inner loop is what creates one.
TIniState iniState(const QString& path)
{
    TIniFile ini(path);
    TIniState s;
    for (const QString& sec : ini.ReadSections())
        for (const auto& [k, v] : ini.ReadSectionValues(sec))
            s[sec][k] = v;
    return s;
}

/// The values of the keys the set-up touches.
using TRegState = std::map<QString, QString>;
// Two snapshots are equal when the same keys exist with the same values, so comparing one from
// before a set-up with one from after the restore also shows values left behind or lost.
TRegState regState(IRegistry& reg)
{
    TRegState s;
    const std::pair<TRegRoot, QString> keys[] = {
        {TRegRoot::LocalMachine, WinSigAppPathsKey},
        {TRegRoot::CurrentUser, SubServerKey},
        {TRegRoot::CurrentUser, OnlineSubServerKey},
    };
    for (const auto& [root, key] : keys) {
        if (!reg.KeyExists(root, key))
            continue;
        // The empty entry records that the key exists even if it has no values. Without it, a key
        // created and then emptied would look the same as a key that was never there.
        s[key] = QString();
        for (const QString& name : reg.ValueNames(root, key)) {
            TRegValue v;
            reg.ReadValue(root, key, name, v);
            // The encoded form lets string and number values share one map of strings, such as the
            // DWord "Other" next to the host address.
            s[key + "\\" + name] = EncodeRegValue(v);
        }
    }
    return s;
}

// Members are initialised in the order of declaration, so fx is built before Feeds() is asked for
// the registry. Nothing is installed by default: a test that needs the programs calls
// InstallSignal first.
class PortalSetup : public ::testing::Test {
protected:
    ServiceFixture fx;
    IRegistry& reg = Feeds().Registry();
    QString winros, reader;

    // Writes the state found before a set-up. Values such as TimeSync, Days, Width and "Other" are
    // there so that a restore which drops or alters a neighbouring value fails the comparison.
    // OnlineSubServerKey is not created; a test that needs it writes it itself.
    void InstallSignal()
    {
        QDir().mkpath(Feeds().IniFolder);
        winros = ForeignIniFile(Feeds().IniFolder, QStringLiteral("winros.ini"));
        reader = ForeignIniFile(Feeds().IniFolder, QStringLiteral("reader.ini"));
        fx.Dir().Write(QStringLiteral("windows/winros.ini"),
            "[winros]\r\nstartpath=C:\\Signal\\\r\nTimeSync=1\r\nProductCode=Signal\r\n[TickApp]\r\nDays=3\r\n");
        fx.Dir().Write(
            QStringLiteral("windows/reader.ini"), "[LAYOUTFRAME]\r\nHostIPAddress=10.0.0.7\r\nWidth=800\r\n");
        // The path is stored under the name "Path", while the set-up writes the unnamed default
        // value of this key. The default value is therefore absent at first and must be gone again
        // after a restore.
        reg.WriteValue(
            TRegRoot::LocalMachine, WinSigAppPathsKey, QStringLiteral("Path"), TRegValue::String("C:\\Signal\\"));
        reg.WriteValue(TRegRoot::CurrentUser, SubServerKey, ConnectionTypeValue, TRegValue::String("NETWORK"));
        reg.WriteValue(TRegRoot::CurrentUser, SubServerKey, HostAddressValue, TRegValue::String("10.0.0.7"));
        reg.WriteValue(TRegRoot::CurrentUser, SubServerKey, QStringLiteral("Other"), TRegValue::DWord(7));
    }
    // The switched state is kept in the program's own settings, and a missing entry counts as not
    // switched.
    bool Changed() { return Services().Ini().ReadBool(QStringLiteral("WinRos"), QStringLiteral("Change"), false); }
};

} // namespace

// Runs one full cycle: snapshot, local set-up, repeated set-up, restore. The last comparisons
// cover the whole state, so they also catch helper entries such as the Swap_winros section if they
// remain.
TEST_F(PortalSetup, SetUpThenRestoreGivesBackTheOriginalState)
{
    InstallSignal();
    const TRegState reg0 = regState(reg);
    const TIniState winros0 = iniState(winros), reader0 = iniState(reader);

    ASSERT_TRUE(PortalStartSetup(false, QStringLiteral("10.1.1.1")));
    EXPECT_TRUE(Changed());
    EXPECT_EQ(RegString(TRegRoot::CurrentUser, SubServerKey, HostAddressValue), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(RegString(TRegRoot::CurrentUser, SubServerKey, ConnectionTypeValue), QStringLiteral("LOCAL"));
    EXPECT_EQ(RegString(TRegRoot::LocalMachine, WinSigAppPathsKey, QString()), fx.Dir().Path() + "winros.exe");
    // The missing DBC Online key stays missing; its saved host is empty.
    EXPECT_FALSE(reg.KeyExists(TRegRoot::CurrentUser, OnlineSubServerKey));
    TIniFile main(fx.Dir().File(QStringLiteral("Marrowind.ini")));
    EXPECT_EQ(main.ReadString("WinRos", "PSHost", QString()), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(main.ReadString("WinRos", "PSConn", QString()), QStringLiteral("NETWORK"));
    // The default "x" tells a stored empty value from a missing one: if PSHost1 had not been
    // written, the read would return "x".
    EXPECT_EQ(main.ReadString("WinRos", "PSHost1", "x"), QString());
    TIniFile w(winros);
    EXPECT_EQ(w.ReadString("winros", "startpath", QString()), fx.Dir().Path());
    // The original of startpath is kept in the same file under a second section, while the
    // registry originals above go to the program's own INI file.
    EXPECT_EQ(w.ReadString("Swap_winros", "startpath", QString()), QStringLiteral("C:\\Signal\\"));
    EXPECT_EQ(w.ReadString("winros", "InternetUserName", QString()), QStringLiteral("Zoduz"));
    EXPECT_EQ(TIniFile(reader).ReadString("LAYOUTFRAME", "HostIPAddress", QString()), QStringLiteral("127.0.0.1"));

    // A second start while switched changes nothing.
    const TIniState winros1 = iniState(winros);
    const TRegState reg1 = regState(reg);
    ASSERT_TRUE(PortalStartSetup(true, QStringLiteral("10.1.1.1")));
    EXPECT_EQ(iniState(winros), winros1);
    EXPECT_EQ(regState(reg), reg1);

    ASSERT_TRUE(PortalStopSetup(true));
    EXPECT_FALSE(Changed());
    EXPECT_EQ(regState(reg), reg0);
    EXPECT_EQ(iniState(winros), winros0);
    EXPECT_EQ(iniState(reader), reader0);
}

TEST_F(PortalSetup, ANetworkSetUpPointsAtTheHostAndKeepsTheConnectionType)
{
    InstallSignal();
    reg.WriteValue(TRegRoot::CurrentUser, OnlineSubServerKey, HostAddressValue, TRegValue::String("10.0.0.9"));
    reg.WriteValue(TRegRoot::CurrentUser, OnlineSubServerKey, ConnectionTypeValue, TRegValue::String("NETWORK"));
    const TRegState reg0 = regState(reg);
    ASSERT_TRUE(PortalStartSetup(true, QStringLiteral("10.1.1.1")));
    for (const QString& key : {SubServerKey, OnlineSubServerKey}) {
        EXPECT_EQ(RegString(TRegRoot::CurrentUser, key, HostAddressValue), QStringLiteral("10.1.1.1"));
        EXPECT_EQ(RegString(TRegRoot::CurrentUser, key, ConnectionTypeValue), QStringLiteral("NETWORK"));
    }
    // Without RestoreDef the switch stays.
    ASSERT_TRUE(PortalStopSetup(false));
    // A stop without restoring still reports success and keeps the saved originals, which is why
    // the following call with true can bring everything back.
    EXPECT_TRUE(Changed());
    ASSERT_TRUE(PortalStopSetup(true));
    EXPECT_EQ(regState(reg), reg0);
}

TEST_F(PortalSetup, ThePortalRedirectorSetsUpAtStartAndRestoresAtStop)
{
    InstallSignal();
    const TRegState reg0 = regState(reg);
    const TIniState winros0 = iniState(winros), reader0 = iniState(reader);
    // The Portal Server is made but not started. The relay's set-up works from its Host, and the
    // relay's stop follows its RestoreDef.
    auto* server = fx.Make<TsrPortalServer>(2);
    server->Host = QStringLiteral("10.1.1.1");
    auto* relay = fx.Make<TSrRedirectorMS>(5);
    relay->Start();
    // A network set-up: GlobalServer and the Signal software look for the data server at the
    // Portal Server's address.
    EXPECT_TRUE(Changed());
    EXPECT_EQ(RegString(TRegRoot::CurrentUser, SubServerKey, HostAddressValue), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(RegString(TRegRoot::CurrentUser, SubServerKey, ConnectionTypeValue), QStringLiteral("NETWORK"));
    EXPECT_EQ(TIniFile(winros).ReadString("winros", "InternetAddress", QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(TIniFile(reader).ReadString("LAYOUTFRAME", "HostIPAddress", QString()), QStringLiteral("127.0.0.1"));
    relay->Stop();
    EXPECT_FALSE(Changed());
    EXPECT_EQ(regState(reg), reg0);
    EXPECT_EQ(iniState(winros), winros0);
    EXPECT_EQ(iniState(reader), reader0);
    // With the Portal Server's RestoreDef off the switch stays after the stop.
    server->RestoreDef = false;
    // The first cycle put the originals back, so this start switches again from the same state and
    // the stop alone makes the difference.
    relay->Start();
    relay->Stop();
    EXPECT_TRUE(Changed());
    EXPECT_EQ(RegString(TRegRoot::CurrentUser, SubServerKey, HostAddressValue), QStringLiteral("10.1.1.1"));
}

TEST_F(PortalSetup, ThePortalRedirectorsStopFollowsThePortalServersRestoreDef)
{
    // The Portal Server's RestoreDef decides; whatever the relay's own section holds is not read.
    struct Case {
        const char* What;
        bool ServerRestores;
        const char* RelayKey;
        bool Restored;
    };
    const Case cases[] = {
        {"server restores, relay section says no", true, "0", true},
        {"server keeps, relay section says yes", false, "1", false},
        {"server keeps, relay section silent", false, nullptr, false},
    };
    for (const Case& c : cases) {
        InstallSignal();
        const TRegState reg0 = regState(reg);
        const TIniState winros0 = iniState(winros);
        if (c.RelayKey)
            Services().Ini().WriteString(QStringLiteral("Service_5"), QStringLiteral("RestoreDef"), c.RelayKey);
        // Services 2 and 5 are made anew in each round, after the relay's section has been
        // written, so the relay is created with that value already in the settings.
        auto* server = fx.Make<TsrPortalServer>(2);
        server->Host = QStringLiteral("10.1.1.1");
        server->RestoreDef = c.ServerRestores;
        auto* relay = fx.Make<TSrRedirectorMS>(5);
        relay->Start();
        ASSERT_TRUE(Changed()) << c.What;
        relay->Stop();
        // The flag is the reverse of the outcome: restored means no longer switched. The two
        // comparisons below then check that registry and INI file agree with it.
        EXPECT_EQ(Changed(), !c.Restored) << c.What;
        EXPECT_EQ(regState(reg) == reg0, c.Restored) << c.What;
        EXPECT_EQ(iniState(winros) == winros0, c.Restored) << c.What;
        EXPECT_EQ(fx.MainLog.Lines.filter(QStringLiteral("PortalStopSetup: ")).size(), 0) << c.What;
        Services().Clear();
        // In the first case the relay has already restored, so this also relies on a stop with
        // nothing left to restore returning true. In the other two it undoes the switch the relay
        // left.
        ASSERT_TRUE(PortalStopSetup(true)); // the next case starts from the programs' own settings
        ASSERT_EQ(regState(reg), reg0);
    }
}

TEST_F(PortalSetup, ThePortalRedirectorsStopWithoutAPortalServerSaysTheSettingsStaySwitched)
{
    // A Portal Server switched the settings and was deleted since; the relay cannot ask it.
    InstallSignal();
    // The direct call leaves the settings switched without a Portal Server ever being registered
    // in this test.
    ASSERT_TRUE(PortalStartSetup(true, QStringLiteral("10.1.1.1")));
    const TRegState switched = regState(reg);
    const TIniState winros1 = iniState(winros);
    auto* relay = fx.Make<TSrRedirectorMS>(5);
    relay->Start();
    relay->Stop();
    EXPECT_TRUE(Changed());
    EXPECT_EQ(regState(reg), switched);
    EXPECT_EQ(iniState(winros), winros1);
    // One line in the log tells the user that the settings stay switched. When a Portal Server is
    // present, the stop writes no such line, whichever way RestoreDef is set.
    EXPECT_EQ(fx.MainLog.Lines.filter(QStringLiteral("PortalStopSetup: ")).size(), 1)
        << fx.MainLog.Lines.join('\n').toStdString();
}

// Differs from the test before in its starting point: nothing is switched yet, so the relay has no
// address to set up with at start and nothing to undo at stop.
TEST_F(PortalSetup, APortalRedirectorWithoutAPortalServerChangesNothing)
{
    InstallSignal();
    const TRegState reg0 = regState(reg);
    const TIniState winros0 = iniState(winros);
    auto* relay = fx.Make<TSrRedirectorMS>(5);
    relay->Start();
    EXPECT_FALSE(Changed());
    EXPECT_EQ(regState(reg), reg0);
    EXPECT_EQ(iniState(winros), winros0);
    relay->Stop();
    EXPECT_EQ(regState(reg), reg0);
}

TEST_F(PortalSetup, AFailedPreconditionWritesNothing)
{
    InstallSignal();
    const TRegState reg0 = regState(reg);
    const TIniState winros0 = iniState(winros);
    // The program's own INI file is compared byte by byte, which is stricter than iniState: a
    // reordered line or a newly added key would show as well.
    const QByteArray main0 = fx.Dir().Read(QStringLiteral("Marrowind.ini"));
    // A network set-up without the Portal Server's address.
    EXPECT_FALSE(PortalStartSetup(true, QString()));
    EXPECT_FALSE(Changed());
    EXPECT_EQ(regState(reg), reg0);
    EXPECT_EQ(iniState(winros), winros0);
    EXPECT_EQ(fx.Dir().Read(QStringLiteral("Marrowind.ini")), main0);
    EXPECT_EQ(fx.MainLog.Lines.filter(QStringLiteral("PortalStartSetup: ")).size(), 1);
}

TEST_F(PortalSetup, WithoutGlobalServerOrSignalThereIsNothingToChange)
{
    const QByteArray main0 = fx.Dir().Read(QStringLiteral("Marrowind.ini"));
    // An empty address is accepted here because the set-up is local. Three calls must leave a
    // single message in the log, so the repeats stay silent.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PortalStartSetup(false, QString()));
    EXPECT_FALSE(Changed());
    EXPECT_FALSE(reg.KeyExists(TRegRoot::LocalMachine, WinSigAppPathsKey));
    EXPECT_FALSE(QFileInfo::exists(fx.Dir().File(QStringLiteral("windows/winros.ini"))));
    EXPECT_EQ(fx.MainLog.Lines.filter(QStringLiteral("менять нечего")).size(), 1);
    EXPECT_TRUE(PortalStopSetup(true));
}

TEST_F(PortalSetup, GlobalServersImportFolderIsWrittenAndReadBack)
{
    EXPECT_TRUE(GlobalImportDirectory().isEmpty());
    // The folder is not created by this test, and its closing slash must come back unchanged from
    // both the registry and the reading function.
    const QString folder = fx.Dir().File(QStringLiteral("History/Import/Tmp/"));
    ASSERT_TRUE(SetGlobalImportDirectory(folder));
    TRegValue v;
    ASSERT_TRUE(reg.ReadValue(
        TRegRoot::CurrentUser, GlobalServerRef::ImportExportKey, GlobalServerRef::DefaultDirectoryValue, v));
    EXPECT_EQ(v.text, folder);
    EXPECT_EQ(GlobalImportDirectory(), folder);
}

// ---- watchdog

namespace {

// The clock and the desktop are both faked. A test moves the time with Seconds and then calls
// Timer itself, so no real waiting takes place and the keys sent and programs started can be
// counted.
class GlobalWatchdog : public ::testing::Test {
protected:
    ServiceFixture fx;
    TFakeDesktop* desktop = nullptr;
    TsrPortalServer* server = nullptr;

    GlobalWatchdog()
    {
        auto d = std::make_unique<TFakeDesktop>();
        // The raw pointer is taken before the move, since d is empty afterwards. Feeds() owns the
        // desktop from then on and the tests just look into it.
        desktop = d.get();
        Feeds().SetDesktop(std::move(d));
        // GlobalServer installed in the work folder.
        fx.Dir().Write(QStringLiteral("OmegaGS/Program/Server.exe"), "x");
        Feeds().Registry().WriteValue(
            TRegRoot::CurrentUser, CommonKey, RootDirectoryValue, TRegValue::String(fx.Dir().Path() + "OmegaGS"));
        server = fx.Make<TsrPortalServer>(2);
        server->ListenPort = 0;
        TIniFile& ini = Services().Ini();
        // Section Service_3 has to be filled before service 3 is made below, because the client
        // picks up its settings when it is created; the first test checks this with GlobalWait
        // being 10.
        ini.WriteString(
            QStringLiteral("Service_3"), QStringLiteral("Name"), QStringLiteral("Portal Client [Omega Server]"));
        ini.WriteBool(QStringLiteral("Service_3"), QStringLiteral("GlobalOnLine"), true);
        ini.WriteBool(QStringLiteral("Service_3"), QStringLiteral("GlobalStart"), true);
        ini.WriteInteger(QStringLiteral("Service_3"), QStringLiteral("GlobalWait"), 10);
        fx.Make<TsrPortalClient>(3);
    }
    // The clock counts in milliseconds. Moving it does not run the watchdog by itself.
    void Seconds(int n) { fx.Dir().Clock().Advance(int64_t(n) * 1000); }
    // A menu action opens the menu with {F10} once, so counting that key counts the actions.
    int menuActions() const { return int(desktop->Keys.filter(QStringLiteral("{F10}")).size()); }
};

} // namespace

TEST_F(GlobalWatchdog, TheFirstMenuActionComesAfterMoreThanTheWait)
{
    const TGlobalWatch& g = Feeds().Global;
    ASSERT_TRUE(g.GlobalClientExists);
    ASSERT_EQ(g.GlobalWait, 10);
    // With the main window present the watchdog works through the menu; without it, it would start
    // the program instead.
    desktop->Windows.insert(MainWindow);
    server->Start();
    EXPECT_TRUE(server->gTimer.isActive());
    // At exactly 10 seconds the countdown shows 0 but nothing is sent, as the elapsed time must
    // exceed the wait. One second later, at 11, the first action follows.
    Seconds(10);
    server->Timer();
    EXPECT_EQ(menuActions(), 0);
    EXPECT_EQ(server->FComment, QStringLiteral("До переподключения GlobalServer: 0"));
    Seconds(1);
    server->Timer();
    EXPECT_EQ(menuActions(), 1);
    EXPECT_EQ(desktop->Keys.filter(QStringLiteral("{DOWN}")).size(), 7);
    EXPECT_TRUE(desktop->Started.isEmpty());
    // Then every 5 seconds for states 1..3, then the wait again.
    for (int i = 0; i < 3; ++i) {
        // The first action moved the state from 0 to 1. These three rounds act in states 1, 2 and
        // 3, giving 4 actions in all, and the state returns to 0.
        Seconds(5);
        server->Timer();
    }
    EXPECT_EQ(menuActions(), 4);
    EXPECT_EQ(g.GlobalStartState, 0);
    // In state 0 the full wait of 10 seconds applies again, so 5 seconds are not enough and the
    // count stays at 4.
    Seconds(5);
    server->Timer();
    EXPECT_EQ(menuActions(), 4);
    server->Stop();
}

// No window is put on the fake desktop, so the watchdog takes the starting branch. The expected
// path is the root directory from the registry plus Program/Server.exe.
TEST_F(GlobalWatchdog, StartsGlobalServerOnceAndStopsWhenItLogsOn)
{
    server->Start();
    Seconds(11);
    server->Timer();
    ASSERT_EQ(desktop->Started.size(), 1);
    EXPECT_TRUE(desktop->Started[0].endsWith(QStringLiteral("OmegaGS/Program/Server.exe")));
    // Its window does not come: no second start while the start is under way.
    for (int i = 0; i < 6; ++i) {
        // Six rounds of 15 seconds make 90 seconds, well beyond the wait of 10, and still there
        // must be one start.
        Seconds(15);
        server->Timer();
    }
    EXPECT_EQ(desktop->Started.size(), 1);
    // The flag alone does not stop the watchdog. The next Timer call notices it, stops gTimer and
    // clears the countdown text.
    Feeds().Global.GlobalServerConnected = true;
    Seconds(30);
    server->Timer();
    EXPECT_FALSE(server->gTimer.isActive());
    EXPECT_TRUE(server->FComment.isEmpty());
    server->Stop();
}

TEST_F(GlobalWatchdog, ApplyingTheClientArmsAndDisarms)
{
    auto* pc = qobject_cast<TsrPortalClient*>(Services().Find(3));
    ASSERT_TRUE(pc && pc->GlobalW);
    server->Start();
    Feeds().Global.GlobalOnLine = false;
    // The shared settings are changed directly and AfterApply makes the running server follow
    // them: switching GlobalOnLine off stops the timer and resets the action tick to 0.
    pc->AfterApply();
    EXPECT_FALSE(server->gTimer.isActive());
    EXPECT_EQ(Feeds().Global.GlobalActionTick, 0);
    Feeds().Global.GlobalOnLine = true;
    Feeds().Global.GlobalWait = 3;
    pc->AfterApply();
    EXPECT_TRUE(server->gTimer.isActive());
    // The wait has a lower limit of 5 seconds: the 3 set above is raised when the client is
    // applied.
    EXPECT_EQ(Feeds().Global.GlobalWait, 5);
    server->Stop();
    Services().Delete(pc);
    EXPECT_FALSE(Feeds().Global.GlobalClientExists);
}

// The parameter is the language number, 0 for Russian and 1 for English. It also serves as the
// index into the table of expected texts, so both must keep the same order.
class GlobalWatchdogLanguage : public GlobalWatchdog, public ::testing::WithParamInterface<int> { };

TEST_P(GlobalWatchdogLanguage, ItsLogLinesAndCountdownFollowTheInterfaceLanguage)
{
    // The dictionary must lie in the test's work folder before LoadDictionary runs. QFile::copy
    // does not overwrite, so the assertion also fails if a file of that name is already there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"),
        fx.Dir().File(QStringLiteral("Marrowind.mld"))));
    LoadDictionary();
    SetDictionaryLang(GetParam());
    struct Row {
        const char* countdown;
        const char* restart;
        const char* start;
    };
    const Row rows[] = {{"До переподключения GlobalServer: 0", "GlobalServer: Перезапуск", "GlobalServer: Запуск"},
        {"GlobalServer reconnects in: 0", "GlobalServer: restart", "GlobalServer: start"}};
    const Row& r = rows[GetParam()];
    QStringList lines;
    // Connected before Start, so lines logged from the start onwards are collected.
    QObject::connect(server, &TService::LogLine, [&lines](const QString& l) { lines << l; });
    server->Start();
    Seconds(10);
    server->Timer();
    EXPECT_EQ(server->FComment.toStdString(), r.countdown);
    Seconds(1);
    server->Timer(); // no GlobalServer window: the watchdog starts it
    // The restart line and the start line both come by the time of this one Timer call at 11
    // seconds; the order between them is not checked.
    EXPECT_TRUE(lines.contains(QString::fromUtf8(r.restart))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QString::fromUtf8(r.start))) << lines.join('\n').toStdString();
    server->Stop();
}

// The last argument turns the number into a readable suffix of the test name. Such suffixes may
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, GlobalWatchdogLanguage, ::testing::Values(0, 1),
    [](const ::testing::TestParamInfo<int>& info) { return info.param == 1 ? "English" : "Russian"; });
