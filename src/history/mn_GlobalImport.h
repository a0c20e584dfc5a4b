#pragma once
// The import of XPO files into GlobalServer: a step machine that the history download service
// runs one step per timer pass. It moves batches of at most 100 files from History/Import/ to
// History/Import/Tmp/, drives GlobalServer's "Import Data" window with keystrokes through the
// desktop-automation layer and moves imported files to History/Download/. Where no automation
// is available (Linux) it ends at once with "GlobalServer не запущен" and the files stay for a
// machine that has GlobalServer. Waits are passes of the service timer, bounded by wall-clock
// time-outs; one process-wide lock keeps two imports from driving GlobalServer at once.
#include "model/mn_DateTime.h"

#include <QString>
#include <functional>

class IDesktopAutomation;

class TGlobalImport {
public:
    /// folders: History/ of the work folder (with a trailing separator).
    struct THost {
        std::function<void(const QString&)> lgd; ///< debug line
        std::function<void(const QString&)> lgc; ///< status and log
        std::function<void(int ms)> SetTimerInterval;
        std::function<TDateTime()> Now; ///< local wall time
        std::function<void(const QString& folder)> SetImportFolder; ///< GlobalServer's DefaultDirectory
        QString HistoryDir;
        /// Minimise GlobalServer after an import (the service's setting, read when it ends).
        std::function<bool()> GlobalMini;
        /// GlobalServer may be started, and the path of its program (read when a step needs them).
        std::function<bool()> GlobalStart;
        std::function<QString()> GlobalServerExe;
        /// Tells the GlobalServer watchdog that the import started GlobalServer.
        std::function<void()> StartedByImport;
    };
    TGlobalImport(THost host, IDesktopAutomation& automation);
    ~TGlobalImport();

    /// Starts an import (cmdImportClick); false when there is nothing to import or one runs.
    bool Start();
    /// One step (a service timer pass) while com is not 0.
    void Step();
    /// Back to idle with the pass counters cleared (the download service's start).
    void Reset();
    int com = 0;
    int TimerTick = 0;
    TDateTime GSSendTime = 0;
    bool GSPressOk = false;
    int GSImportPassCount = 0, GSImportPass = 0;
    /// XPO files waiting (History/Import/ and History/Import/Tmp/).
    int WaitingFiles() const;

    static const char* const MainTitle;

private:
    void stop();
    bool sendKey(const QString& k);
    int count(const QString& sub) const;
    void moveForImport();
    void moveImported();
    THost h_;
    IDesktopAutomation& a_;
    TDateTime stepStart_ = 0;
    /// Step 3: the pass at which Enter went to "Import Data" (0 while it has not been reached).
    int importEnterTick_ = 0;
    bool locked_ = false;
};
