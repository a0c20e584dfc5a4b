// The download service's queue and file rules, each as a table: removing a panel's files
// (HSListClear), copying to the shared history folder (CopyToHFolder), where a file is looked for
// before the server is asked, the five-minute wait before a corrected block's second try, when the
// next file changes type, the week-close download and the pause between tries, the one-time reset
// of ReloadXPO, and the corrected-block list and chart reload after a text import.
#include "HistoryServerSim.h"
#include "HistoryServiceFixture.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Time.h"
#include "qbase/sr_SSMC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const TDateTime Second = 1.0 / 86400;

/// A queue item made by hand.
std::unique_ptr<TFileGet> item(int type, const QString& fileName, int mode, int tryCount = 0, TDateTime tryDT = 0)
{
    auto i = std::make_unique<TFileGet>();
    i->FileType = type;
    i->FileName = fileName;
    i->Url = QString(fileName).replace('\\', '/');
    i->MakeListMode = mode;
    i->TryCount = tryCount;
    i->TryDT = tryDT;
    i->Dt = At(2024, 3, 12);
    return i;
}

} // namespace

class HistoryRulesTest : public HistoryServiceFixture {
protected:
    HistoryRulesTest() { AppContext().LogMode = glmMaximum; }

    TFileGet* queue(TsrHistoryServer& h, std::unique_ptr<TFileGet> i)
    {
        return h.List.Add(std::move(i), int(DayNumber(TsrHistoryServer::NowServer())));
    }
    QStringList names(const TsrHistoryServer& h) const
    {
        QStringList out;
        for (const auto& i : h.List.Items())
            out << i->FileName;
        return out;
    }
};

TEST_F(HistoryRulesTest, HSListClearRemovesAPanelsFilesTable)
{
    struct Case {
        int type, mode;
        bool working;
        QStringList left;
    };
    // A bid, B trade, C text from the interval panels; D bid missed history; E trade block; F the
    // current text interval file
    const QStringList all = {"A", "B", "C", "D", "E", "F"};
    const Case cases[] = {
        {1, 1, true, {"C", "D", "E", "F"}}, // the XPO panel: bid and trade
        {2, 1, true, {"A", "C", "D", "E", "F"}}, {3, 1, true, {"A", "B", "D", "E", "F"}}, // the current file stays
        {1, 0, true, {"A", "B", "C", "E", "F"}}, {2, 3, true, {"A", "B", "C", "D", "F"}},
        {1, 1, false, all}, // only while the service works
    };
    TsrHistoryServer* h = makeHistory();
    for (const Case& c : cases) {
        h->List.Clear();
        h->f = h->o = nullptr;
        queue(*h, item(1, "A", 1));
        queue(*h, item(2, "B", 1));
        queue(*h, item(3, "C", 1));
        queue(*h, item(1, "D", 0));
        queue(*h, item(2, "E", 3));
        h->f = queue(*h, item(3, "F", 1));
        h->Status = c.working ? 1 : 0;
        h->HSListClear(c.type, c.mode);
        EXPECT_EQ(names(*h), c.left) << c.type << " " << c.mode << " " << c.working;
    }
}

TEST_F(HistoryRulesTest, CopyToHFolderCopiesTheFirstCopyFoundKeepingItsDateTable)
{
    struct Case {
        bool histFile;
        QStringList present; // of "Import/", "Import/Tmp/", "Download/"
        QByteArray copied; // "" when nothing is copied
    };
    const Case cases[] = {
        {true, {"Import/", "Import/Tmp/", "Download/"}, "Import/"},
        {true, {"Import/Tmp/", "Download/"}, "Import/Tmp/"},
        {true, {"Download/"}, "Download/"},
        {true, {}, ""},
        {false, {"Import/"}, ""},
    };
    TsrHistoryServer* h = makeHistory();
    const QString shared = wd.File("Shared/Lib/");
    h->HistPath = shared;
    const QDateTime stamp(QDate(2024, 3, 1), QTime(8, 30, 0));
    for (const Case& c : cases) {
        QDir(wd.File("Shared")).removeRecursively();
        for (const QString& sub :
            {QStringLiteral("Import/"), QStringLiteral("Import/Tmp/"), QStringLiteral("Download/")})
            QFile::remove(TsrHistoryServer::HistoryDir(sub) + "120324.xpo");
        for (const QString& sub : c.present) {
            const QString path = TsrHistoryServer::HistoryDir(sub) + "120324.xpo";
            wd.Write("History/" + sub + "120324.xpo", sub.toLatin1());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        h->HistFile = c.histFile;
        h->CopyToHFolder(QStringLiteral("2024\\03\\120324.xpo"));
        const QString copy = shared + "120324.xpo";
        EXPECT_EQ(QFile::exists(copy), !c.copied.isEmpty()) << c.present.join(',').toStdString();
        if (c.copied.isEmpty())
            continue;
        QFile in(copy);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.copied);
        EXPECT_EQ(QFileInfo(copy).lastModified(), stamp);
    }
}

TEST_F(HistoryRulesTest, LocalCopiesAreLookedForInOrderBeforeTheServerTable)
{
    struct Case {
        const char* what;
        int type;
        bool reloadXpo;
        QStringList present; // "Download/", "Import/", "Import/Tmp/", "shared"
        const char* logPart; // the source named in the log ("" when none is used)
        bool found;
    };
    const Case cases[] = {
        {"all four", 1, false, {"Download/", "Import/", "Import/Tmp/", "shared"}, "History/Download/", true},
        {"import, tmp, shared", 1, false, {"Import/", "Import/Tmp/", "shared"}, "History/Import/120324", true},
        {"tmp and shared", 1, false, {"Import/Tmp/", "shared"}, "History/Import/Tmp/", true},
        {"shared only", 1, false, {"shared"}, "Файл есть в общем каталоге истории", true},
        {"nothing", 1, false, {}, "", false},
        {"ReloadXPO on", 1, true, {"Download/", "Import/"}, "", false},
        {"a text file in Tmp", 3, false, {"Import/Tmp/"}, "", false},
    };
    TsrHistoryServer* h = makeHistory();
    h->HistInet = false; // no request: only the local sources
    h->HistFile = true;
    h->HistPath = wd.File("Shared/");
    h->Send2Global = false;
    h->ReLoadTXT = false;
    AppContext().Config().ConfAutoDownloadData = false; // the program setting off: the service's own choice counts
    for (const Case& c : cases) {
        const QString ext = c.type == 3 ? ".zip" : ".xpo";
        const QString name = "120324" + ext;
        for (const QString& dir : {TsrHistoryServer::HistoryDir("Download/"), TsrHistoryServer::HistoryDir("Import/"),
                 TsrHistoryServer::HistoryDir("Import/Tmp/"), h->HistPath})
            QFile::remove(dir + name);
        for (const QString& p : c.present)
            wd.Write(p == "shared" ? "Shared/" + name : "History/" + p + name, p.toLatin1());
        h->ReLoadXPO = c.reloadXpo;
        h->List.Clear();
        log.clear();
        TFileGet* it = queue(*h, item(c.type, "2024\\03\\" + name, 0));
        h->f = it;
        EXPECT_EQ(h->GetFile(it), c.found) << c.what;
        EXPECT_FALSE(h->Downloading) << c.what;
        EXPECT_EQ(h->RequestsSent, 0) << c.what;
        if (!c.found) {
            EXPECT_FALSE(logged("копируем")) << c.what;
            continue;
        }
        EXPECT_TRUE(it->Loaded) << c.what;
        EXPECT_TRUE(logged(QString::fromUtf8(c.logPart))) << c.what << ": " << log.join('|').toStdString();
        // the cache copy is moved in for the import; a shared copy is copied and stays
        if (c.present.contains("Download/")) {
            EXPECT_EQ(wd.Read("History/Import/" + name), "Download/") << c.what;
            EXPECT_FALSE(wd.Exists("History/Download/" + name)) << c.what;
        }
        if (c.present == QStringList{"shared"}) {
            EXPECT_EQ(wd.Read("History/Import/" + name), "shared") << c.what;
            EXPECT_TRUE(wd.Exists("Shared/" + name)) << c.what;
        }
    }
}

TEST_F(HistoryRulesTest, ACorrectedBlocksSecondTryWaitsFiveMinutesMoreTable)
{
    THistoryServerSim sim{3};
    sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
    ASSERT_TRUE(sim.Listen());
    struct Case {
        int mode;
        int triesBefore;
        double waitMinutes; // TryDT - now after the answer
    };
    const Case cases[] = {
        {3, 0, 5}, // a block's first try: the second waits five minutes beyond the pause
        {3, 1, 0}, // its second try: the usual pause
        {0, 0, 0}, // missed history: the usual pause
        {1, 0, 0}, // interval: the usual pause
    };
    TsrHistoryServer* h = makeHistory({{"HistHost", sim.HostPort()}});
    for (const Case& c : cases) {
        h->List.Clear();
        // a day the server does not have: its 404 page is no zip
        TFileGet* it = queue(*h, item(3, "2024\\03\\990324.zip", c.mode, c.triesBefore, 0));
        h->f = it;
        const TDateTime now = TsrHistoryServer::NowLocal();
        ASSERT_TRUE(h->GetFile(it));
        ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
        ASSERT_TRUE(h->List.Contains(it));
        EXPECT_EQ(it->TryCount, c.triesBefore + 1);
        EXPECT_FALSE(it->Loaded);
        EXPECT_NEAR(it->TryDT - now, c.waitMinutes / 1440, Second) << c.mode << " " << c.triesBefore;
        // not due before its time plus the pause, due after it
        wd.Clock().SetLocal(now + c.waitMinutes / 1440 + 29 * Second, 0);
        EXPECT_FALSE(h->Due(it));
        wd.Clock().SetLocal(now + c.waitMinutes / 1440 + 31 * Second, 0);
        EXPECT_TRUE(h->Due(it));
        wd.Clock().SetLocal(now, 0);
    }
    EXPECT_EQ(sim.Requests.count("2024/03/990324.zip"), 4);
}

TEST_F(HistoryRulesTest, NextChangesTypeWhenTheCurrentTypeHasTriedTooOftenTable)
{
    struct Case {
        int oTries, eTries, oMode;
        bool eLastNotDue;
        bool changes;
    };
    const Case cases[] = {
        {4, 0, 0, false, true}, // more than 3 ahead
        {3, 0, 0, false, false}, {6, 3, 0, false, false}, {5, 1, 0, false, true},
        {2, 0, 3, false, true}, // a block: 2 ahead is enough
        {1, 0, 3, false, false}, {4, 0, 0, true, false}, // a last.txt item tried just now does not count
    };
    TsrHistoryServer* h = makeHistory();
    const TDateTime now = TsrHistoryServer::NowLocal();
    for (const Case& c : cases) {
        h->List.Clear();
        h->f = h->o = nullptr;
        TFileGet* cur = queue(*h, item(3, "2024\\03\\110324.zip", c.oMode, c.oTries, now - 0.01));
        TFileGet* same = queue(*h, item(3, "2024\\03\\120324.zip", c.oMode, c.oTries, now - 0.01));
        auto e = item(1, c.eLastNotDue ? "last.txt" : "2024\\03\\120324.xpo", 0, c.eTries,
            c.eLastNotDue ? now - 5 * Second : now - 0.01);
        e->Last = c.eLastNotDue;
        TFileGet* other = queue(*h, std::move(e));
        h->f = cur;
        ASSERT_TRUE(h->Next());
        EXPECT_EQ(h->f, c.changes ? other : same)
            << c.oTries << " " << c.eTries << " " << c.oMode << " " << c.eLastNotDue;
    }
}

TEST_F(HistoryRulesTest, ThePauseBetweenTriesFollowsTheServerHourWhateverTheComputedWeek)
{
    TsrHistoryServer* h = makeHistory();
    h->HistText = true;
    h->HistInet = false; // the queue is what is looked at
    struct Case {
        int serverHour;
        bool computedWeek; // the week check's own value; the service sees the week open
        double pauseSeconds;
    };
    const Case cases[] = {
        {10, true, 30},
        {10, false, 30},
        {5, true, 60},
        {5, false, 60},
        {6, false, 30},
        {19, false, 30},
        {20, true, 60},
        {20, false, 60},
    };
    for (const Case& c : cases) {
        // the fixture's server time is one hour ahead of local time
        wd.Clock().SetLocal(At(2024, 3, 13, c.serverHour - 1, 30), 0);
        h->List.Clear();
        h->f = h->o = nullptr;
        h->LastDayDT = int(DayNumber(TsrHistoryServer::NowServer()));
        h->DoneDT = 0;
        h->DDelta = 0;
        AppContext().Time().WeekComputed = c.computedWeek;
        log.clear();
        h->Timer();
        EXPECT_FALSE(logged("Загрузка данных из-за смены рабочей недели")) << c.serverHour;
        EXPECT_TRUE(h->LastWorkWeek);
        EXPECT_EQ(h->List.Count(), 0) << c.serverHour << " " << c.computedWeek;
        EXPECT_NEAR(h->DDelta, c.pauseSeconds * Second, 1e-9) << c.serverHour << " " << c.computedWeek;
    }
    AppContext().Time().WeekComputed = true;
}

TEST_F(HistoryRulesTest, AutoDownloadDataIsTheProgramSettingAndOnInANewInstallation)
{
    // Marrowind.ini holds no ConfAutoDownloadData: a new installation
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "ReloadTXT", false);
    Services().Ini().WriteBool(sec, "HReplace", false);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        if (!on)
            AppContext().Config().ConfAutoDownloadData = false;
        else
            EXPECT_TRUE(AppContext().Config().ConfAutoDownloadData);
        TsrHistoryServer* h = makeHistory();
        EXPECT_EQ(h->ReLoadTXT, on);
        EXPECT_EQ(h->HReplace, on);
        Services().Delete(h);
    }
}

TEST_F(HistoryRulesTest, ReloadXPOIsClearedOncePerInstallationTable)
{
    struct Case {
        const char* cleared; // "" when the key is missing
        const char* reloadXpo;
        bool expect;
    };
    const Case cases[] = {
        {"", "1", false},
        {"0", "1", false},
        {"1", "1", true},
        {"1", "0", false},
    };
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    for (const Case& c : cases) {
        TIniFile& ini = Services().Ini();
        ini.EraseSection(sec);
        if (*c.cleared)
            ini.WriteString(sec, "ReLoadXPOCleared", c.cleared);
        TsrHistoryServer* h = makeHistory({{"ReloadXPO", c.reloadXpo}});
        EXPECT_EQ(h->ReLoadXPO, c.expect) << c.cleared << c.reloadXpo;
        EXPECT_TRUE(ini.ReadBool(sec, "ReLoadXPOCleared", false));
        EXPECT_EQ(ini.ReadBool(sec, "ReloadXPO", true), c.expect);
        Services().Delete(h);
    }
    // the user's choice after the reset is kept
    Services().Ini().WriteBool(sec, "ReloadXPO", true);
    TsrHistoryServer* again = makeHistory();
    EXPECT_TRUE(again->ReLoadXPO);
}

TEST_F(HistoryRulesTest, ImportUpdatesTheCorrectedListAndReloadsTheChartTable)
{
    TSrQBase* q = startService();
    THistoryServerSim sim{11};
    sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
    ASSERT_TRUE(sim.Listen());
    InitSSMC();
    struct Case {
        TDateTime day;
        bool cache; // taken from History/Download/ instead of the server
        bool corrected, chart;
    };
    const Case cases[] = {
        {At(2024, 3, 12), false, true, true},
        {At(2024, 3, 11), true, false, true}, // a cached file does not update the list
        {At(2024, 2, 20), false, true, false}, // more than 14 days back: no chart reload
    };
    TsrHistoryServer* h = makeHistory({{"HistHost", sim.HostPort()}});
    int reloads = 0;
    QObject::connect(h, &TsrHistoryServer::ChartHistoryChanged, [&](TDateTime) { ++reloads; });
    for (const Case& c : cases) {
        const int dayIndex = int(DayNumber(c.day)) - 36894;
        // the control file lists a corrected block of that day
        SSMC()->SpikeList = {TBlockData{uint16_t(dayIndex), 2, c.day + 10.0 / 24}};
        const QString name = FormatDateTime(QStringLiteral("ddMMyy"), c.day) + ".zip";
        const QString url = FormatDateTime(QStringLiteral("yyyy/MM/"), c.day) + name;
        h->ReLoadTXT = !c.cache;
        AppContext().Config().ConfAutoDownloadData = false; // the program setting off: the service's own choice counts
        if (c.cache) {
            QByteArray body;
            QString type;
            ASSERT_TRUE(sim.Body(url, body, type));
            wd.Write("History/Download/" + name, body);
        }
        h->List.Clear();
        auto i = item(3, QString(url).replace('/', '\\'), 3);
        i->Dt = c.day + 1;
        TFileGet* it = queue(*h, std::move(i));
        h->f = it;
        const int before = reloads;
        const int imported = h->FilesImported;
        h->GetFile(it);
        ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
        EXPECT_EQ(h->FilesImported, imported + 1);
        EXPECT_TRUE(it->Loaded);
        const TBlockList& list = q->QBase()->CorrectedList();
        const bool has = std::any_of(
            list.begin(), list.end(), [&](const TBlockData& b) { return b.Day == dayIndex && b.Kind == 2; });
        EXPECT_EQ(has, c.corrected) << name.toStdString();
        EXPECT_EQ(reloads > before, c.chart) << name.toStdString();
    }
    SaveSSMC();
}
