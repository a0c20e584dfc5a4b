/*
 * Shows a job's progress and passes the user's cancel back as a flag that the job has to poll. The
 * job drives the window through IProgressView, while the cancel button, the close box and Escape
 * all end in the virtual cmdCancelClick, which sets the flag and hides the window.
 * TProgressWindows hands out one reusable plain window or a new window per call. They share one
 * position object, which is rewritten when a window hides and read when one is shown at the user's
 * place.
 */
#include "gui/shell/mn_ProgressForm.h"

#include "gui/shell/mn_Desktop.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "shell/mn_Lang.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kDesktopMargin = 60;
} // namespace

// A null userPos gives the window a position of its own at (10, 10), so userPos_ can be
// dereferenced without a check.
TfrmProgress::TfrmProgress(std::shared_ptr<QPoint> userPos, QWidget* parent)
    : TTopDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
    , userPos_(userPos ? std::move(userPos) : std::make_shared<QPoint>(10, 10))
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Подождите"));
    setFixedSize(300, 104);
    Mes = new QLabel(QStringLiteral("Инициализация"), this);
    Mes->setObjectName(QStringLiteral("Mes"));
    Mes->setAlignment(Qt::AlignCenter);
    Mes->setTextFormat(Qt::PlainText);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setTextVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Keeps Enter from pressing the cancel button, as it would with a dialog's auto-default
    // button.
    cmdCancel->setAutoDefault(false);
    // The call is virtual, so a TProgressFrm sets its own flag here and not the shared one.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Mes);
    layout->addWidget(Progress);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cmdCancel);
    row->addStretch();
    layout->addLayout(row);
    PrepareWindow(this);
}

void TfrmProgress::SetCaption(const QString& caption)
{
    // the title goes through the dictionary as every dialog's title does (TTopDialog)
    setWindowTitle(caption);
}

void TfrmProgress::SetText(const QString& text)
{
    // The text in the interface language; a composed text comes with its fixed parts translated.
    Mes->setText(IvTranslateString(text));
}

void TfrmProgress::SetRange(int min, int max)
{
    // A maximum below the minimum is raised to it, so (5, 3) becomes 5..5. SetPosition needs this
    // order, as std::clamp requires its low bound not to exceed the high one.
    Progress->setRange(min, std::max(min, max));
}

void TfrmProgress::SetPosition(int position)
{
    // QProgressBar ignores a value outside its range, so position 12 in a range of 0..10 is set as
    // 10 instead of leaving the bar where it was.
    Progress->setValue(std::clamp(position, Progress->minimum(), Progress->maximum()));
}

int TfrmProgress::Position() const
{
    // A bar that has had no value yet reports one below its minimum, such as -1 for 0..100;
    // callers get 0 then.
    return Progress->value() < Progress->minimum() ? Progress->minimum() : Progress->value();
}

void TfrmProgress::SetCancelVisible(bool visible)
{
    cmdCancel->setVisible(visible);
}

void TfrmProgress::SetCancelEnabled(bool enabled)
{
    cmdCancel->setEnabled(enabled);
}

bool TfrmProgress::CancelByUser() const
{
    // The flag lives in the shared context and this class does not clear it. Without a context
    // nothing counts as cancelled.
    return HasAppContext() && AppContext().Windows.ProgressCancelled;
}

void TfrmProgress::ShowAt(TProgressPlace place)
{
    if (place == TProgressPlace::ScreenCenter) {
        QScreen* s = QGuiApplication::primaryScreen();
        if (s)
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    } else {
        move(*userPos_);
        // The remembered place may lie outside the present desktop.
        KeepOnDesktop();
    }
    show();
    raise();
}

void TfrmProgress::KeepOnDesktop()
{
    ::KeepOnDesktop(*this, kDesktopMargin);
}

void TfrmProgress::Close()
{
    // Must not call close(): that would go through closeEvent, which refuses the close and may
    // count it as a cancel.
    hide();
}

void TfrmProgress::Lg(const QString& text)
{
    ProgressLg(*this, text);
}

void TfrmProgress::cmdCancelClick()
{
    if (HasAppContext())
        AppContext().Windows.ProgressCancelled = true;
    hide();
}

void TfrmProgress::closeEvent(QCloseEvent* event)
{
    // Only the user closes the window this way (the program hides it with Close): the close box
    // means cancel when cancelling is offered; otherwise the window stays, as its job goes on.
    event->ignore();
    if (cmdCancel->isVisibleTo(this) && cmdCancel->isEnabled())
        cmdCancelClick();
}

void TfrmProgress::reject()
{
    // Escape arrives here. QDialog's own reject would hide the window without setting the flag,
    // and the job would run on unseen.
    if (cmdCancel->isVisibleTo(this) && cmdCancel->isEnabled())
        cmdCancelClick();
}

void TfrmProgress::hideEvent(QHideEvent* event)
{
    // The position is corrected before it is stored, so the next window starts from a visible
    // place. This also runs for a window that was shown at the screen centre.
    KeepOnDesktop();
    *userPos_ = pos();
    TTopDialog::hideEvent(event);
}

TProgressFrm::TProgressFrm(std::shared_ptr<QPoint> userPos, QWidget* parent)
    : TfrmProgress(std::move(userPos), parent)
{
    setObjectName(QStringLiteral("ProgressFrm"));
}

void TProgressFrm::cmdCancelClick()
{
    // A flag per window, so cancelling this job leaves the plain window's flag untouched.
    cancelByUser_ = true;
    hide();
}

TProgressWindows::TProgressWindows() = default;
TProgressWindows::~TProgressWindows() = default;

std::unique_ptr<IProgressView> TProgressWindows::CreateProgress()
{
    // The caller owns the window; it shares userPos_, so it opens where the last one was hidden.
    return std::make_unique<TProgressFrm>(userPos_);
}

IProgressView& TProgressWindows::PlainProgress()
{
    return Plain();
}

TfrmProgress& TProgressWindows::Plain()
{
    // Made late, so constructing TProgressWindows creates no widget. The same window is returned
    // from then on.
    if (!plain_)
        plain_ = std::make_unique<TfrmProgress>(userPos_);
    return *plain_;
}
