#pragma once
// The program's help: HTML pages in the folders mvhelp_ru/ (Russian interface) and mvhelp_en/
// (English interface) beside the program, opened with the desktop's handler. The contents page
// of a folder is index.html; the page of a help context n is n.html, and a context without its
// own page opens the contents.
#include "platform/mn_UrlOpener.h"

#include <QString>
#include <QStringList>

/// What the help is asked for.
enum class THelpCommand { Contents, Context, ContextPopup, ContextMenu, Finder, WindowHelp, Quit };

class TMyHtmlHelpViewer {
public:
    /// folders: where mvhelp_ru/ and mvhelp_en/ are looked for, in order (the program's folder,
    /// then the work folder). The opener must outlive the viewer.
    TMyHtmlHelpViewer(IUrlOpener& opener, QStringList folders);

    /// The help file another component set for the application; empty or one of ours
    /// ("mvhelp_ru.chm", "mvhelp_en.chm") lets this viewer answer.
    QString HelpFile;

    /// Opens the page for the command in the language of the interface (0 Russian, 1 English).
    /// Returns false when the request is not ours (an outside help file is set). A missing help
    /// folder or a desktop without a handler is logged once per viewer and told to the user in a
    /// message that does not wait, in the interface language, at every request.
    bool OnHelp(THelpCommand command, qint64 data, int lang);

    /// The page that would be opened, or "" when the help folder has no contents page.
    QString PageFor(THelpCommand command, qint64 data, int lang) const;

    /// The help folder name of a language: "mvhelp_ru" or "mvhelp_en".
    static QString FolderName(int lang);

private:
    IUrlOpener& opener_;
    QStringList folders_;
    bool missingLogged_ = false;
    bool openLogged_ = false;
};

/// Asks the installed help viewer of the current context (the windows install it) for the
/// command in the current interface language; false when there is none or it is not ours.
bool ApplicationHelp(THelpCommand command, qint64 data = 0);
