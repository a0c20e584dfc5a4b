#include "gui/shell/mn_FontApplyDialog.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

TFontApplyDialog::TFontApplyDialog(const QFont& initial, QWidget* parent)
    : QFontDialog(initial, parent)
{
    // The desktop's own font dialog has no Apply button: this one is Qt's.
    setOption(QFontDialog::DontUseNativeDialog);
    auto* buttons = findChild<QDialogButtonBox*>();
    if (!buttons) {
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout()->addWidget(buttons);
    }
    apply_ = buttons->addButton(QDialogButtonBox::Apply);
    connect(apply_, &QPushButton::clicked, this, [this] { Q_EMIT FontApplied(currentFont()); });
}
