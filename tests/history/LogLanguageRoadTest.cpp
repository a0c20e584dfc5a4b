// The log lines the program marks for translation, and the texts of our own, follow the
// interface language on the program's roads: quotes through the History Database and GetHistory,
// the ASCII export (with a TradeStation file cut to its window), a history download from the
// history-server simulator with its import, a GlobalServer import on this system, the help
// without a program to show it, and a bad address in the GlobalServer dialog. Every line the
// road writes to the log files or the log panel is read back; in English no line may hold the
// Russian of a text the table names, in Russian no line may hold its English or a month name of
// the C locale. Each failure names the text, where it comes from and the file and line.
//
// The lines of our own that the program adds to its logs run their roads too: a deletion that
// meets a closed database, the Excel RTD service without regsvr32, the web engine's cache reset,
// the ending of other copies, a font setting out of range, the time offsets recomputed, a chart
// template refused (a debug line) and the drawing path of the windows.
#include "HistoryServerSim.h"
#include "charts/mn_ChartTemplate.h"
#include "feeds/sr_PortalSetup.h"
#include "feeds/sr_RTDServer.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_FileOperations.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "model/mn_TimeZone.h"
#include "model/ws_WorkWeek.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseEdit.h"
#include "qbase/sr_QBaseLinks.h"
#include "services/sr_RND.h"
#include "shell/mn_DrawPath.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_Lang.h"
#include "shell/mn_Startup.h"
#include "support/FakePlatform.h"
#include "support/FakeShell.h"
#include "support/FakeUrlOpener.h"
#include "support/TextPattern.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

/// A text the program translates before it logs or shows it: its Russian with %1.. where values
/// go, where it comes from, and whether the road below writes it.
struct TRoadText {
    const char* Russian;
    const char* Where;
    bool OnRoad;
};

const std::vector<TRoadText>& RoadTexts()
{
    static const std::vector<TRoadText> texts = {
        // The History Database service.
        {"Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)",
            "History Database: the first quote after a start asks for the missed history", true},
        {"Загрузка %1 истории при первом запуске программы", "History Database: the first-run download", true},
        // History requests.
        {"Запрос истории: ", "GetHistory: the request and its first interval", true},
        {"Последний бар интервала: %1,  №%2", "GetHistory: the live bar of the cache", true},
        {"Время текущего бара real-time: ", "GetHistory: the bar the live minute goes into", true},
        {"Использован кэш котировок", "GetHistory: the live minute merged", true},
        // The ASCII export.
        {"Новый алгоритм - через FileStream", "ASCII export: a run", true},
        {"Старый алгоритм - через чтение файлов в память", "ASCII export: a run with Old", true},
        {"Обработка: ", "ASCII export: a TradeStation file", true},
        {"Запрос данных старше чем: ", "ASCII export: the append point", true},
        {"Данные: %1  Количество: %2", "ASCII export: the bars of a file", true},
        {"Данные в базе отсутствуют", "ASCII export: a symbol without bars", true},
        {"Данные в файле c ", "ASCII export: TrimEdges, the file's first bar", true},
        {"Запрос данных с ", "ASCII export: TrimEdges, the window's first bar", true},
        {"Данные в базе: ", "ASCII export: TrimEdges, a file that starts late", true},
        {"Экспорт истории после окончания рабочей недели", "ASCII export: the week's close", false},
        // History imports.
        {"Обновление графиков, реэкспорт истории ASCII Maker: ", "history import: its end", false},
        {"Загрузка пропущенной истории после отсутствия котировок (Portal Client: XPO)",
            "Portal Client: the first quote of a run", false},
        // Texts of our own.
        {"GlobalServer не запущен: ", "GlobalServer import: no GlobalServer on this system", true},
        {"Нет программы для просмотра справки: ", "help: no program to show the pages", true},
        {"Не найден файл справки: ", "help: the pages are missing", true},
        {"\"%1\" не является адресом или именем компьютера", "GlobalServer dialog: a bad address", true},
        {"Удаление данных: база данных не открыта.", "database window: a deletion after the database stopped", true},
        {"Удаление данных прервано.", "database window: the deletion's end", true},
        {"Сохранено минутных баров: %1", "History Database: the bars of the periodic save", false},
        {"regsvr32 недоступна в этой системе: RTDServer.dll и RTDServer_x64.dll не зарегистрированы",
            "Excel RTD: its start on this system", true},
        {"CacheReset: %1 удалена", "start: [Main] CacheReset", true},
        {"/EXT: копии %1 послан запрос на завершение", "exit: the other copies are asked to end", true},
        {"/EXT: копия %1 не отвечала %2 с и была снята", "exit: a copy that never answers", true},
        {"LoadFontFromIni: %1 [%2] %3=%4 вне диапазона %5..%6; оставлено %7", "a grid's font: a bad character set",
            true},
        {"Смещения времени пересчитаны: GMT %1 мин, сервер %2 мин, сервер-GMT %3 мин",
            "main timer: the computer's zone changed", true},
        {"LoadChartFromFileCheck: %1: размер %2 байт вне %3..%4", "floating chart: a template of 14 bytes", true},
        {"Отрисовка окон: %1 (%2)", "start: the drawing path of the windows", true},
    };
    return texts;
}

/// One line the road wrote: where it was read and the line itself.
struct TSeenLine {
    QString Source;
    QString Line;
};

class LogLanguageRoad : public HistoryFixture, public testing::WithParamInterface<int> {
protected:
    static constexpr int HistID = 8;
    static constexpr int XAG = 3; ///< a symbol the history server does not serve

    LogLanguageRoad()
    {
        // The program's own dictionary in the work folder, loaded as the start loads it.
        EXPECT_TRUE(
            QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), wd.File("Marrowind.mld")));
        LoadDictionary();
        SetDictionaryLang(GetParam());
        AppContext().LogMode = 2;
        AppContext().LogSave = true;
        AppContext().MainLogSink = &panel;
        InstallQBaseHistoryLinks();
        sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
        EXPECT_TRUE(sim.Listen());
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
        addSymbol(XAG, "XAGEUR");
        for (int id : {EUR, GBP, XAG}) {
            TSymbolBasic* sym = AppContext().Symbols().SymbolByID(id);
            sym->SetRound(4);
            sym->DMName = sym->UpperName();
        }
    }
    ~LogLanguageRoad() override
    {
        Services().Clear();
        AppContext().MainLogSink = nullptr;
        AppContext().Windows.Help.reset();
    }

    TsrHistoryServer* makeHistory()
    {
        const QString sec = QStringLiteral("Service_%1").arg(HistID);
        TIniFile& ini = Services().Ini();
        ini.WriteBool(sec, "HistText", true);
        ini.WriteString(sec, "HistHost", sim.HostPort());
        ini.WriteDateTime(sec, "HistTextDT", At(2024, 3, 11));
        Services().NewServiceID = HistID;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        return h;
    }
    /// Timer passes a second apart until the download queue is empty (each waits for its transfer).
    void drain(TsrHistoryServer& h)
    {
        for (int i = 0; i < 60 && (h.List.Count() > 0 || h.Downloading); ++i) {
            wd.Clock().SetLocal(wd.Clock().NowLocal() + OneSecond, 0);
            h.Timer();
            ASSERT_TRUE(waitFor([&] { return !h.Downloading; }));
        }
        ASSERT_TRUE(waitFor([&] { return !h.Importing(); }));
    }

    /// Runs every road and returns what it wrote: the log files, the log panel and the shown text
    /// of the GlobalServer dialog.
    std::vector<TSeenLine> runRoads()
    {
        // A history download from the simulator with its import into the History Database.
        TSrQBase* q = startService();
        TsrHistoryServer* h = makeHistory();
        h->Start();
        EXPECT_EQ(h->Status, 1);
        drain(*h);
        EXPECT_GT(h->FilesImported, 0);

        // Live quotes: the first one asks for the missed history; the first-run download.
        const TDateTime gmt = wd.Clock().NowLocal();
        quote(*q, EUR, gmt, 1.1000f);
        quote(*q, EUR, gmt + OneSecond, 1.1003f);
        q->HistParam(true);
        drain(*h);

        // GetHistory up to now, the open minute of the cache included.
        TDateTime last = 0;
        const TDateTime serverNow = Services().Time().GmtToGmt1(wd.Clock().NowLocal());
        const THistoryList bars = q->GetHistory(1, EUR, last, serverNow - OneHour, 0, false);
        EXPECT_FALSE(bars.empty());

        // The ASCII export: a TradeStation file that starts later than the window while the
        // database holds older bars, and a symbol without bars; then the same with Old.
        Services().NewServiceID = 9;
        auto* ex = new TSrQBaseAscii;
        Services().Add(ex);
        ex->HTaskList.clear();
        auto task = std::make_unique<THTask>();
        task->Enable = true;
        task->HistoryType = 1;
        task->Interval = 60;
        task->Refresh = 5;
        task->SymbolList = QStringLiteral(",1,3,");
        task->TextPath = wd.File("out/");
        task->TimeType = 1;
        task->IntervalType = 1;
        task->StartDate = At(2024, 3, 11);
        ex->HTaskList.push_back(std::move(task));
        wd.Write("out/EURUSD-60.txt",
            "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n"
            "03/12/2024,1200,1.1000,1.1010,1.0990,1.1005\r\n");
        ex->Export2text(true, 0, 0);
        ex->Old = true;
        ex->Export2text(true, 0, 0);
        EXPECT_TRUE(wd.Read("out/EURUSD-60.txt").contains("03/11/2024,")) << "the file was written anew";

        // A GlobalServer import where no GlobalServer can be driven.
        wd.Write("History/Import/130324.xpo", "x");
        h->cmdImportClick();
        wd.Clock().SetLocal(wd.Clock().NowLocal() + OneSecond, 0);
        h->Timer();
        EXPECT_EQ(h->GlobalImport().com, 0);

        // The help: first without a program to show the pages, then without the pages.
        wd.Write("mvhelp_ru/index.html", "ru");
        wd.Write("mvhelp_en/index.html", "en");
        FakeUrlOpener noProgram;
        noProgram.Accepts = false;
        AppContext().Windows.Help = std::make_unique<TMyHtmlHelpViewer>(noProgram, QStringList{wd.Path()});
        EXPECT_TRUE(ApplicationHelp(THelpCommand::Contents));
        FakeUrlOpener opener;
        AppContext().Windows.Help = std::make_unique<TMyHtmlHelpViewer>(opener, QStringList{wd.File("no-help-here")});
        EXPECT_TRUE(ApplicationHelp(THelpCommand::Contents));
        AppContext().Windows.Help.reset();

        runOwnLines(*q);

        std::vector<TSeenLine> seen;
        // The GlobalServer dialog's answer to an empty address.
        TGsChoice choice;
        choice.Remote = true;
        choice.Host = QString();
        QString error;
        EXPECT_FALSE(SaveGsChoice(choice, error));
        seen.push_back({QStringLiteral("GlobalServer dialog"), error});

        QDirIterator it(wd.File("Log"), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
            for (int i = 0; i < lines.size(); ++i)
                if (!lines[i].isEmpty())
                    seen.push_back({QFileInfo(path).fileName() + QStringLiteral(":%1").arg(i + 1), lines[i]});
        }
        for (const QString& l : panel.Lines)
            seen.push_back({QStringLiteral("log panel"), l});
        return seen;
    }

    /// The roads of the lines the program adds itself.
    void runOwnLines(TSrQBase& q)
    {
        // The Excel RTD service where no regsvr32 can register its libraries.
        Services().NewServiceID = 11;
        auto* rtd = new TSrRTDServer;
        Services().Add(rtd);
        rtd->SystemFolder.clear();
        rtd->Start();

        // A start with [Main] CacheReset set removes the web engine's cache.
        wd.Write("cef/cache/index", "x");
        {
            std::unique_ptr<TMVIniFile> keep = std::move(AppContext().MainIni);
            AppContext().MainIni = std::make_unique<TMVIniFile>(wd.File("Start.ini"));
            AppContext().MainIni->WriteBool("Main", "CacheReset", true);
            CacheReset();
            AppContext().MainIni = std::move(keep);
        }
        EXPECT_FALSE(QFileInfo::exists(wd.File("cef/cache/index")));

        // The other copies at exit: one ends, one never answers.
        FakeOwnCopies copies;
        copies.Running = {100, 200, 300};
        copies.Stubborn = {300};
        TOtherCopiesEnder ender(copies, QStringLiteral("/opt/mw/marrowind"), 100, 1000);
        ender.Start();
        for (int i = 0; i < 10 && !ender.Done(); ++i) {
            wd.Clock().Advance(500);
            ender.Step();
        }
        EXPECT_TRUE(ender.Done());

        // A grid's font with a character set out of range.
        wd.Write("Marrowind.frm", "[frmMain]\r\nQGrid_FontCharset=999\r\n");
        TFontRecord font;
        LoadFontFromIni(QStringLiteral("frmMain"), QStringLiteral("QGrid"), font);

        // The computer's zone changes under the running program.
        TimeState().SetZones(std::make_unique<TFixedTimeZone>(180), nullptr);
        RefreshTimeOffsets(nullptr);
        wd.Clock().Advance(2 * MSecsPerMinute);
        TimeState().SetZones(std::make_unique<TFixedTimeZone>(240), nullptr);
        wd.Clock().Advance(2 * MSecsPerMinute);
        EXPECT_TRUE(RefreshTimeOffsets(nullptr));

        // A chart template too small to be one.
        wd.Write("Chart/small.mvc", QByteArray(14, 'x'));
        TChartLook look;
        EXPECT_FALSE(LoadChartFromFileCheck(look, wd.File("Chart/small.mvc")));

        // The drawing path as the start logs it.
        AddMainLog(ChooseDrawPath(rmSoftware, QString(), {}).LogLine, true, false);

        // A deletion from the database window while the database stops.
        TQBaseDeleteJob job({EUR}, At(2024, 3, 1), At(2024, 3, 20));
        bool finished = false;
        QObject::connect(&job, &TQBaseDeleteJob::Finished, [&](qint64, bool) { finished = true; });
        job.Start();
        q.Stop();
        EXPECT_TRUE(waitFor([&] { return finished; }));
    }

    TMemoryLogSink panel;
    THistoryServerSim sim{42};
};

std::string describe(const TRoadText& t, const TSeenLine& s)
{
    return (QString::fromUtf8(t.Russian) + QStringLiteral(" (") + QString::fromUtf8(t.Where) + QStringLiteral(") in ")
        + s.Source + QStringLiteral(": ") + s.Line)
        .toStdString();
}

} // namespace

TEST_P(LogLanguageRoad, TranslatedTextsFollowTheInterfaceLanguage)
{
    const bool english = GetParam() == 1;
    TDictionary dict;
    ASSERT_TRUE(dict.LoadFromFile(wd.File("Marrowind.mld")));
    const std::vector<TSeenLine> seen = runRoads();
    ASSERT_FALSE(seen.empty());

    for (const TRoadText& t : RoadTexts()) {
        const QString russian = QString::fromUtf8(t.Russian);
        ASSERT_TRUE(dict.Contains(russian)) << "no English entry for " << t.Russian << " (" << t.Where << ")";
        const QString englishText = dict.Lookup(russian);
        // The shown language's form must be there (the road wrote it), the other one nowhere.
        const QRegularExpression wanted = patternOf(english ? englishText : russian);
        const QRegularExpression foreign = patternOf(english ? russian : englishText);
        bool found = false;
        for (const TSeenLine& s : seen) {
            found = found || wanted.match(s.Line).hasMatch();
            EXPECT_FALSE(foreign.match(s.Line).hasMatch())
                << (english ? "Russian in the English interface: " : "English in the Russian interface: ")
                << describe(t, s);
        }
        if (t.OnRoad)
            EXPECT_TRUE(found) << "the road did not write " << (english ? englishText : russian).toStdString() << " ("
                               << t.Where << ")";
    }

    // Dates written out with a month name use the interface language's names.
    if (!english) {
        static const QRegularExpression cMonth(
            QStringLiteral("\\b\\d{1,2}\\.(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\b"));
        for (const TSeenLine& s : seen)
            EXPECT_FALSE(cMonth.match(s.Line).hasMatch()) << "English month in the Russian interface: "
                                                          << (s.Source + QStringLiteral(": ") + s.Line).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LogLanguageRoad, testing::Values(1, 0),
    [](const testing::TestParamInfo<int>& info) { return info.param == 1 ? "English" : "Russian"; });
