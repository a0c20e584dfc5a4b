// The process frame: switches, work folder, start values, the single-instance check, /WHO, the
// cache reset and the exit actions.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "platform/mn_SingleInstance.h"
#include "shell/mn_Config.h"
#include "shell/mn_Lang.h"
#include "shell/mn_Startup.h"
#include "support/FakePrompt.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

namespace {
// The literals hold Cyrillic text in UTF-8, so they are decoded explicitly.
QString str(const char* s)
{
    return QString::fromUtf8(s);
}

QStringList args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << str(a);
    return out;
}

// A work folder with Marrowind.ini open in the context.
struct IniWorkDir : TestWorkDir {
    // The base class is built first, so the context and the folder already exist here. The context
    // owns the settings file.
    IniWorkDir() { Context().MainIni = std::make_unique<TMVIniFile>(File("Marrowind.ini")); }
    // Needs MainIni to be set. The constructor sees to that, but a test that resets MainIni must
    // not call this afterwards.
    TMVIniFile& Ini() { return *Context().MainIni; }
};
} // namespace

TEST(StartSwitches, WholeArgumentsWithoutRegardToCase)
{
    struct Case {
        QStringList Args;
        bool WD, WHO, EXT, NOSKIN, NA, TSPORT;
        // An empty string stands for no work folder given.
        const char* Folder;
        // -1 means no language switch was found, 0 is /RUS and 1 is /ENG. When both are given the
        // first one wins, so "/rus /eng" yields 0.
        int Lang;
    };
    const Case cases[] = {
        {args({}), false, false, false, false, false, false, "", -1},
        {args({"/wd", "/who", "/Ext", "/NoSkin", "/na", "/tsport"}), true, true, true, true, true, true, "", -1},
        // "/W:" begins an argument; the rest keeps its case and is no switch of its own.
        {args({"/w:/Data/Work"}), false, false, false, false, false, false, "/Data/Work", -1},
        {args({"/W:/home/u/ext"}), false, false, false, false, false, false, "/home/u/ext", -1},
        {args({"/W:/home/u/WHO/NA"}), false, false, false, false, false, false, "/home/u/WHO/NA", -1},
        // The first non-empty "/W:" wins; an empty one is ignored.
        {args({"/W:/a", "/W:/b"}), false, false, false, false, false, false, "/a", -1},
        {args({"/W:", "/W:/b"}), false, false, false, false, false, false, "/b", -1},
        // Only whole arguments count.
        {args({"/WDX", "x/EXT", "/WHOM"}), false, false, false, false, false, false, "", -1},
        // "/NA" counts anywhere in an argument, in any letter case, but not inside a work folder.
        {args({"-/NA"}), false, false, false, false, true, false, "", -1},
        {args({"x/nA", "/W:/home/u/x"}), false, false, false, false, true, false, "/home/u/x", -1},
        {args({"/Nadir"}), false, false, false, false, true, false, "", -1},
        {args({"data", "/ENG", "/RUS"}), false, false, false, false, false, false, "", 1},
        {args({"/rus", "/eng"}), false, false, false, false, false, false, "", 0},
        {args({"/ENGLISH"}), false, false, false, false, false, false, "", -1},
    };
    for (const Case& c : cases) {
        // The rules differ by switch: most must match a whole argument, while "/NA" is searched
        // for inside it. So "/WHOM" sets nothing, but "/Nadir" sets NA.
        const TStartSwitches sw = TStartSwitches::Parse(c.Args);
        const std::string at = c.Args.join(' ').toStdString();
        EXPECT_EQ(sw.WD, c.WD) << at;
        EXPECT_EQ(sw.WHO, c.WHO) << at;
        EXPECT_EQ(sw.EXT, c.EXT) << at;
        EXPECT_EQ(sw.NOSKIN, c.NOSKIN) << at;
        EXPECT_EQ(sw.NA, c.NA) << at;
        EXPECT_EQ(sw.TSPORT, c.TSPORT) << at;
        EXPECT_EQ(sw.WorkFolder, str(c.Folder)) << at;
        EXPECT_EQ(sw.Lang, c.Lang) << at;
    }
}

// The choice depends only on the switches and the folders passed in, so invented paths are enough.
// The order is "/W:", then the current folder with /WD, then the program's folder if it can be
// written to, then the fallback.
TEST(StartSwitches, WorkFolderChoice)
{
    TWorkFolderEnv env;
    env.ProgramDir = str("/opt/mw");
    env.CurrentDir = str("/home/u/data");
    env.ProgramDirWritable = true;
    env.FallbackDir = str("/home/u/.local/share/Marrowind");
    struct Case {
        QStringList Args;
        const char* Current;
        const char* Program;
        bool Writable;
        const char* Want;
    };
    // Every result ends with exactly one slash, and the root stays "/". A relative folder is
    // resolved against the current one: "../up/" from /home/u/data gives /home/u/up/.
    const Case cases[] = {
        {args({}), "/home/u/data", "/opt/mw", true, "/opt/mw/"},
        {args({}), "/home/u/data", "/opt/mw", false, "/home/u/.local/share/Marrowind/"},
        {args({"/WD"}), "/home/u/data", "/opt/mw", true, "/home/u/data/"},
        // The root is no work folder unless the program lies there.
        {args({"/WD"}), "/", "/opt/mw", true, "/opt/mw/"},
        {args({"/WD"}), "/", "/opt/mw", false, "/home/u/.local/share/Marrowind/"},
        {args({"/WD"}), "/", "/", true, "/"},
        // "/W:" wins over /WD, keeps its case, and a relative folder is made absolute.
        {args({"/WD", "/W:/Srv/Quotes"}), "/home/u/data", "/opt/mw", true, "/Srv/Quotes/"},
        {args({"/W:rel/Dir"}), "/home/u/data", "/opt/mw", true, "/home/u/data/rel/Dir/"},
        {args({"/W:../up/"}), "/home/u/data", "/opt/mw", true, "/home/u/up/"},
        {args({"/W:", "/WD"}), "/home/u/data", "/opt/mw", true, "/home/u/data/"},
        {args({"/W:/a b/c%d"}), "/home/u/data", "/opt/mw", true, "/a b/c%d/"},
    };
    for (const Case& c : cases) {
        // These three fields are replaced for each case, so the values set above matter only for
        // FallbackDir, which stays the same.
        env.CurrentDir = str(c.Current);
        env.ProgramDir = str(c.Program);
        env.ProgramDirWritable = c.Writable;
        EXPECT_EQ(ResolveWorkFolder(TStartSwitches::Parse(c.Args), env), str(c.Want))
            << c.Args.join(' ').toStdString() << " from " << c.Current;
    }
}

TEST(StartValues, LogSizeLogModeAndLanguageRules)
{
    // Sizes from 51200 to 52428800 bytes are kept, both ends included. Anything outside falls back
    // to 10485760 and is not moved to the nearest limit. The last entry does not fit an int, so
    // the value has to arrive as 64 bits.
    const std::pair<int64_t, int> sizes[] = {{51199, 10485760}, {51200, 51200}, {52428800, 52428800},
        {52428801, 10485760}, {0, 10485760}, {-51200, 10485760}, {1048576, 1048576}, {int64_t(1) << 40, 10485760}};
    for (const auto& [stored, want] : sizes)
        EXPECT_EQ(LogSizeFromIni(stored), want) << stored;
    // Modes 0 to 2 are kept, and any other value becomes 1.
    const std::pair<int, int> modes[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 1}};
    for (const auto& [stored, want] : modes)
        EXPECT_EQ(LogModeFromIni(stored), want) << stored;
    // The dialog's kilobytes.
    const std::pair<double, int> kbs[]
        = {{40, 10485760}, {49.99, 10485760}, {50, 51200}, {51200, 52428800}, {51201, 10485760},
            {std::numeric_limits<double>::quiet_NaN(), 10485760}, {std::numeric_limits<double>::infinity(), 10485760}};
    // The same limits after multiplying by 1024: 50 gives 51200 and 51200 gives 52428800, while
    // 49.99 already falls back. NaN fails every comparison, so the range test must be written so
    // that a failed comparison leads to the default.
    for (const auto& [kb, want] : kbs)
        EXPECT_EQ(LogSizeFromKB(kb), want) << kb;
    EXPECT_EQ(LogSizeToKB(10485760), 10240);
    // 1000 bytes is less than one kilobyte, but the result is raised to 50, the smallest number
    // that LogSizeFromKB accepts.
    EXPECT_EQ(LogSizeToKB(1000), 50);

    struct LangCase {
        int Stored;
        QStringList Args;
        bool Choice;
        int Lang;
    };
    // A stored value other than 0 or 1 calls for the question even when a language switch is
    // given. With a valid stored value the first switch wins, and without a switch the stored
    // value stands.
    const LangCase langs[] = {
        {5, args({"/ENG"}), true, 0},
        {-1, args({}), true, 0},
        {0, args({"/ENG", "/RUS"}), false, 1},
        {1, args({}), false, 1},
        {1, args({"/rus"}), false, 0},
        {0, args({}), false, 0},
        {0, args({"/ENGX"}), false, 0},
    };
    for (const LangCase& c : langs) {
        const TStartLang r = ResolveStartLang(c.Stored, c.Args);
        EXPECT_EQ(r.NeedsChoice, c.Choice) << c.Stored << ' ' << c.Args.join(' ').toStdString();
        // Lang has no meaning while the choice is still open, so the 0 in the first two rows is
        // only a filler.
        if (!c.Choice) {
            EXPECT_EQ(r.Lang, c.Lang) << c.Stored << ' ' << c.Args.join(' ').toStdString();
        }
    }
}

TEST(StartValues, ReadStartSettingsAppliesTheRules)
{
    IniWorkDir w;
    // One byte below the smallest size, so the default has to come out. The mode of 3 is likewise
    // just past its range and becomes 1.
    w.Ini().WriteInteger("Main", "LogSize", 51199);
    w.Ini().WriteInteger("Main", "LogMode", 3);
    w.Ini().WriteBool("Main", "LogSave", false);
    w.Ini().WriteInteger("Main", "MainFontSize", 11);
    ReadStartSettings(w.Ini());
    EXPECT_EQ(w.Context().LogSize, 10485760);
    EXPECT_EQ(w.Context().LogMode, 1);
    EXPECT_FALSE(w.Context().LogSave);
    // No font name was written to the file, so this is the default, while the font size comes from
    // the stored value.
    EXPECT_EQ(w.Context().MainFont, str("Arial"));
    EXPECT_EQ(w.Context().MainFontSize, 11);
}

TEST(StartLanguage, AskedAtFirstStartAndStored)
{
    {
        IniWorkDir w;
        // /RUS alone would give 0 and the answer is 1, so the result shows which of the two was
        // used.
        w.Context().Arguments = args({"/RUS"});
        FakeLanguageChoice p;
        p.Answer = 1;
        EXPECT_TRUE(ChooseStartLang(p));
        EXPECT_EQ(p.Asked, 1);
        // The answer wins over the command line and is stored.
        EXPECT_EQ(w.Context().ProgramLang, 1);
        EXPECT_EQ(w.Ini().ReadInteger("Main", "Lang", -1), 1);
    }
    {
        IniWorkDir w;
        FakeLanguageChoice p;
        // -1 stands for a dialog left without a choice. The start is then given up and nothing is
        // stored, so the next start has to ask again.
        p.Answer = -1;
        EXPECT_FALSE(ChooseStartLang(p));
        EXPECT_FALSE(w.Ini().ValueExists("Main", "Lang"));
    }
    {
        // /ENG shows English for this run and leaves the setting alone.
        IniWorkDir w;
        w.Ini().WriteInteger("Main", "Lang", 0);
        w.Context().Arguments = args({"/ENG"});
        FakeLanguageChoice p;
        // The stored 0 is valid, so no question is due and the fake needs no answer prepared.
        EXPECT_TRUE(ChooseStartLang(p));
        EXPECT_EQ(p.Asked, 0);
        EXPECT_EQ(w.Context().ProgramLang, 1);
        EXPECT_EQ(w.Ini().ReadInteger("Main", "Lang", -1), 0);
    }
}

TEST(VersionInfo, TextsFromTheFourParts)
{
    const TVersionInfo v = MakeVersionInfo(2026, 12, 0, 1);
    EXPECT_EQ(v.FileVersionText, str("2026.12.0.1"));
    EXPECT_EQ(v.BuildText, str("build 1"));
    EXPECT_EQ(v.VersionText, str("2026.12"));
    // Each part takes 16 bits, the first one highest: 2026 in bits 48 to 63, 12 in bits 32 to 47,
    // 0 in bits 16 to 31 and 1 at the bottom. Version numbers can therefore be compared as plain
    // integers.
    EXPECT_EQ(v.Version64, (int64_t(2026) << 48) | (int64_t(12) << 32) | 1);
    const TVersionInfo old = MakeVersionInfo(2022, 2, 0, 1620);
    // The second part is padded to two digits here, so 2 becomes "02".
    EXPECT_EQ(old.VersionText, str("2022.02"));
    EXPECT_EQ(old.BuildText, str("build 1620"));

    TestWorkDir w;
    ReadVersionInfo();
    // These are the program's own version numbers, so the expected texts here and in the WhoRun
    // test have to change together with them.
    EXPECT_EQ(w.Context().FileVersionText, str("2026.12.0.1"));
    EXPECT_EQ(w.Context().BuildText, str("build 1"));
}

TEST(WhoRun, WritesTheBuildNumber)
{
    TestWorkDir w;
    w.Write("ipub.txt", "old");
    w.Write("icorp.txt", "old");
    // Has to come before WhoRun, which takes the build number from the version text in the
    // context.
    ReadVersionInfo();
    WhoRun();
    // The fourth version part, not the last four characters of the text (".0.1").
    EXPECT_EQ(w.Read("ipub.txt"), QByteArray("1\r\n"));
    // Both old files are removed, but only ipub.txt is written anew.
    EXPECT_FALSE(w.Exists("icorp.txt"));

    // Setting the text directly shows that the number is what follows the last dot:
    // "2022.2.0.1620" gives 1620.
    w.Context().FileVersionText = str("2022.2.0.1620");
    WhoRun();
    EXPECT_EQ(w.Read("ipub.txt"), QByteArray("1620\r\n"));

    // Without a version the old file is only removed.
    w.Context().FileVersionText.clear();
    WhoRun();
    EXPECT_FALSE(w.Exists("ipub.txt"));
}

TEST(WorkFolder, SecondCopyIsToldAndTouchesNothing)
{
    TestWorkDir w;
    w.Write("Marrowind.ini", "[Main]\r\nLang=1\r\n");
    w.Write("Log/Marrowind.log", "first copy's line\r\n");
    FakePrompt& prompt = FakePrompt::Install(w.Context());
    // Records path, size and modification time of every entry, hidden ones included, so even a
    // file rewritten with the same content would normally show up.
    auto snapshot = [&w] {
        QStringList out;
        QDirIterator it(w.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            out << fi.filePath() + ' ' + QString::number(fi.size()) + ' '
                    + QString::number(fi.lastModified().toMSecsSinceEpoch());
        }
        // QDirIterator promises no order, so two snapshots can be compared only after sorting.
        out.sort();
        return out;
    };

    TWorkFolderLock first(w.Path());
    ASSERT_EQ(first.Take(), TWorkFolderLock::TResult::Taken);
    ASSERT_TRUE(WorkFolderTaken(first, TWorkFolderLock::TResult::Taken));
    EXPECT_TRUE(prompt.Requests.isEmpty());

    // Taken after the first lock, so that whatever the first copy leaves in the folder belongs to
    // the expected state.
    const QStringList before = snapshot();
    // Both locks live in one process here, so the lock has to tell its holders apart by object and
    // not only by process.
    TWorkFolderLock second(w.Path());
    const TWorkFolderLock::TResult taken = second.Take();
    EXPECT_EQ(taken, TWorkFolderLock::TResult::InUse);
    EXPECT_FALSE(WorkFolderTaken(second, taken));
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtError);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbOKOnly);
    // The message names the folder and carries both languages in one text, so it does not depend
    // on the language setting.
    EXPECT_EQ(prompt.Requests[0].Text, WorkFolderInUseText(w.Path()));
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QDir::toNativeSeparators(w.Path())));
    EXPECT_TRUE(prompt.Requests[0].Text.contains(str("используется другой копией Marrowind")));
    EXPECT_TRUE(prompt.Requests[0].Text.contains(str("is in use by another copy of Marrowind")));
    EXPECT_EQ(snapshot(), before);

    // A folder that cannot be locked here does not stop the copy.
    EXPECT_TRUE(WorkFolderTaken(second, TWorkFolderLock::TResult::Unsupported));
    // The count is still 1 from before, so Unsupported lets the start go on without any message.
    EXPECT_EQ(prompt.Requests.size(), 1);
}

TEST(SingleInstance, SecondCopyWaitsAndAsks)
{
    // The lock lies outside the work folder, so the check also finds a copy that runs in a
    // different work folder.
    QTemporaryDir runtime;
    const QString lockPath = runtime.filePath("Marrowind.lock");
    IniWorkDir w;

    FakePrompt& prompt = FakePrompt::Install(w.Context());

    // Another copy holds the lock.
    QLockFile other(lockPath);
    // With 0 the lock never counts as stale because of its age. Otherwise the age limit could let
    // the second copy take it over.
    other.setStaleLockTime(0);
    ASSERT_TRUE(other.tryLock(0));
    {
        TSingleInstance instance(lockPath);
        // One answer serves one question. The second check below finds none prepared, and that
        // counts as a refusal.
        prompt.Answer(mrNo);
        EXPECT_FALSE(CheckSingleInstance(instance));
        ASSERT_EQ(prompt.Requests.size(), 1);
        EXPECT_EQ(prompt.Requests[0].Text, str("Marrowind уже запущен. Хотите открыть несколько копий \nпрограммы?"));
        EXPECT_EQ(prompt.Requests[0].Type, mtConfirmation);
        EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
        EXPECT_FALSE(instance.Held());

        // Closing the question without an answer is no Yes.
        EXPECT_FALSE(CheckSingleInstance(instance));

        // Emptied so that Requests[0] is the next question and not the earlier one.
        prompt.Requests.clear();
        prompt.Answer(mrYes);
        w.Context().ProgramLang = 1;
        EXPECT_TRUE(CheckSingleInstance(instance));
        ASSERT_EQ(prompt.Requests.size(), 1);
        EXPECT_EQ(prompt.Requests[0].Text,
            str("Marrowind is already running. Do you want to start another copy of program?"));
    }
    {
        // With OnlyOne off every copy runs without a question.
        prompt.Requests.clear();
        w.Ini().WriteBool("Main", "OnlyOne", false);
        TSingleInstance instance(lockPath);
        EXPECT_TRUE(CheckSingleInstance(instance));
        EXPECT_TRUE(prompt.Requests.isEmpty());
        // Turned on again because the last block uses the same settings file and relies on the
        // check being active.
        w.Ini().WriteBool("Main", "OnlyOne", true);
    }
    // The other copy has to let go before the last block, where the instance must get the lock
    // without a question.
    other.unlock();
    {
        // The first copy takes the lock; the lock is let go for a restart.
        TSingleInstance first(lockPath);
        EXPECT_TRUE(CheckSingleInstance(first));
        EXPECT_TRUE(prompt.Requests.isEmpty());
        EXPECT_TRUE(first.Held());
        // A separate lock object on the same path stands for another copy: it fails while the
        // first instance holds the lock and succeeds after Release.
        QLockFile probe(lockPath);
        probe.setStaleLockTime(0);
        EXPECT_FALSE(probe.tryLock(0));
        first.Release();
        EXPECT_TRUE(probe.tryLock(0));
    }
}

TEST(MainIni, UnwritableSettingsFileEndsTheStart)
{
    TestWorkDir w;
    // A folder in the way of the settings file makes every write fail, whoever runs the test.
    QDir().mkpath(w.File("Marrowind.ini"));
    FakePrompt& p = FakePrompt::Install(w.Context());
    EXPECT_FALSE(InitMainIni());
    // After a failure the context has no settings file, so the caller must look at the result
    // before it uses MainIni.
    EXPECT_FALSE(w.Context().MainIni);
    // Two messages come in order: first the reason with the file's path, then the short note that
    // the file was not loaded.
    ASSERT_EQ(p.Requests.size(), 2);
    EXPECT_TRUE(p.Requests[0].Text.startsWith(
        str("Приложение не может быть запущено, так как нет доступа или прав для записи в файл \"")));
    EXPECT_TRUE(p.Requests[0].Text.contains(w.File("Marrowind.ini")));
    // what this system asks of the user: no administrator rights here
    EXPECT_TRUE(p.Requests[0].Text.contains(str("Проверьте владельца рабочей папки и права на запись в неё.")));
    EXPECT_TRUE(p.Requests[0].Text.endsWith(str("Check the owner of the work folder and the right to write to it.")));
    EXPECT_FALSE(p.Requests[0].Text.contains(str("administrator")));
    EXPECT_EQ(p.Requests[0].Type, mtError);
    EXPECT_EQ(p.Requests[1].Text, str("Marrowind.ini not loaded!"));
    EXPECT_EQ(p.Requests[1].Buttons, mbOKOnly);

    // InitMainIni takes no argument and works on the current context, which this newer work folder
    // now provides, so the blocked one is out of the way.
    TestWorkDir ok;
    EXPECT_TRUE(InitMainIni());
    ASSERT_TRUE(ok.Context().MainIni);
    // The start leaves this mark in the file, so reading 1 back shows that a write went through.
    EXPECT_EQ(ok.Context().MainIni->ReadInteger("main", "inicheck", 0), 1);
}

TEST(StartCleanUps, NumberFormatLeftoversAndCacheReset)
{
    IniWorkDir w;
    SetNumberFormat();
    EXPECT_EQ(w.Context().DecimalSep, QChar('.'));
    EXPECT_EQ(w.Context().AltDecimalSep, QChar(','));

    w.Write("Restart.flag", "Language restart");
    w.Write("Restart_Lang.bat", "x");
    w.Write("~GLH0001.TMP", "x");
    // The counterpart to the file above: the .TMP ending alone is not enough for a file to be
    // removed.
    w.Write("keep.TMP", "x");
    RemoveStartLeftovers();
    EXPECT_FALSE(w.Exists("Restart.flag"));
    EXPECT_FALSE(w.Exists("Restart_Lang.bat"));
    EXPECT_FALSE(w.Exists("~GLH0001.TMP"));
    EXPECT_TRUE(w.Exists("keep.TMP"));

    // The cache goes, a link inside it goes without what it points to.
    QTemporaryDir outside;
    QFile(outside.filePath("precious")).open(QIODevice::WriteOnly);
    w.Write("cef/cache/a/b.bin", "x");
    // A recursive delete that followed this link would empty the outside folder. The file
    // "precious" is there to reveal that.
    ASSERT_TRUE(QFile::link(outside.path(), w.File("cef/cache/link")));
    // The setting has not been written yet, so this also shows that a missing value counts as off.
    CacheReset();
    EXPECT_TRUE(w.Exists("cef/cache/a/b.bin")) << "CacheReset off: nothing removed";
    w.Ini().WriteBool("Main", "CacheReset", true);
    CacheReset();
    EXPECT_FALSE(w.Exists("cef/cache"));
    EXPECT_TRUE(w.Exists("cef"));
    EXPECT_TRUE(QFile::exists(outside.filePath("precious")));
    // The default passed here is true, so the check holds only if false was really written. The
    // reset thus runs once for each request.
    EXPECT_FALSE(w.Ini().ReadBool("Main", "CacheReset", true));

    // A cache folder that is itself a link: only the link is removed.
    ASSERT_TRUE(QFile::link(outside.path(), w.File("cef/cache")));
    w.Ini().WriteBool("Main", "CacheReset", true);
    CacheReset();
    // Asks about the link itself, because an existence check would follow it and answer for the
    // target.
    EXPECT_FALSE(QFileInfo(w.File("cef/cache")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside.filePath("precious")));
}

TEST(ExitActions, PlanAndRestartArguments)
{
    struct Case {
        bool Restart;
        QStringList Args;
        bool WantEnd;
        bool WantRestart;
    };
    const Case cases[] = {
        {false, args({}), false, false},
        {true, args({}), false, true},
        {false, args({"/EXT"}), true, false},
        {true, args({"/ext"}), true, true},
        // A work folder named like the switch is no switch.
        {false, args({"/W:/srv/ext"}), false, false},
    };
    for (const Case& c : cases) {
        // The second and fourth arguments stay false, so only the restart request and /EXT shape
        // the plan. The two are independent and can both be set.
        const TExitPlan plan = PlanExit(c.Restart, false, TStartSwitches::Parse(c.Args), false);
        EXPECT_EQ(plan.EndOtherCopies, c.WantEnd) << c.Args.join(' ').toStdString();
        EXPECT_EQ(plan.Restart, c.WantRestart) << c.Args.join(' ').toStdString();
    }
    // Language switches are dropped in any letter case, because a switch beats the stored language
    // and would hide a newly chosen one after the restart. The other arguments keep their order.
    EXPECT_EQ(RestartArguments(args({"/W:/x y", "/ENG", "/na", "/rus"})), args({"/W:/x y", "/na"}));
}

TEST(ExitActions, OtherCopiesEndGracefullyThenByForce)
{
    TestWorkDir w;
    FakeOwnCopies processes;
    processes.Running = {100, 200, 300};
    processes.Stubborn = {300};
    // 100 is this copy's own process number and 3000 the patience in milliseconds. Process 300 is
    // marked as one that ignores the polite request.
    TOtherCopiesEnder ender(processes, str("/opt/mw/marrowind"), 100, 3000);
    int finished = 0;
    QObject::connect(&ender, &TOtherCopiesEnder::Finished, [&finished] { ++finished; });
    ender.Start();
    // This copy is never signalled.
    EXPECT_EQ(processes.Terminated, (QList<qint64>{200, 300}));
    // No time has passed yet and 300 is still running, so this step has to leave things open.
    ender.Step();
    EXPECT_FALSE(ender.Done());
    w.Clock().Advance(2999);
    ender.Step();
    EXPECT_TRUE(processes.Killed.isEmpty());
    // This brings the waiting time to exactly 3000, which already counts as expired. Only 300 is
    // killed, since 200 ended on the request.
    w.Clock().Advance(1);
    ender.Step();
    EXPECT_EQ(processes.Killed, QList<qint64>{300});
    EXPECT_TRUE(ender.Done());
    // A step after the end must do nothing more, or listeners would get Finished a second time.
    ender.Step();
    EXPECT_EQ(finished, 1);

    // Copies that end on the request are never killed.
    FakeOwnCopies polite;
    polite.Running = {100, 200};
    TOtherCopiesEnder second(polite, str("/opt/mw/marrowind"), 100, 3000);
    second.Start();
    // All the others are gone by the first step, so it finishes at once without using up the
    // waiting time.
    second.Step();
    EXPECT_TRUE(second.Done());
    EXPECT_TRUE(polite.Killed.isEmpty());

    // Nobody else runs: Finished comes from the event loop, never before the caller waits.
    FakeOwnCopies alone;
    alone.Running = {100};
    TOtherCopiesEnder third(alone, str("/opt/mw/marrowind"), 100, 3000);
    bool thirdFinished = false;
    QObject::connect(&third, &TOtherCopiesEnder::Finished, [&thirdFinished] { thirdFinished = true; });
    third.Start();
    EXPECT_FALSE(thirdFinished);
    // The signal waits in the event queue after Start, so the test has to deliver it by hand. A
    // caller may therefore connect or begin its own loop after Start and still not miss it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(thirdFinished);
    EXPECT_TRUE(alone.Terminated.isEmpty());
}
