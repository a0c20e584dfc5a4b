/*
 * Builds the log page and keeps its lines twice: in lines_, which AddLogLine() trims, and in the
 * MainLog memo the user sees. The two must change together, as they do in the clear button's
 * handler. Hiding or showing the page, storing the toggles and answering a right click are left to
 * the owner, who is told by signals.
 */
#include "gui/shell/mn_LogPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint, bool toggle)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(toggle);
    b->setAutoRaise(true);
    return b;
}
} // namespace

TLogPanel::TLogPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("xpLog");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PanelLog = new QWidget(this);
    PanelLog->setObjectName("PanelLog");
    auto* row = new QHBoxLayout(PanelLog);
    row->setContentsMargins(2, 1, 2, 1);
    cmdLogClear
        = button(PanelLog, "cmdLogClear", QStringLiteral("Очистить"), QStringLiteral("Очистить протокол"), false);
    cmdLogAutoShow = button(PanelLog, "cmdLogAutoShow", QStringLiteral("Автопоказ протокола"), QString(), true);
    cmdLogSound = button(PanelLog, "cmdLogSound", QStringLiteral("Звуковое уведомление"), QString(), true);
    cmdLogHide = button(PanelLog, "cmdLogHide", QStringLiteral("Скрыть"), QStringLiteral("Скрыть протокол"), false);
    row->addWidget(cmdLogClear);
    row->addWidget(cmdLogAutoShow);
    row->addWidget(cmdLogSound);
    row->addStretch(1);
    row->addWidget(cmdLogHide);
    MainLog = new QPlainTextEdit(this);
    MainLog->setObjectName("MainLog");
    MainLog->setReadOnly(true);
    MainLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MainLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    column->addWidget(PanelLog);
    column->addWidget(MainLog, 1);

    connect(cmdLogClear, &QToolButton::clicked, this, [this] {
        // Both stores are emptied; with lines_ left full, the old lines would come back when a
        // later trim rewrites the memo.
        lines_.clear();
        MainLog->clear();
    });
    // setChecked() does not emit clicked, so SetAutoShow() and SetSound() can restore the settings
    // without TogglesChanged reporting a change.
    connect(cmdLogAutoShow, &QToolButton::clicked, this, &TLogPanel::TogglesChanged);
    connect(cmdLogSound, &QToolButton::clicked, this, &TLogPanel::TogglesChanged);
    connect(cmdLogHide, &QToolButton::clicked, this, &TLogPanel::HideRequested);
    PanelLog->installEventFilter(this);
    for (QToolButton* b : {cmdLogClear, cmdLogAutoShow, cmdLogSound, cmdLogHide})
        b->installEventFilter(this);
}

TLogPanel::~TLogPanel() = default;

bool TLogPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A right-button release on the bar or one of its buttons becomes RightRelease and ends here;
    // other events go on to their widget.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        Q_EMIT RightRelease();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLogPanel::AddLogLine(const QString& line, bool showPanel)
{
    // The count before the trim tells whether lines were cut. With 10 lines and no cut, 11 > 10
    // and one line is appended; with 400 cut to 200, 201 <= 400 and the whole memo is rewritten.
    const int before = static_cast<int>(lines_.size());
    TrimLogLines(lines_, 400, 200);
    lines_.append(line);
    if (static_cast<int>(lines_.size()) <= before) {
        // The memo was cut: show the kept lines again.
        MainLog->setPlainText(lines_.join('\n'));
    } else {
        MainLog->appendPlainText(line);
    }
    // Scrolls to the newest line, also when the user had scrolled up.
    MainLog->verticalScrollBar()->setValue(MainLog->verticalScrollBar()->maximum());
    if (showPanel)
        Q_EMIT ShowRequested();
}

QStringList TLogPanel::Lines() const
{
    return lines_;
}

bool TLogPanel::AutoShow() const
{
    return cmdLogAutoShow->isChecked();
}

bool TLogPanel::Sound() const
{
    return cmdLogSound->isChecked();
}

void TLogPanel::SetAutoShow(bool on)
{
    cmdLogAutoShow->setChecked(on);
}

void TLogPanel::SetSound(bool on)
{
    cmdLogSound->setChecked(on);
}
