#pragma once
// The program's message dialog as core code sees it: dialog types, button kinds, modal results,
// their captions in both interface languages, and IPrompt, the interface through which core
// code asks the user without including a widget header. The windows install the real dialog
// (gui/shell/mn_CreateMessageDialog2); tests install a scripted fake (tests/support/FakePrompt).
#include <QString>
#include <functional>

/// Dialog types; the numbers are stable.
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };
constexpr int MsgDlgTypeCount = 5;

/// Button kinds in their fixed display order; bit i of a button set is kind i.
enum TMsgDlgBtn : int {
    mbYes = 0,
    mbNo = 1,
    mbOK = 2,
    mbCancel = 3,
    mbAbort = 4,
    mbRetry = 5,
    mbIgnore = 6,
    mbAll = 7,
    mbNoToAll = 8,
    mbYesToAll = 9,
    mbHelp = 10,
    mbClose = 11
};
constexpr int MsgDlgBtnCount = 12;

/// A set of button kinds (bit i = kind i).
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgDlgBit(TMsgDlgBtn kind)
{
    return 1u << kind;
}
constexpr TMsgDlgButtons mbYesNo = MsgDlgBit(mbYes) | MsgDlgBit(mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | MsgDlgBit(mbCancel);
constexpr TMsgDlgButtons mbOKCancel = MsgDlgBit(mbOK) | MsgDlgBit(mbCancel);
constexpr TMsgDlgButtons mbOKOnly = MsgDlgBit(mbOK);
constexpr TMsgDlgButtons mbAbortRetryIgnore = MsgDlgBit(mbAbort) | MsgDlgBit(mbRetry) | MsgDlgBit(mbIgnore);

/// Modal results. 0 means no answer: the dialog could not be shown, or the Help button.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

/// Title of a dialog type in the interface language (0 Russian, 1 English); "" for the custom
/// type, whose title is the application's.
QString MsgDlgTypeCaption(TMsgDlgType type, int lang);
/// Caption of a button kind in the interface language (English captions carry "&" mnemonics).
QString MsgDlgButtonCaption(TMsgDlgBtn kind, int lang);
/// Object name of a button kind ("Yes", "NoToAll", ...).
QString MsgDlgButtonName(TMsgDlgBtn kind);
/// Modal result of a button kind (Help gives 0: it never closes the dialog).
int MsgDlgButtonResult(TMsgDlgBtn kind);
/// The button Enter presses: OK when requested, else Yes, else Retry; -1 for none.
int MsgDlgDefaultButton(TMsgDlgButtons buttons);
/// The button Esc presses: Cancel when requested, else No, else OK; -1 for none.
int MsgDlgCancelButton(TMsgDlgButtons buttons);
/// The program's name as its windows show it: the main window's caption begins with it, and a
/// message without a caption of its own bears it. The windowing system is never given it as the
/// application's display name (it would append it to every window's title).
QString ProgramTitle();
/// The title shown: the given caption when not empty, else the application title for the
/// custom type, else the type's caption.
QString MsgDlgTitle(TMsgDlgType type, const QString& caption, const QString& appTitle, int lang);

/// One question or message for the user.
struct TPromptRequest {
    QString Text;
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = mbOKOnly;
    /// Window title; empty gives the standard one.
    QString Caption;
    /// Help page of the Help button (0: the contents).
    int HelpContext = 0;
    /// Shown without waiting, the dialog is still modal to the whole program: nothing else takes
    /// the mouse or the keyboard until it is answered (a question that holds the program).
    bool Modal = false;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    /// Shows the message dialog and returns the modal result of the pressed button; 0 when the
    /// dialog could not be shown.
    virtual int Ask(const TPromptRequest& request) = 0;
    /// Shows the message dialog without waiting. onAnswer (may be empty) is called later with the
    /// modal result of the pressed button, or mrCancel when the window was closed otherwise.
    virtual void Show(const TPromptRequest& request, std::function<void(int)> onAnswer) = 0;
};

/// The program's message dialog through the installed IPrompt: modal returns the result, not
/// modal shows the dialog and returns 0. Without an installed prompt (no windows) the text goes
/// to the log and the result is 0, which callers treat as neither Yes nor No.
int MessageDlg2(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, bool modal = true,
    const QString& caption = QString(), int helpContext = 0);
/// Shows the dialog without waiting and hands the answer to onAnswer when the user gives it.
/// The rest of the program stays live meanwhile (a message that does not hold the program).
void MessageDlg2Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption,
    std::function<void(int)> onAnswer);
/// Like MessageDlg2Show, but the dialog is modal to the whole program and takes the keyboard: a
/// question or error the program waits on, asked without a nested loop.
void MessageDlg2Modal(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption,
    std::function<void(int)> onAnswer);
