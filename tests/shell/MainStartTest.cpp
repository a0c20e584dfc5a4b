// The main window's start-up steps without the window.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_MainStart.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

TEST(MainStart, SettingsFilesAreOpenedOnceOnFirstUse)
{
    TestWorkDir w;
    // Nothing is opened until the first call below. Later calls must return the same object, since
    // two objects on one file would not see each other's changes.
    EXPECT_FALSE(w.Context().MainIni);
    TIniFile& ini = MainIniFile();
    EXPECT_EQ(&ini, w.Context().MainIni.get());
    EXPECT_EQ(&MainIniFile(), &ini);
    EXPECT_EQ(QFileInfo(ini.FileName()).fileName(), "Marrowind.ini");
    TIniFile& sym = SymIniFile();
    EXPECT_EQ(&sym, w.Context().SymIni.get());
    EXPECT_EQ(QFileInfo(sym.FileName()).fileName(), "Marrowind.sym");
}

TEST(MainStart, FoldersAndFirstRunErasure)
{
    struct Case {
        const char* FirstRun;
        bool DayDataKept;
    };
    const Case cases[] = {{"1", false}, {"0", true}};
    for (const auto& c : cases) {
        // A new work folder for each case gives a new context, so MainIniFile opens a fresh file
        // and the erasure in one case cannot affect the next.
        TestWorkDir w;
        TIniFile& ini = MainIniFile();
        ini.WriteString("Main", "FirstRun", c.FirstRun);
        ini.WriteString("DayData", "EURUSD", "1.1");
        PrepareMainStart(ini);
        EXPECT_TRUE(QDir(w.File("Log")).exists());
        EXPECT_TRUE(QDir(w.File("Database")).exists());
        EXPECT_EQ(ini.SectionExists("DayData"), c.DayDataKept) << c.FirstRun;
    }
}

TEST(MainStart, OlderLayoutsLoseTheOldGridsOnce)
{
    struct Case {
        int Stored; // [Main] frm, 0 for none
        bool GridsKept;
    };
    // A file without the key counts as an old layout, the same as 10. Only the current version
    // keeps the grids.
    const Case cases[] = {{0, false}, {10, false}, {MainLayoutVersion, true}};
    for (const auto& c : cases) {
        TestWorkDir w;
        TIniFile& ini = MainIniFile();
        if (c.Stored)
            ini.WriteInteger("Main", "frm", c.Stored);
        ini.WriteString("QServCalc-grid", "w", "1");
        ini.WriteString("QServSGrid-grid", "w", "1");
        ini.WriteString("QGrid", "Show", "1");
        LoadMainModel(ini, SymIniFile());
        // The version is written in the same step as the erasure, so grids saved after this start
        // are kept at the next one.
        EXPECT_EQ(ini.ReadInteger("Main", "frm", 0), MainLayoutVersion);
        EXPECT_EQ(ini.SectionExists("QServCalc-grid"), c.GridsKept) << c.Stored;
        EXPECT_EQ(ini.SectionExists("QServSGrid-grid"), c.GridsKept) << c.Stored;
        EXPECT_TRUE(ini.SectionExists("QGrid")) << "other sections stay";
    }
}

TEST(MainStart, CoreHooksCreateAndFindServicesWithoutAWindow)
{
    TestWorkDir w;
    // The classes have to be registered first, because CreateService finds them by name.
    RegisterServiceClasses();
    MakeServiceListCorp();
    TMainHooks h;
    SetCoreMainHooks(h);
    ASSERT_TRUE(h.CreateService && h.ServiceOfClassExists && h.LoadServices && h.WorkWeekCheck && h.ReloadSettings);
    EXPECT_FALSE(h.ServiceOfClassExists("TSrRND"));
    TService* s = h.CreateService("TSrRND", 42);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ID, 42);
    EXPECT_EQ(Services().ServiceList.size(), 1u);
    // The class name is compared without regard to case. The same question gave false before the
    // service was made, so the answer comes from the service list and not from the registered
    // classes.
    EXPECT_TRUE(h.ServiceOfClassExists("tsrrnd"));
    // An unknown class gives null and leaves the list at one service, so a caller has to check the
    // result.
    EXPECT_EQ(h.CreateService("TsrNoSuchClass", 43), nullptr);
    EXPECT_EQ(Services().ServiceList.size(), 1u);

    TCloseHooks c;
    SetCoreCloseHooks(c);
    ASSERT_TRUE(c.RestartRequested && c.SaveDayData);
    EXPECT_FALSE(c.RestartRequested());
    // The hook was set while this flag was false and now gives true, so it reads the flag at each
    // call.
    w.Context().RestartRequested = true;
    EXPECT_TRUE(c.RestartRequested());
    Services().Clear();
}

TEST(MainStart, UnreadableSettingsAreToldOnceInEitherLanguage)
{
    // Marrowind.ini holds binary bytes (copied aside, its readable lines count) and
    // Marrowind.sym is a folder (no copy can be made, read as empty): the start tells of both
    // in one message that does not wait, naming each file and its copy, in the language of
    // the interface; a second call tells nothing more.
    struct Case {
        int Lang;
        const char* CopiedText;
        const char* NoCopyText;
        const char* DefaultsText;
    };
    const Case cases[] = {
        {0, "не читается; его копия сохранена как", "сделать его копию не удалось",
            "Используются настройки по умолчанию"},
        {1, "cannot be read; a copy of it is kept as", "no copy of it could be made", "Default settings are in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lang);
        TestWorkDir w;
        TakeUnreadableSettings(); // whatever earlier tests left
        // The real dictionary of the sources is used, so the English case also fails when one of
        // these messages loses its entry there.
        QFile dict(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
        ASSERT_TRUE(dict.open(QIODevice::ReadOnly));
        w.Write("Marrowind.mld", dict.readAll());
        LoadDictionary();
        SetDictionaryLang(c.Lang);
        FakePrompt& prompt = FakePrompt::Install(w.Context());
        const char binary[] = "[Main]\r\nFirstRun=0\r\n\x00\x01\x02garbage\r\n";
        // The text holds a zero byte, so its length comes from the array size, less the closing
        // zero. Building it from the pointer alone would stop before the binary part and leave a
        // readable file.
        w.Write("Marrowind.ini", QByteArray(binary, int(sizeof binary) - 1));
        // A folder in the place of the file can be neither read as settings nor copied as a file,
        // which gives the second kind of message.
        ASSERT_TRUE(QDir().mkpath(w.File("Marrowind.sym")));

        TIniFile& ini = MainIniFile();
        PrepareMainStart(ini);
        LoadMainModel(ini, SymIniFile());
        EXPECT_TRUE(prompt.Requests.isEmpty()) << "told once the window is shown, not before";
        TellUnreadableSettings();

        const QStringList copies = QDir(w.Path()).entryList({"Marrowind.ini.bad-*"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        ASSERT_EQ(prompt.Requests.size(), 1);
        const TPromptRequest& r = prompt.Requests[0];
        EXPECT_EQ(r.Type, mtWarning);
        EXPECT_EQ(r.Buttons, mbOKOnly);
        EXPECT_EQ(prompt.OpenShown(), 1) << "shown without waiting";
        const QString text = r.Text;
        // The space after the name matters: the copy's path begins with the same characters and
        // goes on with ".bad-", so without the space it would satisfy this check by itself.
        EXPECT_TRUE(text.contains(w.File("Marrowind.ini") + " ")) << text.toStdString();
        EXPECT_TRUE(text.contains(w.File(copies[0]))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.CopiedText))) << text.toStdString();
        EXPECT_TRUE(text.contains(w.File("Marrowind.sym"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.NoCopyText))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.DefaultsText))) << text.toStdString();
        EXPECT_LT(text.indexOf("Marrowind.ini"), text.indexOf("Marrowind.sym")) << "in the order found";

        TellUnreadableSettings();
        EXPECT_EQ(prompt.Requests.size(), 1) << "told once";
        // Leaves the interface in Russian for whatever runs next.
        SetDictionaryLang(0);
    }
}

TEST(MainStart, NothingIsToldWhenTheSettingsAreSound)
{
    TestWorkDir w;
    // Takes away notices left by earlier tests, which would otherwise be told here.
    TakeUnreadableSettings();
    FakePrompt& prompt = FakePrompt::Install(w.Context());
    // Only this file is written. Marrowind.sym does not exist at all, and a missing file must not
    // be told as an unreadable one.
    w.Write("Marrowind.ini", "[Main]\r\nFirstRun=0\r\n");
    PrepareMainStart(MainIniFile());
    LoadMainModel(MainIniFile(), SymIniFile());
    TellUnreadableSettings();
    EXPECT_TRUE(prompt.Requests.isEmpty());
}

namespace {
// Counts the week's opening and keeps the watchdog clocks it saw.
class WeekService : public TService {
public:
    int Opened = 0;
    int64_t ConnectSeen = 0;
    bool Throws = false;
    void WorkWeekChange() override
    {
        ++Opened;
        // Kept from inside the action, so the test can tell whether the clocks were renewed before
        // the action ran or only after it. Both this and the count come before the throw, so the
        // failing service reports them too.
        ConnectSeen = cntConnectTime;
        if (Throws)
            throw std::runtime_error("week action failed");
    }
};

WeekService* addWeekService(int id, const QString& caption)
{
    // The ID goes in through the list's NewServiceID, which is set before the service is made and
    // added.
    Services().NewServiceID = id;
    auto* s = new WeekService;
    s->Caption = caption;
    Services().Add(s);
    return s;
}
} // namespace

TEST(MainStart, TheWeekOpeningGivesEveryServiceFreshWatchdogClocks)
{
    TestWorkDir w;
    TIniFile& ini = MainIniFile();
    // The week as stored: Sunday 23:00 to Friday 23:00, local time.
    ini.WriteBool("Main", "ConfAutoWeek", false);
    // Friday 2024-03-15, an hour before the close.
    w.Clock().SetLocal(EncodeDateTime(2024, 3, 15, 22, 0, 0, 0));
    // The clock already stands inside the working week at this point, so the opening counted below
    // is Sunday's and not one caused by the start.
    PrepareMainStart(ini);
    TMainHooks hooks;
    SetCoreMainHooks(hooks);
    ASSERT_TRUE(hooks.WorkWeekCheck);

    WeekService* first = addWeekService(5, "Feed");
    WeekService* second = addWeekService(6, "Other");
    // The failing service is the first in the list: if its exception ended the round, the second
    // would never see the opening.
    first->Throws = true;
    const int64_t friday = w.Clock().MonotonicMs();
    for (WeekService* s : {first, second}) {
        // All four clocks start at Friday's time. Left alone, they would be 49 hours old at the
        // opening.
        s->cntConnectTime = s->cntConnectTimeAlt = s->cntDataTime = s->cntDataTimeAlt = friday;
    }
    // Minute by minute through the close, the weekend and Sunday's opening, as the main timer does.
    int64_t openedAt = 0;
    // 3 * 24 * 60 = 4320 minutes run from Friday 22:00 to Monday 22:00. That covers one close and
    // one opening.
    for (int i = 0; i < 3 * 24 * 60; ++i) {
        hooks.WorkWeekCheck();
        // Read before the clock moves on, so the time is the very one the check worked with and
        // the comparisons below can be exact.
        if (second->Opened == 1 && openedAt == 0)
            openedAt = w.Clock().MonotonicMs();
        w.Clock().Advance(MSecsPerMinute);
    }
    // Opened once, on Sunday at 23:00, for every service, the failing one included.
    EXPECT_EQ(first->Opened, 1);
    EXPECT_EQ(second->Opened, 1);
    // Friday 22:00 to Sunday 22:00 is 2 * 24 hours, and one more hour leads to 23:00.
    EXPECT_EQ(openedAt - friday, (2 * 24 + 1) * MSecsPerHour);
    for (WeekService* s : {first, second}) {
        // The action already saw the new time, so the clocks are renewed before WorkWeekChange is
        // called. The checks after it show that the failing service keeps its fresh clocks as
        // well.
        EXPECT_EQ(s->ConnectSeen, openedAt) << s->Caption.toStdString();
        EXPECT_EQ(s->cntConnectTime, openedAt);
        EXPECT_EQ(s->cntConnectTimeAlt, openedAt);
        EXPECT_EQ(s->cntDataTime, openedAt);
        EXPECT_EQ(s->cntDataTimeAlt, openedAt);
    }
    // The exception is caught for each service and its text goes to the log.
    EXPECT_TRUE(QString::fromUtf8(w.Read("Log/Marrowind.log")).contains("week action failed"));
    EXPECT_TRUE(TimeState().InWorkWeek);
}
