/*
 * Adds an Apply button and an optional colour button to Qt's font dialog. The constructor finds or
 * makes the button box, and EnableColour() looks it up again to place its own button there. A
 * colour reaches colour_ through SetColour(), whether it comes from the caller or from the colour
 * dialog that the button opens.
 */
#include "gui/shell/mn_FontApplyDialog.h"

#include "shell/mn_Lang.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>

TFontApplyDialog::TFontApplyDialog(const QFont& initial, QWidget* parent, bool withApply)
    : QFontDialog(initial, parent)
{
    // The desktop's own font dialog has no Apply button: this one is Qt's.
    setOption(QFontDialog::DontUseNativeDialog);
    auto* buttons = findChild<QDialogButtonBox*>();
    // Should the font dialog hold no button box that findChild() can see, one is built with OK and
    // Cancel wired to accept() and reject(), and EnableColour() finds that one later.
    if (!buttons) {
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout()->addWidget(buttons);
    }
    if (!withApply)
        return;
    apply_ = buttons->addButton(QDialogButtonBox::Apply);
    connect(apply_, &QPushButton::clicked, this, [this] { Q_EMIT FontApplied(currentFont()); });
}

void TFontApplyDialog::EnableColour(const QColor& initial)
{
    if (!colourButton_) {
        auto* buttons = findChild<QDialogButtonBox*>();
        colourButton_ = new QPushButton(IvTranslateString(QStringLiteral("Цвет...")), this);
        colourButton_->setObjectName(QStringLiteral("cmdFontColour"));
        if (buttons)
            buttons->addButton(colourButton_, QDialogButtonBox::ActionRole);
        else
            layout()->addWidget(colourButton_);
        connect(colourButton_, &QPushButton::clicked, this, [this] {
            auto* pick = new QColorDialog(colour_, this);
            pick->setObjectName(QStringLiteral("dlgFontColour"));
            pick->setAttribute(Qt::WA_DeleteOnClose);
            connect(pick, &QColorDialog::colorSelected, this, &TFontApplyDialog::SetColour);
            // open() returns at once and the dialog deletes itself on closing; colorSelected comes
            // only when a colour is accepted, so Cancel leaves colour_ as it was.
            pick->open();
        });
    }
    SetColour(initial);
}

void TFontApplyDialog::SetColour(const QColor& colour)
{
    if (!colour.isValid())
        return;
    colour_ = colour;
    if (colourButton_) {
        // A swatch of the colour on the button.
        QPixmap swatch(12, 12);
        swatch.fill(colour_);
        colourButton_->setIcon(QIcon(swatch));
    }
}
