/*
 * Fills the current context's window slots with the Qt dialogs, progress windows, link opener and
 * help viewer, then installs the keyboard filter.
 */
#include "gui/shell/mn_ShellDialogs.h"

#include "gui/platform/mn_DesktopUrlOpener.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_TopDialog.h"
#include "model/mn_AppContext.h"
#include "shell/mn_HelpViewer.h"

#include <QCoreApplication>

void InstallShellDialogs(QWidget* owner)
{
    TShellWindows& w = AppContext().Windows;
    w.Prompt = std::make_unique<TDialogPrompt>(owner);
    w.SetProgressWindows(std::make_unique<TProgressWindows>());
    // The viewer is built on the opener, so on a repeated call the old viewer goes before its
    // opener is replaced.
    w.Help.reset();
    w.UrlOpener = std::make_unique<TDesktopUrlOpener>();
    w.Help = std::make_unique<TMyHtmlHelpViewer>(
        *w.UrlOpener, QStringList{QCoreApplication::applicationDirPath(), AppContext().WorkDir});
    InstallDialogKeyboard();
}
