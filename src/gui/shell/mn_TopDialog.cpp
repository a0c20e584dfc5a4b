#include "gui/shell/mn_TopDialog.h"

#include "model/mn_TopForms.h"
#include "shell/mn_Lang.h"

#include <QCoreApplication>
#include <QEvent>
#include <QShowEvent>

TTopDialog::TTopDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

TTopDialog::~TTopDialog()
{
    TopFormRemove(this);
}

void TakeKeyboard(QWidget* window)
{
    if (!window || window->testAttribute(Qt::WA_ShowWithoutActivating))
        return;
    window->raise();
    window->activateWindow();
}

namespace {
/// Gives the keyboard to every other dialog the program shows (the file, font and colour
/// dialogs, windows of their own class): the dialogs of the program's own class take it
/// themselves.
class TDialogKeyboard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && !qobject_cast<TTopDialog*>(dialog))
                TakeKeyboard(dialog);
        }
        return false;
    }
};
} // namespace

void InstallDialogKeyboard()
{
    static const QString name = QStringLiteral("DialogKeyboard");
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TDialogKeyboard(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

void TTopDialog::showEvent(QShowEvent* event)
{
    TopFormAdd(this);
    QDialog::showEvent(event);
    // Opened by the program (not shown again by the window system), the window comes to the
    // front with the keyboard: keys meant for it never reach the window behind. A window system
    // that gives no focus to a new window would leave it with the window that was active.
    if (!event->spontaneous())
        TakeKeyboard(this);
}

void TTopDialog::hideEvent(QHideEvent* event)
{
    TopFormRemove(this);
    QDialog::hideEvent(event);
}

void TTopDialog::changeEvent(QEvent* event)
{
    // Only an open window is kept: the window system may report an activation after the window
    // has closed (a focus change asked for by the click that closed it), and a closed window
    // must never be shown again by the restore of the kept windows.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        TopFormAdd(this);
    if (event->type() == QEvent::WindowTitleChange) {
        // A title set in code after the window was translated is shown in the interface language
        // too (the translated title has no entry of its own, so this ends at once).
        const QString shown = IvTranslateString(windowTitle());
        if (shown != windowTitle())
            setWindowTitle(shown);
    }
    QDialog::changeEvent(event);
}
