/*
 * Shows a check list built from the caller's items and gives it back through Items(). The
 * constructor fills the list before it connects itemChanged, so updateOk() does not run for each
 * item added; it runs at the end of the constructor and then after changes. The QListWidget is the
 * only store of the check marks.
 */
#include "gui/shell/mn_GridChoice.h"

#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "shell/mn_Lang.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TfrmGridChoice::TfrmGridChoice(
    const QString& caption, const std::vector<Item>& items, bool mustChecked, bool noSymbols, QWidget* parent)
    : TTopDialog(parent)
    , mustChecked_(mustChecked)
{
    setObjectName(QStringLiteral("frmGridChoice"));
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("clb"));
    for (const Item& it : items) {
        auto* w = new QListWidgetItem(it.Text, list_);
        w->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        w->setCheckState(it.Checked ? Qt::Checked : Qt::Unchecked);
        // The tag travels in the item's user role, out of sight, and Items() reads it back, so the
        // caller can match items without relying on their text.
        w->setData(Qt::UserRole, it.Tag);
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(list_, &QListWidget::itemChanged, this, [this] { updateOk(); });
    presets_ = MakePresetMenu(list_, noSymbols, [this] { updateOk(); });
    if (AppContext().ProgramLang == 1)
        for (QAction* a : presets_->actions())
            a->setText(IvTranslateString(a->text()));
    updateOk();
    resize(260, 360);
}

std::vector<TfrmGridChoice::Item> TfrmGridChoice::Items() const
{
    std::vector<Item> out;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* w = list_->item(i);
        out.push_back({w->text(), w->data(Qt::UserRole).toInt(), w->checkState() == Qt::Checked});
    }
    return out;
}

void TfrmGridChoice::updateOk()
{
    if (!mustChecked_)
        return;
    bool any = false;
    // The loop stops at the first checked item. An empty list leaves OK disabled; without
    // mustChecked_ this point is not reached and the button stays enabled.
    for (int i = 0; i < list_->count() && !any; ++i)
        any = list_->item(i)->checkState() == Qt::Checked;
    ok_->setEnabled(any);
}
