#pragma once
// What core code reaches of the program's windows: the message dialog (IPrompt), the progress
// windows, the help viewer and the windows kept above the main window. The windows install the
// real implementations at start; a fresh context (a test, a run without windows) has no prompt,
// silent progress windows and no help.
#include "model/mn_PartPtr.h"
#include "model/mn_Progress.h"
#include "model/mn_Prompt.h"
#include "model/mn_TopForms.h"
#include "platform/mn_UrlOpener.h"

#include <memory>

class TMyHtmlHelpViewer;

class TShellWindows {
public:
    TShellWindows();
    ~TShellWindows();
    /// Frees the installed windows, prompt and help (the context does this first when it ends).
    void Clear();
    TShellWindows(const TShellWindows&) = delete;
    TShellWindows& operator=(const TShellWindows&) = delete;

    /// The message dialog; null when no windows are installed.
    std::unique_ptr<IPrompt> Prompt;
    /// The progress windows (silent ones unless windows are installed).
    IProgressWindows& ProgressWindows() { return progress_ ? *progress_ : silent_; }
    void SetProgressWindows(std::unique_ptr<IProgressWindows> windows) { progress_ = std::move(windows); }
    /// Opens documents with the desktop's handler (the help viewer uses it); may be null.
    std::unique_ptr<IUrlOpener> UrlOpener;
    /// The application's help handler (shell/mn_HelpViewer.h); may be null. Declared after
    /// UrlOpener, which it uses.
    TPartPtr<TMyHtmlHelpViewer> Help;
    /// Windows kept above the main window.
    TTopFormList TopFormList;
    /// Set by the plain progress window's cancel button; read and cleared by the jobs it shows.
    bool ProgressCancelled = false;

private:
    TSilentProgressWindows silent_;
    std::unique_ptr<IProgressWindows> progress_;
};
