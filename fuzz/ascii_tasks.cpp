// Reads the export tasks of arbitrary bytes taken as the settings file. Checks: nothing crashes;
// the count is bounded; every field read is within its range; what is written reads back the same.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseAsciiTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {
// Puts the input into an ini file, reads tasks from section Service_1 and checks each one, then
// saves the list over the same file and compares a second reading with the first. The reading and
// saving ini objects end with their blocks, before the file is opened again. A false condition
// aborts the process, which the fuzzer reports as a crash.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
bool sane(const THTask& t)
{
    // Either a positive value up to MaxTaskMinutes or one of -3, -2 and -1; 0 fits neither range
    // and fails.
    const bool interval = (t.Interval >= 1 && t.Interval <= MaxTaskMinutes) || (t.Interval >= -3 && t.Interval <= -1);
    return (t.HistoryType == 0 || t.HistoryType == 1) && interval && t.HistoryLen >= 1 && t.HistoryLen <= MaxHistoryLen
        && t.Refresh >= 1 && t.Refresh <= MaxTaskMinutes && (t.TimeType == 0 || t.TimeType == 1)
        && (t.IntervalType == 0 || t.IntervalType == 1) && IsValidDateTime(t.StartDate)
        && t.SymbolList.size() <= MaxSymbolListChars
        && SymbolListIDs(t.SymbolList).size() <= size_t(MaxSymbolListEntries);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    // Static because QCoreApplication keeps references to argc and argv for its whole life, and a
    // process may hold one application object.
    static int argc = 1;
    static char name[] = "fuzz_ascii_tasks";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/ascii_tasks-XXXXXX" : QDir::tempPath() + "/ascii_tasks-XXXXXX");
    TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    const QString file = ctx.WorkDir + "t.ini";
    // The name repeats from run to run, so Truncate is needed to drop the previous input's bytes.
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qsizetype(size));
    f.close();
    THTaskList tasks;
    {
        TMVIniFile ini(file);
        tasks = ReadHTaskList(ini, QStringLiteral("Service_1"), {});
    }
    Check(tasks.size() <= size_t(MaxHTaskCount));
    for (const auto& t : tasks) {
        Check(sane(*t));
        TDateTime next = NextStartAfter(45000.3, t->Refresh);
        // Strictly later than the given moment and at most 7.01 days on, so 45007.31 is the limit
        // here.
        Check(next > 45000.3 && next <= 45000.3 + 7.01);
    }
    if (tasks.size() > 50)
        return 0;
    {
        TMVIniFile ini(file);
        SaveHTaskList(ini, QStringLiteral("Service_1"), tasks);
    }
    TMVIniFile again(file);
    const THTaskList back = ReadHTaskList(again, QStringLiteral("Service_1"), {});
    Check(back.size() == tasks.size());
    // The size check above keeps index i valid in both lists.
    for (size_t i = 0; i < back.size(); ++i) {
        Check(back[i]->Interval == tasks[i]->Interval && back[i]->HistoryType == tasks[i]->HistoryType);
        Check(back[i]->Refresh == tasks[i]->Refresh && back[i]->HistoryLen == tasks[i]->HistoryLen);
    }
    return 0;
}
