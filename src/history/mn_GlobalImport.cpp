/*
 * Drives another desktop program through its import dialog with simulated key presses and checks
 * of window titles. Start only takes the lock and sets com to 1; each call of Step then does one
 * short piece of work for the state in com and returns, so waiting means staying in a state until
 * a later call. The usual path is 1, 2, 3, 40, 41, 5, 6, and from 6 back to 2 while files remain.
 * Files go from Import/ to Import/Tmp/ for a pass and to Download/ after it, and every way out
 * runs through stop.
 */
#include "history/mn_GlobalImport.h"

#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "platform/pl_DesktopAutomation.h"

#include <QDir>
#include <QFile>

namespace {
bool g_busy = false; ///< "GlobalServer busy": one import drives it at a time
const QString Gs = QStringLiteral("GlobalServer");
const QString ImportData = QStringLiteral("Import Data");
const QString Reading = QStringLiteral("Reading available symbols");
const QString Importing = QStringLiteral("Importing GlobalServer format");
// Times are counted in days, so this is one second and 300 * Sec is five minutes.
const TDateTime Sec = 1.0 / 86400.0;
} // namespace

const char* const TGlobalImport::MainTitle = "GlobalServer - Desktop Edition by Omega Research";

TGlobalImport::TGlobalImport(THost host, IDesktopAutomation& automation)
    : h_(std::move(host))
    , a_(automation)
{
}

TGlobalImport::~TGlobalImport()
{
    // Gives the lock back, without which no other object could start an import. It also calls the
    // host's timer callback, which must still be usable here.
    stop();
}

int TGlobalImport::count(const QString& sub) const
{
    // Folders below are not searched, so the files in Import/Tmp/ are not counted twice in
    // WaitingFiles. The paths are joined as plain text, so HistoryDir has to end with a separator.
    return int(QDir(h_.HistoryDir + sub).entryList({QStringLiteral("*.xpo")}, QDir::Files).size());
}

int TGlobalImport::WaitingFiles() const
{
    return count(QStringLiteral("Import/")) + count(QStringLiteral("Import/Tmp/"));
}

bool TGlobalImport::Start()
{
    if (WaitingFiles() == 0) {
        h_.lgd(QStringLiteral("Нет файлов XPO для импорта:") + h_.HistoryDir + QStringLiteral("Import/*.xpo"));
        return false;
    }
    // Refuses a second start of this object's own run and a start while another object holds
    // g_busy.
    if (com > 0 || (g_busy && !locked_)) {
        h_.lgd(QStringLiteral("sp.com: %1 sp.com < cmdGlobal1 0").arg(com));
        return false;
    }
    h_.lgd(QStringLiteral("Импорт в GlobalServer..."));
    g_busy = locked_ = true;
    com = 1;
    return true;
}

void TGlobalImport::stop()
{
    com = 0;
    GSImportPassCount = GSImportPass = 0;
    // Only the holder clears g_busy, so calling stop on an idle object cannot release an import
    // that another one is running.
    if (locked_) {
        g_busy = false;
        locked_ = false;
    }
    if (h_.SetTimerInterval)
        h_.SetTimerInterval(1000);
}

void TGlobalImport::Reset()
{
    // stop leaves the tick and key-press fields as they are; here they are cleared as well.
    stop();
    TimerTick = 0;
    GSSendTime = 0;
    GSPressOk = false;
}

bool TGlobalImport::sendKey(const QString& k)
{
    // No window is named, so where it matters a caller activates the right one first.
    a_.SendKeys(k);
    return true;
}

// Brings Import/Tmp/ to about 100 files, the batch for one pass. With 30 there and plenty waiting,
// 70 are moved in; with 130 there, 30 go back. A file that cannot be moved is not counted and the
// loop tries the next one.
void TGlobalImport::moveForImport()
{
    const QString imp = h_.HistoryDir + QStringLiteral("Import/");
    const QString tmp = imp + QStringLiteral("Tmp/");
    QDir().mkpath(tmp);
    const int m = count(QStringLiteral("Import/Tmp/"));
    h_.lgd(QStringLiteral("XPOCount: %1").arg(m));
    if (m <= 100) {
        int moved = 0;
        for (const QString& n : QDir(imp).entryList({QStringLiteral("*.xpo")}, QDir::Files)) {
            // The test on moved lets one file through even when the folder starts at exactly 100,
            // which makes it 101.
            if (moved > 0 && m + moved >= 100)
                break;
            if (MoveFileByCopy(imp + n, tmp + n))
                ++moved;
        }
        h_.lgd(QStringLiteral("Перемещено в History\\Import\\Tmp\\: %1").arg(moved));
    } else {
        int back = 0;
        for (const QString& n : QDir(tmp).entryList({QStringLiteral("*.xpo")}, QDir::Files)) {
            if (m - back <= 100)
                break;
            if (MoveFileByCopy(tmp + n, imp + n))
                ++back;
        }
        h_.lgd(QStringLiteral("Перемещено обратно в History\\Import\\: %1").arg(back));
    }
}

// Takes everything out of Import/Tmp/. A file that fails to move stays there and is counted by
// WaitingFiles, which leads to a further pass or ends the run.
void TGlobalImport::moveImported()
{
    const QString tmp = h_.HistoryDir + QStringLiteral("Import/Tmp/");
    const QString dl = h_.HistoryDir + QStringLiteral("Download/");
    QDir().mkpath(dl);
    for (const QString& n : QDir(tmp).entryList({QStringLiteral("*.xpo")}, QDir::Files))
        MoveFileByCopy(tmp + n, dl + n);
}

void TGlobalImport::Step()
{
    const QString main = QString::fromLatin1(MainTitle);
    switch (com) {
    case 1:
        // State 3 also returns here when the dialog fails, so the passes are then counted afresh
        // from the files still waiting.
        GSImportPassCount = GSImportPass = 0;
        if (WaitingFiles() == 0) {
            stop();
            return;
        }
        if (!a_.Available()) {
            h_.lgc(TrShown(QStringLiteral("GlobalServer не запущен: ")) + TrShown(a_.Unavailable()));
            stop();
            return;
        }
        // Escape is sent to whatever an earlier attempt left open: a message, then the import
        // dialog, then a message once more, as closing the dialog may uncover or raise one.
        if (a_.AppActivate(Gs))
            sendKey(QStringLiteral("{ESC}"));
        if (a_.AppActivate(ImportData))
            sendKey(QStringLiteral("{ESC}"));
        if (a_.AppActivate(Gs))
            sendKey(QStringLiteral("{ESC}"));
        // With the main window in front the import can begin. Otherwise the program is launched if
        // the host allows it and gives a path; missing callbacks yield an empty path and end the
        // run. After a launch com stays 1, so the next call looks for the window again.
        if (a_.AppActivate(main)) {
            com = 2;
        } else if (const QString exe
                   = h_.GlobalStart && h_.GlobalStart() && h_.GlobalServerExe ? h_.GlobalServerExe() : QString();
                   !exe.isEmpty()) {
            h_.lgd(QStringLiteral("GlobalServer: шаг 1 - запуск"));
            if (h_.StartedByImport)
                h_.StartedByImport();
            a_.Shell(exe);
            a_.AppActivate(Gs);
        } else {
            h_.lgc(TrShown(QStringLiteral("GlobalServer не запущен")));
            stop();
        }
        return;
    case 2: {
        h_.lgd(QStringLiteral("GlobalServer: шаг 2 - перемещение файлов для импорта"));
        // Done on the first pass only, so coming back from state 6 keeps the limit.
        if (GSImportPass == 0) {
            const int n = WaitingFiles();
            // Sets how many passes may run before the import is ended as looping. Up to 11 files
            // get one pass; 250 get 4, of which batches of 100, 100 and 50 need three and one is
            // spare. A count above 1 also turns on the progress messages.
            GSImportPassCount = n < 12 ? 1 : n / 100 + 2;
            if (GSImportPassCount > 1)
                h_.lgc(QStringLiteral("Импорт в GlobalServer..."));
        }
        ++GSImportPass;
        if (GSImportPassCount > 1)
            h_.lgc(
                QStringLiteral("Импорт в GlobalServer: проход %1 из %2...").arg(GSImportPass).arg(GSImportPassCount));
        // The files and the folder setting must be in place before the keys open the dialog.
        moveForImport();
        h_.lgd(QStringLiteral("GlobalServer: шаг 2 - нажатие клавиш для импорта"));
        if (a_.AppActivate(Gs))
            sendKey(QStringLiteral("{ESC}"));
        if (a_.AppActivate(main)) {
            if (h_.SetImportFolder)
                h_.SetImportFolder(h_.HistoryDir + QStringLiteral("Import/Tmp/"));
            // The sequence depends on the order of the other program's menu, so a change there
            // breaks it.
            for (const char* k : {"{F10}", "{DOWN}", "{DOWN}", "{DOWN}", "{ENTER}", "{ENTER}"})
                sendKey(QString::fromLatin1(k));
            TimerTick = 0;
            importEnterTick_ = 0;
            com = 3;
        }
        return;
    }
    case 3:
        ++TimerTick;
        // The first tick only waits and ticks 2 to 10 look for the dialog; the eleventh starts
        // over from state 1.
        if (TimerTick > 10) {
            importEnterTick_ = 0;
            com = 1;
            return;
        }
        if (TimerTick >= 2) {
            h_.lgd(QStringLiteral("GlobalServer: шаг 3 - импорт данных"));
            // "Import Data" may open late: it is tried on every pass up to the tenth.
            if (importEnterTick_ == 0 && a_.AppActivate(ImportData)) {
                sendKey(QStringLiteral("{ENTER}"));
                importEnterTick_ = TimerTick;
            }
            if (importEnterTick_ == 0)
                return;
            // the reading window is looked for on this and the next passes instead of pumping
            if (a_.WindowExists(Reading)) {
                com = 40;
                importEnterTick_ = 0;
                // From here on time is taken from the clock and not from ticks, since the timer's
                // interval changes between states.
                stepStart_ = h_.Now();
            } else if (TimerTick - importEnterTick_ >= 3) {
                h_.lgd(QStringLiteral("GlobalServer: шаг 3 - данные не найдены, перезапуск импорта"));
                importEnterTick_ = 0;
                com = 1;
            }
        }
        return;
    case 40:
        // Stays here while the symbols are being read, for five minutes at most; the window's
        // going away is the sign to continue.
        if (a_.WindowExists(Reading)) {
            if (h_.Now() - stepStart_ > 300 * Sec) {
                h_.lgd(TrShown(QStringLiteral("GlobalServer: шаг 4a - тайм-аут чтения символов")));
                stop();
            }
            return;
        }
        if (h_.SetTimerInterval)
            h_.SetTimerInterval(500);
        com = 41;
        h_.lgd(QStringLiteral("GlobalServer: шаг 4a - чтение доступных символов"));
        return;
    case 41:
        h_.lgd(QStringLiteral("GlobalServer: шаг 4b"));
        // The extra keys are sent only when the batch has more than one file; the three Enters
        // follow in both cases.
        if (count(QStringLiteral("Import/Tmp/")) > 1)
            for (const char* k : {"{TAB}", "{DOWN}", "{TAB}", "{DOWN}"})
                sendKey(QString::fromLatin1(k));
        for (int i = 0; i < 3; ++i)
            sendKey(QStringLiteral("{ENTER}"));
        TimerTick = 0;
        com = 5;
        return;
    case 5:
        ++TimerTick;
        // Either title will do: a short import may already show its closing message when this
        // looks, with the progress window gone.
        if (a_.WindowExists(Gs) || a_.WindowExists(Importing)) {
            com = 6;
            if (h_.SetTimerInterval)
                h_.SetTimerInterval(1000);
            // Zero makes the five-second gap in state 6 count as passed, so the first message is
            // answered at once.
            GSSendTime = 0;
            GSPressOk = false;
            stepStart_ = h_.Now();
            h_.lgd(QStringLiteral("GlobalServer: шаг 5 - импорт в GlobalServer"));
        } else if (TimerTick >= 61) {
            if (GSImportPassCount > 1)
                h_.lgc(QStringLiteral("Импорт в GlobalServer прерван. Сброс из-за таймаута."));
            h_.lgd(QStringLiteral("GlobalServer: шаг 5 - сброс из-за тайм-аута 60 с"));
            stop();
        }
        return;
    case 6: {
        const TDateTime now = h_.Now();
        // The import counts as done only when a message has been answered at least once and none
        // is left. Until then this state repeats, for an hour at most.
        if (a_.WindowExists(Gs) || !GSPressOk) {
            if (now - stepStart_ > 3600 * Sec) {
                h_.lgd(TrShown(QStringLiteral("GlobalServer: шаг 6 - тайм-аут импорта")));
                stop();
                return;
            }
            // Enter is repeated no sooner than five seconds after the last one, which gives the
            // message time to close.
            if (a_.WindowExists(Gs) && now - GSSendTime > 5 * Sec && a_.AppActivate(Gs)) {
                GSSendTime = now;
                GSPressOk = true;
                h_.lgd(QStringLiteral("GlobalServer: шаг 6 - нажатие \"OK\""));
                sendKey(QStringLiteral("{ENTER}"));
            }
            return;
        }
        h_.lgd(QStringLiteral("GlobalServer: шаг 6 - перемещение импортированных файлов"));
        moveImported();
        if (GSImportPassCount > 1)
            h_.lgc(QStringLiteral("Импорт в GlobalServer: проход %1 из %2 завершен.")
                       .arg(GSImportPass)
                       .arg(GSImportPassCount));
        if (WaitingFiles() > 0) {
            // Files still waiting after the last allowed pass would keep the import going round
            // for ever, so it is ended here.
            if (GSImportPass >= GSImportPassCount) {
                h_.lgd(QStringLiteral("GlobalServer: шаг 6 - зацикливание, принудительное завершение импорта"));
                stop();
            } else {
                h_.lgd(QStringLiteral("GlobalServer: шаг 6 - возврат к шагу 2, есть еще *.xpo файлы"));
                com = 2;
            }
            return;
        }
        // Has to come before stop, which sets the pass count to 0.
        if (GSImportPassCount > 1)
            h_.lgc(QStringLiteral("Импорт в GlobalServer завершен."));
        h_.lgd(QStringLiteral("GlobalServer: шаг 6 - импорт завершен."));
        stop();
        if (h_.GlobalMini && h_.GlobalMini() && a_.WindowExists(main))
            a_.Minimize(main);
        return;
    }
    default:
        // Reached when Step is called while idle, with com at 0; it only restores the usual timer
        // interval and resets the counters.
        stop();
        return;
    }
}
