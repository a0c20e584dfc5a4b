/*
 * Turns clicks on a row of tool buttons and on a link menu into calls on TWebTerminal, and mirrors
 * the model's state back onto the buttons. The constructor creates the buttons, then the menu that
 * two of them share, and only then fills the row through SetButtonsShown. That method empties and
 * refills one layout without recreating a button, so connections and the beta visibility survive a
 * change of order. State flows back when Refresh is called; the click handlers do not call it.
 */
#include "gui/shell/mn_TerminalToolBar.h"

#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_Lang.h"
#include "shell/mn_WebTerminal.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <vector>

namespace {
QString tx(const char* text)
{
    return IvTranslateString(QString::fromUtf8(text));
}

struct TLinkItem {
    const char* Name;
    const char* Caption;
    // Passed to OpenLink as it stands. The table uses 3 to 10; buildLinks uses 0 and 1 for its
    // debug entries and cmdPY uses 2.
    int Tag;
    bool RussianOnly;
    bool SeparatorBefore;
};

const TLinkItem LinkItems[] = {
    {"mnuDunmeadecom", "Главная страница", 3, false, false},
    {"mnuW2", "Условия торговли", 4, false, false},
    {"mnuW3", "Открытие счета", 5, false, false},
    {"mnuW10", "О компании", 6, false, false},
    {"mnuW6", "Новости Форекс", 7, true, true},
    {"mnuW8", "Календарь на неделю", 8, false, false},
    {"mnuW9", "Процентные ставки", 9, true, false},
    {"mnuW4", "Marrowind и котировки", 10, false, true},
};
} // namespace

TTerminalToolBar::TTerminalToolBar(TWebTerminal& model, TIniFile& ini, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("ToolBarPY"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 2, 4, 2);
    // An empty hint falls back to the button's own text. The toolbar is the parent and so owns the
    // button, whether or not the layout holds it.
    auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint.isEmpty() ? text : hint);
        b->setAutoRaise(true);
        return b;
    };
    back_ = button("BTN_1_BACK", tx("Назад"), QString());
    forward_ = button("BTN_1_FORWARD", tx("Вперед"), QString());
    stop_ = button("BTN_1_STOP", tx("Стоп"), tx("Остановить загрузку страницы"));
    refresh_ = button("BTN_1_REFRESH", tx("Обновить"), QString());
    plus_ = button("cmdZoomPlus", tx("Увеличить"), tx("Увеличить масштаб страницы"));
    minus_ = button("cmdZoomMinus", tx(" Уменьшить "), tx("Уменьшить масштаб страницы"));
    py_ = button("cmdPY", tx("Вход в Pennywell"), QString());
    linksButton_ = button("BTN_1_HOME", tx("Ссылки"), tx("Ссылки на основные страницы"));
    test_ = button("cmdPYTest", QStringLiteral("Test"), QString());

    // links_ is null until buildLinks runs, so the menu must be built before it is attached. The
    // links button opens it at once; cmdPY opens it from its arrow, since its main part opens link
    // 2.
    buildLinks();
    linksButton_->setMenu(links_);
    linksButton_->setPopupMode(QToolButton::InstantPopup);
    py_->setMenu(links_);
    py_->setPopupMode(QToolButton::MenuButtonPopup);

    connect(back_, &QToolButton::clicked, this, [this] { model_.Back(); });
    connect(forward_, &QToolButton::clicked, this, [this] { model_.Forward(); });
    connect(stop_, &QToolButton::clicked, this, [this] { model_.Stop(); });
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.Refresh(false); });
    connect(plus_, &QToolButton::clicked, this, [this] { model_.ZoomIn(); });
    connect(minus_, &QToolButton::clicked, this, [this] { model_.ZoomOut(); });
    connect(py_, &QToolButton::clicked, this, [this] { model_.OpenLink(2); });
    connect(test_, &QToolButton::clicked, this, [this] { model_.OpenAddress(model_.TestPageAddress()); });
    const bool beta = ini.ReadBool(QStringLiteral("Main"), QStringLiteral("BetaMode"), false);
    linksButton_->setVisible(beta);
    test_->setVisible(beta && model_.DebugLinks());
    SetButtonsShown(model_.ShowButtons());
    Refresh();
}

void TTerminalToolBar::buildLinks()
{
    links_ = new QMenu(this);
    links_->setObjectName(QStringLiteral("popLinks"));
    if (model_.DebugLinks()) {
        connect(
            links_->addAction(tx("Вход в Pennywell TEST")), &QAction::triggered, this, [this] { model_.OpenLink(0); });
        connect(links_->addAction(QStringLiteral("Pennywell TV Test")), &QAction::triggered, this,
            [this] { model_.OpenLink(1); });
        for (int n = 1; n <= 3; ++n) {
            // Captured by value below, so the entry opens exactly the address it shows.
            const QUrl url = model_.TestUpAddress(n);
            connect(
                links_->addAction(url.toString()), &QAction::triggered, this, [this, url] { model_.OpenAddress(url); });
        }
    }
    const bool english = AppContext().ProgramLang == 1;
    // A separator marks a place in the list: when the entry after it is not offered in this
    // language, it stands before the next entry that is.
    bool separator = false;
    // With ProgramLang 1, mnuW6 is skipped but leaves the flag set, so its separator stands before
    // mnuW8; mnuW9 is skipped too, and mnuW4 brings its own.
    for (const TLinkItem& l : LinkItems) {
        separator = separator || l.SeparatorBefore;
        if (l.RussianOnly && english)
            continue;
        if (separator)
            links_->addSeparator();
        separator = false;
        QAction* a = links_->addAction(tx(l.Caption));
        a->setObjectName(QString::fromLatin1(l.Name));
        const int tag = l.Tag;
        connect(a, &QAction::triggered, this, [this, tag] { model_.OpenLink(tag); });
    }
    links_->addSeparator();
    connect(links_->addAction(tx("Папка для загрузок...")), &QAction::triggered, this,
        &TTerminalToolBar::DownloadFolderRequested);
}

void TTerminalToolBar::SetButtonsShown(bool shown)
{
    // Deleting the layout item leaves the button itself alive as a child of the toolbar. The
    // trailing stretch is removed the same way, so repeated calls do not pile up stretches.
    while (row_->count() > 0)
        delete row_->takeAt(0);
    const std::vector<QToolButton*> order = shown
        ? std::vector<QToolButton*>{back_, forward_, stop_, refresh_, plus_, minus_, py_, linksButton_, test_}
        : std::vector<QToolButton*>{py_, linksButton_, plus_, minus_, test_};
    for (QToolButton* b : order)
        row_->addWidget(b);
    row_->addStretch(1);
    // When left out of the row these four are still children of the toolbar and would keep their
    // old place, so they must be hidden as well.
    for (QToolButton* b : {back_, forward_, stop_, refresh_})
        b->setVisible(shown);
    // Applies the new geometry now instead of at the next layout event.
    row_->activate();
}

void TTerminalToolBar::Refresh()
{
    back_->setEnabled(model_.BackEnabled());
    back_->setToolTip(model_.BackHint());
    forward_->setEnabled(model_.ForwardEnabled());
    forward_->setToolTip(model_.ForwardHint());
    stop_->setEnabled(model_.StopEnabled());
}

QStringList TTerminalToolBar::ShownOrder() const
{
    QStringList names;
    // isVisibleTo tells whether a button would show if the toolbar did, so the answer holds before
    // the toolbar is on screen. The stretch has no widget and is skipped.
    for (int i = 0; i < row_->count(); ++i)
        if (QWidget* w = row_->itemAt(i)->widget(); w && w->isVisibleTo(this))
            names << w->objectName();
    return names;
}

void TTerminalToolBar::mousePressEvent(QMouseEvent* event)
{
    // Ctrl + a mouse press on the toolbar shows or hides the navigation buttons.
    if (event->modifiers() & Qt::ControlModifier) {
        const bool shown = !model_.ShowButtons();
        model_.SetShowButtons(shown);
        SetButtonsShown(shown);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
