// Program entry: arguments, the application object, the work folder, the main window.
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "shell/mn_AppContext.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
QString workFolderFromArguments(const QStringList& args)
{
    for (const QString& a : args.mid(1)) {
        if (a.startsWith("/W:", Qt::CaseInsensitive) && a.size() > 3)
            return QDir(a.mid(3)).absolutePath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Marrowind";
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Marrowind");
    const QString workDir = workFolderFromArguments(QApplication::arguments());
    QDir().mkpath(workDir);
    TAppContext context(workDir);
    TfrmMain window;
    InstallShellDialogs(&window);
    window.show();
    return QApplication::exec();
}
