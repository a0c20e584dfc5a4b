/*
 * Asks for one name and reports the outcome once through the Answered signal. Both buttons and
 * other ways of ending the dialog that use QDialog's accept or reject meet in done(), which fixes
 * the result before the dialog ends.
 */
#include "gui/charts/fm_PortfolioAdd.h"

#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPortfolioAdd::TfrmPortfolioAdd(QWidget* owner, bool)
    : TTopDialog(owner, Qt::Tool)
{
    setObjectName("frmPortfolioAdd");
    setWindowTitle(QStringLiteral("Добавление символа"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Введите название символа"), this);
    label->setObjectName("lbSym");
    edSym_ = new QLineEdit(this);
    edSym_->setObjectName("edSym");
    edSym_->setMaxLength(64);
    edSym_->setMinimumWidth(160);
    row->addWidget(label);
    row->addWidget(edSym_, 1);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    ok_->setObjectName("cmdOk");
    // Enter in the name field presses this button.
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cancel->setObjectName("cmdCancel");
    buttons->addWidget(ok_);
    buttons->addSpacing(5);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    TAppContext& ctx = AppContext();
    if (ctx.ProgramLang == 1)
        IvTrans(this);
    // The label ends with ":" once translated.
    label->setText(label->text() + QStringLiteral(":"));
    setFont(QFont(ctx.MainFont, std::max(6, ctx.MainFontSize)));
    edSym_->setFocus();
}

// The result is set before the base call, so handlers of QDialog's own signals can already read
// it. Answered follows after the base call, and answered_ keeps a second call from sending it
// again. The text is passed on untrimmed, and OK with an empty field looks the same as a cancel.
void TfrmPortfolioAdd::done(int r)
{
    result_ = r == QDialog::Accepted ? edSym_->text() : QString();
    TTopDialog::done(r);
    if (!answered_) {
        answered_ = true;
        Q_EMIT Answered(result_);
    }
}
