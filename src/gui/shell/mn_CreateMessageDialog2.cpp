#include "gui/shell/mn_CreateMessageDialog2.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_Lang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <exception>

namespace {
constexpr int kIconSize = 32;
// Room left for the window frame and title when the dialog must fit the screen's height.
constexpr int kFrameAllowance = 64;

int mulDiv(int a, int b, int c)
{
    return c == 0 ? 0 : static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

QStyle::StandardPixmap iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_CustomBase;
    }
}

QRect screenArea(const QWidget* w)
{
    QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}
} // namespace

TMessageForm::TMessageForm(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, TClickHandler onClick,
    bool modal, const QString& caption, QWidget* parent)
    : TTopDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::WindowStaysOnTopHint)
    , onClick_(std::move(onClick))
    , modal_(modal)
{
    setObjectName(QStringLiteral("MessageForm"));
    setFont(QApplication::font("QMessageBox"));
    setModal(modal);
    if (!modal)
        setAttribute(Qt::WA_DeleteOnClose);
    const int lang = HasAppContext() ? AppContext().ProgramLang : 0;
    // Every text a message dialog shows reaches the user here: it is shown in the interface
    // language (a text without an entry, or one already translated, stays as it is; a composed
    // text comes with its fixed parts translated by its caller).
    setWindowTitle(MsgDlgTitle(type, IvTranslateString(caption), ProgramTitle(), lang));
    build(IvTranslateString(text), type, buttons & ((1u << MsgDlgBtnCount) - 1));
}

void TMessageForm::keyPressEvent(QKeyEvent* event)
{
    // F1 asks for the dialog's help page as the Help button does; a message without a page of its
    // own and without a Help button has no help.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (HelpContext > 0 || Button(mbHelp))
            buttonClicked(mbHelp);
        event->accept();
        return;
    }
    TTopDialog::keyPressEvent(event);
}

TMessageForm::~TMessageForm()
{
    if (!finished_) {
        finished_ = true;
        Q_EMIT Answered(mrCancel);
    }
}

void TMessageForm::build(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    const int lang = HasAppContext() ? AppContext().ProgramLang : 0;
    const QFontMetrics fm(font());
    const int avgWidth = std::max(
        1, fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    const int textHeight = std::max(1, fm.height());
    const int hMargin = mulDiv(8, avgWidth, 4);
    const int vMargin = mulDiv(8, textHeight, 8);
    const int hSpacing = mulDiv(10, avgWidth, 4);
    const int vSpacing = mulDiv(10, textHeight, 8);
    const int buttonHeight = mulDiv(14, textHeight, 8);
    const int buttonSpacing = mulDiv(4, avgWidth, 4);
    int buttonWidth = mulDiv(50, avgWidth, 4);

    int count = 0;
    for (int kind = 0; kind < MsgDlgBtnCount; ++kind) {
        if (!(buttons & (1u << kind)))
            continue;
        ++count;
        const QString c = MsgDlgButtonCaption(TMsgDlgBtn(kind), lang);
        QString shown = c;
        shown.remove(QLatin1Char('&'));
        buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(shown) + 8);
    }

    // The text: word-wrapped, at most half the screen wide, plain text only.
    const QRect screen = screenArea(this);
    const int maxTextWidth = std::max(100, screen.width() / 2);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("Message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setText(text);
    const QRect measured = fm.boundingRect(QRect(0, 0, maxTextWidth, 0), Qt::TextWordWrap | Qt::AlignLeft, text);
    // A word longer than the line keeps its full width and scrolls sideways.
    const bool tooWide = measured.width() > maxTextWidth;
    const int labelWidth = tooWide ? measured.width() + 2 : std::clamp(measured.width() + 2, 1, maxTextWidth);
    const int labelHeight = std::max(textHeight, message_->heightForWidth(labelWidth));
    message_->resize(labelWidth, labelHeight);

    const bool hasIcon = iconOf(type) != QStyle::SP_CustomBase;
    const int iconRoom = hasIcon ? kIconSize + hSpacing : 0;
    const int buttonsWidth = count * buttonWidth + std::max(0, count - 1) * buttonSpacing;
    const int maxTextHeight
        = std::max(textHeight, screen.height() - kFrameAllowance - 2 * vMargin - vSpacing - buttonHeight);

    int textWidth = labelWidth;
    int textAreaHeight = labelHeight;
    if (labelHeight > maxTextHeight || tooWide) {
        // Taller or wider than the screen allows: the text scrolls.
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("MessageScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidget(message_);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        textWidth = std::min(labelWidth, maxTextWidth) + (labelHeight > maxTextHeight ? bar : 0);
        textAreaHeight = std::min(labelHeight, maxTextHeight) + (tooWide ? bar : 0);
    } else {
        message_->setParent(this);
    }
    const int contentWidth = textWidth + iconRoom;
    const int contentHeight = hasIcon ? std::max(kIconSize, textAreaHeight) : textAreaHeight;

    const int clientWidth = std::max(contentWidth, buttonsWidth) + 2 * hMargin;
    const int clientHeight = contentHeight + vSpacing + buttonHeight + 2 * vMargin;
    setFixedSize(clientWidth, clientHeight);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (hasIcon) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(style()->standardIcon(iconOf(type)).pixmap(kIconSize, kIconSize));
        const int x = rtl ? clientWidth - hMargin - kIconSize : hMargin;
        image->setGeometry(x, vMargin, kIconSize, kIconSize);
    }
    QWidget* textWidget = scroll_ ? static_cast<QWidget*>(scroll_) : message_;
    const int textX = rtl ? clientWidth - hMargin - iconRoom - textWidth : hMargin + iconRoom;
    textWidget->setGeometry(textX, vMargin, textWidth, textAreaHeight);

    int x = (clientWidth - buttonsWidth) / 2;
    const int y = vMargin + contentHeight + vSpacing;
    defaultKind_ = MsgDlgDefaultButton(buttons);
    cancelKind_ = MsgDlgCancelButton(buttons);
    for (int kind = 0; kind < MsgDlgBtnCount; ++kind) {
        if (!(buttons & (1u << kind)))
            continue;
        auto* b = new QPushButton(MsgDlgButtonCaption(TMsgDlgBtn(kind), lang), this);
        b->setObjectName(MsgDlgButtonName(TMsgDlgBtn(kind)));
        b->setGeometry(x, y, buttonWidth, buttonHeight);
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, kind] { buttonClicked(TMsgDlgBtn(kind)); });
        buttons_[kind] = b;
        x += buttonWidth + buttonSpacing;
    }
    if (QPushButton* d = DefaultButton()) {
        d->setDefault(true);
        d->setFocus();
    }
}

QPushButton* TMessageForm::Button(TMsgDlgBtn kind) const
{
    return kind >= 0 && kind < MsgDlgBtnCount ? buttons_[kind] : nullptr;
}

QPushButton* TMessageForm::DefaultButton() const
{
    return defaultKind_ < 0 ? nullptr : buttons_[defaultKind_];
}

QPushButton* TMessageForm::CancelButton() const
{
    return cancelKind_ < 0 ? nullptr : buttons_[cancelKind_];
}

void TMessageForm::buttonClicked(TMsgDlgBtn kind)
{
    try {
        if (kind == mbHelp) {
            ApplicationHelp(HelpContext > 0 ? THelpCommand::Context : THelpCommand::Contents, HelpContext);
            return;
        }
        const int result = MsgDlgButtonResult(kind);
        if (!modal_ && onClick_) {
            onClick_(this, result);
            return;
        }
        Finish(result);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TMessageForm.ButtonClick: ") + whatText(e));
    }
}

void TMessageForm::Finish(int modalResult)
{
    if (finished_)
        return;
    finished_ = true;
    setResult(modalResult);
    Q_EMIT Answered(modalResult);
    close();
}

void TMessageForm::reject()
{
    // Esc presses the cancel button; without one it does nothing.
    if (QPushButton* b = CancelButton())
        b->click();
}

void TMessageForm::closeEvent(QCloseEvent* event)
{
    if (!finished_) {
        finished_ = true;
        setResult(mrCancel);
        Q_EMIT Answered(mrCancel);
    }
    event->accept();
}

void TMessageForm::CenterOnScreen()
{
    const QRect screen = screenArea(this);
    move(screen.center() - QPoint(width() / 2, height() / 2));
}

TMessageForm* CreateMessageDialog2(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
    TMessageForm::TClickHandler onClick, bool modal, const QString& caption, QWidget* parent)
{
    return new TMessageForm(text, type, buttons, std::move(onClick), modal, caption, parent);
}

TDialogPrompt::TDialogPrompt(QWidget* owner)
    : owner_(owner)
{
}

QWidget* TDialogPrompt::Owner() const
{
    // While a window modal to the whole program is open nothing else can ask: the question comes
    // from that window and belongs to it (owned by the main window it would be blocked by the
    // modal one). A window modal only to the main window blocks nothing else.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->windowModality() == Qt::ApplicationModal)
        return modal;
    return owner_;
}

int TDialogPrompt::Ask(const TPromptRequest& request)
{
    try {
        QPointer<TMessageForm> dialog
            = CreateMessageDialog2(request.Text, request.Type, request.Buttons, {}, true, request.Caption, Owner());
        dialog->HelpContext = request.HelpContext;
        dialog->CenterOnScreen();
        const int result = dialog->exec();
        delete dialog.data();
        return result;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + whatText(e));
    }
    return mrNone;
}

void TDialogPrompt::Show(const TPromptRequest& request, std::function<void(int)> onAnswer)
{
    try {
        QWidget* owner = Owner();
        TMessageForm* dialog
            = CreateMessageDialog2(request.Text, request.Type, request.Buttons, {}, false, request.Caption, owner);
        dialog->HelpContext = request.HelpContext;
        // A modal window waits for the answer to its question (one question at a time), without
        // a nested loop: the answer comes through onAnswer. A question the program waits on holds
        // the whole program until it is answered.
        const bool ownerModal = owner && owner != owner_ && owner->isModal();
        if (ownerModal)
            dialog->setWindowModality(Qt::WindowModal);
        else if (request.Modal)
            dialog->setWindowModality(Qt::ApplicationModal);
        if (onAnswer)
            QObject::connect(dialog, &TMessageForm::Answered, dialog, [onAnswer](int result) { onAnswer(result); });
        dialog->CenterOnScreen();
        dialog->show();
        if (ownerModal || request.Modal) {
            // The question has the keyboard: Enter and Esc answer it, not the window behind.
            dialog->raise();
            dialog->activateWindow();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + whatText(e));
    }
}
