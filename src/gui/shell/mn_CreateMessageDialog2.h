#pragma once
// The program's message dialog: a title by type, an optional icon, a word-wrapped plain text at
// most half the screen wide (scrolling when taller than the screen), and one button per
// requested kind in the fixed kind order, centred below the text. Enter presses the default
// button, Esc the cancel button; the captions follow the interface language at creation.
#include "gui/shell/mn_TopDialog.h"
#include "model/mn_Prompt.h"

#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

class TMessageForm : public TTopDialog {
    Q_OBJECT
public:
    /// Runs, for a dialog that is not modal, in place of closing it when a button (other than
    /// Help) is pressed; it gets the dialog and the button's modal result.
    using TClickHandler = std::function<void(TMessageForm* dialog, int modalResult)>;

    TMessageForm(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, TClickHandler onClick, bool modal,
        const QString& caption, QWidget* parent);
    /// A dialog freed before it was answered (its owner went first) answers mrCancel.
    ~TMessageForm() override;

    /// The button of a kind, or null when not requested.
    QPushButton* Button(TMsgDlgBtn kind) const;
    /// The buttons Enter and Esc press (null when none).
    QPushButton* DefaultButton() const;
    QPushButton* CancelButton() const;
    QLabel* MessageLabel() const { return message_; }
    /// The scroll area around the text when the text is taller than the screen allows, else null.
    QScrollArea* TextScroll() const { return scroll_; }
    /// The help page the Help button and F1 open (0: the contents; F1 then only with a Help button).
    int HelpContext = 0;

    /// Ends the dialog with the result: it is given once (Answered), then the dialog closes.
    void Finish(int modalResult);
    /// Places the dialog in the centre of its screen.
    void CenterOnScreen();

Q_SIGNALS:
    /// The dialog ended with the result (a button's, or mrCancel when closed otherwise).
    void Answered(int modalResult);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buttonClicked(TMsgDlgBtn kind);
    void build(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);

    TClickHandler onClick_;
    bool modal_;
    bool finished_ = false;
    QLabel* message_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* buttons_[MsgDlgBtnCount] = {};
    int defaultKind_ = -1;
    int cancelKind_ = -1;
};

/// Builds the message dialog (not shown). modal: the caller shows it with exec() and frees it;
/// not modal: it deletes itself when closed. caption: the title; empty gives the standard one.
TMessageForm* CreateMessageDialog2(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
    TMessageForm::TClickHandler onClick, bool modal, const QString& caption, QWidget* parent = nullptr);

/// IPrompt on the message dialog. Ask shows it modally (the program's one nested wait for an
/// answer); Show shows it without waiting and hands the answer on later.
class TDialogPrompt : public IPrompt {
public:
    /// owner: the window the dialogs belong to (the main window); may be null.
    explicit TDialogPrompt(QWidget* owner = nullptr);
    int Ask(const TPromptRequest& request) override;
    void Show(const TPromptRequest& request, std::function<void(int)> onAnswer) override;
    /// The window a question belongs to: the open window modal to the whole program, else the
    /// given owner.
    QWidget* Owner() const;

private:
    QPointer<QWidget> owner_;
};
