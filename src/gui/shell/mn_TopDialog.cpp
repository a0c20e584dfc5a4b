#include "gui/shell/mn_TopDialog.h"

#include "model/mn_TopForms.h"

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
    QDialog::changeEvent(event);
}
