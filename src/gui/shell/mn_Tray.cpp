/*
 * Draws the icon's frames, builds the tray menu and turns clicks on either into signals, leaving
 * the work to whoever is connected. SetActive starts or stops a timer whose ticks call step, which
 * puts the next frame on the icon. The menu and the animation state work without a tray too, so
 * the methods test icon_ before they use it.
 */
#include "gui/shell/mn_Tray.h"

#include "model/mn_Prompt.h"
#include "shell/mn_Lang.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cmath>

TMainTray::TMainTray(QObject* parent)
    : QObject(parent)
    , frames_(Frames())
{
    anim_.setInterval(FrameMs);
    connect(&anim_, &QTimer::timeout, this, &TMainTray::step);
    // The menu is made also without a tray, so that it can be used and checked everywhere.
    menu_ = new QMenu();
    menu_->setObjectName("TrayMenu");
    QAction* show = menu_->addAction(IvTranslateString(QStringLiteral("Показать главное окно")));
    connect(show, &QAction::triggered, this, &TMainTray::RestoreRequested);
    flyAction_ = menu_->addAction(IvTranslateString(QStringLiteral("Показать плавающее окно")));
    connect(flyAction_, &QAction::triggered, this, &TMainTray::FloatingToggleRequested);
    menu_->addSeparator();
    QAction* exit = menu_->addAction(IvTranslateString(QStringLiteral("&Выход")));
    connect(exit, &QAction::triggered, this, &TMainTray::ExitRequested);
    // Asked once: without a tray at this moment icon_ stays null for the life of the object.
    if (!Available())
        return;
    icon_ = new QSystemTrayIcon(frames_.first(), this);
    icon_->setToolTip(ProgramTitle());
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            Q_EMIT RestoreRequested();
    });
}

TMainTray::~TMainTray()
{
    // A QMenu takes only a widget as parent and setContextMenu does not take ownership, so the
    // menu is freed by hand; icon_ goes with its parent.
    delete menu_;
}

bool TMainTray::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QList<QIcon> TMainTray::Frames()
{
    // A ring of dots of which one bright dot goes round: frame 0 is the still icon.
    QList<QIcon> frames;
    for (int f = 0; f < FrameCount; ++f) {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 70, 140));
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setPen(QPen(Qt::white, 2.5));
        p.drawLine(QPointF(10, 22), QPointF(10, 11));
        p.drawLine(QPointF(10, 11), QPointF(16, 18));
        p.drawLine(QPointF(16, 18), QPointF(22, 11));
        p.drawLine(QPointF(22, 11), QPointF(22, 22));
        // The quarter turn back puts frame 0 at the top, and as y grows downwards the dot runs
        // clockwise: frame 5 has angle 0 and lies at (29, 16).
        const double angle = 2 * M_PI * f / FrameCount - M_PI / 2;
        p.setPen(Qt::NoPen);
        // Frame 0 paints the dot in the disc's own blue, so nothing bright shows while the icon is
        // still.
        p.setBrush(f == 0 ? QColor(30, 70, 140) : QColor(255, 200, 40));
        p.drawEllipse(QPointF(16 + 13 * std::cos(angle), 16 + 13 * std::sin(angle)), 3, 3);
        p.end();
        frames.append(QIcon(pm));
    }
    return frames;
}

void TMainTray::SetVisible(bool visible)
{
    wanted_ = visible;
    if (icon_)
        icon_->setVisible(visible);
}

bool TMainTray::Visible() const
{
    return icon_ && icon_->isVisible();
}

void TMainTray::SetActive(bool active)
{
    // Starting a running timer again would begin its 100 ms wait anew, so quickly repeated calls
    // could hold the animation on one frame.
    if (active == active_)
        return;
    active_ = active;
    if (active) {
        anim_.start();
        return;
    }
    anim_.stop();
    frame_ = 0;
    if (icon_)
        icon_->setIcon(frames_.first());
}

void TMainTray::SetFloatingShown(bool shown)
{
    if (flyAction_)
        flyAction_->setText(IvTranslateString(
            shown ? QStringLiteral("Закрыть плавающее окно") : QStringLiteral("Показать плавающее окно")));
}

void TMainTray::step()
{
    frame_ = (frame_ + 1) % FrameCount;
    if (icon_)
        icon_->setIcon(frames_.at(frame_));
}
