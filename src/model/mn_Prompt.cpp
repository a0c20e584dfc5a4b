/*
 * Asks the user questions through the installed prompt and supplies the captions, results and
 * default buttons of its dialog. The calls pack their arguments into one request; the waiting form
 * returns the pressed button's result, while the others hand it to a callback. With no prompt
 * installed the text is logged and the answer is mrNone. Caption lookups check their index first,
 * because enum values serve directly as positions in the tables.
 */
#include "model/mn_Prompt.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShellWindows.h"

#include <QTimer>
#include <exception>

namespace {
// One row per button kind. Result is what the dialog reports for that button, with mrNone for
// Help.
struct TButtonText {
    const char* Name;
    const char* Russian;
    const char* English;
    int Result;
};

// In kind order; the English captions are the platform's usual message-dialog texts.
constexpr TButtonText kButtons[MsgDlgBtnCount] = {
    {"Yes", "Да", "&Yes", mrYes},
    {"No", "Нет", "&No", mrNo},
    {"OK", "ОК", "OK", mrOk},
    {"Cancel", "Отмена", "Cancel", mrCancel},
    {"Abort", "Прервать", "&Abort", mrAbort},
    {"Retry", "Повтор", "&Retry", mrRetry},
    {"Ignore", "Пропустить", "&Ignore", mrIgnore},
    {"All", "Все", "&All", mrAll},
    {"NoToAll", "Нет для всех", "N&o to All", mrNoToAll},
    {"YesToAll", "Да для всех", "Yes to &All", mrYesToAll},
    {"Help", "Помощь", "&Help", mrNone},
    {"Close", "Закрыть", "&Close", mrClose},
};

// Indexed by TMsgDlgType, so the order must follow the enum in both language arrays.
constexpr const char* kTypeRussian[MsgDlgTypeCount] = {"Внимание", "Ошибка", "Информация", "Подтверждение", ""};
constexpr const char* kTypeEnglish[MsgDlgTypeCount] = {"Warning", "Error", "Information", "Confirm", ""};

bool validKind(int kind)
{
    return kind >= 0 && kind < MsgDlgBtnCount;
}

// The order given is the order of preference, not the display order. It returns a kind, not a
// modal result, and since kind 0 is mbYes, "none" has to be -1.
int firstRequested(TMsgDlgButtons buttons, std::initializer_list<TMsgDlgBtn> order)
{
    for (TMsgDlgBtn kind : order) {
        if (buttons & MsgDlgBit(kind))
            return kind;
    }
    return -1;
}

TPromptRequest makeRequest(
    const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption, int helpContext)
{
    TPromptRequest r;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons;
    r.Caption = caption;
    r.HelpContext = helpContext;
    return r;
}

void logUnasked(const TPromptRequest& r)
{
    AddMainLog(QStringLiteral("MessageDlg2: ") + r.Text, true, false);
}
} // namespace

QString MsgDlgTypeCaption(TMsgDlgType type, int lang)
{
    if (type < 0 || type >= MsgDlgTypeCount)
        return QString();
    // Any language other than 1 gets the Russian text. The literals hold Cyrillic, hence fromUtf8.
    return QString::fromUtf8(lang == 1 ? kTypeEnglish[type] : kTypeRussian[type]);
}

QString MsgDlgButtonCaption(TMsgDlgBtn kind, int lang)
{
    if (!validKind(kind))
        return QString();
    return QString::fromUtf8(lang == 1 ? kButtons[kind].English : kButtons[kind].Russian);
}

QString MsgDlgButtonName(TMsgDlgBtn kind)
{
    return validKind(kind) ? QString::fromLatin1(kButtons[kind].Name) : QString();
}

int MsgDlgButtonResult(TMsgDlgBtn kind)
{
    return validKind(kind) ? kButtons[kind].Result : mrNone;
}

int MsgDlgDefaultButton(TMsgDlgButtons buttons)
{
    // For mbYesNoCancel (bits 0, 1 and 3) OK is absent, so Yes, kind 0, is chosen; for
    // mbAbortRetryIgnore the search reaches Retry, kind 5.
    return firstRequested(buttons, {mbOK, mbYes, mbRetry});
}

int MsgDlgCancelButton(TMsgDlgButtons buttons)
{
    // mbYesNoCancel gives Cancel, mbYesNo gives No, and a lone OK button serves Esc as well as
    // Enter. mbAbortRetryIgnore has none of the three and gives -1.
    return firstRequested(buttons, {mbCancel, mbNo, mbOK});
}

QString ProgramTitle()
{
    return QStringLiteral("Dunmeade Marrowind");
}

QString MsgDlgTitle(TMsgDlgType type, const QString& caption, const QString& appTitle, int lang)
{
    if (!caption.isEmpty())
        return caption;
    if (type == mtCustom)
        return appTitle;
    return MsgDlgTypeCaption(type, lang);
}

int MessageDlg2(
    const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, bool modal, const QString& caption, int helpContext)
{
    try {
        const TPromptRequest r = makeRequest(text, type, buttons, caption, helpContext);
        IPrompt* prompt = AppContext().Windows.Prompt.get();
        if (!prompt) {
            logUnasked(r);
            return mrNone;
        }
        if (!modal) {
            // The empty callback means that the user's answer is dropped; a caller who needs it
            // without waiting uses MessageDlg2Show or MessageDlg2Modal.
            prompt->Show(r, {});
            return mrNone;
        }
        // Waiting comes from Ask itself; the request's Modal flag stays false on this path.
        return prompt->Ask(r);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + whatText(e));
    }
    return mrNone;
}

namespace {
void showRequest(const TPromptRequest& r, std::function<void(int)> onAnswer)
{
    try {
        IPrompt* prompt = AppContext().Windows.Prompt.get();
        if (!prompt) {
            // No windows: the answer is "none", given after the caller has returned.
            logUnasked(r);
            // The lambda copies onAnswer because the parameter is gone by the time the timer
            // fires. Deferring the call gives callers the same order as with a real dialog: the
            // answer never arrives while they are still setting up. The timer needs a running
            // event loop. An empty callback is skipped, since calling one would throw.
            if (onAnswer)
                QTimer::singleShot(0, [onAnswer] { onAnswer(mrNone); });
            return;
        }
        prompt->Show(r, std::move(onAnswer));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + whatText(e));
    }
}
} // namespace

void MessageDlg2Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption,
    std::function<void(int)> onAnswer)
{
    showRequest(makeRequest(text, type, buttons, caption, 0), std::move(onAnswer));
}

void MessageDlg2Modal(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption,
    std::function<void(int)> onAnswer)
{
    TPromptRequest r = makeRequest(text, type, buttons, caption, 0);
    // This flag is the sole difference from MessageDlg2Show; neither call waits for the answer.
    r.Modal = true;
    showRequest(r, std::move(onAnswer));
}
