#pragma once
// What the program relies on of GlobalServer, MetaStock's data server and the Signal software
// (outside programs), and the feeds' process-wide values.
//
// TFeedsContext belongs to the current application context (a child of its service framework
// object), so each test starts from defaults. It holds the registry and the folder of the other
// programs' INI files that the set-up rewrites, the desktop automation that drives GlobalServer,
// the GlobalServer watchdog state shared with the history import, and the one Portal Server.
//
// For the history import of GlobalServer files: GlobalServerInstalled / GlobalServerExePath
// find the installation, GlobalImportDirectory reads its import folder, Feeds().Global is the
// watchdog state and Feeds().Desktop() presses the keys.
#include "model/mn_DateTime.h"
#include "platform/pl_DesktopAutomation.h"
#include "platform/pl_Registry.h"
#include "services/sr_HistoryLinks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TService;
class TIniFile;

namespace GlobalServerRef {
/// Current user: GlobalServer's installation folder ("RootDirectory").
inline const QString CommonKey = QStringLiteral("Software\\Omega Research\\Common");
inline const QString RootDirectoryValue = QStringLiteral("RootDirectory");
/// Below the installation folder: the program that starts GlobalServer.
inline const QString ServerExe = QStringLiteral("Program\\Server.exe");
/// Current user: where GlobalServer and MetaStock's data server find their Signal data server.
inline const QString SubServerKey = QStringLiteral("Software\\Omega Research\\Server\\DBC SubServer.Signal");
inline const QString OnlineSubServerKey
    = QStringLiteral("Software\\Omega Research\\Server\\DBC Online SubServer.DBC Online");
inline const QString ConnectionTypeValue = QStringLiteral("CONNECTION_TYPE");
inline const QString HostAddressValue = QStringLiteral("HOST_ADDRESS");
/// Local machine: the App Paths entry of the Signal software.
inline const QString WinSigAppPathsKey
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\winsig.exe");
/// Current user: the remote data server last chosen for GlobalServer.
inline const QString GsConfigKey = QStringLiteral("Software\\Dunmeade\\Marrowind\\GsConfig");
/// Current user: GlobalServer's import folder ("DefaultDirectory").
inline const QString ImportExportKey = QStringLiteral("Software\\Omega Research\\Server\\ImportExport");
inline const QString DefaultDirectoryValue = QStringLiteral("DefaultDirectory");
/// The Signal software's INI files, opened by bare name.
inline const QString WinRosIni = QStringLiteral("winros.ini");
inline const QString ReaderIni = QStringLiteral("reader.ini");
/// GlobalServer's windows.
inline const QString MainWindow = QStringLiteral("GlobalServer - Desktop Edition by Omega Research");
inline const QString DialogWindow = QStringLiteral("GlobalServer");
inline const QString ReadingSymbolsWindow = QStringLiteral("Reading available symbols");
inline const QString ImportingWindow = QStringLiteral("Importing GlobalServer format");
/// Logon names.
inline const QString OmegaServerName = QStringLiteral("Omega Server");
} // namespace GlobalServerRef

/// The GlobalServer watchdog state, shared by the Portal Server, its workers, the GlobalServer
/// Portal Client and the history import.
struct TGlobalWatch {
    /// A GlobalServer Portal Client exists and GlobalServer is installed.
    bool GlobalClientExists = false;
    /// A GlobalServer connection is logged on.
    bool GlobalServerConnected = false;
    /// Full path of GlobalServer's Program/Server.exe.
    QString GlobalServerExe;
    /// Bring GlobalServer on line by menu keys when it is not connected.
    bool GlobalOnLine = false;
    /// Start GlobalServer when its window is missing.
    bool GlobalStart = false;
    /// Seconds before a reconnection attempt (at least 5).
    int GlobalWait = 10;
    /// TickCounter of the last action, or a later value to delay the next.
    int64_t GlobalActionTick = 0;
    /// 0 normal, 1..3 the actions that follow a start.
    int GlobalStartState = 0;
};

class TFeedsContext : public QObject {
    Q_OBJECT
public:
    explicit TFeedsContext(QObject* parent);
    ~TFeedsContext() override;

    /// The registry (the work folder's Registry.ini unless replaced).
    IRegistry& Registry();
    void SetRegistry(std::unique_ptr<IRegistry> registry);
    /// Folder of the other programs' INI files (work folder's "windows/" unless set).
    QString IniFolder;
    /// Desktop automation (the null one unless replaced).
    IDesktopAutomation& Desktop();
    void SetDesktop(std::unique_ptr<IDesktopAutomation> desktop);

    TGlobalWatch Global;
    /// The Portal Server while it exists.
    QPointer<TService> PortalServer;
    /// Set by a worker just before it creates a Portal Client for a MetaStock data server.
    bool NewClientMetaStock = false;
    /// The set-up found no outside program to point at this one (said once).
    bool NothingToChangeSaid = false;
    /// The history download service while it exists (not owned; registered by it through
    /// HistoryLinks().AttachXpo).
    IXpoHistory* XpoHistory = nullptr;
    /// Shown texts in the interface language (identity unless the windows install one).
    std::function<QString(const QString&)> Translate;
    /// Shows the settings window of a Portal Client that a logon has just created (installed by
    /// the windows; without it nothing is shown).
    std::function<void(TService& client)> ShowNewPortalClient;
    /// Opens the manual at a help topic (installed by the windows; without it nothing opens).
    std::function<void(int helpContext)> OpenHelp;

private:
    std::unique_ptr<IRegistry> registry_;
    std::unique_ptr<IDesktopAutomation> desktop_;
};

/// The feeds' values of the current application context (made on first use).
TFeedsContext& Feeds();
/// A shown text in the interface language.
QString FeedsTr(const QString& russian);
/// Shows a message without waiting (the program's message dialog while windows are installed),
/// and writes it to the log otherwise.
void FeedsMessage(const QString& text, int dlgType, const QString& caption, int helpContext = 0);

/// GlobalServer's Program/Server.exe as a path of this system, empty when GlobalServer is not
/// installed (no "RootDirectory", or the file is missing).
QString GlobalServerExePath();
bool GlobalServerInstalled();
/// GlobalServer's import folder as a path of this system, empty when not set.
QString GlobalImportDirectory();
/// Sets GlobalServer's import folder (its "Import Data" window opens there); false when the
/// registry refused the write.
bool SetGlobalImportDirectory(const QString& folder);
/// A registry string value, empty when missing.
QString RegString(TRegRoot root, const QString& key, const QString& name);
