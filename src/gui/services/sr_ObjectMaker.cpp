/*
 * Builds the add-service dialog and keeps its controls in step with maker_, which holds the list,
 * the selection and the texts. The first show fills the list through FormShow, each row change
 * goes through SListClick to the maker and back into the description, warning and Ok button, and
 * cmdOkClick asks the maker for the service. Errors in these handlers are logged and do not leave
 * them.
 */
#include "gui/services/sr_ObjectMaker.h"

#include "gui/shell/mn_WindowLang.h"
#include "model/mn_FileOperations.h"
#include "services/sr_Object.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmService::TfrmService(QWidget* parent)
    : TTopDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // close() also frees the dialog, so it must be created with new, and a pointer to it must not
    // be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmService"));
    setWindowTitle(QStringLiteral("Установка нового сервиса"));
    slist = new QListWidget(this);
    slist->setObjectName(QStringLiteral("slist"));
    sn = new QPlainTextEdit(this);
    sn->setObjectName(QStringLiteral("sn"));
    sn->setReadOnly(true);
    Warning = new QLabel(this);
    Warning->setObjectName(QStringLiteral("Warning"));
    Warning->setWordWrap(true);
    Warning->setTextFormat(Qt::PlainText);
    QPalette pal = Warning->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    Warning->setPalette(pal);
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* right = new QVBoxLayout;
    right->addWidget(sn, 1);
    right->addWidget(Warning);
    auto* top = new QHBoxLayout;
    top->addWidget(slist, 2);
    top->addLayout(right, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(520, 320);
    PrepareWindow(this);

    connect(slist, &QListWidget::currentRowChanged, this, [this] { SListClick(); });
    connect(cmdOk, &QPushButton::clicked, this, &TfrmService::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmService::cmdCancelClick);
}

void TfrmService::showEvent(QShowEvent* event)
{
    TTopDialog::showEvent(event);
    // Later shows keep the list, the selection and the position the user gave the window. The flag
    // is set before filling, so a fill that failed is not repeated.
    if (!filled_) {
        filled_ = true;
        FormShow();
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmService::FormShow()
{
    try {
        maker_.Fill();
        // Without the blocker, clear() and setCurrentRow() could run SListClick in the middle of
        // the refill and pass passing rows to the maker. The single call below does that work once
        // the list is complete.
        const QSignalBlocker block(slist);
        slist->clear();
        for (const auto& item : maker_.Items())
            slist->addItem(item.Text);
        slist->setCurrentRow(maker_.Selected());
        SListClick();
        slist->setFocus();
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".Show: ") + whatText(e));
    }
}

void TfrmService::SListClick()
{
    try {
        // The row is -1 when nothing is selected. The selection must reach the maker first,
        // because the three reads after it depend on it.
        maker_.Select(slist->currentRow());
        sn->setPlainText(QString(maker_.Description()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        Warning->setText(maker_.Warning());
        cmdOk->setEnabled(maker_.OkEnabled());
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".SLC: ") + whatText(e));
    }
}

void TfrmService::cmdOkClick()
{
    try {
        // A null result opens no window, yet the dialog still closes below, as it does after an
        // exception.
        if (TService* s = maker_.Ok()) {
            if (s->fm)
                if (auto* w = qobject_cast<QWidget*>(s->fm->FormObject())) {
                    w->show();
                    w->raise();
                }
        }
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".Ok: ") + whatText(e));
    }
    flExit = true;
    close();
}

void TfrmService::cmdCancelClick()
{
    flExit = true;
    close();
}
