#include "gui/shell/mn_TopDialog.h"

#include "model/mn_TopForms.h"
#include "shell/mn_Lang.h"

#include <QEvent>

TTopDialog::TTopDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

TTopDialog::~TTopDialog()
{
    TopFormRemove(this);
}

void TTopDialog::showEvent(QShowEvent* event)
{
    TopFormAdd(this);
    QDialog::showEvent(event);
}

void TTopDialog::hideEvent(QHideEvent* event)
{
    TopFormRemove(this);
    QDialog::hideEvent(event);
}

void TTopDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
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
