/*
 * Opens the manual's HTML pages through an IUrlOpener. A request goes from ApplicationHelp to the
 * viewer held in the context, whose OnHelp lets PageFor find a file in the folders and hands it to
 * the opener. The bool returned means that the request was dealt with, not that a page opened: a
 * missing manual or a failed opener is shown to the user and still gives true.
 */
#include "shell/mn_HelpViewer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShellWindows.h"
#include "shell/mn_Lang.h"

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
    // The order of the folders is their priority in PageFor. Empty names are left out because QDir
    // would take them as the current directory; cleaning the paths first lets two spellings of one
    // folder count as a duplicate.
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
    // Any language number other than 1 gets the Russian pages.
    return lang == 1 ? QStringLiteral("mvhelp_en") : QStringLiteral("mvhelp_ru");
}

// The first folder that has index.html decides. For a context command with data 12 it gives that
// folder's 12.html, or its index.html when that page is missing; later folders are not searched
// for the page. An empty string means that no folder has a contents page.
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
        // The name only decides whether the request is ours; the pages opened depend on lang, not
        // on which of the two names is set.
        const QString file = HelpFile.toLower();
        if (!file.isEmpty() && file != QLatin1String("mvhelp_ru.chm") && file != QLatin1String("mvhelp_en.chm"))
            return false;
        if (command == THelpCommand::Quit)
            return true; // the pages live in the user's browser; nothing of ours to close
        const QString page = PageFor(command, data, lang);
        if (page.isEmpty()) {
            const QString where = folders_.isEmpty() ? FolderName(lang) : folders_.first() + '/' + FolderName(lang);
            if (!missingLogged_) {
                // Limits the log to one entry per viewer, while the message below appears each
                // time.
                missingLogged_ = true;
                AddMainLog(IvTranslateString(QStringLiteral("Не найден файл справки: ")) + where + '/'
                    + QLatin1String(kContentsPage));
            }
            // Every request says so: the user asked for the manual and sees why nothing opens.
            QStringList looked;
            for (const QString& folder : folders_)
                looked << folder + '/' + FolderName(lang) + '/' + QLatin1String(kContentsPage);
            // Without any folder the list would be empty, so the message names the bare relative
            // path.
            if (looked.isEmpty())
                looked << where + '/' + QLatin1String(kContentsPage);
            MessageDlg2(
                IvTranslateString(QStringLiteral("Руководство пользователя не найдено:")) + '\n' + looked.join('\n'),
                mtWarning, mbOKOnly, false);
            return true;
        }
        if (!opener_.OpenUrl(QUrl::fromLocalFile(page))) {
            if (!openLogged_) {
                openLogged_ = true;
                AddMainLog(IvTranslateString(QStringLiteral("Нет программы для просмотра справки: ")) + page);
            }
            MessageDlg2(IvTranslateString(QStringLiteral("Нет программы для просмотра страниц справки:")) + '\n' + page,
                mtWarning, mbOKOnly, false);
        }
    } catch (const std::exception& e) {
        // An exception is logged and the request still counts as handled.
        LogError(QStringLiteral("TMyHtmlHelpViewer.OnHelp: ") + whatText(e));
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
