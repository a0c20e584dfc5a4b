#include "shell/mn_HelpViewer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShellWindows.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {
const char* const kContentsPage = "index.html";

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

bool wantsContext(THelpCommand command)
{
    return command == THelpCommand::Context || command == THelpCommand::ContextPopup
        || command == THelpCommand::ContextMenu || command == THelpCommand::WindowHelp;
}
} // namespace

TMyHtmlHelpViewer::TMyHtmlHelpViewer(IUrlOpener& opener, QStringList folders)
    : opener_(opener)
{
    for (const QString& f : folders) {
        if (f.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(QDir(f).absolutePath());
        if (!folders_.contains(clean))
            folders_.append(clean);
    }
}

QString TMyHtmlHelpViewer::FolderName(int lang)
{
    return lang == 1 ? QStringLiteral("mvhelp_en") : QStringLiteral("mvhelp_ru");
}

QString TMyHtmlHelpViewer::PageFor(THelpCommand command, qint64 data, int lang) const
{
    const QString name = FolderName(lang);
    for (const QString& folder : folders_) {
        const QString dir = folder + '/' + name + '/';
        const QString contents = dir + QLatin1String(kContentsPage);
        if (!isFile(contents))
            continue;
        if (wantsContext(command) && data > 0) {
            const QString page = dir + QString::number(data) + QStringLiteral(".html");
            if (isFile(page))
                return page;
        }
        return contents;
    }
    return QString();
}

bool TMyHtmlHelpViewer::OnHelp(THelpCommand command, qint64 data, int lang)
{
    try {
        const QString file = HelpFile.toLower();
        if (!file.isEmpty() && file != QLatin1String("mvhelp_ru.chm") && file != QLatin1String("mvhelp_en.chm"))
            return false;
        if (command == THelpCommand::Quit)
            return true; // the pages live in the user's browser; nothing of ours to close
        const QString page = PageFor(command, data, lang);
        if (page.isEmpty()) {
            if (!missingLogged_) {
                missingLogged_ = true;
                const QString where = folders_.isEmpty() ? FolderName(lang) : folders_.first() + '/' + FolderName(lang);
                AddMainLog(QStringLiteral("Не найден файл справки: ") + where + '/' + QLatin1String(kContentsPage));
            }
            return true;
        }
        if (!opener_.OpenUrl(QUrl::fromLocalFile(page)) && !openLogged_) {
            openLogged_ = true;
            AddMainLog(QStringLiteral("Нет программы для просмотра справки: ") + page);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TMyHtmlHelpViewer.OnHelp: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

bool ApplicationHelp(THelpCommand command, qint64 data)
{
    if (!HasAppContext())
        return false;
    TAppContext& ctx = AppContext();
    TMyHtmlHelpViewer* viewer = ctx.Windows.Help.get();
    return viewer && viewer->OnHelp(command, data, ctx.ProgramLang);
}
